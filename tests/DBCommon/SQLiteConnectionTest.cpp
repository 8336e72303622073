#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "DBCommon/DBFacade.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"
#include "support/EventBound.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/SqliteWaits.h"
#include "support/TempDir.h"

namespace {

// Every file of these tests is opened with SQLite's waits counted.
[[maybe_unused]] const bool kWaitsCounted = (testsupport::SqliteWaits::install(), true);

class LoadingFacade : public DBFacade {
public:
    bool loadData(DataTable* t) override {
        int rc = t->getConnection()->execSQL(t);
        t->setLastDBErrorCode(rc);
        return rc == 0;
    }
    bool saveData(DataTable*) override { return true; }
};

ParamSet paramsFor(const std::string& path) {
    ParamSet p;
    p.set("db", Variant(path));
    p.set("appschema", Variant(1.88));
    return p;
}

class SQLiteConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("test.qdb");
        a.setConnectionParams(paramsFor(path));
        b.setConnectionParams(paramsFor(path));
        ASSERT_EQ(a.open(0), 0);
        ASSERT_EQ(a.execTransSQL("CREATE TABLE T(id INTEGER PRIMARY KEY, n INTEGER, d REAL, s TEXT)"), 0);
    }
    int count(DBConnection& c, const std::string& where = "1") {
        SQLiteDataTable t(&facade);
        t.setSQL("select count(*) from T where " + where);
        t.setColCount(1);
        t.setColName(0, "c", 1);
        EXPECT_TRUE(t.load(&c));
        return t.getAsInt(0, 0);
    }
    testsupport::TempDir dir;
    std::string path;
    LoadingFacade facade;
    SQLiteDBConnection a, b;
};

TEST_F(SQLiteConnectionTest, HandleCacheSharesOneHandle) {
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 1u);
    ASSERT_EQ(b.open(0), 0);
    EXPECT_EQ(a.handle(), b.handle());
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 2u);
    // Reopening an open connection re-applies the language and takes no further use.
    ASSERT_EQ(a.execTransSQL("CREATE TABLE T_System(Name, Value); INSERT INTO T_System VALUES('sprache','English')"), 0);
    EXPECT_EQ(b.open(10), 0);
    EXPECT_EQ(b.open(0), 0);
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 2u);
    ASSERT_EQ(a.execTransSQL("DELETE FROM T_System"), 0);
    EXPECT_THROW(b.open(10), YXOLiteException);
    a.close();
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 1u);
    EXPECT_TRUE(b.isOpen());
    b.close();
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 0u);
}

// The file system in use, seen through a VFS that passes everything on and notes how each
// file was removed.
struct DeleteWatch {
    static inline sqlite3_vfs* base = nullptr;
    static inline std::vector<std::pair<std::string, int>> deletes;
    static int xDelete(sqlite3_vfs*, const char* name, int syncDir) {
        deletes.emplace_back(name, syncDir);
        return base->xDelete(base, name, syncDir);
    }
};

TEST_F(SQLiteConnectionTest, ACommitSyncsTheRemovalOfItsJournal) {
    a.close();
    DeleteWatch::base = sqlite3_vfs_find(nullptr);
    sqlite3_vfs watch = *DeleteWatch::base;
    watch.zName = "deletewatch";
    watch.xDelete = &DeleteWatch::xDelete;
    ASSERT_EQ(sqlite3_vfs_register(&watch, 1), SQLITE_OK);
    DeleteWatch::deletes.clear();
    ASSERT_EQ(b.open(0), 0);
    EXPECT_EQ(b.execTransSQL("INSERT INTO T(n) VALUES(1)"), 0);
    b.close();
    sqlite3_vfs_unregister(&watch);
    sqlite3_vfs_register(DeleteWatch::base, 1);
    ASSERT_FALSE(DeleteWatch::deletes.empty());
    for (const auto& [name, syncDir] : DeleteWatch::deletes) {
        EXPECT_EQ(name, path + "-journal");
        EXPECT_EQ(syncDir, 1) << "the journal's removal is not synced";
    }
}

TEST_F(SQLiteConnectionTest, QueryFillsCellsByDeclaredType) {
    ASSERT_EQ(a.execBound("insert into T(n,d,s) values(?,?,?)", {Variant(0), Variant(), Variant()}), 0);
    ASSERT_EQ(a.execBound("insert into T(n,d,s) values(?,?,?)", {Variant(), Variant(2.5), Variant("x'y")}), 0);
    SQLiteDataTable t(&facade);
    t.setSQL("select n, d, s, n from T order by id");
    t.setColCount(4);
    t.setColName(0, "n", 1);
    t.setColName(1, "d", 2);
    t.setColName(2, "s", 3);
    t.setColName(3, "skip", 0);
    ASSERT_TRUE(t.load(&a));
    ASSERT_EQ(t.getRowCount(), 2);
    EXPECT_EQ(t.getValue(0, 0), Variant(0));
    EXPECT_TRUE(t.isNull(0, 1));
    EXPECT_EQ(t.getValue(0, 2), Variant(std::string()));  // a NULL text reads as ""
    EXPECT_TRUE(t.isNull(1, 0));
    EXPECT_EQ(t.getValue(1, 1), Variant(2.5));
    EXPECT_EQ(t.getAsString(1, 2), "x'y");
    EXPECT_TRUE(t.isNull(0, 3));
    EXPECT_EQ(t.getTrans(0), 's');

    t.setLimit(1);
    ASSERT_TRUE(t.load(&a));
    EXPECT_EQ(t.getRowCount(), 1);
}

TEST_F(SQLiteConnectionTest, BoundParametersStayValues) {
    const std::string evil = "x'); DROP TABLE T; --";
    ASSERT_EQ(a.execBound("insert into T(s) values(?)", {Variant(evil)}), 0);
    SQLiteDataTable t(&facade);
    t.setSQL("select s from T where s = ?");
    t.setSQLParams({Variant(evil)});
    t.setColCount(1);
    t.setColName(0, "s", 3);
    ASSERT_TRUE(t.load(&a));
    ASSERT_EQ(t.getRowCount(), 1);
    EXPECT_EQ(t.getAsString(0, 0), evil);
}

TEST_F(SQLiteConnectionTest, NestedTransactionsReachSQLiteOnce) {
    ASSERT_EQ(a.beginTransaction(), 0);
    ASSERT_EQ(a.beginTransaction(), 0);
    EXPECT_EQ(a.transactionDepth(), 2);
    a.execBound("insert into T(n) values(1)", {});
    ASSERT_EQ(a.commit(), 0);
    EXPECT_TRUE(a.inTransaction());
    ASSERT_EQ(a.commit(), 0);
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(a.commit(), 0);  // nothing open: runs nothing
    EXPECT_EQ(count(a), 1);
}

TEST_F(SQLiteConnectionTest, RollbackThroughOneConnectionEndsTheOthers) {
    ASSERT_EQ(b.open(0), 0);
    ASSERT_EQ(a.beginTransaction(), 0);
    a.execBound("insert into T(n) values(1)", {});
    ASSERT_EQ(b.beginTransaction(), 0);  // joins the shared transaction
    EXPECT_EQ(b.transactionDepth(), 2);
    b.execBound("insert into T(n) values(2)", {});
    EXPECT_EQ(b.rollback(), 0);
    EXPECT_FALSE(a.inTransaction());
    // The first connection's commit must not report success for rolled-back work.
    EXPECT_NE(a.commit(), 0);
    EXPECT_EQ(count(a), 0);
    EXPECT_EQ(a.beginTransaction(), 0);
    a.execBound("insert into T(n) values(3)", {});
    EXPECT_EQ(a.commit(), 0);
    EXPECT_EQ(count(b), 1);
}

TEST_F(SQLiteConnectionTest, SaveInsideASavepointFailsAlone) {
    ASSERT_EQ(a.savepoint(""), 0);
    EXPECT_TRUE(a.savepointOpen());
    a.execBound("insert into T(n) values(1)", {});
    // A saver's transaction inside the savepoint: the failed statement undoes only its rows.
    ASSERT_EQ(a.beginTransaction(), 0);
    a.execBound("insert into T(n) values(2)", {});
    EXPECT_NE(a.execTransSQL("insert into Missing values(1)"), 0);
    EXPECT_EQ(a.rollback(), 0);
    EXPECT_TRUE(a.savepointOpen());
    EXPECT_EQ(count(a), 1);
    ASSERT_EQ(a.releaseSavepoint(""), 0);
    EXPECT_FALSE(a.savepointOpen());
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(count(a), 1);
}

TEST_F(SQLiteConnectionTest, RollbackToSavepointUndoesAll) {
    ASSERT_EQ(a.savepoint("Import"), 0);
    ASSERT_EQ(a.beginTransaction(), 0);
    a.execBound("insert into T(n) values(1)", {});
    ASSERT_EQ(a.commit(), 0);
    EXPECT_EQ(a.rollbackToSavepoint("Import"), 0);
    EXPECT_FALSE(a.inTransaction());
    EXPECT_EQ(count(a), 0);
}

TEST_F(SQLiteConnectionTest, SavepointDoesNothingInsideATransaction) {
    ASSERT_EQ(a.beginTransaction(), 0);
    EXPECT_EQ(a.savepoint(""), 0);
    EXPECT_FALSE(a.savepointOpen());
    a.rollback();
}

TEST_F(SQLiteConnectionTest, FailedExecKeepsItsText) {
    testsupport::CaptureStdout cap;
    EXPECT_EQ(a.execTransSQL("insert into Nowhere values(1)"), SQLITE_ERROR);
    EXPECT_NE(a.getLastError().find("no such table: Nowhere"), std::string::npos);
    EXPECT_EQ(a.execTransSQL("select 1"), 0);
    EXPECT_NE(a.getLastError().find("no such table"), std::string::npos);
}

TEST_F(SQLiteConnectionTest, PreparedStatementsAreReusedIndependentlyAndNeverBlockTheFile) {
    ASSERT_EQ(a.execBound("insert into T (n) values (?)", {Variant(1)}), 0);
    ASSERT_EQ(a.execBound("insert into T (n) values (?)", {Variant(2)}), 0);  // the same text again
    {
        // Two uses of one text at once are independent statements.
        auto first = a.prepare("select n from T order by n");
        auto second = a.prepare("select n from T order by n");
        ASSERT_EQ(first->step(), 100);
        ASSERT_EQ(second->step(), 100);
        ASSERT_EQ(second->step(), 100);
        EXPECT_EQ(first->column(0, 1).getAsInt(), 1);
        EXPECT_EQ(second->column(0, 1).getAsInt(), 2);
    }
    // A statement given back holds no lock and no bindings.
    auto bound = a.prepare("select count(*) from T where n = ?");
    bound->bind(1, Variant(2));
    ASSERT_EQ(bound->step(), 100);
    bound.reset();
    bound = a.prepare("select count(*) from T where n = ?");
    ASSERT_EQ(bound->step(), 100);
    EXPECT_EQ(bound->column(0, 1).getAsInt(), 0);  // null matches nothing
    bound.reset();
    EXPECT_EQ(a.execTransSQL("ALTER TABLE T ADD COLUMN extra INTEGER; DROP TABLE T; CREATE TABLE T(n INTEGER)"), 0);
    EXPECT_EQ(count(a), 0);
    ASSERT_EQ(a.beginTransaction(), 0);
    ASSERT_EQ(a.execBound("insert into T (n) values (?)", {Variant(3)}), 0);
    ASSERT_EQ(a.commit(), 0);
    a.close();  // the last use of the handle: kept statements go with it
    EXPECT_EQ(SQLiteDBConnection::cachedHandleCount(), 0u);
    ASSERT_EQ(b.open(0), 0);
    EXPECT_EQ(count(b), 1);
}

TEST_F(SQLiteConnectionTest, ConnectionParamsAndString) {
    SQLiteDBConnection c;
    testsupport::CaptureStdout cap;
    ParamSet p;
    p.set("db", Variant(dir.file("other.qdb")));
    c.setConnectionParams(p);
    EXPECT_EQ(c.getConnectionString(), "DB:\t\nAppSchema:\t-1");
    EXPECT_EQ(c.getPath(), dir.file("other.qdb"));
    EXPECT_NE(cap.text().find("App-Schema nicht angegeben."), std::string::npos);
    try {
        c.setCharSet(1);
        FAIL();
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "nicht implementierter Charset:1");
    }
    EXPECT_EQ(c.getCharSet(), 1);
}

TEST(SQLiteConnection, CheckOpenNeverCreatesAFile) {
    testsupport::TempDir dir;
    std::string missing = dir.file("missing.qdb");
    SQLiteDBConnection c;
    c.setConnectionParams(paramsFor(missing));
    testsupport::CaptureStdout cap;
    EXPECT_EQ(c.open(10), SQLITE_CANTOPEN);
    EXPECT_FALSE(c.isOpen());
    EXPECT_EQ(c.execTransSQL("select 1"), SQLITE_CANTOPEN);  // nor does a query on a closed one
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(c.open(0), 0);
    EXPECT_TRUE(std::filesystem::exists(missing));
    c.close();
}

TEST(SQLiteConnection, NotADatabase) {
    testsupport::TempDir dir;
    std::string path = dir.file("junk.qdb");
    {
        std::ofstream f(path);
        f << "this is a text file, not a database, and it is long enough to have a header page";
    }
    SQLiteDBConnection c;
    c.setConnectionParams(paramsFor(path));
    testsupport::CaptureStdout cap;
    ASSERT_EQ(c.open(0), 0);
    EXPECT_EQ(c.execTransSQL("select * from sqlite_master"), SQLITE_NOTADB);
    c.close();
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.substr(0, 9), "this is a");
}

TEST(SQLiteConnection, LockedFileGivesBusyAndLosesNothing) {
    const testsupport::ShortHeldFileWaits shorter;
    testsupport::TempDir dir;
    std::string path = dir.file("locked.qdb");
    {
        SQLiteDBConnection c;
        c.setConnectionParams(paramsFor(path));
        ASSERT_EQ(c.open(0), 0);
        ASSERT_EQ(c.execTransSQL("CREATE TABLE T(n INTEGER); INSERT INTO T VALUES(1);"), 0);
        c.close();
    }
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Another process holds the write lock until told to let go.
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO T VALUES(2);", nullptr, nullptr, nullptr);
        char c = 'x';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);

    SQLiteDBConnection conn;
    conn.setConnectionParams(paramsFor(path));
    testsupport::CaptureStdout cap;
    ASSERT_EQ(conn.open(0), 0);
    // The lock is held until the child is told: waiting the program's full timeout shows nothing more.
    sqlite3_busy_timeout(conn.handle(), 100);
    EXPECT_EQ(conn.beginTransaction(), 0);
    EXPECT_EQ(conn.execTransSQL("INSERT INTO T VALUES(3)"), SQLITE_BUSY);
    EXPECT_EQ(conn.rollback(), 0);
    LoadingFacade facade;
    SQLiteDataTable t(&facade);
    t.setSQL("select count(*) from T");
    t.setColCount(1);
    t.setColName(0, "c", 1);
    EXPECT_FALSE(t.load(&conn));
    EXPECT_EQ(t.getLastDBErrorCode(), 20000);

    (void)!write(toChild[1], &c, 1);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(t.load(&conn));
    EXPECT_EQ(t.getAsInt(0, 0), 1);
    conn.close();
}

TEST_F(SQLiteConnectionTest, ABusyBudgetBoundsTheWaitForAHeldFileAndSaysItWasHeld) {
    ASSERT_EQ(b.open(0), 0);
    {
        SQLiteDBConnection::BusyBudget free(&a, 100);
        EXPECT_EQ(count(a), 0);
        EXPECT_FALSE(free.foundBusy());
    }
    // Another connection of the file (as another program would) holds it.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    testsupport::CaptureStdout quiet;
    const testsupport::SqliteWaitSince waited;
    {
        // The budget covers every connection of the handle, and all statements together.
        SQLiteDBConnection::BusyBudget budget(&a, 100);
        EXPECT_EQ(b.execBound("insert into T(n) values(?)", {Variant(1)}), SQLITE_BUSY);
        EXPECT_EQ(a.execTransSQL("insert into T(n) values(2)"), SQLITE_BUSY);
        {
            SQLiteDBConnection::BusyBudget inner(&b, 0);
            SQLiteDataTable t(&facade);
            t.setSQL("select count(*) from T");
            t.setColCount(1);
            t.setColName(0, "c", 1);
            EXPECT_FALSE(t.load(&b));
            EXPECT_TRUE(inner.foundBusy());
        }
        EXPECT_TRUE(budget.foundBusy());
    }
    // The budget's wait in all, where each statement would otherwise wait the busy timeout.
    EXPECT_GT(waited.ms(), 0.0);
    EXPECT_LE(waited.ms(), 100.0);

    // After the scope a statement waits for the file again, up to the busy timeout: the other
    // writer lets it go while it waits.
    testsupport::SqliteWaits::onSleep([&] { sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr); });
    EXPECT_EQ(a.execTransSQL("insert into T(n) values(3)"), 0);
    testsupport::SqliteWaits::onSleep({});
    sqlite3_close(holder);
    EXPECT_EQ(count(a), 1);
}

// A statement without a budget waits the busy timeout for a held file; once one has waited it
// out, the next ones that find the file still held give up at once (a window reading a held
// file stalls once, not once per statement), and once it is free they read again.
TEST_F(SQLiteConnectionTest, AFileStillHeldAfterOneWaitedItOutFailsTheNextStatementsAtOnce) {
    ASSERT_EQ(b.open(0), 0);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    testsupport::CaptureStdout quiet;
    testsupport::SqliteWaits::onSleep([] {});  // the waits are counted, not slept
    const auto load = [&](SQLiteDBConnection& c) {
        SQLiteDataTable t(&facade);
        t.setSQL("select count(*) from T");
        t.setColCount(1);
        t.setColName(0, "c", 1);
        return t.load(&c);
    };
    const testsupport::SqliteWaitSince first;
    EXPECT_FALSE(load(a));
    // The busy timeout, in the sleeps asked for: under a second, so that the window that waits
    // says busy within about one.
    EXPECT_GE(first.ms(), 500.0);
    EXPECT_LE(first.ms(), 1000.0);
    const testsupport::SqliteWaitSince next;
    EXPECT_FALSE(load(b));
    EXPECT_NE(a.execTransSQL("insert into T(n) values(1)"), 0);
    EXPECT_EQ(next.ms(), 0.0);
    testsupport::SqliteWaits::onSleep({});
    ASSERT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_EQ(count(a), 0);
    EXPECT_EQ(a.execTransSQL("insert into T(n) values(2)"), 0);
    EXPECT_EQ(count(b), 1);
}

// After a statement waited out another program's long hold, the file counts as held only until
// it is seen free: once that hold has ended, another program that writes briefly and often (here
// 100 ms every 150 ms) has its holds waited for, also by the first statement after it.
TEST_F(SQLiteConnectionTest, OnceALongHoldHasEndedAnotherWritersBriefHoldsAreWaitedFor) {
    testsupport::CaptureStdout quiet;
    {
        testsupport::HeldDatabase held(path);
        ASSERT_TRUE(held.held());
        testsupport::SqliteWaits::onSleep([] {});  // the long hold is waited out in counted sleeps
        ASSERT_EQ(a.execTransSQL("insert into T(n) values(0)"), SQLITE_BUSY);
        // While it lasts the next statement gives up without the whole wait.
        const testsupport::SqliteWaitSince again;
        EXPECT_EQ(a.execTransSQL("insert into T(n) values(0)"), SQLITE_BUSY);
        EXPECT_LT(again.ms(), 500.0);
        testsupport::SqliteWaits::onSleep({});
    }
    std::atomic<int> commits{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        sqlite3* w = nullptr;
        sqlite3_open(path.c_str(), &w);
        sqlite3_busy_timeout(w, 60000);
        while (!stop) {
            sqlite3_exec(w, "BEGIN IMMEDIATE; INSERT INTO T(n) VALUES(-1);", nullptr, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) ++commits;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sqlite3_close(w);
    });
    // About a second of the other program's commits, nothing of ours in between.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventBoundMs);
    while (commits < 7 && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int refused = 0;
    for (int n = 1; n <= 5; ++n) refused += a.execBound("insert into T(n) values(?)", {Variant(n)}) != 0;
    stop = true;
    writer.join();
    EXPECT_GE(commits, 7);
    EXPECT_EQ(refused, 0);
    SQLiteDataTable t(&facade);
    t.setSQL("select count(*) from T where n > 0");
    t.setColCount(1);
    t.setColName(0, "c", 1);
    ASSERT_TRUE(t.load(&a));
    EXPECT_EQ(t.getAsInt(0, 0), 5);
}

// A savepoint is for writing: the one that begins the transaction takes the write lock at once,
// so that another program's writer waits for it instead of both reading and then meeting at
// the first write (where SQLite refuses the later one without waiting). It ends with the
// transaction: a commit that a reader holds up keeps both, and a rollback ends them.
TEST_F(SQLiteConnectionTest, ASavepointThatBeginsTheTransactionHoldsTheFileForWriting) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    auto otherRuns = [&](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
    testsupport::CaptureStdout quiet;

    ASSERT_EQ(a.savepoint(""), 0);
    EXPECT_EQ(otherRuns("BEGIN IMMEDIATE"), SQLITE_BUSY);
    ASSERT_EQ(a.execTransSQL("insert into T(n) values(1)"), 0);
    ASSERT_EQ(a.releaseSavepoint(""), 0);
    EXPECT_FALSE(a.inTransaction());
    EXPECT_FALSE(a.savepointOpen());
    ASSERT_EQ(otherRuns("BEGIN IMMEDIATE"), SQLITE_OK);  // committed and free
    {
        // Another writer holds the file: the savepoint waits for it (here not at all) and is refused.
        SQLiteDBConnection::BusyBudget noWait(&a, 0);
        EXPECT_EQ(a.savepoint(""), SQLITE_BUSY);
        EXPECT_FALSE(a.savepointOpen());
        EXPECT_FALSE(a.inTransaction());
    }
    ASSERT_EQ(otherRuns("ROLLBACK"), SQLITE_OK);

    // A reader holds up the commit: the savepoint stays, and rolling back to it ends everything.
    ASSERT_EQ(otherRuns("BEGIN; SELECT count(*) FROM T;"), SQLITE_OK);
    ASSERT_EQ(a.savepoint(""), 0);
    ASSERT_EQ(a.execTransSQL("insert into T(n) values(2)"), 0);
    {
        SQLiteDBConnection::BusyBudget noWait(&a, 0);
        EXPECT_EQ(a.releaseSavepoint(""), SQLITE_BUSY);
    }
    EXPECT_TRUE(a.savepointOpen());
    EXPECT_EQ(a.rollbackToSavepoint(""), 0);
    EXPECT_FALSE(a.inTransaction());
    EXPECT_FALSE(a.savepointOpen());
    ASSERT_EQ(otherRuns("COMMIT"), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(count(a), 1);
}

// An open that checks the schema of a file another connection holds says busy (SQLITE_BUSY),
// not 20003 as for a file without version rows, and waits no longer than it was told.
TEST_F(SQLiteConnectionTest, ACheckingOpenOfAHeldFileIsBusyNotForeign) {
    ASSERT_EQ(a.execTransSQL("CREATE TABLE T_Version(VersionsNr DOUBLE NOT NULL, PatchNr DOUBLE NOT NULL);"
                             "INSERT INTO T_Version VALUES(1.88, 1.88);"),
              0);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int level : {10, 20}) {
        SCOPED_TRACE(level);
        SQLiteDBConnection c;
        c.setConnectionParams(paramsFor(path));
        c.setCheckWait(0);
        testsupport::CaptureStdout quiet;
        EXPECT_EQ(c.open(level), SQLITE_BUSY);
        EXPECT_TRUE(c.lastWasBusy());
        if (c.isOpen()) c.close();
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Free, the same file has its version row.
    SQLiteDBConnection c;
    c.setConnectionParams(paramsFor(path));
    c.setCheckWait(0);
    EXPECT_EQ(c.open(10), 0);
    EXPECT_FALSE(c.lastWasBusy());
    c.close();
}

TEST(SQLiteConnection, CloseOfAConnectionThatIsNotOpenDropsTheEntry) {
    testsupport::TempDir dir;
    std::string path = dir.file("c.qdb");
    SQLiteDBConnection opened, never;
    opened.setConnectionParams(paramsFor(path));
    never.setConnectionParams(paramsFor(path));
    ASSERT_EQ(opened.open(0), 0);
    testsupport::CaptureStdout cap;
    never.close();
    EXPECT_EQ(SQLiteDBConnection::cachedUseCount(path), 0u);
    opened.close();
    std::string out = cap.text();
    EXPECT_NE(out.find("removing database from cached entries: " + path), std::string::npos);
    EXPECT_NE(out.find("Database closed (uncached): " + path), std::string::npos);
}

}  // namespace

namespace {

// The stamp of the tables' rows changes with each write to them through the handle, with another
// connection's commit and with undone work; not with writes to other tables.
TEST_F(SQLiteConnectionTest, AChangeStampMovesWithTheRowsOfItsTables) {
    ASSERT_EQ(b.open(0), 0);
    ASSERT_EQ(a.execTransSQL("CREATE TABLE U(n INTEGER)"), 0);
    auto stamp = [&] { return a.changeStamp({"T"}); };
    const auto first = stamp();
    ASSERT_TRUE(first.known());
    EXPECT_EQ(stamp(), first);
    ASSERT_EQ(b.execBound("insert into U(n) values(?)", {Variant(1)}), 0);
    EXPECT_EQ(stamp(), first);
    ASSERT_EQ(b.execBound("insert into T(n) values(?)", {Variant(1)}), 0);
    const auto written = stamp();
    EXPECT_NE(written, first);
    ASSERT_EQ(b.execBound("update T set n = ? where n = ?", {Variant(2), Variant(1)}), 0);
    const auto updated = stamp();
    EXPECT_NE(updated, written);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "insert into U(n) values(5)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const auto committed = stamp();
    EXPECT_NE(committed, updated);

    ASSERT_EQ(a.beginTransaction(), 0);
    ASSERT_EQ(a.execBound("insert into U(n) values(?)", {Variant(6)}), 0);
    EXPECT_EQ(stamp(), committed);
    ASSERT_EQ(a.rollback(), 0);
    const auto undone = stamp();
    EXPECT_NE(undone, committed);

    // A file another writer holds gives no stamp, without waiting for it.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const testsupport::SqliteWaitSince waited;
    EXPECT_FALSE(stamp().known());
    EXPECT_EQ(waited.ms(), 0.0);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(stamp().known());

    // A handle opened again starts a stamp of its own.
    a.close();
    b.close();
    ASSERT_EQ(a.open(0), 0);
    EXPECT_NE(stamp(), undone);
}

// A file the process has open is looked at with a handle kept for it: a lock of another
// connection is seen while it is held, also on a file put in place of the first.
TEST_F(SQLiteConnectionTest, ALockElsewhereIsSeenOnAFileTheProcessHasOpen) {
    EXPECT_FALSE(SQLiteDBConnection::isLockedElsewhere(path));
    auto held = [&](const char* begin) {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, begin, nullptr, nullptr, nullptr), SQLITE_OK);
        const bool seen = SQLiteDBConnection::isLockedElsewhere(path);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        return seen;
    };
    for (const char* begin : {"BEGIN IMMEDIATE", "BEGIN; SELECT count(*) FROM T;", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(begin);
        EXPECT_TRUE(held(begin));
        EXPECT_FALSE(SQLiteDBConnection::isLockedElsewhere(path));
    }
    // Another file in its place.
    const std::string other = dir.file("other.qdb");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE T(n)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::filesystem::rename(other, path);
    EXPECT_FALSE(SQLiteDBConnection::isLockedElsewhere(path));
    EXPECT_TRUE(held("BEGIN IMMEDIATE"));
    EXPECT_FALSE(SQLiteDBConnection::isLockedElsewhere(path));
    std::filesystem::remove(path);
    EXPECT_FALSE(SQLiteDBConnection::isLockedElsewhere(path));
}

}  // namespace
