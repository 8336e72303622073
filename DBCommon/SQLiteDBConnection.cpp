#include "DBCommon/SQLiteDBConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include <cmath>
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/SelectInto.h"
#include "platform/TestPace.h"

// One SQLite handle per path, shared by every connection of that path, with the
// transaction state that SQLite keeps per handle.
struct SQLiteDBConnection::HandleEntry {
    sqlite3* db = nullptr;
    unsigned uses = 0;
    int depth = 0;              // nesting of beginTransaction
    bool txIsSavepoint = false;  // the outermost begin opened a savepoint
    unsigned generation = 0;    // counts ended transactions
    int savepoints = 0;         // savepoints opened through savepoint()
    bool savepointOwnsTx = false;  // the outermost savepoint began the transaction
    // Prepared statements of repeated texts, reset after each use.
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    // Keys found by lookups in the open transaction (SQLiteDBConnection::findKey).
    std::unordered_map<std::string, Variant> keys;
    // Statements that found the file locked by another connection.
    unsigned busyResults = 0;
    // The innermost BusyBudget in force, none: the busy timeout (defaultWait).
    BusyBudget* budget = nullptr;
    // Without a budget a statement waits the busy timeout for another connection's lock. One
    // that waited it out marks the file held until it is seen free (a write of this handle got
    // through, or a look found no lock): meanwhile a statement that meets a lock waits only as
    // long as another program's brief commit takes (kBriefHoldMs), and in the kBriefHoldMs after
    // one waited so in vain the next ones give up at once, so that a window that reads a held
    // file stalls about once, not once per statement.
    bool held = false;
    std::chrono::steady_clock::time_point refusedAt{};
    void seenFree() { held = false; }
    // A statement of the handle ended with `rc`: one that wrote (or took the write lock) and got
    // through found the file free.
    void settled(sqlite3_stmt* st, int rc) {
        if (held && (rc == SQLITE_DONE || rc == SQLITE_ROW) && st && !sqlite3_stmt_readonly(st)) seenFree();
    }
    static int defaultWait(void* self, int count);
    // A second handle on the file that looks whether another connection holds a lock
    // (isLockedElsewhere), with the file it was opened on and its two statements.
    sqlite3* look = nullptr;
    dev_t lookDevice = 0;
    ino_t lookInode = 0;
    sqlite3_stmt* lookBegin = nullptr;
    sqlite3_stmt* lookRollback = nullptr;
    // Which handle of the process this is (changeStamp).
    std::uint64_t serial = 0;
    // Statements of this handle run that write, per table; and work that may have changed any
    // table (a script, a statement whose tables are not known, a change of the schema) or been
    // undone. The tables a statement writes (its triggers' included) are noted as it is prepared.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::uint64_t, NameHash, std::equal_to<>> tableWrites;
    std::uint64_t anyWrites = 0;
    std::vector<std::string>* preparing = nullptr;
    std::unordered_map<sqlite3_stmt*, std::vector<std::string>> writtenBy;
    // The last schema check the file passed, and where its version and language rows stood.
    struct PassedCheck {
        int level = 0;
        double appSchema = 0.0;
        std::string language;
        ChangeStamp stamp;
    } passed;

    static int authorize(void* self, int action, const char* object, const char*, const char*, const char*) {
        std::vector<std::string>* tables = static_cast<HandleEntry*>(self)->preparing;
        if (!tables) return SQLITE_OK;
        std::string name;
        switch (action) {
            case SQLITE_INSERT:
            case SQLITE_UPDATE:
            case SQLITE_DELETE: name = object ? object : "*"; break;
            case SQLITE_CREATE_TABLE:
            case SQLITE_DROP_TABLE:
            case SQLITE_ALTER_TABLE:
            case SQLITE_CREATE_TRIGGER:
            case SQLITE_DROP_TRIGGER:
            case SQLITE_CREATE_VIEW:
            case SQLITE_DROP_VIEW:
            case SQLITE_CREATE_INDEX:
            case SQLITE_DROP_INDEX: name = "*"; break;
            default: return SQLITE_OK;
        }
        if (std::find(tables->begin(), tables->end(), name) == tables->end()) tables->push_back(std::move(name));
        return SQLITE_OK;
    }
    // A statement of the handle ran (a step): what it may have written is noted.
    void ran(sqlite3_stmt* st) {
        if (sqlite3_stmt_readonly(st)) return;
        auto it = writtenBy.find(st);
        if (it == writtenBy.end()) {
            ++anyWrites;
            return;
        }
        for (const std::string& table : it->second) {
            if (table == "*") {
                ++anyWrites;
                continue;
            }
            auto w = tableWrites.find(std::string_view(table));
            if (w == tableWrites.end()) w = tableWrites.emplace(table, 0).first;
            ++w->second;
        }
    }
    void finalize(sqlite3_stmt* st) {
        writtenBy.erase(st);
        sqlite3_finalize(st);
    }

    sqlite3_stmt* take(const std::string& sql) {
        auto it = statements.find(sql);
        if (it == statements.end()) return nullptr;
        sqlite3_stmt* st = it->second;
        statements.erase(it);
        return st;
    }
    void give(const std::string& sql, sqlite3_stmt* st) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (statements.size() >= 64 || !statements.emplace(sql, st).second) finalize(st);
    }
    void closeLook() {
        sqlite3_finalize(lookBegin);
        sqlite3_finalize(lookRollback);
        sqlite3_close_v2(look);
        lookBegin = lookRollback = nullptr;
        look = nullptr;
    }
    void closeDb() {
        for (auto& [sql, st] : statements) sqlite3_finalize(st);
        statements.clear();
        writtenBy.clear();
        closeLook();
        sqlite3_close_v2(db);
        db = nullptr;
    }
};

namespace {
const char* kTxSavepoint = "QELTransaction";
// Where the rows a schema check reads stand (the version, the language setting).
SQLiteDBConnection::ChangeStamp checkedRows(SQLiteDBConnection& c) { return c.changeStamp({"T_Version", "T_System"}); }
// How long a statement waits for another connection's lock (a reader at commit time, a second
// instance, a backup) before it fails with "database is locked".
constexpr int kBusyTimeoutMs = 750;
// How long a BusyBudget sleeps before a locked statement tries again.
constexpr int kBusyStepMs = 10;
// While the file is held (a statement waited out the busy timeout and it was not seen free
// since), how long a statement waits for a lock: another program's brief commit ends in it.
constexpr int kBriefHoldMs = 300;

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<SQLiteDBConnection::HandleEntry>>& cache() {
    static std::map<std::string, std::shared_ptr<SQLiteDBConnection::HandleEntry>> c;
    return c;
}

std::string nameOr(const std::string& name) { return name.empty() ? SQLiteDBConnection::defaultSavepoint : name; }

// Whether a statement leaves the keys found by lookups valid: reading, and adding rows (a new
// row never changes which row a lookup found first).
bool keepsKeys(const std::string& sql) {
    std::size_t i = sql.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return true;
    auto startsWith = [&](const char* word) {
        for (std::size_t k = 0; word[k]; ++k) {
            const std::size_t at = i + k;
            if (at >= sql.size() || std::tolower(static_cast<unsigned char>(sql[at])) != word[k]) return false;
        }
        return true;
    };
    return startsWith("select ") || startsWith("insert into ");
}

// A column as text up to its first NUL; empty for NULL.
std::string_view columnText(sqlite3_stmt* st, int col) {
    const char* p = static_cast<const char*>(sqlite3_column_blob(st, col));
    if (!p) return {};
    const int n = sqlite3_column_bytes(st, col);
    const void* zero = std::memchr(p, 0, static_cast<std::size_t>(n));
    return {p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : static_cast<std::size_t>(n)};
}

Variant readColumn(sqlite3_stmt* st, int col, int typeCode) {
    int type = sqlite3_column_type(st, col);
    switch (typeCode) {
        case 0: return Variant();
        case 1:
            if (type == SQLITE_NULL) return Variant();
            return Variant(sqlite3_column_int(st, col));
        case 2:
        case 5:
            if (type == SQLITE_NULL) return Variant();
            return Variant(sqlite3_column_double(st, col));
        default: return Variant(columnText(st, col));
    }
}

int bindValue(sqlite3_stmt* st, int index, const Variant& v) {
    switch (v.getType()) {
        case Variant::Null: return sqlite3_bind_null(st, index);
        case Variant::Int:
        case Variant::Bool: return sqlite3_bind_int(st, index, v.getAsInt(0));
        case Variant::Double: return sqlite3_bind_double(st, index, v.getAsDouble());
        case Variant::String:
        case Variant::Char: {
            std::string_view t = v.textView();
            if (v.getType() == Variant::Char) {
                std::string s = v.getAsString(std::string());
                return sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            return sqlite3_bind_text(st, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
    }
    return SQLITE_MISUSE;
}
}  // namespace

// --- statement --------------------------------------------------------------------------

class SQLiteStatement : public DBStatement {
public:
    SQLiteStatement(SQLiteDBConnection& conn, sqlite3_stmt* st)
        : m_conn(conn), m_st(st), m_keepsKeys(keepsKeys(sql())) {}
    ~SQLiteStatement() override {
        if (m_conn.m_entry) {
            m_conn.m_entry->finalize(m_st);
        } else {
            sqlite3_finalize(m_st);
        }
    }

    void bind(int index, const Variant& value) override { bindValue(m_st, index, value); }
    void bindAll(const VariantList& values) override {
        for (std::size_t i = 0; i < values.size(); ++i) bindValue(m_st, static_cast<int>(i) + 1, values[i]);
    }
    void clearBindings() override { sqlite3_clear_bindings(m_st); }
    int step() override {
        if (!m_keepsKeys) m_conn.dropKeys();
        int rc = sqlite3_step(m_st);
        if (m_conn.m_entry) {
            m_conn.m_entry->ran(m_st);
            m_conn.m_entry->settled(m_st, rc);
        }
        m_conn.m_lastCode = rc;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            noteError(rc);
            m_conn.syncAfterFailure();
        }
        return rc;
    }
    int run() override {
        int rc;
        while ((rc = step()) == SQLITE_ROW) {
        }
        sqlite3_reset(m_st);
        return rc == SQLITE_DONE ? 0 : rc;
    }
    void reset() override { sqlite3_reset(m_st); }
    int columnCount() const override { return sqlite3_column_count(m_st); }
    Variant column(int col, int typeCode) const override { return readColumn(m_st, col, typeCode); }
    bool columnIsNull(int col) const override { return sqlite3_column_type(m_st, col) == SQLITE_NULL; }
    std::string sql() const override {
        const char* s = sqlite3_sql(m_st);
        return s ? s : "";
    }

private:
    void noteError(int rc) {
        const char* msg = sqlite3_errmsg(sqlite3_db_handle(m_st));
        m_conn.m_lastError = msg ? msg : "UNKNOWN ERROR";
        ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execBound", "Error in Sql-Statement: " + sql());
        ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execBound", "SQL error: " + m_conn.m_lastError);
        (void)rc;
    }
    SQLiteDBConnection& m_conn;
    sqlite3_stmt* m_st;
    bool m_keepsKeys;
};

// --- connection -------------------------------------------------------------------------

SQLiteDBConnection::SQLiteDBConnection(SQLiteDBFacade* facade) : m_facade(facade) {}

SQLiteDBFacade& SQLiteDBConnection::facade() const {
    return m_facade ? *m_facade : *SQLiteDBFacade::getInstance();
}

SQLiteDBConnection::~SQLiteDBConnection() {
    if (m_entry && m_open) {
        try {
            if (m_localDepth > 0 && m_entry->generation == m_txGeneration) rollback();
            close();
        } catch (...) {
        }
    }
}

sqlite3* SQLiteDBConnection::handle() const { return m_entry ? m_entry->db : nullptr; }


std::size_t SQLiteDBConnection::cachedHandleCount() {
    std::lock_guard lock(cacheMutex());
    return cache().size();
}

unsigned SQLiteDBConnection::cachedUseCount(const std::string& path) {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(path);
    return it == cache().end() ? 0 : it->second->uses;
}

void SQLiteDBConnection::setConnectionParams(ParamSet params) {
    (void)params.get("charset", true);
    setCharSet(2);
    Variant db = params.get("db");
    if (!db.isNull()) {
        m_dbName = db.getAsString();
        m_path = m_dbName;
        Variant schema = params.get("appschema");
        if (!schema.isNull()) {
            m_appSchema = schema.getAsDouble();
        } else {
            m_dbName.clear();
            m_appSchema = -1.0;
            ZYN_LOG(LoggerInterface::WARN, "setConnectionParams::setConnectionStr", "App-Schema nicht angegeben.");
        }
    } else {
        m_dbName.clear();
        m_path.clear();
        m_appSchema = -1.0;
        ZYN_LOG(LoggerInterface::WARN, "setConnectionParams::setConnectionStr", "DB nicht angegeben.");
    }
}

ParamSet SQLiteDBConnection::getConnectionParams() const {
    ParamSet p;
    p.set("db", Variant(m_dbName));
    p.set("appschema", Variant(m_appSchema));
    return p;
}

std::string SQLiteDBConnection::getConnectionString() const {
    return "DB:\t" + m_dbName + "\nAppSchema:\t" + Variant(m_appSchema).getAsString("null");
}

void SQLiteDBConnection::setCharSet(int code) {
    m_charset = code;
    if (code != 2) {
        YXO_THROW("SQLiteDBConnection::setCharSet", "nicht implementierter Charset:" + std::to_string(code));
    }
}

int SQLiteDBConnection::openHandle(bool allowCreate) {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(m_path);
    if (it != cache().end()) {
        m_entry = it->second;
        ++m_entry->uses;
        m_lastCode = 0;
        return 0;
    }
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (allowCreate) flags |= SQLITE_OPEN_CREATE;
    m_lastCode = sqlite3_open_v2(m_path.c_str(), &db, flags, nullptr);
    if (m_lastCode == SQLITE_OK) {
        // A commit ends by removing the journal; that removal is synced as well, so a line
        // reported stored is not rolled back by a power loss right after. (Setting it reads the
        // schema: a check waits for a held file only as long as it was told.)
        sqlite3_busy_timeout(db, m_checkWaitMs >= 0 ? m_checkWaitMs : platform::heldFileWaitMs(kBusyTimeoutMs));
        sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
        auto entry = std::make_shared<HandleEntry>();
        sqlite3_busy_handler(db, &HandleEntry::defaultWait, entry.get());
        static std::uint64_t serials = 0;
        entry->serial = ++serials;
        entry->db = db;
        entry->uses = 1;
        sqlite3_set_authorizer(db, &HandleEntry::authorize, entry.get());
        cache().emplace(m_path, entry);
        m_entry = entry;
        return 0;
    }
    if (db) {
        const char* msg = sqlite3_errmsg(db);
        m_lastError = msg ? msg : "";
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::open",
                "Can't open database (" + m_dbName + ") - Errormsg.: " + m_lastError);
        sqlite3_close(db);
    } else {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::open", "Can't open database: " + m_dbName);
    }
    return m_lastCode;
}

int SQLiteDBConnection::open(int checkLevel) {
    if (m_open) {
        // Reopening re-applies the language; it takes no further use of the cached handle,
        // which one close() could never give back.
        setLanguage(facade().getLanguage());
        return 0;
    }
    // A check (level 10 and above) never creates a missing file.
    int rc = openHandle(checkLevel == 0 && m_createIfMissing);
    if (rc != 0) return m_open ? 0 : rc;
    m_open = true;
    if (checkLevel < 10) return 0;
    std::optional<BusyBudget> wait;
    if (m_checkWaitMs >= 0) wait.emplace(this, m_checkWaitMs);
    // A file the process has open passed the same check, and nothing has changed its version or
    // its language since: the check holds.
    const HandleEntry::PassedCheck& passed = m_entry->passed;
    if (passed.stamp.known() && passed.level == checkLevel && passed.appSchema == m_appSchema &&
        passed.language == facade().getLanguage() && passed.stamp == checkedRows(*this)) {
        return 0;
    }
    m_languageApplied = checkLevel == 10;  // that level leaves the language alone
    const int result = schemaCheck(checkLevel);
    if (result == 0 && m_entry && m_languageApplied) {
        m_entry->passed = {checkLevel, m_appSchema, facade().getLanguage(), checkedRows(*this)};
    }
    return result;
}

int SQLiteDBConnection::schemaCheck(int level) {
    auto version = facade().getDataTable("VersionList");
    int r = 0;
    if (!version->load(this)) {
        // A file another connection holds tells nothing of its schema: it is busy, not foreign.
        // (Level 10 leaves the closing to its caller, as with a file that is not ours.)
        if (lastWasBusy()) return level == 10 ? SQLITE_BUSY : refuseOpen(SQLITE_BUSY);
        r = version->getLastDBErrorCode();
    }
    bool single = version->getRowCount() == 1;
    if (!single) {
        r = 20003;
    } else {
        try {
            (void)version->getAsDouble(0, "Vers_Patch");
            (void)version->getAsDouble(0, "Vers_DB");
        } catch (const YXOLiteException&) {
            r = 20003;
        }
    }
    if (level == 10) return r != 0 ? 20003 : 0;

    int m = r;
    if (single && m == 0) {
        double dbVersion = version->getAsDouble(0, "Vers_Patch", -1.0);
        if (m_appSchema == -1.0) {
            m = 20004;
        } else if (std::floor(dbVersion) > std::floor(m_appSchema)) {
            m = 20002;
        } else if (std::floor(dbVersion) < std::floor(m_appSchema)) {
            m = 20005;
        }
    } else if (!single) {
        m = 20003;
    }
    version.reset();
    if (m == 0) {
        m_open = true;
        setLanguage(facade().getLanguage());
        return 0;
    }
    return refuseOpen(m);
}

int SQLiteDBConnection::refuseOpen(int code) {
    m_open = false;
    if (handle()) {
        const char* msg = sqlite3_errmsg(handle());
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::open",
                "Database (" + m_dbName + ") can not be opend - Errormsg.: " + (msg ? msg : ""));
        m_open = true;  // close() gives the cached handle back
        close();
    } else {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::open",
                "Database can not be opend as a QEL-Database: " + m_dbName);
    }
    return code;
}

bool SQLiteDBConnection::lastWasBusy() const {
    const int code = m_lastCode & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void SQLiteDBConnection::setLanguage(const std::string& language) {
    auto list = facade().getDataTable("CurrentLanguageList");
    (void)list->load(this);
    if (list->getRowCount() != 1) {
        YXO_THROW("SQLiteDBConnection::setLanguage", "Spracheinstellung der Datenbank fehlerhaft");
    }
    m_languageApplied = list->getAsString(0, "Value") == language;
    if (m_languageApplied) return;
    try {
        list->setValue(0, "Value", Variant(language));
        m_languageApplied = list->save(nullptr);
    } catch (const YXOLiteException&) {
        // A failed switch leaves the database in its former language.
    }
}

void SQLiteDBConnection::close() {
    std::shared_ptr<HandleEntry> found;
    {
        std::lock_guard lock(cacheMutex());
        auto it = cache().find(m_path);
        if (it != cache().end()) found = it->second;
        if (found && m_entry && found == m_entry && found->uses > 0) {
            if (--found->uses == 0) {
                found->closeDb();
                cache().erase(it);
            }
            m_entry.reset();
            m_open = false;
            m_localDepth = 0;
            return;
        }
        if (m_entry && m_entry->db && !found) {
            ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::close", "Database closed (uncached): " + m_path);
            m_entry->closeDb();
        }
        if (found) {
            ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::close",
                    "removing database from cached entries: " + m_path);
            cache().erase(m_path);
        }
    }
    m_entry.reset();
    m_open = false;
    m_localDepth = 0;
}

namespace {
// `begin` ("BEGIN EXCLUSIVE", "BEGIN IMMEDIATE") fails on a fresh connection, at once or after
// trying again for `waitMs`.
bool lockedOnFreshHandle(const std::string& path, const char* begin = "BEGIN EXCLUSIVE", int waitMs = 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, waitMs);
    const int rc = sqlite3_exec(db, (std::string(begin) + "; ROLLBACK;").c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}
}  // namespace

bool SQLiteDBConnection::isWriteHeldElsewhere(const std::string& path, int waitMs) {
    if (path.empty()) return false;
    if (lockedOnFreshHandle(path, "BEGIN IMMEDIATE", waitMs)) return true;
    std::lock_guard lock(cacheMutex());
    if (auto it = cache().find(path); it != cache().end()) it->second->seenFree();
    return false;
}

bool SQLiteDBConnection::isLockedElsewhere(const std::string& path) {
    std::lock_guard lock(cacheMutex());
    auto it = cache().find(path);
    if (it == cache().end() || !it->second->db) return lockedOnFreshHandle(path);
    // A file the process has open keeps a handle for the look, as long as the path names the
    // same file; it holds no lock between looks.
    HandleEntry& e = *it->second;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        e.closeLook();
        return false;  // as a fresh handle finds no file to open
    }
    if (e.look && (e.lookDevice != st.st_dev || e.lookInode != st.st_ino)) e.closeLook();
    if (!e.look) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "BEGIN EXCLUSIVE", -1, &e.lookBegin, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "ROLLBACK", -1, &e.lookRollback, nullptr) != SQLITE_OK) {
            e.look = db;
            e.closeLook();
            return lockedOnFreshHandle(path);
        }
        sqlite3_busy_timeout(db, 0);
        e.look = db;
        e.lookDevice = st.st_dev;
        e.lookInode = st.st_ino;
    }
    const int rc = sqlite3_step(e.lookBegin);
    sqlite3_reset(e.lookBegin);
    if (!sqlite3_get_autocommit(e.look)) {
        (void)sqlite3_step(e.lookRollback);
        sqlite3_reset(e.lookRollback);
    }
    const bool locked = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    if (!locked) e.seenFree();
    return locked;
}

SQLiteDBConnection::BusyWatch::BusyWatch(const SQLiteDBConnection* connection)
    : m_entry(connection ? connection->m_entry : nullptr), m_busyBefore(m_entry ? m_entry->busyResults : 0) {}

bool SQLiteDBConnection::BusyWatch::foundBusy() const { return m_entry && m_entry->busyResults != m_busyBefore; }

SQLiteDBConnection::BusyBudget::BusyBudget(const SQLiteDBConnection* connection, int budgetMs)
    : m_entry(connection ? connection->m_entry : nullptr), m_watch(connection), m_budgetMs(std::max(budgetMs, 0)) {
    if (!m_entry || !m_entry->db) {
        m_entry.reset();
        return;
    }
    m_outer = m_entry->budget;
    m_entry->budget = this;
    sqlite3_busy_handler(m_entry->db, &BusyBudget::wait, this);
}

SQLiteDBConnection::BusyBudget::~BusyBudget() {
    if (!m_entry) return;
    m_entry->budget = m_outer;
    if (!m_entry->db) return;
    if (m_outer)
        sqlite3_busy_handler(m_entry->db, &BusyBudget::wait, m_outer);
    else
        sqlite3_busy_handler(m_entry->db, &HandleEntry::defaultWait, m_entry.get());
}

bool SQLiteDBConnection::BusyBudget::foundBusy() const { return m_entry && m_watch.foundBusy(); }

int SQLiteDBConnection::HandleEntry::defaultWait(void* self, int count) {
    auto* e = static_cast<HandleEntry*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (e->held) {
        const auto brief = std::chrono::milliseconds(platform::heldFileWaitMs(kBriefHoldMs));
        if (count == 0 && now - e->refusedAt < brief) return 0;
        if (count * kBusyStepMs >= platform::heldFileWaitMs(kBriefHoldMs)) {
            e->refusedAt = now;
            return 0;
        }
    } else if (count * kBusyStepMs >= platform::heldFileWaitMs(kBusyTimeoutMs)) {
        e->held = true;
        e->refusedAt = now;
        return 0;
    }
    sqlite3_sleep(kBusyStepMs);
    return 1;
}

int SQLiteDBConnection::BusyBudget::wait(void* budget, int) {
    auto* self = static_cast<BusyBudget*>(budget);
    const int step = std::min(kBusyStepMs, self->m_budgetMs - self->m_spentMs);
    if (step <= 0) return 0;
    sqlite3_sleep(step);
    self->m_spentMs += step;
    return 1;
}

int SQLiteDBConnection::execTransSQL(const std::string& sql) {
    if (!autoOpen()) {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::execTransSQL",
                "datenbank konnten nicht geöffnet werden: " + m_dbName);
        return SQLITE_CANTOPEN;
    }
    dropKeys();  // scripts and free statements may change anything
    if (m_entry) ++m_entry->anyWrites;
    char* msg = nullptr;
    const auto changesBefore = sqlite3_total_changes64(handle());
    m_lastCode = sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &msg);
    if (m_lastCode == SQLITE_OK && sqlite3_total_changes64(handle()) != changesBefore) m_entry->seenFree();
    if (m_lastCode != SQLITE_OK) {
        // Scripts run here too: the log keeps the start of a long text only.
        ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execTransSQL",
                "Error in Sql-Statement: " + (sql.size() > 4000 ? sql.substr(0, 4000) + " ..." : sql));
        if (msg) {
            ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execTransSQL", std::string("SQL error: ") + msg);
            m_lastError = msg;
        } else {
            ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execTransSQL", "SQL error: UNKNOWN ERROR");
            m_lastError = "UNKNOWN ERROR";
        }
    }
    if (msg) sqlite3_free(msg);
    if (m_lastCode != SQLITE_OK) syncAfterFailure();
    return m_lastCode;
}

int SQLiteDBConnection::execControl(const std::string& sql) {
    if (!autoOpen()) return execTransSQL(sql);  // logs and reports that the file does not open
    if (sql.starts_with("ROLLBACK")) ++m_entry->anyWrites;  // also a savepoint's, which no hook tells
    sqlite3_stmt* st = statementFor(sql);
    if (!st) return m_lastCode;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    // Taking the write lock, or a commit, got through: nobody else holds the file.
    if (rc == SQLITE_OK && (sql.starts_with("BEGIN IMMEDIATE") || sql.starts_with("BEGIN EXCLUSIVE") ||
                            sql.starts_with("COMMIT"))) {
        m_entry->seenFree();
    }
    m_lastCode = rc;
    if (rc != SQLITE_OK) noteFailure("SQLiteDBConnection::execTransSQL", sql);
    m_entry->give(sql, st);
    if (rc != SQLITE_OK) syncAfterFailure();
    return rc;
}

SQLiteDBConnection::ChangeStamp SQLiteDBConnection::changeStamp(std::initializer_list<std::string_view> tables) {
    ChangeStamp stamp;
    if (!autoOpen()) return stamp;
    stamp.handle = m_entry->serial;
    stamp.writes = m_entry->anyWrites;
    for (std::string_view table : tables) {
        auto it = m_entry->tableWrites.find(table);
        if (it != m_entry->tableWrites.end()) stamp.writes += it->second;
    }
    static const std::string kDataVersion = "PRAGMA data_version";
    sqlite3_stmt* st = statementFor(kDataVersion);
    if (!st) return ChangeStamp{};
    // A file held by another writer gives no stamp at once: the caller reads the rows then, and
    // waits for them as it would have without the stamp.
    sqlite3_busy_timeout(handle(), 0);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) stamp.dataVersion = sqlite3_column_int64(st, 0);
    m_entry->give(kDataVersion, st);
    if (m_entry->budget)
        sqlite3_busy_handler(handle(), &BusyBudget::wait, m_entry->budget);
    else
        sqlite3_busy_handler(handle(), &HandleEntry::defaultWait, m_entry.get());
    return rc == SQLITE_ROW ? stamp : ChangeStamp{};
}

void SQLiteDBConnection::dropKeys() {
    if (m_entry) m_entry->keys.clear();
}

bool SQLiteDBConnection::findKey(const std::string& lookup, Variant& key) const {
    if (!m_entry || m_entry->keys.empty() || !inTransaction()) return false;
    auto it = m_entry->keys.find(lookup);
    if (it == m_entry->keys.end()) return false;
    key = it->second;
    return true;
}

void SQLiteDBConnection::rememberKey(const std::string& lookup, const Variant& key) {
    if (!m_entry || !inTransaction()) return;
    // Kept small: a long import looks up each measurement only a few times in a row.
    if (m_entry->keys.size() >= 256) m_entry->keys.clear();
    m_entry->keys.insert_or_assign(lookup, key);
}

void SQLiteDBConnection::syncAfterFailure() {
    if (m_entry && (m_lastCode & 0xff) == SQLITE_BUSY) ++m_entry->busyResults;
    if (m_entry) ++m_entry->anyWrites;
    dropKeys();  // a failed statement may have been undone in part
    // A trigger's RAISE(ROLLBACK) or an I/O error can end the whole transaction inside SQLite;
    // forget its levels so that no later commit reports success for rolled-back work.
    if (!m_entry || !m_entry->db || !sqlite3_get_autocommit(m_entry->db)) return;
    if (m_entry->depth > 0 || m_entry->savepoints > 0) {
        m_entry->depth = 0;
        m_entry->savepoints = 0;
        m_entry->txIsSavepoint = false;
        ++m_entry->generation;
    }
}

bool SQLiteDBConnection::autoOpen() {
    // A connection used before it was opened opens itself, without creating a file.
    if (!m_open && openHandle(false) == 0) m_open = true;
    return m_open && handle();
}

sqlite3_stmt* SQLiteDBConnection::statementFor(const std::string& sql) {
    sqlite3_stmt* st = m_entry->take(sql);
    return st ? st : prepareNew(sql);
}

sqlite3_stmt* SQLiteDBConnection::prepareNew(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> writes;
    m_entry->preparing = &writes;
    m_lastCode = sqlite3_prepare_v2(handle(), sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    m_entry->preparing = nullptr;
    if (st) m_entry->writtenBy.insert_or_assign(st, std::move(writes));
    if (m_lastCode != SQLITE_OK || !st) {
        if (m_lastCode == SQLITE_OK) m_lastCode = SQLITE_MISUSE;
        if ((m_lastCode & 0xff) == SQLITE_BUSY) ++m_entry->busyResults;  // reading the schema
        noteFailure("SQLiteDBConnection::prepare", sql);
        if (st) m_entry->finalize(st);
        return nullptr;
    }
    return st;
}

void SQLiteDBConnection::noteFailure(const char* function, const std::string& sql) {
    const char* msg = sqlite3_errmsg(handle());
    m_lastError = msg ? msg : "UNKNOWN ERROR";
    ZYN_LOG(LoggerInterface::DB, function, "Error in Sql-Statement: " + sql);
    ZYN_LOG(LoggerInterface::DB, function, "SQL error: " + m_lastError);
}

int SQLiteDBConnection::execBound(const std::string& sql, const VariantList& params) {
    if (!autoOpen()) {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::execBound",
                "datenbank konnten nicht geöffnet werden: " + m_dbName);
        return SQLITE_CANTOPEN;
    }
    if (!keepsKeys(sql)) dropKeys();
    sqlite3_stmt* st = statementFor(sql);
    if (!st) return m_lastCode;
    for (std::size_t i = 0; i < params.size(); ++i) bindValue(st, static_cast<int>(i) + 1, params[i]);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    m_entry->ran(st);
    m_entry->settled(st, rc);
    m_lastCode = rc;
    if (rc != SQLITE_DONE) noteFailure("SQLiteDBConnection::execBound", sql);
    m_entry->give(sql, st);
    if (rc != SQLITE_DONE) syncAfterFailure();
    return rc == SQLITE_DONE ? 0 : rc;
}

std::unique_ptr<DBStatement> SQLiteDBConnection::prepare(const std::string& sql) {
    if (!autoOpen()) {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::prepare",
                "datenbank konnten nicht geöffnet werden: " + m_dbName);
        m_lastCode = SQLITE_CANTOPEN;
        return nullptr;
    }
    sqlite3_stmt* st = prepareNew(sql);
    if (!st) return nullptr;
    return std::make_unique<SQLiteStatement>(*this, st);
}

long long SQLiteDBConnection::lastInsertRowId() const {
    return handle() ? sqlite3_last_insert_rowid(handle()) : 0;
}

namespace {

// Steps `st` and appends its rows to `tables`: each table takes as many of the row's columns
// as it has, in order. The code of the last step.
int readRows(sqlite3_stmt* st, const std::vector<DataTable*>& tables) {
    // Every table's columns in statement order: the table, its cell, the type code.
    struct Target {
        std::size_t table;
        int cell;
        int type;
    };
    std::vector<Target> targets;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (int c = 0; c < tables[t]->getColCount(); ++c) targets.push_back({t, c, tables[t]->getColType(c)});
    }
    const int stCols = st ? sqlite3_column_count(st) : 0;
    const std::size_t filled = std::min(targets.size(), static_cast<std::size_t>(std::max(stCols, 0)));
    std::vector<PackedCell*> rows(tables.size());
    // A text equal to the one above it in its column shares that text.
    std::vector<Variant> lastText(targets.size());
    int code;
    while ((code = st ? sqlite3_step(st) : SQLITE_MISUSE) == SQLITE_ROW) {
        for (std::size_t t = 0; t < tables.size(); ++t) rows[t] = tables[t]->addDataSetCells();
        for (std::size_t i = 0; i < filled; ++i) {
            const int c = static_cast<int>(i);
            const Target& target = targets[i];
            PackedCell& cell = rows[target.table][target.cell];
            const int type = target.type;
            if (type == 2 || type == 5) {
                // Numbers straight into their cells.
                if (sqlite3_column_type(st, c) != SQLITE_NULL) cell = sqlite3_column_double(st, c);
                continue;
            }
            if (type == 0 || type == 1) {
                cell = readColumn(st, c, type);
                continue;
            }
            Variant& last = lastText[i];
            const std::string_view text = columnText(st, c);
            if (last.isNull() || last.textView() != text) last = Variant(text);
            cell = last;
        }
        for (std::size_t i = filled; i < targets.size(); ++i) {
            if (targets[i].type >= 3) rows[targets[i].table][targets[i].cell] = Variant(std::string());
        }
    }
    return code;
}

}  // namespace

int SQLiteDBConnection::execSQL(DataTable* table) {
    if (!table) return -1;
    std::string sql = table->getSQL() + " limit " + Variant(table->getLimit()).getAsString("99999999");
    if (!autoOpen()) {
        ZYN_LOG(LoggerInterface::WARN, "SQLiteDBConnection::execSQL",
                "datenbank konnten nicht geöffnet werden: " + m_dbName);
        return SQLITE_CANTOPEN;
    }
    sqlite3_stmt* st = statementFor(sql);
    const VariantList& params = table->getSQLParams();
    for (std::size_t i = 0; st && i < params.size(); ++i) bindValue(st, static_cast<int>(i) + 1, params[i]);
    try {
        const int code = readRows(st, {table});
        if (st) m_entry->ran(st);
        // A statement that did not compile keeps the code of its preparation (a busy file's).
        if (st) m_lastCode = code;
    } catch (...) {
        if (st) m_entry->ran(st);
        if (st) m_entry->give(sql, st);
        table->setColumnsDefined();
        throw;
    }
    if (m_lastCode != SQLITE_DONE) {
        const char* msg = sqlite3_errmsg(handle());
        m_lastError = msg ? msg : "UNKNOWN ERROR";
        table->setLastDBError(m_lastError);
        ZYN_LOG(LoggerInterface::DB, "SQLiteDBConnection::execSQL", "SQL error: " + m_lastError);
    }
    if (st) m_entry->give(sql, st);
    if (m_lastCode != SQLITE_DONE) syncAfterFailure();
    table->setColumnsDefined();
    return m_lastCode == SQLITE_DONE ? 0 : m_lastCode;
}

int dbdetail::selectInto(SQLiteDBConnection& connection, const std::string& sql, const VariantList& params,
                         const std::vector<DataTable*>& tables) {
    sqlite3* db = connection.handle();
    if (!connection.isOpen() || !db) return SQLITE_CANTOPEN;
    sqlite3_stmt* st = nullptr;
    int code = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
    if (code == SQLITE_OK && st) {
        for (std::size_t i = 0; i < params.size(); ++i) bindValue(st, static_cast<int>(i) + 1, params[i]);
        try {
            code = readRows(st, tables);
        } catch (...) {
            sqlite3_finalize(st);
            throw;
        }
    } else if (code == SQLITE_OK) {
        code = SQLITE_MISUSE;
    }
    if (code != SQLITE_DONE) {
        const char* msg = sqlite3_errmsg(db);
        connection.setLastError(msg ? msg : "UNKNOWN ERROR");
        ZYN_LOG(LoggerInterface::DB, "dbdetail::selectInto", "SQL error: " + connection.getLastError());
    }
    sqlite3_finalize(st);
    for (DataTable* t : tables) t->setColumnsDefined();
    return code == SQLITE_DONE ? 0 : code;
}

// --- transactions -----------------------------------------------------------------------

bool SQLiteDBConnection::inTransaction() const {
    return handle() && sqlite3_get_autocommit(handle()) == 0;
}

int SQLiteDBConnection::transactionDepth() const { return m_entry ? m_entry->depth : 0; }

bool SQLiteDBConnection::savepointOpen() const { return m_entry && m_entry->savepoints > 0; }

int SQLiteDBConnection::beginTransaction() {
    if (!autoOpen()) return SQLITE_CANTOPEN;
    HandleEntry& e = *m_entry;
    if (e.depth > 0) {
        if (m_localDepth == 0) m_txGeneration = e.generation;
        ++e.depth;
        ++m_localDepth;
        return 0;
    }
    int rc;
    if (e.savepoints > 0) {
        rc = execControl(std::string("SAVEPOINT ") + kTxSavepoint);
        if (rc == 0) e.txIsSavepoint = true;
    } else {
        dropKeys();
        rc = execControl("BEGIN TRANSACTION");
        if (rc == 0) e.txIsSavepoint = false;
    }
    if (rc == 0) {
        e.depth = 1;
        m_localDepth = 1;
        m_txGeneration = e.generation;
    }
    return rc;
}

int SQLiteDBConnection::finishTransaction(bool commitIt) {
    HandleEntry& e = *m_entry;
    int rc = 0;
    if (commitIt) {
        rc = execControl(e.txIsSavepoint ? std::string("RELEASE SAVEPOINT ") + kTxSavepoint
                                          : std::string("COMMIT"));
        if (rc == 0) {
            e.depth = 0;
            ++e.generation;
            if (!inTransaction()) dropKeys();
            return 0;
        }
        // The commit failed: undo the transaction so that the file stays as it was.
        std::string failure = m_lastError;
        int failCode = rc;
        finishTransaction(false);
        m_lastError = failure;
        return failCode;
    }
    dropKeys();
    if (e.txIsSavepoint) {
        rc = execControl(std::string("ROLLBACK TO SAVEPOINT ") + kTxSavepoint);
        if (rc == 0) rc = execControl(std::string("RELEASE SAVEPOINT ") + kTxSavepoint);
    } else {
        rc = execControl("ROLLBACK");
        if (rc != 0 && handle() && sqlite3_get_autocommit(handle())) rc = 0;  // SQLite already ended it
    }
    e.depth = 0;
    e.txIsSavepoint = false;
    ++e.generation;
    return rc;
}

int SQLiteDBConnection::commit() {
    if (!m_entry || m_localDepth == 0) return 0;
    HandleEntry& e = *m_entry;
    --m_localDepth;
    if (m_txGeneration != e.generation || e.depth == 0) {
        // Another connection of this file rolled the transaction back meanwhile.
        m_localDepth = 0;
        m_lastError = "Transaktion wurde zurückgesetzt";
        return SQLITE_ABORT;
    }
    if (--e.depth > 0) return 0;
    return finishTransaction(true);
}

int SQLiteDBConnection::rollback() {
    m_localDepth = 0;
    if (!m_entry || !handle()) return 0;
    HandleEntry& e = *m_entry;
    if (e.depth > 0) return finishTransaction(false);
    if (e.savepoints > 0 || sqlite3_get_autocommit(handle())) return 0;
    dropKeys();
    return execControl("ROLLBACK");
}

int SQLiteDBConnection::savepoint(const std::string& name) {
    if (!autoOpen()) return SQLITE_CANTOPEN;
    if (m_entry->depth > 0) return 0;
    const bool startsTx = m_entry->savepoints == 0 && sqlite3_get_autocommit(handle());
    if (!inTransaction()) dropKeys();
    // A savepoint is for writing: one that begins the file's transaction takes the write lock at
    // once, waiting for another writer as a statement does. Two writers that both read first
    // would meet at the first write, where SQLite refuses the later one without waiting. (A file
    // that takes no write at all, read-only, refuses the first write instead, as it always did.)
    bool began = false;
    if (startsTx) {
        const int rc = execControl("BEGIN IMMEDIATE");
        if (rc != 0 && lastWasBusy()) return rc;
        began = rc == 0;
    }
    int rc = execControl("SAVEPOINT " + nameOr(name));
    if (rc != 0 && began) (void)execControl("ROLLBACK");
    if (rc == 0 && ++m_entry->savepoints == 1) m_entry->savepointOwnsTx = startsTx;
    return rc;
}

int SQLiteDBConnection::releaseSavepoint(const std::string& name) {
    if (!m_entry || !handle()) return SQLITE_MISUSE;
    if (m_entry->depth > 0) return 0;
    if (m_entry->savepoints == 1 && m_entry->savepointOwnsTx) {
        // The transaction the savepoint began ends with it; a commit that fails keeps both.
        const int rc = execControl("COMMIT");
        if (rc == 0) {
            dropKeys();
            m_entry->savepoints = 0;
        }
        return rc;
    }
    int rc = execControl("RELEASE SAVEPOINT " + nameOr(name));
    if (rc == 0) {
        if (sqlite3_get_autocommit(handle())) {
            dropKeys();
            m_entry->savepoints = 0;
        } else if (m_entry->savepoints > 1) {
            --m_entry->savepoints;
        }
    }
    return rc;
}

int SQLiteDBConnection::rollbackToSavepoint(const std::string& name) {
    if (!m_entry || !handle()) return SQLITE_MISUSE;
    if (m_entry->depth > 0) return 0;
    dropKeys();
    if (m_entry->savepoints == 1 && m_entry->savepointOwnsTx) {
        // Back to the savepoint that began the transaction and releasing it ends the
        // transaction: a plain rollback does that at once and always, where a release would
        // have to wait for readers again and could leave the file locked.
        int rc = execControl("ROLLBACK");
        if (sqlite3_get_autocommit(handle())) {
            rc = 0;
            m_entry->savepoints = 0;
        }
        return rc;
    }
    int rc = execControl("ROLLBACK TO SAVEPOINT " + nameOr(name));
    if (rc == 0) rc = releaseSavepoint(name);
    return rc;
}
