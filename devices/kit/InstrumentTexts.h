#pragma once
// The device controls' texts from the string tables of the active language, and the message of
// an import or database error code.

#include <cstdint>
#include <string>

// "#id" when the string tables lack the text.
std::string instrumentText(std::uint32_t id);

// The message of an error code of the importer, the import model or the database; a code
// below 20000 counts as 20000, an unknown one gives the database's general text and a log line.
std::string instrumentErrorText(int code);

// The first placeholder ("%u", "%s", "%.2lf", ...) of the format replaced by the value.
std::string instrumentFill(const std::string& format, const std::string& value);
// A text with its "%u" (or "%s") placeholders filled in order.
std::string instrumentTextWith(std::uint32_t id, unsigned first);
std::string instrumentTextWith(std::uint32_t id, unsigned first, unsigned second);
std::string instrumentTextWith(std::uint32_t id, const std::string& text);
// A number with `decimals` places and the user's decimal point (no grouping).
std::string userNumber(double value, int decimals);
// "%.2lf mbar" (string 33307) of a pressure, in the user's number format.
std::string airpressureText(double mbar);
