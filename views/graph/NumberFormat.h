#pragma once
// A printf-style number format from a view description, checked before use.
//
// The format may hold literal text, "%%" and exactly one conversion: a floating one
// (f F e E g G a A) applied to the value, or an integer one (d i u) applied to the value
// rounded down. Flags, width and precision are kept; length modifiers (l, L, h, ...) are
// dropped, so "%.2lf" and "%.0Lf" both format a double. Anything else ("%s", "%c", two
// conversions, "*") is refused, and the caller keeps its default format.

#include <optional>
#include <string>
#include <string_view>

namespace graph {

class NumberFormat {
public:
    // "%.6lg".
    NumberFormat();

    static std::optional<NumberFormat> parse(std::string_view format);
    // The parsed format, or the default when `format` is refused.
    static NumberFormat parseOrDefault(std::string_view format);

    // The number's point becomes `decimalSign`; the literal text keeps its points.
    std::string format(double value, char decimalSign = '.') const;
    const std::string& source() const { return m_source; }

private:
    std::string m_source;
    std::string m_prefix;  // literal text before the conversion, "%%" resolved
    std::string m_suffix;  // literal text after it
    std::string m_spec;    // the conversion as snprintf takes it for a double or a long long
    bool m_integer = false;
};

}  // namespace graph
