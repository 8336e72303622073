#pragma once
// The message text of every error code of the program, in the active language.

#include <string>

// With it, the message of a failed user's action (failedActionText).
#include "model/HeldFileAction.h"

// Codes below 20000 count as 20000; a code without a text of its own gives the text of an
// unknown error after a warning in the log. Never throws for a code.
std::string dispatchDBErrorToString(int code);
