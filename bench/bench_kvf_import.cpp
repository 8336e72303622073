// Importing a kvf file of 2,050 records into a fresh database (read, post-processing, parameter
// set, measurements, raw data, fittings and the comment, in one transaction), against the same
// rows inserted with raw SQLite prepared statements in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "import/KVFImporter.h"
#include "import/KvfPostProcessing.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

constexpr int kRecords = 2050;

// The instrument's settings and class table as a parameter list of 162 values.
NamedValueList parameterList(CKVFImporter& importer) {
    const KvfFileImage& image = importer.image();
    NamedValueList values{{"serial", Variant(image.serial)},
                          {"airpressure", Variant(static_cast<double>(image.airpressure))}};
    for (std::size_t c = 0; c < 8; ++c) {
        const std::string n = std::to_string(c);
        values.emplace_back("algaename" + n, Variant(image.algaename[c]));
        values.emplace_back("useforfit" + n, Variant(image.useforfit[c]));
        values.emplace_back("offset_led" + n, Variant(image.offset_led[c]));
        values.emplace_back("req_led" + n, Variant(image.req_led[c]));
    }
    for (std::size_t l = 0; l < 8; ++l) {
        for (std::size_t c = 0; c < 8; ++c) {
            const std::string suffix = std::to_string(l) + "_class" + std::to_string(c);
            values.emplace_back("fingerprint_led" + suffix, Variant(image.fingerprint[c][l]));
            values.emplace_back("stddev_led" + suffix, Variant(image.stddev[c][l]));
        }
    }
    return values;
}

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
        if (!createDatabaseFile(std::string(resources::sqlCreationScript()), templatePath, Variant(1.88)).ok()) std::abort();
        kvfPath = dir.file("Probe.kvf");
        kvftest::writeBenchProbeFile(kvfPath, kRecords);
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
        importer.setParameterListBuilder(parameterList);
        if (!connected || !model.begin()) state.SkipWithError("begin failed");
        if (!importer.importFromFile(env.kvfPath, &model, nullptr)) {
            state.SkipWithError(("import failed: " + std::to_string(importer.getError())).c_str());
            model.rollback();
            break;
        }
        model.commit();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    countRows(state, env.dir.file("import.qdb"));
}

// The rows the import writes, built outside the timing.
struct ExpectedRows {
    std::string unitName;
    NamedValueList parameters;
    std::vector<double> times;
    std::vector<NamedValueList> raw;
    std::string comment;
};

ExpectedRows expectedRows(const std::string& kvfPath) {
    CKVFImporter importer;
    if (!readKvfFile(kvfPath, importer.image()).ok()) std::abort();
    spreadEqualTimes(importer.image());
    ExpectedRows rows;
    rows.unitName = importer.getUnitName();
    rows.parameters = parameterList(importer);
    const KvfFileImage& image = importer.image();
    for (int i = 0; i < image.recordCount(); ++i) {
        rows.times.push_back(image.records[static_cast<std::size_t>(i)].datetime);
        rows.raw.push_back(buildKavrelscopeRawDataRow(image, i));
    }
    rows.comment = kvfFileBaseName(kvfPath) + " (" + image.comment + ")";
    return rows;
}

void BM_RawPreparedStatements(benchmark::State& state) {
    Environment& env = environment();
    const ExpectedRows expected = expectedRows(env.kvfPath);
    std::string rawSql = "insert into T_RawData_KV (ID_Measurement";
    std::string marks = "?";
    for (const auto& [column, value] : expected.raw.front()) {
        rawSql += "," + column;
        marks += ",?";
    }
    rawSql += ") values(" + marks + ")";
    const double setTime = expected.times.back();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = env.copy("raw.qdb");
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* unit = nullptr;
        sqlite3_prepare_v2(db, "insert into T_Unit (Name, ID_Co_Unit, IsTemplateUnit) select ?, ID_Co_Unit, 0"
                               " from T_Co_Unit where Name = 'kv'", -1, &unit, nullptr);
        sqlite3_bind_text(unit, 1, expected.unitName.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(unit);
        sqlite3_finalize(unit);
        const sqlite3_int64 unitId = sqlite3_last_insert_rowid(db);

        sqlite3_stmt* set = nullptr;
        sqlite3_prepare_v2(db, "insert into T_ParameterSet (ID_Unit, DateTime, Name, IsOrig) values (?, ?, null, 1)",
                           -1, &set, nullptr);
        sqlite3_bind_int64(set, 1, unitId);
        sqlite3_bind_double(set, 2, setTime);
        sqlite3_step(set);
        sqlite3_finalize(set);
        const sqlite3_int64 setId = sqlite3_last_insert_rowid(db);
        sqlite3_stmt* value = nullptr;
        sqlite3_prepare_v2(db, "insert into T_ParameterValue (ID_Co_ParameterValue, Value, ID_ParameterSet)"
                               " select pvco.ID_Co_ParameterValue, ?, ? from T_Co_ParameterValue pvco, T_Co_ParameterSet"
                               " psco, T_Co_Unit cu where pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet and"
                               " psco.ID_Co_Unit = cu.ID_Co_Unit and cu.Name = 'kv' and pvco.Name = ?",
                           -1, &value, nullptr);
        for (const auto& [name, v] : expected.parameters) {
            const std::string text = v.getAsString("");
            sqlite3_bind_text(value, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(value, 2, setId);
            sqlite3_bind_text(value, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(value);
            sqlite3_reset(value);
        }
        sqlite3_finalize(value);

        sqlite3_stmt *measurement = nullptr, *raw = nullptr, *fitting = nullptr, *comment = nullptr;
        sqlite3_prepare_v2(db, "insert into T_Measurement (ID_Unit, DateTime, FirstDataFlag, DelayToPreviousMeasurement)"
                               " values (?, ?, ?, ?)", -1, &measurement, nullptr);
        sqlite3_prepare_v2(db, rawSql.c_str(), -1, &raw, nullptr);
        sqlite3_prepare_v2(db, "insert into T_Map_Measurement_ParameterSet (ID_Measurement, ID_ParameterSet) values (?, ?)",
                           -1, &fitting, nullptr);
        sqlite3_prepare_v2(db, "insert into T_Comment_KV (ID_Measurement, comment0) values (?, ?)", -1, &comment, nullptr);
        for (std::size_t i = 0; i < expected.times.size(); ++i) {
            sqlite3_bind_int64(measurement, 1, unitId);
            sqlite3_bind_double(measurement, 2, expected.times[i]);
            sqlite3_bind_int(measurement, 3, i == 0);
            sqlite3_bind_double(measurement, 4, i ? expected.times[i] - expected.times[i - 1] : 999999.0);
            sqlite3_step(measurement);
            sqlite3_reset(measurement);
            const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
            sqlite3_bind_int64(raw, 1, id);
            int column = 2;
            for (const auto& [name, v] : expected.raw[i]) sqlite3_bind_double(raw, column++, v.getAsDouble());
            sqlite3_step(raw);
            sqlite3_reset(raw);
            if (i == 0) {
                sqlite3_bind_int64(comment, 1, id);
                sqlite3_bind_text(comment, 2, expected.comment.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(comment);
            }
            sqlite3_bind_int64(fitting, 1, id);
            sqlite3_bind_int64(fitting, 2, setId);
            sqlite3_step(fitting);
            sqlite3_reset(fitting);
        }
        sqlite3_finalize(measurement);
        sqlite3_finalize(raw);
        sqlite3_finalize(fitting);
        sqlite3_finalize(comment);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    countRows(state, env.dir.file("raw.qdb"));
}

}  // namespace

BENCHMARK(BM_RawPreparedStatements)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KvfFileImport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
