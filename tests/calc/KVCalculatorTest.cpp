// The Kavrelscope calculators end to end: data written through the import model into a
// script-made database, the import's event dispatched to the registered calculators, the
// results read back through the result lists.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <string>

#include "FrameTestSupport.h"
#include "KVSets.h"
#include "calc/CalcDataModel.h"
#include "calc/MissingResults.h"
#include "calc/ZynRecalculation.h"
#include "calc/ZynResultModelCalculator.h"
#include "support/ErrorText.h"

namespace {

using namespace calctest;

const std::string kUnit = "KV-1";
const std::vector<std::string> kKVNames = {"KVResultCalculatorTrans", "KVResultCalculatorDepth",
                                           "KVResultCalculatorConc", "KVResultCalculatorCellCounts"};

struct KVMeasurement {
    double time = 0.0;
    std::optional<double> trans = 100.0;  // the transmission "led0" is made for; none: no "led0"
    std::array<double, 8> conc{};
    std::optional<double> pressure{};
    std::optional<double> airPressure{};  // measured, bar
    bool position = false;
};

// Writes the set (when given a time) and the measurement bound to it.
void writeKV(CZynImportModel& m, const KVSet& set, std::optional<double> setTime, const KVMeasurement& x,
             double channelTrans) {
    ASSERT_TRUE(m.ensureUnit("kv", kUnit));
    double boundTo = 0.0;
    if (setTime) {
        boundTo = m.addDataParaSet(kUnit, *setTime, set.values(), setAttributes(), false);
        ASSERT_GT(boundTo, 0.0) << m.getLastError();
    }
    ASSERT_EQ(m.addMeasurement(kUnit, x.time, 0.0, false), 1);
    NamedValueList raw{{"datetime", Variant(x.time)}};
    if (x.trans) raw.emplace_back("led0", Variant(set.rawForTrans(*x.trans)));
    for (int i = 0; i < set.channels(); ++i) {
        raw.emplace_back("led" + std::to_string(kKVLeds[i]), Variant(set.rawLed(kKVLeds[i], x.conc, channelTrans)));
    }
    if (x.pressure) raw.emplace_back("pressure", Variant(*x.pressure));
    if (x.airPressure) raw.emplace_back("airpressure", Variant(*x.airPressure));
    if (x.position) {
        raw.emplace_back("raw_longitude", Variant(10.5));
        raw.emplace_back("raw_latitude", Variant(53.25));
        raw.emplace_back("raw_auxdata2", Variant(7.75));
    }
    ASSERT_TRUE(m.addData(kUnit, x.time, "RawDataKVList", raw)) << m.getLastError();
    if (setTime) {
        ASSERT_TRUE(m.addFitting(kUnit, x.time, boundTo, "", 0.0)) << m.getLastError();
    }
}

void expectNear(const Variant& v, double want, const std::string& what) {
    ASSERT_FALSE(v.isNull()) << what;
    EXPECT_NEAR(v.getAsDouble(), want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

class KVCalculatorTest : public FrameTest {
protected:
    Variant value(double time, const std::string& column) { return result("ResultKVList", kUnit, time, column); }

    // Concentrations, total and cell counts of a known mixture.
    void expectMixture(double time, const KVSet& set, const std::array<double, 8>& conc) {
        double total = 0.0, cellTotal = 0.0;
        for (int k = 0; k < 8; ++k) {
            const double c = set.isUsed(k) ? set.globalCorrFac * conc[static_cast<std::size_t>(k)] : 0.0;
            expectNear(value(time, "conc" + std::to_string(k)), c, "conc" + std::to_string(k));
            const double cells = c * kvCellFactor(k) / 1000.0;
            expectNear(value(time, "cellcount" + std::to_string(k)), cells, "cellcount" + std::to_string(k));
            if (set.isUsed(k) && !set.isYellow(k)) {
                total += c;
                cellTotal += cells;
            }
        }
        expectNear(value(time, "conctotal"), total, "conctotal");
        expectNear(value(time, "cellcounttotal"), cellTotal, "cellcounttotal");
        EXPECT_LT(std::fabs(value(time, "chisquare").getAsDouble()), 1e-12);
    }
};

TEST_F(KVCalculatorTest, RegisteredInSlotOrderAsSessionsOfEveryFile) {
    std::vector<std::string> names;
    for (ZynModelSessionInterface* s : handler->sessions()) {
        auto* c = dynamic_cast<ZynResultModelCalculator*>(s);
        if (!c) continue;
        names.push_back(c->getCalculatorName());
        EXPECT_EQ(s->getSessionName(), "*");
        EXPECT_EQ(s->getDocSession(), nullptr);
    }
    std::vector<std::string> want = kKVNames;
    want.push_back("MNDResultCalculator");
    want.push_back("NQUResultCalculator");
    want.push_back("KVResultCalculator");
    EXPECT_EQ(names, want);
}

TEST_F(KVCalculatorTest, ImportedMixturesComeBackWithTransmissionDepthAndCellCounts) {
    KVSet set;
    set.yellow = {3};
    set.globalCorrFac = 2.0;
    const double setTime = at(0, 0);
    std::vector<KVMeasurement> ms(3);
    ms[0] = {.time = at(1, 0), .trans = 100.0, .conc = {1.0, 2.0, 0.5, 3.0}, .pressure = 2.01325, .position = true};
    ms[1] = {.time = at(1, 60), .trans = 60.0, .conc = {0.25, 0.0, 4.0, 1.0}, .pressure = 1.0, .airPressure = 1.0};
    ms[2] = {.time = at(1, 120), .trans = 75.0, .conc = {2.0, 2.0, 2.0, 2.0}};
    DataEvent e = import([&](CZynImportModel& m) {
        for (std::size_t i = 0; i < ms.size(); ++i) writeKV(m, set, i == 0 ? std::optional(setTime) : setTime, ms[i], *ms[i].trans);
    });
    ASSERT_TRUE(e.hasFlags(DataEvent::TimeRange | DataEvent::ParameterSet));
    ProgressRecorder progress;
    e.setFlags(DataEvent::ShowProgress);
    e.setProgressDisplay(&progress);

    EXPECT_EQ(dispatch(e), 0);
    for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name)) << name;
    EXPECT_FALSE(e.isHandledBy("KVResultCalculator"));

    for (const KVMeasurement& x : ms) {
        SCOPED_TRACE(x.time);
        expectNear(value(x.time, "trans"), *x.trans, "trans");
        expectMixture(x.time, set, x.conc);
    }
    // Depth from the parameter air pressure, from the measured one, and none without pressure.
    expectNear(value(ms[0].time, "depth"), 9.9385885743335296, "depth");
    expectNear(value(ms[1].time, "depth"), 0.0, "depth");
    EXPECT_TRUE(value(ms[2].time, "depth").isNull());
    expectNear(value(ms[0].time, "longitude"), 10.5, "longitude");
    expectNear(value(ms[0].time, "latitude"), 53.25, "latitude");
    expectNear(value(ms[0].time, "auxdata2"), 7.75, "auxdata2");
    EXPECT_TRUE(value(ms[1].time, "longitude").isNull());
    EXPECT_TRUE(value(ms[0].time, "auxdata0").isNull());

    // Each calculator shows its own title and every measurement, and resets the display.
    std::vector<std::string> want;
    for (int step : {4, 5, 6, 7}) {
        want.insert(want.end(), {"range 3 0", "step " + std::to_string(step)});
        for (int i = 1; i <= 3; ++i) {
            want.push_back("pos " + std::to_string(i));
            want.push_back("text 5 " + std::to_string(i) + " 3");
        }
        want.push_back("reset");
    }
    EXPECT_EQ(progress.calls, want);
}

// Worked numbers of the transmission and the depth, and what stays null when a value is
// missing; each case is one measurement with a parameter set of its own.
TEST_F(KVCalculatorTest, WorkedCasesAndMissingValues) {
    const std::array<double, 8> mixture{1.5, 0.5, 2.0, 1.0};
    struct Case {
        const char* name;
        KVSet set;
        KVMeasurement m;
        double channelTrans;                 // the transmission the channels are made for
        std::optional<double> trans, depth;  // none: null
        bool concentrations = true;
    };
    KVSet noTransmission;
    noTransmission.dataFlags = 0x12;
    KVSet noMeasurementSet;
    noMeasurementSet.withMeasurement = false;
    KVSet singular;
    singular.singular = true;
    KVSet fiveChannels;
    fiveChannels.dataFlags = 0;
    KVSet uncalibrated;  // no transmission: taken as 100 %, the turbidity correction left out
    uncalibrated.transCalibration = false;
    uncalibrated.turbidity = true;
    // A set without measurement values comes first: later sets keep the air pressure and the
    // salinity of an earlier one in the same run.
    std::vector<Case> cases = {
        {"no measurement set: transmission and depth stay null", noMeasurementSet,
         {.trans = 60.0, .conc = mixture, .pressure = 0.5}, 100.0, std::nullopt, std::nullopt},
        {"raw 80 gives 105, limited to 100", {}, {.trans = 105.0, .conc = mixture}, 100.0, 100.0, std::nullopt},
        {"raw 50 gives 60", {}, {.trans = 60.0, .conc = mixture}, 60.0, 60.0, std::nullopt},
        {"below the offset the transmission is negative", {}, {.trans = -9.0, .conc = mixture}, -9.0, -9.0,
         std::nullopt},
        {"without led0 the raw value is 0", {}, {.trans = std::nullopt, .conc = mixture}, -15.0, -15.0, std::nullopt},
        {"dataflags 0x02: no transmission, channels taken at 100", noTransmission, {.trans = 60.0, .conc = mixture},
         100.0, std::nullopt, std::nullopt},
        {"measured air pressure of 1 bar at 1 bar", {}, {.conc = mixture, .pressure = 1.0, .airPressure = 1.0}, 100.0,
         100.0, 0.0},
        {"the parameter air pressure without a measured one", {}, {.conc = mixture, .pressure = 2.01325}, 100.0, 100.0,
         9.9385885743335296},
        {"no pressure: no depth", {}, {.conc = mixture}, 100.0, 100.0, std::nullopt},
        {"no trans_offset and trans_gradient: no transmission, channels taken at 100 uncorrected", uncalibrated,
         {.trans = 60.0, .conc = mixture}, 100.0, std::nullopt, std::nullopt},
        {"five channels", fiveChannels, {.conc = mixture}, 100.0, 100.0, std::nullopt},
        {"a fit that cannot be solved leaves the concentrations", singular, {.conc = mixture}, 100.0, 100.0,
         std::nullopt, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].m.time = at(1, static_cast<int>(i) * 60);
        cases[i].set.globalCorrFac = 1.0 + 0.001 * static_cast<double>(i);  // no two sets alike
    }
    const double unbound = at(2, 0);
    DataEvent e = import([&](CZynImportModel& m) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            writeKV(m, cases[i].set, at(0, static_cast<int>(i)), cases[i].m, cases[i].channelTrans);
        }
        writeKV(m, KVSet{}, std::nullopt, {.time = unbound, .conc = mixture, .pressure = 1.5}, 100.0);
    });
    EXPECT_EQ(dispatch(e), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Variant trans = value(c.m.time, "trans");
        ASSERT_EQ(trans.isNull(), !c.trans);
        if (c.trans) expectNear(trans, *c.trans, "trans");
        const Variant depth = value(c.m.time, "depth");
        ASSERT_EQ(depth.isNull(), !c.depth);
        if (c.depth) expectNear(depth, *c.depth, "depth");
        if (c.concentrations) {
            expectMixture(c.m.time, c.set, c.m.conc);
        } else {
            EXPECT_TRUE(value(c.m.time, "conc0").isNull());
            EXPECT_TRUE(value(c.m.time, "chisquare").isNull());
        }
    }
    // A measurement without a parameter set gets no result row.
    EXPECT_EQ(results("ResultKVList", kUnit, unbound)->getRowCount(), 0);
}

TEST_F(KVCalculatorTest, EachMeasurementUsesItsOwnParameterSet) {
    KVSet a, b;
    b.transGradient = 0.5;
    b.globalCorrFac = 3.0;
    const double timeA = at(0, 0), timeB = at(0, 600);
    const std::array<double, 8> conc{1.0, 2.0, 3.0, 4.0};
    std::vector<double> times;
    DataEvent e = import([&](CZynImportModel& m) {
        for (int i = 0; i < 5; ++i) {
            const bool useB = i % 2 == 1;
            times.push_back(at(1, i * 60));
            const KVSet& set = useB ? b : a;
            writeKV(m, set, useB ? timeB : timeA, {.time = times.back(), .trans = 60.0, .conc = conc}, 60.0);
        }
    });
    EXPECT_EQ(dispatch(e), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        expectMixture(times[static_cast<std::size_t>(i)], i % 2 ? b : a, conc);
        expectNear(value(times[static_cast<std::size_t>(i)], "trans"), 60.0, "trans");
    }
}

// The model reads a set's categories as they are asked for: each set time has its own values,
// a category of the unit type the set holds nothing of is an empty table, one the unit type
// does not have throws.
TEST_F(KVCalculatorTest, ModelReadsEachSetsCategoriesAsAskedFor) {
    KVSet a, b;
    b.transGradient = 0.5;
    const double timeA = at(0, 0), timeB = at(0, 600);
    (void)import([&](CZynImportModel& m) {
        writeKV(m, a, timeA, {.time = at(1, 0), .trans = 60.0, .conc = {1.0}}, 60.0);
        writeKV(m, b, timeB, {.time = at(1, 60), .trans = 60.0, .conc = {1.0}}, 60.0);
    });
    CalcDataModel model;
    ASSERT_TRUE(model.connect(path));
    ASSERT_EQ(model.load("kv", kUnit, at(1, 0), at(1, 60)), 2);
    auto gradient = [&](double time) {
        const DataTable* t = model.getCachedDaObDataParaSet(time, "kv_measurement", 0, "");
        if (!t) return -1.0;
        for (int r = 0; r < t->getRowCount(); ++r) {
            if (t->getAsString(r, "Name_CO_ParameterValue") == "trans_gradient") return t->getAsDouble(r, "Value");
        }
        return -2.0;
    };
    EXPECT_EQ(gradient(timeA), 1.5);
    EXPECT_EQ(gradient(timeB), 0.5);
    EXPECT_EQ(gradient(timeA), 1.5);
    EXPECT_EQ(model.getCachedDaObDataParaSet(999999.0, "kv_fit", 0, ""), nullptr);
    const DataTable* benthos = model.getCachedDaObDataParaSet(timeA, "kv_benthos", 0, "");
    ASSERT_NE(benthos, nullptr);
    EXPECT_EQ(benthos->getRowCount(), 0);
    EXPECT_EQ(testsupport::errorText([&] { model.getCachedDaObDataParaSet(timeA, "kv_nosuch", 0, ""); }),
              "DataTable nicht gecacht:kv_nosuch");
    EXPECT_EQ(gradient(timeB), 0.5);
}

// Values of a set read by one model are read again by the next once the set was edited: in
// place through the program, or by another program while the file stays open.
TEST_F(KVCalculatorTest, ASetEditedBetweenTwoModelsIsReadAgain) {
    const double setTime = at(0, 0);
    (void)import([&](CZynImportModel& m) { writeKV(m, KVSet{}, setTime, {.time = at(1, 0), .conc = {1.0}}, 100.0); });
    CZynImportModel open;  // keeps the file open throughout
    ASSERT_TRUE(open.connect(path));
    auto gradient = [&] {
        CalcDataModel model;
        EXPECT_TRUE(model.connect(path));
        EXPECT_EQ(model.load("kv", kUnit, at(1, 0), at(1, 0)), 1);
        const DataTable* t = model.getCachedDaObDataParaSet(setTime, "kv_measurement", 0, "");
        for (int r = 0; t && r < t->getRowCount(); ++r) {
            if (t->getAsString(r, "Name_CO_ParameterValue") == "trans_gradient") return t->getAsDouble(r, "Value");
        }
        return -1.0;
    };
    EXPECT_EQ(gradient(), 1.5);
    EXPECT_EQ(gradient(), 1.5);
    auto values = SQLiteDBFacade::getInstance()->getDataTable("ParameterValueList",
                                                              {Variant(kUnit), Variant(setTime), Variant("kv_measurement")});
    ASSERT_TRUE(values->load(open.getConnection()));
    const int row = values->findRow("Name_CO_ParameterValue", Variant("trans_gradient"), 0);
    ASSERT_NE(row, DataTable::notFound);
    values->setValue(row, "Value", Variant(0.25));
    ASSERT_TRUE(values->save(open.getConnection()));
    EXPECT_EQ(gradient(), 0.25);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    const std::string edit = "update T_ParameterValue set Value = '0.125' where ID_ParameterValue = " +
                             values->getAsString(row, "ID_ParameterValue");
    ASSERT_EQ(sqlite3_exec(other, edit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(gradient(), 0.125);
}

// The four calculators store an event's rows in one commit: a program that ends between two of
// them leaves measurements without results, which the next open calculates, and no row that only
// some of them wrote.
TEST_F(KVCalculatorTest, TheFourCalculatorsStoreAnEventsRowsInOneCommit) {
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent e = import([&](CZynImportModel& m) {
        for (double t : times) writeKV(m, KVSet{}, at(0, 0), {.time = t, .conc = {1, 2, 3, 4}, .pressure = 2.0}, 100.0);
    });
    struct Commits {
        bool resultsWritten = false;
        int withResults = 0;
    } commits;
    auto c = connection();  // holds the file's handle, which every connection of the file shares
    sqlite3_update_hook(
        c->handle(),
        [](void* p, int, const char*, const char* table, sqlite3_int64) {
            if (std::string(table).starts_with("T_Result_")) static_cast<Commits*>(p)->resultsWritten = true;
        },
        &commits);
    sqlite3_commit_hook(
        c->handle(),
        [](void* p) {
            auto* seen = static_cast<Commits*>(p);
            if (seen->resultsWritten) ++seen->withResults;
            seen->resultsWritten = false;
            return 0;
        },
        &commits);
    EXPECT_EQ(dispatch(e), 0);
    sqlite3_update_hook(c->handle(), nullptr, nullptr);
    sqlite3_commit_hook(c->handle(), nullptr, nullptr);
    EXPECT_EQ(commits.withResults, 1);
    for (double t : times) {
        for (const char* column : {"trans", "depth", "conc0", "cellcount0"}) EXPECT_FALSE(value(t, column).isNull()) << column;
    }
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

// A write that the database refuses fails the calculator and with it the event: nothing of the
// four calculators' rows is committed and the calculator's code reaches the error handler; the
// measurements are left without results, for the next open to calculate.
struct RefusedWrite {
    const char* column;
    int code;
    const char* calculator;
};

void PrintTo(const RefusedWrite& w, std::ostream* os) { *os << w.column; }

class KVRefusedWriteTest : public KVCalculatorTest, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(KVRefusedWriteTest, RollsTheCalculatorsEventBack) {
    const RefusedWrite& c = GetParam();
    const std::string col = c.column;
    // The last measurement's value is refused; the earlier ones were written before it.
    const std::string last = "new.ID_Measurement = (select max(ID_Measurement) from T_Measurement)";
    exec("create trigger refuse_insert before insert on T_Result_KV when new." + col + " is not null and " + last +
         " begin select raise(abort, 'refused'); end;"
         "create trigger refuse_update before update on T_Result_KV when new." + col + " is not old." + col +
         " and " + last + " begin select raise(abort, 'refused'); end;");
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent e = import([&](CZynImportModel& m) {
        for (double t : times) writeKV(m, KVSet{}, at(0, 0), {.time = t, .conc = {1, 2, 3, 4}, .pressure = 2.0}, 100.0);
    });
    std::string text;
    EXPECT_EQ(dispatch(e, text), c.code);
    for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name)) << name;
    for (double t : times) EXPECT_EQ(results("ResultKVList", kUnit, t)->getRowCount(), 0) << t;
    const std::vector<RecalculationRange> missing = findMissingResults(path);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].from, times.front());
    EXPECT_EQ(missing[0].to, times.back());
    EXPECT_NE(text.find(std::string(c.calculator) + "::reload"), std::string::npos);
    EXPECT_NE(text.find("Fehler bei der Berechnung der Results für Unit : KV-1,unittyp: kv"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Calculators, KVRefusedWriteTest,
                         ::testing::Values(RefusedWrite{"trans", 200010, "ZynResultModelCalculatorKVTrans"},
                                           RefusedWrite{"depth", 200013, "ZynResultModelCalculatorKVDepth"},
                                           RefusedWrite{"conc0", 200012, "ZynResultModelCalculatorKVConc"},
                                           RefusedWrite{"cellcount0", 200011, "ZynResultModelCalculatorKVCellCounts"}),
                         [](const auto& p) { return std::string(p.param.column); });

// Another writer of the program holds the file as the chain begins: no calculator writes on its
// own, also when the file comes free (and is taken again) while they would. The event is left
// whole, its failure reported, and the open after calculates its measurements whole.
TEST_F(KVCalculatorTest, AChainThatCannotBeginLeavesTheWholeEventToTheNextOpen) {
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent e = import([&](CZynImportModel& m) {
        for (double t : times) writeKV(m, KVSet{}, at(0, 0), {.time = t, .conc = {1, 2, 3, 4}, .pressure = 2.0}, 100.0);
    });
    CZynImportModel writer;
    ASSERT_TRUE(writer.connect(path));
    ASSERT_TRUE(writer.begin());
    // Each calculator that opens a model of its own frees the file or takes it again.
    bool held = true;
    for (ZynModelSessionInterface* s : handler->sessions()) {
        if (auto* c = dynamic_cast<ZynResultModelCalculator*>(s); c && c->acceptsUnitType("kv")) {
            c->setModelFactory([&] {
                if (held) {
                    writer.rollback();
                } else {
                    EXPECT_TRUE(writer.begin());
                }
                held = !held;
                return std::make_unique<CalcDataModel>();
            });
        }
    }
    std::string log;
    EXPECT_EQ(dispatch(e, log), 200010);
    if (held) writer.rollback();
    for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name)) << name;
    for (double t : times) EXPECT_EQ(results("ResultKVList", kUnit, t)->getRowCount(), 0) << t;
    EXPECT_NE(log.find("Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: " + path),
              std::string::npos);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    EXPECT_EQ(completeMissingResults(*handler, path).runs, 1u);
    for (double t : times) {
        for (const char* column : {"trans", "depth", "conc0", "cellcount0"}) EXPECT_FALSE(value(t, column).isNull()) << column;
    }
}

// A calculator that cannot open the event's file (moved away meanwhile) fails the event with its
// code: the caller learns that no result was written.
TEST_F(KVCalculatorTest, AFileThatDoesNotOpenFailsTheEvent) {
    struct Case {
        const char* type;
        const char* unit;
        int code;
    };
    for (const Case& c : {Case{"kv", "KV-1", 200010}, Case{"mnd", "MND-1", 200012}}) {
        SCOPED_TRACE(c.type);
        DataEvent e = rangeEvent(c.type, c.unit, at(1, 0), at(1, 60));
        e.setDBPath(tmp.file("moved.qdb"));
        std::string log;
        EXPECT_EQ(dispatch(e, log), c.code);
        EXPECT_NE(log.find("Kann Datenbank nicht öffnen: " + tmp.file("moved.qdb")), std::string::npos);
    }
}

TEST_F(KVCalculatorTest, EventsOfOtherUnitsWithoutRangeOrAlreadyHandledAreLeftAlone) {
    DataEvent imported = import([&](CZynImportModel& m) {
        writeKV(m, KVSet{}, at(0, 0), {.time = at(1, 0), .conc = {1, 1, 1, 1}, .pressure = 2.0}, 100.0);
    });
    auto event = [&](const std::string& type, int flags) {
        return rangeEvent(type, kUnit, imported.getBeginTime(), imported.getEndTime(), flags);
    };
    DataEvent otherUnit = event("mnd", DataEvent::TimeRange);
    DataEvent noRange = event("kv", DataEvent::ParameterSet);
    for (DataEvent* e : {&otherUnit, &noRange}) {
        EXPECT_EQ(dispatch(*e), 0);
        for (const std::string& name : kKVNames) EXPECT_FALSE(e->isHandledBy(name));
    }
    EXPECT_EQ(results("ResultKVList", kUnit, at(1, 0))->getRowCount(), 0);

    // A calculator that handled the event is not called again; the others are.
    DataEvent handled = event("kv", DataEvent::TimeRange);
    handled.addHandledBy("KVResultCalculatorTrans");
    EXPECT_EQ(dispatch(handled), 0);
    EXPECT_TRUE(value(at(1, 0), "trans").isNull());
    EXPECT_FALSE(value(at(1, 0), "depth").isNull());
    EXPECT_FALSE(value(at(1, 0), "conc0").isNull());
}

TEST_F(KVCalculatorTest, CancelBeforeAndDuringTheRun) {
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent imported = import([&](CZynImportModel& m) {
        for (double t : times) writeKV(m, KVSet{}, at(0, 0), {.time = t, .conc = {1, 2, 3, 4}, .pressure = 2.0}, 100.0);
    });
    {
        DataEvent e = imported;
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        std::string log;
        EXPECT_EQ(dispatch(e, log), 200008);
        for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name)) << name;
        EXPECT_NE(log.find("Berechnung vom Benutzer abgebrochen."), std::string::npos);
    }
    // Cancelled at the second measurement of the first calculator: nothing is written.
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    DataEvent e = imported;
    ProgressRecorder progress;
    progress.onPos = [](int pos) {
        if (pos == 2) ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    };
    e.setFlags(DataEvent::ShowProgress);
    e.setProgressDisplay(&progress);
    EXPECT_EQ(dispatch(e), 200008);
    EXPECT_EQ(results("ResultKVList", kUnit, times[0])->getRowCount(), 0);
    EXPECT_EQ(progress.calls, (std::vector<std::string>{"range 3 0", "step 4", "pos 1", "text 5 1 3", "pos 2", "text 5 2 3",
                                                     "reset"}));
}

TEST_F(KVCalculatorTest, EmptyRangeCommitsNothingAndShowsNoProgress) {
    import([&](CZynImportModel& m) {
        writeKV(m, KVSet{}, at(0, 0), {.time = at(1, 0), .conc = {1, 1, 1, 1}}, 100.0);
    });
    DataEvent e = rangeEvent("kv", kUnit, at(5, 0), at(6, 0), DataEvent::TimeRange | DataEvent::ShowProgress);
    ProgressRecorder progress;
    e.setProgressDisplay(&progress);
    EXPECT_EQ(dispatch(e), 0);
    for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name));
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(KVCalculatorTest, UnreadableRangeIsReported) {
    DataEvent e = import([&](CZynImportModel& m) {
        writeKV(m, KVSet{}, at(0, 0), {.time = at(1, 0), .conc = {1, 1, 1, 1}}, 100.0);
    });
    exec("drop table T_Map_Measurement_ParameterSet");
    EXPECT_EQ(dispatch(e), 200010);  // the first calculator's code; the others fail alike
    for (const std::string& name : kKVNames) EXPECT_TRUE(e.isHandledBy(name));
}

// Recalculation binds the measurements to another parameter set and the calculators compute
// them again; null results replace the values they had.
TEST_F(KVCalculatorTest, RecalculationWithAnotherSetAndBack) {
    KVSet original;
    const std::array<double, 8> conc{1.0, 0.5, 2.0, 1.5};
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent e = import([&](CZynImportModel& m) {
        for (double t : times) {
            writeKV(m, original, at(0, 0), {.time = t, .trans = 60.0, .conc = conc, .pressure = 2.01325}, 60.0);
        }
    });
    ASSERT_EQ(dispatch(e), 0);
    expectNear(value(times[1], "depth"), 9.9385885743335296, "depth");

    KVSet changed;
    changed.globalCorrFac = 3.0;
    changed.transGradient = 0.75;  // the same channels now read as transmission 30
    changed.salinity.reset();      // no salinity: no depth
    const double changedTime = at(0, 3600);
    import([&](CZynImportModel& m) {
        ASSERT_GT(m.addDataParaSet(kUnit, changedTime, changed.values(), setAttributes(), false), 0.0);
    });

    const RecalculationRange range{path, "kv", kUnit, times.front(), times.back()};
    ProgressRecorder progress;
    ASSERT_TRUE(bindParameterSet(range, changedTime));
    EXPECT_EQ(recalculate(*handler, source.get(), range, &progress), 0);
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    EXPECT_FALSE(progress.calls.empty());
    for (double t : times) {
        SCOPED_TRACE(t);
        expectNear(value(t, "trans"), 30.0, "trans");
        EXPECT_TRUE(value(t, "depth").isNull());
        // The channels were made for 60 %; read at 30 % they are corrected by exp(30 * transcoeff) more.
        std::array<double, 8> scaled{};
        for (std::size_t k = 0; k < 8; ++k) scaled[k] = conc[k] * std::exp(30.0 * changed.transCoeff);
        expectMixture(t, changed, scaled);
    }

    ASSERT_TRUE(bindParameterSet(range, 0.0));
    EXPECT_EQ(recalculate(*handler, source.get(), range, nullptr), 0);
    for (double t : times) {
        expectNear(value(t, "trans"), 60.0, "trans");
        expectNear(value(t, "depth"), 9.9385885743335296, "depth");
        expectMixture(t, original, conc);
    }
    EXPECT_EQ(results("ResultKVList", kUnit, times[0])->getRowCount(), 1);
}

}  // namespace
