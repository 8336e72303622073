#pragma once
// The texts of the online analyser control from the string table of the active language.

#include <cstdint>
#include <string>

std::string onlineText(std::uint32_t id);
// The text with its one printf number field ("%.1lf") filled in.
std::string onlineTextWith(std::uint32_t id, double value);
