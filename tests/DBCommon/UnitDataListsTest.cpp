/*
 * Checks the unit data lists against an SQLite database: whether each descriptor matches its
 * created table, which columns a list shows, how it loads, and how it saves inserts, updates and
 * deletes. Rows are filled from the descriptors, sent by save and mostly read back through a fresh
 * load, so a test sees what the database holds and not what the table object remembers. The
 * parameterised cases run the same steps for raw and result lists. A unit must exist before rows
 * are inserted for it, while the insert itself creates a measurement that is not there yet.
 * Failure tests compare counts before and after, since a failed save must leave nothing behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/units/UnitDataLists.h"
#include "support/CaptureStdout.h"
#include "support/ErrorText.h"
#include "support/FacadeFixture.h"

namespace {

using testsupport::errorText;
using unitlists::UnitDataList;

// Expected shape of one list, written out by hand so that a change in the descriptors shows up as
// a failed test instead of moving the expectation along with it.
struct ListCase {
    const char* list;
    const char* unitType;
    int columns;
    int flagColumn;
    const char* table;
    bool rowsOnly;  // the outer join lists only measurements with a row
};

// GoogleTest finds this overload by argument lookup and prints the list name in a failure instead
// of the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.list; }

const ListCase kLists[] = {
    {"RawDataKVList", "kv", 26, 16, "T_RawData_KV", true},
    {"ResultKVList", "kv", 32, 24, "T_Result_KV", false},
    {"RawDataHDRList", "hdr", 34, 24, "T_RawData_HDR", true},
    {"ResultHDRList", "hdr", 40, 32, "T_Result_HDR", false},
};

// Throws on an unknown name, so a misspelt list ends the test at once instead of running it on the
// wrong descriptor.
const UnitDataList& descriptor(const std::string& name) {
    for (const auto& l : unitlists::unitDataLists()) {
        if (l.name == name) return l;
    }
    throw std::runtime_error("no list " + name);
}

// The first line of a failure text.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Adds row building to the facade fixture. The helpers take their columns from the descriptors, so
// the same test body serves lists of different width.
class UnitDataListsTest : public testsupport::FacadeFixture {
protected:
    // A distinct value per table column.
    static Variant sample(const UnitDataList& l, std::size_t index, double base = 100.0) {
        // The index counts in tableColumns(), so the column is looked up by name to learn its
        // type. A double column at index 4 gets 100 + 4 + 0.25 = 104.25; an integer column gets 0
        // or 1 by the parity of its index and ignores the base. Quarters are exact in binary, so
        // tests may compare the loaded values for equality.
        for (const auto& c : l.columns) {
            if (c.name == l.tableColumns()[index]) {
                return c.type == Variant::Int ? Variant(static_cast<int>(index % 2)) : Variant(base + index + 0.25);
            }
        }
        return Variant();
    }
    // One new row of `list` with every table column filled.
    void newRow(DataTable& t, const std::string& list, const std::string& unit, double time, double base = 100.0) {
        // The descriptor is that of `list`, but the table may have been opened under an alias.
        // Values are set by column name, so every table column is filled even where the alias will
        // write only some of them.
        const UnitDataList& l = descriptor(list);
        int r = t.insertDataSet();
        t.setValue(r, "Name_Unit", Variant(unit));
        t.setValue(r, "DateTime", Variant(time));
        t.setValue(r, "FirstDataFlag", Variant(1));
        auto cols = l.tableColumns();
        for (std::size_t i = 0; i < cols.size(); ++i) t.setValue(r, cols[i], sample(l, i, base));
    }
    void insertRows(const std::string& list, const std::string& unit, const std::vector<double>& times) {
        // The facade demands a unit and a time even for a table that is only filled, so the first
        // time serves as the parameter; `times` must therefore not be empty. The rows may carry
        // other times, as nothing is loaded here.
        auto t = facade->getDataTable(list, {Variant(unit), Variant(times.front())});
        for (double time : times) newRow(*t, list, unit, time);
        ASSERT_TRUE(t->save(conn.get()));
    }
    // Keeps the row order of the table, so comparing the result also checks the sorting.
    std::vector<double> times(const DataTable& t) {
        std::vector<double> out;
        for (int r = 0; r < t.getRowCount(); ++r) out.push_back(t.getAsDouble(r, "DateTime"));
        return out;
    }
};

TEST_F(UnitDataListsTest, DescriptorsMatchTheCreatedTables) {
    for (const auto& l : unitlists::unitDataLists()) {
        auto info = facade->getEmptyDataTable();
        info->setSQL("select name, pk, type from pragma_table_info(?)");
        info->setSQLParams({Variant(l.table)});
        info->setColCount(3);
        ASSERT_TRUE(info->load(conn.get()));
        // tableColumns() leaves out the row's own key and the link to the measurement, so both are
        // put in first. Were it to list one of them, the duplicate check below would fail.
        std::set<std::string> created, listed{l.key, "ID_Measurement"};
        std::string primaryKey;
        for (int r = 0; r < info->getRowCount(); ++r) {
            created.insert(info->getAsString(r, 0));
            // SQLite numbers key columns from 1 and reports 0 for the others.
            if (info->getAsString(r, 1) == "1") primaryKey = info->getAsString(r, 0);
            // Integer columns load as integers, but for those that the lists read as doubles.
            const std::set<std::string> doublesInLists{
                "RawDataHDRList.airpressurefromfirstdata", "ResultVEQTALList.probe_gvalue",
                "RawDataMNDList.hardwareerror",            "ResultGWList.cellcount0",
                "ResultGWList.cellcount1",                 "ResultGWList.cellcount2",
                "ResultGWList.cellcounttotal",             "ResultWDList.cellcount0",
                "ResultWDList.cellcounttotal"};
            // Gives -1 for the listed exceptions and the size of the column list for a column the
            // list does not read. The range check below skips both, so only columns that are
            // really read have their type compared.
            const int col = doublesInLists.count(l.name + "." + info->getAsString(r, 0))
                                ? -1
                                : std::find_if(l.columns.begin(), l.columns.end(),
                                               [&](const auto& c) { return c.name == info->getAsString(r, 0); }) -
                                      l.columns.begin();
            if (col >= 0 && col < static_cast<int>(l.columns.size())) {
                // Works in both directions: an INTEGER column must be read as Int, and a column of
                // another type must not be.
                EXPECT_EQ(info->getAsString(r, 2) == "INTEGER", l.columns[col].type == Variant::Int)
                    << l.name << ": " << l.columns[col].name;
            }
        }
        for (const auto& c : l.tableColumns()) EXPECT_TRUE(listed.insert(c).second) << l.name << " twice: " << c;
        // The Nequira's raw data keep a sample temperature that its list does not read.
        if (l.name == "RawDataNQUList") listed.insert("sampletemp");
        // Comparing whole sets catches a column missing from the descriptor as well as one missing
        // from the table.
        EXPECT_EQ(listed, created) << l.name;
        EXPECT_EQ(primaryKey, l.key) << l.name;
        EXPECT_TRUE(facade->hasList(l.name));
        for (const auto& a : l.aliases) {
            EXPECT_TRUE(facade->hasList(a.name));
            // An alias names its written columns separately from the list, so a typing error there
            // would otherwise surface only when a row is saved.
            for (const auto& c : a.updates) EXPECT_TRUE(created.count(c)) << a.name << ": " << c;
            for (const auto& c : a.inserts) EXPECT_TRUE(created.count(c)) << a.name << ": " << c;
        }
    }
}

TEST_F(UnitDataListsTest, ListShapesAndParameterErrors) {
    testsupport::CaptureStdout quiet;
    for (const auto& c : kLists) {
        std::vector<std::string> names{c.list};
        // Aliases must show the same columns as their base list, so both go through the same
        // checks.
        for (const auto& a : descriptor(c.list).aliases) names.push_back(a.name);
        for (const auto& name : names) {
            auto t = facade->getDataTable(name, {Variant("U"), Variant(1.0)});
            EXPECT_EQ(t->getTableName(), name);
            ASSERT_EQ(t->getColCount(), c.columns) << name;
            EXPECT_EQ(t->getColName(c.flagColumn), "FirstDataFlag");
            for (int col = 0; col < c.columns; ++col) {
                // The first three columns and the first-data flag are read-only, the rest
                // writable. For RawDataKVList that makes 0, 1, 2 and 16.
                bool readOnly = col <= 2 || col == c.flagColumn;
                EXPECT_EQ(t->getColAttributRO(col), readOnly) << name << " " << t->getColName(col);
            }
            EXPECT_EQ(t->getRowCount(), 0);
            // The message names the base list even when the table was asked for by an alias.
            const std::string noTime = std::string("MeasurementDateTime nicht angegeben: '") + c.list + "'";
            EXPECT_EQ(errorText([&] { facade->getDataTable(name); }), "UnitName für Measurement nicht angegeben.");
            // A missing time, a null, text that is no number and 999999 in either number type all
            // count as no time given.
            for (const VariantList& p :
                 {VariantList{Variant("U")}, VariantList{Variant("U"), Variant()},
                  VariantList{Variant("U"), Variant("abc")}, VariantList{Variant("U"), Variant(999999)},
                  VariantList{Variant("U"), Variant(999999.0)}}) {
                EXPECT_EQ(errorText([&] { facade->getDataTable(name, p); }), noTime) << name;
            }
            // A null unit is a different failure from a missing one and has its own text.
            EXPECT_EQ(errorText([&] { facade->getDataTable(name, {Variant(), Variant(1.0)}); }), "Undefinierter Wert");
        }
    }
    auto kv = facade->getDataTable("RawDataKVList", {Variant("U"), Variant(1.0)});
    auto hdr = facade->getDataTable("RawDataHDRList", {Variant("U"), Variant(1.0)});
    // The same column name has a different type in the two lists, so a type cannot be settled by
    // name alone.
    EXPECT_EQ(kv->getColType(kv->getColIndex("airpressurefromfirstdata")), Variant::Int);
    EXPECT_EQ(hdr->getColType(hdr->getColIndex("airpressurefromfirstdata")), Variant::Double);
}

class UnitDataListEach : public UnitDataListsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(UnitDataListEach, LoadForms) {
    const ListCase& c = GetParam();
    addUnit("U", c.unitType);
    addUnit("V", c.unitType);
    // U gets a measurement at 2.0 but no row for it, which is what tells the outer join from the
    // plain one. V's row at that same time would appear in U's results if the unit were not part
    // of the condition.
    for (double t : {1.0, 2.0, 3.0}) addMeasurement("U", t);
    // The later time goes in first, so the sorted results below cannot come from the order of
    // insertion.
    insertRows(c.list, "U", {3.0, 1.0});
    insertRows(c.list, "V", {2.0});
    using V = std::vector<double>;
    auto single = load(c.list, {Variant("U"), Variant(1.0)});
    EXPECT_EQ(times(*single), V{1.0});
    // A time may also come as numeric text.
    EXPECT_EQ(times(*load(c.list, {Variant("U"), Variant("3")})), V{3.0});
    EXPECT_EQ(times(*load(c.list, {Variant("U"), Variant(0.0), Variant(5.0)})), (V{1.0, 3.0}));
    // As the end of a range 999999 gives an empty table, whereas as the only time it is an error.
    EXPECT_EQ(times(*load(c.list, {Variant("U"), Variant(0.0), Variant(999999.0)})), V{});
    // An explicit false equals leaving the fourth parameter out, and a fifth one changes nothing.
    EXPECT_EQ(times(*load(c.list, {Variant("U"), Variant(0.0), Variant(5.0), Variant(false), Variant(7)})),
              (V{1.0, 3.0}));
    auto outer = load(c.list, {Variant("U"), Variant(0.0), Variant(5.0), Variant(true)});
    if (c.rowsOnly) {
        EXPECT_EQ(times(*outer), (V{1.0, 3.0}));
    } else {
        ASSERT_EQ(times(*outer), (V{1.0, 2.0, 3.0}));
        // Row 1 is the measurement at 2.0 without a result row: its key and first value column are
        // null, while the flag reads as 0.
        EXPECT_TRUE(outer->isNull(1, 0));
        EXPECT_TRUE(outer->isNull(1, 3));
        EXPECT_EQ(outer->getAsInt(1, "FirstDataFlag"), 0);
    }
    // A null end falls back to the single time, still with the outer join. The lone measurement at
    // 2.0 gives one row in a result list and none in a raw list.
    EXPECT_EQ(load(c.list, {Variant("U"), Variant(2.0), Variant(), Variant(true)})->getRowCount(), c.rowsOnly ? 0 : 1);
}

TEST_P(UnitDataListEach, InsertUpdateDelete) {
    const ListCase& c = GetParam();
    const UnitDataList& l = descriptor(c.list);
    addUnit("U", c.unitType);
    // The insert creates the measurement with the row's first-data flag.
    auto t = facade->getDataTable(c.list, {Variant("U"), Variant(7.5)});
    newRow(*t, c.list, "U", 7.5);
    // SQLite columns cannot keep these as usable numbers, so the test expects NaN and infinity to
    // arrive as null, and the text "2.5" to arrive as the number 2.5.
    t->setValue(0, l.tableColumns()[1], Variant(std::numeric_limits<double>::quiet_NaN()));
    t->setValue(0, l.tableColumns()[2], Variant(std::numeric_limits<double>::infinity()));
    t->setValue(0, l.tableColumns()[3], Variant("2.5"));
    ASSERT_TRUE(t->save(conn.get()));
    // A saved row is marked 's', so saving the same table again does not send it twice.
    EXPECT_EQ(t->getTrans(0), 's');
    EXPECT_EQ(scalar("select FirstDataFlag from T_Measurement where DateTime = 7.5"), "1");

    auto loaded = load(c.list, {Variant("U"), Variant(7.5)});
    ASSERT_EQ(loaded->getRowCount(), 1);
    auto cols = l.tableColumns();
    EXPECT_TRUE(loaded->isNull(0, cols[1]));
    EXPECT_TRUE(loaded->isNull(0, cols[2]));
    EXPECT_EQ(loaded->getAsDouble(0, cols[3]), 2.5);
    // Indices 1 to 3 were overwritten above, so the plain samples are compared from 4 on; index 0
    // is covered by the loop after the update.
    for (std::size_t i = 4; i < cols.size(); ++i) {
        EXPECT_EQ(loaded->getAsDouble(0, cols[i]), sample(l, i).getAsDouble()) << cols[i];
    }

    // An update writes every value column and nothing of the measurement.
    for (std::size_t i = 0; i < cols.size(); ++i) loaded->setValue(0, cols[i], sample(l, i, 500.0));
    // The flag belongs to the measurement, so this change must not arrive: after the reload it
    // still reads 1.
    loaded->setValue(0, "FirstDataFlag", Variant(0));
    ASSERT_TRUE(loaded->save(conn.get()));
    auto updated = load(c.list, {Variant("U"), Variant(7.5)});
    for (std::size_t i = 0; i < cols.size(); ++i) {
        EXPECT_EQ(updated->getAsDouble(0, cols[i]), sample(l, i, 500.0).getAsDouble()) << cols[i];
    }
    EXPECT_EQ(updated->getAsInt(0, "FirstDataFlag"), 1);

    // A delete finds the row by unit and time, whatever its key says; the measurement stays.
    updated->setValue(0, 0, Variant(12345));
    updated->removeDataSet(0);
    ASSERT_TRUE(updated->save(conn.get()));
    EXPECT_EQ(count(c.table), 0);
    EXPECT_EQ(count("T_Measurement"), 1);

    // Rows marked 's' and 'x' are not sent.
    auto skipped = facade->getDataTable(c.list, {Variant("U"), Variant(7.5)});
    // The row is new and then removed before any save, so neither an insert nor a delete may go
    // out. Had it been sent, a second measurement at 8.0 would exist.
    newRow(*skipped, c.list, "U", 8.0);
    skipped->removeDataSet(0);
    ASSERT_TRUE(skipped->save(conn.get()));
    EXPECT_EQ(count("T_Measurement"), 1);
}

TEST_P(UnitDataListEach, FailureTexts) {
    const ListCase& c = GetParam();
    const std::string table = c.table;
    addUnit("U", c.unitType);
    insertRows(c.list, "U", {1.0});
    testsupport::CaptureStdout quiet;
    // Tries to save one new row and returns the failure text. With `col` given, one field is
    // replaced after the row was filled, so exactly that field causes the failure.
    auto saveNew = [&](const std::string& unit, double time, const std::string& col = {}, const Variant& v = {}) {
        auto t = facade->getDataTable(c.list, {Variant(unit), Variant(time)});
        newRow(*t, c.list, unit, time);
        if (!col.empty()) t->setValue(0, col, v);
        return errorText([&] { t->save(conn.get()); });
    };
    const std::string insertFailed =
        "Sektion:\t'i' Pos:\t4 Text:\tEs konnte kein Eintrag in '" + table + "' angelegt werden";
    // The unit is looked up first, at position 1. Nothing is found, yet the database itself
    // reports no error, so the text after "DB-Error: " is empty.
    EXPECT_EQ(saveNew("nobody", 2.0),
              "Sektion:\t'i' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'\nDB-Error: ");
    EXPECT_EQ(firstLine(saveNew("U", 1.0)), insertFailed);  // one row per measurement
    // Text with a decimal comma is refused, unlike the "2.5" accepted elsewhere. The measurement
    // at 2.0 must not remain either, which the counts at the end confirm.
    EXPECT_EQ(firstLine(saveNew("U", 2.0, descriptor(c.list).tableColumns()[4], Variant("1,5"))), insertFailed);
    EXPECT_EQ(saveNew("U", 2.0, "Name_Unit", Variant()), "Undefinierter Wert");

    auto loaded = load(c.list, {Variant("U"), Variant(1.0)});
    // Clearing the key unmarked leaves the row's state alone; the next line is what marks it for
    // update. The update finds its row by the key, so a null key fails before any value is
    // written.
    loaded->setValueUnmarked(0, 0, Variant());
    loaded->setValue(0, 4, Variant(9.0));
    EXPECT_EQ(errorText([&] { loaded->save(conn.get()); }), "Undefinierter Wert");
    loaded = load(c.list, {Variant("U"), Variant(1.0)});
    loaded->setValue(0, 4, Variant("none"));
    EXPECT_EQ(errorText([&] { loaded->save(conn.get()); }),
              "Sektion:\t'u' Pos:\t1 Text:\tEs konnte keine Änderung auf '" + table + "' vorgenommen werden.");
    if (c.rowsOnly) {  // a raw row needs its own time
        loaded = load(c.list, {Variant("U"), Variant(1.0)});
        loaded->setValue(0, "datetime", Variant());
        EXPECT_EQ(errorText([&] { loaded->save(conn.get()); }), "Undefinierter Wert");
    }

    auto del = load(c.list, {Variant("U"), Variant(1.0)});
    // Moves the row to time 4.0, where U has no measurement. A delete looks up the unit first and
    // then the measurement, so it gets past the unit and fails at position 1.1.
    del->setValueUnmarked(0, 2, Variant(4.0));
    del->removeDataSet(0);
    EXPECT_EQ(firstLine(errorText([&] { del->save(conn.get()); })),
              "Sektion:\t'd' Pos:\t1.1 Text:\t'ID_Measurement' konnte nicht ermittlet werden'");
    // The failed row is still marked for deletion, and setting a value does not turn it into an
    // update: the next failure again names section 'd'.
    del->setValue(0, "Name_Unit", Variant("nobody"));
    EXPECT_EQ(firstLine(errorText([&] { del->save(conn.get()); })),
              "Sektion:\t'd' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'");
    // After all these failures just the row and the measurement from the start are left.
    EXPECT_EQ(count(c.table), 1);
    EXPECT_EQ(count("T_Measurement"), 1);
}

TEST_P(UnitDataListEach, AFailedRowLeavesNothing) {
    const ListCase& c = GetParam();
    addUnit("U", c.unitType);
    insertRows(c.list, "U", {1.0, 9.0});
    const std::string column = descriptor(c.list).tableColumns()[4];
    // quote() writes nulls and text differently from numbers, so comparing this one string detects
    // a change of type as well as of value.
    const std::string values = "select group_concat(quote(" + column + ")) from " + c.table;
    const std::string before = scalar(values);
    // A changed row, a deleted row, a new row with a new measurement, and a new row that fails.
    auto t = load(c.list, {Variant("U"), Variant(0.0), Variant(10.0)});
    ASSERT_EQ(t->getRowCount(), 2);
    t->setValue(0, column, Variant(-1.0));
    t->removeDataSet(1);
    newRow(*t, c.list, "U", 2.0);
    // The unknown unit comes last, behind an update, a delete and an insert that would each
    // succeed on their own.
    newRow(*t, c.list, "nobody", 3.0);
    const std::vector<char> marks{'u', 'd', 'i', 'i'};
    auto marksOf = [&] {
        std::vector<char> m;
        for (int r = 0; r < t->getRowCount(); ++r) m.push_back(t->getTrans(r));
        return m;
    };
    ASSERT_EQ(marksOf(), marks);
    testsupport::CaptureStdout quiet;
    EXPECT_EQ(firstLine(errorText([&] { t->save(conn.get()); })),
              "Sektion:\t'i' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'");
    EXPECT_FALSE(conn->inTransaction());
    // The marks go back to what they were, so the caller can correct the bad row and save the same
    // table again.
    EXPECT_EQ(marksOf(), marks);
    EXPECT_EQ(count("T_Measurement"), 2);
    EXPECT_EQ(count(c.table), 2);
    // The two counts alone would not show a surviving update, since it changes no number of rows;
    // the column values do.
    EXPECT_EQ(scalar(values), before);

    // Inside a caller's savepoint the failed save takes back only its own rows.
    ASSERT_EQ(conn->savepoint("import"), 0);
    addMeasurement("U", 5.0);
    EXPECT_NE(errorText([&] { t->save(conn.get()); }), "no error");
    EXPECT_TRUE(conn->savepointOpen());
    // Times 1.0 and 9.0 from the start plus the caller's 5.0 make three. The 2.0 written by the
    // failed save is gone, and the caller's own work inside the savepoint stays.
    EXPECT_EQ(count("T_Measurement"), 3);
    EXPECT_EQ(count(c.table), 2);
    ASSERT_EQ(conn->releaseSavepoint("import"), 0);
    EXPECT_EQ(count("T_Measurement"), 3);
}

TEST_P(UnitDataListEach, HostileNamesAndExactTimes) {
    const ListCase& c = GetParam();
    // The quote and the SQL text must travel as plain data through insert, load, update and
    // delete. If the name were pasted into a statement, the lookups would break or the table would
    // be missing at the final count.
    const std::string evil = "O'Brien'); DROP TABLE " + std::string(c.table) + "; --";
    const double time = 45123.123456789012;  // more digits than a 15-digit text keeps
    addUnit(evil, c.unitType);
    insertRows(c.list, evil, {time});
    auto t = load(c.list, {Variant(evil), Variant(time)});
    ASSERT_EQ(t->getRowCount(), 1);
    EXPECT_EQ(t->getAsString(0, "Name_Unit"), evil);
    // Compared for exact equality: a time rounded on its way through text would no longer match
    // its measurement, and loads and deletes that search by time would miss the row.
    EXPECT_EQ(t->getAsDouble(0, "DateTime"), time);
    t->setValue(0, 4, Variant(1.0));
    ASSERT_TRUE(t->save(conn.get()));
    // Reuses the table that was just saved: a row marked 's' can be removed and sent as a delete
    // without loading it again.
    t->removeDataSet(0);
    ASSERT_TRUE(t->save(conn.get()));
    EXPECT_EQ(count(c.table), 0);
    EXPECT_EQ(count("T_Measurement"), 1);
}

// Names each case after its list, as in Lists/UnitDataListEach.LoadForms/RawDataKVList, so a
// single list can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Lists, UnitDataListEach, ::testing::ValuesIn(kLists),
                         [](const auto& p) { return std::string(p.param.list); });

// The result lists' other names write only their own columns.
class ResultAliases : public UnitDataListsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ResultAliases, WriteOnlyTheirColumns) {
    const std::string code = GetParam();
    const std::string base = "Result" + code + "List", table = "T_Result_" + code;
    addUnit("U", code == "KV" ? "kv" : "hdr");
    // Reads through the base list and returns the names of the value columns that are not null. It
    // starts at 3, behind the key, unit and time, leaves out the flag, and gives an empty set if
    // no row exists.
    auto columnsSet = [&](double time) {
        auto r = load(base, {Variant("U"), Variant(time)});
        std::set<std::string> set;
        for (int col = 3; r->getRowCount() && col < r->getColCount(); ++col) {
            if (!r->isNull(0, col) && r->getColName(col) != "FirstDataFlag") set.insert(r->getColName(col));
        }
        return set;
    };
    using S = std::set<std::string>;
    for (const char* only : {"trans", "depth"}) {
        std::string alias = "Result" + code + (std::string(only) == "trans" ? "TransList" : "DepthList");
        // Each alias gets its own time, and so its own measurement, because a measurement can hold
        // only one result row.
        double time = std::string(only) == "trans" ? 1.0 : 2.0;
        auto t = facade->getDataTable(alias, {Variant("U"), Variant(time)});
        // Fills every column, so the check after the save shows that the alias dropped all but its
        // own.
        newRow(*t, base, "U", time);
        ASSERT_TRUE(t->save(conn.get()));
        EXPECT_EQ(columnsSet(time), S{only}) << alias;
        auto loaded = load(alias, {Variant("U"), Variant(time)});
        EXPECT_EQ(loaded->getTableName(), alias);
        // conc0 does not belong to either alias. The update must ignore it and still write the
        // alias's own column next to it.
        loaded->setValue(0, "conc0", Variant(5.0));
        loaded->setValue(0, only, Variant(6.0));
        ASSERT_TRUE(loaded->save(conn.get()));
        EXPECT_EQ(columnsSet(time), S{only}) << alias;
        EXPECT_EQ(load(base, {Variant("U"), Variant(time)})->getAsDouble(0, only), 6.0);
    }

    const std::string cellCountList = "Result" + code + "CellCountList";
    auto refused = facade->getDataTable(cellCountList, {Variant("U"), Variant(3.0)});
    newRow(*refused, base, "U", 3.0);
    {
        testsupport::CaptureStdout quiet;
        // The refusal comes at position 0, before the unit is looked up or a measurement created.
        // The counts of 2 below are therefore still the rows of the two aliases above.
        EXPECT_EQ(errorText([&] { refused->save(conn.get()); }),
                  "Sektion:\t'i' Pos:\t0 Text:\tFunktion nicht implementiert");
    }
    EXPECT_EQ(count(table), 2);
    EXPECT_EQ(count("T_Measurement"), 2);

    // An update of the cell counts leaves the concentrations, the depth and the rest alone.
    insertRows(base, "U", {4.0});
    auto counts = load(cellCountList, {Variant("U"), Variant(4.0)});
    S written;
    for (int col = 3; col < counts->getColCount(); ++col) {
        if (counts->getColAttributRO(col)) continue;
        // The samples are 0, 1 or at least 100, so a -7 found later can only come from this
        // update.
        counts->setValue(0, col, Variant(-7.0));
    }
    ASSERT_TRUE(counts->save(conn.get()));
    // Reloads through the base list, which shows the columns the alias must leave alone as well as
    // those it writes.
    auto after = load(base, {Variant("U"), Variant(4.0)});
    for (int col = 3; col < after->getColCount(); ++col) {
        if (after->getAsDouble(0, col) == -7.0) written.insert(after->getColName(col));
    }
    S expected{"cellcounttotal", "longitude", "latitude"};
    // KV has cellcount0 to cellcount7, HDR cellcount0 to cellcount11.
    for (int i = 0; i < (code == "KV" ? 8 : 12); ++i) expected.insert("cellcount" + std::to_string(i));
    EXPECT_EQ(written, expected);
    // The alias limits which columns are written, not what is deleted: the whole row goes, taking
    // the table from 3 rows back to 2.
    counts->removeDataSet(0);
    ASSERT_TRUE(counts->save(conn.get()));
    EXPECT_EQ(count(table), 2);
}

INSTANTIATE_TEST_SUITE_P(Probes, ResultAliases, ::testing::Values("KV", "HDR"));

// Inside one transaction the savers remember the keys they looked up; a key never outlives
// the row it names: after a delete or a rollback the next save looks again. Each case makes
// the old key name another measurement, so a stale key would link the row to the wrong time.
TEST_F(UnitDataListsTest, KeysRememberedInATransactionNeverOutliveTheirRows) {
    addUnit("U", "kv");
    // Opens a new table for each row, so anything remembered between two calls is held outside the
    // table object.
    auto rowAt = [&](double time) {
        auto t = facade->getDataTable("RawDataKVList", {Variant("U"), Variant(time)});
        newRow(*t, "RawDataKVList", "U", time);
        return t->save(conn.get());
    };
    // The inner query sorts by time, so the joined text has a fixed order and can be compared as
    // one string.
    const std::string linkedTimes =
        "select group_concat(m.DateTime) from (select m.DateTime from T_RawData_KV r, T_Measurement m"
        " where r.ID_Measurement = m.ID_Measurement order by m.DateTime) m";
    // Stays open across both cases, since keys are remembered only inside a transaction.
    ASSERT_EQ(conn->savepoint(""), 0);
    ASSERT_TRUE(rowAt(1.0));  // creates the measurement and remembers its key
    // Deletes by direct SQL, past the savers, so they must notice the change without having made
    // it themselves.
    ASSERT_EQ(conn->execBound("delete from T_RawData_KV", {}), 0);
    ASSERT_EQ(conn->execBound("delete from T_Measurement", {}), 0);
    addMeasurement("U", 5.0);  // takes the freed id
    ASSERT_TRUE(rowAt(1.0));
    // A stale key would link the new row to the measurement that took over the id and give "5.0"
    // here.
    EXPECT_EQ(scalar(linkedTimes), "1.0");

    ASSERT_EQ(conn->beginTransaction(), 0);
    ASSERT_TRUE(rowAt(2.0));
    // Takes back the row and the measurement at 2.0, and with them the remembered key must go.
    ASSERT_EQ(conn->rollback(), 0);
    addMeasurement("U", 9.0);  // takes the id of the rolled-back measurement
    ASSERT_TRUE(rowAt(2.0));
    // A key kept over the rollback would give "1.0,9.0".
    EXPECT_EQ(scalar(linkedTimes), "1.0,2.0");
    ASSERT_EQ(conn->releaseSavepoint(""), 0);
    // The measurements are 5.0, 1.0, 9.0 and 2.0; the deleted first one and the rolled-back one do
    // not count.
    EXPECT_EQ(count("T_Measurement"), 4);
}

}  // namespace

namespace {

TEST_F(UnitDataListsTest, InsideASavepointAFailedOneRowInsertTakesBackExactlyWhatItWrote) {
    addUnit("U", "kv");
    const std::string column = descriptor("RawDataKVList").tableColumns()[4];
    // The trigger refuses a row by the value of one column, so the failure comes at the row
    // itself, after its unit and measurement were settled. raise(abort) undoes only the refused
    // statement and keeps the transaction open, so removing a measurement created before it is
    // left to the saver.
    ASSERT_EQ(conn->execBound("create temp trigger refuse before insert on T_RawData_KV when new." + column +
                                  " = -7 begin select raise(abort, 'refused'); end",
                              {}),
              0);
    auto rowAt = [&](double time, double value) {
        auto t = facade->getDataTable("RawDataKVList", {Variant("U"), Variant(time)});
        newRow(*t, "RawDataKVList", "U", time);
        t->setValue(0, column, Variant(value));
        testsupport::CaptureStdout quiet;
        bool saved = false;
        const std::string error = errorText([&] { saved = t->save(conn.get()); });
        // "saved" needs a true result from save. A false return without an exception gives other
        // text and so counts as a failure too.
        return saved ? std::string("saved") : error;
    };
    ASSERT_EQ(conn->savepoint("import"), 0);
    addMeasurement("U", 1.0);
    // Its measurement exists: the row is one statement, refused as a whole.
    EXPECT_NE(rowAt(1.0, -7.0), "saved");
    // Its measurement is created first: the failed row takes the new measurement back too.
    EXPECT_NE(rowAt(2.0, -7.0), "saved");
    // The caller's savepoint must survive both failures, and no transaction opened by the save may
    // be left inside it.
    EXPECT_TRUE(conn->savepointOpen());
    EXPECT_FALSE(conn->transactionDepth());
    // Only the measurement added by the test remains; the one created for 2.0 went back with its
    // row.
    EXPECT_EQ(count("T_Measurement"), 1);
    EXPECT_EQ(count("T_RawData_KV"), 0);
    // The import goes on.
    EXPECT_EQ(rowAt(1.0, 5.0), "saved");
    // The same time works on the second try, with its measurement created anew, so the failed
    // attempt left neither a row nor a stale key in the way.
    EXPECT_EQ(rowAt(2.0, 5.0), "saved");
    ASSERT_EQ(conn->releaseSavepoint("import"), 0);
    EXPECT_EQ(count("T_Measurement"), 2);
    EXPECT_EQ(count("T_RawData_KV"), 2);
}

}  // namespace
