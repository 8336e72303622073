#pragma once
// The message text of every error code of the program, in the active language.

#include <string>

#include "DBCommon/SQLiteDBConnection.h"

// Codes below 20000 count as 20000; a code without a text of its own gives the text of an
// unknown error after a warning in the log. Never throws for a code.
std::string dispatchDBErrorToString(int code);

// The message of a user's action on the database that failed: `own`, after the busy text
// (40082) when another program held the file while the action ran (`held`); the busy text
// alone for an empty `own`.
std::string failedActionText(const SQLiteDBConnection::BusyWatch& held, const std::string& own);
