#pragma once
// The document of one database file as the shell opens it: the file is checked to be a
// database of the program and kept open. A device data file opened while another document
// is active goes to that document's import instead. The full document replaces this class
// through the document template's factory.

#include <functional>
#include <memory>
#include <string>

#include "platform/Document.h"

class SQLiteDBConnection;

class CDatabaseDocument : public platform::Document {
public:
    // Hands a device data file to the import of the target document; true when it was taken.
    using DeviceFileImport = std::function<bool(platform::Document& target, const std::string& path)>;
    static void setDeviceFileImport(DeviceFileImport import);

    CDatabaseDocument();
    ~CDatabaseDocument() override;

    bool onOpenDocument(const std::string& path) override;

    SQLiteDBConnection* getConnection() const { return m_connection.get(); }

private:
    std::unique_ptr<SQLiteDBConnection> m_connection;
};

// The view of such a document: the file name.
void registerDatabaseDocumentView();
