#pragma once
// Small helpers of the parameter value page and its editors.

#include <cstdint>
#include <string>
#include <vector>

class DataTable;

// The text of a string id in the user's language ("#id" when the table has none).
std::string parameterText(std::uint32_t id);

// Splits at the separator into pieces trimmed of blanks and tabs; empty pieces are dropped.
std::vector<std::string> splitTrimmed(const std::string& text, char separator);

// A catalogue text cell: "" for null and for the text "null" that the device models put in
// place of a null.
std::string catalogueText(const DataTable& table, int row, const std::string& column);
