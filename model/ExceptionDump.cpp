/*
 * Logs an exception's function, message, line and file as one WARN entry between begin and end
 * markers, and throws nothing further itself.
 */
#include "model/ExceptionDump.h"

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"

void dumpAbsorbedException(const YXOLiteException& e) {
    ZYN_LOG(LoggerInterface::WARN, "DUMP_EXCEPTION",
            "DUMP_EXCEPTION_BEGIN ----------\nFUNKTION:\t" + e.getFunction() + "\nMESSAGE:\t" + e.what() +
                "\nLINE:\t" + e.getLineAsString() + "\nFILE:\t" + e.getFile() + "\nDUMP_EXCEPTION_END ----------");
}
