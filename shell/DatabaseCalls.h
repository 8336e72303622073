#pragma once
// The database work of start-up and of the default database: the schema version the
// program expects (from the reference database "ZynTempDB" built from the creation
// script), the check whether a file is a database of the program, and the creation of a
// standard database. These calls move to the database handler once it is part of the tree.

#include <string>

namespace shelldb {

// Builds "ZynTempDB" in the user data directory and returns its basis version; throws
// YXOLiteException when that fails.
double getDefaultDBBasisVersion();
// True when the file opens as a database of the program with one readable version row;
// never creates a file.
bool isQelDatabase(const std::string& path);
// Creates a database of the program at `path` from the creation script. The file appears
// only once complete; an existing file is left alone. True on success.
bool erzeugeSTDDatenbank(const std::string& path);

}  // namespace shelldb
