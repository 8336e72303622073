/*
 * Passes the code on to errorMessage, which finds the text.
 */
#include "document/DBErrorText.h"

#include "model/ImportError.h"

std::string dispatchDBErrorToString(int code) { return errorMessage(code); }
