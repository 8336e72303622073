#include <gtest/gtest.h>

#include <cmath>

#include "DBCommon/YXOLiteException.h"
#include "MeasurementTestSupport.h"
#include "model/TitleFormat.h"
#include "model/ZynDBSessionManager.h"
#include "support/ErrorText.h"

namespace {

using modeltest::clock;
using modeltest::kDay;
using modeltest::LogCapture;
using modeltest::RecordingObserver;
using modeltest::TestView;

class CZynModelTest : public modeltest::MeasurementModelTest {
protected:
    std::vector<double> timesIn(CZynModel& m, bool sorted) {
        std::vector<double> t;
        for (unsigned r = 0; r < static_cast<unsigned>(m.getNumMeasurements()); ++r) {
            t.push_back(m.getDataAsDouble(r, "MeasurementList", "DateTime", sorted, -1));
        }
        return t;
    }
};

TEST_F(CZynModelTest, LoadsTheRangeWithRowAlignedListsOfTheUnit) {
    auto m = connected();
    RecordingObserver observer;
    m->addObserver(&observer, false);
    ASSERT_EQ(m->load("kv", "KV-1", kDay, kDay + 1, false), 5);
    EXPECT_TRUE(m->isLoaded());
    EXPECT_EQ(m->getUnitTypeText(), "Kavrelscope");
    EXPECT_EQ(m->getFirstDataTime(), s.A0);
    EXPECT_EQ(m->getLastDataTime(), s.B1);
    EXPECT_EQ(observer.hints, (std::vector<int>{1}));  // the unit type was new
    // Every list of the unit has one row per measurement, in the same order.
    EXPECT_EQ(m->getDataAsDouble(0, "ResultKVList", "conc0", false, -1), 5.0);
    EXPECT_EQ(m->getDataAsDouble(1, "ResultKVList", "conc0", false, -1), -1.0);  // no value
    EXPECT_EQ(m->getDataAsDouble(4, "ResultKVList", "conctotal", false, -1), -1.0);  // no result row
    EXPECT_EQ(m->getDataAsDouble(4, "RawDataKVList", "led0", false, -1), 104.0);
    EXPECT_EQ(m->getDataAsDouble(3, "ResultKVList", "conc1", false, -1), 999999.0);  // the no-value mark
    EXPECT_EQ(m->getDataAsDouble(0, "CommentKVList", "comment0", false, -1), 12.5);  // a text that is a number
    EXPECT_EQ(m->getDataAsDouble(2, "CommentKVList", "comment0", false, -1), -1.0);
    EXPECT_EQ(m->getDataAsString(2, "CommentKVList", "comment0", false, "-"), "abc");
    EXPECT_EQ(m->getDataAsString(1, "CommentKVList", "comment0", false, "-"), "");  // text cells read as empty
    EXPECT_EQ(m->getDataAsString(5, "CommentKVList", "comment0", false, "-"), "");  // beyond the rows
    EXPECT_EQ(m->getDataAsDouble(0, "NoSuchList", "x", false, -2), -2.0);
    EXPECT_TRUE(m->isFirstData(0, false));
    EXPECT_TRUE(m->isFirstData(3, false));  // 90 minutes after the one before
    EXPECT_FALSE(m->isFirstData(4, false));
    EXPECT_TRUE(m->isRecalculated(3, false));
    EXPECT_FALSE(m->isRecalculated(2, false));
    EXPECT_TRUE(m->getFlag());
    // A column range counts rows without a value as 0.
    EXPECT_EQ(m->getColumnValueA("ResultKVList", "conc0"), 0.0);
    EXPECT_EQ(m->getColumnValueB("ResultKVList", "conc0"), 7.0);
    EXPECT_EQ(m->getColumnValueB("RawDataKVList", "led0"), 104.0);
}

TEST_F(CZynModelTest, UnitTypeAndNameAreBroughtIntoLine) {
    LogCapture log;
    auto m = connected();
    RecordingObserver observer;
    m->addObserver(&observer, false);
    EXPECT_EQ(m->load("", "KV-1", kDay, kDay + 1, false), 5);
    EXPECT_EQ(m->getUnitType(), "kv");
    // A unit of another type is set to unknown, the type kept.
    EXPECT_EQ(m->load("mnd", "KV-1", kDay, kDay + 1, false), 0);
    EXPECT_FALSE(m->isLoaded());
    EXPECT_EQ(m->getUnitName(), "");
    EXPECT_NE(log.text().find("Device 'KV-1' is of type 'kv' but currently active device type is 'mnd'"),
              std::string::npos);
    EXPECT_EQ(observer.hints, (std::vector<int>{0}));  // an empty unit sends nothing
    // An empty range, a unit without data and a model without connection still load.
    for (auto [unit, from, to] : {std::tuple{"KV-1", kDay + 2, kDay + 3}, std::tuple{"KV-2", kDay, kDay + 1}}) {
        EXPECT_EQ(m->load("kv", unit, from, to, false), 0) << unit;
        EXPECT_TRUE(m->isLoaded());
        EXPECT_EQ(m->getFirstDataTime(), 0.0);
        EXPECT_TRUE(m->getMeasurementTimes().empty());
        EXPECT_EQ(m->getDataAsDouble(0, "ResultKVList", "conc0", false, -1), -1.0);
        EXPECT_EQ(m->getColumnValueB("ResultKVList", "conc0"), 0.0);
    }
    EXPECT_EQ(observer.hints, (std::vector<int>{0, 1, 0}));  // 1: the type differs from the one before
    CZynModel bare;
    EXPECT_EQ(bare.load("kv", "KV-1", kDay, kDay + 1, false), 0);
    EXPECT_EQ(bare.getDataAsString(0, "ResultKVList", "conc0", false, "x"), "");
}

TEST_F(CZynModelTest, StoresTheRangeOnlyForTheConfiguredUnit) {
    auto m = connected();
    iniStore()->setParam("unittype", Variant("kv"));
    iniStore()->setParam("unitname", Variant("KV-2"));
    m->load("kv", "KV-1", kDay, kDay + 1, true);
    EXPECT_TRUE(iniStore()->getParam("selectdatafrom").isNull());
    iniStore()->setParam("unitname", Variant("KV-1"));
    m->load("kv", "KV-1", kDay, kDay + 0.5, true);
    EXPECT_EQ(iniStore()->getParam("selectdatato").getAsDouble(), kDay + 0.5);
}

TEST_F(CZynModelTest, SortKeepsRowsWithoutValueAtTheDocumentedEnd) {
    auto m = loaded();
    struct Case {
        bool descending, numeric;
        std::vector<double> order;
    };
    // conc0: A0 5, A1 none, A2 7, B0 1, B1 no row.
    const Case cases[] = {
        {false, true, {s.B0, s.A0, s.A2, s.A1, s.B1}},
        {true, true, {s.A2, s.A0, s.B0, s.A1, s.B1}},
        {false, false, {s.A1, s.B1, s.B0, s.A0, s.A2}},
        {true, false, {s.A2, s.A0, s.B0, s.A1, s.B1}},
    };
    for (const auto& c : cases) {
        m->setSort("ResultKVList", "conc0", c.descending, c.numeric);
        auto sorted = timesIn(*m, true);
        // Rows with equal keys may come in either order.
        std::vector<double> expected = c.order;
        if (!c.numeric && !c.descending) std::sort(sorted.begin(), sorted.begin() + 2), std::sort(expected.begin(), expected.begin() + 2);
        else std::sort(sorted.end() - 2, sorted.end()), std::sort(expected.end() - 2, expected.end());
        EXPECT_EQ(sorted, expected) << c.descending << c.numeric;
        EXPECT_EQ(timesIn(*m, false), s.all());  // the load order stays
    }
    // The sort survives a reload, and a value read sorted follows it.
    m->setSort("ResultKVList", "conc0", false, true);
    m->reload();
    EXPECT_EQ(m->getDataAsDouble(0, "ResultKVList", "conc0", true, -1), 1.0);
    EXPECT_EQ(m->getDataAsDouble(0, "RawDataKVList", "led0", true, -1), 103.0);
}

TEST_F(CZynModelTest, ColumnDescriptionsExpandTitlesWithTheSetOfTheLastMeasurement) {
    auto m = loaded();
    // B1 is fitted with S2.
    DataColumnDesc conc = m->getDataDesc("conc0", 7, "kv");
    EXPECT_EQ(conc.shortName, "Greens");
    EXPECT_EQ(conc.unitText, "mg/m3");  // the dimension parameter of the set
    EXPECT_EQ(conc.formatText, "%.2lf");
    EXPECT_EQ(m->getDataDesc("led0", 7, "kv").shortName, "LED 1 [480 nm]");
    EXPECT_EQ(m->getDataDesc("led1", 7, "kv").shortName, "LED 2");  // no value: decoration dropped
    DataColumnDesc date = m->getDataDesc("DateTime", 7, "kv");
    EXPECT_TRUE(date.isDateTime);
    EXPECT_EQ(date.sortMark, 1);
    {
        LogCapture log;  // the list is dumped to the standard output first
        EXPECT_EQ(testsupport::errorText([&] { m->getDataDesc("nope", 7, "kv"); }),
                  "Unbekannte ViewDiscriptor-Spalte 'nope'");
    }
    // The parameter values of a set, cached per set.
    EXPECT_EQ(m->getParameterValue(s.S1, "kv_fit", "algaename0", "d"), "Diatoms");
    EXPECT_EQ(m->getParameterValue(s.S1, "kv_fit", "algaename1", "d"), "d");
    EXPECT_EQ(m->getFormattedTitle("{kv_fit:algaename0|x} conc.", -1, s.S1), "Diatoms conc.");
    // A value holding a field is shown as it is, not expanded again.
    EXPECT_EQ(m->getFormattedTitle("{kv_fit:algaename1|x}", -1, s.S2), "{kv_fit:algaename0|loop}");
    EXPECT_EQ(m->getCachedDaObDataParaSet(999999.0, "kv_fit", 0, ""), nullptr);
    EXPECT_EQ(m->getFormattedTitle("Conc {kv_fit:algaename0|1}", -1, 999999.0), "Conc 1");
}

TEST(TitleFields, ExpandOnceWithDecorationAndDefault) {
    auto lookup = [](const std::string& category, const std::string& name, const std::string&) -> std::string {
        if (category == "kv_fit" && name == "wavelength_led0") return "470";
        if (category == "fit" && name == "a") return "A";
        if (category == "fit" && name == "self") return "{fit:self|x}";
        if (name == "nullvalue") return "null";
        return "";
    };
    struct Case {
        const char* format;
        const char* expanded;
    };
    const Case cases[] = {
        {"Stellwert LED 1{ [kv_fit:wavelength_led0 nm]|}", "Stellwert LED 1 [470 nm]"},
        {"Stellwert LED 1{ [kv_fit:wavelength_led1 nm]|}", "Stellwert LED 1"},
        {"Alarm for {yxo_fit:algaename0|class 1}", "Alarm for class 1"},
        {"Ratio {fit:a/b|x}", "Ratio A/b"},
        {"{Fit:a|x}", "x"},  // the capital is decoration: the category is "it"
        {"{ [kv_fit:wavelength_led1 nm]|}", "{ [kv_fit:wavelength_led1 nm]|}"},  // empty: the format itself
        {"{fit:nullvalue|d}", "d"},
        {"no fields", "no fields"},
        {"{fit:self|y} and {fit:a|z}", "{fit:self|x} and A"},
        {"{fit:a|a|b:c}", "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(expandTitleFields(c.format, lookup, "T"), c.expanded) << c.format;
    LogCapture log;
    EXPECT_EQ(testsupport::errorText([&] { expandTitleFields("{fit:a}", lookup, "T"); }),
              "fehlerhafter Formatstring in Datenbank ('|' fehlt)");
    EXPECT_EQ(testsupport::errorText([&] { expandTitleFields("{fit|x}", lookup, "T"); }),
              "fehlerhafter Formatstring in Datenbank (':' fehlt)");
    EXPECT_EQ(testsupport::errorText([&] { expandTitleFields("{fit:a|x", lookup, "T"); }),
              "fehlerhafter Formatstring in Datenbank ('}' fehlt)");
}

TEST_F(CZynModelTest, ParameterSetsOfMeasurements) {
    LogCapture log;
    auto m = loaded();
    EXPECT_EQ(m->getLatestParameterSetTime("KV-1"), s.S2);
    EXPECT_EQ(m->getLatestParameterSetTime("KV-2"), 0.0);
    EXPECT_EQ(m->findParameterSetTime(123.0, "KV-2"), 123.0);
    EXPECT_EQ(m->getDaObParameterSet("KV-1"), (std::vector<double>{s.S1, s.S2}));
    EXPECT_EQ(m->getParameterSetTime(s.A0, ""), s.S1);
    EXPECT_EQ(m->getParameterSetTime(s.B0, ""), s.S1);  // recalculated with S1
    EXPECT_EQ(m->getParameterSetTime(s.A1, ""), 999999.0);  // two fittings
    EXPECT_NE(log.text().find("Anzahl Fittingeinträge:2"), std::string::npos);
    EXPECT_EQ(m->getParameterSetTimeUsed(s.A0), s.S1);
    EXPECT_EQ(m->getParameterSetTimeUsed(s.B0), s.S1);
    EXPECT_EQ(m->getParameterSetTimeUsed(0.0), 0.0);
    EXPECT_EQ(m->getMaxParameterSetDateForLastMeasurementDate(), s.S2);
    EXPECT_EQ(m->getOldestMeasurementTime(""), s.A0);
    EXPECT_EQ(m->getNewestMeasurementTime(""), s.B1);
    EXPECT_EQ(m->getNewestMeasurementTime("KV-2"), 25569.0);
    // The value of a parameter in the set each measurement used.
    std::vector<double> wavelengths;
    for (unsigned r = 0; r < 5; ++r) wavelengths.push_back(m->getUsedParameterValue(r, "wavelength_led0", false, -1));
    EXPECT_EQ(wavelengths, (std::vector<double>{470, 470, 470, 480, 480}));
    EXPECT_EQ(m->getUsedParameterValue(5, "wavelength_led0", false, -1), -1.0);
    EXPECT_TRUE(std::isnan(m->getUsedParameterValue(0, "algaename1", false, -1)));
    // Marking the fittings of the loaded range.
    ASSERT_TRUE(m->setParameterSetTimeUsed(s.S2));
    EXPECT_EQ(m->getParameterSetTime(s.A0, ""), s.S2);
    ASSERT_TRUE(m->setParameterSetTimeUsed(0.0));
    m->reload();
    EXPECT_FALSE(m->getFlag());
    EXPECT_EQ(m->getParameterSetTime(s.B0, ""), s.S2);
    // A unit type without parameter catalogue.
    m->setUnitType("vq");
    EXPECT_EQ(testsupport::errorText([&] { m->getCachedDaObDataParaSet(s.S1, "kv_fit", 0, ""); }),
              "Gerätetyp noch nicht nicht Implementiert");
}

TEST_F(CZynModelTest, CataloguesAndFields) {
    auto m = connected();
    EXPECT_EQ(m->getNumUnits("kv"), 3);  // template units left out
    EXPECT_EQ(m->getUnitTypeOfUnit("kv"), "kv");  // the template unit itself
    EXPECT_EQ(m->getUnitTypeOfUnit("KV-3"), "kv");
    EXPECT_EQ(m->getUnitTypeOfUnit("none"), "");
    EXPECT_EQ(m->getNumDeviceTypes(true), 1);
    EXPECT_EQ(m->getUnitTypeOfUnit(""), "");  // one unit type in use, but three units
    m->load("kv", "KV-1", kDay, kDay + 1, false);
    auto fields = m->getFields("kv", "xy", "undef");
    const int expected = count(path,
                               "select * from T_Co_ViewProperty vp, T_Co_Unit cou where vp.ID_Co_Unit = cou.ID_Co_Unit"
                               " and cou.Name = 'kv' and vp.Type in (2, 3, 6, 7) and vp.CallerType in (1, 3)"
                               " and vp.UseLevel >= 1");
    ASSERT_EQ(static_cast<int>(fields.size()), expected);
    auto conc = std::find_if(fields.begin(), fields.end(), [](const FieldDescription& f) { return f.name == "conc0"; });
    ASSERT_NE(conc, fields.end());
    EXPECT_EQ(conc->title, "Greens [" + conc->unit + "]");
    LogCapture log;
    EXPECT_EQ(testsupport::errorText([&] { m->getFields("kv", "table", "undef"); }), "unbekannter ViewType: table");
}

TEST_F(CZynModelTest, SelectionFollowsItsMeasurementsThroughSortAndReload) {
    auto m = loaded();
    RecordingObserver observer;
    m->addObserver(&observer, false);
    m->setSort("ResultKVList", "conc0", false, true);  // B0, A0, A2, A1, B1
    m->setSelection({1, 2}, true);
    EXPECT_TRUE(m->isSelected(0, false));
    EXPECT_TRUE(m->isSelected(1, true));
    EXPECT_FALSE(m->isSelected(3, false));
    EXPECT_EQ(m->getSelectedTimes(), (std::vector<double>{s.A0, s.A2}));
    // A wider range moves the rows; the marks stay with their measurements.
    m->load("kv", "KV-1", kDay - 1, kDay + 1, false);
    EXPECT_EQ(m->getSelectedTimes(), (std::vector<double>{s.A0, s.A2}));
    m->load("kv", "KV-1", s.A2, kDay + 1, false);  // A0 leaves the range
    EXPECT_EQ(m->getSelectedTimes(), (std::vector<double>{s.A2}));
    observer.hints.clear();
    m->setSelection({99}, false);
    EXPECT_TRUE(m->getSelectedTimes().empty());
    EXPECT_EQ(observer.hints, (std::vector<int>{0}));
}

// A range that follows live data (rows leave at the front, new and changed rows are read from
// the changed time on) holds what a full load of the same range holds: every cell of every
// list read before, the column ranges, the data times, the marks and the recalculated flag.
// A range that does not move forward is loaded in full.
TEST_F(CZynModelTest, ARangeFollowingLiveDataHoldsWhatAFullLoadHolds) {
    const char* lists[] = {"MeasurementList", "ResultKVList", "RawDataKVList", "CommentKVList"};
    auto m = connected();
    ASSERT_EQ(m->load("kv", "KV-1", kDay, clock(10, 40), false), 3);  // A0, A1, A2
    for (const char* list : lists) ASSERT_NE(m->selectData(list), nullptr);
    m->setSelection({2}, false);  // A2
    RecordingObserver observer;
    m->addObserver(&observer, false);
    const auto write = [&](double t, double conc0, bool added) {
        CZynImportModel w;
        ASSERT_TRUE(w.connect(path));
        ASSERT_TRUE(w.begin());
        if (added) {
            ASSERT_EQ(w.addMeasurement("KV-1", t, 20 / 1440.0, false), 1);
            ASSERT_TRUE(w.addData("KV-1", t, "RawDataKVList", {{"datetime", Variant(t)}, {"led0", Variant(conc0 + 100)}}));
        }
        ASSERT_TRUE(w.addData("KV-1", t, "ResultKVList", {{"conc0", Variant(conc0)}, {"conctotal", Variant(conc0 * 2)}}));
        w.commit();
    };
    struct Step {
        double from, to, since;
        double written;  // a measurement written (or, before `to`, changed) first; 0 none
        double conc0;
    };
    const Step steps[] = {
        {clock(10, 10), clock(12, 10), s.B0, 0.0, 0.0},               // A0 leaves with the smallest conctotal, B0 comes
        {clock(10, 10), clock(13, 0), s.B1, clock(12, 40), 50.0},     // B1 and a new measurement with the largest values
        {clock(10, 20), clock(13, 0), s.A2, s.A2, -3.0},              // A1 leaves, A2 changed: read again
        {clock(10, 20), clock(14, 0), clock(12, 40), clock(13, 30), 4.0},
        {clock(12, 30), clock(15, 0), clock(13, 30), 0.0, 0.0},       // all but two leave
        {clock(9, 0), clock(15, 0), clock(13, 30), 0.0, 0.0},         // moves back: loaded in full
    };
    bool marked = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.from);
        if (step.written > 0.0) write(step.written, step.conc0, step.written > m->getLastDataTime());
        observer.hints.clear();
        const int rows = m->loadFollowing(step.from, step.to, step.since);
        EXPECT_EQ(observer.hints, (std::vector<int>{0}));
        auto full = connected();
        ASSERT_EQ(rows, full->load("kv", "KV-1", step.from, step.to, false));
        ASSERT_EQ(m->getNumMeasurements(), rows);
        EXPECT_EQ(m->getSelectFrom(), step.from);
        EXPECT_EQ(m->getSelectTo(), step.to);
        EXPECT_EQ(m->getFirstDataTime(), full->getFirstDataTime());
        EXPECT_EQ(m->getLastDataTime(), full->getLastDataTime());
        EXPECT_EQ(m->getFlag(), full->getFlag());
        for (const char* list : lists) {
            DataTable* mine = m->selectData(list);
            DataTable* theirs = full->selectData(list);
            ASSERT_TRUE(mine && theirs);
            ASSERT_EQ(mine->getRowCount(), theirs->getRowCount());
            for (int c = 0; c < theirs->getColCount(); ++c) {
                const std::string column = theirs->getColName(c);
                SCOPED_TRACE(std::string(list) + "." + column);
                for (int r = 0; r < theirs->getRowCount(); ++r) EXPECT_EQ(mine->getAsString(r, c, "-"), theirs->getAsString(r, c, "-"));
                EXPECT_EQ(m->getColumnValueA(list, column), full->getColumnValueA(list, column));
                EXPECT_EQ(m->getColumnValueB(list, column), full->getColumnValueB(list, column));
            }
        }
        // The mark stays with its measurement until it leaves the range.
        marked = marked && step.from <= s.A2;
        EXPECT_EQ(m->getSelectedTimes(), (marked ? std::vector<double>{s.A2} : std::vector<double>{}));
    }
}

TEST_F(CZynModelTest, SessionNavigation) {
    auto m = connected();
    struct Step {
        bool next;
        double from, to;
    };
    m->load("kv", "KV-1", s.A0, s.A2, false);
    const Step steps[] = {{true, s.B0, s.B1}, {true, s.B0, s.B1}, {false, s.A0, s.A2}, {false, s.A0, s.A2}};
    for (const auto& step : steps) {
        step.next ? m->selectDataNextSession() : m->selectDataPrevSession();
        EXPECT_EQ(m->getSelectFrom(), step.from);
        EXPECT_EQ(m->getSelectTo(), step.to);
    }
    EXPECT_EQ(m->getNumMeasurements(), 3);
    // With a gap of 0 minutes every measurement is a session of its own.
    iniStore()->setParam("measurementinterval", Variant(0));
    m->selectDataNextSession();
    EXPECT_EQ(m->getSelectFrom(), s.B0);
    EXPECT_EQ(m->getSelectTo(), s.B0);
    // A missing or garbled interval reads as the default of 5 minutes instead of throwing.
    for (const Variant& bad : {Variant(), Variant("abc")}) {
        iniStore()->setParam("measurementinterval", bad);
        EXPECT_NO_THROW(m->load("kv", "KV-1", s.A0, s.A2, false));
        EXPECT_NO_THROW(m->selectDataNextSession());
    }
}

TEST_F(CZynModelTest, DeletionRemovesEveryListOfTheMeasurementsAtOnce) {
    auto m = loaded();
    RecordingObserver observer;
    m->addObserver(&observer, false);
    // Nothing of the loaded range: nothing happens.
    EXPECT_FALSE(m->deleteData({kDay + 5}));
    EXPECT_TRUE(observer.hints.empty());
    // Held by another session: nothing is written.
    ZynDBSessionManager::getInstance()->reserveTransaction(path, "other");
    EXPECT_FALSE(m->deleteData({s.A1}));
    ZynDBSessionManager::getInstance()->releaseTransaction(path, "other");
    EXPECT_EQ(count(path, "select * from T_Measurement"), 7);

    // A failing save rolls back the lists saved before it.
    {
        auto c = open(path);
        ASSERT_EQ(c->execTransSQL("CREATE TRIGGER TR_TEST_KEEP BEFORE DELETE ON T_Measurement"
                                  " BEGIN SELECT RAISE(ABORT, 'kept'); END"), 0);
        c->close();
    }
    LogCapture log;
    EXPECT_FALSE(m->deleteData({s.A1, s.B1}));
    EXPECT_EQ(count(path, "select * from T_RawData_KV"), 5);
    EXPECT_EQ(count(path, "select * from T_Result_KV"), 6);
    EXPECT_EQ(count(path, "select * from T_Map_Measurement_ParameterSet"), 6);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    {
        auto c = open(path);
        ASSERT_EQ(c->execTransSQL("DROP TRIGGER TR_TEST_KEEP"), 0);
        c->close();
    }
    // The failed attempt left no marks behind: only the times asked for go.
    ASSERT_TRUE(m->deleteData({s.A0}));
    EXPECT_EQ(m->getMeasurementTimes(), (std::vector<double>{s.A1, s.A2, s.B0, s.B1}));
    EXPECT_EQ(count(path, "select * from T_Measurement"), 6);
    ASSERT_TRUE(m->deleteData({s.A1, s.B1}));
    EXPECT_EQ(m->getMeasurementTimes(), (std::vector<double>{s.A2, s.B0}));
    EXPECT_EQ(count(path, "select * from T_RawData_KV"), 2);
    EXPECT_EQ(count(path, "select * from T_Result_KV"), 4);  // KV-3 keeps its two
    EXPECT_EQ(count(path, "select * from T_Comment_KV"), 1);
    EXPECT_EQ(count(path, "select * from T_Map_Measurement_ParameterSet"), 2);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_FALSE(observer.hints.empty());
}

TEST_F(CZynModelTest, TextExportOfAView) {
    auto m = loaded();
    TestView view(m.get(), {{"MeasurementList", "DateTime", "date", true},
                            {"ResultKVList", "{kv_fit:algaename0|A}", "x", false},
                            {"ResultKVList", "conctotal", "ug/l", false}});
    // The names are expanded with the unit's newest set; the cells come from the view.
    TestView cells(m.get(), {{"MeasurementList", "ID_Measurement", "", true},
                             {"ResultKVList", "conc0", "", false},
                             {"ResultKVList", "conctotal", "", false}});
    view.exportUnit.setSeparator(";");
    std::string text = m->getAsciiExport(&view, false, 3);
    EXPECT_EQ(text, "DateTime;Greens;conctotal\r\ndate;x;ug/l\r\n");
    cells.exportUnit.setSeparator(";");
    const std::string all = m->getAsciiExport(&cells, false, 4);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 5);
    EXPECT_NE(all.find(";5;10\r\n"), std::string::npos);
    m->setSelection({0}, false);
    EXPECT_EQ(m->getAsciiExport(&cells, true, 0x24).find("\r\n"), std::string::npos);  // one line, no end
    EXPECT_EQ(m->getAsciiExport(&cells, true, 0x34), "5;10");  // without the date column
    m->setSelection({0, 2}, false);
    EXPECT_EQ(m->getAsciiExport(&cells, true, 0x34), "5;10\r\n7;12\r\n");
    EXPECT_EQ(m->getAsciiExport(nullptr, false, 7), "");
}

TEST_F(CZynModelTest, ObserversInOrder) {
    auto m = connected();
    std::vector<std::string> order;
    RecordingObserver a("A", &order), b("B", &order);
    m->addObserver(&a, false);
    m->addObserver(&b, true);
    m->addObserver(&a, true);  // already there
    RecordingObserver never;
    m->removeObserver(&never);
    m->notifyObservers(0);
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
    m->removeObserver(&b);
    order.clear();
    m->notifyObservers(1);
    EXPECT_EQ(order, (std::vector<std::string>{"A"}));
    EXPECT_EQ(a.hints, (std::vector<int>{0, 1}));
}

// An observer that removes itself while it is told.
class LeavingObserver : public CZynModelObserverInterface {
public:
    explicit LeavingObserver(CZynModel* m) : model(m) {}
    void modelChanged(int) override {
        ++calls;
        model->removeObserver(this);
    }
    CZynModel* model;
    int calls = 0;
};

TEST_F(CZynModelTest, AnObserverLeavingDuringANotificationDoesNotSkipTheNext) {
    auto m = connected();
    LeavingObserver leaving(m.get());
    RecordingObserver after;
    m->addObserver(&leaving, false);
    m->addObserver(&after, false);
    m->notifyObservers(0);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(after.hints.size(), 1u);
}

}  // namespace
