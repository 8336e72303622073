// Inserting 100,000 rows of a 30-column table through a DataTable and a saver-style loop of
// bound statements, against raw SQLite prepared inserts in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "support/TempDir.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCols = 30;

// The table gets 31 columns: the integer key ID, then C0 to C29 as REAL. Both benchmarks build it
// from this one text, so their schemas cannot drift apart.
std::string createSql() {
    std::string s = "CREATE TABLE R(ID INTEGER PRIMARY KEY";
    for (int c = 0; c < kCols; ++c) s += ", C" + std::to_string(c) + " REAL";
    return s + ")";
}

// ID is left out, so SQLite assigns the key itself. Placeholder c + 1 belongs to column Cc, which
// the binding loops of both benchmarks rely on.
std::string insertSql() {
    std::string s = "INSERT INTO R(";
    for (int c = 0; c < kCols; ++c) s += (c ? ",C" : "C") + std::to_string(c);
    s += ") VALUES(";
    for (int c = 0; c < kCols; ++c) s += c ? ",?" : "?";
    return s + ")";
}

// Creating the directory, the file and the table is timed too, as it is in BM_DataTableSaver, so
// each iteration starts from an empty database.
void BM_RawSQLite(benchmark::State& state) {
    for (auto _ : state) {
        testsupport::TempDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("raw.qdb").c_str(), &db);
        sqlite3_exec(db, createSql().c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, insertSql().c_str(), -1, &st, nullptr);
        for (int r = 0; r < kRows; ++r) {
            // SQLite numbers parameters from 1: row 2, column 3 binds 2 * 0.5 + 3 = 4.0 to
            // parameter 4.
            for (int c = 0; c < kCols; ++c) sqlite3_bind_double(st, c + 1, r * 0.5 + c);
            sqlite3_step(st);
            // Without the reset the next row's binds would be refused, as a stepped statement
            // cannot be rebound.
            sqlite3_reset(st);
        }
        // An open statement would make sqlite3_close fail with SQLITE_BUSY and leave the
        // connection open.
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_DataTableSaver(benchmark::State& state) {
    for (auto _ : state) {
        testsupport::TempDir dir;
        SQLiteDBConnection conn;
        ParamSet p;
        p.set("db", Variant(dir.file("table.qdb")));
        p.set("appschema", Variant(1.88));
        conn.setConnectionParams(p);
        conn.open(0);
        conn.execTransSQL(createSql());

        SQLiteDataTable table(nullptr);
        table.setTableName("BenchList");
        table.setColCount(kCols);
        for (int c = 0; c < kCols; ++c) table.setColName(c, "C" + std::to_string(c), 2);
        table.reserveRows(kRows);
        for (int r = 0; r < kRows; ++r) {
            int row = table.insertDataSet();
            // Same value formula as the raw loop, so both store identical rows.
            for (int c = 0; c < kCols; ++c) table.setValue(row, c, Variant(r * 0.5 + c));
        }

        // The saver's loop: one bound statement per marked row inside one transaction.
        conn.beginTransaction();
        auto st = conn.prepare(insertSql());
        VariantList values(kCols);
        for (int r = 0; r < table.getRowCount(); ++r) {
            // Only rows marked 'i' are written.
            if (table.getTrans(r) != 'i') continue;
            for (int c = 0; c < kCols; ++c) st->bind(c + 1, table.cell(r, c));
            st->run();
        }
        // The statement is let go before the commit and the close, the order the raw loop keeps.
        st.reset();
        if (conn.commit() != 0) state.SkipWithError("commit failed");
        conn.close();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_RawSQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DataTableSaver)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
