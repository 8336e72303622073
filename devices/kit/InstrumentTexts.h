#pragma once
// The device controls' texts from the string tables of the active language, and the message of
// an import or database error code.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "services/TextFill.h"

// "#id" when the string tables lack the text.
std::string instrumentText(std::uint32_t id);

// The message of an error code of the importer, the import model or the database; a code
// below 20000 counts as 20000, an unknown one gives the database's general text and a log line.
std::string instrumentErrorText(int code);

// A text with its placeholders ("%u", "%s", "%.2lf", ...) filled in order (services/TextFill.h).
std::string instrumentTextWith(std::uint32_t id, std::initializer_list<FillValue> values);
// A number with `decimals` places and the decimal point of the system's locale (no grouping).
// What a window shows takes the program's language instead (calib::shown).
std::string userNumber(double value, int decimals);
