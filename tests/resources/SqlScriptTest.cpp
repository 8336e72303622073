// The schema that the creation script builds: tables, guards, foreign-key triggers, unique
// indexes, a second run on a file with data, and a check of the file by the sqlite3 tool.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptDatabase.h"
#include "resources/SqlScript.h"
#include "support/RunProcess.h"

namespace {

using testsupport::ScriptDatabase;

constexpr int kConstraint = 19;  // SQLITE_CONSTRAINT

// Each test runs against a database freshly built by the script, so ids and row counts do not
// depend on other tests.
class SqlScriptTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-built
    // schema.
    void SetUp() override { ASSERT_EQ(db.create(), 0) << db.lastError(); }

    // A unit of the type with that code and one measurement of it; returns the measurement id.
    std::string addMeasurement(const std::string& unitName = "KV-1", const std::string& code = "kv",
                               const std::string& time = "45000.5") {
        // An existing unit of that name is reused whatever its type, so code matters only on the
        // first call for a name. Further calls for the same unit need another time, because unit
        // and time together are unique.
        if (db.count("select count(*) from T_Unit where Name = '" + unitName + "'") == 0) {
            // A code that T_Co_Unit does not hold selects no row: the statement succeeds but adds
            // no unit, and the measurement insert below then adds nothing either. EXPECT is used
            // because ASSERT cannot leave a function that returns a value.
            EXPECT_EQ(db.exec("insert into T_Unit (ID_Co_Unit, Name, IsTemplateUnit) select ID_Co_Unit, '" + unitName +
                              "', 0 from T_Co_Unit where Name = '" + code + "'"),
                      0)
                << db.lastError();
        }
        EXPECT_EQ(db.exec("insert into T_Measurement (ID_Unit, DateTime, FirstDataFlag) select ID_Unit, " + time +
                          ", 1 from T_Unit where Name = '" + unitName + "'"),
                  0)
            << db.lastError();
        // Relies on the newest measurement having the highest id. If the insert above added
        // nothing, this is the id of an older measurement, or that of none.
        return db.text("select max(ID_Measurement) from T_Measurement");
    }

    ScriptDatabase db;
};

// Works on the text alone and so needs no database, hence TEST without the fixture.
TEST(SqlScriptText, IsOneBlockOfStatementsWithoutByteOrderMark) {
    const std::string_view s = resources::sqlCreationScript();
    // Must be a fatal check: the lines below index the text and subtract 20 from its size, which
    // would wrap around for a shorter one.
    ASSERT_GT(s.size(), 3'000'000u);
    // 0xEF is the first byte of the UTF-8 mark. The cast is needed because char may be signed, and
    // the byte would then compare as a negative number.
    EXPECT_NE(static_cast<unsigned char>(s[0]), 0xEF) << "no byte-order mark";
    // The opening statement has 18 characters and the closing one 20 with its line end. Together
    // they show that the text starts and ends as one transaction.
    EXPECT_EQ(s.substr(0, 18), "begin Transaction;");
    EXPECT_EQ(s.substr(s.size() - 20), "commit Transaction;\n");
    EXPECT_EQ(s.find('\r'), std::string_view::npos);
    // SQLite's C interface takes a script as a null-terminated string, so a zero byte would cut
    // off everything after it.
    EXPECT_EQ(s.find('\0'), std::string_view::npos);
    for (const char* absent : {"PRAGMA", "pragma", "--", "/*"}) EXPECT_EQ(s.find(absent), std::string_view::npos) << absent;
    // Both the type and the number must match: the right type with 325 and another type with 324
    // each give an empty result.
    EXPECT_EQ(resources::findResource("SQLSCRIPT", 324), s);
    EXPECT_TRUE(resources::findResource("SQLSCRIPT", 325).empty());
    EXPECT_TRUE(resources::findResource("PARAMCONFIG", 324).empty());
}

// The counts pin the whole schema, so adding a table, trigger or index to the data files means
// adjusting them here. An underscore in LIKE matches any character; the escaped ones make sure
// that only names with a real underscore after DE, EN or CN are counted. No automatic indexes
// means that uniqueness comes from the named indexes, not from constraints inside the table
// definitions.
TEST_F(SqlScriptTest, CreatesTheSchemaObjects) {
    const struct {
        const char* what;
        const char* sql;
        long long expected;
    } cases[] = {
        {"tables", "select count(*) from sqlite_master where type = 'table' and name not like 'sqlite_%'", 75},
        {"triggers", "select count(*) from sqlite_master where type = 'trigger'", 159},
        {"unique indexes", "select count(*) from sqlite_master where type = 'index' and sql like 'CREATE UNIQUE%'", 66},
        {"plain indexes", "select count(*) from sqlite_master where type = 'index' and sql like 'CREATE INDEX%'", 52},
        {"automatic indexes", "select count(*) from sqlite_master where name like 'sqlite_autoindex%'", 0},
        {"language tables", "select count(*) from sqlite_master where type = 'table' and (name like 'DE\\_%' escape '\\' "
                            "or name like 'EN\\_%' escape '\\' or name like 'CN\\_%' escape '\\')", 21},
        {"emulated references", "select count(*) from sqlite_master where name like 'TR\\_INS\\_FK%' escape '\\'", 52},
    };
    for (const auto& c : cases) EXPECT_EQ(db.count(c.sql), c.expected) << c.what;
    // The index name is built from the number of columns, the table and the columns: two columns
    // give DOUBLE, then T_Measurement, an x, and ID_Unit_DateTime. The next check shows the same
    // pattern with three columns and TRIPLE.
    EXPECT_EQ(db.text("select sql from sqlite_master where name = 'IDX_UNIQUE_DOUBLE__T_MeasurementxID_Unit_DateTime'"),
              "CREATE UNIQUE INDEX IDX_UNIQUE_DOUBLE__T_MeasurementxID_Unit_DateTime ON T_Measurement(ID_Unit,DateTime)");
    EXPECT_EQ(db.count("select count(*) from sqlite_master where name = "
                       "'IDX_UNIQUE_TRIPLE__T_Map_Measurement_VEQTALxID_Measurement_ID_Measurement_MND_ID_Co_MeasurementType_VEQTAL'"),
              1);
    // SQLite's own enforcement of the declared foreign keys stays off.
    EXPECT_EQ(db.text("PRAGMA foreign_keys"), "0");
}

TEST_F(SqlScriptTest, PerUnitTablesHaveTheirColumns) {
    const struct {
        const char* table;
        int columns;
        const char* key;
    } cases[] = {
        {"T_RawData_KV", 24, "ID_RawData"},     {"T_Result_KV", 30, "ID_Result"},     {"T_RawData_WD", 16, "ID_RawData"},
        {"T_Result_WD", 10, "ID_Result"},       {"T_RawData_GW", 19, "ID_RawData"},   {"T_Result_GW", 13, "ID_Result"},
        {"T_RawData_MND", 42, "ID_RawData"},    {"T_Result_MND", 74, "ID_Result"},    {"T_RawData_NQU", 79, "ID_RawData"},
        {"T_Result_NQU", 102, "ID_Result"},     {"T_RawData_YXO", 44, "ID_RawData"},  {"T_Result_YXO", 84, "ID_Result"},
        {"T_RawData_WZ", 80, "ID_RawData"},     {"T_Result_WZ", 117, "ID_Result"},    {"T_RawData_BRUND", 81, "ID_RawData"},
        {"T_Result_BRUND", 117, "ID_Result"},   {"T_Result_VEQTAL", 165, "ID_Result"}, {"T_RawData_HDR", 32, "ID_RawData"},
        {"T_Result_HDR", 38, "ID_Result"},      {"T_RawData_JX", 75, "ID_RawData"},   {"T_Result_JX", 24, "ID_Result"},
    };
    for (const auto& c : cases) {
        auto cols = db.column(std::string("select name from pragma_table_info('") + c.table + "')");
        ASSERT_EQ(static_cast<int>(cols.size()), c.columns) << c.table;
        EXPECT_EQ(cols[0], c.key) << c.table;
        EXPECT_EQ(cols[1], "ID_Measurement") << c.table;
    }
    for (const char* unit : {"KV", "WD", "GW", "MND", "NQU", "YXO", "WZ", "BRUND", "VEQTAL", "HDR", "JX"}) {
        auto cols = db.column(std::string("select name from pragma_table_info('T_Comment_") + unit + "')");
        // 22 columns are two ids and twenty comments, so comment0 is at index 2 and comment19 at 2
        // + 19 = 21.
        ASSERT_EQ(cols.size(), 22u) << unit;
        EXPECT_EQ(cols[2], "comment0");
        EXPECT_EQ(cols[21], "comment19");
    }
    EXPECT_EQ(db.count("select count(*) from sqlite_master where name = 'T_RawData_VEQTAL'"), 0);
    // Columns the data lists name explicitly, at their places.
    EXPECT_EQ(db.text("select name from pragma_table_info('T_RawData_BRUND') where cid = 80"), "datetime_shutter");
    // cid counts from zero: 78 is the last of the 79 columns listed above for this table, as 80 is
    // for T_RawData_BRUND with 81 and 164 for T_Result_VEQTAL with 165.
    EXPECT_EQ(db.text("select name from pragma_table_info('T_RawData_NQU') where cid = 78"), "sampletemp");
    EXPECT_EQ(db.text("select name from pragma_table_info('T_Result_VEQTAL') where cid = 164"), "probe_gvalue");
    EXPECT_EQ(db.text("select type from pragma_table_info('T_Result_VEQTAL') where name = 'probe_verd12result_gvalue'"),
              "INTEGER");
    // SQLite keeps a declared type name as written even if it does not know it, so the name can be
    // read back from the schema.
    EXPECT_EQ(db.text("select type from pragma_table_info('T_Measurement') where name = 'DelayToPreviousMeasurement'"),
              "TYPE_TIME");
}

TEST_F(SqlScriptTest, VersionRowIsGuarded) {
    // Comparing the full result also proves that there is exactly one row.
    EXPECT_EQ(db.rows("select VersionsNr, PatchNr from T_Version"),
              (std::vector<std::vector<std::string>>{{"1.88", "1.88"}}));
    // The constants in the program must agree with the row that the script writes; a new schema
    // version has to change both.
    EXPECT_EQ(resources::kSchemaBasisVersion, 1.88);
    EXPECT_EQ(resources::kSchemaPatchVersion, 1.88);
    const struct {
        const char* sql;
        const char* error;
    } refused[] = {
        {"insert into T_Version (VersionsNr,PatchNr) values (1.88,1.88)", "Insert für \"T_Version\" nicht zugelassen"},
        {"delete from T_Version", "Delete für \"T_Version\" nicht zugelassen"},
        {"update T_Version set VersionsNr = 1.9", "update für \"T_Version\" nicht zugelassen"},
    };
    for (const auto& c : refused) {
        // The three statements stand for the three guards: no second row, no removal, and no
        // change of VersionsNr. The update of PatchNr further down is accepted, so the guard on
        // updates does not cover every column.
        EXPECT_NE(db.exec(c.sql), 0) << c.sql;
        EXPECT_EQ(db.lastError(), c.error);
    }
    // The whole open transaction goes with a refused statement.
    EXPECT_NE(db.exec("begin; update T_Version set PatchNr = 1.95; delete from T_Version; commit;"), 0);
    // The PatchNr update had succeeded before the delete was refused. Had only the delete been
    // undone, this connection would still see 1.95 in its open transaction; 1.88 shows that the
    // refusal rolled everything back.
    EXPECT_EQ(db.text("select PatchNr from T_Version"), "1.88");
    ASSERT_EQ(db.exec("update T_Version set PatchNr = 1.9 where VersionsNr = 1.88"), 0) << db.lastError();
    EXPECT_EQ(db.rows("select VersionsNr, PatchNr from T_Version"),
              (std::vector<std::vector<std::string>>{{"1.88", "1.9"}}));
}

TEST_F(SqlScriptTest, ForeignKeyTriggersRefuseOrphansWithTheirNames) {
    // The trigger's name serves as its error message: the action, the table, then table and column
    // of the reference, then table and column it points to. A caller can tell from the text alone
    // which reference failed.
    const std::string kvInsert =
        "TR_INS_FK_SIMPLE__T_RawData_KV__T_RawData_KVxID_Measurement__T_MeasurementxID_Measurement";
    // The database is new and has no measurements yet, so 4711 refers to nothing.
    EXPECT_NE(db.exec("insert into T_RawData_KV (ID_Measurement, led0) values (4711, 1.0)"), 0);
    EXPECT_EQ(db.lastError(), kvInsert);

    const std::string m = addMeasurement();
    // The valid row is needed for the next step: an update that touches no row fires no row
    // trigger and would succeed.
    ASSERT_EQ(db.exec("insert into T_RawData_KV (ID_Measurement, led0) values (" + m + ", 1.0)"), 0) << db.lastError();
    EXPECT_NE(db.exec("update T_RawData_KV set ID_Measurement = 4711"), 0);
    EXPECT_EQ(db.lastError(), "TR_UPD_FK_SIMPLE__T_RawData_KV__T_RawData_KVxID_Measurement__T_MeasurementxID_Measurement");

    // A null reference passes; the catalogue references are checked as well.
    EXPECT_EQ(db.exec("insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, "
                      "ID_Co_MeasurementType_VEQTAL) values (NULL, " + m + ", 3)"),
              0)
        << db.lastError();
    // Differs from the accepted insert above only in the catalogue id, 29 in place of 3, so the
    // refusal must come from that reference. The null in ID_Measurement passes in both.
    EXPECT_NE(db.exec("insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, "
                      "ID_Co_MeasurementType_VEQTAL) values (NULL, " + m + ", 29)"),
              0);
    EXPECT_EQ(db.lastError(),
              "TR_INS_FK_SIMPLE__T_Map_Measurement_VEQTAL__T_Map_Measurement_VEQTALxID_Co_MeasurementType_VEQTAL"
              "__T_Co_MeasurementType_VEQTALxID_Co_MeasurementType_VEQTAL");
    // No unit type has the id 7, so this is refused through T_Co_Unit.
    EXPECT_NE(db.exec("insert into T_Unit (ID_Co_Unit, Name, IsTemplateUnit) values (7, 'none', 0)"), 0);
    EXPECT_EQ(db.lastError(), "TR_INS_FK_SIMPLE__T_Unit__T_UnitxID_Co_Unit__T_Co_UnitxID_Co_Unit");
}

TEST_F(SqlScriptTest, MeasurementWithChildrenIsNotDeleted) {
    // The case for T_Map_Measurement_ParameterSet picks the highest parameter set id, so one set
    // has to exist before the loop. It hangs on the unit kv that the script itself creates.
    ASSERT_EQ(db.exec("insert into T_ParameterSet (ID_Unit, DateTime, Name, IsOrig) select ID_Unit, 45000.0, 'p', 1 "
                      "from T_Unit where Name = 'kv'"),
              0)
        << db.lastError();
    const struct {
        const char* child;
        const char* column;
        const char* insert;  // %M is the measurement id
    } cases[] = {
        {"T_RawData_KV", "ID_Measurement", "insert into T_RawData_KV (ID_Measurement) values (%M)"},
        {"T_Result_KV", "ID_Measurement", "insert into T_Result_KV (ID_Measurement, depth) values (%M, 2.5)"},
        {"T_Comment_KV", "ID_Measurement", "insert into T_Comment_KV (ID_Measurement, comment0) values (%M, 'x')"},
        {"T_Result_VEQTAL", "ID_Measurement", "insert into T_Result_VEQTAL (ID_Measurement) values (%M)"},
        {"T_Map_Measurement_ParameterSet", "ID_Measurement",
         "insert into T_Map_Measurement_ParameterSet (ID_Measurement, ID_ParameterSet) select %M, max(ID_ParameterSet) "
         "from T_ParameterSet"},
        {"T_Map_Measurement_VEQTAL", "ID_Measurement_MND",
         "insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, ID_Co_MeasurementType_VEQTAL) "
         "values (NULL, %M, 1)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The unit U-1 is made in the first round and reused later. The counter gives the times
        // 45001, 45002 and so on, so a measurement left behind by a failed case cannot clash with
        // the next one.
        const std::string m = addMeasurement("U-1", "kv", std::to_string(45000 + ++n));
        std::string insert = c.insert;
        // Replaces every %M, searching from the start each time. The loop ends because an id never
        // contains %M itself.
        for (auto pos = insert.find("%M"); pos != std::string::npos; pos = insert.find("%M")) insert.replace(pos, 2, m);
        ASSERT_EQ(db.exec(insert), 0) << c.child << ": " << db.lastError();
        EXPECT_NE(db.exec("delete from T_Measurement where ID_Measurement = " + m), 0) << c.child;
        // In a delete trigger's name the guarded table comes first, then the child with its
        // column. For the first case this is
        // TR_DEL_FK_SIMPLE__T_Measurement__T_RawData_KVxID_Measurement__T_MeasurementxID_Measurement.
        EXPECT_EQ(db.lastError(), std::string("TR_DEL_FK_SIMPLE__T_Measurement__") + c.child + "x" + c.column +
                                      "__T_MeasurementxID_Measurement");
        // Once the child row is gone the same delete succeeds, which shows that this row alone was
        // in the way. The column comes from the case because T_Map_Measurement_VEQTAL refers to
        // the measurement through ID_Measurement_MND.
        ASSERT_EQ(db.exec(std::string("delete from ") + c.child + " where " + c.column + " = " + m), 0);
        EXPECT_EQ(db.exec("delete from T_Measurement where ID_Measurement = " + m), 0) << db.lastError();
    }
    // A parameter set goes with its values, but not while a measurement refers to it.
    const std::string set = db.text("select max(ID_ParameterSet) from T_ParameterSet");
    ASSERT_EQ(db.exec("insert into T_ParameterValue (ID_Co_ParameterValue, Value, ID_ParameterSet) values (1, 'x', " +
                      set + ")"),
              0)
        << db.lastError();
    const std::string m = addMeasurement("U-1", "kv", "46000");
    // The link refers to the set through two columns, so the triggers of both can refuse the
    // delete.
    ASSERT_EQ(db.exec("insert into T_Map_Measurement_ParameterSet (ID_Measurement, ID_ParameterSet, ID_ParameterSet_used) "
                      "values (" + m + ", " + set + ", " + set + ")"),
              0);
    EXPECT_NE(db.exec("delete from T_ParameterSet where ID_ParameterSet = " + set), 0);
    // rfind with position 0 tests only whether the message starts with the text. The prefix ends
    // at ID_ParameterSet and so fits the trigger for ID_ParameterSet as well as the one for
    // ID_ParameterSet_used, whichever fires first.
    EXPECT_EQ(db.lastError().rfind("TR_DEL_FK_SIMPLE__T_ParameterSet__T_Map_Measurement_ParameterSetxID_ParameterSet", 0), 0u)
        << db.lastError();
    ASSERT_EQ(db.exec("delete from T_Map_Measurement_ParameterSet"), 0);
    // The row in T_ParameterValue has not been removed, so success here shows that values do not
    // block the deletion the way a link to a measurement does.
    EXPECT_EQ(db.exec("delete from T_ParameterSet where ID_ParameterSet = " + set), 0) << db.lastError();
}

TEST_F(SqlScriptTest, UniqueIndexesRefuseDuplicates) {
    // 45000.25 has an exact binary form, so the repeated time below compares as equal without
    // rounding.
    const std::string m = addMeasurement("KV-1", "kv", "45000.25");
    ASSERT_EQ(db.exec("insert into T_RawData_KV (ID_Measurement) values (" + m + ")"), 0);
    // The statements clash either with the two rows just added or with rows of the script, such as
    // the unit type kv. The last entry holds three inserts: the first two differ in
    // ID_Measurement, null against 1, and the third repeats the second. Its literal 1 is the
    // measurement added above, the first in a new database.
    const char* const duplicates[] = {
        "insert into T_Measurement (ID_Unit, DateTime) select ID_Unit, 45000.25 from T_Unit where Name = 'KV-1'",
        "insert into T_RawData_KV (ID_Measurement) select max(ID_Measurement) from T_Measurement",
        "insert into T_Unit (ID_Co_Unit, Name, IsTemplateUnit) values (1, 'KV-1', 0)",
        "insert into T_Co_Unit (ID_Co_Unit, Name, Text) values (99, 'kv', 'Another')",
        "insert into T_Co_ParameterValue (ID_Co_ParameterValue, ID_Co_ParameterSet, ID_Co_ValueType, Name, Weight) "
        "values (99999, 1, 5, 'algaename0', 1000)",
        "insert into T_Co_ViewProperty (ID_Co_ViewProperty, Name, ID_Co_DataType, Type, ID_Co_Unit, CallerType) "
        "values (999, 'DateTime', 3, 3, 1, 1)",
        "insert into T_System (Name, Value) values ('sprache', 'Deutsch')",
        "insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, ID_Co_MeasurementType_VEQTAL) "
        "values (NULL, 1, 1); insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND, "
        "ID_Co_MeasurementType_VEQTAL) values (1, 1, 1); insert into T_Map_Measurement_VEQTAL (ID_Measurement, "
        "ID_Measurement_MND, ID_Co_MeasurementType_VEQTAL) values (1, 1, 1)",
    };
    for (const char* sql : duplicates) {
        EXPECT_EQ(db.exec(sql), kConstraint) << sql;
        // The code alone is not enough: a refusal raised by a foreign-key trigger is a constraint
        // error too. Only the message shows that a unique index was the cause.
        EXPECT_NE(db.lastError().find("UNIQUE constraint failed"), std::string::npos) << db.lastError();
    }
    // The index covers unit and time as a pair, so 45000.25 is taken for KV-1 but still free for
    // kv.
    EXPECT_EQ(db.exec("insert into T_Measurement (ID_Unit, DateTime) select ID_Unit, 45000.25 from T_Unit "
                      "where Name = 'kv'"),
              0)
        << "the same time for another unit is allowed";
}

TEST_F(SqlScriptTest, RunningTheScriptAgainDropsTheData) {
    const std::string m = addMeasurement();
    // Leaves traces of different kinds: new rows in tables for measurements and names, a changed
    // setting, and a changed patch number, the one change to T_Version that its guards let
    // through.
    ASSERT_EQ(db.exec("insert into T_RawData_KV (ID_Measurement) values (" + m + ");"
                      "insert into T_Blacklist (Name) values ('abc');"
                      "update T_System set Value = 'Deutsch';"
                      "update T_Version set PatchNr = 1.95;"),
              0)
        << db.lastError();
    // Runs on the same open connection as the changes. The script brings its own begin and commit,
    // so no transaction may be open at this point.
    ASSERT_EQ(db.exec(std::string(resources::sqlCreationScript())), 0) << db.lastError();
    for (const char* t : {"T_Measurement", "T_RawData_KV", "T_Blacklist", "T_ParameterSet", "T_Log", "T_PatchLog"})
        EXPECT_EQ(db.count(std::string("select count(*) from ") + t), 0) << t;
    EXPECT_EQ(db.count("select count(*) from T_Unit where IsTemplateUnit = 1"), 11);
    // Eleven template units and eleven units in total mean that KV-1, added before the second run,
    // is gone.
    EXPECT_EQ(db.count("select count(*) from T_Unit"), 11);
    EXPECT_EQ(db.text("select Value from T_System where Name = 'sprache'"), "");
    EXPECT_EQ(db.text("select PatchNr from T_Version"), "1.88");
    // Shows that the second run replaces the catalogue rows instead of adding to them.
    EXPECT_EQ(db.count("select count(*) from T_Co_ParameterValue"), 4715);
}

TEST_F(SqlScriptTest, SqliteToolReadsTheFile) {
    // The file is handed to another process, so this connection is closed first and cannot hold a
    // lock on it. From here on the test may query only through the tool, which must be found as
    // sqlite3 on the machine that runs the tests.
    db.conn.close();
    auto integrity = testsupport::runProcess({"sqlite3", db.path(), "PRAGMA integrity_check;"});
    ASSERT_EQ(integrity.exitCode, 0) << integrity.err;
    EXPECT_EQ(integrity.out, "ok\n");
    // Every declared reference of the catalogue rows holds.
    auto fk = testsupport::runProcess({"sqlite3", db.path(), "PRAGMA foreign_key_check;"});
    // The check prints one line for each row with a broken reference, and finding some is not an
    // error for the tool. The exit code therefore proves only that it ran, and the empty output is
    // the real result. It works although enforcement is off.
    ASSERT_EQ(fk.exitCode, 0) << fk.err;
    EXPECT_EQ(fk.out, "");
    auto version = testsupport::runProcess({"sqlite3", db.path(), "select VersionsNr || ' ' || PatchNr from T_Version;"});
    EXPECT_EQ(version.out, "1.88 1.88\n");
}

}  // namespace
