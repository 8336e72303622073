/*
 * Pins down the behaviour of the in-memory table: column definitions, row marks, typed cells, text
 * output, loading, saving and the storage blocks under the rows. Many tests need no database and
 * fill rows by hand; the loading tests open a SQLite file in a temporary directory and go through
 * RecordingFacade. Error messages are compared as exact German texts, so rewording one breaks a
 * test. The storage tests compare cellstorage::mappedBytes() with a baseline taken beforehand,
 * which is why their tables live in inner scopes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "support/ErrorText.h"

#include "DBCommon/DBFacade.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "support/TempDir.h"

namespace {

ParamSet connectionParams(const std::string& path) {
    ParamSet p;
    p.set("db", Variant(path));
    p.set("appschema", Variant(1.88));
    return p;
}

// Loads through the connection and records the saves it is handed.
class RecordingFacade : public DBFacade {
public:
    bool loadData(DataTable* t) override {
        // The raw result is stored in the table before it is judged, so a test can still ask for
        // the error code after a failed load.
        int rc = t->getConnection()->execSQL(t);
        t->setLastDBErrorCode(rc);
        return rc == 0;
    }
    // Leaves the table alone and returns what the test has chosen. Changes to the row marks after
    // a save therefore come from DataTable::save itself.
    bool saveData(DataTable* t) override {
        ++saves;
        return saveResult;
    }
    int saves = 0;
    bool saveResult = true;
};

using testsupport::errorText;

TEST(DataTable, ColumnsAndNameIndex) {
    SQLiteDataTable t(nullptr);
    t.setTableName("L");
    t.setColCount(3);
    // A column that has only been counted, not named, starts with type 3 and read-only.
    EXPECT_EQ(t.getColType(0), 3);
    EXPECT_TRUE(t.getColAttributRO(2));
    EXPECT_EQ(t.getColIndex("", true), -1);
    t.setColName(0, "A", 1);
    t.setColName(1, "B", 2);
    t.setColName(2, "A", 3);
    // Columns 0 and 2 are both called A; the lookup gives the first of them.
    EXPECT_EQ(t.getColIndex("A"), 0);
    t.setColName(1, "C", 2);
    EXPECT_EQ(t.getColIndex("B"), 1);  // the old name still leads there
    EXPECT_EQ(t.getColIndex("C"), 1);
    // Setting the count again leaves only the names of the remaining columns: the second A is cut
    // off, and the stale B, which survived the renaming, is gone.
    t.setColCount(2);
    EXPECT_EQ(t.getColIndex("A"), 0);
    EXPECT_EQ(t.getColIndex("C"), 1);
    EXPECT_EQ(t.getColIndex("B", true), -1);
    // With two columns the valid indexes are 0 and 1. A negative index is refused with the same
    // message as one that is too large.
    EXPECT_EQ(errorText([&] { t.setColName(2, "X", 1); }), "DataTable 'L' -> Spaltenindex zu gross: 2");
    EXPECT_EQ(errorText([&] { t.setColAttributRO(-1, false); }), "DataTable 'L' -> Spaltenindex zu gross: -1");
    EXPECT_TRUE(t.isNumericCol(0));
    EXPECT_TRUE(t.isNumericCol(1));
}

// Follows one row from addDataSet and one from insertDataSet through the mark letters. Writing an
// equal value leaves 's' alone, and a different one makes it 'u'. An inserted row stays 'i' when
// written to.
TEST(DataTable, MarksFollowTheirTransitions) {
    SQLiteDataTable t(nullptr);
    t.setTableName("L");
    EXPECT_EQ(errorText([&] { t.addDataSet(); }), "DataTable 'L' -> keine Feldanzahl gesetzt.");
    t.setColCount(2);
    t.setColName(0, "A", 1);
    int s = t.addDataSet();
    int i = t.insertDataSet();
    t.setValueUnmarked(s, 0, Variant(5));
    t.setValue(s, 0, Variant(5));
    EXPECT_EQ(t.getTrans(s), 's');
    t.setValue(s, "A", Variant(6));
    EXPECT_EQ(t.getTrans(s), 'u');
    t.setValue(i, 0, Variant(1));
    EXPECT_EQ(t.getTrans(i), 'i');
    // Removal only marks the row, which keeps its index. The first call takes 'i' to 'x' and a
    // second one moves it on to 'd', so calling it twice is not the same as calling it once.
    t.removeDataSet(i);
    EXPECT_EQ(t.getTrans(i), 'x');
    t.removeDataSet(i);
    EXPECT_EQ(t.getTrans(i), 'd');
    EXPECT_EQ(errorText([&] { t.remarkDatas('d'); }), "unbekannter Transaktionstype: d");
    EXPECT_EQ(errorText([&] { t.getTrans(2); }), "DataTable 'L' -> ungültiger Datensatzindex verwendet2");
    // A bad index is handled in two ways: getTrans throws, while eraseDataSet returns false.
    EXPECT_FALSE(t.eraseDataSet(2));
    t.remarkDatas('u');
    EXPECT_EQ(t.getTrans(0), 'u');
}

TEST(DataTable, SaveMarksEveryRowUnchanged) {
    testsupport::TempDir dir;
    RecordingFacade facade;
    SQLiteDataTable t(&facade);
    t.setTableName("L");
    t.setColCount(1);
    t.insertDataSet();
    t.addDataSet();
    t.removeDataSet(1);
    // The missing connection is reported by an exception, not by a false result.
    EXPECT_EQ(errorText([&] { t.save(nullptr); }), "DataTable 'L' -> hat keinen gültige DBConnection.");
    // Never opened: the recording facade does not use it, and save only needs a connection that is
    // not null.
    SQLiteDBConnection conn;
    facade.saveResult = false;
    EXPECT_FALSE(t.save(&conn));
    // A refused save must keep the marks, or the pending changes would be lost to the next
    // attempt.
    EXPECT_EQ(t.getTrans(0), 'i');
    facade.saveResult = true;
    EXPECT_TRUE(t.save(&conn));
    // The removed row stays in the table after the save and is marked 's' like the other one.
    EXPECT_EQ(t.getRowCount(), 2);
    EXPECT_EQ(t.getTrans(0), 's');
    EXPECT_EQ(t.getTrans(1), 's');
}

// Zero stays zero and 20000 to 29999 pass unchanged. The other codes tried below 20000, negative
// ones included, are reported as 20000.
TEST(DataTable, ErrorCodeMapping) {
    SQLiteDataTable t(nullptr);
    struct C { int stored; int reported; } cases[] = {
        {0, 0}, {-1, 20000}, {1, 20000}, {19999, 20000}, {20000, 20000}, {29999, 29999}};
    for (auto c : cases) {
        t.setLastDBErrorCode(c.stored);
        EXPECT_EQ(t.getLastDBErrorCode(), c.reported) << c.stored;
    }
    // Storing 30000 is accepted; only reading it back throws.
    t.setLastDBErrorCode(30000);
    EXPECT_EQ(errorText([&] { t.getLastDBErrorCode(); }), "ungültiger ErrorCode:30000");
}

TEST(DataTable, FindRowNumericOrTextual) {
    SQLiteDataTable t(nullptr);
    t.setColCount(2);
    t.setColName(0, "D", 2);
    t.setColName(1, "T", 3);
    for (auto [d, s] : {std::pair{0.5, "a"}, std::pair{1.0, "999999"}, std::pair{1.0, "b"}}) {
        int r = t.addDataSet();
        t.setValueUnmarked(r, 0, Variant(d));
        t.setValueUnmarked(r, 1, Variant(s));
    }
    // The last argument is the first row examined, itself included. Starting at 0 skips 0.5 and
    // stops at row 1, and starting at 2 finds the equal value in row 2. The integer 1 matches the
    // stored double 1.0.
    EXPECT_EQ(t.findRow("D", Variant(1), 0), 1);
    EXPECT_EQ(t.findRow("D", Variant(1), 2), 2);
    // In the text column the number is compared by its text, so 999999 finds "999999".
    EXPECT_EQ(t.findRow("T", Variant(999999), 0), 1);
    EXPECT_EQ(t.findRow("T", Variant("zz"), 0), DataTable::notFound);
    // Row 3 is one past the end; the search finds nothing instead of failing.
    EXPECT_EQ(t.findRow(0, Variant(0.5), 3), DataTable::notFound);
}

TEST(DataTable, TextForms) {
    SQLiteDataTable t(nullptr);
    t.setTableName("L");
    t.setSQL("select 1");
    t.setColCount(2);
    t.setColName(0, "A", 3);
    t.setColName(1, "B", 1);
    // Without rows the text ends in a newline after the header; with a row, as below, the newline
    // separates and none follows the last row.
    EXPECT_EQ(t.toText(), "\nA\tB\n");
    int r = t.addDataSet();
    t.setValueUnmarked(r, 0, Variant("O'Brien"));
    EXPECT_EQ(t.toText(), "\nA\tB\nO'Brien\tnull");
    // Only the inner quote is doubled. Enclosing quotes are not added, so whoever builds the
    // statement supplies them.
    EXPECT_EQ(t.getAsSQLString(r, 0), "O''Brien");
    EXPECT_EQ(t.getAsSQLString(r, "B", "null"), "null");
    // The dump runs column by column and lists the rows under each, so the row number 0 appears
    // once per column.
    EXPECT_EQ(t.dump(),
              "Dump DataTable \"L \"\nSQLQuery \"select 1\"\nSpalten 2\nDatansätze 1"
              "\n\tSPALTE:\tA\n\tReadOnly:\t'true'\n\t\t0\tWERT:\tO'Brien | TRANS:\ts"
              "\n\tSPALTE:\tB\n\tReadOnly:\t'true'\n\t\t0\tWERT:\tnull | TRANS:\ts");
}

TEST(DataTable, UnknownColumnNamesTouchNothing) {
    SQLiteDataTable t(nullptr);
    t.setColCount(1);
    t.setColName(0, "A", 1);
    int r = t.addDataSet();
    t.setValueUnmarked(r, 0, Variant(3));
    // Writing to an unknown name is silently ignored: the value stays 3 and the mark stays 's'.
    t.setValue(r, "nope", Variant(9));
    EXPECT_EQ(t.getAsInt(r, "A"), 3);
    EXPECT_EQ(t.getTrans(r), 's');
    EXPECT_TRUE(t.getValue(r, "nope").isNull());
    EXPECT_TRUE(t.isNull(r, "nope"));
    EXPECT_FALSE(t.isNumeric(r, "nope"));
    EXPECT_EQ(t.getAsString(r, "nope", "d"), "d");
    // The other reads answer with null, false or the given default, but a number without a default
    // has nothing to fall back on and throws.
    EXPECT_THROW(t.getAsDouble(r, "nope"), YXOLiteException);
}

TEST(DataTable, FailedLoadRestoresTheDefinition) {
    testsupport::TempDir dir;
    RecordingFacade facade;
    SQLiteDBConnection conn;
    conn.setConnectionParams(connectionParams(dir.file("t.qdb")));
    ASSERT_EQ(conn.open(0), 0);
    SQLiteDataTable t(&facade);
    t.setSQL("select nonsense from nowhere");
    EXPECT_FALSE(t.load(&conn));
    // The columns were undefined before the load and must be so again after it fails.
    EXPECT_FALSE(t.columnsDefined());
    EXPECT_EQ(t.getLastDBErrorCode(), 20000);
    EXPECT_NE(conn.getLastError().find("no such table"), std::string::npos);
    conn.close();
}

}  // namespace

namespace {

TEST(DataTable, ManyRowsKeepTheirCellsThroughEraseAndANewColumnCount) {
    DataTable t;
    t.setColCount(3);
    const int rows = 1000;  // several storage blocks
    for (int r = 0; r < rows; ++r) {
        const int row = t.addDataSet();
        t.setValueUnmarked(row, 0, Variant(r));
        t.setValueUnmarked(row, 2, Variant("row " + std::to_string(r)));
    }
    // Each erase shifts the later rows down by one. After the first, index 500 holds value 501,
    // which the second removes, so 502 takes its place. The third removes 999, leaving 998 last
    // among 997 rows.
    ASSERT_TRUE(t.eraseDataSet(0));
    ASSERT_TRUE(t.eraseDataSet(500));  // row 501 before
    ASSERT_TRUE(t.eraseDataSet(t.getRowCount() - 1));
    ASSERT_EQ(t.getRowCount(), rows - 3);
    EXPECT_EQ(t.getAsInt(0, 0), 1);
    EXPECT_EQ(t.getAsInt(500, 0), 502);
    EXPECT_EQ(t.getAsString(t.getRowCount() - 1, 2), "row 998");
    // Column 1 was never written, and unwritten cells read as null.
    EXPECT_TRUE(t.isNull(10, 1));
    // A wider definition keeps the cells and adds null ones; a new row has them all.
    t.setColCount(4);
    EXPECT_EQ(t.getAsString(500, 2), "row 502");
    EXPECT_TRUE(t.isNull(500, 3));
    const int added = t.insertDataSet();
    t.setValue(added, 3, Variant(1.5));
    EXPECT_EQ(t.getAsDouble(added, 3), 1.5);
    t.clearRows();
    EXPECT_EQ(t.getRowCount(), 0);
    // Reading a cell of an emptied table gives null, not an exception.
    EXPECT_TRUE(t.getValue(0, 0).isNull());
}

// A table that rows leave at the front and join at the end, as a moving range, keeps every
// row between in order across its storage blocks, frees the blocks left behind and still takes
// a new column count.
TEST(DataTable, RowsLeaveAtTheFrontAndJoinAtTheEndAcrossBlocks) {
    constexpr int kColumns = 32;
    // Builds a batch whose column 0 counts up from first and whose last column holds matching
    // text, so both ends of a row can be checked after a move.
    auto rowsFrom = [](int first, int count) {
        DataTable t;
        t.setColCount(kColumns);
        for (int r = first; r < first + count; ++r) {
            const int row = t.insertDataSet();
            t.setValueUnmarked(row, 0, Variant(r));
            t.setValueUnmarked(row, kColumns - 1, Variant("row " + std::to_string(r)));
        }
        return t;
    };
    // Baseline for both memory checks. The upper limit allows two blocks beyond the full ones,
    // plus 2 MiB: the loop ends with 23412 rows, so (2 + 2) blocks of 8192 * 32 * 8 bytes, 2 MiB
    // each, and a limit of 10 MiB.
    const std::size_t before = cellstorage::mappedBytes();
    {
        DataTable t = rowsFrom(0, 20000);
        // The table holds the half-open range from first to next. In the second round it goes from
        // 1..20000 to 3001..22500: rows 19999 and 20000 are dropped, 3000 leave at the front, and
        // 2502 rows starting at 19999 join, which makes 19500.
        int first = 0, next = 20000;
        for (const auto& [leave, join, redo] : std::vector<std::tuple<int, int, int>>{
                 {1, 1, 0}, {3000, 2500, 2}, {8191, 100, 0}, {5000, 9000, 7}, {0, 3, 3}, {12000, 20000, 1}}) {
            SCOPED_TRACE(leave);
            // The last `redo` rows are read again, as rows changed since are.
            t.eraseLastRows(redo);
            t.eraseFirstRows(leave);
            first += leave;
            ASSERT_TRUE(t.appendRowsOf(rowsFrom(next - redo, join + redo)));
            next += join;
            ASSERT_EQ(t.getRowCount(), next - first);
            // Samples every 997th row, a step that does not divide the block size, so the
            // positions within a block vary.
            for (int r = 0; r < t.getRowCount(); r += 997) EXPECT_EQ(t.getAsInt(r, 0), first + r);
            EXPECT_EQ(t.getAsInt(t.getRowCount() - 1, 0), next - 1);
            EXPECT_EQ(t.getAsString(t.getRowCount() - 1, kColumns - 1), "row " + std::to_string(next - 1));
            // Joined rows bring the mark they had in their own table.
            EXPECT_EQ(t.getTrans(t.getRowCount() - 1), 'i');
        }
        // Blocks left behind are given back: what stays mapped is what the rows need.
        EXPECT_LE(cellstorage::mappedBytes() - before,
                  (static_cast<std::size_t>(t.getRowCount()) / 8192 + 2) * 8192 * kColumns * 8 + (std::size_t{2} << 20));
        DataTable narrow;
        narrow.setColCount(2);
        narrow.insertDataSet();
        // A batch with another number of columns is refused, and the checks that follow show the
        // rows untouched.
        EXPECT_FALSE(t.appendRowsOf(narrow));
        // The column count changes after rows have left at the front, so index 0 must still lead
        // to first and not to a row that is gone.
        t.setColCount(kColumns + 1);
        EXPECT_EQ(t.getAsInt(0, 0), first);
        EXPECT_EQ(t.getAsInt(t.getRowCount() - 1, 0), next - 1);
        EXPECT_TRUE(t.isNull(5, kColumns));
        // Emptying the table does not reset its column count: it still has 33 columns and refuses
        // a batch of 32 until the count is set back.
        t.eraseFirstRows(t.getRowCount());
        EXPECT_EQ(t.getRowCount(), 0);
        ASSERT_TRUE(t.appendRowsOf(rowsFrom(7, 1)) == false);  // another column count now
        t.setColCount(kColumns);
        ASSERT_TRUE(t.appendRowsOf(rowsFrom(7, 2)));
        EXPECT_EQ(t.getAsInt(1, 0), 8);
    }
    EXPECT_EQ(cellstorage::mappedBytes(), before);
}

// A full storage block of a list of 30 columns (8192 rows) or more lies in whole huge pages of
// its own, not in malloc's small pages, and is given back with the table.
TEST(DataTable, FullBlocksOfWideListsAreMappedInHugePages) {
    // At 8 bytes a cell, a block of 8192 rows takes slightly under 2 MiB with 30 columns, exactly
    // 2 MiB with 32 and 3 MiB with 48, so the rounding to whole 2 MiB pages is tried below, at and
    // above one page.
    for (int columns : {30, 32, 48}) {
        SCOPED_TRACE(columns);
        const std::size_t before = cellstorage::mappedBytes();
        {
            DataTable t;
            t.setColCount(columns);
            // Exactly two full blocks; a third, partly filled one would blur the size checks.
            for (int r = 0; r < 8192 * 2; ++r) t.setValueUnmarked(t.insertDataSet(), columns - 1, Variant(r * 0.5));
            EXPECT_GE(cellstorage::mappedBytes() - before, std::size_t{2} * 8192 * columns * 8);
            EXPECT_EQ((cellstorage::mappedBytes() - before) % (std::size_t{2} << 20), 0u);
            EXPECT_EQ(t.getAsDouble(8192 * 2 - 1, columns - 1), (8192 * 2 - 1) * 0.5);
        }
        EXPECT_EQ(cellstorage::mappedBytes(), before);
    }
}

// Every kind of value comes out of a cell as it went in, with its type and exact bits.
TEST(DataTable, CellsKeepEveryValueAndItsType) {
    const double tagged = std::bit_cast<double>(std::uint64_t{0xFFFA000000000007});  // a NaN with a payload
    // The order matters: the copy check at the end reads positions 16 and 17, the quoted text and
    // the long one.
    const std::vector<Variant> values = {
        Variant(),          Variant(0),        Variant(-1),           Variant(INT_MIN),
        Variant(INT_MAX),   Variant(true),     Variant(false),        Variant(0.0),
        Variant(-0.0),      Variant(1.5e300),  Variant(-2.25),        Variant(999999.0),
        Variant(std::numeric_limits<double>::infinity()),             Variant(-std::numeric_limits<double>::infinity()),
        Variant(std::numeric_limits<double>::denorm_min()),           Variant(std::string()),
        Variant("text with ' and \"quotes\""),                      Variant(std::string(300, 'x')),
    };
    DataTable t;
    // Three extra columns for the NaNs, which are tested apart because a NaN never compares equal,
    // even to itself.
    t.setColCount(static_cast<int>(values.size()) + 3);
    const int row = t.addDataSet();
    for (std::size_t c = 0; c < values.size(); ++c) t.setValueUnmarked(row, static_cast<int>(c), values[c]);
    for (std::size_t c = 0; c < values.size(); ++c) {
        SCOPED_TRACE(c);
        const Variant v = t.getValue(row, static_cast<int>(c));
        EXPECT_EQ(v.getType(), values[c].getType());
        EXPECT_EQ(v, values[c]);
        if (v.getType() == Variant::Double) {
            // Comparing the bits tells -0.0 from 0.0, which the equality above cannot do for
            // doubles.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v.getAsDouble()), std::bit_cast<std::uint64_t>(values[c].getAsDouble()));
        }
    }
    // NaNs stay NaNs of their sign, a NaN that looks like another kind of value included.
    const int n = static_cast<int>(values.size());
    t.setValueUnmarked(row, n, Variant(std::numeric_limits<double>::quiet_NaN()));
    t.setValueUnmarked(row, n + 1, Variant(-std::numeric_limits<double>::quiet_NaN()));
    t.setValueUnmarked(row, n + 2, Variant(tagged));
    for (int c = n; c < n + 3; ++c) {
        EXPECT_EQ(t.getValue(row, c).getType(), Variant::Double);
        EXPECT_TRUE(std::isnan(t.getAsDouble(row, c)));
    }
    EXPECT_FALSE(std::signbit(t.getAsDouble(row, n)));
    EXPECT_TRUE(std::signbit(t.getAsDouble(row, n + 1)));
    // The top bit of the tagged pattern is set, so its sign must read as negative.
    EXPECT_TRUE(std::signbit(t.getAsDouble(row, n + 2)));
    // A copied table and its rows keep their own texts alive.
    DataTable copy = t;
    // The original is emptied after the copy was made, so the texts read below cannot depend on
    // its rows.
    t.clearRows();
    EXPECT_EQ(copy.getAsString(row, 16), "text with ' and \"quotes\"");
    EXPECT_EQ(copy.getAsString(row, 17), std::string(300, 'x'));
}

// Texts read from the database come out as stored, equal texts down a column included.
TEST(DataTable, LoadedTextsAreTheStoredOnes) {
    testsupport::TempDir dir;
    SQLiteDBConnection c;
    c.setConnectionParams(connectionParams(dir.file("t.qdb")));
    ASSERT_EQ(c.open(0), 0);
    ASSERT_EQ(c.execTransSQL("create table T (a text, b real);"
                             "insert into T values ('KV-1', 1), ('KV-1', 2), (NULL, 3), ('KV-2', 4), ('KV-2', 5), ('', 6);"),
              0);
    RecordingFacade facade;
    SQLiteDataTable t(&facade);
    t.setSQL("select a, b from T order by b");
    t.setColCount(2);
    t.setColName(0, "a", 3);
    t.setColName(1, "b", 2);
    ASSERT_TRUE(t.load(&c));
    // Row 2 was stored as NULL and row 5 as an empty text; both come out as an empty value of type
    // String.
    const char* expected[] = {"KV-1", "KV-1", "", "KV-2", "KV-2", ""};
    ASSERT_EQ(t.getRowCount(), 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(t.getValue(r, 0).getType(), Variant::String);
        EXPECT_EQ(t.getAsString(r, 0), expected[r]) << r;
        // The rows are ordered by b, which holds 1 to 6, so row r carries r + 1.
        EXPECT_EQ(t.getAsDouble(r, 1), r + 1.0);
    }
    t.setValue(1, 0, Variant("changed"));  // the row above keeps its text
    EXPECT_EQ(t.getAsString(0, 0), "KV-1");
    // Rows 0 and 1 were loaded with the same text, yet the change marks and alters row 1 only.
    EXPECT_EQ(t.getTrans(1), 'u');
    EXPECT_EQ(t.getTrans(0), 's');
    c.close();
}

}  // namespace
