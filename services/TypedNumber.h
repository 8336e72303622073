#pragma once
// Numbers a person types into a window: read with "." or "," as the decimal point (blanks around
// them allowed), whatever the program's language, and refused by the name of their field when the
// text is no number.

#include <cstdint>
#include <optional>
#include <string>

namespace typednum {

// A number typed by the user ("." or "," as the point, blanks around it); nothing for any other
// text, also for an empty one and for "nan" or "inf".
std::optional<double> userInput(std::string text);
// The refusal of a typed text that is no number, naming the field by its caption (a trailing
// colon dropped): "Please enter a number for "<field>"."
inline constexpr std::uint32_t kTextNotANumber = 33790;
std::string notANumberText(const std::string& field);
// A number field read where its value is used: the last number typed stays its value while the
// text is blank or no number; where it is used, a blank text counts as nothing entered and any
// other text that is no number is refused with the message naming the field by its caption.
struct TypedNumber {
    std::string caption;
    double value = 0.0;
    bool blank = true;
    bool refused = false;
    void setText(const std::string& text);
    void setValue(double v) {
        value = v;
        blank = refused = false;
    }
    // The value when the text is a number, else 0.
    double entered() const { return blank || refused ? 0.0 : value; }
    std::string refusal() const { return notANumberText(caption); }
};

}  // namespace typednum
