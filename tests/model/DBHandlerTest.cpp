/*
 * Checks how ZynDBHandler makes its reference database from the creation script, when it keeps or
 * rebuilds that file, how new databases arise from the same script, and which connection counts as
 * the current one. ScriptedHandler swaps the script, so a test can force an old version, a failure
 * or a recognisable run. The results are then judged from outside, by queries on the files and by
 * folder listings that would show leftovers. Some tests call createDatabaseFile directly, without
 * a handler. The last ones connect a ZynBasisModel to a file and follow its status.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "DBCommon/YXOLiteException.h"
#include "ModelTestSupport.h"
#include "model/AppSchema.h"
#include "model/DatabaseFile.h"
#include "model/ZynBasisModel.h"
#include "model/ZynDBHandler.h"
#include "services/BlackListManager.h"
#include "support/FileDigest.h"
#include "support/ScriptedMessageBox.h"

namespace {

namespace fs = std::filesystem;
using modeltest::LogCapture;

// The files of a folder (to see that nothing half-made stays behind).
std::vector<std::string> filesIn(const std::string& dir) {
    // Subfolders are listed too, so the fixture's own folders appear in the expectations. Sorting
    // is needed because the iteration order of a folder is unspecified.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A handler whose creation script is replaced.
class ScriptedHandler : public ZynDBHandler {
public:
    explicit ScriptedHandler(std::string script) : m_script(std::move(script)) {}
    // The view points into m_script and is valid as long as the handler lives.
    std::string_view getCreationScript() override { return m_script; }

private:
    std::string m_script;
};

std::string scriptWithVersion(const std::string& version) {
    // The search text has to match the insert in the script exactly. With "1.5" it becomes "values
    // (1.5,1.5)", which sets the basis and the patch version alike.
    std::string s(resources::sqlCreationScript());
    return replaceAll(s, "values (1.88,1.88)", "values (" + version + "," + version + ")");
}

// The first transaction of the program's script: its tables, without the catalogue rows that
// take most of the time of the whole script to run.
std::string smallScript(const std::string& version = "1.88") {
    const std::string whole = scriptWithVersion(version);
    // This text must occur in the script. Its length is added to the position found, so that the
    // cut falls behind the commit and the transaction is complete.
    const std::string end = "commit Transaction;";
    return whole.substr(0, whole.find(end) + end.size()) + "\n";
}

class DBHandlerTest : public modeltest::ModelTest {
protected:
    // The tests watch the reference being made, so the data folder has to start without one.
    DBHandlerTest() { seedsReference = false; }
    std::string tempDB() { return dataDir + "ZynTempDB"; }
};

TEST_F(DBHandlerTest, FirstStartBuildsTheReferenceAndTheSecondReusesIt) {
    ZynDBHandler* h = ZynDBHandler::getInstance();
    EXPECT_DOUBLE_EQ(h->getDefaultDBBasisVersion(), 1.88);
    EXPECT_DOUBLE_EQ(h->getDefaultDBPatchVersion(), 1.88);
    // The finished reference is the only file, so neither a journal nor a temporary copy has
    // stayed.
    EXPECT_EQ(filesIn(dataDir), (std::vector<std::string>{"ZynTempDB"}));
    EXPECT_EQ(h->getCurrentConnection(), h->getDefaultConnection());  // no document is active
    EXPECT_EQ(h->getCurrentDBPath(), tempDB());

    // The next start finds the file and keeps it as it is.
    ASSERT_EQ(h->getDefaultConnection()->execBound("insert into T_Blacklist (Name) values ('mark')", {}), 0);
    // The inserted row serves as a mark: a rebuilt reference would not contain it, so finding it
    // below shows that the new instance took over the file.
    ZynDBHandler::destroyInstance();
    EXPECT_DOUBLE_EQ(ZynDBHandler::getInstance()->getDefaultDBBasisVersion(), 1.88);
    EXPECT_EQ(scalar(tempDB(), "select Name from T_Blacklist"), "mark");
}

TEST_F(DBHandlerTest, UnusableOrStaleReferenceIsRebuilt) {
    // The four files fail for different reasons. The first two hold no tables at all, the third is
    // a sound database without a version, and the last is complete but states 1.5 where the
    // handler's script states 1.88.
    struct Case { const char* what; std::function<void(const std::string&)> make; } cases[] = {
        {"empty file", [](const std::string& p) { writeFile(p, ""); }},
        {"no database", [](const std::string& p) { writeFile(p, std::string(4096, 'x')); }},
        {"no version row", [](const std::string& p) {
             SQLiteDBConnection c;
             c.setConnectionParams(makeConnectionParams(p, Variant(-1)));
             ASSERT_EQ(c.open(0), 0);
             ASSERT_EQ(c.execTransSQL("create table T_Other (a int);"), 0);
             c.close();
         }},
        {"older script", [](const std::string& p) {
             ASSERT_TRUE(createDatabaseFile(smallScript("1.5"), p, Variant(-1)).ok());
         }},
    };
    // An ASSERT inside one of the lambdas leaves only that lambda, so the loop goes on and the
    // trace names the case.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before has left a good reference, which must not take part in this one.
        fs::remove(tempDB());
        c.make(tempDB());
        // A handler of its own for each case, so that no connection from the previous round is
        // reused.
        ScriptedHandler h(smallScript());
        EXPECT_DOUBLE_EQ(h.getDefaultDBBasisVersion(), 1.88);
        EXPECT_EQ(filesIn(dataDir), (std::vector<std::string>{"ZynTempDB"}));
    }
}

TEST_F(DBHandlerTest, FailedReferenceLeavesNoDatabaseBehind) {
    // The first statement is valid and the second is not, so the failure comes when work on the
    // database has already begun.
    ScriptedHandler h("create table T_A (a int); this is no sql;");
    LogCapture log;
    // The log capture starts after the handler was constructed and still gets the message, because
    // the reference is made on the first request.
    EXPECT_EQ(h.getDefaultConnection(), nullptr);
    try {
        // The same failure has two faces: asking for the connection gives null, asking for a
        // version throws.
        h.getDefaultDBBasisVersion();
        FAIL() << "no exception";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "DBConnection konnten nicht erzeugt werden.");
    }
    std::string out = log.text();
    EXPECT_NE(out.find("Query für die Erzeugung der TempDB konnte nicht ausgeführt werden; Pfad: " + tempDB()),
              std::string::npos) << out;
    EXPECT_TRUE(filesIn(dataDir).empty());

    // A script without tables runs but makes no database of the program.
    ScriptedHandler empty("");
    EXPECT_EQ(empty.getDefaultConnection(), nullptr);
    EXPECT_TRUE(filesIn(dataDir).empty());
}

TEST_F(DBHandlerTest, ReferenceThatCannotBeWrittenThrows) {
    // The directories are set anew, this time with a user data folder that does not exist.
    resetApplicationDirs();
    setProgramDir(programDir);
    setUserDataDir(tmp.dirWithSlash() + "missing/");
    try {
        // Unlike a script that fails, a reference that cannot be created as a file makes this very
        // call throw.
        ZynDBHandler::getInstance()->getDefaultConnection();
        FAIL() << "no exception";
    } catch (const YXOLiteException& e) {
        EXPECT_EQ(std::string(e.what()), "TempDB kann nicht erzeugt werden: " + tmp.dirWithSlash() + "missing/ZynTempDB");
    }
}

TEST_F(DBHandlerTest, NewDatabasesAndTheCheck) {
    ZynDBHandler* h = ZynDBHandler::getInstance();
    const std::string path = tmp.file("new.qdb");
    EXPECT_FALSE(h->isQelDatabase(path));
    EXPECT_FALSE(fs::exists(path));  // checking never creates the file
    writeFile(tmp.file("empty.qdb"), "");
    // SQLite opens a file of zero bytes as an empty database, so opening alone proves nothing and
    // the contents have to be checked.
    EXPECT_FALSE(h->isQelDatabase(tmp.file("empty.qdb")));

    EXPECT_TRUE(h->erzeugeSTDDatenbank(path));
    EXPECT_TRUE(h->isQelDatabase(path));
    EXPECT_EQ(scalar(path, "select VersionsNr from T_Version"), "1.88");

    // A failing script: the user is told, and neither the file nor a half-made copy is left.
    testsupport::ScriptedMessageBox box;
    const std::string bad = tmp.file("bad.qdb");
    EXPECT_FALSE(h->createDatabase("create table T_A (a int); no sql;", bad));
    EXPECT_FALSE(h->createDatabase("create table T_A (a int);", bad));  // runs, but is no database of the program
    // One message for each of the two failures, the one from bad SQL and the one from the check
    // after a clean run.
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0].text, "An error occurred while creating new database '" + bad + "'");
    EXPECT_EQ(box.asked[0].icon, platform::MessageIcon::Error);
    // There is no bad.qdb; data, prog and run are the fixture's folders.
    EXPECT_EQ(filesIn(tmp.path().string()), (std::vector<std::string>{"data", "empty.qdb", "new.qdb", "prog", "run"}));
}

// A script whose every run leaves its own mark, so that a file tells which run made it.
std::string markedScript(const std::string& base) {
    // random() gives a 64-bit integer, so two runs practically never agree. Equal marks in two
    // files thus mean that one run made both.
    return base + "insert into T_System (Name, Value) values ('mark', random());\n";
}

TEST_F(DBHandlerTest, OneScriptRunMakesTheReferenceAndEveryNewDatabase) {
    // The patch writes a row to T_PatchLog, so counting the rows tells whether a database was
    // patched, independently of its version number.
    writeFile(programDir + "SchemaPatches.xml",
              "<Patches><Patch version=\"1.89\" nextVersion=\"-1\"><SQLSkript><![CDATA["
              "insert into T_PatchLog (Name, Text) values ('1.89', 'patched');]]></SQLSkript></Patch></Patches>");
    ScriptedHandler h(markedScript(smallScript()));
    ASSERT_DOUBLE_EQ(h.getDefaultDBBasisVersion(), 1.88);
    const std::string sql = "select Value from T_System where Name = 'mark'";
    const std::string mark = scalar(tempDB(), sql);
    ASSERT_FALSE(mark.empty());
    // What the reference holds since it was made stays its own.
    ASSERT_EQ(h.getDefaultConnection()->execBound("insert into T_Blacklist (Name) values ('reference only')", {}), 0);

    const std::string first = tmp.file("first.qdb"), second = tmp.file("second.qdb");
    EXPECT_TRUE(h.erzeugeSTDDatenbank(first));
    // A second row, added between the two creations. A database copied from the reference in its
    // present state would bring such rows along, and the count of 0 below would fail.
    ASSERT_EQ(h.getDefaultConnection()->execBound("insert into T_Blacklist (Name) values ('first only')", {}), 0);
    EXPECT_TRUE(h.createDatabase(h.getCreationScript(), second));
    // Patching the reference raises the patch number to 1.89, while its basis version stays 1.88.
    EXPECT_EQ(scalar(tempDB(), "select PatchNr from T_Version"), "1.89");
    // The first is patched on its own, the second not at all.
    for (auto [path, patch, logRows] : {std::tuple{first, "1.89", "1"}, std::tuple{second, "1.88", "0"}}) {
        SCOPED_TRACE(path);
        // Both files carry the reference's mark, so neither creation ran the script again.
        EXPECT_EQ(scalar(path, sql), mark);
        EXPECT_EQ(scalar(path, "select count(*) from T_Blacklist"), "0");
        EXPECT_EQ(scalar(path, "select PatchNr from T_Version"), patch);
        EXPECT_EQ(scalar(path, "select count(*) from T_PatchLog"), logRows);
    }

    // Another script is run for its own database.
    ScriptedHandler other(markedScript(smallScript("1.87")));
    // The script text differs by its version, so the earlier result does not fit: the new file
    // says 1.87 and has a mark of its own.
    const std::string third = tmp.file("third.qdb");
    EXPECT_TRUE(other.createDatabase(other.getCreationScript(), third));
    EXPECT_EQ(scalar(third, "select VersionsNr from T_Version"), "1.87");
    EXPECT_NE(scalar(third, sql), mark);
    EXPECT_EQ(filesIn(tmp.path().string()),
              (std::vector<std::string>{"data", "first.qdb", "prog", "run", "second.qdb", "third.qdb"}));
}

TEST_F(DBHandlerTest, MadeAndCopiedDatabasesAreTheScriptsFileByteForByte) {
    // A text of its own, so that this test's first database runs the script.
    const std::string script = std::string(resources::sqlCreationScript()) + "\n";
    const std::string plain = tmp.file("plain.qdb");
    {
        // The yardstick is made by hand, with the script run over a plain connection. It is closed
        // before the digest is taken, so that the file is complete.
        SQLiteDBConnection c;
        c.setConnectionParams(makeConnectionParams(plain, Variant(1.88)));
        ASSERT_EQ(c.open(0), 0);
        ASSERT_EQ(c.execTransSQL(script), 0);
        c.close();
    }
    const testsupport::Digest expected = testsupport::fileDigest(plain);
    // Rules out that the digests below agree merely because the files are all empty or cut short.
    ASSERT_GT(expected.size, 1000000u);
    // The first round runs the script, the second gets the same text again and is served by a
    // copy. Both have to give the same bytes.
    for (const char* name : {"made.qdb", "copied.qdb"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(createDatabaseFile(script, tmp.file(name), Variant(1.88)).ok());
        EXPECT_EQ(testsupport::fileDigest(tmp.file(name)), expected);
    }
    // The program's own text, made or copied, is the same file.
    ASSERT_TRUE(createDatabaseFile(resources::sqlCreationScript(), tmp.file("own.qdb"), Variant(1.88)).ok());
    // The added line break changes the text of the script but leaves no trace in the database, so
    // the digest is the same.
    EXPECT_EQ(testsupport::fileDigest(tmp.file("own.qdb")), expected);
    EXPECT_EQ(filesIn(tmp.path().string()),
              (std::vector<std::string>{"copied.qdb", "data", "made.qdb", "own.qdb", "plain.qdb", "prog", "run"}));
}

TEST_F(DBHandlerTest, CopyThatCannotBeWrittenLeavesNothingBehind) {
    const std::string script = markedScript(smallScript());
    // This call runs the script, so the one under the limit below only has to copy, and it is the
    // copy that fails.
    ASSERT_TRUE(createDatabaseFile(script, tmp.file("made.qdb"), Variant(1.88)).ok());
    const std::string target = tmp.file("full.qdb");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // The copy needs more than 16384 bytes and so breaks off partway. The minimum keeps the new
    // limit from exceeding the old one.
    limited.rlim_cur = std::min<rlim_t>(16384, old.rlim_cur);
    // By default this signal ends the process. When it is ignored, the write fails with an error
    // that the code under test can report. It therefore has to be in place before the limit is
    // set.
    void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const DatabaseFileResult result = createDatabaseFile(script, target, Variant(1.88));
    // The limit applies to the whole process, so it is lifted before any expectation writes
    // output, and before the signal gets its old handling back.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(filesIn(tmp.path().string()), (std::vector<std::string>{"data", "made.qdb", "prog", "run"}));
}

TEST_F(DBHandlerTest, ActiveDocumentConnectionComesFirst) {
    ZynDBHandler* h = ZynDBHandler::getInstance();
    ZynBasisModel document;
    // The lambda refers to the local document, so later changes to that document are seen without
    // setting the lookup again.
    h->setActiveDocumentLookup([&] { return ZynDBHandler::ActiveDocument{nullptr, &document}; });
    EXPECT_FALSE(h->hasActiveDocument());  // not connected yet
    const std::string path = newDatabase();
    ASSERT_TRUE(document.connect(path));
    EXPECT_TRUE(h->hasActiveDocument());
    EXPECT_EQ(h->getCurrentConnection(), document.getConnection());
    EXPECT_EQ(h->getCurrentDBPath(), path);
    // The handler outlives this test's document, so the lookup is removed while the document still
    // exists. The current connection then falls back to the reference.
    h->setActiveDocumentLookup(nullptr);
    EXPECT_EQ(h->getCurrentConnection(), h->getDefaultConnection());
}

TEST_F(DBHandlerTest, ModelConnectChecksTheSchemaAndMergesTheRevocationList) {
    const std::string path = newDatabase();
    // The name is stored in the document's file only, so finding it in the manager further down
    // shows that connecting has read the table.
    ASSERT_EQ(open(path)->execBound("insert into T_Blacklist (Name) values ('abc')", {}), 0);
    ZynBasisModel m;
    EXPECT_TRUE(m.connect(path));
    EXPECT_EQ(m.getStatus(), 20000);
    EXPECT_EQ(m.getDBName(), path);
    EXPECT_EQ(CBlackListManager::getInstance()->entries().count("abc"), 1u);

    // A second connect drops the first connection, also when it fails.
    const std::string missing = tmp.file("missing.qdb");
    // The old connection is given up before the new file has proved usable: afterwards there is
    // neither a connection nor a name, and the file asked for was not created.
    EXPECT_FALSE(m.connect(missing));
    EXPECT_NE(m.getStatus(), 20000);
    EXPECT_EQ(m.getConnection(), nullptr);
    EXPECT_EQ(m.getDBName(), "");
    EXPECT_FALSE(fs::exists(missing));

    // The file states 1.88 and the program now 2.0, so the major numbers 1 and 2 differ and the
    // connect is refused with a status of its own.
    setAppVersion(Variant(2.0));  // a file of an older major version
    EXPECT_FALSE(m.connect(path));
    EXPECT_EQ(m.getStatus(), 20005);
}

}  // namespace
