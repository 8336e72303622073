// Recalculation of 10,000 stored Kavrelscope measurements by the four registered calculators
// (transmission, depth, concentrations, cell counts) and of 10,000 stored Mendalor
// measurements by the Mendalor calculator (F and F0 fits), database reads and writes included,
// against the same reads and writes done with raw SQLite prepared statements (four passes,
// one transaction each, the computation reduced to a sum).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "calc/ZynRecalculation.h"
#include "model/DataEvent.h"
#include "model/DatabaseFile.h"
#include "model/ModelSession.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

// Times recalculate() over stored measurements and sets it beside a hand-written SQLite run. One
// Environment, built on first use, writes a file holding raw values, parameter sets and fittings
// but no results, then registers the calculators and a session. Before an iteration, with the
// clock stopped, fresh() copies that file to the path the session is named after, so a run does
// not meet the results of an earlier one. The stored values come from formulas, not random
// numbers, which keeps runs comparable.
constexpr int kMeasurements = 10000;
// Lies a day before the first measurement (45001.0) and is the key by which addFitting() ties the
// measurements to their parameter set.
constexpr double kSetTime = 45000.0;
const char* const kUnit = "KV-1";
const char* const kMNDUnit = "MND-1";
constexpr int kLeds[6] = {2, 3, 4, 6, 7, 5};

// Days as a double: 8,640 steps of ten seconds make one day, so timeOf(8640) is 45002.0. Seeding
// and ranges both call this function, and equal i gives equal doubles, so the end points match
// exactly.
double timeOf(int i) { return 45001.0 + i / 8640.0; }

class Source : public ZynModelSessionInterface {
public:
    std::string name;
    std::string getSessionName() override { return name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
};

// Gives 119 values: 7 general ones, a fingerprint and a stddev for 6 LEDs times 8 classes (96),
// and 2 per class (16).
NamedValueList parameterSet() {
    NamedValueList v{{"trans_offset", Variant(10.0)}, {"trans_gradient", Variant(1.5)}, {"transcoeff", Variant(0.01)},
                     {"airpressure", Variant(1013.25)}, {"salinity", Variant(35.0)}, {"dataflags", Variant(0x10)},
                     {"global_corrfac", Variant(1.0)}};
    for (int led : kLeds) {
        for (int k = 0; k < 8; ++k) {
            const std::string suffix = std::to_string(led) + "_class" + std::to_string(k);
            // The absolute sine keeps fingerprints between 0.1 and 1.0, so none is zero, and
            // varies them by LED and class: LED 2 with class 0 gives 0.1 + 0.9 * |sin 16|, about
            // 0.36.
            v.emplace_back("fingerprint_led" + suffix, Variant(0.1 + 0.9 * std::fabs(std::sin(led * 8.0 + k))));
            v.emplace_back("stddev_led" + suffix, Variant(0.05 + 0.01 * k));
        }
    }
    for (int k = 0; k < 8; ++k) {
        v.emplace_back("useforfit" + std::to_string(k), Variant(k < 5 ? 1 : 0));
        v.emplace_back("cellfactor_class" + std::to_string(k), Variant(1000.0 + k));
    }
    return v;
}

// The cycles of 30, 7 and 13 steps share no factor, so a combination of readings returns only
// after 2,730 measurements. LED 2 climbs from 7.0 (i = 0) to 13.0 (i = 12) and then starts again.
NamedValueList rawValues(int i) {
    NamedValueList v{{"datetime", Variant(timeOf(i))}, {"led0", Variant(60.0 + i % 30)}, {"pressure", Variant(1.5 + i % 7)},
                     {"raw_longitude", Variant(10.0)}, {"raw_latitude", Variant(53.0)}};
    for (int led : kLeds) v.emplace_back("led" + std::to_string(led), Variant(5.0 + led + (i % 13) * 0.5));
    return v;
}

NamedValueList mndParameterSet() {
    NamedValueList v{{"capabilities", Variant(0)}, {"transcoeff", Variant(0.01)}, {"global_corrfac", Variant(1.0)}};
    for (int led = 0; led < 8; ++led) {
        for (int k = 0; k < 8; ++k) {
            const std::string suffix = std::to_string(led) + "_class" + std::to_string(k);
            v.emplace_back("fingerprint_led" + suffix, Variant(0.1 + 0.9 * std::fabs(std::sin(led * 8.0 + k))));
            v.emplace_back("stddev_led" + suffix, Variant(0.05 + 0.01 * k));
        }
        v.emplace_back("offset_led" + std::to_string(led), Variant(1.0));
        v.emplace_back("f0offset_led" + std::to_string(led), Variant(2.0));
    }
    for (int k = 0; k < 8; ++k) {
        v.emplace_back("useforfit" + std::to_string(k), Variant(k < 4 ? 1 : 0));
        v.emplace_back("cellfactor_class" + std::to_string(k), Variant(1000.0 + k));
    }
    return v;
}

NamedValueList mndRawValues(int i) {
    NamedValueList v;
    for (int led = 0; led < 8; ++led) {
        const std::string n = std::to_string(led);
        v.emplace_back("led" + n + "_f", Variant(5.0 + led + (i % 13) * 0.5));
        v.emplace_back("led" + n + "_f0", Variant(4.0 + led + (i % 11) * 0.25));
        v.emplace_back("led" + n + "_trans", Variant(90.0 + i % 10));
        v.emplace_back("raw_conc" + n + "_fm", Variant(1.0 + led));
    }
    return v;
}

// The process-wide set-up, the probe calculators and one file of stored measurements.
struct Environment {
    testsupport::TempDir dir;
    std::string storedPath;
    ZynModelSessionHandler* handler = nullptr;
    // Registered by address, so the Environment must stay where it was built; the static in
    // environment() sees to that.
    Source source;

    Environment() {
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        ZynParameterPool::getInstance(dir.file("Qel++.ini"))->setParam("appVersion", Variant(1.88));
        SQLiteDBFacade::getInstance()->setLanguage("English");
        storedPath = dir.file("stored.qdb");
        if (!createDatabaseFile(std::string(resources::sqlCreationScript()), storedPath, Variant(1.88)).ok()) std::abort();
        CZynImportModel m;
        ParamSet attributes;
        attributes.set("Name", Variant("bench"));
        attributes.set("IsOrig", Variant(1));
        // One transaction covers both units, up to commit(). The && chain stops at the first
        // failing step, and the set must come back under exactly the time asked for, because the
        // fittings below refer to it by kSetTime.
        bool ok = m.connect(storedPath) && m.begin() && m.ensureUnit("kv", kUnit) &&
                  m.addDataParaSet(kUnit, kSetTime, parameterSet(), attributes, false) == kSetTime;
        for (int i = 0; ok && i < kMeasurements; ++i) {
            ok = m.addMeasurement(kUnit, timeOf(i), 0.0, i == 0) == 1 &&
                 m.addData(kUnit, timeOf(i), "RawDataKVList", rawValues(i)) &&
                 m.addFitting(kUnit, timeOf(i), kSetTime, "", 0.0);
        }
        // Starting from ok carries a failure in the first loop past this step and the next loop to
        // the abort below, so no benchmark runs on half a file.
        ok = ok && m.ensureUnit("mnd", kMNDUnit) &&
             m.addDataParaSet(kMNDUnit, kSetTime, mndParameterSet(), attributes, false) == kSetTime;
        for (int i = 0; ok && i < kMeasurements; ++i) {
            ok = m.addMeasurement(kMNDUnit, timeOf(i), 0.0, i == 0) == 1 &&
                 m.addData(kMNDUnit, timeOf(i), "RawDataMNDList", mndRawValues(i)) &&
                 m.addFitting(kMNDUnit, timeOf(i), kSetTime, "", 0.0);
        }
        if (!ok) std::abort();
        m.commit();
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        handler = ZynModelSessionHandler::getInstance();
        // Has to be the same path that fresh() returns, and is set before the handler gets the
        // session.
        source.name = dir.file("work.qdb");
        handler->registerSession(&source);
    }
    std::string fresh() {
        const std::string path = dir.file("work.qdb");
        // remove() accepts a file that is not there, as on the first call; copy_file() without
        // options refuses an existing target, so the old copy has to go first.
        std::filesystem::remove(path);
        std::filesystem::copy_file(storedPath, path);
        return path;
    }
};

Environment& environment() {
    // Built on the first call, which the benchmarks make ahead of their timing loops, so writing
    // the 20,000 measurements is not measured.
    static Environment e;
    return e;
}

void BM_RecalculateStoredMeasurements(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) {
        state.PauseTiming();
        // Runs from the first to the last stored measurement (index 9,999). Both units have
        // measurements at these times, so the unit name does the selecting.
        const RecalculationRange range{env.fresh(), "kv", kUnit, timeOf(0), timeOf(kMeasurements - 1)};
        state.ResumeTiming();
        if (recalculate(*env.handler, &env.source, range, nullptr) != 0) state.SkipWithError("recalculation failed");
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

void BM_RecalculateStoredMendalorMeasurements(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) {
        state.PauseTiming();
        const RecalculationRange range{env.fresh(), "mnd", kMNDUnit, timeOf(0), timeOf(kMeasurements - 1)};
        state.ResumeTiming();
        if (recalculate(*env.handler, &env.source, range, nullptr) != 0) state.SkipWithError("recalculation failed");
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

// One pass of a calculator at raw speed: read what it reads over the range, write one value
// set per measurement in one transaction.
void rawPass(sqlite3* db, const std::string& select, const std::string& write, int readColumns, int writeValues) {
    // Without an explicit transaction SQLite would commit after each written row, 10,000 times a
    // pass, and that cost would swamp the rest.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *in = nullptr, *out = nullptr;
    sqlite3_prepare_v2(db, select.c_str(), -1, &in, nullptr);
    sqlite3_prepare_v2(db, write.c_str(), -1, &out, nullptr);
    // The three bindings follow the placeholders of `range`: unit, from, to. SQLITE_STATIC fits
    // because kUnit is a literal that outlives the statement.
    sqlite3_bind_text(in, 1, kUnit, -1, SQLITE_STATIC);
    sqlite3_bind_double(in, 2, timeOf(0));
    sqlite3_bind_double(in, 3, timeOf(kMeasurements - 1));
    while (sqlite3_step(in) == SQLITE_ROW) {
        double sum = 0.0;
        // Column 0 is the measurement's ID, and readColumns counts it as well: 11 means ten summed
        // values. A NULL adds 0.0.
        for (int c = 1; c < readColumns; ++c) sum += sqlite3_column_double(in, c);
        // Values take placeholders 1 to writeValues and the ID the one after, so a `write`
        // statement must name ID_Measurement last; with 14 values it is placeholder 15.
        for (int v = 1; v <= writeValues; ++v) sqlite3_bind_double(out, v, sum + v);
        sqlite3_bind_int64(out, writeValues + 1, sqlite3_column_int64(in, 0));
        sqlite3_step(out);
        sqlite3_reset(out);
    }
    // Both must be finalized here, since sqlite3_close() refuses a connection that still has open
    // statements.
    sqlite3_finalize(in);
    sqlite3_finalize(out);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void BM_RawSQLiteReference(benchmark::State& state) {
    Environment& env = environment();
    const std::string from = " from T_Measurement m join T_Unit u on u.ID_Unit = m.ID_Unit";
    const std::string raw = from + " join T_RawData_KV rd on rd.ID_Measurement = m.ID_Measurement";
    const std::string result = from + " join T_Result_KV r on r.ID_Measurement = m.ID_Measurement";
    const std::string range = " where u.Name = ? and m.DateTime between ? and ? order by m.DateTime";
    std::string concSet, cellSet;
    for (int k = 0; k < 8; ++k) {
        concSet += "conc" + std::to_string(k) + " = ?, ";
        cellSet += "cellcount" + std::to_string(k) + " = ?, ";
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = env.fresh();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // This pass inserts the result rows and the later three only update them, so it must come
        // first and needs a copy without results.
        rawPass(db, "select m.ID_Measurement, rd.led0" + raw + range,
                "insert into T_Result_KV (trans, ID_Measurement) values (?, ?)", 2, 1);
        rawPass(db, "select m.ID_Measurement, rd.pressure, rd.airpressure" + raw + range,
                "update T_Result_KV set depth = ? where ID_Measurement = ?", 3, 1);
        // Reads trans and depth as the two passes before left them. The counts must match the SQL:
        // ID, six LEDs, two coordinates, trans and depth make 11; eight concentrations and six
        // further columns make 14.
        rawPass(db,
                "select m.ID_Measurement, rd.led2, rd.led3, rd.led4, rd.led5, rd.led6, rd.led7, rd.raw_longitude,"
                " rd.raw_latitude, r.trans, r.depth" + raw + " join T_Result_KV r on r.ID_Measurement = m.ID_Measurement" + range,
                "update T_Result_KV set " + concSet + "conctotal = ?, chisquare = ?, depth = ?, trans = ?,"
                " longitude = ?, latitude = ? where ID_Measurement = ?",
                11, 14);
        // Works on the concentrations of the pass before: ID plus eight read, eight cell counts
        // plus their total written.
        rawPass(db, "select m.ID_Measurement, r.conc0, r.conc1, r.conc2, r.conc3, r.conc4, r.conc5, r.conc6, r.conc7" +
                        result + range,
                "update T_Result_KV set " + cellSet + "cellcounttotal = ? where ID_Measurement = ?", 9, 9);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

}  // namespace

BENCHMARK(BM_RawSQLiteReference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecalculateStoredMeasurements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RecalculateStoredMendalorMeasurements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
