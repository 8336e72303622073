#include "services/TypedNumber.h"

#include <algorithm>
#include <charconv>

#include "DBCommon/YXOLiteException.h"
#include "services/TextFill.h"
#include "services/ZynLanguageFormatter.h"

namespace typednum {

std::optional<double> userInput(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    const char* p = text.data();
    const char* end = p + text.size();
    if (*p == '+' && ++p < end && *p == '-') return std::nullopt;
    double v = 0.0;
    auto [next, ec] = std::from_chars(p, end, v, std::chars_format::fixed);
    if (ec != std::errc() || next != end || v - v != 0.0) return std::nullopt;
    return v;
}

std::string notANumberText(const std::string& field) {
    std::string name = field;
    while (!name.empty() && (name.back() == ':' || name.back() == ' ' || name.back() == '\t' ||
                             name.back() == '\r' || name.back() == '\n')) {
        name.pop_back();
    }
    std::string text;
    try {
        text = ZynLanguageFormatter::getInstance()->getString(kTextNotANumber);
    } catch (const YXOLiteException&) {
        text = "#" + std::to_string(kTextNotANumber);
    }
    return fillText(text, {name});
}

void TypedNumber::setText(const std::string& text) {
    const std::optional<double> typed = userInput(text);
    if (typed) value = *typed;
    blank = text.find_first_not_of(" \t") == std::string::npos;
    refused = !typed && !blank;
}

}  // namespace typednum
