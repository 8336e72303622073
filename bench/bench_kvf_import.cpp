// Importing a kvf file of 2,050 records into a fresh database (read, post-processing, parameter
// set, measurements, raw data, fittings and the comment, in one transaction), against the same
// rows inserted with raw SQLite prepared statements in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "BenchRepetitions.h"
#include "KvfBenchRows.h"

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "import/KVFImporter.h"
#include "import/KvfPostProcessing.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "model/DatabaseFile.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

constexpr int kRecords = 2050;

// The process-wide set-up, the kvf file and one script-made database to copy for each run.
struct Environment {
    testsupport::TempDir dir;
    std::string templatePath;
    std::string kvfPath;

    Environment() {
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        ZynParameterPool::getInstance(dir.file("Qel++.ini"))->setParam("appVersion", Variant(1.88));
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        templatePath = dir.file("template.qdb");
        kvfPath = dir.file("Probe.kvf");
        kvfbench::writeFiles(templatePath, kvfPath, kRecords);
    }
    std::string copy(const std::string& name) {
        std::string path = dir.file(name);
        std::filesystem::remove(path);
        std::filesystem::copy_file(templatePath, path);
        return path;
    }
};

Environment& environment() {
    static Environment e;
    return e;
}

// The rows the last run left, shown beside the times so that both runs can be compared.
void countRows(benchmark::State& state, const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    for (const char* table : {"T_Measurement", "T_RawData_KV", "T_Map_Measurement_ParameterSet", "T_ParameterValue",
                              "T_Comment_KV"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, (std::string("select count(*) from ") + table).c_str(), -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) state.counters[table] = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// Argument 1: the model's connect (with its schema check) is timed as well; 0: it is not.
void BM_KvfFileImport(benchmark::State& state) {
    Environment& env = environment();
    const bool timeConnect = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = env.copy("import.qdb");
        CZynImportModel model;
        if (timeConnect) state.ResumeTiming();
        const bool connected = model.connect(path);
        if (!timeConnect) state.ResumeTiming();
        CKVFImporter importer;
        importer.setParameterListBuilder(kvfbench::parameterList);
        ImportRun run(model);
        if (!connected || !run) state.SkipWithError("begin failed");
        if (!importer.importFromFile(env.kvfPath, &model, nullptr)) {
            state.SkipWithError(("import failed: " + std::to_string(importer.getError())).c_str());
            break;
        }
        (void)run.commit();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    countRows(state, env.dir.file("import.qdb"));
}

void BM_RawPreparedStatements(benchmark::State& state) {
    Environment& env = environment();
    kvfbench::timeRawInserts(state, env.kvfPath, kRecords, [&] { return env.copy("raw.qdb"); });
    countRows(state, env.dir.file("raw.qdb"));
}

}  // namespace

BENCHMARK(BM_RawPreparedStatements)->Apply(benchsupport::threeRuns);
BENCHMARK(BM_KvfFileImport)->Arg(1)->Arg(0)->Apply(benchsupport::threeRuns);
BENCHMARK_MAIN();
