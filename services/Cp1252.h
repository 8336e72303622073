#pragma once
// Conversion between the Windows-1252 code page of instrument texts and UTF-8.

#include <string>
#include <string_view>

namespace cp1252 {

// Every byte maps to one code point; the five bytes the code page leaves open (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the control characters of the same value, as Windows does.
std::string toUtf8(std::string_view text);

// Characters the code page cannot hold, and malformed UTF-8, become '?'.
std::string fromUtf8(std::string_view text);

}  // namespace cp1252
