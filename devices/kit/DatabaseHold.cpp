#include "devices/kit/DatabaseHold.h"

#include "DBCommon/SQLiteDBConnection.h"

bool databaseHeldAtStart(const std::string& path) { return SQLiteDBConnection::isWriteHeldElsewhere(path, kHeldAtStartWaitMs); }
