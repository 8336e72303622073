/*
 * Walks the marked rows of a list's table, hands each to the saver's body and turns a failure into
 * one dump and one rethrown exception. runRows settles the transaction first; the body then calls
 * lookup, exec and execLast, and the commit follows only when the last result code is 0. The
 * lookups leave their trace in the working table or the remembered lookup, the writes in the last
 * statement and its values, and handleFailure builds the dump from these. A thread-local pointer
 * links a save whose transaction is still unopened to saves nested in it. A body has to keep
 * execLast for the final write of a row.
 */
#include "DBCommon/detail/SaverFrame.h"

#include <cmath>

#include "DBCommon/DBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"

namespace dbdetail {

// Values are taken from left to right, one for each question mark. When the values run out, the
// remaining marks stay as they are: "a = ? and b = ?" with the single text x becomes "a = 'x' and
// b = ?".
std::string renderSql(const std::string& sql, const VariantList& params) {
    std::string out;
    std::size_t next = 0;
    for (char c : sql) {
        if (c == '?' && next < params.size()) {
            const Variant& v = params[next++];
            if (v.getType() == Variant::String) {
                out += "'" + SQLiteDataTable::doubleApostrophes(v.getAsString()) + "'";
            } else {
                out += v.getAsString("null");
            }
        } else {
            out += c;
        }
    }
    return out;
}

Variant boundValue(const Variant& v) {
    if (v.getType() == Variant::Double && !std::isfinite(v.getAsDouble())) return Variant();
    return v;
}

Variant strictValue(const DataTable& t, int row, const std::string& col) {
    Variant v = t.getValue(row, col);
    (void)v.getAsString();  // a null cell raises here
    return v;
}

// The table is dereferenced here, so it must not be null. Its connection may still be null;
// runRows checks that before any row is touched.
SaverFrame::SaverFrame(SQLiteDBFacade& facade, DataTable* table, std::string function)
    : m_facade(facade), m_table(table), m_connection(table->getConnection()), m_function(std::move(function)) {}

// Without a table, run and table() must not be called on this frame; guard, lookup and exec work
// on the connection alone.
SaverFrame::SaverFrame(SQLiteDBFacade& facade, DBConnection* connection, std::string function)
    : m_facade(facade), m_table(nullptr), m_connection(connection), m_function(std::move(function)) {}

SaverFrame::~SaverFrame() = default;

// The lookup state is dropped only after success, because handleFailure needs it for the dump. The
// caller's transaction is left open on failure, so the caller decides about the rollback.
void SaverFrame::guard(const std::function<void()>& body) {
    try {
        body();
        m_work.reset();
        m_remembered.reset();
    } catch (const YXOLiteException& e) {
        handleFailure(e, false);
    }
}

void SaverFrame::fail(const std::string& message) const { YXO_THROW(m_function, message); }

namespace {
// The lazy frame whose transaction is not begun yet: a save nested in it begins it first.
thread_local SaverFrame* t_unguarded = nullptr;
}  // namespace

// Statement and values are stored before the call, so a failing statement is the one the dump
// shows. Each call overwrites result, hence a body has to test every code itself: the commit
// decision sees only the last one.
int SaverFrame::execStatement(const std::string& sql, const VariantList& params) {
    m_lastSql = sql;
    m_lastParams = params;
    m_wrote = true;
    result = m_connection->execBound(sql, params);
    return result;
}

int SaverFrame::exec(const std::string& sql, const VariantList& params) {
    if (m_lazy && !m_begun) beginGuard();
    return execStatement(sql, params);
}

int SaverFrame::execLast(const std::string& sql, const VariantList& params) {
    if (m_lazy && !m_begun && !m_wrote) return execStatement(sql, params);
    return exec(sql, params);
}

// The pointer is cleared first so that a nested save does not begin this transaction again. If the
// begin fails, m_begun stays false and no rollback is tried for a transaction that never opened.
void SaverFrame::beginGuard() {
    if (t_unguarded == this) t_unguarded = nullptr;
    if (m_connection->beginTransaction() != 0) {
        fail("Transaktion konnte nicht begonnen werden: " + m_connection->getLastError());
    }
    m_begun = true;
}

DataTable& SaverFrame::workTable() {
    if (!m_work) m_work = m_facade.getEmptyDataTable();
    return *m_work;
}

namespace {

// The memory key of a lookup: its statement and its values, exactly (doubles by their bits).
std::string lookupKey(const std::string& sql, const VariantList& params) {
    std::string key = sql;
    for (const Variant& v : params) {
        // The separator and the type digit keep values of different types apart: the int 1 and the
        // text "1" give different keys.
        key += '\0';
        key += static_cast<char>('0' + v.getType());
        switch (v.getType()) {
            case Variant::Double: {
                const double d = v.getAsDouble();
                key.append(reinterpret_cast<const char*>(&d), sizeof d);
                break;
            }
            case Variant::Int:
            case Variant::Bool: {
                const int i = v.getAsInt(0);
                key.append(reinterpret_cast<const char*>(&i), sizeof i);
                break;
            }
            case Variant::Null: break;
            default: key += v.getAsString(std::string()); break;
        }
    }
    return key;
}

}  // namespace

// A lookup answered from memory leaves the working table untouched. Only a failure pays for
// rebuilding it here as one row with one column.
void SaverFrame::materializeRememberedLookup() {
    if (!m_remembered) return;
    DataTable& t = workTable();
    t.clear();
    t.setSQL(m_remembered->sql);
    t.setSQLParams(m_remembered->params);
    t.setColCount(1);
    t.setConnection(m_connection);
    t.setValueUnmarked(t.addDataSet(), 0, m_remembered->key);
    m_remembered.reset();
}

Variant SaverFrame::lookup(const std::string& sql, const VariantList& params, Rows rows,
                           const std::string& message) {
    const bool rememberable = rows != Rows::ExactlyOne;
    std::string key;
    if (rememberable) {
        key = lookupKey(sql, params);
        Variant found;
        if (m_connection->findKey(key, found)) {
            if (!m_remembered) m_remembered = std::make_unique<RememberedLookup>();
            m_remembered->sql = sql;
            m_remembered->params = params;
            m_remembered->key = found;
            return found;
        }
    }
    // From here the database answers, so an earlier remembered lookup must not replace this one in
    // the dump.
    m_remembered.reset();
    DataTable& t = workTable();
    t.clear();
    t.setSQL(sql);
    t.setSQLParams(params);
    t.setColCount(1);
    bool ok = t.load(m_connection);
    if (!ok) {
        // handleFailure appends the working table's last error to the message, so the connection's
        // error is copied there before fail.
        t.setLastDBError(m_connection->getLastError());
        fail(message);
    }
    int n = t.getRowCount();
    if ((rows == Rows::AtLeastOne && n < 1) || (rows == Rows::ExactlyOne && n != 1)) fail(message);
    // The missing row is not remembered. A saver may insert it and repeat the same lookup, which
    // then has to reach the database.
    if (n == 0) return Variant();
    Variant found(t.getAsString(0, 0, "null"));
    if (rememberable) m_connection->rememberKey(key, found);
    return found;
}

int SaverFrame::run(const std::function<void(int row, char mark)>& body, bool ownTransaction) {
    return runRows(body, ownTransaction, false);
}

int SaverFrame::runInsertGuardedLazily(const std::function<void(int row, char mark)>& body) {
    return runRows(body, true, true);
}

int SaverFrame::runRows(const std::function<void(int row, char mark)>& body, bool ownTransaction, bool lazy) {
    const int rows = m_table->getRowCount();
    if (!m_connection) fail("DataTable '" + m_table->getTableName() + "' -> hat keinen gültige DBConnection.");
    // A save nested in a lazy one: the outer transaction covers what this one writes.
    if (t_unguarded && t_unguarded != this) t_unguarded->beginGuard();
    if (lazy) {
        // Only a save with exactly one marked row, an insert, may stay lazy, and only inside an
        // open savepoint with no transaction begun. One 'i' among five unmarked rows qualifies;
        // two 'i' or a single 'u' do not.
        int marked = 0;
        bool inserts = true;
        for (int row = 0; row < rows; ++row) {
            const char mark = m_table->getTrans(row);
            if (mark == 'u' || mark == 'i' || mark == 'd') {
                ++marked;
                inserts = inserts && mark == 'i';
            }
        }
        lazy = marked == 1 && inserts && m_connection->savepointOpen() && m_connection->transactionDepth() == 0;
    }
    m_lazy = lazy;
    m_begun = false;
    m_wrote = false;
    // This stands before the try, so a begin that fails goes straight to the caller.
    if (ownTransaction && !lazy) beginGuard();
    // The destructor puts the outer frame back even when a row raises; otherwise the thread-local
    // pointer would outlive the frame it names.
    struct Unguarded {
        SaverFrame* frame;
        SaverFrame* outer = t_unguarded;
        explicit Unguarded(SaverFrame* f) : frame(f) {
            if (f) t_unguarded = f;
        }
        ~Unguarded() {
            if (frame) t_unguarded = outer;
        }
    } unguarded(lazy ? this : nullptr);
    try {
        for (int row = 0; row < rows; ++row) {
            char mark = m_table->getTrans(row);
            if (mark == 'u' || mark == 'i' || mark == 'd') body(row, mark);
            // Cleared after each row, so a dump shows only lookups of the row that failed.
            m_work.reset();
            m_remembered.reset();
        }
        m_work.reset();
        if (ownTransaction && m_begun) {
            // A nonzero code that the body did not raise ends in a rollback and is returned
            // without a dump.
            if (result != 0) {
                m_connection->rollback();
                return result;
            }
            // A failed commit raises inside the try, so the catch below still rolls back and
            // dumps.
            int rc = m_connection->commit();
            if (rc != 0) {
                result = rc;
                fail("Transaktion konnte nicht abgeschlossen werden: " + m_connection->getLastError());
            }
        }
        return result;
    } catch (const YXOLiteException& e) {
        handleFailure(e, ownTransaction);
    }
}

// The exception is taken by value because the database error is appended to it before it is thrown
// on.
void SaverFrame::handleFailure(YXOLiteException e, bool ownTransaction) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (ownTransaction && m_begun) m_connection->rollback();
    // This has to precede the test of m_work, since it may create the working table.
    materializeRememberedLookup();
    std::string dump = ownTransaction ? "\n\nDATENBANK-FEHLER DUMP ANFANG ('SAVE')\n"
                                      : "\n\nDATENBANK-FEHLER DUMP ANFANG \n";
    if (m_work) {
        std::string exText = "\nDUMP_EXCEPTION_BEGIN ...\n\nFUNKTION\n" + e.getFunction() + "\nMESSAGE\n" +
                             e.what() + "\nLINE\n" + e.getLineAsString() + "\nFILE\n" + e.getFile() +
                             "\nDUMP_EXCEPTION_END ...\n";
        if (log->isEnabled(LoggerInterface::WARN)) {
            log->log(__FILE__, __LINE__, LoggerInterface::WARN, "DUMP_EXCEPTION", exText);
        }
        dump += "\nDUMP LAST USED DATATABLE ANFANG\n" + m_work->dump() + "\nDUMP LAST USED DATATABLE ENDE\n";
        e.appendMessage("DB-Error: " + m_work->getLastDBError());
        m_work.reset();
    }
    dump += "\nDUMP LAST DB_ERROR SQL BEGIN\n" + (m_connection ? m_connection->getLastError() : std::string()) +
            "\nDUMP LAST DB_ERROR SQL ENDE\n";
    dump += "\nDUMP LAST USED TRANSAKT SQL BEGIN\n" + statement() + "\nDUMP LAST USED TRANSAKT SQL ENDE\n";
    if (ownTransaction) {
        dump += "\nDUMP CONNECTION STRING BEGIN\n" +
                (m_connection ? m_connection->getConnectionString() : std::string()) +
                "\nDUMP CONNECTION STRING ENDE\n";
    }
    dump += "\nDATENBANK-FEHLER DUMP Ende \n\n";
    if (log->isEnabled(LoggerInterface::WARN)) {
        log->log(__FILE__, __LINE__, LoggerInterface::WARN,
                 ownTransaction ? "DBFacade-Makro: DB_FINAL" : "DBFacade-Makro: DB_FINAL_NO_TA", dump);
    }
    throw e;
}


}  // namespace dbdetail
