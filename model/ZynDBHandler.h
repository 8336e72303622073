#pragma once
// The process-wide database handler: the creation script, the temporary reference database
// "ZynTempDB" in the user data directory (from which the program learns the schema version
// it expects), new standard databases, and the schema version check and upgrade.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/DatabaseFile.h"
#include "services/Singleton.h"

class CNLSHelperInterface;
class CZynModelInterface;
class SQLiteDBConnection;
class ZynBasisModelInterface;

// What a database file is to the program, as a check that hardly waits finds it: one of its
// databases (of any schema version), one another connection holds (busy, nothing is known of
// it then), or anything else (foreign, broken, without a version row, missing).
enum class DatabaseCheck { Ours, Held, NotOurs };

class DBHandlerInterface {
public:
    virtual ~DBHandlerInterface() = default;
    // The creation script the program carries (a view of the compiled-in text).
    virtual std::string_view getCreationScript() = 0;
    virtual SQLiteDBConnection* getActiveDocumentConnection() = 0;
    virtual SQLiteDBConnection* getDefaultConnection() = 0;
    virtual SQLiteDBConnection* getCurrentConnection() = 0;
    virtual std::string getCurrentDBPath() = 0;
    virtual CZynModelInterface* getActiveDocumentModel() = 0;
    virtual bool createDatabase(std::string_view script, const std::string& path) = 0;
    virtual bool erzeugeSTDDatenbank(const std::string& path) = 0;
    virtual bool createMissingDatabase(const std::string& path) = 0;
    virtual bool hasActiveDocument() = 0;
    virtual bool isQelDatabase(const std::string& path) = 0;
    virtual DatabaseCheck checkDatabase(const std::string& path) = 0;
    virtual double getDefaultDBPatchVersion() = 0;
    virtual double getDefaultDBBasisVersion() = 0;
    virtual bool canUpdateDB(const std::string& path, bool& askFirst) = 0;
    virtual bool updateDB(const std::string& path) = 0;
    virtual bool updateDBViaConnection(SQLiteDBConnection* connection) = 0;
    virtual int getLastError() = 0;
};

class ZynDBHandler : public DBHandlerInterface, public Singleton<ZynDBHandler> {
public:
    // The model of the active document, as the main window finds it (both faces of it).
    struct ActiveDocument {
        CZynModelInterface* model = nullptr;
        ZynBasisModelInterface* connection = nullptr;
    };
    using ActiveDocumentLookup = std::function<ActiveDocument()>;
    // The shell tells the handler how to find the active document.
    void setActiveDocumentLookup(ActiveDocumentLookup lookup);

    explicit ZynDBHandler(CNLSHelperInterface* helper = nullptr);
    ~ZynDBHandler() override;

    std::string_view getCreationScript() override;
    SQLiteDBConnection* getActiveDocumentConnection() override;
    // Builds (or reuses) and patches "ZynTempDB" on first use; null when that fails.
    SQLiteDBConnection* getDefaultConnection() override;
    SQLiteDBConnection* getCurrentConnection() override;
    std::string getCurrentDBPath() override;
    CZynModelInterface* getActiveDocumentModel() override;
    // Runs the script into a new file that replaces `path` only once it is a database of
    // the program; on failure a message is shown and no file is left.
    bool createDatabase(std::string_view script, const std::string& path) override;
    // createDatabase with the creation script, then the patches; the result is the creation's.
    bool erzeugeSTDDatenbank(const std::string& path) override;
    // erzeugeSTDDatenbank for a file found missing: one that another program made meanwhile
    // (starting on the same path) is kept, never replaced, and the result is true.
    bool createMissingDatabase(const std::string& path) override;
    bool hasActiveDocument() override { return getActiveDocumentConnection() != nullptr; }
    // Whether the file opens with exactly one readable version row; never creates a file.
    // A file another connection holds is not known to be ours: checkDatabase tells it apart.
    bool isQelDatabase(const std::string& path) override;
    // The check of isQelDatabase, waiting for another connection's lock at most kCheckWaitMs
    // (at the held-file pace, platform::heldFilePace) when the process has the file open, twice
    // that when it opens the file for the check.
    DatabaseCheck checkDatabase(const std::string& path) override;
    static constexpr int kCheckWaitMs = 250;
    double getDefaultDBPatchVersion() override;
    double getDefaultDBBasisVersion() override;
    // A file another connection holds needs no update that is known: false, with the last
    // error ImportError::DatabaseBusy (as updateDB).
    bool canUpdateDB(const std::string& path, bool& askFirst) override;
    bool updateDB(const std::string& path) override;
    bool updateDBViaConnection(SQLiteDBConnection* connection) override;
    int getLastError() override { return m_lastError; }

    // The full path of the temporary reference database.
    static std::string defaultDatabasePath();

private:
    double defaultVersion(const char* function, const char* column);
    bool runPatches(SQLiteDBConnection* connection, const char* function, const std::string& failText,
                    const std::string& okText);
    bool isCurrentReference(const std::string& path);
    DatabaseFileResult makeDatabase(std::string_view script, const std::string& path, DatabasePlacing placing);
    void patchNewDatabase(const std::string& path);
    // checkDatabase for canUpdateDB and updateDB: false, after a WARN line and (for a held
    // file) the last error DatabaseBusy, unless the file is ours.
    bool checkedAsOurs(const std::string& path, const char* function, const std::string& notOurs);

    std::unique_ptr<SQLiteDBConnection> m_default;
    // The active document of the program, installed by the application object.
    ActiveDocumentLookup m_activeDocument;
    int m_lastError = 0;
    CNLSHelperInterface* m_helper;
};

// What a document does with a database it opens: when the file should get patches, it asks
// `question` first if the deciding patch changes the major version, then runs them.
enum class SchemaUpgrade { NotNeeded, Declined, Updated, Failed };
SchemaUpgrade offerSchemaUpgrade(DBHandlerInterface& handler, const std::string& path, const std::string& question);

// The check of the database at `path` for a road that opens it: while another program holds
// the file the user is told that the database is busy (40082) and may try again; Held only
// once they cancel.
DatabaseCheck checkWhileHeldAsking(DBHandlerInterface& handler, const std::string& path);
