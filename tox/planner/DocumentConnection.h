#pragma once
// The online document's database as the tox test's sessions use it: a connection to its file,
// opened on first use and kept while the file stays the same; and the registration of a
// session that may have no document yet.

#include <memory>
#include <string>

class SQLiteDBConnection;
class ZynModelSessionInterface;

// Registers the session with the session handler; a session without a database file yet is
// registered too (it names no file, so no document is renumbered for it).
void registerSessionWithoutDocument(ZynModelSessionInterface* session, const char* function);
void unregisterSessionWithoutDocument(ZynModelSessionInterface* session, const char* function) noexcept;

class DocumentConnection {
public:
    DocumentConnection();
    ~DocumentConnection();
    DocumentConnection(const DocumentConnection&) = delete;
    DocumentConnection& operator=(const DocumentConnection&) = delete;

    // The connection to the file; null for an empty path or a file that does not open.
    SQLiteDBConnection* get(const std::string& path);

private:
    std::unique_ptr<SQLiteDBConnection> m_connection;
    std::string m_path;
};
