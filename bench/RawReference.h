#pragma once
// The start of every raw SQLite reference: a kv unit and one parameter set of it, inside the
// caller's transaction.

#include <sqlite3.h>

#include <string>

namespace bench {

struct RawUnitAndSet {
    sqlite3_int64 unitId;
    sqlite3_int64 setId;
};

// `setName` null stores no name.
inline RawUnitAndSet insertRawUnitAndSet(sqlite3* db, const std::string& unitName, double setTime,
                                         const char* setName) {
    sqlite3_stmt* unit = nullptr;
    sqlite3_prepare_v2(db, "insert into T_Unit (Name, ID_Co_Unit, IsTemplateUnit) select ?, ID_Co_Unit, 0"
                           " from T_Co_Unit where Name = 'kv'", -1, &unit, nullptr);
    sqlite3_bind_text(unit, 1, unitName.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(unit);
    sqlite3_finalize(unit);
    const sqlite3_int64 unitId = sqlite3_last_insert_rowid(db);

    sqlite3_stmt* set = nullptr;
    sqlite3_prepare_v2(db, "insert into T_ParameterSet (ID_Unit, DateTime, Name, IsOrig) values (?, ?, ?, 1)", -1,
                       &set, nullptr);
    sqlite3_bind_int64(set, 1, unitId);
    sqlite3_bind_double(set, 2, setTime);
    if (setName)
        sqlite3_bind_text(set, 3, setName, -1, SQLITE_STATIC);
    else
        sqlite3_bind_null(set, 3);
    sqlite3_step(set);
    sqlite3_finalize(set);
    return {unitId, sqlite3_last_insert_rowid(db)};
}

}  // namespace bench
