/*
 * Wraps an action's writes in one savepoint, undone by the destructor unless commit() ran, and
 * builds the message for a failed action.
 */
#include "model/HeldFileAction.h"

#include "model/ImportError.h"

ActionSavepoint::ActionSavepoint(SQLiteDBConnection* connection) : m_connection(connection) {
    // Inside another connection's transaction no savepoint of its own opens.
    m_open = m_connection && m_connection->savepoint("") == 0 && m_connection->savepointOpen();
}

ActionSavepoint::~ActionSavepoint() {
    if (m_open) (void)m_connection->rollbackToSavepoint("");
}

bool ActionSavepoint::commit() {
    if (!m_open) return false;
    // Cleared before the release, so the destructor cannot roll back again whichever way it ends.
    m_open = false;
    if (m_connection->releaseSavepoint("") == 0) return true;
    (void)m_connection->rollbackToSavepoint("");
    return false;
}

std::string failedActionText(const SQLiteDBConnection::BusyWatch& held, const std::string& own) {
    if (!held.foundBusy()) return own;
    const std::string busy = errorMessage(errorCode(ImportError::DatabaseBusy));
    // The busy text comes first, separated by a blank line.
    return own.empty() ? busy : busy + "\n\n" + own;
}
