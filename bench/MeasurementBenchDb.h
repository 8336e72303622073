#pragma once
// A database of 100,000 Kavrelscope measurements (one every 10 seconds; another number with
// $QELPP_BENCH_MEASUREMENTS) with their result list of 28 values, written through the import
// model, for the benchmarks of the model and of the document. The file is kept at
// $QELPP_BENCH_KEEP_DB when that is set (and reused when it exists).

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/PackedCell.h"
#include "DBCommon/TextHelpers.h"
#include "model/DatabaseFile.h"
#include "model/ZynImportModel.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace benchdb {

inline int measurementCount() {
    const char* n = std::getenv("QELPP_BENCH_MEASUREMENTS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}
inline const int kMeasurements = measurementCount();
inline constexpr double kFrom = 45001.0;
inline double timeOf(int i) { return kFrom + i / 8640.0; }  // one every 10 seconds
inline const double kTo = timeOf(kMeasurements);

inline const char* const kResultColumns[] = {
    "depth",     "conc0",      "conc1",      "conc2",      "conc3",      "conc4",      "conc5",     "conc6",
    "conc7",     "trans",      "chisquare",  "conctotal",  "cellcount0", "cellcount1", "cellcount2", "cellcount3",
    "cellcount4", "cellcount5", "cellcount6", "cellcount7", "cellcounttotal", "longitude", "latitude", "auxdata0",
    "auxdata1",  "auxdata2",   "auxdata3",   "auxdata4"};

// Allocated bytes: malloc's, the chunks it maps on their own and the tables' mapped cell blocks.
inline std::size_t heapInUse() {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd + cellstorage::mappedBytes();
}

// The process-wide set-up: log, folders and the program's settings in `dir`.
inline void setUpProcess(testsupport::TempDir& dir) {
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
    setProgramDir(dir.dirWithSlash());
    setUserDataDir(dir.dirWithSlash());
    ZynParameterPool* ini = ZynParameterPool::getInstance(dir.file("Qel++.ini"));
    ini->setParam("appVersion", Variant(1.88));
    ini->setParam("measurementinterval", Variant(60));
}

// A new database at `path` with `count` measurements of "KV-1" and their results, written by
// the import model in one transaction; false with the reason on stderr.
inline bool writeMeasurements(const std::string& path, int count) {
    if (!createDatabaseFile(std::string(resources::sqlCreationScript()), path, Variant(1.88)).ok()) return false;
    CZynImportModel m;
    if (!m.connect(path) || !m.begin() || !m.ensureUnit("kv", "KV-1")) return false;
    for (int i = 0; i < count; ++i) {
        const double t = timeOf(i);
        NamedValueList values;
        int c = 0;
        for (const char* name : kResultColumns) {
            // Every seventh measurement lacks conc3, so the sort meets rows without a value.
            if (!(c == 4 && i % 7 == 0)) values.emplace_back(name, Variant(((i * 7919 + c * 104729) % 100003) * 0.01));
            ++c;
        }
        if (m.addMeasurement("KV-1", t, i ? 1.0 / 8640.0 : 999999.0, i == 0) != 1 ||
            !m.addData("KV-1", t, "ResultKVList", std::move(values))) {
            std::fprintf(stderr, "seeding failed: %s\n", m.getLastError().c_str());
            return false;
        }
    }
    (void)m.commit();
    return true;
}

// The process-wide set-up and one database with the measurements, written by the import model.
struct Environment {
    testsupport::TempDir dir;
    std::string path;
    Environment() {
        setUpProcess(dir);
        path = dir.file("bench.qdb");
        if (const char* kept = std::getenv("QELPP_BENCH_KEEP_DB")) {
            path = kept;
            if (std::filesystem::exists(path)) return;
        }
        if (!writeMeasurements(path, kMeasurements)) std::abort();
    }
};

}  // namespace benchdb
