/*
 * Converts text between Windows-1252 and UTF-8 one character at a time, with Unicode code points
 * as the step between. Both directions share one table for the bytes 0x80 to 0x9F: toUtf8()
 * indexes it, and fromUtf8() searches it backwards through byteForCodePoint().
 */
#include "services/Cp1252.h"

#include <array>
#include <cstdint>

namespace cp1252 {
namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes are enough here, since the largest code point in the table is 0x2122. The
        // euro sign 0x20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int byteForCodePoint(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c) return static_cast<int>(0x80 + i);
    }
    // Also takes U+FFFD from decodeUtf8(), which is how malformed input ends up as '?'.
    return '?';
}

// Decodes one UTF-8 sequence at `pos`; returns U+FFFD for a malformed one and moves past it.
char32_t decodeUtf8(std::string_view s, std::size_t& pos) {
    // At least one byte is consumed on each call, which guarantees that the loop in fromUtf8()
    // ends.
    const auto b0 = static_cast<std::uint8_t>(s[pos++]);
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    // `min` is the smallest value that needs this length. C0 80 decodes to 0, below 0x80, and is
    // rejected as overlong.
    if ((b0 & 0xE0) == 0xC0) { extra = 1; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; c = b0 & 0x07; min = 0x10000; }
    else return 0xFFFD;
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size()) return 0xFFFD;
        const auto b = static_cast<std::uint8_t>(s[pos]);
        // The byte that breaks the sequence is not consumed but decoded next, so C3 41 gives "?A"
        // and the 'A' survives.
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b & 0x3F);
        ++pos;
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    return c;
}

}  // namespace

std::string toUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // spoil the comparisons and the table index.
        const auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x80) out += ch;
        else if (b < 0xA0) appendUtf8(out, kHighControls[b - 0x80]);
        else appendUtf8(out, b);
    }
    return out;
}

std::string fromUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        out += static_cast<char>(byteForCodePoint(decodeUtf8(text, pos)));
    }
    return out;
}

}  // namespace cp1252
