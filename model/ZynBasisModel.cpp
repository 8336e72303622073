/*
 * Opens, replaces and drops the one connection a database model owns. connect() drops the old
 * connection before it opens the new one and records the outcome as the status; after a successful
 * open it also loads the blacklist table and merges it into the blacklist manager. Destruction
 * closes the connection held at that time.
 */
#include "model/ZynBasisModel.h"

#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/AppSchema.h"
#include "services/BlackListManager.h"

ZynBasisModel::~ZynBasisModel() { dropConnection(); }

void ZynBasisModel::dropConnection() {
    if (!m_connection) return;
    if (m_connection->isOpen()) m_connection->close();
    m_connection.reset();
}

void ZynBasisModel::setConnection(SQLiteDBConnection* connection) {
    (void)m_connection.release();  // the caller keeps the previous one
    // The pointer was released first, so passing the connection already held does not delete it.
    m_connection.reset(connection);
}

std::string ZynBasisModel::getDBName() {
    if (!m_connection) return std::string();
    return m_connection->getConnectionParams().get("db").getAsString(std::string());
}

bool ZynBasisModel::connect(const std::string& dbPath) {
    m_dbName.clear();
    dropConnection();
    m_connection = std::make_unique<SQLiteDBConnection>();
    m_connection->setConnectionParams(makeConnectionParams(dbPath, appSchemaSetting()));
    const int code = m_connection->open(20);
    if (code != 0) {
        m_status = code;
        dropConnection();
        return false;
    }
    m_dbName = dbPath;
    m_status = connected;
    auto table = SQLiteDBFacade::getInstance()->getDataTable("BlacklistList");
    (void)table->load(m_connection.get());
    (void)CBlackListManager::getInstance()->mergeWithTable(table.get());
    return true;
}
