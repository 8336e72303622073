// The two entry points of libkartex.so, with C linkage. No exception leaves them; the error
// text of the last export of the calling thread stays for getError.

#include <string>

#include "kartex/KmzExport.h"

namespace {
thread_local std::string t_lastError;
}

extern "C" {

__attribute__((visibility("default"))) int exportData(const CExportContainerInterface* container) {
    return kartex::exportKmz(container, t_lastError);
}

// The text of the last failed export (empty after a successful one); the language and the
// code are not needed for it. It returns a C++ string: the program, built with the library,
// is the only caller, so clang's warning about a C++ type under C linkage does not apply.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
__attribute__((visibility("default"))) std::string getError(int /*languageId*/, int /*errorCode*/) {
    try {
        return t_lastError;
    } catch (...) {
        return {};
    }
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}
