#pragma once
// Title fields in texts stored in the database: "{" lead category ":" name tail "|" default "}".
//
// The category is the run of identifier characters (a-z, 0-9, "_") that ends at ":", the name
// the run that starts after it; lead and tail are shown only together with a value. Fields
// are expanded once, left to right: a substituted value is not scanned again.

#include <functional>
#include <string>

// The value of a parameter of a category; empty or "null" when there is none.
using TitleLookup =
    std::function<std::string(const std::string& category, const std::string& name, const std::string& dflt)>;

// The expanded text, or the format itself when the expansion is empty. A malformed field
// throws YXOLiteException (logged at ERR under `function`).
std::string expandTitleFields(const std::string& format, const TitleLookup& lookup, const std::string& function);
