// The shell's decisions without a window: the default database, moving a database out of the
// program directory, the kind of a file, and the switch of the unit type.

#include <sys/stat.h>

#include "ShellFixture.h"
#include "import/KvfTestWriter.h"
#include "model/ZynDBHandler.h"
#include "shell/ShellController.h"
#include "support/HeldDatabase.h"
#include "support/ScriptDatabase.h"
#include "support/Unprivileged.h"
#include "support/ShortHeldFileWaits.h"

namespace {

namespace fs = std::filesystem;

// Plays the user's part behind ShellPrompts: `agree` is the answer to each move question, and
// `asked` keeps the paths of each one, declined ones too.
class RecordedPrompts : public ShellPrompts {
public:
    bool confirmMove(const std::string& from, const std::string& to, const std::string& relative) override {
        asked.push_back({from, to, relative});
        return agree;
    }
    // Counts up on true and down on false, so 0 after a call shows that every busy state begun was
    // also ended, on the refused and cancelled ways out as well.
    void setBusy(bool on) override { busy += on ? 1 : -1; }

    bool agree = true;
    int busy = 0;
    std::vector<std::vector<std::string>> asked;
};

// Each test gets a shell built on the shared ini pool and database handler, with recorded prompts
// in place of a window. The expected results are read from the returned path, the ini values and
// the boxes shown.
class ShellControllerTest : public ShellTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    void SetUp() override {
        ShellTest::SetUp();
        setUserDataDir(dataDir);
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        ini = ZynParameterPool::getInstance(dataDir + "Qel++.ini");
        shell = std::make_unique<CShellController>(*ini, *ZynDBHandler::getInstance(), prompts);
    }
    void TearDown() override {
        // The shell was built on the handler, so it has to be gone before destroyInstance() takes
        // the handler away.
        shell.reset();
        ZynDBHandler::destroyInstance();
        ShellTest::TearDown();
    }
    // Changes the pool and saves it to its file at once. A failed save marks the test as failed
    // but returns only from this helper.
    void set(const std::string& key, const std::string& value) {
        ini->setParam(key, Variant(value));
        ASSERT_TRUE(ini->save());
    }

    ZynParameterPool* ini = nullptr;
    RecordedPrompts prompts;
    std::unique_ptr<CShellController> shell;
};

TEST_F(ShellControllerTest, DefaultDatabaseIsOpenedCreatedOrRefused) {
    const std::string db = tmp.file("lab.qdb");
    const std::string garbage = tmp.file("notes.qdb");
    const std::string missing = tmp.file("new/fresh.qdb");
    // Only the folder is made; the file in it stays missing, so the fourth case has to create the
    // database.
    fs::create_directories(tmp.file("new"));
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    std::ofstream(garbage) << "no database";
    struct Case {
        const char* autoopen;
        std::string defaultDB;
        std::string opened;
        std::string autoopenAfter;
        bool warned;
    };
    // An empty `opened` means that nothing is opened. That holds with autoopen off even for a good
    // file, and for the path "null", which counts as no default and gives no warning. Only the
    // file that is no database shows a box and turns autoopen to "false".
    const Case cases[] = {
        {"false", db, "", "false", false},
        {"true", "null", "", "true", false},
        {"true", db, db, "true", false},
        {"true", missing, missing, "true", false},
        {"true", garbage, "", "false", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultDB + " autoopen " + c.autoopen);
        set("autoopen", c.autoopen);
        set("defaultDB", c.defaultDB);
        // Made anew for each case, so the number of boxes starts at 0 every time.
        testsupport::ScriptedMessageBox boxes;
        EXPECT_EQ(shell->prepareDefaultDatabase(), c.opened);
        EXPECT_EQ(iniValue("autoopen"), c.autoopenAfter);
        EXPECT_EQ(boxes.asked.size(), c.warned ? 1u : 0u);
        if (!c.opened.empty()) {
            EXPECT_TRUE(ZynDBHandler::getInstance()->isQelDatabase(c.opened));
        }
        EXPECT_EQ(prompts.busy, 0);
    }
    // Refusing the file must not create a database over it: its text is still the one written
    // above.
    EXPECT_EQ(fileText(garbage), "no database");
}

// A default database another program holds is busy, not invalid: the user is told so in the
// program's language and may try again; a cancel opens nothing this time and keeps "autoopen".
TEST_F(ShellControllerTest, AHeldDefaultDatabaseIsBusyAndKeepsItsAutomaticOpening) {
    const std::string db = tmp.file("lab.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    set("autoopen", "true");
    set("defaultDB", db);
    for (const char* language : {"English", "Deutsch"}) {
        SCOPED_TRACE(language);
        ZynLanguageFormatter::getInstance()->setActiveLanguage(language);
        // The expected text is looked up after the language switch, so it differs between the two
        // rounds; the path follows after an empty line.
        const std::string busy = ZynLanguageFormatter::getInstance()->getString(40082, true) + "\n\n" + db;
        auto held = std::make_unique<testsupport::HeldDatabase>(db);
        ASSERT_TRUE(held->held());
        {
            // The block ends this box script before the one for the retry is set up, while `held`
            // lives on outside it and keeps the file busy in between.
            testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Cancel});
            EXPECT_EQ(shell->prepareDefaultDatabase(), "");
            ASSERT_EQ(boxes.asked.size(), 1u);
            EXPECT_EQ(boxes.asked[0].text, busy);
            EXPECT_EQ(boxes.asked[0].buttons, platform::MessageButtons::RetryCancel);
            EXPECT_EQ(iniValue("autoopen"), "true");
        }
        // Retry once the other program let go: the file is opened.
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Retry});
        // Lets go of the file while the question is open, so the attempt after Retry succeeds. If
        // it were still held then, a second box would come and the count of 1 below would fail.
        boxes.whileAsked = [&](const platform::MessageRequest&) { held.reset(); };
        EXPECT_EQ(shell->prepareDefaultDatabase(), db);
        EXPECT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(iniValue("autoopen"), "true");
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    EXPECT_EQ(prompts.busy, 0);
}

TEST_F(ShellControllerTest, DatabaseMovesOutOfTheProgramDirectoryAndTheDefaultFollows) {
    const std::string prog = tmp.dirWithSlash() + "prog/";
    const std::string data = tmp.dirWithSlash() + "data/";
    fs::create_directories(prog + "sub");
    const std::string old = prog + "sub/lab.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(old), 0);
    set("defaultDB", old);

    // Outside the program directory, or the two are one: opened as it is.
    EXPECT_EQ(shell->resolveOpenPath(tmp.file("elsewhere.qdb"), prog, data), tmp.file("elsewhere.qdb"));
    EXPECT_EQ(shell->resolveOpenPath(old, prog, prog), old);
    EXPECT_TRUE(prompts.asked.empty());

    // Declined: opened where it lies.
    prompts.agree = false;
    // The empty path tells the caller that no move was made; the path it passed in stays valid.
    EXPECT_EQ(shell->resolveOpenPath(old, prog, data), "");
    EXPECT_TRUE(fs::exists(old));

    prompts.agree = true;
    // The part behind the program directory is kept: prog/sub/lab.qdb gives the relative path
    // sub/lab.qdb and so data/sub/lab.qdb. The test makes no data directory beforehand, so the
    // move has to create the folders too.
    EXPECT_EQ(shell->resolveOpenPath(old, prog, data), data + "sub/lab.qdb");
    // The declined question counts as well, so the agreed one is the second.
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked.back(), (std::vector<std::string>{old, data + "sub/lab.qdb", "sub/lab.qdb"}));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(ZynDBHandler::getInstance()->isQelDatabase(data + "sub/lab.qdb"));
    EXPECT_EQ(iniValue("defaultDB"), data + "sub/lab.qdb");

    // A file already there is never replaced; the original opens where it lies.
    const std::string clash = prog + "sub/other.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(clash), 0);
    // This write relies on the move above, which created data/sub.
    std::ofstream(data + "sub/other.qdb") << "kept";
    EXPECT_EQ(shell->resolveOpenPath(clash, prog, data), "");
    EXPECT_EQ(fileText(data + "sub/other.qdb"), "kept");
    EXPECT_TRUE(fs::exists(clash));
    EXPECT_EQ(iniValue("defaultDB"), data + "sub/lab.qdb");
    EXPECT_EQ(prompts.busy, 0);
}

// A move that fails halfway must leave nothing behind: the original stays, the target folder stays
// empty and defaultDB still names the old path.
TEST_F(ShellControllerTest, MoveIntoAFolderThatRefusesWritesOpensTheOriginalAndKeepsTheSettings) {
    const std::string prog = tmp.dirWithSlash() + "prog/";
    const std::string data = tmp.dirWithSlash() + "locked/";
    fs::create_directories(prog);
    fs::create_directories(data);
    const std::string old = prog + "lab.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(old), 0);
    set("defaultDB", old);
    for (const std::string& p : {tmp.dirWithSlash(), prog, old}) testsupport::Unprivileged::giveAway(p);
    // 0555 lets everyone list and enter the folder but nobody create a file in it.
    ASSERT_EQ(::chmod(data.c_str(), 0555), 0);

    // A start value other than the expected "" shows that the result came from the call.
    std::string opened = "<not asked>";
    {
        // Permission bits do not stop root, so the move runs within this object's scope; the
        // checks come after it.
        testsupport::Unprivileged nobody;
        opened = shell->resolveOpenPath(old, prog, data);
    }
    EXPECT_EQ(opened, "");
    EXPECT_TRUE(fs::exists(old));
    EXPECT_TRUE(fs::is_empty(data));
    EXPECT_EQ(iniValue("defaultDB"), old);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
}

// The content decides, not the ending: text.kvf has the right name but no device data and counts
// as a database. Database is also the answer for a missing file and an empty path, so opening it
// is left to report the trouble.
TEST_F(ShellControllerTest, KvfFilesAreDeviceDataEverythingElseADatabase) {
    const std::string kvf = tmp.file("lake.kvf");
    const std::string db = tmp.file("lab.qdb");
    kvftest::KvfWriter().write(kvf);
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    std::ofstream(tmp.file("text.kvf")) << "no kvf";
    EXPECT_EQ(CShellController::fileKind(kvf), FileKind::DeviceData);
    EXPECT_EQ(CShellController::fileKind(db), FileKind::Database);
    EXPECT_EQ(CShellController::fileKind(tmp.file("text.kvf")), FileKind::Database);
    EXPECT_EQ(CShellController::fileKind(tmp.file("missing.qdb")), FileKind::Database);
    EXPECT_EQ(CShellController::fileKind(""), FileKind::Database);
}

TEST_F(ShellControllerTest, ReportedUnitTypeIsAskedOnceAndADeclinedOneNotAgainWhileTheControlStays) {
    set("unittype", "kv");
    // With "kv" set, neither the same type nor "vq" nor the unknown "xyz" counts as foreign; only
    // "mnd" does.
    EXPECT_FALSE(shell->isForeignUnitType("kv"));
    EXPECT_FALSE(shell->isForeignUnitType("vq"));
    EXPECT_FALSE(shell->isForeignUnitType("xyz"));
    EXPECT_TRUE(shell->isForeignUnitType("mnd"));

    // True means newly put in line for the question; a type that already waits or was declined
    // gives false.
    EXPECT_TRUE(shell->noteReportedUnitType("mnd", "Mendalor 7"));
    EXPECT_FALSE(shell->noteReportedUnitType("mnd", "Mendalor 7"));  // waiting already
    {
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::No});
        EXPECT_FALSE(shell->askReportedUnitTypes().has_value());
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_NE(boxes.asked[0].text.find("Mendalor 7"), std::string::npos);
    }
    EXPECT_FALSE(shell->noteReportedUnitType("mnd", "Mendalor 7"));  // declined
    EXPECT_EQ(iniValue("unittype"), "kv");

    // A new control may ask again; yes writes the unit type.
    shell->forgetDeclinedUnitTypes();
    EXPECT_TRUE(shell->noteReportedUnitType("mnd", "Mendalor 7"));
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    std::optional<UnitTypeSwitch> made = shell->askReportedUnitTypes();
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->unitType, "mnd");
    EXPECT_EQ(made->unitText, "Mendalor 7");
    EXPECT_EQ(iniValue("unittype"), "mnd");
    EXPECT_EQ(shell->configuredUnitType(), "mnd");
    // Nothing waits any more.
    EXPECT_FALSE(shell->askReportedUnitTypes().has_value());
    // Still the one box from the Yes: asking with nothing in line shows none.
    EXPECT_EQ(boxes.asked.size(), 1u);
}

}  // namespace
