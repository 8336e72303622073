/*
 * Checks a printf-style format once and rebuilds it into a conversion that matches the argument
 * snprintf will get. Parsing splits the text into literal prefix, conversion and literal suffix,
 * and refuses whatever it can't map to a double or a long long. Formatting then runs the stored
 * conversion and joins the three parts, so the caller's text never reaches snprintf itself.
 */
#include "views/graph/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "services/TypedNumber.h"

namespace graph {
namespace {

constexpr int kMaxWidth = 100;  // keeps a label from growing without bound

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at `pos`; false when the number exceeds the cap.
bool readNumber(std::string_view s, std::size_t& pos, std::string& out) {
    // Having no digits is fine and appends nothing, so "%f" and "%.f" both pass.
    std::size_t start = pos;
    int value = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        value = value * 10 + (s[pos] - '0');
        // Tested after every digit, so value can't overflow on a long run of digits: "%100f"
        // passes, "%101f" is refused.
        if (value > kMaxWidth) return false;
        ++pos;
    }
    out.append(s.substr(start, pos - start));
    return true;
}

std::string printfToString(const char* spec, auto value) {
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, spec, value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    // The buffer was too small, but n is the full length. 1e300 with "%.2f" needs 304 characters,
    // so 305 bytes are reserved for the closing NUL and the string is then cut back to 304.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec, value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

NumberFormat::NumberFormat() : m_source("%.6lg"), m_spec("%.6g") {}

std::optional<NumberFormat> NumberFormat::parse(std::string_view s) {
    NumberFormat f;
    f.m_source = std::string(s);
    f.m_spec.clear();
    bool seen = false;
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c != '%') {
            (seen ? f.m_suffix : f.m_prefix) += c;
            ++i;
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '%') {
            (seen ? f.m_suffix : f.m_prefix) += '%';
            i += 2;
            continue;
        }
        if (seen) return std::nullopt;
        ++i;
        std::string spec = "%";
        while (i < s.size() && std::strchr("-+ #0", s[i])) spec += s[i++];
        if (!readNumber(s, i, spec)) return std::nullopt;
        if (i < s.size() && s[i] == '.') {
            spec += s[i++];
            if (!readNumber(s, i, spec)) return std::nullopt;
        }
        while (i < s.size() && std::strchr("hlLqjzt", s[i])) ++i;
        // Also catches a lone "%" at the end of the text.
        if (i >= s.size()) return std::nullopt;
        char conv = s[i++];
        if (std::strchr("fFeEgGaA", conv)) {
            spec += conv;
        } else if (conv == 'd' || conv == 'i' || conv == 'u') {
            // The argument is passed as a long long, so d, i and u all become "lld"; "%5u" is
            // stored as "%5lld".
            spec += "lld";
            f.m_integer = true;
        } else {
            return std::nullopt;
        }
        f.m_spec = spec;
        seen = true;
    }
    if (!seen) return std::nullopt;
    return f;
}

NumberFormat NumberFormat::parseOrDefault(std::string_view format) {
    auto f = parse(format);
    return f ? *f : NumberFormat();
}

std::string NumberFormat::format(double value, char decimalSign) const {
    std::string body;
    if (m_integer && std::isfinite(value)) {
        // Just below 2^63 (about 9.223e18), because casting a double outside the range of long
        // long is undefined. Within it floor rounds down, so -2.5 prints as -3.
        constexpr double limit = 9.2e18;
        double v = std::clamp(std::floor(value), -limit, limit);
        body = printfToString(m_spec.c_str(), static_cast<long long>(v));
    } else if (m_integer) {
        // Infinity and not-a-number have no integer value, so they are printed as text, without
        // the stored width and flags.
        body = printfToString("%g", value);
    } else {
        body = printfToString(m_spec.c_str(), value);
    }
    return m_prefix + typednum::withDecimalSign(std::move(body), decimalSign) + m_suffix;
}

}  // namespace graph
