#pragma once
// The set-up of the tox-test tests on real files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calc/FrameTestSupport.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/ToxDatabase.h"
#include "tox/VQCalcManager.h"
#include "tox/VQCalculators.h"

namespace toxtest {

// The first cell of a query on the file, as text ("" when there is none).
inline std::string scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
            sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The measuring settings of "mnd.xml" for short measurements (no LED tuning, three F readings).
inline void shortMeasurements(ZynDeviceSetting& mnd) {
    ParamSet measuring;
    for (const auto& [key, value] : std::vector<std::pair<const char*, double>>{
             {"tuneledcnt", 0}, {"mtime_f0", 1.0}, {"mtime_fm", 0.5}, {"mtime_f", 1.0}, {"mtime_trans", 1.0},
             {"fcnt", 3}, {"fmintegration", 100}})
        measuring.set(key, Variant(value));
    mnd.setVarKeyDataMapParam("ExternalMNDParameters", measuring);
}

using calctest::LogCapture;

// The calculator frame's set-up with the tox-test sessions at their places, and the planner's
// session (`source`) as the sender of the events.
class ToxTest : public calctest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        handler->unregisterSession(source.get());
        ZynModelSessionHandler::destroyInstance();
        registerToxCalculators();
        handler = ZynModelSessionHandler::getInstance();
        handler->registerSession(source.get());
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        db = std::make_unique<ToxDatabase>(path);
    }
    void TearDown() override {
        VQ_CalcManager::destroyInstance();
        FrameTest::TearDown();
    }
    // The planner's events of the analyser measurements of a tox-test measurement, in order.
    void recalculateAll(const std::vector<Analyser>& analysers = workedExample(), double toxTime = kToxTime) {
        for (std::size_t i = 0; i < analysers.size(); ++i) {
            DataEvent e = db->event(toxTime, static_cast<int>(i), analysers[i].type);
            ASSERT_EQ(dispatch(e), 0) << analysers[i].type;
        }
    }

    std::unique_ptr<ToxDatabase> db;
};

}  // namespace toxtest
