#pragma once
// A user's action on a database file that another program may hold: what it writes in several
// steps goes into one savepoint, and when it fails the user is told whether the hold refused it.

#include <string>

#include "DBCommon/SQLiteDBConnection.h"

// One savepoint on the file's shared handle around the action: the savepoints of its steps (and
// of the writers it calls) nest in it, so that the action is stored whole or not at all, also
// when another program's hold refuses a later step. Rolls back unless committed.
class ActionSavepoint {
public:
    // Opens it on the connection's file (null: nothing opens).
    explicit ActionSavepoint(SQLiteDBConnection* connection);
    ~ActionSavepoint();
    ActionSavepoint(const ActionSavepoint&) = delete;
    ActionSavepoint& operator=(const ActionSavepoint&) = delete;

    // It opened (not: another program holds the file, or another connection's transaction runs).
    explicit operator bool() const { return m_open; }
    // Keeps what the action wrote; false when the file did not take it: rolled back then.
    [[nodiscard]] bool commit();

private:
    SQLiteDBConnection* m_connection;
    bool m_open = false;
};

// The message of a user's action on the database that failed: `own`, after the busy text
// (40082) when another program held the file while the action ran (`held`); the busy text
// alone for an empty `own`.
std::string failedActionText(const SQLiteDBConnection::BusyWatch& held, const std::string& own);
