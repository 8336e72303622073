/*
 * Converts texts and Variants to numbers and back without silent loss. The two parsers accept a
 * text only when std::from_chars uses it up to the end, and toInteger and toNumber pick the
 * conversion by the Variant's type. The parsers leave the output untouched on failure.
 */
#include "parameters/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace numtext {

bool parseInteger(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    // from_chars takes a minus but no plus, so a plus is skipped here. The next test then refuses
    // "+" alone and "+-5", which would otherwise pass as -5.
    std::size_t i = text[0] == '+' ? 1 : 0;
    if (i == text.size() || (i == 1 && text[1] == '-')) return false;
    std::int64_t v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = v;
    return true;
}

bool parseNumber(std::string_view text, double& out) {
    if (text.empty()) return false;
    std::size_t i = text[0] == '+' ? 1 : 0;
    if (i == text.size() || (i == 1 && text[1] == '-')) return false;
    double v = 0.0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    // from_chars also reads "inf" and "nan"; the finite test refuses them.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

namespace {
// Doubles hold every integer up to 2^53 exactly.
constexpr double kExactLimit = 9007199254740992.0;

bool integralDouble(double d, std::int64_t& out) {
    // The limit also keeps the cast below within the range of int64.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kExactLimit) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}
}  // namespace

bool toInteger(const Variant& value, std::int64_t& out) {
    switch (value.getType()) {
        case Variant::Int:
        case Variant::Bool: out = value.getAsInt(); return true;
        case Variant::Double: return integralDouble(value.getAsDouble(), out);
        case Variant::String: {
            std::string_view t = value.textView();
            // Tried first so that long integers keep all digits: "9007199254740993" is exact here
            // but not as a double. "1e3" fails here and becomes 1000 through parseNumber.
            if (parseInteger(t, out)) return true;
            double d = 0.0;
            return parseNumber(t, d) && integralDouble(d, out);
        }
        default: return false;
    }
}

// A bool is refused here, although toInteger accepts it.
bool toNumber(const Variant& value, double& out) {
    switch (value.getType()) {
        case Variant::Int: out = value.getAsInt(); return true;
        case Variant::Double:
            out = value.getAsDouble();
            return std::isfinite(out);
        case Variant::String: return parseNumber(value.textView(), out);
        default: return false;
    }
}

Variant integerVariant(std::int64_t value) {
    // 2147483647 stays an int, 2147483648 becomes a double.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return Variant(static_cast<int>(value));
    return Variant(static_cast<double>(value));
}

}  // namespace numtext
