#pragma once
// The message text of every error code of the program, in the active language.

#include <string>

// Codes below 20000 count as 20000; a code without a text of its own gives the text of an
// unknown error after a warning in the log. Never throws for a code.
std::string dispatchDBErrorToString(int code);
