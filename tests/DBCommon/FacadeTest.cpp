/*
 * Drives the SQLite facade the way its callers do: a data table is fetched by list name with
 * positional parameters, loaded or filled row by row, saved through a connection, and then read
 * back by a fresh load or plain SQL. Refused names, parameters and rows arrive as exceptions whose
 * German text is compared literally, while some failures in the database only show as a false
 * return or an error code. The first two tests need no database file. The others work on the
 * connection and file of the fixture, and most add a unit first because measurements, parameter
 * sets and comments refer to it by name.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/ErrorText.h"

#include "DBCommon/DBJobs.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"
#include "support/FacadeFixture.h"

namespace {

using testsupport::FacadeFixture;

using testsupport::errorText;

// Everything here is decided by name or number before a database is involved. Names are matched
// with their case: "unitlist" is refused although "UnitList" is a valid list.
TEST(FacadeDispatch, NamesAliasesAndRefusals) {
    SQLiteDBFacade* f = SQLiteDBFacade::getInstance();
    testsupport::CaptureStdout quiet;
    EXPECT_EQ(errorText([&] { f->getDataTable("unitlist"); }), "Unbekanntest Daob: unitlist");
    EXPECT_EQ(errorText([&] { f->getDataTable("DataList"); }), "Unbekanntest Daob: DataList");
    // The empty table carries the text "null" as its name. Saving it therefore fails in the same
    // name lookup, and with the same message, as an unknown list.
    auto empty = f->getEmptyDataTable();
    EXPECT_EQ(empty->getTableName(), "null");
    EXPECT_EQ(empty->getColCount(), -1);
    EXPECT_EQ(errorText([&] { f->saveData(empty.get()); }), "Unbekanntest Daob: null");
    // This list can be fetched but not saved. Its 40 columns are indexed from 0, so the last one
    // is index 39, Feld39.
    auto patch = f->getDataTable("PatchResultList");
    EXPECT_EQ(patch->getColCount(), 40);
    EXPECT_EQ(patch->getColName(39), "Feld39");
    EXPECT_EQ(errorText([&] { f->saveData(patch.get()); }), "Unbekanntest Daob: PatchResultList");
    // For these two names a save succeeds without touching the database, which is why a connection
    // that was never opened will do. The new row still moves on to state 's'. "DataList" is
    // refused by getDataTable above, so the table is built by hand for both.
    for (const char* noop : {"CoUnitList", "DataList"}) {
        SQLiteDataTable t(f);
        t.setTableName(noop);
        t.setColCount(1);
        t.insertDataSet();
        SQLiteDBConnection unused;
        EXPECT_TRUE(t.save(&unused)) << noop;
        EXPECT_EQ(t.getTrans(0), 's');
    }
    // Script kinds are plain numbers, and values on either side of the valid range, here 4 and -1,
    // must raise an error instead of returning an empty script.
    EXPECT_EQ(errorText([&] { f->getSkript(4); }), "unbekannter Skriptyp: 4");
    EXPECT_EQ(errorText([&] { f->getSkript(-1); }), "unbekannter Skriptyp: -1");
    // Patches and script batch jobs have separate sets of names. Each name used here is valid for
    // the other getter, yet the wrong getter refuses it with the message for an unknown job.
    EXPECT_EQ(errorText([&] { f->getDataPatch("VersionControledExitAfterFirstError"); }),
              "unbekannter BatchJob: VersionControledExitAfterFirstError");
    EXPECT_EQ(errorText([&] { f->getSkriptBatchJob("SimpleDataPatch"); }), "unbekannter BatchJob: SimpleDataPatch");
    // Ties the script to the column count checked above: Feld39 must be the last such column in
    // both, so a change of the 40 columns has to be made in both places.
    std::string kind0 = f->getSkript(0);
    EXPECT_NE(kind0.find("Feld39 char(255)"), std::string::npos);
    EXPECT_EQ(kind0.find("Feld40"), std::string::npos);
}

// Parameters are checked when the table is fetched, not when it is loaded, so no connection is
// needed to see these messages.
TEST(FacadeDispatch, LoaderParameterErrors) {
    SQLiteDBFacade* f = SQLiteDBFacade::getInstance();
    testsupport::CaptureStdout quiet;
    // One call with too few or unusable parameters. The SessionList rows show the pattern: each
    // adds one parameter, and the message moves on to the next one missing.
    struct Case {
        const char* list;
        // Positional, so a shorter list means that the trailing parameters are missing. A value
        // can count as missing too: 999999 as the time of FittingList and the text "abc" as the
        // time of CommentKVList are both reported as not given.
        VariantList params;
        const char* message;
    } cases[] = {
        {"SessionList", {}, "UnitID nicht angegeben: 'SessionList'"},
        {"SessionList", {Variant("u")}, "Datatime nicht angegeben: 'SessionList'"},
        {"SessionList", {Variant("u"), Variant(1.0)}, "Limit nicht angegeben: 'SessionList'"},
        {"CoParameterValueList", {}, "Co_Unit nicht angegeben: 'CoParameterValueList'"},
        {"CoParameterValueList", {Variant("kv")}, "NameCoParameterSet nicht angegeben: 'CoParameterValueList'"},
        {"CoParameterSetList", {}, "Co_Unit nicht angegeben: 'CoParameterSetList'"},
        {"CoParameterTemplateList", {}, "Co_Unit nicht angegeben: 'CoParameterTemplateList'"},
        {"CoViewPropertyList", {Variant(1)}, "UnitType wurde nicht angegeben."},
        {"ParameterValueList", {}, "UnitID nicht angegeben: 'ParameterValueList'"},
        {"ParameterSetList", {}, "UnitID nicht angegeben: 'ParamSetList'"},
        {"FittingList", {}, "Name_Unit_Measurement nicht angegeben."},
        {"FittingList", {Variant("u"), Variant(999999)}, "MeasurementDateTime nicht angegeben."},
        {"CommentKVList", {}, "UnitName für Measurement nicht angegeben."},
        {"CommentKVList", {Variant("u"), Variant("abc")}, "MeasurementDateTime nicht angegeben: 'CommentKVList'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorText([&] { f->getDataTable(c.list, c.params); }), c.message) << c.list;
    }
    // The table keeps the name it was asked for, so a later save is dispatched under
    // "CommentWZList" and not under the name of a related list.
    auto alias = f->getDataTable("CommentWZList", {Variant("u"), Variant(1.0)});
    EXPECT_EQ(alias->getTableName(), "CommentWZList");
    EXPECT_EQ(alias->getColCount(), 23);
}

// Adds measurement helpers to the fixture, which supplies the facade, the open connection, the
// file path and the shortcuts for adding units, loading lists and running plain SQL.
class FacadeTest : public FacadeFixture {
protected:
    // Inserts measurements (time, first-data flag, delay) of a unit through "MeasurementList".
    void addMeasurements(const std::string& unit, const std::vector<std::tuple<double, int, double>>& rows) {
        auto t = facade->getDataTable("MeasurementList");
        for (auto [time, flag, delay] : rows) {
            int r = t->insertDataSet();
            t->setValue(r, "Name_Unit", Variant(unit));
            t->setValue(r, "DateTime", Variant(time));
            t->setValue(r, "FirstDataFlag", Variant(flag));
            // The delay is stored as the caller gives it. The tests pass the distance to the
            // previous measurement, such as 0.49 for 100.5 after 100.01, and 999999 for a
            // measurement that has none before it.
            t->setValue(r, "TimeDiff", Variant(delay));
        }
        // All rows go into one save. A failed assertion here only leaves this helper; the calling
        // test carries on.
        ASSERT_TRUE(t->save(conn.get()));
    }
    // Keeps the row order of the table, so comparing the result checks the sorting of a list as
    // well as its content.
    std::vector<double> times(const DataTable& t, const std::string& col = "DateTime") {
        std::vector<double> out;
        for (int r = 0; r < t.getRowCount(); ++r) out.push_back(t.getAsDouble(r, col));
        return out;
    }
};

// A name with a quote, a semicolon and a comment marker goes through an insert, a lookup by name
// and two filters. It must come back unchanged, and T_Unit must still be there with its one row.
TEST_F(FacadeTest, HostileNamesAreStoredAsText) {
    const std::string evil = "O'Brien'); DROP TABLE T_Unit; --";
    addUnit(evil);
    addMeasurements(evil, {{45000.5, 1, 999999}});
    // The third parameter selects by unit name.
    auto units = load("UnitList", {Variant(""), Variant(""), Variant(evil)});
    ASSERT_EQ(units->getRowCount(), 1);
    EXPECT_EQ(units->getAsString(0, "Name_Unit"), evil);
    // The unit was added without naming a type, so "kv" is what addUnit uses by default.
    EXPECT_EQ(units->getAsString(0, "Name_CO_Unit"), "kv");
    auto m = load("MeasurementList", {Variant(evil)});
    ASSERT_EQ(m->getRowCount(), 1);
    EXPECT_EQ(m->getAsDouble(0, "DateTime"), 45000.5);
    EXPECT_EQ(scalar("select count(*) from T_Unit where IsTemplateUnit = 0"), "1");
}

TEST_F(FacadeTest, UnitListRules) {
    addUnit("A");
    testsupport::CaptureStdout quiet;
    // The message names the kind of row change, 'i' for an insert, then a position and a text.
    // Nothing follows "DB-Error: " because the lookup of the type found no row; the database
    // itself reported no error.
    EXPECT_EQ(errorText([&] { addUnit("B", "nope"); }), "Sektion:\t'i' Pos:\t1 Text:\t'ID_Co_Unit' konnte nicht ermittlet werden'\nDB-Error: ");
    auto t = load("UnitList", {Variant("kv")});
    int before = t->getRowCount();
    EXPECT_GE(before, 1);
    // True as third parameter adds the template units to the same selection, so the list can grow
    // but not shrink.
    auto withTemplates = load("UnitList", {Variant("kv"), Variant(""), Variant(true)});
    EXPECT_GE(withTemplates->getRowCount(), before);
    // Units can be inserted through this list but not changed. The edit is accepted in memory and
    // refused only at the save, in section 'u'.
    t->setValue(0, "Name_Unit", Variant("changed"));
    EXPECT_EQ(errorText([&] { t->save(conn.get()); }), "Sektion:\t'u' Pos:\t1 Text:\tFunktion nicht implementiert");
}

// Goes through the positional parameters one after another: unit, start, end, sort direction and
// session gap.
TEST_F(FacadeTest, MeasurementListForms) {
    addUnit("U");
    addMeasurements("U", {{100.0, 1, 999999}, {100.01, 0, 0.01}, {100.5, 0, 0.49}, {100.51, 0, 0.01}});
    using V = std::vector<double>;
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U")})), (V{100.0, 100.01, 100.5, 100.51}));
    // Both bounds are inclusive: the rows at 100.01 and at 100.5 are part of the result.
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U"), Variant(100.01), Variant(100.5)})), (V{100.01, 100.5}));
    // A start of 0 sets no lower bound but keeps the end.
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U"), Variant(0.0), Variant(100.01)})), (V{100.0, 100.01}));
    // Empty texts hold the places of start and end so that the direction can be given without a
    // range.
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U"), Variant(""), Variant(""), Variant("desc")})),
              (V{100.51, 100.5, 100.01, 100.0}));
    // Only the lower-case "desc" reverses the order. Any other spelling, such as "Desc", is not an
    // error but gives ascending times.
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U"), Variant(""), Variant(""), Variant("Desc")})),
              (V{100.0, 100.01, 100.5, 100.51}));
    // With a gap of 0.1 days the measurement after the long pause starts a session.
    auto gap = load("MeasurementList", {Variant("U"), Variant(""), Variant(""), Variant("ASC"), Variant(0.1)});
    std::vector<int> flags;
    for (int r = 0; r < gap->getRowCount(); ++r) flags.push_back(gap->getAsInt(r, "FirstDataFlag"));
    // The flags are worked out from the gaps and not read from the table, where they are 1, 0, 0,
    // 0. The distances are 0.01, 0.49 and 0.01; only 0.49 exceeds 0.1, so the third row becomes a
    // session start.
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 1, 0}));
    // Without parameters the list can still be fetched with its columns, which is the form used to
    // insert rows.
    auto none = facade->getDataTable("MeasurementList");
    EXPECT_EQ(none->getColCount(), 6);
}

// A double may need 17 significant digits to survive a trip through text. If a time were written
// into the SQL with fewer, the stored value or the bound would shift and the row would no longer
// be found.
TEST_F(FacadeTest, MeasurementTimesAreMatchedExactly) {
    addUnit("U");
    const double t = 45123.123456789012;  // more digits than a 15-digit text keeps
    addMeasurements("U", {{t, 1, 999999}});
    // Start and end are the same value, so the range has no width and matches only if the stored
    // time equals it exactly.
    auto m = load("MeasurementList", {Variant("U"), Variant(t), Variant(t)});
    ASSERT_EQ(m->getRowCount(), 1);
    EXPECT_EQ(m->getAsDouble(0, "DateTime"), t);
    auto fit = facade->getDataTable("CommentKVList", {Variant("U"), Variant(t)});
    EXPECT_TRUE(fit->load(conn.get()));
}

// A save is all or nothing. Rows 0 to 4 get the times 200 to 204, and only row 2 names a unit that
// does not exist.
TEST_F(FacadeTest, FailedSaveLeavesTheFileAsItWas) {
    addUnit("U");
    auto t = facade->getDataTable("MeasurementList");
    for (int i = 0; i < 5; ++i) {
        int r = t->insertDataSet();
        t->setValue(r, "Name_Unit", Variant(i == 2 ? "missing unit" : "U"));
        t->setValue(r, "DateTime", Variant(200.0 + i));
        t->setValue(r, "FirstDataFlag", Variant(0));
    }
    testsupport::CaptureStdout quiet;
    EXPECT_THROW(t->save(conn.get()), YXOLiteException);
    EXPECT_EQ(count("T_Measurement"), 0);
    // Row 0 comes before the failing row, yet it must still be marked for insert. Otherwise the
    // second save would pass over it and fewer than five measurements would arrive.
    EXPECT_EQ(t->getTrans(0), 'i');
    // The failed save must end its own transaction, since the retry below uses the same
    // connection.
    EXPECT_FALSE(conn->inTransaction());
    t->setValue(2, "Name_Unit", Variant("U"));
    EXPECT_TRUE(t->save(conn.get()));
    EXPECT_EQ(count("T_Measurement"), 5);
}

// A flag that was not set is stored as null, not as 0. Deleting such a row must also cope with the
// null, because deletion looks at the start of a session.
TEST_F(FacadeTest, MeasurementWithoutFirstDataFlag) {
    addUnit("U");
    auto t = facade->getDataTable("MeasurementList");
    int r = t->insertDataSet();
    t->setValue(r, "Name_Unit", Variant("U"));
    t->setValue(r, "DateTime", Variant(1.0));
    ASSERT_TRUE(t->save(conn.get()));
    auto m = load("MeasurementList", {Variant("U")});
    ASSERT_EQ(m->getRowCount(), 1);
    EXPECT_TRUE(m->isNull(0, "FirstDataFlag"));
    // Takes the row out through the table; the database follows at the save.
    m->removeDataSet(0);
    ASSERT_TRUE(m->save(conn.get()));
    EXPECT_EQ(count("T_Measurement"), 0);
}

// The measurement at 10.0 opens the session. When it goes, the one at 10.1 has to take over its
// flag 1 and the delay 999999 in place of its own 0 and 0.1, or the session would have no start.
TEST_F(FacadeTest, DeletingTheFirstMeasurementHandsOnTheSession) {
    addUnit("U");
    addMeasurements("U", {{10.0, 1, 999999}, {10.1, 0, 0.1}, {10.2, 0, 0.1}});
    auto m = load("MeasurementList", {Variant("U")});
    m->removeDataSet(0);
    ASSERT_TRUE(m->save(conn.get()));
    // The successor is changed in the database by the save, so the list is loaded anew to see it.
    auto after = load("MeasurementList", {Variant("U")});
    ASSERT_EQ(after->getRowCount(), 2);
    EXPECT_EQ(after->getAsInt(0, "FirstDataFlag"), 1);
    EXPECT_EQ(after->getAsDouble(0, "TimeDiff"), 999999.0);
    // Moving a measurement in time.
    after->setValue(1, "DateTime", Variant(11.0));
    ASSERT_TRUE(after->save(conn.get()));
    // Row 1 was the measurement at 10.2. There are still two times, so the move changed that row
    // and did not add another.
    EXPECT_EQ(times(*load("MeasurementList", {Variant("U")})), (std::vector<double>{10.1, 11.0}));
}

TEST_F(FacadeTest, SessionList) {
    addUnit("U");
    // Two sessions: 1.0 .. 1.02 and 2.0 .. 2.01.
    addMeasurements("U", {{1.0, 1, 999999}, {1.01, 0, 0.01}, {1.02, 0, 0.01}, {2.0, 0, 0.98}, {2.01, 0, 0.01}});
    // Asks for the sessions around 1.015 with a gap limit of 0.5. The only larger distance is
    // 0.98, between 1.02 and 2.0. The session around the time thus starts at 1, the next one at 2,
    // and 1.02 is the last measurement before that. Nothing lies before 1.0. The measurement at
    // 2.0 counts as a start although its stored flag is 0.
    auto s = load("SessionList", {Variant("U"), Variant(1.015), Variant(0.5)});
    // Keyed by result type because only the place of "upper", the first row, is fixed. A type that
    // is missing altogether would read as an empty text here, which differs from the "null" of a
    // row without a time.
    std::map<std::string, std::string> rows;
    for (int r = 0; r < s->getRowCount(); ++r) {
        rows[s->getAsString(r, "ResultType")] = s->getAsString(r, "DateTime", "null");
    }
    EXPECT_EQ(rows["lower"], "1");
    EXPECT_EQ(rows["upper"], "2");
    EXPECT_EQ(rows["beforeupper"], "1.02");
    EXPECT_EQ(rows["beforelower"], "null");
    EXPECT_EQ(s->getAsString(0, "ResultType"), "upper");
    // 0.5 lies before the first measurement, so no session can start at or below it and the
    // "lower" row is left out.
    auto before = load("SessionList", {Variant("U"), Variant(0.5), Variant(0.5)});
    for (int r = 0; r < before->getRowCount(); ++r) EXPECT_NE(before->getAsString(r, "ResultType"), "lower");
}

TEST_F(FacadeTest, ParameterSetsValuesAndFittings) {
    addUnit("U");
    // The names come from the catalogue in the database, so the test does not depend on particular
    // entries. It needs two of them.
    auto catalogue = load("CoParameterValueList", {Variant("kv"), Variant("")});
    ASSERT_GE(catalogue->getRowCount(), 2);
    std::string p0 = catalogue->getAsString(0, "Name_Co_ParameterValue");
    std::string p1 = catalogue->getAsString(1, "Name_Co_ParameterValue");

    auto sets = facade->getDataTable("ParameterSetList", {Variant("U")});
    int r = sets->insertDataSet();
    sets->setValue(r, "Name_Unit", Variant("U"));
    sets->setValue(r, "DateTime", Variant(500.0));
    sets->setValue(r, "Name", Variant("it's set"));
    ASSERT_TRUE(sets->save(conn.get()));
    // IsOrig was not set above. A set saved without it counts as an original.
    EXPECT_EQ(scalar("select IsOrig from T_ParameterSet"), "1");

    auto values = facade->getDataTable("ParameterValueList", {Variant("U")});
    // The values find their set through unit and time; both belong to the set at 500.
    for (const auto& [name, value] : {std::pair{p0, "it's"}, std::pair{p1, "42"}}) {
        int v = values->insertDataSet();
        values->setValue(v, "Name_Unit", Variant("U"));
        values->setValue(v, "DateTime", Variant(500.0));
        values->setValue(v, "Name_CO_ParameterValue", Variant(name));
        values->setValue(v, "Value", Variant(value));
    }
    ASSERT_TRUE(values->save(conn.get()));
    // Without a time the list shows the values of the newest set, at this point the one at 500.
    auto loaded = load("ParameterValueList", {Variant("U")});
    ASSERT_EQ(loaded->getRowCount(), 2);
    int row0 = loaded->findRow("Name_CO_ParameterValue", Variant(p0), 0);
    EXPECT_EQ(loaded->getAsString(row0, "Value"), "it's");
    loaded->setValue(row0, "Value", Variant("x'y"));
    ASSERT_TRUE(loaded->save(conn.get()));
    EXPECT_EQ(load("ParameterValueList", {Variant("U"), Variant(500.0)})->getAsString(row0, "Value"), "x'y");

    // A copy of the set takes over its values.
    auto copy = facade->getDataTable("ParameterSetList", {Variant("U")});
    // Setting IsOrig to false and giving the source time in DateTime_Orig makes the save copy the
    // two values of set 500 to set 600. No value row is added by hand.
    int c = copy->insertDataSet();
    copy->setValue(c, "Name_Unit", Variant("U"));
    copy->setValue(c, "DateTime", Variant(600.0));
    copy->setValue(c, "IsOrig", Variant(false));
    copy->setValue(c, "DateTime_Orig", Variant(500.0));
    ASSERT_TRUE(copy->save(conn.get()));
    EXPECT_EQ(load("ParameterValueList", {Variant("U")})->getRowCount(), 2);  // newest set: the copy
    // An empty Variant skips a parameter. With "desc" the newest set, 600, comes first.
    EXPECT_EQ(load("ParameterSetList", {Variant("U"), Variant(), Variant("desc")})->getAsDouble(0, "DateTime"), 600.0);

    // Two fittings of one measurement: the measurement is listed once.
    auto fit = facade->getDataTable("FittingList", {Variant("U"), Variant(700.0)});
    // No measurement at 700 exists yet. Saving the fittings creates it, and the second fitting has
    // to find the one made for the first instead of adding another.
    for (double setTime : {500.0, 600.0}) {
        int f = fit->insertDataSet();
        fit->setValue(f, "Name_Unit_Measurement", Variant("U"));
        fit->setValue(f, "DateTime_Measurement", Variant(700.0));
        fit->setValue(f, "Name_Unit_ParameterSet", Variant("U"));
        fit->setValue(f, "DateTime_ParameterSet", Variant(setTime));
        fit->setValue(f, "DateTime_ParameterSet_used", setTime == 600.0 ? Variant(600.0) : Variant());
    }
    ASSERT_TRUE(fit->save(conn.get()));
    auto m = load("MeasurementList", {Variant("U")});
    ASSERT_EQ(m->getRowCount(), 1);
    EXPECT_EQ(m->getAsInt(0, "IsRecalculated"), 1);
    EXPECT_EQ(load("FittingList", {Variant("U"), Variant(700.0)})->getRowCount(), 2);
    // A negative time is not looked up as an exact one: -800 finds both fittings of the
    // measurement at 700.
    EXPECT_EQ(load("FittingList", {Variant("U"), Variant(-800.0)})->getRowCount(), 2);
    // Sets 500 and 600 are each named by a fitting, so both remain when the fifth parameter limits
    // the list to sets in use.
    auto inUse = load("ParameterSetList", {Variant("U"), Variant(), Variant(), Variant(), Variant(true)});
    EXPECT_EQ(inUse->getRowCount(), 2);

    // A set that measurements refer to is not deleted; the save reports the database's code.
    auto del = load("ParameterSetList", {Variant("U")});
    del->removeDataSet(0);
    testsupport::CaptureStdout quiet;
    // Unlike the refused inserts and updates, this failure does not throw: the save returns false
    // and the code has to be fetched from the table.
    EXPECT_FALSE(del->save(conn.get()));
    EXPECT_NE(del->getLastDBErrorCode(), 0);
    EXPECT_EQ(count("T_ParameterSet"), 2);
    // Two values of the original and two of the copy. All four must survive, so the refused
    // deletion may not have removed the values of the set either.
    EXPECT_EQ(count("T_ParameterValue"), 4);
}

// The fitting names a measurement that would have to be created and a parameter set that does not
// exist. The failure must take the new measurement back with it.
TEST_F(FacadeTest, FittingInsertCreatesTheMeasurementOrNothing) {
    addUnit("U");
    auto fit = facade->getDataTable("FittingList", {Variant("U"), Variant(1.0)});
    int f = fit->insertDataSet();
    fit->setValue(f, "Name_Unit_Measurement", Variant("U"));
    fit->setValue(f, "DateTime_Measurement", Variant(1.0));
    fit->setValue(f, "Name_Unit_ParameterSet", Variant("U"));
    fit->setValue(f, "DateTime_ParameterSet", Variant(9.0));  // no such set
    testsupport::CaptureStdout quiet;
    std::string msg = errorText([&] { fit->save(conn.get()); });
    // Only the first line is compared; the rest of the message is left open.
    EXPECT_EQ(msg.substr(0, msg.find('\n')),
              "Sektion:\t'i' Pos:\t5 Text:\tEs konnte keine 'ID_ParameterSet' ermittelt werden.");
    EXPECT_EQ(count("T_Measurement"), 0);
}

TEST_F(FacadeTest, Comments) {
    addUnit("U");
    addMeasurements("U", {{1.0, 1, 999999}, {2.0, 0, 1}});
    auto c = facade->getDataTable("CommentKVList", {Variant("U"), Variant(1.0)});
    int r = c->insertDataSet();
    c->setValue(r, "Name_Unit", Variant("U"));
    c->setValue(r, "DateTime", Variant(1.0));
    c->setValue(r, "comment0", Variant("it's; --"));
    c->setValue(r, "comment1", Variant(""));
    ASSERT_TRUE(c->save(conn.get()));
    EXPECT_EQ(scalar("select comment1 is null from T_Comment_KV"), "1");
    auto loaded = load("CommentKVList", {Variant("U"), Variant(1.0)});
    ASSERT_EQ(loaded->getRowCount(), 1);
    EXPECT_EQ(loaded->getAsString(0, "comment0"), "it's; --");
    // A change to a loaded row updates the stored comment, which the next load shows.
    loaded->setValue(0, "comment5", Variant("five"));
    ASSERT_TRUE(loaded->save(conn.get()));
    EXPECT_EQ(load("CommentKVList", {Variant("U"), Variant(1.0)})->getAsString(0, "comment5"), "five");
    // True as fourth parameter also lists measurements without a comment. Here there are two
    // measurements and one comment, so two rows; without it, the load further down returns one.
    auto outer = load("CommentKVList", {Variant("U"), Variant(0.0), Variant(3.0), Variant(true)});
    EXPECT_EQ(outer->getRowCount(), 2);
    // A measurement stored later but earlier in time comes first, as in the MeasurementList.
    addMeasurements("U", {{0.5, 0, 999999}});
    auto ordered = load("CommentKVList", {Variant("U"), Variant(0.0), Variant(3.0), Variant(true)});
    ASSERT_EQ(ordered->getRowCount(), 3);
    EXPECT_EQ(ordered->getAsDouble(0, "DateTime"), 0.5);
    EXPECT_EQ(ordered->getAsDouble(2, "DateTime"), 2.0);
    auto inner = load("CommentKVList", {Variant("U"), Variant(0.0), Variant(3.0)});
    EXPECT_EQ(inner->getRowCount(), 1);
    inner->removeDataSet(0);
    ASSERT_TRUE(inner->save(conn.get()));
    // Removing the row deletes the comment record.
    EXPECT_EQ(count("T_Comment_KV"), 0);
}

TEST_F(FacadeTest, ViewPropertyCatalogue) {
    auto all = load("CoViewPropertyList", {Variant(), Variant("kv")});
    ASSERT_GT(all->getRowCount(), 0);
    // The first parameter picks the kind of view, 1 or 2; an empty Variant takes both. Each kind
    // can therefore have at most as many rows as the whole list.
    auto lists = load("CoViewPropertyList", {Variant(1), Variant("kv")});
    auto graphs = load("CoViewPropertyList", {Variant(2), Variant("kv")});
    EXPECT_LE(lists->getRowCount(), all->getRowCount());
    EXPECT_LE(graphs->getRowCount(), all->getRowCount());
    // A 0 as fourth parameter is not the same as leaving it out: no entry passes it.
    EXPECT_EQ(load("CoViewPropertyList", {Variant(1), Variant("kv"), Variant(), Variant(0)})->getRowCount(), 0);
    testsupport::CaptureStdout quiet;
    // An unknown kind passes the parameter check and fails only at the load, by a false return and
    // not by an exception.
    EXPECT_FALSE(facade->getDataTable("CoViewPropertyList", {Variant(8), Variant("kv")})->load(conn.get()));

    int id = all->getAsInt(0, "ID_Co_ViewProperty");
    all->setValue(0, "Name_short", Variant("it's short"));
    ASSERT_TRUE(all->save(conn.get()));
    EXPECT_EQ(scalar("select Name_short from T_Co_ViewProperty where ID_Co_ViewProperty = ?", {Variant(id)}),
              "it's short");
    // Entries hold the ID of their data type, so the save has to resolve the name first. An
    // unknown name stops the update before anything is stored under a wrong type.
    all->setValue(0, "Name_DataType", Variant("no such type"));
    std::string msg = errorText([&] { all->save(conn.get()); });
    EXPECT_EQ(msg.substr(0, msg.find('\n')),
              "Sektion:\t'u' Pos:\t1 Text:\tEs konnte 'ID_Co_DataType' nicht ermittelt werden.");
}

TEST_F(FacadeTest, CatalogueAccessLevels) {
    auto all = load("CoParameterValueList", {Variant("kv"), Variant("")});
    // The fourth parameter filters by access level: 40001 leaves nothing of a list that has rows
    // without it.
    auto high = load("CoParameterValueList", {Variant("kv"), Variant(""), Variant(0), Variant(40001)});
    EXPECT_GT(all->getRowCount(), 0);
    EXPECT_EQ(high->getRowCount(), 0);
    EXPECT_GT(load("CoParameterSetList", {Variant("kv")})->getRowCount(), 0);
    // An unknown type gives an empty list when loading, whereas adding a unit with one is an
    // error.
    EXPECT_EQ(load("CoParameterSetList", {Variant("no such type")})->getRowCount(), 0);
    all->setValue(0, "Dimension", Variant("x"));
    testsupport::CaptureStdout quiet;
    // The capital letter in "Implementiert" belongs to this list; the unit list writes the same
    // refusal with a small one.
    EXPECT_EQ(errorText([&] { all->save(conn.get()); }), "Sektion:\t'u' Pos:\t1 Text:\tFunktion nicht Implementiert");
}

TEST_F(FacadeTest, LanguageFollowsTheApplication) {
    EXPECT_EQ(load("CurrentLanguageList")->getAsString(0, "Value"), "English");
    // The comparison gives 1 or 0 for each entry, so the minimum is 1 only if no name differs from
    // the German table.
    const std::string probe =
        "select min(cops.Name_extern = lang.Name_extern) from T_Co_ParameterSet cops, DE_T_Co_ParameterSet lang"
        " where lang.ID_Co_ParameterSet = cops.ID_Co_ParameterSet";
    // Changes only the facade. The database follows when a connection applies the language.
    facade->setLanguage("Deutsch");
    conn->open(0);  // an open connection re-applies the language
    EXPECT_EQ(load("CurrentLanguageList")->getAsString(0, "Value"), "Deutsch");
    EXPECT_EQ(scalar(probe), "1");
    // A file already in the program's language is opened without a write.
    const int changes = sqlite3_total_changes(conn->handle());
    conn->open(0);
    EXPECT_EQ(sqlite3_total_changes(conn->handle()), changes);

    // A check does not rewrite the catalogues of a file it opens.
    facade->setLanguage("English");
    conn->close();
    SQLiteDBConnection check;
    check.setConnectionParams(testsupport::connectionParams(path));
    ASSERT_EQ(check.open(10), 0);
    // Opening a closed connection at level 0 does not apply the language either, unlike open(0) on
    // the open one above. The new connection therefore reads what the check left in the file.
    conn = testsupport::openChecked(path, 0);
    EXPECT_EQ(load("CurrentLanguageList")->getAsString(0, "Value"), "Deutsch");
    check.close();

    // An unknown language leaves the database as it was.
    auto lang = load("CurrentLanguageList");
    // Language names are matched with their case, so "english" is unknown although "English" is
    // valid.
    lang->setValue(0, "Value", Variant("english"));
    testsupport::CaptureStdout quiet;
    EXPECT_EQ(errorText([&] { lang->save(conn.get()); }).substr(0, 26), "unbakannte Sprache:english");
    EXPECT_EQ(load("CurrentLanguageList")->getAsString(0, "Value"), "Deutsch");
}

// A connection handed a facade of its own takes the language from it, not from the
// process-wide one.
TEST_F(FacadeTest, AConnectionTakesTheLanguageOfTheFacadeItIsHanded) {
    conn->close();
    // Declared before the connection that gets its address, so it is also destroyed after it.
    SQLiteDBFacade own;
    own.setLanguage("Deutsch");
    SQLiteDBConnection handed(&own);
    handed.setConnectionParams(testsupport::connectionParams(path));
    ASSERT_EQ(handed.open(20), 0);
    conn = testsupport::openChecked(path, 10);  // a check leaves the language
    EXPECT_EQ(load("CurrentLanguageList")->getAsString(0, "Value"), "Deutsch");
    // The German in the file came from the facade handed over; the fixture's facade has not
    // changed its language.
    EXPECT_EQ(facade->getLanguage(), "English");
    handed.close();
}

TEST_F(FacadeTest, Blacklist) {
    auto b = load("BlacklistList");
    for (const char* name : {"abc", "d'ef"}) {
        int r = b->insertDataSet();
        b->setValue(r, "Name", Variant(name));
    }
    ASSERT_TRUE(b->save(conn.get()));
    // Fetched without a load, so this table does not know the two names already stored. The
    // duplicate "abc" comes to light only in the database, and "new", added before it, must be
    // undone as well.
    auto again = facade->getDataTable("BlacklistList");
    for (const char* name : {"new", "abc"}) {
        int r = again->insertDataSet();
        again->setValue(r, "Name", Variant(name));
    }
    testsupport::CaptureStdout quiet;
    EXPECT_THROW(again->save(conn.get()), YXOLiteException);
    EXPECT_EQ(count("T_Blacklist"), 2);
}

// Scripts are queued by version and run against T_Version. Of the four, 1.89 and 1.90 run; 1.88,
// the version passed to exec, and 2.0 are left out. PatchNr ends at the version of the last script
// that ran, 1.9, and not at its next version 2.0.
TEST_F(FacadeTest, SchemaPatchRun) {
    VersionSkriptMap queue;
    auto add = [&](double v, double next, const std::string& sql) {
        DBSkript s;
        s.setVersion(v);
        s.setNextVersion(next);
        s.setSkript(sql);
        queue.addDBSkript(s);
    };
    add(1.88, 1.89, "create table Never(x)");
    add(1.89, 1.90, "create table P189(x); insert into T_PatchLog(Name,Text) values('1.89','ok')");
    add(1.90, 2.0, "create table P190(x)");
    add(2.0, -1, "create table P200(x)");
    auto job = facade->getSkriptBatchJob("VersionControledExitAfterFirstError");
    ASSERT_TRUE(job->exec(&queue, conn.get(), 1.88));
    EXPECT_EQ(scalar("select PatchNr from T_Version"), "1.9");
    EXPECT_EQ(scalar("select count(*) from sqlite_master where name in ('Never','P200')"), "0");
    // The run may use a table of this name, but must not leave it in the schema.
    EXPECT_EQ(scalar("select count(*) from sqlite_master where name = 'T_Temp_PatchLog'"), "0");
    // The single entry is the one that script 1.89 wrote into T_PatchLog itself.
    ASSERT_EQ(job->getPatchLog()->getRowCount(), 1);
    EXPECT_EQ(job->getPatchLog()->getAsString(0, "Text"), "ok");

    // A failing script stops the run; earlier ones stay applied.
    VersionSkriptMap second;
    DBSkript ok, bad, later;
    ok.setVersion(1.91);
    ok.setNextVersion(1.92);
    ok.setSkript("create table P191(x)");
    bad.setVersion(1.92);
    bad.setNextVersion(1.93);
    // The first statement succeeds and the second names a table that does not exist. P192 must be
    // gone afterwards, so each script is undone as a whole, including its schema changes.
    bad.setSkript("create table P192(x); insert into Nowhere values(1)");
    later.setVersion(1.93);
    later.setSkript("create table P193(x)");
    for (const auto& s : {ok, bad, later}) second.addDBSkript(s);
    auto job2 = facade->getSkriptBatchJob("VersionControledExitAfterFirstError");
    testsupport::CaptureStdout quiet;
    EXPECT_FALSE(job2->exec(&second, conn.get(), 1.88));
    // 1 equals SQLITE_ERROR, the code SQLite gives for a missing table.
    EXPECT_EQ(job2->getResult(), 1);
    EXPECT_EQ(scalar("select PatchNr from T_Version"), "1.91");
    EXPECT_EQ(scalar("select count(*) from sqlite_master where name in ('P192','P193')"), "0");
    DataTable* log = job2->getPatchLog();
    ASSERT_GE(log->getRowCount(), 1);
    EXPECT_EQ(log->getAsString(log->getRowCount() - 1, "Name_Patch"), "Patch_1.92");
    EXPECT_EQ(log->getAsString(log->getRowCount() - 1, "Text"), "FAILED !!");
    // A null queue is an error of the caller and throws, whereas a failing script only makes exec
    // return false.
    EXPECT_EQ(errorText([&] { job2->exec(nullptr, conn.get(), 1.88); }), "uninitialisierte SkriptQueue übergeben.");
}

TEST_F(FacadeTest, DataPatchRollsBackAFailure) {
    auto patch = facade->getDataPatch("SimpleDataPatch");
    patch->setSkript("insert into T_Blacklist(Name) values('a'); insert into Nowhere values(1)");
    testsupport::CaptureStdout quiet;
    EXPECT_FALSE(patch->exec(conn.get()));
    EXPECT_EQ(count("T_Blacklist"), 0);
    patch->setSkript("insert into T_Blacklist(Name) values('b')");
    // With a null connection the patch goes on with the one from its previous exec, as the stored
    // row 'b' shows. The false result still stems from the first failure, so a reused patch cannot
    // tell whether its latest script worked.
    EXPECT_FALSE(patch->exec(nullptr));  // a job that failed once keeps its code
    EXPECT_EQ(count("T_Blacklist"), 1);
}

// In these cases a stored 1.5 opens for application schema 1.88, while versions with different
// whole numbers are refused: 2.0 against 1.88 gives 20002 and 1.9 against 2.1 gives 20005. Without
// an application schema the result is 20004.
TEST_F(FacadeTest, SchemaCheckAtOpen) {
    struct Case {
        double stored;
        // -1 means that the parameter is not passed at all.
        double app;
        // Level 20 compares the versions. Level 10 does not, so the pair 2.0 and 1.88 opens there.
        int level;
        int code;
    } cases[] = {
        {1.5, 1.88, 20, 0}, {2.0, 1.88, 20, 20002}, {1.9, 2.1, 20, 20005}, {1.88, -1, 20, 20004}, {2.0, 1.88, 10, 0},
    };
    conn->close();
    testsupport::CaptureStdout quiet;
    for (auto c : cases) {
        {
            SQLiteDBConnection w;
            w.setConnectionParams(testsupport::connectionParams(path));
            // Level 0 has to open the file whatever version the previous case left in it, or the
            // next one could not be prepared.
            ASSERT_EQ(w.open(0), 0);
            ASSERT_EQ(w.execBound("update T_Version set PatchNr = ?", {Variant(c.stored)}), 0);
            w.close();
        }
        SQLiteDBConnection check;
        ParamSet p;
        p.set("db", Variant(path));
        if (c.app != -1) {
            p.set("appschema", Variant(c.app));
        }
        check.setConnectionParams(p);
        EXPECT_EQ(check.open(c.level), c.code) << c.stored << " " << c.app;
        // A refused open must leave the connection closed, and close() is then called on it all
        // the same.
        EXPECT_EQ(check.isOpen(), c.code == 0);
        check.close();
    }
}

}  // namespace
