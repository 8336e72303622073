// The lists of the laboratory analysers, the handhelds and the fish-tank monitor on files made
// by the creation script, every write checked with SQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/units/UnitDataLists.h"
#include "support/CaptureStdout.h"
#include "support/ErrorText.h"
#include "support/FacadeFixture.h"

namespace {

using testsupport::errorText;

// "led{0..7}_f conc0" gives led0_f ... led7_f, conc0.
std::vector<std::string> expand(const std::string& spec) {
    // A word without braces passes through as it is. With them, "led{0..7}_f_det1" is cut into the
    // prefix "led", the bounds 0 and 7 and the suffix "_f_det1", and gives led0_f_det1 to
    // led7_f_det1. An empty spec gives an empty vector, so an empty string in kLists means no such
    // columns.
    std::vector<std::string> out;
    std::istringstream words(spec);
    for (std::string w; words >> w;) {
        const auto open = w.find('{');
        if (open == std::string::npos) {
            out.push_back(w);
            continue;
        }
        // Only the first brace pair of a word is read; whatever follows its closing brace is
        // copied as the suffix, so a second range in the same word would not be expanded.
        const auto dots = w.find("..", open), close = w.find('}', open);
        const int first = std::stoi(w.substr(open + 1, dots - open - 1));
        const int last = std::stoi(w.substr(dots + 2, close - dots - 2));
        for (int n = first; n <= last; ++n) out.push_back(w.substr(0, open) + std::to_string(n) + w.substr(close + 1));
    }
    return out;
}

// One row of expectations per list; each LabListEach test runs once for each row. The column specs
// are in the notation of expand().
struct LabList {
    const char* list;
    const char* unitType;
    const char* table;
    // The order counts: ColumnsTypesAndParameterErrors compares names by position, starting at
    // column 3.
    const char* columns;   // after the key, "Name_Unit" and "DateTime", in list order
    const char* integers;  // columns of integer cells
    const char* readOnly;  // read-only value columns
    const char* unlisted;  // table columns the list does not carry
    // Decides the outer-join count in RowsWrittenAndReadBack: of four measurements in the range
    // three have a row, so 3 is expected if this is true and 4 if not.
    bool rowsOnly;         // only measurements with a row, also with the outer join
    // If false, the range test compares the times as a set only and claims nothing about their
    // order.
    bool ordered;          // a range comes ordered by time
    // The first-data flag of a measurement that a new row creates, with the row's flag 1 and null.
    const char* flagFromOne;
    // Both flag fields hold the text that quote() yields in SQL, so a null flag is written "NULL"
    // and a number "0" or "1".
    const char* flagFromNull;
};

// GoogleTest finds this overload through the argument's type and shows the list's name; without it
// the parameter would be printed as raw bytes.
void PrintTo(const LabList& c, std::ostream* os) { *os << c.list; }

// A new list gets its tests by a new row here. Its name also becomes part of the test name, so it
// has to be unique and made of letters, digits and underscores.
const LabList kLists[] = {
    {"RawDataMNDList", "mnd", "T_RawData_MND",
     "datetime_f led{0..7}_f datetime_f0 led{0..7}_f0 datetime_fm raw_conc{0..7}_fm datetime_trans led{0..7}_trans "
     "humidity templed tempsens hardwareerror",
     "", "", "", true, true, "1", "1"},
    {"ResultMNDList", "mnd", "T_Result_MND",
     "conc{0..7}_f conc{0..7}_f0 conc{0..7}_fm genty{0..7} trans{0..7} chisquare_f chisquare_f0 chisquare_fm "
     "conctotal concactive cellcount{0..7}_f cellcount{0..7}_f0 cellcount{0..7}_fm cellcounttotal gentyaverage "
     "transaverage",
     "", "", "", false, true, "1", "1"},
    {"RawDataNQUList", "nqu", "T_RawData_NQU",
     "datetime_f led{0..7}_f_det0 led{0..7}_f_det1 datetime_f0 led{0..7}_f0_det0 led{0..7}_f0_det1 datetime_fm "
     "raw_conc{0..11}_fm datetime_trans led{0..7}_trans humidity templed tempsens hardwareerror led{0..7}_fm_det0 "
     "led{0..7}_fm_det1",
     "hardwareerror", "", "sampletemp", true, true, "NULL", "NULL"},
    {"ResultNQUList", "nqu", "T_Result_NQU",
     "conc{0..11}_f conc{0..11}_f0 conc{0..11}_fm genty{0..11} trans{0..7} chisquare_f chisquare_f0 chisquare_fm "
     "conctotal concactive gentyaverage transaverage cellcount{0..11}_f cellcount{0..11}_f0 cellcount{0..11}_fm "
     "cellcounttotal FirstDataFlag",
     "FirstDataFlag", "cellcounttotal FirstDataFlag", "", false, true, "1", "NULL"},
    {"RawDataWDList", "wd", "T_RawData_WD",
     "datetime led{0..3} raw_turb raw_conc0 raw_conctotal raw_cellcount0 raw_cellcounttotal tempsens raw_depth "
     "FirstDataFlag raw_longitude raw_latitude",
     "", "FirstDataFlag", "", true, true, "1", "NULL"},
    {"ResultWDList", "wd", "T_Result_WD",
     "depth turb conc0 conctotal cellcount0 cellcounttotal FirstDataFlag longitude latitude", "", "FirstDataFlag", "",
     false, false, "1", "NULL"},
    {"RawDataGWList", "gw", "T_RawData_GW",
     "datetime led{0..3} raw_reflect raw_conc{0..2} raw_conctotal raw_cellcount{0..2} raw_cellcounttotal tempsens "
     "raw_longitude raw_latitude FirstDataFlag",
     "FirstDataFlag", "FirstDataFlag", "", true, true, "1", "0"},
    {"ResultGWList", "gw", "T_Result_GW",
     "reflect conc{0..2} conctotal cellcount{0..2} cellcounttotal longitude latitude FirstDataFlag", "FirstDataFlag",
     "FirstDataFlag", "", false, false, "1", "0"},
    {"RawDataJXList", "jx", "T_RawData_JX",
     "lb{0..63} raw_temperature raw_flowrate raw_heating raw_heatingintegral raw_hardwarestat raw_feeding raw_opmode "
     "ticks raw_toprowcoverage",
     "lb{0..63} raw_hardwarestat raw_feeding raw_opmode ticks", "", "", true, true, "NULL", "NULL"},
    {"ResultJXList", "jx", "T_Result_JX",
     "activity specificactivity toprowcoverage row{0..7} temperature flowrate heating heatingintegral toxalarm "
     "hardwarestat flowalarm dooralarm levelalarm feeding opmode",
     "toxalarm hardwarestat flowalarm dooralarm levelalarm feeding opmode", "", "", false, true, "NULL", "NULL"},
};

// Handled apart from the value columns: lists may show it, but it is stored in T_Measurement,
// where flagOf() reads it.
const std::string kFlag = "FirstDataFlag";

// The facade and its connection come from the fixture. What the lists save is checked by plain SQL
// over the same connection, not by reading it back through the list alone.
class LabListsTest : public testsupport::FacadeFixture {
protected:
    // Every row of a table, its columns quoted by SQLite, rows ordered by key.
    std::string snapshot(const std::string& table) {
        // The column names are asked of SQLite, so a snapshot covers a column even if no list
        // knows it.
        auto info = facade->getEmptyDataTable();
        info->setSQL("select name from pragma_table_info(?)");
        info->setSQLParams({Variant(table)});
        info->setColCount(1);
        EXPECT_TRUE(info->load(conn.get()));
        std::string cells;
        for (int r = 0; r < info->getRowCount(); ++r) {
            // For columns a and b this builds quote(a)||','||quote(b). The quoting matters for
            // nulls: an unquoted null would turn the whole concatenation into null, and
            // group_concat would then skip the row.
            cells += (r ? "||','||quote(" : "quote(") + info->getAsString(r, 0) + ")";
        }
        // The sort is by the quoted text, so key 10 comes before key 2. That is enough here,
        // because two snapshots of the same rows sort alike.
        return scalar("select group_concat(c, ';') from (select " + cells + " as c from " + table + " order by 1)");
    }
};

// Adds the helpers that turn the current LabList into test data: fill() and newRow() write values
// through a list, stored() reads them by SQL, and expected() builds the text that stored() should
// give for the same base.
class LabListEach : public LabListsTest, public ::testing::WithParamInterface<LabList> {
protected:
    // The order is that of the list and the flag is left out. sample(), stored() and expected()
    // all index into this same sequence, which is what makes their results comparable.
    std::vector<std::string> values() const {
        std::vector<std::string> out;
        for (const auto& c : expand(GetParam().columns)) {
            if (c != kFlag) out.push_back(c);
        }
        return out;
    }
    // Also answers for the flag, which is an integer cell in the Gowrin lists and in ResultNQUList
    // but a double in the Wendrik lists.
    bool isInteger(const std::string& col) const {
        for (const auto& c : expand(GetParam().integers)) {
            if (c == col) return true;
        }
        return false;
    }
    bool hasFlag() const {
        for (const auto& c : expand(GetParam().columns)) {
            if (c == kFlag) return true;
        }
        return false;
    }
    // A distinct value per value column: integers for integer cells, else a double.
    Variant sample(std::size_t index, double base) const {
        // Index 3 with base 200 gives 203 in an integer cell and 203.25 in a double cell. The
        // longest list, ResultNQUList, has 100 value columns, so rows whose bases lie 100 apart
        // share no value, and a swapped column or row shows up. A quarter is exact in binary, so
        // its text is stable.
        const std::string col = values()[index];
        if (isInteger(col)) return Variant(static_cast<int>(base) + static_cast<int>(index));
        return Variant(base + static_cast<double>(index) + 0.25);
    }
    // The stored values of the measurement at `time`, as SQLite quotes them.
    std::string stored(double time) {
        // The measurement is found by time alone, without the unit. A test must therefore not use
        // one time for two units if it calls this.
        std::string cells;
        for (const auto& c : values()) cells += (cells.empty() ? "quote(rd." : "||','||quote(rd.") + c + ")";
        return scalar("select " + cells + " from " + std::string(GetParam().table) +
                          " rd join T_Measurement m on m.ID_Measurement = rd.ID_Measurement where m.DateTime = ?",
                      {Variant(time)});
    }
    // The comma matches the separator that stored() puts between the cells.
    std::string expected(double base) const {
        std::string out;
        for (std::size_t i = 0; i < values().size(); ++i) out += (i ? "," : "") + sample(i, base).getAsString();
        return out;
    }
    // Read-only columns are written as well, such as cellcounttotal in ResultNQUList: the
    // attribute does not hold back setValue, and the value is expected in the table after the
    // save.
    void fill(DataTable& t, int row, double base) {
        for (std::size_t i = 0; i < values().size(); ++i) t.setValue(row, values()[i], sample(i, base));
    }
    // Leaves the flag unset, so a caller who wants one sets it on the returned row index. The time
    // need not belong to a stored measurement, since the save creates a missing one.
    int newRow(DataTable& t, const std::string& unit, double time, double base) {
        int r = t.insertDataSet();
        t.setValue(r, "Name_Unit", Variant(unit));
        t.setValue(r, "DateTime", Variant(time));
        fill(t, r, base);
        return r;
    }
    // Like stored(), this looks up by time only. The quoting tells a null flag ("NULL") from a
    // measurement that does not exist.
    std::string flagOf(double time) {
        return scalar("select quote(FirstDataFlag) from T_Measurement where DateTime = ?", {Variant(time)});
    }
};

TEST_P(LabListEach, ColumnsTypesAndParameterErrors) {
    const LabList& c = GetParam();
    testsupport::CaptureStdout quiet;
    // The key column is named after the kind of list, read from the start of the list's name.
    std::vector<std::string> names{std::string(c.list).find("Result") == 0 ? "ID_Result" : "ID_RawData", "Name_Unit",
                                   "DateTime"};
    for (const auto& n : expand(c.columns)) names.push_back(n);
    std::set<std::string> readOnly{names[0], "Name_Unit", "DateTime"};
    for (const auto& n : expand(c.readOnly)) readOnly.insert(n);
    // The cell count list has the same columns, types and read-only marks as ResultNQUList, so it
    // is checked against the same row instead of having its own.
    std::vector<std::string> lists{c.list};
    if (std::string(c.list) == "ResultNQUList") lists.push_back("ResultNQUCellCountList");
    for (const auto& name : lists) {
        auto t = facade->getDataTable(name, {Variant("U"), Variant(1.0)});
        EXPECT_EQ(t->getTableName(), name);
        ASSERT_EQ(t->getColCount(), static_cast<int>(names.size())) << name;
        for (int col = 0; col < t->getColCount(); ++col) {
            const std::string& n = names[static_cast<std::size_t>(col)];
            EXPECT_EQ(t->getColName(col), n) << name << " column " << col;
            // Column 0 is the integer key and column 1 the unit's name; column 2, the time, falls
            // through to double because no integers entry names it.
            const int type = col == 0 || isInteger(n) ? Variant::Int : col == 1 ? Variant::String : Variant::Double;
            EXPECT_EQ(t->getColType(col), type) << name << " " << n;
            EXPECT_EQ(t->getColAttributRO(col), readOnly.count(n) > 0) << name << " " << n;
        }
        EXPECT_EQ(errorText([&] { facade->getDataTable(name); }), "UnitName für Measurement nicht angegeben.");
        // Three forms of a bad time: none given, a number that is refused as a date, and a text
        // with a decimal comma.
        for (const VariantList& p : {VariantList{Variant("U")}, VariantList{Variant("U"), Variant(999999.0)},
                                     VariantList{Variant("U"), Variant("1,5")}}) {
            // The message carries c.list and not the requested name, so ResultNQUCellCountList
            // reports its error as 'ResultNQUList'.
            EXPECT_EQ(errorText([&] { facade->getDataTable(name, p); }),
                      "MeasurementDateTime nicht angegeben: '" + std::string(c.list) + "'");
        }
    }

    // The list carries every column of its table but its key, the measurement and the unlisted ones.
    std::set<std::string> listed(names.begin(), names.end()), created;
    // Unit, time and flag are shown by the list but are not compared as columns of its table. The
    // table holds ID_Measurement instead, which is added below.
    listed.erase("Name_Unit");
    listed.erase("DateTime");
    listed.erase(kFlag);
    listed.insert("ID_Measurement");
    for (const auto& n : expand(c.unlisted)) listed.insert(n);
    auto info = facade->getEmptyDataTable();
    info->setSQL("select name from pragma_table_info(?)");
    info->setSQLParams({Variant(c.table)});
    info->setColCount(1);
    ASSERT_TRUE(info->load(conn.get()));
    for (int r = 0; r < info->getRowCount(); ++r) created.insert(info->getAsString(r, 0));
    // Comparing sets finds a difference in either direction: a listed column the table lacks, and
    // a table column nobody listed.
    EXPECT_EQ(listed, created);
}

TEST_P(LabListEach, TheCatalogueDescribesColumnsOfTheList) {
    const LabList& c = GetParam();
    const std::vector<std::string> names = expand(c.columns);
    auto rows = facade->getEmptyDataTable();
    rows->setSQL("select Name from T_Co_ViewProperty where DaObName = ?");
    rows->setSQLParams({Variant(c.list)});
    rows->setColCount(1);
    ASSERT_TRUE(rows->load(conn.get()));
    // Without this check the loop below would pass on a list that has no catalogue entries at all.
    EXPECT_GT(rows->getRowCount(), 0);
    for (int r = 0; r < rows->getRowCount(); ++r) {
        const std::string name = rows->getAsString(r, 0);
        // The analysers' result rows also describe the Fm concentrations of their raw data.
        const bool rawFm = name.rfind("raw_conc", 0) == 0 && std::string(c.list).rfind("Result", 0) == 0 &&
                           std::string(c.unitType) != "jx";
        EXPECT_TRUE(rawFm || std::find(names.begin(), names.end(), name) != names.end()) << name;
    }
}

TEST_P(LabListEach, RowsWrittenAndReadBack) {
    const LabList& c = GetParam();
    // The name contains a quote and a complete statement. It has to get through saving, loading
    // and deleting as plain data, or the lookups fail or the table is gone.
    const std::string unit = "O'Brien'); DROP TABLE " + std::string(c.table) + "; --";
    // The times are compared exactly. Cut to 15 digits, t1 would become 45123.1234567890, which is
    // a different double and would miss its measurement.
    const double t1 = 45123.123456789012, t2 = t1 + 1, t3 = t1 + 2, t4 = t1 + 3;  // more digits than 15
    addUnit(unit, c.unitType);
    addUnit("V", c.unitType);
    addMeasurement(unit, t1);
    // t3 gets a measurement but no row, so it is the one that tells the outer join from the plain
    // range.
    addMeasurement(unit, t3);

    // New rows: one of a stored measurement, two whose measurements the save creates.
    auto t = facade->getDataTable(c.list, {Variant(unit), Variant(t1)});
    newRow(*t, unit, t1, 100);
    int r2 = newRow(*t, unit, t2, 200);
    // The Wendrik lists load the flag into a double cell.
    if (hasFlag()) t->setValue(r2, kFlag, std::string(c.unitType) == "wd" ? Variant(1.0) : Variant(1));
    // No flag is set on this row; it covers the flagFromNull case.
    newRow(*t, unit, t4, 300);
    // A row of another unit can be saved through a list opened for the first one. It must stay out
    // of the range loaded below.
    newRow(*t, "V", t1 - 1, 400);
    ASSERT_TRUE(t->save(conn.get()));
    EXPECT_EQ(t->getTrans(0), 's');
    EXPECT_EQ(stored(t1), expected(100));
    EXPECT_EQ(stored(t2), expected(200));
    EXPECT_EQ(count(c.table), 4);
    // Two measurements existed, t1 and t3; the save adds t2, t4 and the one of unit V.
    EXPECT_EQ(count("T_Measurement"), 5);
    // The measurement at t1 was there before the save, so its own flag stays.
    EXPECT_EQ(flagOf(t1), "0");
    EXPECT_EQ(flagOf(t2), c.flagFromOne);
    EXPECT_EQ(flagOf(t4), c.flagFromNull);

    // Loading: one time, a range, the range with the outer join.
    auto single = load(c.list, {Variant(unit), Variant(t2)});
    ASSERT_EQ(single->getRowCount(), 1);
    EXPECT_EQ(single->getAsString(0, "Name_Unit"), unit);
    EXPECT_EQ(single->getAsDouble(0, "DateTime"), t2);
    for (std::size_t i = 0; i < values().size(); ++i) {
        EXPECT_EQ(single->getValue(0, values()[i]).getAsString(), sample(i, 200).getAsString()) << values()[i];
    }
    // Both ends belong to the range: t1 and t4 themselves are expected back.
    auto range = load(c.list, {Variant(unit), Variant(t1), Variant(t4)});
    std::set<double> times;
    for (int r = 0; r < range->getRowCount(); ++r) times.insert(range->getAsDouble(r, "DateTime"));
    EXPECT_EQ(times, (std::set<double>{t1, t2, t4}));
    if (c.ordered) {
        for (int r = 1; r < range->getRowCount(); ++r) {
            EXPECT_LT(range->getAsDouble(r - 1, "DateTime"), range->getAsDouble(r, "DateTime"));
        }
    }
    auto outer = load(c.list, {Variant(unit), Variant(t1), Variant(t4), Variant(true)});
    EXPECT_EQ(outer->getRowCount(), c.rowsOnly ? 3 : 4);
    // The flag was saved as 1 at t2. The Wendrik and Gowrin lists read it back from the
    // measurement, while ResultNQUList leaves its cell null.
    if (hasFlag() && std::string(c.list) != "ResultNQUList") {
        EXPECT_EQ(single->getValue(0, kFlag).getAsDouble(), 1.0);
    } else if (hasFlag()) {
        EXPECT_TRUE(single->isNull(0, kFlag));  // not taken from the measurement
    }

    // An update writes every value column, found by key; the measurement stays as it was.
    const std::string measurementsBefore = snapshot("T_Measurement");
    fill(*single, 0, 500);
    // The measurement has flag 1, so writing 0 here would show in the snapshot if an update passed
    // the flag on.
    if (hasFlag()) single->setValue(0, kFlag, Variant(0));
    ASSERT_TRUE(single->save(conn.get()));
    EXPECT_EQ(stored(t2), expected(500));
    EXPECT_EQ(stored(t1), expected(100));
    EXPECT_EQ(snapshot("T_Measurement"), measurementsBefore);

    // A delete goes by unit and time, whatever the key says; the measurement stays.
    single->setValueUnmarked(0, 0, Variant(999));
    single->removeDataSet(0);
    ASSERT_TRUE(single->save(conn.get()));
    EXPECT_EQ(stored(t2), "");
    EXPECT_EQ(count(c.table), 3);
    // Still the five measurements from the first save, although the row at t2 is gone.
    EXPECT_EQ(count("T_Measurement"), 5);
}

TEST_P(LabListEach, AFailingRowLeavesNothing) {
    const LabList& c = GetParam();
    addUnit("U", c.unitType);
    auto first = facade->getDataTable(c.list, {Variant("U"), Variant(1.0)});
    newRow(*first, "U", 1.0, 100);
    newRow(*first, "U", 2.0, 200);
    ASSERT_TRUE(first->save(conn.get()));
    // Taken after the two good rows are stored; each failed save below has to lead back to exactly
    // this state.
    const std::string rows = snapshot(c.table), measurements = snapshot("T_Measurement");
    testsupport::CaptureStdout quiet;

    // A row whose measurement is missing cannot be deleted.
    auto missing = load(c.list, {Variant("U"), Variant(1.0)});
    // Column 2 is the time. Moving it to 7.0, where no measurement exists, makes the lookup before
    // the delete fail.
    missing->setValueUnmarked(0, 2, Variant(7.0));
    missing->removeDataSet(0);
    EXPECT_EQ(errorText([&] { missing->save(conn.get()); }),
              "Sektion:\t'd' Pos:\t1.1 Text:\t'ID_Measurement' konnte nicht ermittlet werden'\nDB-Error: ");

    // A changed, a deleted and a new row (with a new measurement) go with the failing last row.
    auto t = load(c.list, {Variant("U"), Variant(0.0), Variant(5.0)});
    ASSERT_EQ(t->getRowCount(), 2);
    fill(*t, 0, 900);
    t->removeDataSet(1);
    newRow(*t, "U", 3.0, 300);
    // No unit has this name, so the save fails at its last row, after the update, the delete and
    // the first insert have been tried.
    newRow(*t, "nobody", 4.0, 400);
    auto marks = [&] {
        std::string m;
        for (int r = 0; r < t->getRowCount(); ++r) m += t->getTrans(r);
        return m;
    };
    EXPECT_EQ(errorText([&] { t->save(conn.get()); }),
              "Sektion:\t'i' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'\nDB-Error: ");
    // The marks of all four rows survive the failure, so the same table can be saved again, which
    // the savepoint part below relies on.
    EXPECT_EQ(marks(), "udii");
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(snapshot(c.table), rows);
    EXPECT_EQ(snapshot("T_Measurement"), measurements);

    // A second row for one measurement fails at its insert.
    auto twice = facade->getDataTable(c.list, {Variant("U"), Variant(1.0)});
    newRow(*twice, "U", 1.0, 100);
    const std::string failed = errorText([&] { twice->save(conn.get()); });
    // Only the first line is compared, as the lines after it carry further error text.
    EXPECT_EQ(failed.substr(0, failed.find('\n')),
              "Sektion:\t'i' Pos:\t4 Text:\tEs konnte kein Eintrag in '" + std::string(c.table) + "' angelegt werden");

    // Inside the caller's savepoint the failed save takes back its own rows only.
    ASSERT_EQ(conn->savepoint("import"), 0);
    // Belongs to the caller and not to the list, so it must survive the failed save.
    addMeasurement("U", 6.0);
    EXPECT_NE(errorText([&] { t->save(conn.get()); }), "no error");
    EXPECT_TRUE(conn->savepointOpen());
    ASSERT_EQ(conn->releaseSavepoint("import"), 0);
    EXPECT_EQ(snapshot(c.table), rows);
    // The measurements at 1.0 and 2.0 plus the caller's at 6.0. The one at 3.0, which the failed
    // save had created, is gone.
    EXPECT_EQ(count("T_Measurement"), 3);
}

INSTANTIATE_TEST_SUITE_P(Lists, LabListEach, ::testing::ValuesIn(kLists),
                         [](const auto& p) { return std::string(p.param.list); });

TEST_F(LabListsTest, NequiraCellCountListWritesOnlyTheCellCounts) {
    addUnit("U", "nqu");
    auto all = facade->getDataTable("ResultNQUList", {Variant("U"), Variant(1.0)});
    int r = all->insertDataSet();
    all->setValue(r, "Name_Unit", Variant("U"));
    all->setValue(r, "DateTime", Variant(1.0));
    // Starts after key, unit and time and stops before the flag, which is the last column of this
    // list.
    for (int col = 3; col < all->getColCount() - 1; ++col) all->setValue(r, col, Variant(1.5));
    ASSERT_TRUE(all->save(conn.get()));

    auto counts = load("ResultNQUCellCountList", {Variant("U"), Variant(1.0)});
    ASSERT_EQ(counts->getRowCount(), 1);
    // Each value column is set to 7, not just the cell counts. The SQL below then shows that the
    // other columns kept 1.5, so the list drops those changes.
    for (int col = 3; col < counts->getColCount() - 1; ++col) counts->setValue(0, col, Variant(7.0));
    ASSERT_TRUE(counts->save(conn.get()));
    EXPECT_EQ(scalar("select count(*) from T_Result_NQU where cellcount0_f = 7 and cellcount11_fm = 7 and "
                     "cellcounttotal = 7 and conc0_f = 1.5 and genty11 = 1.5 and transaverage = 1.5"),
              "1");

    testsupport::CaptureStdout quiet;
    int n = counts->insertDataSet();
    counts->setValue(n, "Name_Unit", Variant("U"));
    counts->setValue(n, "DateTime", Variant(2.0));
    // This list only updates and deletes. The message spells the name with a small c in "count",
    // and the expected text has to match that.
    EXPECT_EQ(errorText([&] { counts->save(conn.get()); }),
              "Sektion:\t'i' Pos:\t0 Text:\tDatenobjekt 'ResultNQUCellcountList' noch nicht vollständig "
              "implementiert.");
    // The refused insert must not leave a measurement for time 2.0 behind.
    EXPECT_EQ(count("T_Measurement"), 1);

    // A deleted row takes the whole result row.
    counts = load("ResultNQUCellCountList", {Variant("U"), Variant(1.0)});
    counts->removeDataSet(0);
    ASSERT_TRUE(counts->save(conn.get()));
    EXPECT_EQ(count("T_Result_NQU"), 0);
    EXPECT_EQ(count("T_Measurement"), 1);
}

TEST_F(LabListsTest, RawDataUpdatesNeedTheirOwnTime) {
    testsupport::CaptureStdout quiet;
    // The raw data of the Nequira and the Wendrik keep their time stamp; the Gowrin may clear it.
    const struct {
        const char* list;
        const char* unitType;
        const char* time;
        // True if clearing the time stamp in an update has to fail.
        bool refused;
    } cases[] = {{"RawDataNQUList", "nqu", "datetime_f", true},
                 {"RawDataWDList", "wd", "datetime", true},
                 {"RawDataGWList", "gw", "datetime", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // The three cases share one database, so each gets its own unit.
        const std::string unit = std::string("U") + c.unitType;
        addUnit(unit, c.unitType);
        auto t = facade->getDataTable(c.list, {Variant(unit), Variant(1.0)});
        int r = t->insertDataSet();
        t->setValue(r, "Name_Unit", Variant(unit));
        t->setValue(r, "DateTime", Variant(1.0));
        ASSERT_TRUE(t->save(conn.get()));  // a new row may come without one
        t = load(c.list, {Variant(unit), Variant(1.0)});
        // Setting a time is accepted for all three lists; only the step back to null below
        // separates them.
        t->setValue(0, c.time, Variant(2.0));
        ASSERT_TRUE(t->save(conn.get()));
        t->setValue(0, c.time, Variant());
        EXPECT_EQ(errorText([&] { t->save(conn.get()); }), c.refused ? "Undefinierter Wert" : "no error");
    }
}

}  // namespace
