#pragma once
// The connection to one database file.
//
// Transactions nest: only the outermost begin and the matching last commit reach the
// database, and a rollback ends every level. The nesting belongs to the file's handle, so
// all connection objects of one file share it. A begin while a savepoint is open opens a
// nested savepoint instead, so a failed save inside an import leaves no partial rows.

#include <memory>
#include <string>

#include "DBCommon/Variant.h"

class DataTable;

// A prepared statement with bound parameters (1-based indices, as SQLite counts them).
class DBStatement {
public:
    virtual ~DBStatement() = default;
    virtual void bind(int index, const Variant& value) = 0;
    virtual void bindAll(const VariantList& values) = 0;
    virtual void clearBindings() = 0;
    // One step: 100 for a row, 101 when done, another SQLite code on failure.
    virtual int step() = 0;
    // Steps to the end; 0 on success, else the failing code (the text is in the connection).
    virtual int run() = 0;
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    // The value of a column of the current row, read as the given type code (0..5).
    virtual Variant column(int col, int typeCode) const = 0;
    virtual bool columnIsNull(int col) const = 0;
    virtual std::string sql() const = 0;
};

class DBConnection {
public:
    virtual ~DBConnection() = default;
    virtual int open(int checkLevel) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual int execSQL(DataTable* table) = 0;
    virtual int execTransSQL(const std::string& sql) = 0;
    // One statement with values bound to its "?" placeholders; 0 on success.
    virtual int execBound(const std::string& sql, const VariantList& params) = 0;
    // A prepared statement, or null when it does not compile (the text is in getLastError).
    virtual std::unique_ptr<DBStatement> prepare(const std::string& sql) = 0;
    virtual long long lastInsertRowId() const = 0;
    virtual std::string getLastError() const = 0;
    // Whether the last statement failed because another connection held the file (busy, not
    // broken); a connection that cannot tell says no.
    virtual bool lastWasBusy() const { return false; }
    virtual void setConnectionParams(ParamSet params) = 0;
    virtual ParamSet getConnectionParams() const = 0;
    virtual std::string getConnectionString() const = 0;
    virtual void setCharSet(int code) = 0;
    virtual int beginTransaction() = 0;
    // 0 when the transaction level ended well; otherwise the transaction was rolled back.
    [[nodiscard]] virtual int commit() = 0;
    virtual int rollback() = 0;
    virtual int savepoint(const std::string& name) = 0;
    [[nodiscard]] virtual int releaseSavepoint(const std::string& name) = 0;
    virtual int rollbackToSavepoint(const std::string& name) = 0;
    // Whether this file has a transaction or savepoint open.
    virtual bool inTransaction() const = 0;
    virtual int transactionDepth() const = 0;
    virtual bool savepointOpen() const = 0;

    // Keys (ids) that lookups found earlier inside the file's open transaction, by the
    // lookup's statement and values (see SQLiteDBConnection). A connection without such a
    // memory finds nothing.
    virtual bool findKey(const std::string& lookup, Variant& key) const {
        (void)lookup;
        (void)key;
        return false;
    }
    virtual void rememberKey(const std::string& lookup, const Variant& key) {
        (void)lookup;
        (void)key;
    }
};
