#pragma once
// The common frame of every list saver: one transaction around the marked rows, one working
// (lookup) table at a time, and one failure path (rollback, dump, raise).

#include <functional>
#include <memory>
#include <string>

#include "DBCommon/DataTable.h"
#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"

class DBConnection;
class SQLiteDBFacade;

namespace dbdetail {

// The statement with its bound values written in, for logs and dumps only.
std::string renderSql(const std::string& sql, const VariantList& params);

// A cell bound as a value: NaN and infinite doubles become null.
Variant boundValue(const Variant& v);

// The cell of a required column: a null cell raises the conversion error.
Variant strictValue(const DataTable& t, int row, const std::string& col);

class SaverFrame {
public:
    enum class Rows { AtLeastOne, ExactlyOne, Any };

    SaverFrame(SQLiteDBFacade& facade, DataTable* table, std::string function);
    // A frame that works inside its caller's transaction on a connection (no table).
    SaverFrame(SQLiteDBFacade& facade, DBConnection* connection, std::string function);
    ~SaverFrame();

    // Walks the rows and calls body for the marks 'u', 'i' and 'd' inside one transaction;
    // returns the result code (0) after the commit. With ownTransaction false the frame joins
    // the caller's transaction and neither begins, commits nor rolls back.
    int run(const std::function<void(int row, char mark)>& body, bool ownTransaction = true);
    // As run, for a saver whose inserts end with execLast: a save of one inserted row inside a
    // savepoint of the caller (an import) opens its own transaction only before a write that
    // is not the row's last one (or a nested save); a row written by one statement alone
    // needs none, as SQLite undoes a failed statement by itself.
    int runInsertGuardedLazily(const std::function<void(int row, char mark)>& body);
    // Runs body with the failure path of a frame without a transaction of its own.
    void guard(const std::function<void()>& body);

    [[noreturn]] void fail(const std::string& message) const;
    // Runs one bound statement and remembers it for the dump; returns the SQLite code.
    int exec(const std::string& sql, const VariantList& params);
    // The last write of an inserted row (see runInsertGuardedLazily).
    int execLast(const std::string& sql, const VariantList& params);
    // Runs a one-column lookup; raises `message` when it fails or the row count breaks `rows`.
    // Returns the first cell (as text, or null when there is no row and rows is Any). A key
    // found before in the file's open transaction is taken from the connection's memory
    // (not for ExactlyOne, which a new row could break).
    Variant lookup(const std::string& sql, const VariantList& params, Rows rows, const std::string& message);
    // The working table of the current row (created on first use).
    DataTable& workTable();
    void setWorkTable(std::unique_ptr<DataTable> t) { m_work = std::move(t); }
    void dropWorkTable() { m_work.reset(); }
    int workRowCount() const { return m_work ? m_work->getRowCount() : 0; }

    DBConnection* connection() const { return m_connection; }
    DataTable& table() const { return *m_table; }
    SQLiteDBFacade& facade() const { return m_facade; }
    const std::string& function() const { return m_function; }
    int result = 0;
    // The last statement run through exec with its values written in (for dumps).
    std::string statement() const { return renderSql(m_lastSql, m_lastParams); }

private:
    [[noreturn]] void handleFailure(YXOLiteException e, bool ownTransaction);
    int runRows(const std::function<void(int row, char mark)>& body, bool ownTransaction, bool lazy);
    // Begins the frame's transaction that a lazy save has not begun yet.
    void beginGuard();
    int execStatement(const std::string& sql, const VariantList& params);

    bool m_lazy = false;   // the transaction is begun on the first write that needs it
    bool m_begun = false;  // the frame's own transaction is open
    bool m_wrote = false;  // a statement of the frame has written

    SQLiteDBFacade& m_facade;
    DataTable* m_table;
    DBConnection* m_connection;
    std::string m_function;
    // The working table as the last lookup would have left it (for the failure dump).
    void materializeRememberedLookup();

    std::unique_ptr<DataTable> m_work;
    // The last lookup of the row when it was answered from memory: statement, values, key.
    struct RememberedLookup {
        std::string sql;
        VariantList params;
        Variant key;
    };
    std::unique_ptr<RememberedLookup> m_remembered;
    std::string m_lastSql;
    VariantList m_lastParams;
};

}  // namespace dbdetail
