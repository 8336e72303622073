#pragma once
// The database creation script that the program carries as its resource "SQLSCRIPT" 324.
//
// The text is assembled at build time from the data files in resources/sql. It creates every
// table, trigger and index of a new database file, writes the schema version and fills the
// catalogues; it runs through SQLiteDBConnection::execTransSQL, its runs of INSERTs into one
// table joined (DBCommon/InsertRuns.h).

#include <string_view>

namespace resources {

// Schema version that the script writes into T_Version (basis and patch).
inline constexpr double kSchemaBasisVersion = 1.88;
inline constexpr double kSchemaPatchVersion = 1.88;

inline constexpr std::string_view kSqlScriptType = "SQLSCRIPT";
inline constexpr int kSqlScriptId = 324;

// The creation script: UTF-8 without byte-order mark, one statement ending each ";" line.
std::string_view sqlCreationScript();

// The database file that the creation script makes, made by running the script when the
// program was built: databases from the script are copies of it.
std::string_view creationDatabase();

// The text of the resource of that type and id; empty when the program carries none.
std::string_view findResource(std::string_view type, int id);

}  // namespace resources
