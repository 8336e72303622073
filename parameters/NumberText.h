#pragma once
// Whole-text number conversions in the C number format, for layouts, dumps, parameter values
// and instrument answers: a text converts only when all of it is the number, and an integer
// keeps its full range (no truncation at a stray character, no wrap at 2^31).

#include <cstdint>
#include <string_view>

#include "DBCommon/Variant.h"

namespace numtext {

// A decimal integer with an optional sign, nothing else.
bool parseInteger(std::string_view text, std::int64_t& out);
// A number in the C format ("12", "-0.5", "1e3"), nothing else.
bool parseNumber(std::string_view text, double& out);
// A value as a whole number: an int or bool, a double without fraction, or a text that is such
// a number. False for anything else (null, "12abc", 12.5, a value beyond 2^53).
bool toInteger(const Variant& value, std::int64_t& out);
// A value as a number: int, double or a text that is a number.
bool toNumber(const Variant& value, double& out);
// A whole number as a Variant: an int when it fits 32 bits, else a double holding it exactly.
Variant integerVariant(std::int64_t value);

}  // namespace numtext
