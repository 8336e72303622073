/*
 * Converts between typed text and numbers and words the refusals for text that fails. Reading goes
 * through readTyped(), which turns away grouped thousands before it treats a comma as a point;
 * showing goes through shown(), which formats independently of the locale and then swaps in the
 * decimal sign. Both the grouping check and the display ask the language formatter for the active
 * language, so the same text can be accepted in one language and refused in another.
 * TypedNumber::setText() ties reading to the state that a window field keeps.
 */
#include "services/TypedNumber.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "DBCommon/YXOLiteException.h"
#include "services/TextFill.h"
#include "services/ZynLanguageFormatter.h"

namespace typednum {

namespace {

// The text without the blanks around it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The sign that groups the thousands in the program's language: "." where the decimal sign is ",".
char groupingSign() { return decimalSign() == ',' ? '.' : ','; }

std::optional<double> readTyped(const std::string& typed, std::chars_format format) {
    std::string text(trimmed(typed));
    // The grouping check has to see the original signs: after the replacement below, "1,000" typed
    // in English would read as 1.
    if (text.empty() || groupedThousand(text)) return std::nullopt;
    std::replace(text.begin(), text.end(), ',', '.');
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars takes no leading "+", so it is skipped here; without the second test "+-5" would
    // then pass as -5.
    if (*p == '+' && ++p < end && *p == '-') return std::nullopt;
    double v = 0.0;
    auto [next, ec] = std::from_chars(p, end, v, format);
    // Text left over refuses the input, as in "12 kg". v - v is 0 for finite numbers only, which
    // turns away "inf" and "nan", both of which from_chars accepts.
    if (ec != std::errc() || next != end || v - v != 0.0) return std::nullopt;
    return v;
}

// A number as to_chars writes it in `format`, with the decimal sign of the program's language.
template <typename... Format>
std::string shown(double value, Format... format) {
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, format...);
    std::string text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
    if (text.empty()) {  // beyond the buffer in fixed notation: the shortest form
        const auto s = std::to_chars(buf, buf + sizeof buf, value);
        text.assign(buf, s.ptr);
    }
    return withDecimalSign(std::move(text));
}

}  // namespace

std::optional<double> userInput(std::string text) { return readTyped(text, std::chars_format::fixed); }

std::optional<double> userInputWithExponent(std::string text) { return readTyped(text, std::chars_format::general); }

std::optional<int> userInteger(const std::string& text) {
    const std::optional<double> v = userInputWithExponent(text);
    // The range is tested before the cast, since converting a double outside the range of int is
    // undefined. "12,0" gives 12, "1.5" and "3000000000" give nothing.
    if (!v || std::floor(*v) != *v || *v < -2147483648.0 || *v > 2147483647.0) return std::nullopt;
    return static_cast<int>(*v);
}

bool groupedThousand(const std::string& text) {
    std::string_view t = trimmed(text);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    const std::size_t at = t.find(groupingSign());
    // A missing sign gives npos, which fails as greater than 3. For "1.000" in German `at` is 1
    // and the size 5 just suffices; "0.125" fails on its leading 0.
    if (at < 1 || at > 3 || t.size() < at + 4 || t.front() == '0') return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < at + 4; ++i)
        if (i != at && !digit(t[i])) return false;
    // What may follow the three digits in a number: a decimal part, an exponent.
    std::string_view rest = t.substr(at + 4);
    const auto skipDigits = [&] {
        std::size_t n = 0;
        while (n < rest.size() && digit(rest[n])) ++n;
        rest.remove_prefix(n);
        return n;
    };
    if (!rest.empty() && rest.front() == decimalSign()) {
        rest.remove_prefix(1);
        skipDigits();
    }
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
        if (skipDigits() == 0) return false;
    }
    // Anything left over rules out a grouped thousand: in German "1.0000" leaves "0" and
    // "1.000.000" leaves ".000".
    return rest.empty();
}

char decimalSign() { return ZynLanguageFormatter::getInstance()->getActiveLanguage() == "Deutsch" ? ',' : '.'; }

std::string shownNumber(double value, int decimals) { return shown(value, std::chars_format::fixed, decimals); }

std::string shownNumber(double value) { return shown(value, std::chars_format::fixed); }

std::string withDecimalSign(std::string number, char sign) {
    if (sign != '.') std::replace(number.begin(), number.end(), '.', sign);
    return number;
}

std::string shownSignificant(double value, int significant) {
    return shown(value, std::chars_format::general, significant);
}

std::string shownText(const std::string& stored) {
    double v = 0.0;
    const char* end = stored.data() + stored.size();
    auto [next, ec] = std::from_chars(stored.data(), end, v, std::chars_format::general);
    // The whole text has to be a finite number: "0.03" is converted, while "0.03 m" and "inf" come
    // back unchanged.
    if (stored.empty() || ec != std::errc() || next != end || !std::isfinite(v)) return stored;
    // Fifteen digits hide binary rounding: 0.30000000000000004 shows as 0.3.
    return shownSignificant(v, 15);
}

namespace {

// A field's caption as a refusal names it: without a trailing colon.
std::string fieldName(const std::string& caption) {
    std::string name = caption;
    // Blanks and colons are stripped in any mix, so "Price : " becomes "Price".
    while (!name.empty() && (name.back() == ':' || name.back() == ' ' || name.back() == '\t' ||
                             name.back() == '\r' || name.back() == '\n')) {
        name.pop_back();
    }
    return name;
}

std::string refusalText(std::uint32_t id, std::initializer_list<FillValue> fields) {
    std::string text;
    try {
        text = ZynLanguageFormatter::getInstance()->getString(id);
    } catch (const YXOLiteException&) {
        // If the string lookup throws, the refusal still shows something, such as "#33790"; that
        // text has no placeholder, so the fields are left out.
        text = "#" + std::to_string(id);
    }
    return fillText(text, fields);
}

}  // namespace

std::string notANumberText(const std::string& field) { return refusalText(kTextNotANumber, {fieldName(field)}); }

std::string groupedThousandText(const std::string& typed) {
    const std::string t(trimmed(typed));
    std::string ungrouped = t;
    ungrouped.erase(std::remove(ungrouped.begin(), ungrouped.end(), groupingSign()), ungrouped.end());
    // With a decimal part the grouping sign cannot be meant as the decimal sign.
    if (t.find(decimalSign()) != std::string::npos) return refusalText(kTextGroupedWithDecimals, {t, ungrouped});
    // The second suggestion reads the grouping sign as the decimal sign: in German "1.000" offers
    // "1000" and "1,000".
    std::string decimal = t;
    std::replace(decimal.begin(), decimal.end(), groupingSign(), decimalSign());
    return refusalText(kTextGroupedThousand, {t, ungrouped, decimal});
}

std::string typedRefusal(const std::string& field, const std::string& typed) {
    return groupedThousand(typed) ? fieldName(field) + ": " + groupedThousandText(typed) : notANumberText(field);
}

std::string notBelowText(const std::string& field, const std::string& other) {
    return refusalText(kTextNotBelow, {fieldName(field), fieldName(other)});
}

std::string notWholeDaysText(const std::string& field) { return refusalText(kTextNotWholeDays, {fieldName(field)}); }

std::string notAboveZeroText(const std::string& field) { return fieldRefusal(kTextNotAboveZero, field); }

std::string fieldRefusal(std::uint32_t id, const std::string& field) { return refusalText(id, {fieldName(field)}); }

std::optional<std::uint32_t> userWholeNumber(const std::string& text, std::uint32_t most) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const char* p = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*p < '0' || *p > '9') return std::nullopt;
    std::uint32_t v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    // Overflow of 32 bits is reported through ec, so "4294967296" is refused even with the largest
    // `most`. With `most` 20, "20" passes and "21" does not.
    if (ec != std::errc() || next != end || v > most) return std::nullopt;
    return v;
}

void TypedNumber::setText(const std::string& text) {
    const std::optional<double> number = userInput(text);
    // A failed reading leaves the earlier number: "abc" after "5" keeps value 5, but entered()
    // returns 0 because refused is set.
    if (number) value = *number;
    // Blankness is tested separately, as userInput() returns nothing for blank and for wrong text
    // alike.
    blank = text.find_first_not_of(" \t") == std::string::npos;
    refused = !number && !blank;
    typed = text;
}

}  // namespace typednum
