/*
 * Keeps one open connection and replaces it when another path is asked for; the two session
 * functions dump a YXOLiteException instead of passing it on.
 */
#include "tox/planner/DocumentConnection.h"

#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "model/AppSchema.h"
#include "model/ZynModelSessionHandler.h"

DocumentConnection::DocumentConnection() = default;
DocumentConnection::~DocumentConnection() = default;

SQLiteDBConnection* DocumentConnection::get(const std::string& path) {
    if (path.empty()) return nullptr;
    if (m_connection && m_path == path) return m_connection.get();
    // The new connection is opened in a local first, so a file that does not open leaves the
    // previous connection and path in place. On success the old connection is destroyed, and
    // pointers handed out for it become invalid.
    auto connection = std::make_unique<SQLiteDBConnection>();
    connection->setConnectionParams(makeConnectionParams(path, appSchemaSetting()));
    if (connection->open(10) != 0) return nullptr;
    m_connection = std::move(connection);
    m_path = path;
    return m_connection.get();
}

void registerSessionWithoutDocument(ZynModelSessionInterface* session, const char* function) {
    ZynModelSessionHandler* handler = ZynModelSessionHandler::getInstance();
    try {
        handler->registerSession(session);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, function);
    }
}

void unregisterSessionWithoutDocument(ZynModelSessionInterface* session, const char* function) noexcept {
    try {
        ZynModelSessionHandler::getInstance()->unregisterSession(session);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, function);
    }
}
