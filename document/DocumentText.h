#pragma once
// Texts of the document's messages, from the string tables in the active language.

#include <cstdint>
#include <string>

namespace doctext {

std::string text(std::uint32_t id);
// The text with its first "%s" (or "%u") replaced by `value`.
std::string format(std::uint32_t id, const std::string& value);

}  // namespace doctext
