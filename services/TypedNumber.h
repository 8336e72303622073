#pragma once
// Numbers a person types into a window: read with "." or "," as the decimal point (blanks around
// them allowed), whatever the program's language, and refused by the name of their field when the
// text is no number or a thousand written with the grouping sign of the program's language.
// Numbers a window shows: the decimal sign of the program's language, no digit grouping, whatever
// the system's locale.

#include <cstdint>
#include <optional>
#include <string>

namespace typednum {

// A number typed by the user ("." or "," as the point, blanks around it); nothing for any other
// text, also for an empty one, for "nan" or "inf" and for a grouped thousand.
std::optional<double> userInput(std::string text);
// The same, also with an exponent ("1,5e+05"), as shownSignificant may write a number.
std::optional<double> userInputWithExponent(std::string text);
// A whole number typed by the user as userInputWithExponent reads it ("12", "12,0", "-3"), within
// the range of an int; nothing for any other text.
std::optional<int> userInteger(const std::string& text);
// Whether a reader of the program's language takes the typed text for a number with a thousands
// separator: a sign or none, one to three digits not starting with 0, the language's grouping
// sign ("." in German, "," in English and Chinese) and exactly three digits, then a decimal part
// (the language's decimal sign and digits) or an exponent or both: "1.000", "12.345", "1.000e3"
// or "1.000,5" in German, "1,000" or "-1,000E+2" in English; not "0.125", "1.5", "1.0000" or
// "1,5e3".
bool groupedThousand(const std::string& text);

// The decimal sign of the program's language: ',' in German, '.' in English and Chinese.
char decimalSign();
// A number with `decimals` places as a window shows it ("%.*f" with the decimal sign of the
// program's language, no grouping): "12,50" in German.
std::string shownNumber(double value, int decimals);
// A number with the fewest places that read back to it, no exponent: "0,1" in German.
std::string shownNumber(double value);
// A number as the C library writes it ("1054.08", "1.5e+03"; no grouping) with `sign` in place
// of its point: "1054,08" with ','. The text holds the number only.
std::string withDecimalSign(std::string number, char sign = decimalSign());
// A number with `significant` digits in the general format ("%.*g", the exponent where that
// format takes one) with the decimal sign of the program's language: "3,14" of 3.14159 with 3
// digits in German.
std::string shownSignificant(double value, int significant);
// The refusal of a typed text that is no number, naming the field by its caption (a trailing
// colon dropped): "Please enter a number for "<field>"."
inline constexpr std::uint32_t kTextNotANumber = 33790;
std::string notANumberText(const std::string& field);
// The refusal of a grouped thousand, saying how to write it: ""1.000" would be read with a
// thousands separator. Please write it as 1000, or as 1,000 if a decimal number was meant.";
// with a decimal part, which no decimal reading of the group leaves a number: ""1,000.5" would
// be read with a thousands separator. Please write it as 1000.5."
inline constexpr std::uint32_t kTextGroupedThousand = 90133;
inline constexpr std::uint32_t kTextGroupedWithDecimals = 90134;
std::string groupedThousandText(const std::string& typed);
// The refusal of a typed text that userInput refuses, naming the field by its caption: for a
// grouped thousand the field's name, ": " and groupedThousandText, else notANumberText.
std::string typedRefusal(const std::string& field, const std::string& typed);
// A number stored in the C form ("0.03", "1e-05") as a window shows it for editing: 15
// significant digits with the decimal sign of the program's language ("0,03" in German); any other
// text as it stands.
std::string shownText(const std::string& stored);
// The refusals of a number that is no number of the kind its field wants, naming the field
// (and the field it is compared with) by its caption as notANumberText does:
// "Please enter for "<field>" a number below that of "<other>"."
inline constexpr std::uint32_t kTextNotBelow = 90130;
std::string notBelowText(const std::string& field, const std::string& other);
// "Please enter a whole number of days for "<field>"."
inline constexpr std::uint32_t kTextNotWholeDays = 90131;
std::string notWholeDaysText(const std::string& field);
// "Please enter a number above 0 for "<field>"."
inline constexpr std::uint32_t kTextNotAboveZero = 90132;
std::string notAboveZeroText(const std::string& field);
// The refusal of string `id` (one "%s", the field) naming the field by its caption as the texts
// above do, for a field that wants a number of its own kind.
std::string fieldRefusal(std::uint32_t id, const std::string& field);
// A whole number typed by the user (digits, blanks around them); nothing for any other text, also
// for a sign, a decimal point or comma, an empty text and a number above `most`.
std::optional<std::uint32_t> userWholeNumber(const std::string& text, std::uint32_t most);
// A number field read where its value is used: the last number typed stays its value while the
// text is blank or no number; where it is used, a blank text counts as nothing entered and any
// other text that is no number is refused with the message naming the field by its caption.
struct TypedNumber {
    std::string caption;
    double value = 0.0;
    bool blank = true;
    bool refused = false;
    std::string typed = {};  // the text last set
    void setText(const std::string& text);
    void setValue(double v) {
        value = v;
        blank = refused = false;
        typed.clear();
    }
    // The value when the text is a number, else 0.
    double entered() const { return blank || refused ? 0.0 : value; }
    std::string refusal() const { return typedRefusal(caption, typed); }
};

}  // namespace typednum
