#pragma once
// Making a database file from a creation script so that a failure leaves nothing behind:
// the script runs into a new file beside the target, the result must open as a database of
// the program, and only then, synced, is it moved over the target.
// A script runs at most once per process: the file it made is kept as it left it (before any
// patch or other write), and a later database from the same script is a copy of that. The
// program's own script ran when the program was built (resources::creationDatabase).

#include <string>
#include <string_view>

#include "DBCommon/Variant.h"

struct DatabaseFileResult {
    // 0 on success; the SQLite code of the failed script; 20003 when the result is no
    // database of the program; -1 when no file could be made beside the target.
    int code = 0;
    std::string error;
    // KeepExisting found a file at the target (made meanwhile by another program): it is kept
    // as it is and the new one is dropped.
    bool keptExisting = false;
    bool ok() const { return code == 0; }
};

// Whether the new file replaces a file at the target, or a file there is kept.
enum class DatabasePlacing { Replace, KeepExisting };

DatabaseFileResult createDatabaseFile(std::string_view script, const std::string& path, const Variant& appSchema,
                                      DatabasePlacing placing = DatabasePlacing::Replace);
