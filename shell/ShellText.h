#pragma once
// Texts of the user interface by string id, in the running language.

#include <cstdint>
#include <string>

// The text of the id; an id missing from the tables (logged by the formatter) gives "#id",
// so that a window never fails to build over a missing text.
std::string shellText(std::uint32_t id);

// A part of the document strings (resource 130): 1 the document type name, 3 the filter
// name, 4 the extension, 6 the file type name.
std::string docString(int index);
