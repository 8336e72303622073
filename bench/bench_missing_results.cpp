// The search for measurements stored without their results that every open of a database runs:
// files of 100,000 and of 1,000,000 Kavrelscope measurements (the argument "measurements"),
// each with its raw data, its parameter set and its whole result row but the newest, searched
// for every unit type with results (the Kavrelscope's rows also for a calculator that has not
// reached them); against SQLite running the search for missing rows of the Kavrelscope tables
// alone with one prepared statement. Two files of each size (the argument "nosensors"): the
// rows of a probe with every sensor, and those of a probe without transmission and pressure,
// whose rows hold nulls of their own. A file is written when a benchmark first needs it (the
// larger ones take minutes).
//
// Counters: runs, the runs found (1).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "calc/MissingResults.h"
#include "devices/probe/ProbeCalculators.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

constexpr double kSetTime = 45000.0;

double timeOf(int i) { return 45001.0 + i / 8640.0; }

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The rows written with prepared statements in one transaction (the import model would take
// minutes for them); the unit and its parameter set through the import model. `sensors`: the
// probe measures transmission and pressure.
bool writeFile(const std::string& path, bool sensors, int measurements) {
    if (!createDatabaseFile(std::string(resources::sqlCreationScript()), path, Variant(1.88)).ok()) return false;
    {
        CZynImportModel m;
        ParamSet attributes;
        attributes.set("Name", Variant("bench"));
        attributes.set("IsOrig", Variant(1));
        const NamedValueList set{{"dataflags", Variant(sensors ? 0x10 : 0x12)}, {"trans_offset", Variant(10.0)},
                                 {"trans_gradient", Variant(1.5)},        {"salinity", Variant(35.0)},
                                 {"airpressure", Variant(1013.25)},       {"useforfit0", Variant(1)}};
        if (!m.connect(path) || !m.begin() || !m.ensureUnit("kv", "KV-1") ||
            m.addDataParaSet("KV-1", kSetTime, set, attributes, false) != kSetTime) {
            return false;
        }
        (void)m.commit();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_stmt *measurement = nullptr, *raw = nullptr, *fitting = nullptr, *result = nullptr;
    // The whole file in the page cache: no page is written before the commit.
    bool ok = exec(db, "BEGIN") &&
              sqlite3_prepare_v2(db,
                                 "insert into T_Measurement (ID_Unit, DateTime, FirstDataFlag, DelayToPreviousMeasurement)"
                                 " values ((select ID_Unit from T_Unit where Name = 'KV-1'), ?, 0, 0)",
                                 -1, &measurement, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "insert into T_RawData_KV (ID_Measurement, datetime, led0, pressure) values (?, ?, ?, ?)",
                                 -1, &raw, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into T_Map_Measurement_ParameterSet (ID_Measurement, ID_ParameterSet)"
                                 " values (?, (select max(ID_ParameterSet) from T_ParameterSet))",
                                 -1, &fitting, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "insert into T_Result_KV (ID_Measurement, trans, depth, conc0, conctotal, cellcount0,"
                                 " cellcounttotal) values (?, ?, ?, ?, ?, ?, ?)",
                                 -1, &result, nullptr) == SQLITE_OK;
    auto run = [](sqlite3_stmt* s) {
        const bool done = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
        return done;
    };
    auto bindSensor = [sensors](sqlite3_stmt* s, int column, double value) {
        if (sensors) {
            sqlite3_bind_double(s, column, value);
        } else {
            sqlite3_bind_null(s, column);
        }
    };
    for (int i = 0; ok && i < measurements; ++i) {
        sqlite3_bind_double(measurement, 1, timeOf(i));
        ok = run(measurement);
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(raw, 1, id);
        sqlite3_bind_double(raw, 2, timeOf(i));
        sqlite3_bind_double(raw, 3, 60.0 + i % 30);
        bindSensor(raw, 4, 1.0 + i % 50);
        sqlite3_bind_int64(fitting, 1, id);
        sqlite3_bind_int64(result, 1, id);
        bindSensor(result, 2, 80.0 + i % 20);
        bindSensor(result, 3, i % 50 * 10.0);
        for (int column : {4, 5, 6, 7}) sqlite3_bind_double(result, column, i * 0.01);
        ok = ok && run(raw) && run(fitting) && (i == measurements - 1 || run(result));
    }
    for (sqlite3_stmt* s : {measurement, raw, fitting, result}) sqlite3_finalize(s);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

struct Environment {
    testsupport::TempDir dir;
    std::map<std::pair<bool, int>, std::string> paths;  // by (sensors, measurements)
    Environment() {
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        ZynParameterPool::getInstance(dir.file("Qel++.ini"))->setParam("appVersion", Variant(1.88));
        registerProbeCalculators();  // what a Kavrelscope row holds when it is whole
    }
    // The file of the benchmark's arguments (nosensors, measurements).
    const std::string& file(const benchmark::State& state) {
        const bool sensors = state.range(0) == 0;
        const int measurements = static_cast<int>(state.range(1));
        std::string& path = paths[{sensors, measurements}];
        if (path.empty()) {
            path = dir.file((sensors ? "stored-" : "nosensors-") + std::to_string(measurements) + ".qdb");
            if (!writeFile(path, sensors, measurements)) std::abort();
        }
        return path;
    }
};

Environment& environment() {
    static Environment e;
    return e;
}

void BM_FindMissingResults(benchmark::State& state) {
    const std::string& path = environment().file(state);
    std::size_t runs = 0;
    for (auto _ : state) runs = findMissingResults(path).size();
    if (runs != 1) state.SkipWithError("the measurement without results was not found");
    state.counters["runs"] = static_cast<double>(runs);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_RawSQLiteKVSearch(benchmark::State& state) {
    const std::string& path = environment().file(state);
    std::size_t found = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "select u.ID_Unit, u.Name, m.DateTime from T_RawData_KV r"
                           " join T_Measurement m on m.ID_Measurement = r.ID_Measurement"
                           " join T_Unit u on u.ID_Unit = m.ID_Unit join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
                           " where cu.Name = 'kv' and not exists (select 1 from T_Result_KV s where s.ID_Measurement ="
                           " r.ID_Measurement) and exists (select 1 from T_Map_Measurement_ParameterSet f where"
                           " f.ID_Measurement = r.ID_Measurement) order by u.Name, m.DateTime",
                           -1, &s, nullptr);
        found = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++found;
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    if (found != 1) state.SkipWithError("the measurement without results was not found");
    state.counters["runs"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void files(benchmark::internal::Benchmark* b) {
    b->ArgNames({"nosensors", "measurements"})->ArgsProduct({{0, 1}, {100000, 1000000}})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_RawSQLiteKVSearch)->Apply(files);
BENCHMARK(BM_FindMissingResults)->Apply(files);
BENCHMARK_MAIN();
