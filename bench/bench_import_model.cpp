// Importing Kavrelscope-sized measurements (measurement, raw data with its 22 values,
// fitting) through the import model, against the same rows inserted with raw SQLite
// prepared statements in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "BenchRepetitions.h"
#include "RawReference.h"

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

// The value columns of a Kavrelscope raw-data row.
const char* const kRawColumns[] = {
    "datetime", "led0", "led1", "led2", "led3", "led4", "led5", "led6", "led7", "pressure", "templed", "tempsens",
    "sampletemp", "raw_longitude", "raw_latitude", "airpressure", "airpressurefromfirstdata", "raw_auxdata0",
    "raw_auxdata1", "raw_auxdata2", "raw_auxdata3", "raw_auxdata4"};
// Time of the one parameter set, in days: a full day before the first measurement of timeOf, so
// the set precedes every measurement fitted with it.
constexpr double kSetTime = 45000.0;

// Times count in days, so a step of 1/8640 is ten seconds: i = 0 gives 45001.0 and i = 8640 gives
// 45002.0. The delay of 1.0 / 8640.0 stored with the measurements must match this step.
double timeOf(int i) { return 45001.0 + i / 8640.0; }

// The process-wide set-up and one script-made database to copy for each run.
struct Environment {
    testsupport::TempDir dir;
    std::string templatePath;
    Environment() {
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        // The same version, 1.88, goes into the parameter pool and into the new database below;
        // change both together.
        ZynParameterPool::getInstance(dir.file("Qel++.ini"))->setParam("appVersion", Variant(1.88));
        templatePath = dir.file("template.qdb");
        // No run can do without the template, so a failed set-up ends the process instead of
        // reporting a time.
        if (!createDatabaseFile(std::string(resources::sqlCreationScript()), templatePath, Variant(1.88)).ok()) std::abort();
        // Opened once, as the program does with a new file: it is then in the program's language.
        CZynImportModel opened;
        if (!opened.connect(templatePath)) std::abort();
    }
    std::string copy(const std::string& name) {
        std::string path = dir.file(name);
        // Every iteration reuses the same name, and copy_file throws when the target exists, so
        // the copy of the run before goes first.
        std::filesystem::remove(path);
        std::filesystem::copy_file(templatePath, path);
        return path;
    }
};

Environment& environment() {
    // Built on the first call. Both benchmarks call this ahead of their timed loop, so the set-up
    // is in neither time.
    static Environment e;
    return e;
}

// All 22 columns of a row get one number, for example 2.0 for i = 4, even datetime. The raw
// benchmark binds the same formula, which keeps the stored rows comparable.
NamedValueList rawValues(int i) {
    NamedValueList v;
    for (const char* c : kRawColumns) v.emplace_back(c, Variant(i * 0.25 + 1.0));
    return v;
}

// Argument: the number of measurements.
void BM_ImportModel(benchmark::State& state) {
    Environment& env = environment();
    const int measurements = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = env.copy("import.qdb");
        state.ResumeTiming();
        // Timing has resumed, so connecting, the inserts, the commit and the model's destruction
        // at the end of the iteration all count. The raw loop likewise times its open and close.
        CZynImportModel m;
        if (!m.connect(path) || !m.begin() || !m.ensureUnit("kv", "KV-1")) state.SkipWithError("begin failed");
        ParamSet attributes;
        attributes.set("Name", Variant("bench"));
        attributes.set("IsOrig", Variant(1));
        // Added once, before the loop: each addFitting below refers to this set by its unit and
        // kSetTime.
        m.addDataParaSet("KV-1", kSetTime, {{"airpressure", Variant(1013.0)}}, attributes, false);
        for (int i = 0; i < measurements; ++i) {
            const double t = timeOf(i);
            // The first measurement carries the first-data flag and a delay of 999999.0, later
            // ones the ten-second step. The && chain stops at the first failure, so no further
            // model call comes between it and getLastError.
            bool ok = m.addMeasurement("KV-1", t, i ? 1.0 / 8640.0 : 999999.0, i == 0) == 1;
            ok = ok && m.addData("KV-1", t, "RawDataKVList", rawValues(i));
            ok = ok && m.addFitting("KV-1", t, kSetTime, "", 0.0);
            if (!ok) {
                state.SkipWithError(("import failed: " + m.getLastError()).c_str());
                break;
            }
        }
        m.commit();
    }
    state.SetItemsProcessed(state.iterations() * measurements);
}

void BM_RawPreparedStatements(benchmark::State& state) {
    Environment& env = environment();
    const int measurements = static_cast<int>(state.range(0));
    // Column names cannot be bound as parameters, so the text is put together from kRawColumns:
    // the ID and 22 columns, with 23 question marks.
    std::string rawSql = "insert into T_RawData_KV (ID_Measurement";
    std::string marks = "?";
    for (const char* c : kRawColumns) {
        rawSql += std::string(",") + c;
        marks += ",?";
    }
    rawSql += ") values(" + marks + ")";
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = env.copy("raw.qdb");
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // One transaction for all rows, as in the model's run; otherwise SQLite would commit every
        // insert by itself.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        const auto [unit, setId] = bench::insertRawUnitAndSet(db, "KV-1", kSetTime, "bench");
        sqlite3_stmt *measurement = nullptr, *raw = nullptr, *fitting = nullptr;
        // The three statements are prepared once and reused for every row, so parsing the SQL
        // hardly weighs on the reference time.
        sqlite3_prepare_v2(db, "insert into T_Measurement (ID_Unit, DateTime, FirstDataFlag, DelayToPreviousMeasurement)"
                               " values (?, ?, ?, ?)", -1, &measurement, nullptr);
        sqlite3_prepare_v2(db, rawSql.c_str(), -1, &raw, nullptr);
        sqlite3_prepare_v2(db, "insert into T_Map_Measurement_ParameterSet (ID_Measurement, ID_ParameterSet) values (?, ?)",
                           -1, &fitting, nullptr);
        for (int i = 0; i < measurements; ++i) {
            sqlite3_bind_int64(measurement, 1, unit);
            sqlite3_bind_double(measurement, 2, timeOf(i));
            sqlite3_bind_int(measurement, 3, i == 0);
            sqlite3_bind_double(measurement, 4, i ? 1.0 / 8640.0 : 999999.0);
            sqlite3_step(measurement);
            // A stepped statement must be reset before it takes new bindings in the next round.
            sqlite3_reset(measurement);
            // Read before the next insert, which could replace the connection's last row id; the
            // raw data and the fitting both need this one.
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            sqlite3_bind_int64(raw, 1, id);
            for (int c = 0; c < static_cast<int>(std::size(kRawColumns)); ++c) {
                // Parameter numbers start at 1 and the ID holds that one, so column 0 binds to 2
                // and column 21 to 23.
                sqlite3_bind_double(raw, c + 2, i * 0.25 + 1.0);
            }
            sqlite3_step(raw);
            sqlite3_reset(raw);
            sqlite3_bind_int64(fitting, 1, id);
            sqlite3_bind_int64(fitting, 2, setId);
            sqlite3_step(fitting);
            sqlite3_reset(fitting);
        }
        // Statements go before the connection: sqlite3_close refuses to close while any is left
        // unfinalized.
        sqlite3_finalize(measurement);
        sqlite3_finalize(raw);
        sqlite3_finalize(fitting);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
        sqlite3_close(db);
    }
    // Counts measurements, not rows: each one stands for three inserts.
    state.SetItemsProcessed(state.iterations() * measurements);
}

}  // namespace

// Both take their sizes from the same helper, so range(0) matches between them.
BENCHMARK(BM_RawPreparedStatements)->Apply(benchsupport::sizesAndRepetitions);
BENCHMARK(BM_ImportModel)->Apply(benchsupport::sizesAndRepetitions);
BENCHMARK_MAIN();
