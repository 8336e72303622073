// Creating a new database from the creation script through SQLiteDBConnection, against the
// sqlite3 command-line tool reading the same text from a file (`sqlite3 new.qdb < script.sql`).

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "DBCommon/SQLiteDBConnection.h"
#include "resources/SqlScript.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

namespace {

// Each pass creates its own file, conn1.qdb, conn2.qdb and so on, so the script starts on a new
// database; opening and closing the connection are timed too.
void BM_CreateThroughConnection(benchmark::State& state) {
    const std::string script(resources::sqlCreationScript());
    testsupport::TempDir dir;
    int n = 0;
    for (auto _ : state) {
        SQLiteDBConnection conn;
        ParamSet p;
        p.set("db", Variant(dir.file("conn" + std::to_string(++n) + ".qdb")));
        p.set("appschema", Variant(resources::kSchemaBasisVersion));
        conn.setConnectionParams(p);
        // Both calls return 0 on success, and a failed open keeps the script from running.
        if (conn.open(0) != 0 || conn.execTransSQL(script) != 0) state.SkipWithError("creation failed");
        conn.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

void BM_CreateThroughSqliteTool(benchmark::State& state) {
    testsupport::TempDir dir;
    const std::string scriptFile = dir.file("script.sql");
    {
        // The inner scope ends the stream's life, which flushes and closes the script file before
        // the first tool run reads it.
        std::ofstream out(scriptFile, std::ios::binary);
        out << resources::sqlCreationScript();
    }
    int n = 0;
    for (auto _ : state) {
        // The time of starting the sqlite3 process is part of each pass.
        auto r = testsupport::runProcess({"sqlite3", dir.file("cli" + std::to_string(++n) + ".qdb")}, scriptFile, false);
        if (r.exitCode != 0) state.SkipWithError(("sqlite3 failed: " + r.err).c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * resources::sqlCreationScript().size()));
}

}  // namespace

BENCHMARK(BM_CreateThroughConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
// Wall time is needed here because the tool works in a child process, whose CPU time this
// process's own clock would miss.
BENCHMARK(BM_CreateThroughSqliteTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_MAIN();
