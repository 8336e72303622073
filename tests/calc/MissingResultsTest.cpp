// Measurements stored without their results (the program ended between the import's commit and
// the calculators'): found per unit type in runs, and handed to the calculators as
// recalculation events when a database is opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
        ASSERT_TRUE(m.addData("KV-1", times[1], "ResultKVList",
                              {{"trans", Variant(-1.0)}, {"conctotal", Variant(0.0)}, {"cellcounttotal", Variant(0.0)}}));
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

// Kavrelscope result rows that a calculator has not reached, as builds whose four calculators
// committed one by one could leave them, among rows the calculators wrote whole with nulls of
// their own: the search finds exactly the first, and the open completes them as the live run
// wrote them.
TEST_F(MissingResultsTest, KavrelscopeRowsACalculatorHasNotReachedAreCompletedAsTheLiveRunWroteThem) {
    const char* const noConcentrations =
        "conc0 = null, conc1 = null, conc2 = null, conc3 = null, conc4 = null, conc5 = null, conc6 = null, "
        "conc7 = null, conctotal = null, chisquare = null";
    const char* const noCellCounts =
        "cellcount0 = null, cellcount1 = null, cellcount2 = null, cellcount3 = null, cellcount4 = null, "
        "cellcount5 = null, cellcount6 = null, cellcount7 = null, cellcounttotal = null";
    struct Case {
        const char* name;
        KVSet set;
        bool pressure = true;
        std::string ownNull;    // whole: a column the calculators leave null
        std::string unreached;  // half: the columns nulled as if their calculators had not come
    };
    KVSet noTransmission;
    noTransmission.dataFlags = 0x12;
    KVSet uncalibrated;
    uncalibrated.transCalibration = false;
    KVSet noSalinity;
    noSalinity.salinity.reset();
    KVSet noMeasurementSet;
    noMeasurementSet.withMeasurement = false;
    // Whole and half rows take turns, so that each half row is a run of its own. A set without
    // a salinity comes first: the depth keeps the salinity of an earlier set of its run.
    const std::vector<Case> cases = {
        {"whole, no salinity", noSalinity, true, "depth", ""},
        {"transmission only", {}, true, "", std::string("depth = null, ") + noConcentrations + ", " + noCellCounts},
        {"whole, a probe without transmission", noTransmission, true, "trans", ""},
        {"no depth", {}, true, "", "depth = null"},
        {"whole, no transmission calibration", uncalibrated, true, "trans", ""},
        {"no concentrations and cell counts", {}, true, "", std::string(noConcentrations) + ", " + noCellCounts},
        {"whole, no pressure", {}, false, "depth", ""},
        {"no cell counts", {}, true, "", noCellCounts},
        {"whole, no measurement set", noMeasurementSet, true, "trans", ""},
        {"no transmission", {}, true, "", "trans = null"},
    };
    const std::array<double, 8> conc{1.0, 2.0, 0.5, 3.0};
    std::vector<double> times;
    DataEvent e = import([&](CZynImportModel& m) {
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            KVSet set = cases[i].set;
            set.globalCorrFac = 1.0 + 0.001 * static_cast<double>(i);  // no two sets alike
            const double bound =
                m.addDataParaSet("KV-1", at(0, static_cast<int>(i)), set.values(), setAttributes(), false);
            ASSERT_GT(bound, 0.0) << m.getLastError();
            times.push_back(at(1, 60 * static_cast<int>(i)));
            NamedValueList raw{{"datetime", Variant(times.back())}, {"led0", Variant(set.rawForTrans(80.0))}};
            for (int k = 0; k < set.channels(); ++k) {
                raw.emplace_back("led" + std::to_string(kKVLeds[k]), Variant(set.rawLed(kKVLeds[k], conc, 80.0)));
            }
            if (cases[i].pressure) raw.emplace_back("pressure", Variant(2.0));
            ASSERT_EQ(m.addMeasurement("KV-1", times.back(), 0.0, false), 1);
            ASSERT_TRUE(m.addData("KV-1", times.back(), "RawDataKVList", raw));
            ASSERT_TRUE(m.addFitting("KV-1", times.back(), bound, "", 0.0));
        }
    });
    ASSERT_EQ(dispatch(e), 0);
    exec("create table live as select * from T_Result_KV");
    std::vector<std::pair<double, double>> half;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (!cases[i].ownNull.empty()) {
            EXPECT_TRUE(result("ResultKVList", "KV-1", times[i], cases[i].ownNull).isNull());
            continue;
        }
        ASSERT_FALSE(result("ResultKVList", "KV-1", times[i], "cellcounttotal").isNull());
        exec("update T_Result_KV set " + cases[i].unreached +
             " where ID_Measurement = (select ID_Measurement from T_Measurement order by ID_Measurement limit 1 offset " +
             std::to_string(i) + ")");
        half.emplace_back(times[i], times[i]);
    }

    std::vector<std::pair<double, double>> found;
    for (const RecalculationRange& r : findMissingResults(path)) found.emplace_back(r.from, r.to);
    EXPECT_EQ(found, half);
    const MissingResultsOutcome outcome = completeMissingResults(*handler, path);
    EXPECT_EQ(outcome.errorCode, 0);
    EXPECT_EQ(outcome.runs, half.size());
    EXPECT_TRUE(findMissingResults(path).empty());
    auto c = connection();
    auto columns = c->prepare("select name from pragma_table_info('T_Result_KV')");
    ASSERT_TRUE(columns);
    while (columns->step() == 100) {
        const std::string column = columns->column(0, Variant::String).getAsString();
        auto differ = c->prepare("select count(*) from T_Result_KV r join live l on l.ID_Measurement = r.ID_Measurement"
                                 " where r." + column + " is not l." + column);
        ASSERT_TRUE(differ && differ->step() == 100);
        EXPECT_EQ(differ->column(0, Variant::Int).getAsInt(), 0) << column;
    }
    c->close();
}

// A file of one kind of probe, whose parameter sets all say the same: the rows in which a
// calculator has not reached a column that this kind fills are found; a column that it never
// fills (no transmission, no pressure, no salinity, no fit) is not looked for, nor are the whole
// rows with the nulls of their own, and a measurement without a result row is found in any case.
TEST_F(MissingResultsTest, KavrelscopeRowsOfOneKindOfProbeAreFoundByTheColumnsItFills) {
    KVSet noTransmission;
    noTransmission.dataFlags = 0x12;
    KVSet noSalinity;
    noSalinity.salinity.reset();
    KVSet noFit;
    noFit.used.clear();
    struct Kind {
        const char* name;
        KVSet set;
        bool pressure;
        std::vector<std::string> fills;  // of the four calculators' columns
    };
    const Kind kinds[] = {
        {"every sensor", {}, true, {"trans", "depth", "conctotal", "cellcounttotal"}},
        {"without transmission and pressure", noTransmission, false, {"conctotal", "cellcounttotal"}},
        {"without salinity", noSalinity, true, {"trans", "conctotal", "cellcounttotal"}},
        {"without a fit", noFit, true, {"trans", "depth"}},
    };
    // What a calculator that has not come leaves null (the cell counts follow the concentrations).
    const std::vector<std::pair<std::string, std::vector<std::string>>> unreached = {
        {"trans", {"trans"}},
        {"depth", {"depth"}},
        {"conctotal", {"conctotal", "cellcounttotal"}},
        {"cellcounttotal", {"cellcounttotal"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string file = tmp.file(std::string(kind.name) + ".qdb");
        ASSERT_TRUE(testsupport::copyTemplateDatabase(file));
        const auto fills = [&](const std::string& column) {
            return std::find(kind.fills.begin(), kind.fills.end(), column) != kind.fills.end();
        };
        // Whole rows and rows a calculator has not reached take turns; the last measurement has
        // no result row.
        std::vector<double> wanted;
        CZynImportModel m;
        ASSERT_TRUE(m.connect(file) && m.begin() && m.ensureUnit("kv", "KV-1"));
        double bound = 0.0;  // the second of two sets alike but for their factor
        for (int set = 0; set < 2; ++set) {
            KVSet values = kind.set;
            values.globalCorrFac = 1.0 + 0.001 * set;
            bound = m.addDataParaSet("KV-1", at(0, set), values.values(), setAttributes(), false);
            ASSERT_GT(bound, 0.0) << m.getLastError();
        }
        int n = 0;
        const auto measure = [&](const std::vector<std::string>& nulls, bool resultRow) {
            const double t = at(1, 60 * n++);
            NamedValueList raw{{"datetime", Variant(t)}, {"led0", Variant(20.0)}};
            if (kind.pressure) raw.emplace_back("pressure", Variant(2.0));
            ASSERT_EQ(m.addMeasurement("KV-1", t, 0.0, false), 1);
            ASSERT_TRUE(m.addData("KV-1", t, "RawDataKVList", raw));
            ASSERT_TRUE(m.addFitting("KV-1", t, bound, "", 0.0));
            if (!resultRow) return;
            NamedValueList row;
            for (const char* column : {"trans", "depth", "conctotal", "cellcounttotal"}) {
                const bool null = !fills(column) || std::find(nulls.begin(), nulls.end(), column) != nulls.end();
                row.emplace_back(column, null ? Variant() : Variant(1.5));
            }
            ASSERT_TRUE(m.addData("KV-1", t, "ResultKVList", row));
        };
        for (const auto& [column, nulls] : unreached) {
            ASSERT_NO_FATAL_FAILURE(measure({}, true));
            if (fills(column)) wanted.push_back(at(1, 60 * n));
            ASSERT_NO_FATAL_FAILURE(measure(nulls, true));
        }
        ASSERT_NO_FATAL_FAILURE(measure({}, true));
        wanted.push_back(at(1, 60 * n));
        ASSERT_NO_FATAL_FAILURE(measure({}, false));
        (void)m.commit();

        std::vector<double> found;
        for (const RecalculationRange& r : findMissingResults(file)) {
            EXPECT_EQ(r.from, r.to);
            found.push_back(r.from);
        }
        EXPECT_EQ(found, wanted);
    }
}

}  // namespace
