#pragma once
// Databases made by the program's own creation script, in a temp folder.

#include <memory>
#include <string>

#include "DBCommon/SQLiteDBConnection.h"
#include "resources/SqlScript.h"

namespace testsupport {

inline ParamSet connectionParams(const std::string& path, double appSchema = 1.88) {
    ParamSet p;
    p.set("db", Variant(path));
    p.set("appschema", Variant(appSchema));
    return p;
}

// Creates a new database at path from the creation script; returns the SQLite code.
inline int createScriptDatabase(const std::string& path) {
    SQLiteDBConnection c;
    c.setConnectionParams(connectionParams(path));
    int rc = c.open(0);
    if (rc == 0) rc = c.execTransSQL(std::string(resources::sqlCreationScript()));
    c.close();
    return rc;
}

// A connection opened with the model's check level.
inline std::unique_ptr<SQLiteDBConnection> openChecked(const std::string& path, int level = 20) {
    auto c = std::make_unique<SQLiteDBConnection>();
    c->setConnectionParams(connectionParams(path));
    if (c->open(level) != 0) return nullptr;
    return c;
}

}  // namespace testsupport
