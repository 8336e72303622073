#include "devices/kit/DatabaseHold.h"

#include <chrono>
#include <thread>

#include "DBCommon/SQLiteDBConnection.h"

bool databaseHeldAtStart(const std::string& path) {
    for (int look = 0;; ++look) {
        if (!SQLiteDBConnection::isWriteHeldElsewhere(path)) return false;
        if (look == 4) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
