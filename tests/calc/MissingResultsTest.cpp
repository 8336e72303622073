// Measurements stored without their results (the program ended between the import's commit and
// the calculators'): found per unit type in runs, and handed to the calculators as
// recalculation events when a database is opened.

#include <gtest/gtest.h>

#include <algorithm>

#include "FrameTestSupport.h"
#include "KVSets.h"
#include "calc/MissingResults.h"

namespace {

using namespace calctest;

struct Family {
    const char* type;
    const char* unit;
    const char* rawList;
    const char* rawColumn;
    const char* resultList;
    const char* resultColumn;
    bool needsSet;  // its calculator writes no row for a measurement without a parameter set
};

const Family kFamilies[] = {
    {"kv", "KV-1", "RawDataKVList", "led0", "ResultKVList", "conc0", true},
    {"hdr", "HDR-1", "RawDataHDRList", "led0_det0", "ResultHDRList", "conc0", true},
    {"mnd", "MND-1", "RawDataMNDList", "led0_f", "ResultMNDList", "conctotal", true},
    {"nqu", "NQU-1", "RawDataNQUList", "datetime_f", "ResultNQUList", "conctotal", true},
    {"yxo", "YXO-1", "RawDataYXOList", "led0_f", "ResultYXOList", "conc0_f", true},
    {"wz", "WZ-1", "RawDataWZList", "led0_f_det0", "ResultWZList", "conc0_f", true},
    {"brund", "BRUND-1", "RawDataBRUNDList", "led0_f_det0", "ResultBRUNDList", "conc0_f", true},
    {"wd", "WD-01-001", "RawDataWDList", "raw_conc0", "ResultWDList", "conc0", false},
    {"gw", "GW-01-001", "RawDataGWList", "raw_conc0", "ResultGWList", "conc0", false},
    {"jx", "JX-1", "RawDataJXList", "lb0", "ResultJXList", "activity", true},
};

// Records the events that reach the sessions of every file.
class Receiver : public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* e) override {
        events.push_back(*e);
        goAhead = goAhead && ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead);
        sessionsSeen = ZynModelSessionHandler::getInstance()->findSessions(e->getDBPath()).size();
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::vector<DataEvent> events;
    std::size_t sessionsSeen = 0;
    bool goAhead = true;
};

class MissingResultsTest : public FrameTest {
protected:
    // Per unit: t1 and t2 without results, t3 with its result, t4 without, t5 without a
    // parameter set; and a unit of the type whose measurements all have their results.
    void seed() {
        (void)import([&](CZynImportModel& m) {
            for (const Family& f : kFamilies) {
                const double set = at(0, 0);
                for (int i = 1; i <= 5; ++i) {
                    writeMeasurement(m, f.type, f.unit, f.rawList, i == 5 ? std::nullopt : std::optional(set), {},
                                     at(1, 60 * i), {{f.rawColumn, Variant(1.0 * i)}});
                }
                ASSERT_TRUE(m.addData(f.unit, at(1, 180), f.resultList, {{f.resultColumn, Variant(3.0)}}))
                    << f.resultList << m.getLastError();
                const std::string done = std::string(f.unit) + "-done";
                writeMeasurement(m, f.type, done, f.rawList, set, {}, at(1, 60), {{f.rawColumn, Variant(1.0)}});
                ASSERT_TRUE(m.addData(done, at(1, 60), f.resultList, {{f.resultColumn, Variant(1.0)}}));
            }
        });
    }
};

TEST_F(MissingResultsTest, EachUnitTypesMeasurementsWithoutResultsAreFoundInRuns) {
    ASSERT_NO_FATAL_FAILURE(seed());
    const std::vector<RecalculationRange> runs = findMissingResults(path);
    for (const Family& f : kFamilies) {
        SCOPED_TRACE(f.type);
        std::vector<std::pair<double, double>> found;
        for (const RecalculationRange& r : runs) {
            if (r.unitType != f.type) continue;
            EXPECT_EQ(r.unitName, f.unit);
            EXPECT_EQ(r.dbPath, path);
            found.emplace_back(r.from, r.to);
        }
        // A measurement without a parameter set joins the run only where it would get a row.
        const std::vector<std::pair<double, double>> want = {{at(1, 60), at(1, 120)},
                                                             {at(1, 240), at(1, f.needsSet ? 240 : 300)}};
        EXPECT_EQ(found, want);
    }
}

TEST_F(MissingResultsTest, TheRunsGoToTheCalculatorsAsRecalculationsFromASessionOfTheFile) {
    ASSERT_NO_FATAL_FAILURE(seed());
    Receiver receiver;
    handler->registerSession(&receiver);
    const std::size_t sessions = handler->sessions().size();
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);

    const MissingResultsOutcome outcome = completeMissingResults(*handler, path);
    EXPECT_EQ(outcome.runs, receiver.events.size());
    ASSERT_EQ(receiver.events.size(), 2 * std::size(kFamilies));
    for (const DataEvent& e : receiver.events) {
        SCOPED_TRACE(e.getUnitName());
        EXPECT_EQ(e.getDBPath(), path);
        // A time range: no device data, so no outputs, text results or archiving follow.
        EXPECT_TRUE(e.hasExactFlags(DataEvent::TimeRange | DataEvent::ShowProgress)) << e.getFlags();
        EXPECT_EQ(e.getProgressDisplay(), nullptr);
    }
    // The sender is a session of the file only while it sends; the calculators have the
    // go-ahead while they run, and it is cleared again.
    EXPECT_EQ(receiver.sessionsSeen, sessions + 1);
    EXPECT_TRUE(receiver.goAhead);
    EXPECT_EQ(handler->sessions().size(), sessions);
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    handler->unregisterSession(&receiver);
}

TEST_F(MissingResultsTest, TheKavrelscopeCalculatorsFillInTheRunsAndLeaveTheRest) {
    KVSet set;
    const std::array<double, 8> conc{1.0, 2.0, 0.5, 3.0};
    const double times[] = {at(1, 0), at(1, 60), at(1, 120), at(1, 180)};
    (void)import([&](CZynImportModel& m) {
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        const double bound = m.addDataParaSet("KV-1", at(0, 0), set.values(), setAttributes(), false);
        ASSERT_GT(bound, 0.0) << m.getLastError();
        for (double t : times) {
            NamedValueList raw{{"datetime", Variant(t)}, {"led0", Variant(set.rawForTrans(80.0))}};
            for (int i = 0; i < set.channels(); ++i) {
                raw.emplace_back("led" + std::to_string(kKVLeds[i]), Variant(set.rawLed(kKVLeds[i], conc, 80.0)));
            }
            ASSERT_EQ(m.addMeasurement("KV-1", t, 0.0, false), 1);
            ASSERT_TRUE(m.addData("KV-1", t, "RawDataKVList", raw));
            ASSERT_TRUE(m.addFitting("KV-1", t, bound, "", 0.0));
        }
        // The second measurement has its results: the runs around it leave them as they are.
        ASSERT_TRUE(m.addData("KV-1", times[1], "ResultKVList", {{"trans", Variant(-1.0)}}));
    });

    EXPECT_EQ(completeMissingResults(*handler, path).errorCode, 0);
    for (double t : times) {
        SCOPED_TRACE(t);
        if (t == times[1]) {
            EXPECT_EQ(result("ResultKVList", "KV-1", t, "trans").getAsDouble(), -1.0);
            continue;
        }
        EXPECT_NEAR(result("ResultKVList", "KV-1", t, "trans").getAsDouble(), 80.0, 1e-9);
        EXPECT_NEAR(result("ResultKVList", "KV-1", t, "conc1").getAsDouble(), set.globalCorrFac * conc[1], 1e-9);
    }
    EXPECT_TRUE(findMissingResults(path).empty());
    EXPECT_EQ(completeMissingResults(*handler, path).runs, 0u);
}

}  // namespace
