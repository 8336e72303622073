/*
 * Prepares the database and probe file of a kvf benchmark and measures how fast plain SQLite
 * stores the file's content. The probe file must be written first, since the expected rows are
 * read back from it with the importer's own reader and row builder. They are built once and then
 * inserted anew in each timed run, so reading and converting stay out of the measured time. A
 * setup step that fails aborts the program, while a failed commit is reported as an error of the
 * benchmark.
 */
#pragma once
// The rows a kvf import of the benchmark probe file writes, and the same rows inserted with
// raw SQLite prepared statements in one transaction: the yardstick of the kvf benchmarks.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>

#include <string>
#include <vector>

#include "RawReference.h"
#include "import/KVFImporter.h"
#include "import/KvfPostProcessing.h"
#include "import/KvfRawDataRows.h"
#include "import/KvfReader.h"
#include "import/KvfTestWriter.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"

namespace kvfbench {

// A script-made database, opened once as the program does with a new file (it is then in the
// program's language), and the benchmark probe file of `records` records.
inline void writeFiles(const std::string& databasePath, const std::string& kvfPath, int records) {
    if (!createDatabaseFile(std::string(resources::sqlCreationScript()), databasePath, Variant(1.88)).ok()) std::abort();
    {
        // The block ends the model's life before the probe file is written, so this object no
        // longer holds the database when the caller uses it.
        CZynImportModel opened;
        if (!opened.connect(databasePath)) std::abort();
    }
    kvftest::writeBenchProbeFile(kvfPath, records);
}

// The instrument's settings and class table as a parameter list of 162 values.
inline NamedValueList parameterList(CKVFImporter& importer) {
    // The 162 values are 2 single ones, 4 for each of 8 classes (32) and 2 for each of the 64
    // pairs of LED and class (128).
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
    // The names put the LED first, the image indexes the class first: fingerprint_led3_class5 is
    // image.fingerprint[5][3].
    for (std::size_t l = 0; l < 8; ++l) {
        for (std::size_t c = 0; c < 8; ++c) {
            const std::string suffix = std::to_string(l) + "_class" + std::to_string(c);
            values.emplace_back("fingerprint_led" + suffix, Variant(image.fingerprint[c][l]));
            values.emplace_back("stddev_led" + suffix, Variant(image.stddev[c][l]));
        }
    }
    return values;
}

// The rows the import writes, built outside the timing.
struct ExpectedRows {
    std::string unitName;
    NamedValueList parameters;
    // times[i] and raw[i] belong to the same record; insertRaw walks both with one index.
    std::vector<double> times;
    std::vector<NamedValueList> raw;
    std::string comment;
};

inline ExpectedRows expectedRows(const std::string& kvfPath) {
    CKVFImporter importer;
    if (!readKvfFile(kvfPath, importer.image()).ok()) std::abort();
    // Works on the image before the loop copies the times, so its changes to them reach the
    // expected rows.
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

// Inserts the expected rows into the database at `path`; false when the commit failed.
inline bool insertRaw(const std::string& path, const ExpectedRows& expected) {
    // The column names come from the first raw row and later rows are bound by position, so all
    // rows need the same columns in the same order. Three columns give the marks "?,?,?,?", the
    // first being the measurement id. There must be at least one record, since front() and back()
    // have no meaning on empty vectors.
    std::string rawSql = "insert into T_RawData_KV (ID_Measurement";
    std::string marks = "?";
    for (const auto& [column, value] : expected.raw.front()) {
        rawSql += "," + column;
        marks += ",?";
    }
    rawSql += ") values(" + marks + ")";
    // The parameter set gets the time of the last record.
    const double setTime = expected.times.back();
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction around all inserts spares a commit for each row, which would otherwise
    // dominate the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto [unitId, setId] = bench::insertRawUnitAndSet(db, expected.unitName, setTime, nullptr);
    sqlite3_stmt* value = nullptr;
    // The id of a parameter is found by its name among those of the unit 'kv'. A name that isn't
    // in the catalogue selects no row, so nothing is inserted for it.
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
        // A statement must be reset before it can be bound again for the next value.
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
        // The first measurement has no predecessor and gets 999999.0; times of 10.0 and 10.5 give
        // the second one a delay of 0.5.
        sqlite3_bind_double(measurement, 4, i ? expected.times[i] - expected.times[i - 1] : 999999.0);
        sqlite3_step(measurement);
        sqlite3_reset(measurement);
        // Must be read right after the measurement's step, because the inserts that follow can
        // change the last row id.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
        sqlite3_bind_int64(raw, 1, id);
        // Marker 1 holds the measurement id, so the values start at 2.
        int column = 2;
        for (const auto& [name, v] : expected.raw[i]) sqlite3_bind_double(raw, column++, v.getAsDouble());
        sqlite3_step(raw);
        sqlite3_reset(raw);
        // The file's comment belongs to the first measurement alone, so this statement runs once
        // and needs no reset.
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
    // Statements that are still open would keep sqlite3_close from closing the connection.
    sqlite3_finalize(measurement);
    sqlite3_finalize(raw);
    sqlite3_finalize(fitting);
    sqlite3_finalize(comment);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed;
}

// Times the raw inserts of the kvf file's rows, each run into the fresh file `fresh` gives
// (copying is not timed).
inline void timeRawInserts(benchmark::State& state, const std::string& kvfPath, int records,
                           const std::function<std::string()>& fresh) {
    const ExpectedRows expected = expectedRows(kvfPath);
    for (auto _ : state) {
        // Each run needs a file without these rows; making it is left out of the timing, while
        // opening, preparing and committing count.
        state.PauseTiming();
        const std::string path = fresh();
        state.ResumeTiming();
        if (!insertRaw(path, expected)) state.SkipWithError("commit failed");
    }
    // Counts records rather than runs, so the reported rate is in measurements per second.
    state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace kvfbench
