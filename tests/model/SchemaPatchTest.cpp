/*
 * Checks how a database file is brought up to date by the SQL patches of an XML file, from the
 * decision whether an update is possible to the rows it leaves behind. A typical test writes
 * SchemaPatches.xml through the fixture, makes a fresh database at patch 1.88, asks the handler
 * with canUpdateDB, runs updateDB and then reads the result back from the file. Patch reader and
 * handler are shared instances, so new patches count only once the reader is dropped, and some
 * tests drop the handler to start afresh. Other tests cover files held by another program, the
 * questions put to the user and the shipped patch run on databases with old captions.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include "DBCommon/YXOLiteException.h"
#include "ModelTestSupport.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBPatchReader.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "model/ImportError.h"
#include "support/HeldDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/ShortHeldFileWaits.h"

namespace {

using modeltest::LogCapture;

// A patch element: version, next version, SQL.
struct Patch {
    const char* version;
    // The version the chain goes on to; the last patch of a chain carries "-1" here.
    const char* next;
    std::string sql;
};

// The declaration goes in front of the root element, where XML requires it. The SQL sits in CDATA,
// so quotes and angle brackets need no escaping, but it must not contain the sequence that closes
// a CDATA section. Without a declaration the text begins with the nine characters of the root tag,
// which PatchFileForms relies on.
std::string patchFile(const std::vector<Patch>& patches, const std::string& declaration = "") {
    std::string xml = declaration + "<Patches>\n";
    for (const auto& p : patches) {
        xml += std::string("  <Patch version=\"") + p.version + "\" nextVersion=\"" + p.next + "\">\n    <SQLSkript><![CDATA[" +
               p.sql + "]]></SQLSkript>\n  </Patch>\n";
    }
    return xml + "</Patches>\n";
}

// The closing semicolon lets a test append further statements to the same script.
std::string createTable(const std::string& name) { return "create table " + name + " (a int);"; }

// Fixture that puts a patch file in place and reads the patch state of a database back. It works
// on files under the test's own directories, so a test can make several databases side by side and
// compare them.
class SchemaPatchTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits;
protected:
    // Can be called repeatedly in one test: each call replaces the patches for the handler calls
    // that follow, even on a handler that already exists.
    void usePatches(const std::string& xml) {
        ZynDBPatchReader::destroyInstance();  // the file is read once per process
        writeFile(programDir + "SchemaPatches.xml", xml);
    }
    // Moves a database to another patch level through the program's own table object instead of
    // plain SQL. The ASSERT lines leave only this helper when they fail; the calling test is
    // marked as failed but runs on. The table object is released before the connection it was
    // loaded through is closed.
    void setPatchVersion(const std::string& path, double v) {
        auto c = open(path);
        auto version = facade->getDataTable("VersionList");
        ASSERT_TRUE(version->load(c.get()));
        version->setValue(0, "Vers_Patch", Variant(v));
        ASSERT_TRUE(version->save(c.get()));
        version.reset();
        c->close();
    }
    // Compared as a number, so the spelling in the patch file does not matter: "2.00" there is 2.0
    // here. std::stod throws if the column holds no number.
    double patchNr(const std::string& path) { return std::stod(scalar(path, "select PatchNr from T_Version")); }
    // True for exactly one table of that name; the comparison with sqlite_master is
    // case-sensitive.
    bool hasTable(const std::string& path, const std::string& name) {
        return count(path, "select name from sqlite_master where type = 'table' and name = ?", {Variant(name)}) == 1;
    }
};

// Each row gives a patch file, a program version and a file version, and says what the check and
// the upgrade must make of them. Together the rows show that the chain is followed through the
// next version and not by size: with 1.89 pointing to a missing 1.95, the existing 1.90 is not
// run. The limit is the program's major version, not its exact number: a program at 1.88 takes
// 1.89 but stops before 2.00.
TEST_F(SchemaPatchTest, ChainRulesDecideCheckAndUpgrade) {
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        // Version of the program and patch level of the file before the run.
        double app, fileAt;
        // Expected answer of canUpdateDB, and whether it must want the user's consent first; the
        // second is compared only when the first is true.
        bool can, ask;
        // Patch level after updateDB, which equals fileAt when no patch may run.
        double after;
        // Tables that show which patches ran: each patch creates one of its own, so a patch that
        // was wrongly run or left out is seen by name.
        std::vector<const char*> made, notMade;
    } cases[] = {
        {"one patch", {{"1.89", "-1", createTable("T_P189")}}, 1.88, 1.88, true, false, 1.89, {"T_P189"}, {}},
        {"chain to a major version the program lacks",
         {{"1.89", "2.00", createTable("T_P189")}, {"2.00", "-1", createTable("T_P200")}},
         1.88, 1.88, true, false, 1.89, {"T_P189"}, {"T_P200"}},
        {"chain to the program's major version",
         {{"1.89", "2.00", createTable("T_P189")}, {"2.00", "-1", createTable("T_P200")}},
         2.0, 1.88, true, true, 2.0, {"T_P189", "T_P200"}, {}},
        {"file already newer", {{"1.89", "1.90", createTable("T_P189")}, {"1.90", "-1", createTable("T_P190")}},
         1.88, 1.90, false, false, 1.90, {}, {"T_P189", "T_P190"}},
        {"chain ends at a missing version",
         {{"1.89", "1.95", createTable("T_P189")}, {"1.90", "-1", createTable("T_P190")}},
         1.88, 1.88, true, false, 1.89, {"T_P189"}, {"T_P190"}},
        {"patch naming itself as next", {{"1.89", "1.89", createTable("T_P189")}, {"1.90", "-1", createTable("T_P190")}},
         1.88, 1.88, true, false, 1.89, {"T_P189"}, {"T_P190"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The distance from the start of the array is the index of the case, giving db0.qdb,
        // db1.qdb and so on. This needs the loop variable to be a reference into the array; with a
        // copy the subtraction would be meaningless.
        const std::string path = newDatabase(std::string("db") + std::to_string(&c - cases) + ".qdb");
        // A fresh database is already at 1.88.
        if (c.fileAt != 1.88) setPatchVersion(path, c.fileAt);
        usePatches(patchFile(c.patches));
        setAppVersion(Variant(c.app));
        ZynDBHandler* h = ZynDBHandler::getInstance();
        // Starts as the opposite of the expected value, so the comparison below passes only if
        // canUpdateDB really sets it.
        bool ask = !c.ask;
        EXPECT_EQ(h->canUpdateDB(path, ask), c.can);
        if (c.can) {
            EXPECT_EQ(ask, c.ask);
        }
        // Having nothing to do counts as success: the file at 1.90 gets true as well and keeps its
        // version.
        EXPECT_TRUE(h->updateDB(path));
        EXPECT_DOUBLE_EQ(patchNr(path), c.after);
        for (const char* t : c.made) EXPECT_TRUE(hasTable(path, t)) << t;
        for (const char* t : c.notMade) EXPECT_FALSE(hasTable(path, t)) << t;
        bool again = false;
        if (c.app == 1.88) {
            EXPECT_FALSE(h->canUpdateDB(path, again));  // current now
        }
    }
}

// Three patches in a chain, the middle one broken. The first must last, the second must leave no
// trace in the schema and the third must not be reached, so the file stays at 1.89. Each patch
// therefore stands or falls by itself; a failure does not undo the ones before it.
TEST_F(SchemaPatchTest, FailingPatchStopsTheRunAndIsLogged) {
    const std::string path = newDatabase();
    usePatches(patchFile({
        {"1.89", "1.9", createTable("T_P189") + " insert into T_PatchLog (Name, Text) values ('Patch_1.89', 'Tabelle T_P189 angelegt');"},
        {"1.9", "1.91", createTable("T_P190") + " this is no sql;"},
        {"1.91", "-1", createTable("T_P191")},
    }));
    // Capturing starts before the update, because the messages checked below are written during
    // it.
    LogCapture log;
    EXPECT_FALSE(ZynDBHandler::getInstance()->updateDB(path));
    std::string out = log.text();
    EXPECT_DOUBLE_EQ(patchNr(path), 1.89);
    EXPECT_TRUE(hasTable(path, "T_P189"));
    // The create statement in front of the bad SQL is valid by itself, so the table would exist if
    // only the faulty statement were dropped.
    EXPECT_FALSE(hasTable(path, "T_P190"));  // the failed patch is rolled back
    EXPECT_FALSE(hasTable(path, "T_P191"));  // and the run stops
    EXPECT_NE(out.find("Modul: WARN"), std::string::npos);
    // The position of the heading is kept and the searches below start from it, so the entries
    // must follow the heading and cannot be matched by an earlier message.
    auto logLine = out.find("PatchLog: ");
    ASSERT_NE(logLine, std::string::npos) << out;
    EXPECT_NE(out.find("Patch_1.89\tTabelle T_P189 angelegt", logLine), std::string::npos) << out;
    EXPECT_NE(out.find("Patch_1.9\tFAILED !!", logLine), std::string::npos) << out;
    // The patch's own insert names only Name and Text, so the time must have been filled in
    // without its help.
    EXPECT_NE(scalar(path, "select Timestamp from T_PatchLog where Name = 'Patch_1.89'"), "null");
}

// Runs one update for each form of patch file. A form either raises an exception whose text
// contains the given part, creates the named table, or leaves the database at 1.88 without
// complaint. The text encoding is checked separately at the end, since it needs a handler with a
// conversion helper.
TEST_F(SchemaPatchTest, PatchFileForms) {
    // Both patches carry version 1.89 but create different tables, so the table found afterwards
    // tells which one was kept.
    const std::string dup = patchFile({{"1.89", "-1", createTable("T_First")}, {"1.89", "-1", createTable("T_Later")}});
    // Windows-1252 text (an a-umlaut byte) declared as such is converted to UTF-8.
    const std::string latin = patchFile({{"1.89", "-1", "insert into T_PatchLog (Name, Text) values ('x', 'M\xe4rz');"}},
                                        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n");
    // Cutting nine characters removes the opening root tag of the second text. The patch without
    // attributes then stands in front of a good one inside a single root, which shows that it is
    // skipped and does not end the reading.
    const std::string noAttributes = "<Patches><Patch><SQLSkript>x</SQLSkript></Patch>" +
                                     patchFile({{"1.89", "-1", createTable("T_P189")}}).substr(9);
    // A null table means no table is looked for; a null error means updateDB must return true
    // without throwing. With both null the patch level must be unchanged.
    struct Case { const char* what; std::string xml; const char* table; const char* error; } cases[] = {
        {"later duplicate wins", dup, "T_Later", nullptr},
        {"patch without attributes is skipped", noAttributes, "T_P189", nullptr},
        {"missing file", "", nullptr, nullptr},
        {"missing next version", "<Patches><Patch version=\"1.89\"><SQLSkript>x</SQLSkript></Patch></Patches>", nullptr,
         "Fehlende Attribute im Patch-Tag"},
        {"no script element", "<Patches><Patch version=\"1.89\" nextVersion=\"-1\"><Text>x</Text></Patch></Patches>",
         nullptr, "Kein SQLSkript-Tag gefunden."},
        {"version 0", "<Patches><Patch version=\"0\" nextVersion=\"-1\"><SQLSkript>x</SQLSkript></Patch></Patches>",
         nullptr, "Ungültige Versionsnummer oder uninitialisierte DBSkript verwendet"},
        {"not well formed", "<Patches><Patch></Patches>", nullptr, "fehlgeschlagen. Parsermeldung:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = newDatabase(std::string("db") + std::to_string(&c - cases) + ".qdb");
        usePatches(c.xml);
        // Removed only after usePatches, which writes the file even for empty text but is still
        // needed to drop the reader with the patches of the previous case.
        if (c.xml.empty()) std::filesystem::remove(programDir + "SchemaPatches.xml");
        ZynDBHandler* h = ZynDBHandler::getInstance();
        try {
            EXPECT_TRUE(h->updateDB(path));
            // Reached only if nothing was thrown, so it fails for a case that names an error.
            EXPECT_EQ(c.error, nullptr);
        } catch (const YXOLiteException& e) {
            // The opposite slip: an exception where none is expected. The ASSERT is needed because
            // the next line would search for a null pointer.
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        if (c.table) {
            EXPECT_TRUE(hasTable(path, c.table));
        } else if (!c.error) {
            // This is the missing patch file: it is no error, and the update succeeds without
            // doing anything.
            EXPECT_DOUBLE_EQ(patchNr(path), 1.88);
        }
    }

    CWinNLSHelper helper;
    // The handler used in the loop was made without the helper, so it is dropped and the next call
    // makes one that has it.
    ZynDBHandler::destroyInstance();
    ZynDBHandler* h = ZynDBHandler::getInstance(&helper);
    const std::string path = newDatabase("latin.qdb");
    usePatches(latin);
    EXPECT_TRUE(h->updateDB(path));
    // The single byte E4 of the patch file has become the two bytes C3 A4, the same letter in
    // UTF-8.
    EXPECT_EQ(scalar(path, "select Text from T_PatchLog where Name = 'x'"), "M\xc3\xa4rz");
}

// A file another program holds is busy to every check, never foreign or old: nothing is known
// of it, and the last error says busy. A foreign file, a file without version row and a file
// of an older major version are what they always were.
TEST_F(SchemaPatchTest, AHeldFileIsBusyToEveryCheckNeverForeignOrOld) {
    usePatches(patchFile({{"1.89", "-1", createTable("T_P189")}}));
    struct Case {
        const char* what;
        // Makes the file only when the turn of the case comes. If the files were made with the
        // table, the lock of the second case would already be in force during the first.
        std::function<std::string()> make;
        DatabaseCheck check;
        bool canUpdate;
        int lastError;
    };
    // Declared outside the cases because the lock has to outlast the function that takes it; the
    // loop lets it go once the busy checks are done.
    std::unique_ptr<testsupport::HeldDatabase> held;
    const Case cases[] = {
        {"ours, a patch behind", [&] { return newDatabase("ours.qdb"); }, DatabaseCheck::Ours, true, 0},
        {"held by another program",
         [&] {
             const std::string path = newDatabase("held.qdb");
             held = std::make_unique<testsupport::HeldDatabase>(path);
             return path;
         },
         DatabaseCheck::Held, false, errorCode(ImportError::DatabaseBusy)},
        {"a foreign file",
         [&] {
             // A real SQLite file starts with a fixed header text, which 4096 times the letter x
             // does not contain.
             writeFile(tmp.file("notes.qdb"), std::string(4096, 'x'));
             return tmp.file("notes.qdb");
         },
         DatabaseCheck::NotOurs, false, 0},
        {"no version row",
         [&] {
             // A valid SQLite database this time, but without the program's tables, so it is
             // refused for its content and not for its format.
             execElsewhere(tmp.file("other.qdb"), "create table T_Other (a int)");
             return tmp.file("other.qdb");
         },
         DatabaseCheck::NotOurs, false, 0},
        {"an older major version",
         [&] {
             const std::string path = newDatabase("old.qdb");
             setPatchVersion(path, 0.5);
             return path;
         },
         DatabaseCheck::Ours, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handler for each case, so the busy code left by the held file cannot be taken for
        // the result of the next one.
        ZynDBHandler::destroyInstance();
        ZynDBHandler* h = ZynDBHandler::getInstance();
        const std::string path = c.make();
        // Makes sure the lock is really in place; without it the held case would test an ordinary
        // file. Cases that take no lock pass, as the pointer is then null.
        ASSERT_TRUE(!held || held->held());
        LogCapture log;
        EXPECT_EQ(h->checkDatabase(path), c.check);
        // The yes-or-no form cannot tell busy from foreign: both give false, and only
        // checkDatabase or the last error shows the difference.
        EXPECT_EQ(h->isQelDatabase(path), c.check == DatabaseCheck::Ours);
        bool ask = false;
        EXPECT_EQ(h->canUpdateDB(path, ask), c.canUpdate);
        EXPECT_EQ(h->getLastError(), c.lastError);
        if (c.check == DatabaseCheck::Held) {
            // The update must fail as busy too, and the log must not call the file foreign.
            EXPECT_FALSE(h->updateDB(path));
            const std::string out = log.text();
            EXPECT_EQ(out.find("QEL-Database"), std::string::npos) << out;
            EXPECT_EQ(out.find("keine QEL-Datenbank"), std::string::npos) << out;
            EXPECT_EQ(errorMessage(h->getLastError()), ZynLanguageFormatter::getInstance()->getString(40082, true));
            held.reset();
            EXPECT_EQ(h->checkDatabase(path), DatabaseCheck::Ours);  // free again: ours as it was
        }
    }
}

// A road that opens a database asks while another program holds it: Retry looks again, Cancel
// gives up; once the file is free it is opened, and a foreign file is not asked about.
TEST_F(SchemaPatchTest, AnOpeningRoadAsksToTryAgainWhileTheFileIsHeld) {
    const std::string path = newDatabase();
    ZynDBHandler* h = ZynDBHandler::getInstance();
    // The message expected in the box: the busy text, an empty line and the path of the file.
    const std::string busy = ZynLanguageFormatter::getInstance()->getString(40082, true) + "\n\n" + path;
    auto held = std::make_unique<testsupport::HeldDatabase>(path);
    ASSERT_TRUE(held->held());
    {
        // The lock stays for the whole block. The first box is answered with Retry, the second
        // look finds the file still held and brings up the second box, and Cancel ends it with
        // Held: two boxes in all.
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Retry, platform::MessageAnswer::Cancel});
        EXPECT_EQ(checkWhileHeldAsking(*h, path), DatabaseCheck::Held);
        ASSERT_EQ(boxes.asked.size(), 2u);
        for (const platform::MessageRequest& asked : boxes.asked) {
            EXPECT_EQ(asked.text, busy);
            EXPECT_EQ(asked.buttons, platform::MessageButtons::RetryCancel);
        }
    }
    {
        // The other program lets go while the user reads the message.
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Retry});
        // Runs while the box is open, before Retry takes effect, so the next look already finds
        // the file free and no second box appears.
        boxes.whileAsked = [&](const platform::MessageRequest&) { held.reset(); };
        EXPECT_EQ(checkWhileHeldAsking(*h, path), DatabaseCheck::Ours);
        EXPECT_EQ(boxes.asked.size(), 1u);
    }
    // No answers are prepared, since neither of the two calls below may ask anything.
    testsupport::ScriptedMessageBox boxes;
    writeFile(tmp.file("notes.qdb"), "notes");
    EXPECT_EQ(checkWhileHeldAsking(*h, tmp.file("notes.qdb")), DatabaseCheck::NotOurs);
    EXPECT_EQ(checkWhileHeldAsking(*h, path), DatabaseCheck::Ours);
    EXPECT_TRUE(boxes.asked.empty());
}

// Goes through the outcomes of offerSchemaUpgrade on one file: refused, accepted, then nothing
// left to do. The file starts at 1.88 and the only patch leads to 2.00, so the major version
// changes and consent is needed.
TEST_F(SchemaPatchTest, MajorUpgradeAsksFirst) {
    usePatches(patchFile({{"2.00", "-1", createTable("T_P200")}}));
    setAppVersion(Variant(2.0));
    ZynDBHandler* h = ZynDBHandler::getInstance();
    const std::string question = "Do you want to update database scheme?";
    const std::string path = newDatabase();
    {
        testsupport::ScriptedMessageBox box({platform::MessageAnswer::No});
        EXPECT_EQ(offerSchemaUpgrade(*h, path, question), SchemaUpgrade::Declined);
        ASSERT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked[0].text, question);
        EXPECT_EQ(box.asked[0].buttons, platform::MessageButtons::YesNo);
        // A refusal must leave the file as it was, so that the same upgrade can be offered again
        // below.
        EXPECT_DOUBLE_EQ(patchNr(path), 1.88);
    }
    {
        testsupport::ScriptedMessageBox box({platform::MessageAnswer::Yes});
        EXPECT_EQ(offerSchemaUpgrade(*h, path, question), SchemaUpgrade::Updated);
        EXPECT_DOUBLE_EQ(patchNr(path), 2.0);
        EXPECT_EQ(offerSchemaUpgrade(*h, path, question), SchemaUpgrade::NotNeeded);
        // Still the one box of the first call: a file that is up to date is not asked about.
        EXPECT_EQ(box.asked.size(), 1u);
    }
    // A patch within the file's major version runs without a question.
    usePatches(patchFile({{"1.89", "-1", createTable("T_P189")}}));
    // The program is still at 2.0, yet the patch only leads from 1.88 to 1.89. What counts for the
    // question is where the patches take the file, not how far the program is ahead.
    const std::string minor = newDatabase("minor.qdb");
    testsupport::ScriptedMessageBox box;
    EXPECT_EQ(offerSchemaUpgrade(*h, minor, question), SchemaUpgrade::Updated);
    EXPECT_TRUE(box.asked.empty());

    // A file without a version row is no database of the program; nothing is asked.
    writeFile(tmp.file("plain.qdb"), "");
    bool ask = false;
    EXPECT_FALSE(h->canUpdateDB(tmp.file("plain.qdb"), ask));
    // False, unlike for a database of the program with nothing to do, where updateDB returns true.
    EXPECT_FALSE(h->updateDB(tmp.file("plain.qdb")));
}

// The toxicity-alarm captions of the fish-tank monitor as a database made before the patch
// holds them: id, English, German, Chinese.
struct OldCaption {
    int id;
    const char* en;
    const char* de;
    const char* cn;
};
// Written over the captions of a fresh database to take it back to its earlier state. The new
// captions are not listed here: the test reads them from a database made by the creation script.
const OldCaption kOldToxAlarmCaptions[] = {
    {1000003, "Warning time of the toxicity alarm", "Vorwarnzeit des Toxizitätsalarms", "毒性报警预警时间"},
    {1000004, "Minimal activity", "Minimale Aktivität", "最小活性"},
    {1000005, "Validation time", "Validierungszeit", "验证时间"},
    {1000006, "Minimal activity for validation", "Minimale Aktivität zur Validierung", "验证所需最小活性"},
    {1000007, "Top row coverage", "Abdeckung der obersten Reihe", "顶行覆盖率"},
    {1000008, "Maximal specific activity", "Maximale spezifische Aktivität", "最大比活性"},
    {1000009, "Restriction interval", "Einschränkungsintervall", "限制间隔"},
    {1000010, "No alarm after feeding", "Kein Alarm nach der Fütterung", "喂食后不报警"},
    {1000011, "Lead time", "Vorlaufzeit", "提前时间"},
};

// Every row of every table as text, in rowid order, without the tables and the columns
// ("table.column") in `skip`.
std::map<std::string, std::string> dumpTables(const std::string& path, const std::set<std::string>& skip) {
    // Goes straight to SQLite and opens the file read-only, so that taking a dump cannot alter
    // what is being compared.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Runs one query and returns all its rows as text. If the statement cannot be prepared, st
    // stays null: the loop is skipped, finalizing null does nothing, and the failed expectation
    // reports the SQL.
    auto rows = [db](const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                // A null is written as a word of its own, so that it differs from an empty text in
                // the comparison.
                row.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        return out;
    };
    std::map<std::string, std::string> dump;
    for (const auto& table : rows("select name from sqlite_master where type = 'table' order by name")) {
        if (skip.count(table[0])) continue;
        std::string columns;
        // The column list is built by name, because a "select *" could not leave out single
        // columns.
        for (const auto& column : rows("select name from pragma_table_info('" + table[0] + "')")) {
            if (skip.count(table[0] + "." + column[0])) continue;
            columns += (columns.empty() ? "" : ",") + column[0];
        }
        // Makes the entry before any row is read, so a table without rows appears in the dump too
        // and its loss would be noticed.
        std::string& text = dump[table[0]];
        // Table and column names are put in unquoted and must be plain identifiers, and each table
        // needs a rowid. The fixed order makes two dumps comparable as plain text.
        for (const auto& row : rows("select " + columns + " from " + table[0] + " order by rowid")) {
            for (const auto& cell : row) text += cell + "\t";
            text += "\n";
        }
    }
    sqlite3_close(db);
    return dump;
}

// Takes fresh databases back to the old captions, once for each language setting, runs the real
// patch file on them and compares the captions with those of an untouched database. Dumps from
// before and after show that the patch changes nothing beyond the captions and its own records.
TEST_F(SchemaPatchTest, TheShippedPatchGivesAnOldDatabaseTheNewToxicityAlarmCaptions) {
    // Read in binary mode, so the bytes reach the test's copy unchanged.
    std::ifstream shipped(std::string(QELPP_SOURCE_DIR) + "/resources/SchemaPatches.xml", std::ios::binary);
    ASSERT_TRUE(shipped);
    usePatches(std::string(std::istreambuf_iterator<char>(shipped), {}));
    const std::string current = newDatabase("current.qdb");  // the creation script's captions
    // Table and column cannot be bound as parameters and become part of the SQL text; only the id
    // is bound.
    auto caption = [this](const std::string& path, const std::string& table, const char* column, int id) {
        return scalar(path, "select " + std::string(column) + " from " + table + " where ID_Co_ParameterValue = ?",
                      {Variant(id)});
    };
    // What the patch may change and the dumps therefore leave out: the patch level, the patch log,
    // SQLite's counters for automatic keys, and the caption columns, which are compared one by one
    // instead.
    const std::set<std::string> captions = {"T_Version", "T_PatchLog", "sqlite_sequence", "T_Co_ParameterValue.Name_extern",
                                            "T_Co_ParameterValue.Text", "DE_T_Co_ParameterValue.Name_extern",
                                            "EN_T_Co_ParameterValue.Name_extern", "CN_T_Co_ParameterValue.Name_extern"};
    struct Case {
        const char* language;  // the language the database was switched to; "" never switched
        const char* copy;      // whose captions its catalogue shows
    };
    for (const Case& c : {Case{"", "EN"}, Case{"Deutsch", "DE"}, Case{"Chinese", "CN"}}) {
        SCOPED_TRACE(c.language);
        const std::string path = newDatabase(std::string("old") + c.copy + ".qdb");
        {
            auto db = open(path);
            for (const OldCaption& old : kOldToxAlarmCaptions) {
                const VariantList id{Variant(old.id)};
                // Fills the three language copies and, with the empty prefix, the catalogue
                // itself. The catalogue gets English in every case, so German or Chinese can only
                // appear there through the language switch below.
                for (const auto& [table, text] : {std::pair<std::string, const char*>{"EN_", old.en}, {"DE_", old.de},
                                                  {"CN_", old.cn}, {"", old.en}}) {
                    ASSERT_EQ(db->execBound("update " + table + "T_Co_ParameterValue set Name_extern = ?"
                                            " where ID_Co_ParameterValue = ?", {Variant(text), id[0]}), 0);
                }
                ASSERT_EQ(db->execBound("update T_Co_ParameterValue set Text = ? where ID_Co_ParameterValue = ?",
                                        {Variant(old.en), id[0]}), 0);
            }
            // A parameter set of a monitor with a value of the toxicity alarm.
            ASSERT_EQ(db->execBound("insert into T_Unit (ID_Co_Unit, Name, IsTemplateUnit) values (11, 'KZEQ-01-00', 0)", {}), 0);
            ASSERT_EQ(db->execBound("insert into T_ParameterSet (ID_Unit, DateTime, Name, IsOrig) select ID_Unit, 46000.5,"
                                    " 'Tank 1', 1 from T_Unit where Name = 'KZEQ-01-00'", {}), 0);
            ASSERT_EQ(db->execBound("insert into T_ParameterValue (ID_Co_ParameterValue, Value, ID_ParameterSet)"
                                    " select 1000003, '15', ID_ParameterSet from T_ParameterSet where Name = 'Tank 1'", {}), 0);
            // Comes after the old captions are written, because saving the new language brings the
            // captions of that copy into the catalogue.
            if (*c.language) {
                auto language = facade->getDataTable("CurrentLanguageList");
                ASSERT_TRUE(language->load(db.get()));
                language->setValue(0, "Value", Variant(c.language));
                ASSERT_TRUE(language->save(db.get()));
            }
            db->close();
        }
        // Confirms the starting point: the catalogue shows the old caption of the chosen language,
        // for instance "Vorlaufzeit" after the switch to German.
        EXPECT_EQ(caption(path, "T_Co_ParameterValue", "Name_extern", 1000011),
                  caption(path, std::string(c.copy) + "_T_Co_ParameterValue", "Name_extern", 1000011));
        // Taken after the language switch, so that only the effect of the patch lies between the
        // two dumps.
        const auto before = dumpTables(path, captions);

        ZynDBHandler* h = ZynDBHandler::getInstance();
        bool ask = true;
        EXPECT_TRUE(h->canUpdateDB(path, ask));
        EXPECT_FALSE(ask);  // within the major version: no question
        ASSERT_TRUE(h->updateDB(path));

        EXPECT_DOUBLE_EQ(patchNr(path), 1.89);
        EXPECT_EQ(count(path, "select * from T_PatchLog where Name = 'Patch_1.89'"), 1);
        for (const OldCaption& old : kOldToxAlarmCaptions) {
            for (const char* copy : {"EN", "DE", "CN"}) {
                const std::string table = std::string(copy) + "_T_Co_ParameterValue";
                EXPECT_EQ(caption(path, table, "Name_extern", old.id), caption(current, table, "Name_extern", old.id))
                    << copy << " " << old.id;
            }
            // The catalogue must follow the language the database is set to: after the switch to
            // German it has to show the new German captions, not the English ones.
            EXPECT_EQ(caption(path, "T_Co_ParameterValue", "Name_extern", old.id),
                      caption(current, std::string(c.copy) + "_T_Co_ParameterValue", "Name_extern", old.id));
            // The Text column does not depend on the language, so all three cases expect the same
            // value.
            EXPECT_EQ(caption(path, "T_Co_ParameterValue", "Text", old.id),
                      caption(current, "T_Co_ParameterValue", "Text", old.id));
        }
        EXPECT_EQ(dumpTables(path, captions), before);  // nothing else changed, nothing lost
        EXPECT_EQ(count(path, "select * from T_ParameterValue where ID_Co_ParameterValue = 1000003 and Value = '15'"), 1);
        bool again = false;
        EXPECT_FALSE(h->canUpdateDB(path, again));
    }
    // A database made now gets the patch as well and keeps its captions.
    const std::set<std::string> log = {"T_Version", "T_PatchLog", "sqlite_sequence"};
    // The caption columns are not left out this time, so the comparison also proves that the patch
    // writes the same captions the creation script does.
    const auto made = dumpTables(current, log);
    ASSERT_TRUE(ZynDBHandler::getInstance()->updateDB(current));
    EXPECT_DOUBLE_EQ(patchNr(current), 1.89);
    EXPECT_EQ(dumpTables(current, log), made);
}

}  // namespace
