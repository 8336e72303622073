#pragma once
// One SELECT read into several tables.

#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class DataTable;
class SQLiteDBConnection;

namespace dbdetail {

// Runs a SELECT on the open `connection` and appends its rows to `tables`: each table takes as
// many of the row's columns as it has, in order. 0, or the SQLite code (the connection's last
// error says why).
int selectInto(SQLiteDBConnection& connection, const std::string& sql, const VariantList& params,
               const std::vector<DataTable*>& tables);

}  // namespace dbdetail
