// The lists of the online analysers and of the tox test on files made by the creation script.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/units/UnitDataLists.h"
#include "DBCommon/units/VeqtalLists.h"
#include "support/CaptureStdout.h"
#include "support/ErrorText.h"
#include "support/FacadeFixture.h"

namespace {

using testsupport::errorText;
using unitlists::UnitDataList;

// Looks the list up by name and returns a reference into unitDataLists(). An unknown name throws,
// so a mistyped list name ends the test instead of comparing against a wrong descriptor.
const UnitDataList& descriptor(const std::string& name) {
    for (const auto& l : unitlists::unitDataLists()) {
        if (l.name == name) return l;
    }
    throw std::runtime_error("no list " + name);
}

// Without a line break find gives npos and the whole text is returned. The tests use it where the
// error text may go on after its fixed first line.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// One list under test: unitType is the type its unit is created with, and columns is the full
// column count of the table, including the leading ones that the descriptor does not hold.
struct ListCase {
    const char* list;
    const char* unitType;
    int columns;
    const char* channelColumn;  // null: the list has no channels
};

// GoogleTest finds this function by argument-dependent lookup and prints the list's name in
// failure messages instead of the bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.list; }

// The order matters, because tests pick entries by position: 0 to 5 are the lists with channels,
// 0, 2 and 4 the raw data, 3 and 5 the results that have a cell-count list. A new entry in between
// shifts all of these.
const ListCase kLists[] = {
    {"RawDataYXOList", "yxo", 45, "raw_channel"},  {"ResultYXOList", "yxo", 85, "channel"},
    {"RawDataWZList", "wz", 81, "raw_channel"},    {"ResultWZList", "wz", 118, "channel"},
    {"RawDataBRUNDList", "brund", 82, "raw_channel"}, {"ResultBRUNDList", "brund", 118, "channel"},
    {"ResultVEQTALList", "vq", 167, nullptr},
};

class OnlineAndToxLists : public testsupport::FacadeFixture {
protected:
    // A distinct value per column: integers for integer columns.
    static Variant sample(const UnitDataList& l, std::size_t index, int base) {
        const auto& c = l.columns[index];
        // Index 3 with base 100 gives the integer 103 here, or 103.125 for a column of another
        // type.
        if (c.type == Variant::Int) return Variant(base + static_cast<int>(index));
        // 0.125 is exact in binary, so a value read back can be compared for equality, and the
        // fraction would be lost if the column were stored as an integer.
        return Variant(base + static_cast<double>(index) + 0.125);
    }
    void fill(DataTable& t, int row, const UnitDataList& l, int base) {
        for (std::size_t i = 0; i < l.columns.size(); ++i) {
            // FirstDataFlag is skipped because the tests read it from T_Measurement, not from the
            // list's own table.
            if (l.columns[i].name != unitlists::kFirstDataFlag) t.setValue(row, l.columns[i].name, sample(l, i, base));
        }
    }
    // Adds a row that exists only in memory until the caller saves the table. The unit and the
    // time together name the measurement the row belongs to. Returns the row's index for further
    // setValue calls.
    int newRow(DataTable& t, const std::string& unit, double time) {
        int r = t.insertDataSet();
        t.setValue(r, "Name_Unit", Variant(unit));
        t.setValue(r, "DateTime", Variant(time));
        return r;
    }
    // Rows of `list` for the unit at the times, with the channel when the list has one.
    void insertRows(const ListCase& c, const std::string& unit, const std::map<double, int>& channels) {
        const UnitDataList& l = descriptor(c.list);
        // getDataTable refuses a call without a time, so 0.0 only satisfies that check; the table
        // starts empty and each new row carries its own time.
        auto t = facade->getDataTable(c.list, {Variant(unit), Variant(0.0)});
        for (const auto& [time, channel] : channels) {
            int r = newRow(*t, unit, time);
            fill(*t, r, l, 10);
            // Set after fill, so that no sample value can replace the channel the test asked for.
            if (c.channelColumn) t->setValue(r, c.channelColumn, Variant(channel));
        }
        // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(t->save(conn.get()));
    }
    // Returns the times in the order of the loaded rows, so a comparison with a fixed vector
    // checks the sorting as well as the selection.
    std::vector<double> times(const std::string& list, const VariantList& p) {
        auto t = load(list, p);
        std::vector<double> out;
        for (int r = 0; r < t->getRowCount(); ++r) out.push_back(t->getAsDouble(r, "DateTime"));
        return out;
    }
    std::vector<std::string> column(DataTable& t, const std::string& col) {
        std::vector<std::string> out;
        // A null cell becomes the word null, which keeps it apart from an empty text in the
        // expected vectors.
        for (int r = 0; r < t.getRowCount(); ++r) out.push_back(t.getAsString(r, col, "null"));
        return out;
    }
};

TEST_F(OnlineAndToxLists, ShapesAndParameterErrors) {
    testsupport::CaptureStdout quiet;
    for (const auto& c : kLists) {
        auto t = facade->getDataTable(c.list, {Variant("U"), Variant(1.0)});
        ASSERT_EQ(t->getColCount(), c.columns) << c.list;
        EXPECT_EQ(t->getColName(0), descriptor(c.list).key);
        EXPECT_EQ(errorText([&] { facade->getDataTable(c.list); }), "UnitName für Measurement nicht angegeben.");
        // Three ways to give no usable time: none at all, the value 999999, and a text that is no
        // number. All of them must end in the same message.
        for (const VariantList& p : {VariantList{Variant("U")}, VariantList{Variant("U"), Variant(999999)},
                                     VariantList{Variant("U"), Variant("abc")}}) {
            EXPECT_EQ(errorText([&] { facade->getDataTable(c.list, p); }),
                      std::string("MeasurementDateTime nicht angegeben: '") + c.list + "'");
        }
    }
    // Collects the indices of the read-only columns in ascending order, so that a whole list can
    // be compared with one vector.
    auto readOnly = [&](const std::string& list) {
        std::vector<int> out;
        auto t = facade->getDataTable(list, {Variant("U"), Variant(1.0)});
        for (int col = 0; col < t->getColCount(); ++col) {
            if (t->getColAttributRO(col)) out.push_back(col);
        }
        return out;
    };
    // The first three columns and 102 to 117 are read-only; 117 is the last index of these
    // 118-column lists.
    std::vector<int> wideReadOnly{0, 1, 2};
    for (int col = 102; col <= 117; ++col) wideReadOnly.push_back(col);
    for (const char* list : {"ResultWZList", "ResultWZCellCountList", "ResultBRUNDList", "ResultBRUNDCellCountList"}) {
        EXPECT_EQ(readOnly(list), wideReadOnly) << list;
    }
    EXPECT_EQ(readOnly("ResultYXOList"), (std::vector<int>{0, 1, 2}));
    // 141 is the FirstDataFlag column, as checked below. The attribute does not stop setValue:
    // toxMeasurement sets this very column and the save stores it.
    EXPECT_EQ(readOnly("ResultVEQTALList"), (std::vector<int>{0, 1, 2, 141}));

    auto yxo = facade->getDataTable("RawDataYXOList", {Variant("U"), Variant(1.0)});
    EXPECT_EQ(yxo->getColIndex("sampletemp"), 44);
    EXPECT_EQ(yxo->getColIndex("raw_channel"), 43);
    auto brund = facade->getDataTable("RawDataBRUNDList", {Variant("U"), Variant(1.0)});
    EXPECT_EQ(brund->getColIndex("led0_fm_det0"), 65);
    EXPECT_EQ(brund->getColIndex("datetime_shutter"), 81);
    auto vq = facade->getDataTable("ResultVEQTALList", {Variant("U"), Variant(1.0)});
    for (int n : {1, 24}) {
        const int col = vq->getColIndex("probe_verd" + std::to_string(n) + "result_gvalue");
        // The two columns are 88 apart over 23 steps, which does not divide evenly, so the
        // position of a probe's column cannot be computed with a fixed stride.
        EXPECT_EQ(col, n == 1 ? 52 : 140);
        EXPECT_EQ(vq->getColType(col), Variant::Int);
    }
    EXPECT_EQ(vq->getColIndex("FirstDataFlag"), 141);
    EXPECT_EQ(vq->getColIndex("std_ctr1_incub"), 142);
    EXPECT_EQ(vq->getColType(166), Variant::Double);
    EXPECT_EQ(vq->getColName(166), "probe_gvalue");
    // Both lists read with the same statement. They differ in what a save writes, which the
    // CellCountList test checks.
    EXPECT_EQ(facade->getDataTable("ResultWZCellCountList", {Variant("U"), Variant(1.0)})->getSQL(),
              facade->getDataTable("ResultWZList", {Variant("U"), Variant(1.0)})->getSQL());
}

// The fixture is already a GoogleTest test class, so the parameter is added through
// WithParamInterface. Tests written for EachList run only for suites instantiated with EachList,
// not for classes derived from it.
class EachList : public OnlineAndToxLists, public ::testing::WithParamInterface<ListCase> {};

// The lists of the online analysers, which have result channels.
class ChannelList : public EachList {};

// The parameters after the unit are the start, the end, the flag for measurements without a row,
// and the channel. The channel is given as an integer or as a text holding one.
TEST_P(ChannelList, ChannelsOfOneAnalyser) {
    const ListCase& c = GetParam();
    addUnit("U", c.unitType);
    addUnit("V", c.unitType);
    insertRows(c, "U", {{1.0, 1}, {2.0, 2}, {3.0, 1}, {4.0, 2}});
    // The other unit's row has channel 2 and lies inside the range, so it would turn up below if
    // the unit were not part of the filter.
    insertRows(c, "V", {{2.5, 2}});
    using V = std::vector<double>;
    const Variant from(0.0), to(10.0);
    EXPECT_EQ(times(c.list, {Variant("U"), from, to, Variant(false), Variant(2)}), (V{2.0, 4.0}));
    EXPECT_EQ(times(c.list, {Variant("U"), from, to, Variant(false), Variant("1")}), (V{1.0, 3.0}));
    // A null end means the single time 3.0, not an open range: with channel 2 an open range would
    // find the row at 4.0, but the next line expects none.
    EXPECT_EQ(times(c.list, {Variant("U"), Variant(3.0), Variant(), Variant(false), Variant(1)}), V{3.0});
    EXPECT_EQ(times(c.list, {Variant("U"), Variant(3.0), Variant(), Variant(false), Variant(2)}), V{});
    // Channel 0, a negative one, a double and a text that is no number select every channel.
    for (const Variant& all : {Variant(0), Variant(-1), Variant(2.0), Variant("abc")}) {
        // The type decides, not the value: 2.0 as a double would give only 2.0 and 4.0 if it were
        // taken as channel 2.
        EXPECT_EQ(times(c.list, {Variant("U"), from, to, Variant(false), all}), (V{1.0, 2.0, 3.0, 4.0}));
    }
    // The outer join lists measurements without a row too, but not under a channel filter.
    addMeasurement("U", 5.0);
    const bool rowsOnly = descriptor(c.list).rowsOnly;
    // The four rows of U and the bare measurement at 5.0 make five, unless the descriptor marks
    // the list as rowsOnly; then the flag adds nothing.
    EXPECT_EQ(times(c.list, {Variant("U"), from, to, Variant(true)}).size(), rowsOnly ? 4u : 5u);
    EXPECT_EQ(times(c.list, {Variant("U"), from, to, Variant(true), Variant(2)}), (V{2.0, 4.0}));
}

// Every column of a new row is written and read back; the row carries its new key, through
// which it is updated without a reload.
TEST_P(EachList, EveryColumnRoundTripsAndTheNewKeyIsKept) {
    const ListCase& c = GetParam();
    const UnitDataList& l = descriptor(c.list);
    addUnit("U", c.unitType);
    const double time = 45123.123456789012;  // more digits than a 15-digit text keeps
    auto t = facade->getDataTable(c.list, {Variant("U"), Variant(time)});
    newRow(*t, "U", time);
    fill(*t, 0, l, 100);
    ASSERT_TRUE(t->save(conn.get()));
    // The table holds a single row at this point, so the query needs no condition.
    const std::string key = scalar("select " + l.key + " from " + l.table);
    // The save itself has to put the new key into the row; nothing was reloaded in between.
    EXPECT_EQ(t->getAsString(0, l.key, "null"), key);
    EXPECT_EQ(t->getTrans(0), 's');
    // The time is bound as a double and compared for equality, so the row is found only if the
    // time was stored with all its digits.
    EXPECT_EQ(scalar("select FirstDataFlag from T_Measurement where DateTime = ?", {Variant(time)}),
              c.channelColumn ? "1" : "0");  // the tox test's new rows have no flag: false

    // Reads the row through a fresh table, so the comparison sees what is in the file and not what
    // the edited table still holds. The key must stay the same after the update.
    auto expectRow = [&](int base) {
        auto loaded = load(c.list, {Variant("U"), Variant(time)});
        ASSERT_EQ(loaded->getRowCount(), 1);
        EXPECT_EQ(loaded->getAsDouble(0, "DateTime"), time);
        EXPECT_EQ(loaded->getAsString(0, l.key, "null"), key);
        for (std::size_t i = 0; i < l.columns.size(); ++i) {
            if (l.columns[i].name == unitlists::kFirstDataFlag) continue;
            const Variant cell = loaded->getValue(0, l.columns[i].name);
            // The type is checked on its own because the next line compares both values as
            // doubles, where an integer 103 and a double 103.0 would look alike.
            EXPECT_EQ(cell.getType(), l.columns[i].type) << l.columns[i].name;
            EXPECT_EQ(cell.getAsDouble(), sample(l, i, base).getAsDouble()) << l.columns[i].name;
        }
    };
    expectRow(100);
    // With at most 167 columns the first pass used values below 300, so from 500 on no cell can
    // match a value left over from it.
    fill(*t, 0, l, 500);
    // Editing a saved row turns its state from s to u; without that the next save would have
    // nothing to write.
    ASSERT_EQ(t->getTrans(0), 'u');
    ASSERT_TRUE(t->save(conn.get()));
    expectRow(500);
    // Still one row: the second save updated through the kept key and did not insert again.
    EXPECT_EQ(count(l.table), 1);
}

// A failed save leaves no row and no key behind, also inside a caller's savepoint.
TEST_P(EachList, AFailedSaveLeavesNothing) {
    const ListCase& c = GetParam();
    const UnitDataList& l = descriptor(c.list);
    addUnit("U", c.unitType);
    insertRows(c, "U", {{1.0, 1}});
    const std::string value = l.columns.back().name;
    // Joins the quoted contents of the column into one text, a snapshot that is compared again
    // after the failed save.
    const std::string before = scalar("select group_concat(quote(" + value + ")) from " + l.table);
    auto t = load(c.list, {Variant("U"), Variant(0.0), Variant(10.0)});
    // The save now holds a valid change, a valid new row and a new row that fails. The first two
    // must be undone along with the third.
    t->setValue(0, value, Variant(-1));
    int fresh = newRow(*t, "U", 2.0);
    int bad = newRow(*t, "U", 3.0);
    t->setValue(bad, l.columns.front().name, Variant("no number"));
    testsupport::CaptureStdout quiet;
    // The caller's own transaction: the measurement at 9.0 is written inside it and must outlive
    // the failed save.
    ASSERT_EQ(conn->savepoint("import"), 0);
    addMeasurement("U", 9.0, 1);
    EXPECT_EQ(firstLine(errorText([&] { t->save(conn.get()); })),
              "Sektion:\t'i' Pos:\t4 Text:\tEs konnte kein Eintrag in '" + l.table + "' angelegt werden");
    // The key is taken back and the state stays i, so the row in memory again matches the file,
    // where it does not exist.
    EXPECT_TRUE(t->isNull(fresh, l.key));
    EXPECT_EQ(t->getTrans(fresh), 'i');
    // The failed save undoes only its own work; the savepoint still belongs to the caller, who
    // releases it and thereby commits.
    EXPECT_TRUE(conn->savepointOpen());
    ASSERT_EQ(conn->releaseSavepoint("import"), 0);
    EXPECT_FALSE(conn->inTransaction());
    EXPECT_EQ(count(l.table), 1);
    EXPECT_EQ(count("T_Measurement"), 2);  // the first row's and the caller's
    EXPECT_EQ(scalar("select group_concat(quote(" + value + ")) from " + l.table), before);

    // A failing update takes the rows before it back as well.
    insertRows(c, "U", {{0.5, 1}});
    t = load(c.list, {Variant("U"), Variant(0.0), Variant(10.0)});
    ASSERT_EQ(t->getRowCount(), 2);
    // Removal only marks the row, so the other row keeps index 1 and can still be edited below.
    t->removeDataSet(0);
    t->setValue(1, value, Variant("none"));
    EXPECT_EQ(firstLine(errorText([&] { t->save(conn.get()); })),
              "Sektion:\t'u' Pos:\t1 Text:\tEs konnte keine Änderung auf '" + l.table + "' vorgenommen werden.");
    EXPECT_FALSE(conn->inTransaction());
    // Both rows are still there: the deletion of row 0 was rolled back with the failing update of
    // row 1.
    EXPECT_EQ(count(l.table), 2);
}

TEST_P(EachList, HostileUnitNames) {
    const ListCase& c = GetParam();
    // Holds both kinds of quote and a whole statement. If the name became part of the SQL text,
    // the queries would fail or T_Measurement would be gone at the final count.
    const std::string evil = "O'Brien\"); DROP TABLE T_Measurement; --";
    addUnit(evil, c.unitType);
    insertRows(c, evil, {{1.5, 1}});
    auto t = load(c.list, {Variant(evil), Variant(1.5)});
    ASSERT_EQ(t->getRowCount(), 1);
    EXPECT_EQ(t->getAsString(0, "Name_Unit"), evil);
    t->removeDataSet(0);
    ASSERT_TRUE(t->save(conn.get()));
    EXPECT_EQ(count(descriptor(c.list).table), 0);
    // Deleting a row of a list removes the data row but keeps its measurement.
    EXPECT_EQ(count("T_Measurement"), 1);
}

// The lambda names each test after its list. GoogleTest wants these names unique and made of
// letters, digits and underscores, which the list names are.
INSTANTIATE_TEST_SUITE_P(Lists, EachList, ::testing::ValuesIn(kLists),
                         [](const auto& p) { return std::string(p.param.list); });
// The end pointer is exclusive: entries 0 to 5 take part and ResultVEQTALList at index 6, which
// has no channel column, stays out.
INSTANTIATE_TEST_SUITE_P(Lists, ChannelList, ::testing::ValuesIn(kLists, kLists + 6),
                         [](const auto& p) { return std::string(p.param.list); });

// The two-detector analysers' raw rows need their time of the f readings; the Yxolind's not.
TEST_F(OnlineAndToxLists, RawTimeOfTheFReadings) {
    for (int i : {0, 2, 4}) {
        const ListCase& c = kLists[i];
        // Each type gets a unit of its own, such as Uyxo or Uwz, since all three share one
        // database.
        addUnit(std::string("U") + c.unitType, c.unitType);
        insertRows(c, std::string("U") + c.unitType, {{1.0, 1}});
        auto t = load(c.list, {Variant(std::string("U") + c.unitType), Variant(1.0)});
        t->setValue(0, "datetime_f", Variant());
        testsupport::CaptureStdout quiet;
        // errorText gives the words no error when nothing was thrown, which is expected only for
        // index 0, RawDataYXOList.
        EXPECT_EQ(errorText([&] { t->save(conn.get()); }), i == 0 ? "no error" : "Undefinierter Wert") << c.list;
    }
    EXPECT_EQ(scalar("select count(*) from T_RawData_YXO where datetime_f is null"), "1");
}

// The cell-count lists write only the cell counts and take no new rows.
class CellCountList : public OnlineAndToxLists, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CellCountList, WritesOnlyTheCellCounts) {
    const ListCase& c = GetParam();
    // Cuts off Result (6 characters) in front and List (4) at the end: ResultWZList has 12
    // characters, so 2 are taken from position 6 and WZ remains.
    const std::string code = std::string(c.list).substr(6, std::string(c.list).size() - 10);
    const std::string counts = "Result" + code + "CellCountList";
    addUnit("U", c.unitType);
    insertRows(c, "U", {{1.0, 1}});
    auto t = load(counts, {Variant("U"), Variant(1.0)});
    ASSERT_EQ(t->getTableName(), counts);
    // Writes -7 into each column after the first three, the read-only ones included. The samples
    // in the row are positive, so -7 can appear in the file only where this save wrote it.
    for (int col = 3; col < t->getColCount(); ++col) t->setValue(0, col, Variant(-7));
    ASSERT_TRUE(t->save(conn.get()));
    // Read back through the full result list, which shows the columns that the save was meant to
    // leave alone.
    auto after = load(c.list, {Variant("U"), Variant(1.0)});
    std::set<std::string> written;
    for (int col = 3; col < after->getColCount(); ++col) {
        if (after->getAsDouble(0, col) == -7.0) written.insert(after->getColName(col));
    }
    std::set<std::string> expected{"cellcounttotal"};
    for (const char* set : {"_f", "_f0", "_fm"}) {
        // Twelve numbers for each of the three endings and the total make 37 columns.
        for (int i = 0; i < 12; ++i) expected.insert("cellcount" + std::to_string(i) + set);
    }
    EXPECT_EQ(written, expected);

    // The first row is already saved, so the new one is the only row left for the next save to
    // work on.
    newRow(*t, "U", 2.0);
    {
        testsupport::CaptureStdout quiet;
        EXPECT_EQ(errorText([&] { t->save(conn.get()); }),
                  "Sektion:\t'i' Pos:\t0 Text:\tDatenobjekt 'Result" + code +
                      "CellcountList' noch nicht vollständig implementiert.");
    }
    // The refused row must not leave a measurement at 2.0 behind.
    EXPECT_EQ(count("T_Measurement"), 1);
    t = load(counts, {Variant("U"), Variant(1.0)});
    // Deleting is allowed through this list, and it removes the whole result row, not just its
    // cell counts.
    t->removeDataSet(0);
    ASSERT_TRUE(t->save(conn.get()));
    EXPECT_EQ(count("T_Result_" + code), 0);
}

// Entries 3 and 5 are ResultWZList and ResultBRUNDList, the two results with a cell-count list.
INSTANTIATE_TEST_SUITE_P(Lists, CellCountList, ::testing::Values(kLists[3], kLists[5]),
                         [](const auto& p) { return std::string(p.param.list); });

// --- the tox test --------------------------------------------------------------------------------

class ToxTest : public OnlineAndToxLists {
protected:
    void SetUp() override {
        // The base must run first, since addUnit needs the database it sets up. The two names
        // differ only in their prefix, which is how a tie finds the analyser unit when none is
        // given.
        OnlineAndToxLists::SetUp();
        addUnit("VQ-01-02", "vq");
        addUnit("MND-01-02", "mnd");
    }
    // A tox-test measurement with its (empty) result row.
    void toxMeasurement(double time, const VariantList& cells = {}) {
        auto t = facade->getDataTable("ResultVEQTALList", {Variant("VQ-01-02"), Variant(time)});
        newRow(*t, "VQ-01-02", time);
        // The cells are a flat list of column name and value in turn; a name left over at the end
        // without a value is ignored.
        for (std::size_t i = 0; i + 1 < cells.size(); i += 2) t->setValue(0, cells[i].getAsString(), cells[i + 1]);
        ASSERT_TRUE(t->save(conn.get()));
    }
    // An analyser measurement with a raw-data row.
    void analyserMeasurement(double time) {
        addMeasurement("MND-01-02", time);
        // The measurement is looked up by its time alone, so the time must not be used by any
        // other unit in the test, or more than one raw-data row would be added.
        ASSERT_EQ(conn->execBound("insert into T_RawData_MND (ID_Measurement) select ID_Measurement from"
                                  " T_Measurement where DateTime = ?",
                                  {Variant(time)}),
                  0);
    }
    // Maps one tox-test measurement to one analyser measurement under a type. The analyser unit is
    // left out on purpose and is derived from the tox unit's name. With valid left null the tie
    // comes into force; 0 stores it without that.
    void tie(double toxTime, double analyserTime, const std::string& type, const Variant& valid = {}) {
        auto t = facade->getDataTable("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(toxTime)});
        int r = t->insertDataSet();
        t->setValue(r, "Name_Unit_VEQTAL", Variant("VQ-01-02"));
        t->setValue(r, "DateTime_Measurement_VEQTAL", Variant(toxTime));
        t->setValue(r, "DateTime_Measurement_MND", Variant(analyserTime));
        t->setValue(r, "Name_Co_MeasurementType_VEQTAL", Variant(type));
        t->setValue(r, "IsValid", valid);
        ASSERT_TRUE(t->save(conn.get()));
    }
};

TEST_F(ToxTest, NewResultMeasurementsTakeTheirDelayAndFlag) {
    toxMeasurement(100.0);
    toxMeasurement(100.25, {Variant("FirstDataFlag"), Variant(true)});
    auto delay = [&](double time) {
        return scalar("select DelayToPreviousMeasurement from T_Measurement where DateTime = ?", {Variant(time)});
    };
    // The first measurement of the unit has no predecessor and gets 999999; the second gets 100.25
    // - 100.0 = 0.25.
    EXPECT_EQ(delay(100.0), "999999");
    EXPECT_EQ(delay(100.25), "0.25");
    EXPECT_EQ(scalar("select group_concat(FirstDataFlag) from T_Measurement"), "0,1");
    // A result row of an existing measurement creates none.
    auto t = load("ResultVEQTALList", {Variant("VQ-01-02"), Variant(100.0)});
    // The removed row keeps index 0 until the save, so the new row for the same time is row 1.
    t->removeDataSet(0);
    newRow(*t, "VQ-01-02", 100.0);
    t->setValue(1, "std_init1_conc", Variant(98.5));
    ASSERT_TRUE(t->save(conn.get()));
    EXPECT_EQ(count("T_Measurement"), 2);
    EXPECT_EQ(load("ResultVEQTALList", {Variant("VQ-01-02"), Variant(100.0)})->getAsDouble(0, "std_init1_conc"), 98.5);
}

// One tox-test measurement mapped to analyser measurements of several types.
TEST_F(ToxTest, ResultsByMeasurementType) {
    toxMeasurement(200.0, {Variant("std_init1_algaevolume"), Variant(150.0), Variant("std_init1_conc"), Variant(101.0),
                           Variant("std_ctr2_conc"), Variant(99.0), Variant("std_ctr2_genty"), Variant(61.0),
                           Variant("std_ctrresult_genty_diff"), Variant(1.5),
                           Variant("std_ctrresult_genty_average"), Variant(60.25),
                           Variant("probe_verd4_1_inhib"), Variant(12.5),
                           Variant("probe_verd4result_inhib_average"), Variant(11.75),
                           Variant("probe_verd4result_genty_diff"), Variant(3.75)});
    toxMeasurement(300.0);
    for (double t : {10.0, 11.0, 12.0, 13.0}) analyserMeasurement(t);
    tie(200.0, 10.0, "std_init1");
    tie(200.0, 11.0, "std_ctr2");
    tie(200.0, 12.0, "probe_verd4_1");
    tie(200.0, 13.0, "probe_verd4_1", Variant(0));  // a later measurement that is not in force
    // Belongs to the other tox-test measurement, so it is absent from the query for 200.0 and is
    // the fifth row of the range query.
    tie(300.0, 12.0, "probe_init1");

    auto rows = load("ResultVEQTALList2", {Variant("VQ-01-02"), Variant(200.0), Variant()});
    // One row for each tie, not for each measurement: the results of the single measurement at
    // 200.0 are repeated for its four ties.
    ASSERT_EQ(rows->getRowCount(), 4);
    EXPECT_EQ(column(*rows, "CoMeasTypeName"),
              (std::vector<std::string>{"probe_verd4_1", "probe_verd4_1", "std_ctr2", "std_init1"}));
    // Rows are sorted by type name; within probe_verd4_1 the later analyser measurement comes
    // first, even though it is not in force.
    EXPECT_EQ(column(*rows, "UntersuchungsdatumMND"), (std::vector<std::string>{"13", "12", "11", "10"}));
    EXPECT_EQ(column(*rows, "IsValid"), (std::vector<std::string>{"0", "1", "1", "1"}));
    // No g value was stored, so the 4 does not come from the result columns; it matches the number
    // in probe_verd4_1. The std types have none.
    EXPECT_EQ(column(*rows, "GWert"), (std::vector<std::string>{"4", "4", "null", "null"}));
    // This is the average of the whole step, 11.75, and not the 12.5 stored for the single
    // probe_verd4_1.
    EXPECT_EQ(column(*rows, "Hemmung_mittel"), (std::vector<std::string>{"11.75", "11.75", "null", "null"}));
    // 3.75 comes from the probe_verd4result column and 1.5 from the std_ctrresult one; std_init1
    // has no such result and stays null.
    EXPECT_EQ(column(*rows, "Genty_diff"), (std::vector<std::string>{"3.75", "3.75", "1.5", "null"}));
    EXPECT_EQ(column(*rows, "Genty_mittel"), (std::vector<std::string>{"null", "null", "60.25", "null"}));
    EXPECT_EQ(column(*rows, "AlgenVolumen"), (std::vector<std::string>{"null", "null", "null", "150"}));
    EXPECT_EQ(column(*rows, "Trans"), (std::vector<std::string>{"null", "null", "null", "null"}));
    EXPECT_EQ(rows->getValue(3, "Conc").getAsDouble(), 101.0);
    EXPECT_EQ(rows->getColType(rows->getColIndex("GWert")), Variant::Int);

    // A range, and the parameter errors.
    EXPECT_EQ(load("ResultVEQTALList2", {Variant("VQ-01-02"), Variant(0.0), Variant(1000.0)})->getRowCount(), 5);
    testsupport::CaptureStdout quiet;
    EXPECT_EQ(errorText([&] { facade->getDataTable("ResultVEQTALList2"); }),
              "UnitName für Measurement nicht angegeben.");
    EXPECT_EQ(errorText([&] { facade->getDataTable("ResultVEQTALList2", {Variant("VQ-01-02"), Variant(999999.0)}); }),
              "MeasurementDateTime nicht angegeben: 'ResultVEQTALList'");
    // The table in memory accepts the change; only the save refuses it.
    rows->setValue(0, "Conc", Variant(1.0));
    EXPECT_EQ(errorText([&] { rows->save(conn.get()); }), "Sektion:\t'u' Pos:\t1 Text:\tFunktion nicht Implementiert");
}

TEST_F(ToxTest, MappingListTiesAndSupersedes) {
    toxMeasurement(200.0);
    for (double t : {10.0, 11.0, 12.0}) analyserMeasurement(t);
    tie(200.0, 10.0, "probe_init1");
    tie(200.0, 11.0, "probe_init1");  // supersedes the first
    tie(200.0, 12.0, "std_ctr1", Variant(0));
    auto all = load("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(200.0)});
    EXPECT_EQ(column(*all, "DateTime_Measurement_MND"), (std::vector<std::string>{"10", "11", "12"}));
    // The tie at 11 took the place of the one at 10 because both have the type probe_init1. The
    // one at 12 was given 0 and has another type.
    EXPECT_EQ(column(*all, "IsValid"), (std::vector<std::string>{"0", "1", "0"}));
    EXPECT_EQ(column(*all, "Name_Unit_MND"), (std::vector<std::string>(3, "MND-01-02")));
    auto typed = load("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(200.0), Variant("probe_init1")});
    // Asked for with a type, the list has the tie in force on top, here 11 before 10; without a
    // type the rows above follow the analyser time.
    EXPECT_EQ(column(*typed, "DateTime_Measurement_MND"), (std::vector<std::string>{"11", "10"}));
    // With a range the type comes before the end time, so the text null fills its place and
    // selects ties of all types.
    EXPECT_EQ(load("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(0.0), Variant("null"), Variant(500.0)})
                  ->getRowCount(),
              3);

    // A changed row moves its tie to another type and supersedes that type's ties.
    all->setValue(0, "Name_Co_MeasurementType_VEQTAL", Variant("std_ctr1"));
    // Row 0 is the superseded tie at 10; setting it to 1 brings it into force under its new type.
    all->setValue(0, "IsValid", Variant(1));
    ASSERT_TRUE(all->save(conn.get()));
    all = load("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(200.0), Variant("std_ctr1")});
    EXPECT_EQ(column(*all, "DateTime_Measurement_MND"), (std::vector<std::string>{"10", "12"}));
    EXPECT_EQ(column(*all, "IsValid"), (std::vector<std::string>{"1", "0"}));

    testsupport::CaptureStdout quiet;
    all->setValue(0, "Name_Co_MeasurementType_VEQTAL", Variant("nothing"));
    EXPECT_EQ(firstLine(errorText([&] { all->save(conn.get()); })),
              "Sektion:\t'u' Pos:\t2 Text:\t'ID_Co_Measurement_TOXTYPE' für MND-Gerät konnte nicht ermittlet werden'");
    // Without an analyser unit the tox-test unit's name must begin with "VQ-".
    addUnit("Lab1", "vq");
    // Lab1 needs a measurement of its own at 200.0, so that the first save below gets past that
    // lookup and fails on the unit's name.
    auto labResult = facade->getDataTable("ResultVEQTALList", {Variant("Lab1"), Variant(200.0)});
    newRow(*labResult, "Lab1", 200.0);
    ASSERT_TRUE(labResult->save(conn.get()));
    auto lab = facade->getDataTable("MeasurementVEQTALList", {Variant("Lab1"), Variant(200.0)});
    int r = lab->insertDataSet();
    for (const auto& [col, v] : std::map<std::string, Variant>{{"Name_Unit_VEQTAL", Variant("Lab1")},
                                                                {"DateTime_Measurement_VEQTAL", Variant(200.0)},
                                                                {"DateTime_Measurement_MND", Variant(10.0)},
                                                                {"Name_Co_MeasurementType_VEQTAL", Variant("std_init1")}}) {
        lab->setValue(r, col, v);
    }
    EXPECT_EQ(firstLine(errorText([&] { lab->save(conn.get()); })),
              "Es wurde werde eine MNDUnit angegeben noch konnte das Prefix 'VQ' im Unitnamen gefunden werden. "
              "Unitname: 'Lab1'");
    // Lab1 has no measurement at 201.0. The message changes although the name still lacks the
    // prefix, so the measurement is looked up before the analyser unit.
    lab->setValue(r, "DateTime_Measurement_VEQTAL", Variant(201.0));
    EXPECT_EQ(firstLine(errorText([&] { lab->save(conn.get()); })),
              "Sektion:\t'i' Pos:\t2 Text:\t'ID_Measurement' für VEQTAL-Gerät konnte nicht ermittlet werden'");
    tie(200.0, 12.0, "probe_verd1_0");
    // The same pair of measurements under the same type cannot be tied twice. The exception leaves
    // tie before its own assertion is reached.
    EXPECT_EQ(firstLine(errorText([&] { tie(200.0, 12.0, "probe_verd1_0"); })),
              "Sektion:\t'i' Pos:\t4 Es konnte kein Eintrag in 'T_Map_Measurement_VEQTAL' erzeugt werden.");
    // The three ties from the start and probe_verd1_0; the moved one was updated in place and the
    // failed saves added none.
    EXPECT_EQ(count("T_Map_Measurement_VEQTAL"), 4);

    // One deleted row removes every tie of its tox-test measurement.
    all = load("MeasurementVEQTALList", {Variant("VQ-01-02"), Variant(200.0)});
    all->removeDataSet(2);
    ASSERT_TRUE(all->save(conn.get()));
    EXPECT_EQ(count("T_Map_Measurement_VEQTAL"), 0);
}

TEST_F(ToxTest, CatalogueAndRelatedMeasurements) {
    auto types = load("CoMeasTypeVEQTALList");
    ASSERT_EQ(types->getRowCount(), 28);
    for (int i = 0; i < 28; ++i) {
        // The rows must come in the order of veqtalMeasurementTypes(), not just hold the same
        // names.
        EXPECT_EQ(types->getAsString(i, "Name"), unitlists::veqtalMeasurementTypes()[static_cast<std::size_t>(i)].name);
    }
    EXPECT_EQ(load("CoMeasTypeVEQTALList", {Variant("probe_init2")})->getAsString(0, "Name_long"),
              "Sample (filtrated)");
    // An unknown name gives an empty list, not an error.
    EXPECT_EQ(load("CoMeasTypeVEQTALList", {Variant("none")})->getRowCount(), 0);
    // A null text loads as an empty text (the texts come from the copy of the facade's language,
    // the catalogue's own where the copy has none).
    for (const char* table : {"T_Co_MeasurementType_VEQTAL", "EN_T_Co_MeasurementType_VEQTAL"}) {
        // Both tables are cleared, because with only the copy set to null the catalogue's own text
        // would be shown in its place.
        ASSERT_EQ(conn->execBound(std::string("update ") + table + " set Name_stepdesc = null"
                                  " where ID_Co_MeasurementType_VEQTAL = 3", {}),
                  0);
    }
    auto ctr = load("CoMeasTypeVEQTALList", {Variant("std_ctr1")});
    EXPECT_FALSE(ctr->isNull(0, "Name_stepdesc"));
    EXPECT_EQ(ctr->getAsString(0, "Name_stepdesc"), "");
    facade->setLanguage("Deutsch");
    // Opening the connection again applies the language just set; it stays open throughout.
    conn->open(0);
    EXPECT_EQ(load("CoMeasTypeVEQTALList", {Variant("std_ref1_0")})->getAsString(0, "Name_short"),
              "Ref. Toxin niedr. A");
    facade->setLanguage("English");

    const double tox = 45000.123456789012;
    toxMeasurement(tox);
    for (double t : {10.0, 11.0, 20.0}) analyserMeasurement(t);
    tie(tox, 10.0, "std_init1");
    tie(tox, 11.0, "std_init2");
    auto related = load("RelatedMeasurementVEQTALList", {Variant("MND-01-02"), Variant(9.0), Variant(12.0)});
    // The window holds the measurements at 10 and 11, both tied to the same tox-test measurement,
    // which must be listed once.
    ASSERT_EQ(related->getRowCount(), 1);
    EXPECT_EQ(related->getAsDouble(0, "DateTime"), tox);
    EXPECT_EQ(related->getAsString(0, "Name"), "VQ-01-02");
    // The measurement at 20 lies in this window but has no tie, so nothing is related to it.
    EXPECT_EQ(load("RelatedMeasurementVEQTALList", {Variant("MND-01-02"), Variant(15.0), Variant(25.0)})->getRowCount(),
              0);

    testsupport::CaptureStdout quiet;
    for (std::size_t n = 0; n < 3; ++n) {
        VariantList p{Variant("MND-01-02"), Variant(9.0), Variant(12.0)};
        // Keeps the first n parameters, so n is also the index of the first one left out and of
        // the message that names it.
        p.resize(n);
        const char* texts[] = {"UnitID nicht angegeben", "DateTimeFrom nicht angegeben", "DateTimeTo nicht angegeben"};
        EXPECT_EQ(errorText([&] { facade->getDataTable("RelatedMeasurementVEQTALList", p); }), texts[n]);
    }
    // Rows in state s are passed over, so saving succeeds even though this list can write nothing.
    ASSERT_TRUE(related->save(conn.get()));  // unchanged rows
    related->removeDataSet(0);
    EXPECT_EQ(errorText([&] { related->save(conn.get()); }), "Sektion:\t'd' Pos:\t1 Text:\tFunktion nicht implementiert");
    types->setValue(0, "Name_short", Variant("x"));
    EXPECT_EQ(errorText([&] { types->save(conn.get()); }), "Sektion:\t'u' Pos:\t1 Text:\tFunktion nicht Implementiert");
    // The refused saves must not leave a transaction open on the connection.
    EXPECT_FALSE(conn->inTransaction());
}

}  // namespace
