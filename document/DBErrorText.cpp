#include "document/DBErrorText.h"

#include "document/DocumentText.h"
#include "model/ImportError.h"

std::string dispatchDBErrorToString(int code) { return errorMessage(code); }

std::string failedActionText(const SQLiteDBConnection::BusyWatch& held, const std::string& own) {
    if (!held.foundBusy()) return own;
    const std::string busy = doctext::text(errorTextId(errorCode(ImportError::DatabaseBusy)));
    return own.empty() ? busy : busy + "\n\n" + own;
}
