/*
 * Drives access control end to end: SHA-256 digests, the list of revoked hashes with its file and
 * its database table, the level rules, and the administrator dialog. The list tests write a file,
 * load it into a manager, then compare both the manager's answers and the bytes left on disk,
 * since loading and merging can rewrite the file. Merging runs against a real SQLite database
 * through a small facade that supplies the SQL. The password tests share one parameter pool and
 * one list between the test and the checker, so a change made by the test shows in the next check.
 */
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "ChildProcess.h"
#include "DBCommon/DBFacade.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "QtApp.h"
#include "ServicesFixture.h"
#include "services/AccessCheck.h"
#include "services/BlackListManager.h"
#include "services/Chiffrierer.h"
#include "services/ZynParameterPool.h"
#include "services/ui/AdminPasswdDlg.h"
#include "support/CaptureStdout.h"

using testsupport::CaptureStdout;
using testsupport::ChildProcess;

namespace {

// The SHA-256 digests of "abc" and of the empty input. They also serve as well-formed list
// entries, and their order matters to expected file contents: "aaa" sorts before "ba78...", that
// before "bbb", and "e3b0..." comes last.
const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// "BlacklistList" as the facade serves it: column Name of T_Blacklist; saving inserts.
class BlacklistFacade : public DBFacade {
public:
    // The statement and column layout are set on the table before execSQL, which fills the table
    // they describe. A result other than 0 is reported as a failed load.
    bool loadData(DataTable* t) override {
        t->setSQL("select Name from T_Blacklist");
        t->setColCount(1);
        t->setColName(0, "Name", 3);
        return t->getConnection()->execSQL(t) == 0;
    }
    // Writes just the rows marked 'i'. The inserts share one transaction, so when one fails the
    // rollback also removes those already made in this call, and the table keeps its former
    // content.
    bool saveData(DataTable* t) override {
        DBConnection* c = t->getConnection();
        c->beginTransaction();
        for (int r = 0; r < t->getRowCount(); ++r) {
            if (t->getTrans(r) != 'i') continue;
            if (c->execBound("insert into T_Blacklist (Name) values (?)", {t->getValue(r, "Name")}) != 0) {
                c->rollback();
                return false;
            }
        }
        return c->commit() == 0;
    }
};

class AccessTest : public ServicesTest {
protected:
    // A void function because ASSERT_EQ leaves the function it stands in with a plain return,
    // which a function with a result could not compile.
    void openDb(SQLiteDBConnection& db, const std::string& name, const std::string& sql) {
        ParamSet p;
        p.set("db", Variant(dataDir + name));
        p.set("appschema", Variant(-1.0));
        db.setConnectionParams(p);
        ASSERT_EQ(db.open(0), 0);
        ASSERT_EQ(db.execTransSQL(sql), 0);
    }
    void SetUp() override {
        ServicesTest::SetUp();
        bl = dataDir + "bl.lst";
    }
    // Runs in the reverse order of SetUp: the process-wide list manager goes before the base class
    // takes down its directories.
    void TearDown() override {
        CBlackListManager::destroyInstance();
        ServicesTest::TearDown();
    }
    std::string bl;
};

TEST(ChiffriererTest, Sha256OfAnyLength) {
    SHA256Chiffrierer sha;
    EXPECT_EQ(sha.digest(""), kEmpty);
    EXPECT_EQ(sha.digest("abc"), kAbc);
    // This input has 56 bytes. With the 0x80 padding byte and the 8-byte length that makes 65, one
    // more than a 64-byte block, so the padding has to spill into a second block.
    EXPECT_EQ(sha.digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // One million bytes are exactly 15625 blocks of 64, so the padding fills a block of its own.
    EXPECT_EQ(sha.digest(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(sha.digest(std::string(31, 'x')).size(), 64u);
    EXPECT_EQ(sha.digest(std::string(32, 'x')).size(), 64u);
    EXPECT_TRUE(sha.verify("abc", kAbc));
    // Digests are compared as text in lower case; the same hash in capitals does not match.
    EXPECT_FALSE(sha.verify("abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_FALSE(sha.verify(std::string(40, 'p'), ""));
}

TEST_F(AccessTest, ListFileIsReadIntoDistinctEntriesAndRewrittenSorted) {
    // Seven lines with mixed line ends, two blank lines, a duplicate "bbb" and no newline at the
    // end. Loading reduces them to four sorted lines.
    put(bl, "bbb\r\n\r\n" + kAbc + "\naaa\nbbb\n\n" + kEmpty);
    CBlackListManager m;
    CaptureStdout cap;
    EXPECT_TRUE(m.loadFile(bl));
    std::string out = cap.text();
    EXPECT_EQ(bytesOf(bl), "aaa\n" + kAbc + "\nbbb\n" + kEmpty + "\n");
    EXPECT_NE(out.find("Zeile 1: kein Hashwert"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zeile 3: kein"), std::string::npos);
    EXPECT_FALSE(m.isAllowed(kAbc));
    EXPECT_TRUE(m.isAllowed(""));
    // An entry blocks as a whole: the same hash without its first digit, 63 characters, is not on
    // the list.
    EXPECT_TRUE(m.isAllowed(kAbc.substr(1)));
    EXPECT_FALSE(exists(bl + ".bak"));
}

TEST_F(AccessTest, MissingLockedAndUnreadableListFiles) {
    CBlackListManager missing;
    // Loading a missing file returns false but leaves an empty one in its place, which the next
    // two checks confirm.
    EXPECT_FALSE(missing.loadFile(bl));
    EXPECT_EQ(bytesOf(bl), "");
    EXPECT_TRUE(exists(bl));
    EXPECT_FALSE(missing.loadFile(""));

    put(bl, kAbc + "\n");
    {
        // The lock is held by another process. Reading "locked" first makes sure it is in place
        // before loadFile runs; the end of the block destroys the holder and so ends that process.
        ChildProcess holder({QELPP_SERVICES_HELPER, "lock", bl});
        ASSERT_EQ(holder.readLine(), "locked");
        CBlackListManager locked;
        EXPECT_FALSE(locked.loadFile(bl));
        EXPECT_TRUE(locked.isAllowed(kAbc));
    }
    // A directory under the list's name cannot be read as a file, and the failed load must leave
    // it standing.
    std::filesystem::create_directories(dataDir + "dir.lst");
    CBlackListManager unreadable;
    EXPECT_FALSE(unreadable.loadFile(dataDir + "dir.lst"));
    EXPECT_TRUE(std::filesystem::is_directory(dataDir + "dir.lst"));
}

TEST_F(AccessTest, MergeSpreadsEntriesBothWays) {
    SQLiteDBConnection db;
    openDb(db, "a.qdb",
           "create table T_Blacklist (Name char(255));"
           "create unique index IDX_UNIQUE_SIMPLE__T_BlacklistxName on T_Blacklist (Name);"
           "insert into T_Blacklist (Name) values ('" + kEmpty + "');");
    put(bl, kAbc + "\n");
    CBlackListManager m;
    ASSERT_TRUE(m.loadFile(bl));
    // Has to outlive the tables made below, which are given its address.
    BlacklistFacade facade;
    auto load = [&] {
        auto t = std::make_unique<SQLiteDataTable>(&facade);
        t->setTableName("BlacklistList");
        EXPECT_TRUE(t->load(&db));
        return t;
    };

    EXPECT_FALSE(m.mergeWithTable(nullptr));
    auto t = load();
    // True means entries were exchanged. False need not be an error: two sides that already agree
    // give it as well, as the last check shows.
    EXPECT_TRUE(m.mergeWithTable(t.get()));
    EXPECT_EQ(bytesOf(bl), kAbc + "\n" + kEmpty + "\n");
    EXPECT_FALSE(m.isAllowed(kEmpty));
    auto after = load();
    // Just the hash missing from the table was inserted. The unique index would refuse a second
    // copy of the other one, and saveData would then roll back.
    ASSERT_EQ(after->getRowCount(), 2);
    EXPECT_NE(after->findRow("Name", Variant(kAbc), 0), DataTable::notFound);

    EXPECT_FALSE(m.mergeWithTable(after.get()));  // both agree
    db.close();
}

TEST_F(AccessTest, AFailingTableSaveIsSwallowed) {
    SQLiteDBConnection db;
    openDb(db, "b.qdb", "create table T_Blacklist (Name char(255));");
    put(bl, kAbc + "\n");
    CBlackListManager m;
    m.loadFile(bl);
    BlacklistFacade facade;
    SQLiteDataTable t(&facade);
    ASSERT_TRUE(t.load(&db));
    // Dropped after the load, so the rows in memory are valid and the failure comes while saving.
    // The merge answers with false and lets no exception out.
    ASSERT_EQ(db.execTransSQL("drop table T_Blacklist;"), 0);
    CaptureStdout quiet;
    EXPECT_FALSE(m.mergeWithTable(&t));
    db.close();
}

TEST_F(AccessTest, LevelRulesAndPasswords) {
    ZynParameterPool ini(dataDir + "Qel++.ini");
    CBlackListManager revoked;
    AccessCheck check(ini, revoked);
    // A level already held is granted, and so is a step down. Moving up to administrator needs the
    // dialog, while moving up to expert needs it once an expert password is stored.
    struct Case { int requested, current; bool granted; } cases[] = {
        {AccessLevel::User, AccessLevel::User, true},
        {AccessLevel::Administrator, AccessLevel::Expert, false},
        {AccessLevel::Administrator, AccessLevel::Administrator, true},
        {AccessLevel::Expert, AccessLevel::User, true},  // no expert password set
        {AccessLevel::Expert, AccessLevel::Administrator, true},
    };
    CaptureStdout quiet;
    for (const auto& c : cases) {
        EXPECT_EQ(check.grantedWithoutDialog(c.requested, c.current), c.granted) << c.requested << " " << c.current;
    }
    SHA256Chiffrierer sha;
    // The checker was built before this, yet its next answer changes: the request from the fourth
    // case, granted above, is now refused. It reads the pool when asked.
    ini.setParam("expertpw", Variant(sha.digest("secret")));
    EXPECT_FALSE(check.grantedWithoutDialog(AccessLevel::Expert, AccessLevel::User));
    EXPECT_TRUE(check.grantedWithoutDialog(AccessLevel::Expert, AccessLevel::Expert));
    EXPECT_EQ(check.checkExpertPassword("secret"), AccessCheck::ExpertResult::Granted);
    EXPECT_EQ(check.checkExpertPassword("Secret"), AccessCheck::ExpertResult::Refused);
    EXPECT_TRUE(check.checkAdminPassword("Qel++Admin"));
    EXPECT_FALSE(check.checkAdminPassword("Qel++admin"));
    // The master password does more than grant: it clears the stored expert password and saves the
    // pool, hence the key with an empty value on disk.
    EXPECT_EQ(check.checkExpertPassword("Qel++Master"), AccessCheck::ExpertResult::GrantedByMaster);
    EXPECT_EQ(ini.getParam("expertpw"), Variant(""));
    EXPECT_EQ(bytesOf(dataDir + "Qel++.ini"), "expertpw\t\r\n");

    // The built-in digests are settings.
    ini.setParam("admindigest", Variant(sha.digest("other")));
    EXPECT_TRUE(check.checkAdminPassword("other"));
}

TEST_F(AccessTest, AdminDialogAcceptsTheRightUnrevokedPassword) {
    ensureQtApp();
    ZynParameterPool ini(dataDir + "Qel++.ini");
    CBlackListManager revoked;
    AccessCheck check(ini, revoked);
    // Opens the dialog with show(), which returns at once, where exec() would wait for a user. The
    // widgets are found by object name, so "1788" and "1" must stay in step with the dialog.
    // click() runs the connected slots directly, so the result is ready on the next line.
    auto run = [&](const std::string& typed) {
        AdminPasswdDlg dlg(check);
        dlg.show();
        auto* edit = dlg.findChild<QLineEdit*>("1788");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        edit->setText(QString::fromStdString(typed));
        dlg.findChild<QPushButton*>("1")->click();
        return dlg.result();
    };
    EXPECT_EQ(run("Qel++Admin"), QDialog::Accepted);
    EXPECT_EQ(run("wrong"), QDialog::Rejected);
    // Puts the digest of the accepted password on the list. The checker refers to the same
    // manager, so the password that passed in the first run is now rejected.
    put(bl, ini.getParam("admindigest").getAsString() + "\n");
    revoked.loadFile(bl);
    EXPECT_EQ(run("Qel++Admin"), QDialog::Rejected);
}

}  // namespace
