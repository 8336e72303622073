#pragma once
// The SQLite connection: the only code that calls the SQLite library.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "DBCommon/DBConnection.h"

class SQLiteDBFacade;
struct sqlite3;
struct sqlite3_stmt;

class SQLiteDBConnection : public DBConnection {
public:
    static constexpr const char* defaultSavepoint = "QELStdSavePoint";

    // `facade` gives the language and the language lists (the process-wide facade when null).
    explicit SQLiteDBConnection(SQLiteDBFacade* facade = nullptr);
    ~SQLiteDBConnection() override;
    SQLiteDBConnection(const SQLiteDBConnection&) = delete;
    SQLiteDBConnection& operator=(const SQLiteDBConnection&) = delete;

    // Level 0 opens (and creates a missing file); 10 and above check the schema and never
    // create a file; an open connection runs the language step again. A file whose version
    // rows another connection's lock keeps from being read gives SQLITE_BUSY, never 20003.
    int open(int checkLevel) override;
    // How long a later open waits for another connection's lock: the check (level 10 and
    // above) in all, and apart from it the setting a new handle makes; negative (the default):
    // each statement waits the busy timeout.
    void setCheckWait(int ms) { m_checkWaitMs = ms; }
    void close() override;
    bool isOpen() const override { return m_open; }
    int execSQL(DataTable* table) override;
    int execTransSQL(const std::string& sql) override;
    int execBound(const std::string& sql, const VariantList& params) override;
    std::unique_ptr<DBStatement> prepare(const std::string& sql) override;
    long long lastInsertRowId() const override;
    std::string getLastError() const override { return m_lastError; }
    bool lastWasBusy() const override;
    void setConnectionParams(ParamSet params) override;
    ParamSet getConnectionParams() const override;
    std::string getConnectionString() const override;
    void setCharSet(int code) override;
    int beginTransaction() override;
    [[nodiscard]] int commit() override;
    int rollback() override;
    int savepoint(const std::string& name) override;
    [[nodiscard]] int releaseSavepoint(const std::string& name) override;
    int rollbackToSavepoint(const std::string& name) override;
    bool inTransaction() const override;
    int transactionDepth() const override;
    bool savepointOpen() const override;
    // The keys live only while the file's transaction is open: ending it, any rollback, a
    // failed statement and every statement but a plain SELECT or INSERT INTO forget them.
    bool findKey(const std::string& lookup, Variant& key) const override;
    void rememberKey(const std::string& lookup, const Variant& key) override;

    std::string getPath() const { return m_path; }
    std::string getDatabaseName() const { return m_dbName; }
    double getAppSchema() const { return m_appSchema; }
    int getCharSet() const { return m_charset; }
    int getLastResultCode() const { return m_lastCode; }
    void setLastError(const std::string& text) { m_lastError = text; }
    // Whether a plain open (level 0) may create a missing file; true by default.
    void setCreateIfMissing(bool create) { m_createIfMissing = create; }
    sqlite3* handle() const;

    // Where the rows of some tables of the file stand: two equal stamps (but the empty one)
    // tell that in between no other connection committed, this process's handle wrote no row
    // of `tables`, ran no script and undid nothing. For what is read once and kept across
    // transactions. A file another writer holds gives the empty stamp at once.
    struct ChangeStamp {
        std::uint64_t handle = 0;  // 0: the file could not be asked
        long long dataVersion = 0;
        std::uint64_t writes = 0;
        bool operator==(const ChangeStamp&) const = default;
        bool known() const { return handle != 0; }
    };
    ChangeStamp changeStamp(std::initializer_list<std::string_view> tables);

    // Number of paths in the process-wide handle cache and the use count of one (tests).
    static std::size_t cachedHandleCount();
    static unsigned cachedUseCount(const std::string& path);

    // Whether another connection (of any process) holds a lock on the existing database file
    // at `path`: a fresh connection cannot take the write lock at once. It does not wait.
    static bool isLockedElsewhere(const std::string& path);
    // Whether another connection (of any process) writes the existing file at `path` or holds
    // it for writing; one that only reads is no hold. It waits `waitMs` at most for a moment
    // the file is free (writes that end at once hold nothing then), by default not at all.
    static bool isWriteHeldElsewhere(const std::string& path, int waitMs = 0);

    struct HandleEntry;

    // Whether a statement on the connection's file (through any connection of the process
    // sharing its handle) found it locked by another connection since the watch began: a
    // user's action that failed so says that the database is busy.
    class BusyWatch {
    public:
        explicit BusyWatch(const SQLiteDBConnection* connection);
        [[nodiscard]] bool foundBusy() const;

    private:
        std::shared_ptr<HandleEntry> m_entry;
        unsigned m_busyBefore = 0;
    };

    // While it lives, the statements on the connection's file (every connection of the
    // process sharing its handle) wait for another connection's lock at most `budgetMs` in
    // all, where each would otherwise wait the whole busy timeout; foundBusy() tells whether
    // any of them found the file locked. For a writer on the GUI thread that tries again
    // later rather than wait. Scopes nest; the outer one's wait applies again at the end.
    class BusyBudget {
    public:
        BusyBudget(const SQLiteDBConnection* connection, int budgetMs);
        ~BusyBudget();
        BusyBudget(const BusyBudget&) = delete;
        BusyBudget& operator=(const BusyBudget&) = delete;
        [[nodiscard]] bool foundBusy() const;

    private:
        friend class SQLiteDBConnection;
        static int wait(void* budget, int count);
        std::shared_ptr<HandleEntry> m_entry;
        BusyBudget* m_outer = nullptr;
        BusyWatch m_watch;
        int m_budgetMs = 0;
        int m_spentMs = 0;
    };

    // Makes the database's language setting (and its catalogue texts) follow `language`.
    void setLanguage(const std::string& language);

private:
    int openHandle(bool allowCreate);
    int schemaCheck(int level);
    // Logs why the check refused the file, closes the connection and returns `code`.
    int refuseOpen(int code);
    bool autoOpen();
    sqlite3_stmt* statementFor(const std::string& sql);
    sqlite3_stmt* prepareNew(const std::string& sql);
    // Counts a busy result, and forgets what a failed statement may have undone.
    void syncAfterFailure();
    // Takes SQLite's message as the last error and logs the failed statement.
    void noteFailure(const char* function, const std::string& sql);
    int finishTransaction(bool commitIt);
    // One statement of the transaction control (BEGIN, SAVEPOINT, ...), prepared once per handle.
    int execControl(const std::string& sql);
    // Forgets the keys that lookups found (see findKey).
    void dropKeys();
    SQLiteDBFacade& facade() const;

    SQLiteDBFacade* m_facade;
    std::shared_ptr<HandleEntry> m_entry;
    std::string m_dbName;
    std::string m_path;
    double m_appSchema = -1.0;
    int m_charset = 0;
    int m_lastCode = 0;
    std::string m_lastError;
    bool m_open = false;
    bool m_createIfMissing = true;
    int m_checkWaitMs = -1;
    bool m_languageApplied = false;  // the last setLanguage left the file in the language asked for
    // The transaction levels this object opened, and the transaction they belong to.
    int m_localDepth = 0;
    unsigned m_txGeneration = 0;

    friend class SQLiteStatement;
};
