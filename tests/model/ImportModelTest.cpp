/*
 * Drives an import into a fresh database file through its whole life and checks what is stored,
 * what the returned event says and what is left after a failure. An import runs from begin through
 * units, parameter sets, measurements and their data to commit or rollback, and the file stays
 * reserved for that one importer in between. Connections opened through the fixture share the
 * model's handle and see its uncommitted rows, so checks of what is really stored use a separate
 * read-only connection. The later tests put decorators and a scoped run around the same model, and
 * the last one publishes an event to sessions without a database import.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "DBCommon/YXOLiteException.h"
#include "ModelTestSupport.h"
#include "model/ImportError.h"
#include "model/ImportRun.h"
#include "model/ModelSession.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ZynDeviceSetting.h"
#include "support/ShortHeldFileWaits.h"

namespace {

using modeltest::LogCapture;

// Times as instruments write them: a day and a time of day in seconds (17 significant digits).
double at(int day, int seconds) { return 45000.0 + day + seconds / 86400.0; }

ParamSet setAttributes(const char* name = "Import") {
    ParamSet a;
    a.set("Name", Variant(name));
    a.set("IsOrig", Variant(1));
    return a;
}

// Gives each test a new database file and three parameter names from the catalogue of unit type
// kv. Two kinds of reads must be kept apart: committed() sees only what is stored in the file,
// while storedValue(), count() and scalar() are also used during an import and find its pending
// rows.
class ImportModelTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits;

protected:
    // The base class must be set up first, since newDatabase() and the facade are used right after
    // it. The names come from the catalogue, not from literals, because a set with a name the
    // catalogue lacks is refused.
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        auto names = facade->getEmptyDataTable();
        // Air pressure is left out because the decorator tests write it under its own name; a
        // parameter[i] that was the same one would clash with it. The order by ID keeps the three
        // picks the same from run to run.
        names->setSQL("select pvco.Name from T_Co_ParameterValue pvco, T_Co_ParameterSet psco, T_Co_Unit cou"
                      " where pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet and psco.ID_Co_Unit = cou.ID_Co_Unit"
                      " and cou.Name = 'kv' and pvco.Name <> 'airpressure' order by pvco.ID_Co_ParameterValue");
        names->setColCount(1);
        auto c = open(path);
        ASSERT_TRUE(names->load(c.get()));
        // Guards the loop below, which reads rows 0 to 2 without a check of its own.
        ASSERT_GE(names->getRowCount(), 3);
        for (int r = 0; r < 3; ++r) parameter[r] = names->getAsString(r, 0);
    }
    // Rows as another process sees them: committed data only.
    int committed(const std::string& sql) {
        // A handle opened directly with SQLite, not through open(path), which would share the
        // model's handle and count rows of the running import too.
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        // The query is wrapped as a subselect, so callers pass a plain select without a closing
        // semicolon.
        EXPECT_EQ(sqlite3_prepare_v2(db, ("select count(*) from (" + sql + ")").c_str(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // Stays -1 when the query can't be prepared or stepped, for instance on a locked file, so
        // a failed read is never mistaken for a count of 0.
        int n = -1;
        if (st && sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        // The statement has to go before the handle: sqlite3_close refuses a connection with open
        // statements and would leave its lock on the file. Finalizing a null statement does
        // nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    int measurements() { return committed("select * from T_Measurement"); }
    std::unique_ptr<CZynImportModel> connected() {
        auto m = std::make_unique<CZynImportModel>();
        // EXPECT instead of ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(m->connect(path));
        return m;
    }
    // Pairs the texts with parameter[0], parameter[1] and, if c is given, parameter[2], so that
    // values("1", "2.5") and values("1", "2.5", "3") differ only by the third parameter.
    NamedValueList values(const char* a, const char* b, const char* c = nullptr) {
        NamedValueList v{{parameter[0], Variant(a)}, {parameter[1], Variant(b)}};
        if (c) v.emplace_back(parameter[2], Variant(c));
        return v;
    }
    // Finds the set by exact equality of its time. The time is bound as a number and not written
    // into the SQL text, so no digits are lost and the double that was passed to addDataParaSet
    // matches. Where no row fits, the result is an empty string.
    std::string storedValue(double setTime, const std::string& name) {
        return scalar(path,
                      "select pv.Value from T_ParameterValue pv, T_ParameterSet ps, T_Co_ParameterValue pvco where"
                      " pv.ID_ParameterSet = ps.ID_ParameterSet and pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
                      " and ps.DateTime = ? and pvco.Name = ?",
                      {Variant(setTime), Variant(name)});
    }

    // A raw-data list whose rows `save` writes.
    void registerRawList(const std::string& name, std::function<int(DataTable*)> save) {
        // Registers two callbacks under the list's name: one makes an empty table with the two key
        // columns, the other stores it. A nonzero result of `save` reaches the test as a false
        // from addData. The tests register their list before they connect the model.
        facade->registerList(
            name,
            [name](SQLiteDBFacade& f, const VariantList&) {
                auto t = f.newTable();
                t->setTableName(name);
                t->setColCount(2);
                t->setColName(0, "Name_Unit", 3);
                t->setColName(1, "DateTime", 2);
                return t;
            },
            [save](SQLiteDBFacade&, DataTable* t) { return save(t); });
    }

    std::string path;
    std::string parameter[3];
};

// Covers the full successful path, then repeats part of it to show that rows already stored are
// recognised and not written twice.
TEST_F(ImportModelTest, ImportIsWrittenUnderOneSavepointAndCommitDescribesIt) {
    auto m = connected();
    ASSERT_TRUE(m->begin());
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_TRUE(m->ensureUnit("kv", "KV-1"));
    const double setTime = at(0, 100);
    EXPECT_EQ(m->addDataParaSet("KV-1", setTime, values("1", "2"), setAttributes(), false), setTime);
    // The times come out of order, 3007 s being the second and 8007 s the last, so the event's
    // begin can only be right if the smallest time is tracked and not the first one written.
    for (int s : {5, 3, 8}) {
        const double t = at(1, s * 1000 + 7);
        EXPECT_EQ(m->addMeasurement("KV-1", t, s == 5 ? 999999.0 : 0.01, s == 5), 1);
        EXPECT_TRUE(m->addData("KV-1", t, "RawDataKVList", {{"led0", Variant(s * 1.5)}, {"pressure", Variant(0.5)}}));
        EXPECT_TRUE(m->addFitting("KV-1", t, setTime, "", 0.0));
    }
    // A measurement has one result row: a second write overwrites it.
    EXPECT_TRUE(m->addData("KV-1", at(1, 5007), "ResultKVList", {{"conc0", Variant(1.0)}, {"trans", Variant(0.5)}}));
    // Leaves out trans on purpose: conc0 goes from 1 to 2 while trans must keep its 0.5, so a
    // second write updates the named columns and does not replace the row.
    EXPECT_TRUE(m->addData("KV-1", at(1, 5007), "ResultKVList", {{"conc0", Variant(2.0)}}));
    EXPECT_EQ(measurements(), 0);  // nothing is visible outside before the commit

    DataEvent e = m->commit();
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(measurements(), 3);
    EXPECT_EQ(committed("select * from T_RawData_KV"), 3);
    // led0 was written as s * 1.5, so 12 belongs to s = 8, the latest measurement. The join shows
    // that raw data hang on their own measurement, which a plain count of three rows would not.
    EXPECT_EQ(committed("select * from T_RawData_KV rd, T_Measurement m where rd.ID_Measurement = m.ID_Measurement"
                        " and rd.led0 = 12 and m.DateTime = (select max(DateTime) from T_Measurement)"), 1);
    EXPECT_EQ(committed("select * from T_Map_Measurement_ParameterSet"), 3);
    EXPECT_EQ(committed("select * from T_Result_KV where conc0 = 2 and trans = 0.5"), 1);
    EXPECT_EQ(committed("select * from T_Result_KV"), 1);
    EXPECT_EQ(committed("select * from T_ParameterValue"), 2);
    EXPECT_EQ(e.getUnitName(), "KV-1");
    EXPECT_EQ(e.getUnitType(), "kv");
    EXPECT_EQ(e.getBeginTime(), at(1, 3007));
    EXPECT_EQ(e.getEndTime(), at(1, 8007));
    EXPECT_EQ(e.getParamDateTime(), setTime);
    EXPECT_TRUE(e.hasExactFlags(DataEvent::TimeRange | DataEvent::ParameterSet));
    EXPECT_EQ(m->getLastDataEvent().getEndTime(), at(1, 8007));  // kept until the next begin

    // Writing the same again changes nothing, and the event says so.
    ASSERT_TRUE(m->begin());
    // addMeasurement answers 1 for a new row, 2 for one that is there already and 0 for a failure.
    // Callers that test for 1 therefore treat an existing measurement as not added.
    EXPECT_EQ(m->addMeasurement("KV-1", at(1, 5007), 0.0, false), 2);
    // False here means that nothing was linked because this measurement and this set are linked
    // already; it is not an error, and the commit below succeeds.
    EXPECT_FALSE(m->addFitting("KV-1", at(1, 5007), setTime, "", 0.0));
    EXPECT_TRUE(m->ensureUnit("mnd", "KV-1"));  // an existing unit keeps its type
    DataEvent none = m->commit();
    EXPECT_TRUE(none.hasExactFlags(0));
    EXPECT_FALSE(none.hasUnitName());
    EXPECT_EQ(m->getUnitType("KV-1"), "kv");
    EXPECT_EQ(measurements(), 3);
}

// The unit row is checked besides the measurements, since it is written by another call and must
// go with the same rollback. The last event is emptied too, so a caller can't announce rows that
// were taken back.
TEST_F(ImportModelTest, RollbackLeavesNothingAndReleasesTheFile) {
    auto m = connected();
    ASSERT_TRUE(m->begin());
    ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(m->addMeasurement("KV-1", at(2, i * 60), 0.0, i == 0), 1);
    m->rollback();
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(measurements(), 0);
    EXPECT_EQ(committed("select * from T_Unit where Name = 'KV-1'"), 0);
    EXPECT_TRUE(m->getLastDataEvent().hasExactFlags(0));
}

// The units read once are kept across models only while their rows stand: a unit another
// program changed or removed, or one this process's handle wrote or rolled back, is read anew.
TEST_F(ImportModelTest, UnitsReadAgainAfterTheirRowsChanged) {
    {
        // The inner scope ends this model before the row is changed, so the next answer comes from
        // a new model and can be stale only if units are kept beyond a model's life.
        auto m = connected();
        ASSERT_TRUE(m->begin());
        ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
        (void)m->commit();
        EXPECT_EQ(m->getUnitType("KV-1"), "kv");
    }
    // Written past the shared handle: the process gets no notice of its own about this change and
    // has to detect it from the file.
    execElsewhere(path, "update T_Unit set ID_Co_Unit = (select ID_Co_Unit from T_Co_Unit where Name = 'mnd')"
                        " where Name = 'KV-1'");
    EXPECT_EQ(connected()->getUnitType("KV-1"), "mnd");

    // Removed elsewhere: the next import adds it again, and its event names the type.
    execElsewhere(path, "delete from T_Unit where Name = 'KV-1'");
    {
        auto m = connected();
        ASSERT_TRUE(m->begin());
        ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
        ASSERT_EQ(m->addMeasurement("KV-1", at(3, 0), 999999.0, true), 1);
        // The measurement makes the event name a unit at all; its type then has to come from the
        // row added again and not from the removed one, which was last mnd.
        EXPECT_EQ(m->commit().getUnitType(), "kv");
    }
    EXPECT_EQ(committed("select * from T_Unit where Name = 'KV-1'"), 1);

    // A unit added and rolled back is not taken as stored.
    {
        auto m = connected();
        ASSERT_TRUE(m->begin());
        ASSERT_TRUE(m->ensureUnit("kv", "KV-2"));
        // Reads the type while the unit is still uncommitted, so that it is known to the model
        // when the rollback removes its row.
        EXPECT_EQ(m->getUnitType("KV-2"), "kv");
        m->rollback();
        ASSERT_TRUE(m->begin());
        ASSERT_TRUE(m->ensureUnit("kv", "KV-2"));
        (void)m->commit();
    }
    // If the rolled back unit still counted as known, the second ensureUnit would succeed without
    // writing and this count would be 0.
    EXPECT_EQ(committed("select * from T_Unit where Name = 'KV-2'"), 1);
}

// Separates the two ways of refusing: a list or unit type without an implementation throws,
// whereas asking for the type of an unknown unit only logs a message and returns an empty string.
TEST_F(ImportModelTest, ListNamesAndUnitTypes) {
    auto m = connected();
    ASSERT_TRUE(m->begin());
    ASSERT_TRUE(m->ensureUnit("mnd", "MND-1"));
    try {
        m->addData("MND-1", at(0, 0), "MeasurementList", {});
        FAIL() << "no exception";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "No implementation for import dataobject:'MeasurementList'");
    }
    EXPECT_THROW(m->addComments("MND-1", at(0, 0), "RawDataKVList", {}), YXOLiteException);
    try {
        m->getRawDataDaOb("MND-1", at(0, 0), 0.0);
        FAIL() << "no exception";
    } catch (const YXOLiteException& e) {
        // The message ends with the unit's name, MND-1, not with its type.
        EXPECT_STREQ(e.what(), "Zum vorliegenden Unittype gibt es noch kein Result-Datenobjekt: MND-1");
    }
    LogCapture log;
    EXPECT_EQ(m->getUnitType("XX-9"), "");
    EXPECT_NE(log.text().find("Angeforderte Unit konnte nicht in der Datenbank gefunden werden:XX-9"), std::string::npos);
    m->rollback();
}

// A set is written only if it is needed: a set of the same time wins first, then an equal newest
// older set, and only otherwise a new row is added. addDataParaSet returns the time of the set the
// data must refer to, which may be earlier than the time asked for.
TEST_F(ImportModelTest, ParameterSets) {
    const double older = at(0, 0), newer = at(3, 0);
    auto m = connected();
    ASSERT_TRUE(m->begin());
    ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
    ASSERT_EQ(m->addDataParaSet("KV-1", older, values("1", "2.5"), setAttributes("first"), false), older);

    // `result` is the time the call must return and `setsAfter` the total of sets in the database,
    // not the number added by the case. The cases run in one import and build on each other, so
    // their order matters.
    struct Case {
        const char* what;
        NamedValueList values;
        double time, result;
        int setsAfter;
    } cases[] = {
        // A set of exactly that time exists: the data refer to it, nothing is written.
        {"same time", values("7", "7"), older, older, 1},
        // The values equal the unit's newest older set: that set is kept.
        {"equal values", values("1", "2.5"), newer, older, 1},
        {"one value differs", values("1", "2.6"), newer, newer, 2},
        {"one parameter more", values("1", "2.5", "3"), newer + 1, newer + 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(m->addDataParaSet("KV-1", c.time, c.values, setAttributes(), false), c.result);
        std::string out = log.text();
        // Read through the shared handle, since these sets are not committed yet; committed()
        // would find 0 here.
        EXPECT_EQ(count(path, "select * from T_ParameterSet"), c.setsAfter);
        // The log line is due only when an older set stands in for another time, as in the second
        // case (asked for 45003, got 45000). In the first case the times are equal and nothing is
        // logged.
        EXPECT_EQ(out.find("alter ParameterSatz wird beibehalten.") != std::string::npos, c.result == older && c.time != older);
    }
    EXPECT_EQ(storedValue(older, parameter[0]), "1");  // the kept set is unchanged
    EXPECT_EQ(storedValue(newer, parameter[1]), "2.6");

    // Replacing an existing set changes the named values, adds missing ones, keeps the rest.
    ASSERT_EQ(m->addDataParaSet("KV-1", older, {{parameter[1], Variant(9.5)}, {parameter[2], Variant(4)}},
                                setAttributes("renamed"), true),
              older);
    // Only parameter[1] and parameter[2] were passed with the replace flag set to true;
    // parameter[0] shows that values not named survive.
    EXPECT_EQ(storedValue(older, parameter[0]), "1");
    EXPECT_EQ(storedValue(older, parameter[1]), "9.5");
    EXPECT_EQ(storedValue(older, parameter[2]), "4");
    EXPECT_EQ(scalar(path, "select Name from T_ParameterSet where DateTime = ?", {Variant(older)}), "renamed");
    m->commit();

    // A parameter the unit's catalogue lacks fails the set; the import decides.
    ASSERT_TRUE(m->begin());
    // -1.0 is the failure value in place of a set time. The import stays open after it, which is
    // why the test has to roll back itself.
    EXPECT_EQ(m->addDataParaSet("KV-1", at(9, 0), {{"no-such-parameter", Variant(1)}}, setAttributes(), false), -1.0);
    EXPECT_FALSE(m->getLastError().empty());
    m->rollback();
    EXPECT_EQ(count(path, "select * from T_ParameterSet"), 3);
}

// Both models are connected to the same file, and the reservation taken by begin decides between
// them. A refused begin returns false and logs the file and the session that was turned away.
TEST_F(ImportModelTest, SecondImporterOnTheFileIsRefusedAndNothingIsLost) {
    auto first = connected();
    auto second = connected();
    ASSERT_TRUE(first->begin());
    ASSERT_TRUE(first->ensureUnit("kv", "KV-1"));
    ASSERT_EQ(first->addMeasurement("KV-1", at(1, 0), 0.0, true), 1);
    {
        LogCapture log;
        EXPECT_FALSE(second->begin());
        EXPECT_NE(log.text().find("Datenbank wird bereits von einem anderem Aufrufer verwendet: " + path + "(" +
                                  second->getSessionId() + ")"),
                  std::string::npos);
    }
    // The refused importer gives up as its callers do; that must not touch the first import.
    second->rollback();
    // Without a successful begin, commit must neither throw nor end anything: the handle is
    // shared, so a careless commit here would store the first import half done and free its
    // reservation.
    second->commit();
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
    ASSERT_EQ(first->addMeasurement("KV-1", at(1, 60), 0.01, false), 1);
    first->commit();
    EXPECT_EQ(measurements(), 2);

    ASSERT_TRUE(second->begin());
    // No ensureUnit is needed, as the first import has already stored KV-1.
    ASSERT_EQ(second->addMeasurement("KV-1", at(1, 120), 0.01, false), 1);
    DataEvent e = second->commit();
    // The event covers this import's own rows only; had it looked at the whole table, it would
    // begin at at(1, 0).
    EXPECT_EQ(e.getBeginTime(), at(1, 120));
    EXPECT_EQ(measurements(), 3);
}

// A reader of the file on a connection of its own, as a second instance, a backup or a
// database viewer holds one.
class FileReader {
public:
    // Opens a handle of its own. A connection sharing the model's handle would belong to the same
    // SQLite connection and could never block its commit.
    explicit FileReader(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~FileReader() {
        end();
        sqlite3_close(m_db);
    }
    // Begins a read transaction; its shared lock stays until end().
    void begin() { ASSERT_EQ(sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM T_Measurement;", nullptr, nullptr, nullptr), SQLITE_OK); }
    // Autocommit is off only inside a transaction, so end() can be called a second time, as the
    // destructor does after a test has already ended the read.
    void end() {
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* m_db = nullptr;
};

// Whether a writer waits for the file's readers: a new reader is then kept out.
bool writerWaiting(const std::string& path) {
    // SQLite lets new readers in while a writer is still collecting changes, but keeps them out
    // once its commit waits for the present readers. Without a busy timeout on this handle the
    // select fails at once with SQLITE_BUSY, so the answer is not delayed by the wait it asks
    // about.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int rc = sqlite3_exec(db, "SELECT count(*) FROM T_Measurement", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY;
}

TEST_F(ImportModelTest, CommitWaitsForAReaderAndAFailedCommitEndsTheImportCleanly) {
    // The minute gives each import a measurement time of its own, so addMeasurement must return 1
    // and the final counts show which imports were stored.
    auto write = [&](CZynImportModel& m, int minute) {
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-1"));
        ASSERT_EQ(m.addMeasurement("KV-1", at(1, minute * 60), 0.0, false), 1);
        ASSERT_TRUE(m.addData("KV-1", at(1, minute * 60), "RawDataKVList", {{"pressure", Variant(1.5)}}));
    };
    auto m = connected();

    // A reader that ends its transaction while the commit waits for it: the import is stored.
    {
        FileReader reader(path);
        write(*m, 0);
        // The import has written but not committed, so the reader still gets its shared lock; the
        // two collide only when the commit needs the file for itself.
        reader.begin();
        // Holds the lock until the commit is seen waiting, so the test can't pass by the reader
        // ending too early. After 500 tries with 10 ms between them, about 5 s, it lets go anyway
        // and the thread always ends.
        std::thread readerThread([&] {
            for (int i = 0; i < 500 && !writerWaiting(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            reader.end();
        });
        EXPECT_NO_THROW(m->commit());
        // Needed before the reader leaves its scope, because the thread uses it by reference, and
        // because destroying a thread that was not joined terminates the program.
        readerThread.join();
        EXPECT_EQ(measurements(), 1);
    }

    // A reader that keeps its lock past the busy timeout: the commit fails and says why, the
    // transaction is over (no lock, no journal), and the next import is really stored. The
    // model's handle (shared with every connection to the file) waits 300 ms here, not 5 s.
    {
        // Held until the end of the block, since it is the way to the handle whose timeout is
        // shortened.
        auto shared = open(path);
        sqlite3_busy_timeout(shared->handle(), 300);
        FileReader reader(path);
        write(*m, 1);
        reader.begin();
        try {
            m->commit();
            ADD_FAILURE() << "commit reported success while a reader held the file";
        } catch (const YXOLiteException& e) {
            EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
        }
        // After the failure the caller has nothing to clean up: reservation, transaction and
        // journal are all gone, though the reader still holds its lock at this point.
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
        EXPECT_FALSE(open(path)->inTransaction());
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    }
    EXPECT_EQ(measurements(), 1);
    write(*m, 2);
    EXPECT_NO_THROW(m->commit());
    // Minutes 0 and 2 are stored; minute 1 was lost with its failed commit and did not slip in
    // with the next one.
    EXPECT_EQ(measurements(), 2);
    EXPECT_EQ(committed("select * from T_RawData_KV"), 2);
}

// Since the handle is shared, writing into the other connection's open transaction would leave the
// import's fate to that connection's commit or rollback. begin refuses instead and gives the
// reservation back, so the same model can start once the transaction is over.
TEST_F(ImportModelTest, ImportDoesNotJoinATransactionOfAnotherConnection) {
    auto other = open(path);  // shares the file's handle with the model
    ASSERT_EQ(other->beginTransaction(), 0);
    auto m = connected();
    EXPECT_FALSE(m->begin());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    ASSERT_EQ(other->commit(), 0);
    EXPECT_TRUE(m->begin());
    m->rollback();
}

// The destructor has to do what rollback does, the reservation included; otherwise the file would
// stay blocked for later imports.
TEST_F(ImportModelTest, ModelDestroyedDuringAnImportRollsItBack) {
    {
        auto m = connected();
        ASSERT_TRUE(m->begin());
        ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
        ASSERT_EQ(m->addMeasurement("KV-1", at(1, 0), 0.0, true), 1);
    }
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(measurements(), 0);
    auto next = connected();
    ASSERT_TRUE(next->begin());
    ASSERT_TRUE(next->ensureUnit("kv", "KV-1"));
    // The same unit and time as before: 1 and not 2 shows that the abandoned row is really gone.
    ASSERT_EQ(next->addMeasurement("KV-1", at(1, 0), 0.0, true), 1);
    next->commit();
    EXPECT_EQ(measurements(), 1);
}

TEST_F(ImportModelTest, ImportEndedByTheDatabaseWritesNothingMoreAndCommitFails) {
    // A list whose saver breaks a foreign key: the schema's trigger rolls the whole
    // transaction back, as SQLite's RAISE(ROLLBACK) does.
    registerRawList("RawDataBrokenList", [](DataTable* t) {
        // No measurement has the ID -1, so the insert violates the reference and fires the
        // trigger.
        return t->getConnection()->execBound("insert into T_RawData_KV (ID_Measurement) values (-1)", {});
    });
    auto m = connected();
    ASSERT_TRUE(m->begin());
    ASSERT_TRUE(m->ensureUnit("kv", "KV-1"));
    ASSERT_EQ(m->addMeasurement("KV-1", at(1, 0), 0.0, true), 1);
    EXPECT_FALSE(m->addData("KV-1", at(1, 0), "RawDataBrokenList", {}));
    // With its transaction gone, SQLite would store any further insert immediately by itself. The
    // model has to notice this and refuse with 0, or single rows of a failed import would stay in
    // the file.
    EXPECT_EQ(m->addMeasurement("KV-1", at(1, 60), 0.0, false), 0);  // not outside the import
    EXPECT_FALSE(m->getLastError().empty());
    // Here commit must throw and not return an empty event, because the caller would otherwise
    // take the lost rows for stored.
    EXPECT_THROW(m->commit(), YXOLiteException);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(measurements(), 0);
    EXPECT_EQ(committed("select * from T_Unit where Name = 'KV-1'"), 0);
}

TEST_F(ImportModelTest, ExternalParametersFillWhatTheCallerLacks) {
    // The decorators keep working on this one model, so it is declared before them and outlives
    // them.
    CZynImportModel base;
    ASSERT_TRUE(base.connect(path));
    ZynDeviceSetting settings(tmp.file("kv.xml"), nullptr);
    ParamSet map;
    // parameter[1] is given by the caller as well and decides who wins, while parameter[2] comes
    // from the settings alone.
    map.set(parameter[1], Variant("from settings"));
    map.set(parameter[2], Variant("42"));
    settings.setVarKeyDataMapParam("ExternalKVParameters", map);
    CZynImportModelWithDlgParams withSettings(&base, &settings, "ExternalKVParameters");
    CZynImportModelWithDlgParams without(&base, nullptr, "ExternalKVParameters");

    ASSERT_TRUE(withSettings.begin());
    ASSERT_TRUE(withSettings.ensureUnit("kv", "KV-1"));
    const double t1 = at(0, 0), t2 = at(1, 0);
    EXPECT_EQ(withSettings.addDataParaSet("KV-1", t1, values("1", "caller"), setAttributes(), false), t1);
    // Written inside the import begun through withSettings, as both decorators share the base
    // model. Without settings the caller's list goes through unchanged.
    EXPECT_EQ(without.addDataParaSet("KV-1", t2, {{parameter[0], Variant("5")}}, setAttributes(), false), t2);
    withSettings.commit();
    EXPECT_EQ(storedValue(t1, parameter[0]), "1");
    EXPECT_EQ(storedValue(t1, parameter[1]), "caller");  // the caller's value wins
    EXPECT_EQ(storedValue(t1, parameter[2]), "42");
    // Three values in the first set (one only from the caller, one from both, one only from the
    // settings) and one in the second make 4.
    EXPECT_EQ(count(path, "select * from T_ParameterValue"), 4);
}

// The fixed value overrides an air pressure the caller passes, 1000 becoming 950, but a set
// without one gets none.
TEST_F(ImportModelTest, FixedAirPressureReplacesTheCallersValue) {
    CZynImportModel base;
    ASSERT_TRUE(base.connect(path));
    CZynImportModelWithFixedAirpressure fixed(&base, 950.0);
    ASSERT_TRUE(fixed.begin());
    ASSERT_TRUE(fixed.ensureUnit("kv", "KV-1"));
    const double t1 = at(0, 0), t2 = at(1, 0);
    EXPECT_EQ(fixed.addDataParaSet("KV-1", t1, {{parameter[0], Variant(1)}, {"airpressure", Variant(1000.0)}},
                                   setAttributes(), false),
              t1);
    EXPECT_EQ(fixed.addDataParaSet("KV-1", t2, {{parameter[0], Variant(2)}}, setAttributes(), false), t2);
    fixed.commit();
    EXPECT_EQ(storedValue(t1, "airpressure"), "950");
    EXPECT_EQ(storedValue(t2, "airpressure"), "");  // nothing is added
}

// The pressure is known only from the raw data, which arrive after the set was written. The
// decorator therefore remembers the set's time and corrects the value once the import is
// committed.
TEST_F(ImportModelTest, AirPressureFromTheFirstDataCorrectsTheSetAfterCommit) {
    CZynImportModel base;
    ASSERT_TRUE(base.connect(path));
    CZynImportModelWithAirpressureFromFirstData measured(&base, true);
    ASSERT_TRUE(measured.begin());
    ASSERT_TRUE(measured.ensureUnit("kv", "KV-1"));
    const double set = at(0, 0);
    ASSERT_EQ(measured.addDataParaSet("KV-1", set, {{parameter[0], Variant(1)}, {"airpressure", Variant(1013.0)}},
                                      setAttributes(), false),
              set);
    for (int i = 0; i < 3; ++i) {
        const double t = at(1, i * 60);
        ASSERT_EQ(measured.addMeasurement("KV-1", t, 0.0, i == 0), 1);
        NamedValueList raw{{"led0", Variant(1.0)}};
        // The first measurement has no pressure and is passed over; the second supplies 0.987,
        // stored as 987, a factor of 1000. The third would give 1500 if a later value could
        // replace the first.
        if (i > 0) raw.emplace_back("pressure", Variant(i == 1 ? 0.987 : 1.5));  // only the first counts
        ASSERT_TRUE(measured.addData("KV-1", t, "RawDataKVList", raw));
    }
    EXPECT_EQ(storedValue(set, "airpressure"), "1013");  // corrected only after the commit
    DataEvent e = measured.commit();
    EXPECT_EQ(e.getParamDateTime(), set);
    EXPECT_EQ(storedValue(set, "airpressure"), "987");
    // -1.0 means that no set waits for a correction any more.
    EXPECT_EQ(measured.getPendingParameterSetTime(), -1.0);

    // Without any pressure in the data the set stays as written and the correction waits.
    CZynImportModel base2;
    ASSERT_TRUE(base2.connect(path));
    CZynImportModelWithAirpressureFromFirstData waiting(&base2, false);
    ASSERT_TRUE(waiting.begin());
    const double set2 = at(5, 0);
    ASSERT_EQ(waiting.addDataParaSet("KV-1", set2, {{parameter[0], Variant(2)}, {"airpressure", Variant(1000.0)}},
                                     setAttributes(), false),
              set2);
    ASSERT_EQ(waiting.addMeasurement("KV-1", at(5, 60), 0.0, true), 1);
    ASSERT_TRUE(waiting.addData("KV-1", at(5, 60), "RawDataKVList", {{"led0", Variant(1.0)}}));
    waiting.commit();
    EXPECT_EQ(storedValue(set2, "airpressure"), "1000");
    // The time outlasts the commit, so the set remains marked as awaiting its pressure.
    EXPECT_EQ(waiting.getPendingParameterSetTime(), set2);
}

}  // namespace

// --- the import run and the publish step ------------------------------------------------------

TEST_F(ImportModelTest, RunCommitKeepsTheRowsAndReturnsTheEvent) {
    // The model is declared before the run, which works on it by reference and has to end first.
    auto m = connected();
    ImportRun run(*m);
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
    ASSERT_TRUE(run.model().ensureUnit("kv", "KV-1"));
    for (int s : {7, 3}) ASSERT_EQ(run.model().addMeasurement("KV-1", at(1, s), 0.0, s == 7), 1);
    EXPECT_EQ(measurements(), 0);
    DataEvent e = run.commit();
    EXPECT_EQ(measurements(), 2);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(e.getUnitName(), "KV-1");
    EXPECT_EQ(e.getUnitType(), "kv");
    EXPECT_EQ(e.getBeginTime(), at(1, 3));
    EXPECT_EQ(e.getEndTime(), at(1, 7));
    EXPECT_TRUE(e.hasExactFlags(DataEvent::TimeRange));
    // A committed run no longer counts as started, and its end of scope leaves the stored rows
    // alone.
    EXPECT_FALSE(run.started());
}

TEST_F(ImportModelTest, RunThatEndsWithoutCommitLeavesNothing) {
    auto m = connected();
    // Every way out of the scope but commit: the end of the scope, an exception, a write the
    // database refuses after rows were written.
    registerRawList("RawDataRefusedList", [](DataTable* t) {
        // Its first statement is written, its second refused.
        auto* c = t->getConnection();
        // Succeeds and leaves a unit named 'partial' behind, so the later check can tell whether
        // work done before the refused statement is undone as well.
        const int rc = c->execBound("insert into T_Unit (ID_Co_Unit, Name, IsTemplateUnit)"
                                    " select ID_Co_Unit, 'partial', 0 from T_Co_Unit limit 1",
                                    {});
        // Passes on the first statement's error if there is one, so a broken setup is not hidden
        // by the expected failure of the second.
        return rc != 0 ? rc : c->execBound("insert into T_RawData_KV (ID_Measurement) values (-1)", {});
    });
    const struct {
        const char* what;
        bool throws;
        bool refusedWrite;
    } cases[] = {{"scope ends", false, false}, {"exception", true, false}, {"write refused mid-run", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The run lives inside the try block, so it is already destroyed when the checks after the
        // catch look at the file, whichever way the block was left.
        try {
            ImportRun run(*m);
            ASSERT_TRUE(run.started());
            ASSERT_TRUE(run.model().ensureUnit("kv", "KV-1"));
            for (int i = 0; i < 5; ++i) ASSERT_EQ(run.model().addMeasurement("KV-1", at(2, i * 60), 0.0, i == 0), 1);
            if (c.refusedWrite) {
                EXPECT_FALSE(run.model().addData("KV-1", at(2, 0), "RawDataRefusedList", {}));
            }
            if (c.throws) throw std::runtime_error("cancelled");
        } catch (const std::runtime_error&) {
        }
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
        EXPECT_EQ(measurements(), 0);
        EXPECT_EQ(committed("select * from T_Unit where Name in ('KV-1', 'partial')"), 0);
    }
    // The model takes the next run.
    ImportRun next(*m);
    // Three runs ended without a commit on this same model, the last after the database itself had
    // ended the transaction; none may leave a state that blocks a new start.
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(next.model().ensureUnit("kv", "KV-1"));
    ASSERT_EQ(next.model().addMeasurement("KV-1", at(3, 0), 0.0, true), 1);
    (void)next.commit();
    EXPECT_EQ(measurements(), 1);
}

// An open savepoint of the caller is accepted, unlike a plain transaction. A run's commit then
// only hands its rows to the caller, whose own release or rollback decides whether they reach the
// file.
TEST_F(ImportModelTest, RunNestsInTheCallersSavepoint) {
    for (bool callerKeeps : {true, false}) {
        SCOPED_TRACE(callerKeeps ? "caller releases" : "caller rolls back");
        auto outer = open(path);
        ASSERT_EQ(outer->savepoint("caller"), 0);
        auto m = connected();
        {
            ImportRun kept(*m);
            ASSERT_TRUE(kept.started());
            ASSERT_TRUE(kept.model().ensureUnit("kv", "KV-1"));
            ASSERT_EQ(kept.model().addMeasurement("KV-1", at(4, 0), 0.0, true), 1);
            (void)kept.commit();
        }
        {
            ImportRun dropped(*m);
            ASSERT_TRUE(dropped.started());
            // This run is left without a commit and must take back its own row only; the kept
            // run's row, written earlier in the same outer savepoint, has to remain.
            ASSERT_EQ(dropped.model().addMeasurement("KV-1", at(4, 60), 0.0, false), 1);
        }
        EXPECT_TRUE(outer->savepointOpen());  // the runs ended only their own savepoints
        EXPECT_EQ(measurements(), 0);         // nothing is visible before the caller's end
        if (callerKeeps) {
            ASSERT_EQ(outer->releaseSavepoint("caller"), 0);
        } else {
            ASSERT_EQ(outer->rollbackToSavepoint("caller"), 0);
        }
        EXPECT_EQ(measurements(), callerKeeps ? 1 : 0);  // the dropped run's row never
        // Empties the table for the next pass, whose counts start from 0 again.
        ASSERT_EQ(outer->execBound("delete from T_Measurement", {}), 0);
    }
}

// Checks the order of publishing by a journal that the sessions and the reload callback write to
// in turn, and the outcome by the code a session reports.
TEST_F(ImportModelTest, PublishResetsTheErrorsDispatchesThenReloads) {
    // Stands in for a real session: it notes its name when told to reload and reports `code`
    // unless that is 0. The journal belongs to the test and must outlive the session.
    struct Session : ZynModelSessionInterface {
        std::string name;
        std::vector<std::string>* journal;
        int code = 0;
        Session(std::string n, std::vector<std::string>* j) : name(std::move(n)), journal(j) {}
        std::string getSessionName() override { return name; }
        void reload(DataEvent* event) override {
            journal->push_back(name);
            if (code) event->reportError(code);
        }
        ZynDocSessionInterface* getDocSession() override { return nullptr; }
    };
    std::vector<std::string> journal;
    Session document(path, &journal), calculator("*", &journal);
    calculator.code = errorCode(ImportError::ConcentrationCalculation);
    // Declared after the sessions, which are registered by address, so they are still alive as
    // long as the handler is.
    ZynModelSessionHandler handler;
    handler.registerSession(&document);
    handler.registerSession(&calculator);

    DataEvent event;
    event.setUnitName("KV-1");
    event.reportError(errorCode(ImportError::Aborted));  // of an earlier publish
    event.reportAlarms(true, true);
    // Serves only as a non-null address. The reload callback checks that the event no longer
    // carries it by then.
    FortschrittsanzeigeInterface* display = reinterpret_cast<FortschrittsanzeigeInterface*>(&journal);
    event.setProgressDisplay(display);
    const int code = publishImport(handler, &document, event, [&](DataEvent& e) {
        journal.push_back("reload");
        EXPECT_EQ(e.getProgressDisplay(), nullptr);
    });
    // The calculator's code is returned and not the earlier Aborted, so the old outcome was
    // cleared before the dispatch and not after it.
    EXPECT_EQ(code, ImportError::ConcentrationCalculation);
    EXPECT_EQ(event.outcome().errorCode, code);
    EXPECT_FALSE(event.outcome().alarm);
    EXPECT_FALSE(event.outcome().freePcAlarm);
    EXPECT_EQ(journal, (std::vector<std::string>{"*", "reload"}));  // the source is not dispatched to

    calculator.code = 0;
    journal.clear();
    // The event still carries the calculator's code from the publish before; the 0 shows that each
    // publish starts with a clean outcome. Without a callback the reload step is skipped.
    EXPECT_EQ(publishImport(handler, &document, event), 0);  // no document to tell
    EXPECT_EQ(journal, std::vector<std::string>{"*"});
    handler.unregisterSession(&calculator);
    handler.unregisterSession(&document);
}
