/*
 * Tells whether another writer keeps a database file busy beyond a short wait.
 */
#include "devices/kit/DatabaseHold.h"

#include "DBCommon/SQLiteDBConnection.h"
#include "platform/TestPace.h"

bool databaseHeldAtStart(const std::string& path) {
    return SQLiteDBConnection::isWriteHeldElsewhere(path, platform::heldFileWaitMs(kHeldAtStartWaitMs));
}
