// The document's commands on its data: recalculation and refit, the ASCII export and the
// export to a separate database, on the seeded database file.

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>

#include "DocumentTestSupport.h"
#include "document/DocumentText.h"
#include "document/ui/DocumentDialogs.h"
#include "model/DataEvent.h"
#include "model/ModelSession.h"
#include "model/ZynDBHandler.h"
#include "platform/ui/MdiFrame.h"
#include "model/ZynModelSessionHandler.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/ZynLanguageFormatter.h"
#include "support/Unprivileged.h"
#include "views/ViewDescription.h"
#include "views/ui/ListView.h"

using namespace doctest;
using namespace modeltest;
namespace fs = std::filesystem;

namespace {

// Expected messages are taken from the compiled English table by id, so a reworded text needs no
// change in the tests that compare message boxes with it.
std::string en(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

std::string readFile(const std::string& file) {
    // Binary mode keeps "\r\n" and "\n" as they stand in the file, which the line-end checks below
    // depend on. A file that can't be opened reads as an empty string.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The unit's data table by table, without the files' own identifiers.
const std::vector<std::pair<std::string, std::string>>& unitTables() {
    // Reaches the unit of a row through its measurement, under the aliases m and u that the
    // queries below use. It has to be defined before the table list, whose initialiser builds its
    // SQL from it.
    static const std::string m = " join T_Measurement m using(ID_Measurement) join T_Unit u on u.ID_Unit = m.ID_Unit"
                                 " where u.Name = 'KV-1'";
    // Rows are named by their times instead of their ID columns, and sorted, so the same query
    // gives equal lists on two files that number their rows differently. Tests pick entries by
    // position, 0 for the measurements and 4 for the parameter sets, so the order of the entries
    // matters. The mapping query cuts the shared text at " where" because its further joins must
    // stand before the condition.
    static const std::vector<std::pair<std::string, std::string>> tables = {
        {"T_Measurement", "select m.DateTime, m.FirstDataFlag, m.DelayToPreviousMeasurement from T_Measurement m"
                          " join T_Unit u using(ID_Unit) where u.Name = 'KV-1' order by 1"},
        {"T_RawData_KV", "select m.DateTime, r.datetime, r.led0 from T_RawData_KV r" + m + " order by 1"},
        {"T_Result_KV", "select m.DateTime, r.conc0, r.conc1, r.conctotal from T_Result_KV r" + m + " order by 1"},
        {"T_Comment_KV", "select m.DateTime, r.comment0 from T_Comment_KV r" + m + " order by 1"},
        {"T_ParameterSet", "select p.DateTime, ifnull(p.Name, ''), p.IsOrig from T_ParameterSet p join T_Unit u using(ID_Unit)"
                           " where u.Name = 'KV-1' order by 1"},
        {"T_ParameterValue", "select p.DateTime, c.Name, v.Value from T_ParameterValue v join T_ParameterSet p"
                             " using(ID_ParameterSet) join T_Co_ParameterValue c using(ID_Co_ParameterValue)"
                             " join T_Unit u on u.ID_Unit = p.ID_Unit where u.Name = 'KV-1' order by 1, 2"},
        {"T_Map_Measurement_ParameterSet",
         "select m.DateTime, p.DateTime, q.DateTime from T_Map_Measurement_ParameterSet x" + m.substr(0, m.find(" where")) +
             " join T_ParameterSet p on p.ID_ParameterSet = x.ID_ParameterSet"
             " left join T_ParameterSet q on q.ID_ParameterSet = x.ID_ParameterSet_used where u.Name = 'KV-1'"
             " order by 1, 2"},
    };
    return tables;
}

// A calculator's place in the session handler: it records the events of its database.
class RecordingCalculator : public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return "*"; }
    // Copies the event, so a test can look at it after the command has returned. The go-ahead flag
    // is sampled here because it is down again by then; goAhead[i] belongs to events[i].
    void reload(DataEvent* event) override {
        events.push_back(*event);
        goAhead.push_back(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    std::vector<DataEvent> events;
    std::vector<bool> goAhead;
};

class DocumentCommandsTest : public DocumentTest {
protected:
    // Returns once the document has exactly one list view, so tests may take the first list view
    // without waiting themselves. The checks are EXPECT because an ASSERT can't be used in a
    // function that returns a value.
    CZyntharDoc* openDocument() {
        CZyntharDoc* doc = open(path);
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
        return doc;
    }
    // Runs the document's update handler on an empty state, as a menu or toolbar would before
    // showing the command. An id the document doesn't handle fails the test here. The local s
    // hides the fixture's s, which holds the seeded times.
    static platform::CommandState state(CZyntharDoc& doc, platform::CommandId id) {
        platform::CommandState s;
        s.id = id;
        EXPECT_TRUE(doc.runUpdate(s));
        return s;
    }
    // A null ID_ParameterSet_used stands for a result calculated with its own parameter set, so
    // this counts the mapping rows that were recalculated with another one.
    int boundToOtherSets() {
        return count(path, "select * from T_Map_Measurement_ParameterSet where ID_ParameterSet_used is not null");
    }
    // Files of the folder other than the ones named.
    static std::vector<std::string> leftovers(const fs::path& folder, const std::vector<std::string>& known) {
        // Directory order is unspecified, so the result suits a comparison with the empty list,
        // not with a list of several names.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
};

TEST_F(DocumentCommandsTest, RecalculationDispatchesTheLoadedRangeAndRestoreUnbindsTheResults) {
    CZyntharDoc* doc = openDocument();
    RecordingCalculator calculator;
    // The handler is given the address of a local object, so the calculator is unregistered at the
    // end of the test, before it goes out of scope.
    ZynModelSessionHandler::getInstance()->registerSession(&calculator);

    // B0 was recalculated with S1: restoring is offered.
    EXPECT_TRUE(doc->parts().recalc.canRecalcData());
    EXPECT_TRUE(doc->parts().recalc.hasRecalculatedData());
    EXPECT_TRUE(state(*doc, CZyntharDoc::RestoreOriginalParameters).enabled);
    EXPECT_TRUE(state(*doc, CZyntharDoc::DataRefit).enabled);
    EXPECT_EQ(boundToOtherSets(), 1);

    // Restoring must send one event for the whole loaded range, from the first measurement A0 to
    // the last one B1, and not one event per unbound result.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::RestoreOriginalParameters));
    ASSERT_EQ(calculator.events.size(), 1u);
    DataEvent& e = calculator.events.front();
    EXPECT_TRUE(e.hasExactFlags(DataEvent::TimeRange | DataEvent::ShowProgress));
    EXPECT_EQ(e.getUnitName(), "KV-1");
    EXPECT_EQ(e.getUnitType(), "kv");
    EXPECT_EQ(e.getBeginTime(), s.A0);
    EXPECT_EQ(e.getEndTime(), s.B1);
    EXPECT_EQ(e.getDBPath(), path);
    // The flag was up while the calculator handled the event and is down once the command is back,
    // so it covers the dispatch alone.
    EXPECT_TRUE(calculator.goAhead.front());
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    EXPECT_EQ(boundToOtherSets(), 0);
    EXPECT_FALSE(doc->parts().recalc.hasRecalculatedData());
    EXPECT_FALSE(state(*doc, CZyntharDoc::RestoreOriginalParameters).enabled);
    // Only the binding to a parameter set changed; the same five measurements are still loaded.
    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 5);

    // The refit sheet: Cancel binds nothing; OK binds every loaded result to the sheet's set.
    dialogs.sheetOk = false;
    // Cancel is checked twice: the event count stays at the one from the restore, and the mapping
    // table still holds no foreign set.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DataRefit));
    EXPECT_EQ(dialogs.titles.back(), en(40127));
    EXPECT_TRUE(dialogs.sheetCopyAllowed);
    EXPECT_GT(dialogs.sheetPages, 0);
    EXPECT_EQ(calculator.events.size(), 1u);
    EXPECT_EQ(boundToOtherSets(), 0);

    dialogs.sheetOk = true;
    // The scripted sheet answers with the date of S2, which is how the document learns the set to
    // bind.
    dialogs.sheetDate = s.S2;
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DataRefit));
    EXPECT_EQ(calculator.events.size(), 2u);
    // Compares the rows bound to S2 with all rows of the mapping table. The two counts can agree
    // only if no row was left out or bound to another set, whatever the number of rows is.
    EXPECT_EQ(count(path, "select * from T_Map_Measurement_ParameterSet x join T_ParameterSet p"
                          " on p.ID_ParameterSet = x.ID_ParameterSet_used where p.DateTime = ?",
                    {Variant(s.S2)}),
              count(path, "select * from T_Map_Measurement_ParameterSet"));
    EXPECT_TRUE(doc->parts().recalc.hasRecalculatedData());

    // The parameter manager's road: back to the own sets.
    EXPECT_TRUE(doc->parts().recalc.recalcWithParameterSet(0.0));
    EXPECT_EQ(calculator.events.size(), 3u);
    EXPECT_EQ(boundToOtherSets(), 0);
    ZynModelSessionHandler::getInstance()->unregisterSession(&calculator);
}

TEST_F(DocumentCommandsTest, AsciiExportWritesNamesUnitsAndRowsOrOnlyTheMarkedOnes) {
    CZyntharDoc* doc = openDocument();
    const std::vector<std::string> names = doc->parts().asciiExport.asciiExportNames();
    ASSERT_FALSE(names.empty());
    // The export commands are consecutive ids, AsciiExportFirst plus the index in the name list.
    // The menu entry of the first id shows the first name, and the id one past the last name must
    // be disabled.
    platform::CommandState first = state(*doc, CZyntharDoc::AsciiExportFirst);
    EXPECT_EQ(first.text.value_or(""), names.front());
    EXPECT_FALSE(state(*doc, CZyntharDoc::AsciiExportFirst + static_cast<platform::CommandId>(names.size())).enabled);

    // Nothing marked: no question, every row.
    const std::string out = tmp.file("export.txt");
    // The scripted file dialog uses up one entry per question, so each export below sets its
    // answer anew.
    dialogs.saveFiles = {out};
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::AsciiExportFirst));
    EXPECT_TRUE(dialogs.exportOptionsAsked.empty());
    EXPECT_EQ(dialogs.titles.back(), en(33274));
    EXPECT_EQ(dialogs.writeAsked.back(), (std::pair<std::string, bool>{"", true}));  // asks before overwriting
    const std::string all = readFile(out);
    // The file must hold the bytes the builder returns for all rows, so neither the line ends nor
    // the encoding may change on the way to the disk.
    EXPECT_EQ(all, doc->parts().asciiExport.buildAsciiExport(names.front(), false));
    std::vector<std::string> lines;
    // Splits at each "\r\n" and steps over its two bytes. Text after the last line end would be
    // lost here without a trace, which is why the end of the file is checked separately below.
    for (std::size_t at = 0, end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(all.substr(at, end - at));
    // Two header lines, for names and units, then one line for each of the five seeded
    // measurements.
    ASSERT_EQ(lines.size(), 2u + 5u);
    EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
    // Data starts at index 2, after the headers; the first tab-separated field there is the time
    // of A0, so the rows run from the oldest on.
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), COleDateTimeSafe(s.A0).format("%c"));
    EXPECT_NE(lines[0].find("\t"), std::string::npos);

    // Two marked rows and "marked only": the two header lines and those rows.
    doc->getModel()->setSelection({0, 3}, false);
    dialogs.exportChoice = DocumentDialogsInterface::ExportChoice::MarkedOnly;
    dialogs.saveFiles = {out};
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::AsciiExportFirst));
    EXPECT_EQ(dialogs.exportOptionsAsked, std::vector<bool>{true});
    const std::string marked = readFile(out);
    EXPECT_EQ(marked, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n" + lines[5] + "\r\n");

    // Cancel in the options: the file stays.
    dialogs.exportChoice = DocumentDialogsInterface::ExportChoice::Cancel;
    dialogs.saveFiles = {out};
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::AsciiExportFirst));
    // An answer for the file dialog was ready, yet the earlier export is still there: Cancel ends
    // the command before anything is written.
    EXPECT_EQ(readFile(out), marked);
    // None of the three runs raised a message box; neither success nor cancelling is reported to
    // the user.
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(DocumentCommandsTest, AsciiExportOfAnOwnDescriptionIsTheGoldenText) {
    // The description must be saved under unit type "kv" and view type "asciiexport" before the
    // document lists its exports, or the search for "Short" finds nothing.
    ViewDescription mine;
    mine.setUnitType("kv");
    mine.setViewType("asciiexport");
    mine.setName("Short");
    mine.addColumn({"conc0", Axis::Undef, 0, true});
    mine.addColumn({"conctotal", Axis::Undef, 0, true});
    mine.addColumn({"led0", Axis::Undef, 0, true});
    mine.getExportUnit().setSeparator(";");
    // Asks for "\n" line ends instead of the "\r\n" seen in the test before, and the expected text
    // below has them.
    setEoLasID(mine.getExportUnit(), "Unix");
    ASSERT_TRUE(programViewDescriptor()->saveView(mine, false));

    CZyntharDoc* doc = openDocument();
    const std::vector<std::string> names = doc->parts().asciiExport.asciiExportNames();
    // The index of "Short" in the name list is also its offset from the first export command. If
    // it stood at index 2, the command would be AsciiExportFirst + 2.
    const auto at = std::find(names.begin(), names.end(), "Short");
    ASSERT_NE(at, names.end());
    const std::string out = tmp.file("short.txt");
    dialogs.saveFiles = {out};
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::AsciiExportFirst + static_cast<platform::CommandId>(at - names.begin())));
    // Names, units, then the rows A0, A1, A2, B0 and B1. A missing value is written as "--" and
    // keeps its place between the separators, so the columns stay aligned. The two hex escapes are
    // the UTF-8 bytes of the micro sign; the g after them is no hex digit, so the escape ends
    // where it should.
    EXPECT_EQ(readFile(out),
              "Greens;Total conc.;LED 1 [480 nm]\n"
              "mg/m3;\xC2\xB5g/l;digits\n"
              "5.00;10.00;100.00\n"
              "--;11.00;101.00\n"
              "7.00;12.00;102.00\n"
              "1.00;13.00;103.00\n"
              "--;--;104.00\n");
}

TEST_F(DocumentCommandsTest, AsciiExportThatCannotWriteKeepsTheOldFileAndSaysSo) {
    CZyntharDoc* doc = openDocument();
    const fs::path folder = tmp.path() / "locked";
    fs::create_directories(folder);
    const std::string out = (folder / "old.txt").string();
    ASSERT_TRUE(writeBinaryFile(out, "old text"));
    // Write permission doesn't bind root, so folder and file are handed over here and the export
    // runs in an Unprivileged scope below.
    testsupport::Unprivileged::giveAway(folder.string());
    testsupport::Unprivileged::giveAway(out);
    // Takes the write bits from the folder alone; old.txt keeps its own. The export is expected to
    // fail all the same, so it must need to create something beside the target instead of opening
    // the old file in place.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Two ways to fail: an existing file in a folder where nothing can be created, and a target
    // that is itself a folder. Both must end in the same message.
    for (const std::string& target : {out, folder.string()}) {
        SCOPED_TRACE(target);
        // A fresh message box for each target, so the count of one below belongs to this target
        // alone.
        testsupport::ScriptedMessageBox answers;
        dialogs.saveFiles = {target};
        {
            // The inner block gives the rights back before the checks read the file and list the
            // folder.
            testsupport::Unprivileged asUser;
            ASSERT_TRUE(doc->runCommand(CZyntharDoc::AsciiExportFirst));
        }
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(40039));
        EXPECT_EQ(readFile(out), "old text");
        // A half-made file left behind by the failed export would show up here by its name.
        EXPECT_EQ(leftovers(folder, {"old.txt"}), std::vector<std::string>{});
    }
    // Files can't be removed from a folder without write permission, so the bit is put back for
    // the clean-up of the temporary folder.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(DocumentCommandsTest, KvCorrectionExportAppendsItsLineToTheChosenFileAndACutShortWriteLeavesItAsItWas) {
    ViewDescription correction;
    correction.setUnitType("kv");
    correction.setViewType("tableexport");
    correction.setName("KV correction lake");
    // "literal:Lake" yields the fixed text Lake. With three columns per row the expected line ends
    // after conc0, and the fourth key, "literal:never", must not show up.
    for (const char* key : {"DateTime", "literal:Lake", "conc0", "literal:never"})
        correction.addColumn({key, Axis::Undef, 0, true});
    correction.getExportUnit().setSeparator(";");
    correction.getExportUnit().setColsPerRow(3);
    ASSERT_TRUE(programViewDescriptor()->saveView(correction, false));
    CZyntharDoc* doc = openDocument();
    // Builds the expected line without a line end: that is how the clipboard gets it, while the
    // file has "\r\n" after each line.
    auto line = [&](double time, const char* conc) { return COleDateTimeSafe(time).format("%c") + ";Lake;" + conc; };

    // Each export goes to the clipboard and is appended as one line to the file chosen.
    const std::string out = tmp.file("corrections.txt");
    // The later time goes first, so the file's order shows that lines are appended as they come
    // and not sorted by time.
    for (double time : {s.A2, s.A0}) {
        dialogs.saveFiles = {out};
        doc->copyTableExportToClipboard("KV correction lake", time);
    }
    const std::string both = line(s.A2, "7.00") + "\r\n" + line(s.A0, "5.00") + "\r\n";
    EXPECT_EQ(readFile(out), both);
    EXPECT_EQ(dialogs.clipboard, (std::vector<std::string>{line(s.A2, "7.00"), line(s.A0, "5.00")}));
    // The false says that the file dialog doesn't ask before overwriting, unlike the ASCII export:
    // an existing file is added to here, not replaced.
    EXPECT_EQ(dialogs.writeAsked.back(), (std::pair<std::string, bool>{"eternal_fingerprint", false}));
    // A missing value: the clipboard only, no file asked for.
    dialogs.saveFiles = {out};
    // A1 has no conc0, so its line ends in "--". The prepared answer is still unused afterwards,
    // which shows that the file dialog was never opened.
    doc->copyTableExportToClipboard("KV correction lake", s.A1);
    EXPECT_EQ(dialogs.saveFiles.size(), 1u);
    EXPECT_EQ(dialogs.clipboard.back(), line(s.A1, "--"));
    EXPECT_EQ(readFile(out), both);

    // Targets that refuse the line, also to root: a path below a regular file, a file that may
    // not grow by a whole line (the limit cuts the write short). Each says so and keeps the file.
    struct Case {
        std::string target;
        rlim_t sizeLimit;
    };
    // The second limit leaves room for 5 bytes after the current content, fewer than a line needs.
    // The write therefore starts and is cut off, and those bytes must be gone again afterwards.
    // The first case keeps the usual limit and fails on its path alone.
    const Case cases[] = {{out + "/below.txt", RLIM_INFINITY}, {out, static_cast<rlim_t>(both.size() + 5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        testsupport::ScriptedMessageBox answers;
        dialogs.saveFiles = {c.target};
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        // Lowers the soft limit only. The hard limit stays as it was, so the process may raise the
        // soft one again afterwards without special rights.
        limited.rlim_cur = std::min(c.sizeLimit, old.rlim_cur);
        // Going over the file size limit raises SIGXFSZ, whose default action ends the process.
        // Ignored, it lets the write fail with an error that the export can report.
        void (*oldSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        doc->copyTableExportToClipboard("KV correction lake", s.A2);
        // The limit holds for every file the process writes, so it is lifted before the checks,
        // whose output might go to a file as well.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldSignal);
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(40039));
        EXPECT_EQ(readFile(out), both);
    }
}

TEST_F(DocumentCommandsTest, DatabaseExportCopiesTheUnitTableByTableOrOnlyTheMarkedMeasurements) {
    using platform::MessageAnswer;
    CZyntharDoc* doc = openDocument();
    std::string opened;
    // Catches the path the document wants opened, in place of opening a second document.
    environment.shell.openDocumentFile = [&](const std::string& p) { opened = p; };
    ASSERT_TRUE(state(*doc, CZyntharDoc::SaveDataToDatabase).enabled);

    const std::string target = tmp.file("copy.qdb");
    {
        // The one question comes after the copy is written; Yes to it is what makes the document
        // hand the new file to the shell, as the check of the opened path shows.
        testsupport::ScriptedMessageBox answers({MessageAnswer::Yes});
        dialogs.saveFiles = {target};
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(40142));
    }
    EXPECT_EQ(opened, target);
    EXPECT_TRUE(dialogs.exportOptionsAsked.empty());
    for (const auto& [table, sql] : unitTables()) {
        SCOPED_TRACE(table);
        // Reads the expected rows from the source itself. The check that they aren't empty
        // matters: two empty lists would compare equal and prove nothing for that table.
        const std::vector<std::string> source = rows(path, sql);
        EXPECT_FALSE(source.empty());
        EXPECT_EQ(rows(target, sql), source);
    }
    // Template units are left aside; of the real ones the copy must hold KV-1 and no other.
    EXPECT_EQ(rows(target, "select Name from T_Unit where IsTemplateUnit = 0"), std::vector<std::string>{"KV-1"});

    // Marked only, over the file just written (after OK): the marked measurements with their
    // rows, every parameter set of the range.
    doc->getModel()->setSelection({0, 3}, false);
    dialogs.exportChoice = DocumentDialogsInterface::ExportChoice::MarkedOnly;
    {
        // The target exists now, so the question about the existing file comes first and needs Ok.
        // The second answer, No, declines opening the copy.
        testsupport::ScriptedMessageBox answers({MessageAnswer::Ok, MessageAnswer::No});
        dialogs.saveFiles = {target};
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
        ASSERT_EQ(answers.asked.size(), 2u);
        EXPECT_EQ(answers.asked[0].text, en(40072));
    }
    // Entries 0 and 3 of the source's list are the marked measurements A0 and B0. The target held
    // all five before, so this also shows that the old copy was replaced and not added to.
    EXPECT_EQ(rows(target, unitTables()[0].second),
              (std::vector<std::string>{rows(path, unitTables()[0].second)[0], rows(path, unitTables()[0].second)[3]}));
    EXPECT_EQ(rows(target, "select * from T_Result_KV").size(), 2u);
    EXPECT_EQ(rows(target, "select * from T_RawData_KV").size(), 2u);
    // One comment for two measurements: just one of the marked pair carries a comment in the
    // seeded data.
    EXPECT_EQ(rows(target, "select * from T_Comment_KV").size(), 1u);
    EXPECT_EQ(rows(target, "select * from T_Map_Measurement_ParameterSet").size(), 2u);
    // Parameter sets aren't thinned out by the marking; the full list of the source is expected,
    // including sets that neither marked measurement uses.
    EXPECT_EQ(rows(target, unitTables()[4].second), rows(path, unitTables()[4].second));
    // After two exports, one of them over an existing file, no file with ".export-" in its name
    // may remain beside the target.
    for (const auto& e : fs::directory_iterator(tmp.path())) {
        EXPECT_EQ(e.path().filename().string().find(".export-"), std::string::npos) << e.path();
    }
}

TEST_F(DocumentCommandsTest, DatabaseExportRefusesTheOpenFileALockedOrForeignFileAndLosesNothing) {
    CZyntharDoc* doc = openDocument();
    const int measurements = count(path, "select * from T_Measurement");
    const std::string link = tmp.file("link.qdb");
    // The link is the open database under a second name. Comparing path strings would miss that,
    // so the export has to recognise the file itself.
    fs::create_symlink(path, link);
    const std::string text = tmp.file("notes.qdb");
    ASSERT_TRUE(writeBinaryFile(text, "not a database"));
    const std::string other = tmp.file("other.qdb");
    ASSERT_TRUE(ZynDBHandler::getInstance()->erzeugeSTDDatenbank(other));

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &holder), SQLITE_OK);
    // An exclusive transaction on a second connection keeps other connections from writing the
    // file. It stays open through the whole loop, so the database counts as in use when its turn
    // comes.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    struct Case {
        std::string target;
        std::uint32_t message;
    };
    // The open file, its link and the locked database share one message, while the text file that
    // is no database gets another. In each case one message box appears and the command still
    // returns true, because it was handled.
    for (const Case& c : {Case{path, 40082}, Case{link, 40082}, Case{other, 40082}, Case{text, 90562}}) {
        SCOPED_TRACE(c.target);
        testsupport::ScriptedMessageBox answers;
        dialogs.saveFiles = {c.target};  // then the dialog is cancelled
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(c.message));
    }
    // The lock must go before the check of this database below, which has to read the file.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(count(path, "select * from T_Measurement"), measurements);
    // The refused text file keeps its content, so the test for a database comes before anything is
    // written to the target.
    EXPECT_EQ(readFile(text), "not a database");
    EXPECT_TRUE(ZynDBHandler::getInstance()->isQelDatabase(other));

    // A folder the export may not write in: the failure is told and nothing is left there.
    const fs::path folder = tmp.path() / "readonly";
    fs::create_directories(folder);
    testsupport::Unprivileged::giveAway(folder.string());
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        testsupport::ScriptedMessageBox answers;
        dialogs.saveFiles = {(folder / "copy.qdb").string()};
        {
            testsupport::Unprivileged asUser;
            ASSERT_TRUE(doc->runCommand(CZyntharDoc::SaveDataToDatabase));
        }
        // Looks at the last message only, as the failure has to be the final word whatever was
        // asked before it.
        ASSERT_FALSE(answers.asked.empty());
        EXPECT_EQ(answers.asked.back().text, en(40075));
    }
    // Neither the copy nor a working file may stay behind in the folder.
    EXPECT_TRUE(fs::is_empty(folder));
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

namespace {

TEST_F(DocumentCommandsTest, NavigationMovesOrNarrowsTheRangeAndStoresIt) {
    CZyntharDoc* doc = openDocument();
    CZynModelInterface* model = doc->getModel();
    // Times are counted in days, so a width of 1 is one day and 0.25 is six hours.
    auto range = [&] { return std::make_pair(model->getSelectFrom(), model->getSelectTo()); };
    ASSERT_EQ(range(), std::make_pair(kDay, kDay + 1));
    struct Step {
        platform::CommandId command;
        double from, to;
    };
    // Each step starts from the range the one before left, so their order can't be changed. The
    // interval commands keep the end and move the start, while Back and Forward shift both by the
    // width. From a range ending at kDay + 1, six hours gives a start of kDay + 0.75; Back then
    // takes 0.25 off both ends; a week before kDay + 0.75 starts at kDay - 6.25.
    const Step steps[] = {
        {CZyntharDoc::Forward, kDay + 1, kDay + 2},
        {CZyntharDoc::Back, kDay, kDay + 1},
        {CZyntharDoc::Interval6Hours, kDay + 0.75, kDay + 1},
        {CZyntharDoc::Back, kDay + 0.5, kDay + 0.75},
        {CZyntharDoc::Interval1Week, kDay - 6.25, kDay + 0.75},
        {CZyntharDoc::Last, s.B1 - 7.0, s.B1},  // the width stays, the end is the newest measurement
        {CZyntharDoc::Interval1Day, s.B1 - 1.0, s.B1},
        {CZyntharDoc::First, s.A0, s.A0 + 1.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_TRUE(doc->runCommand(step.command));
        // The bounds come from sums of fractions of a day, so they are compared with the small
        // tolerance of EXPECT_DOUBLE_EQ.
        EXPECT_DOUBLE_EQ(model->getSelectFrom(), step.from);
        EXPECT_DOUBLE_EQ(model->getSelectTo(), step.to);
    }
    // The last step leaves one day from A0 on, and all five seeded measurements lie in it.
    EXPECT_EQ(model->getNumMeasurements(), 5);
    // The start of the last range has reached the settings store.
    EXPECT_DOUBLE_EQ(iniStore()->getParam("selectdatafrom").getAsDouble(), s.A0);
    EXPECT_TRUE(state(*doc, CZyntharDoc::First).enabled);
}

}  // namespace

namespace {

TEST_F(DocumentCommandsTest, DeleteDataRemovesTheMarkedMeasurementsWithAllTheirRows) {
    using platform::MessageAnswer;
    CZyntharDoc* doc = openDocument();
    RecordingCalculator other;
    ZynModelSessionHandler::getInstance()->registerSession(&other);
    const std::string ofKv1 = " join T_Measurement m using(ID_Measurement) join T_Unit u on u.ID_Unit = m.ID_Unit"
                              " where u.Name = 'KV-1'";
    // With no row marked there is nothing to delete, and the command is off.
    EXPECT_FALSE(state(*doc, CZyntharDoc::DeleteData).enabled);

    doc->getModel()->setSelection({0, 3}, false);
    EXPECT_TRUE(state(*doc, CZyntharDoc::DeleteData).enabled);
    // Deleting goes through the same choice between all and marked data sets as the export, so the
    // scripted answer is set in the same field.
    dialogs.exportChoice = DocumentDialogsInterface::ExportChoice::MarkedOnly;
    {
        // No at the question deletes nothing.
        testsupport::ScriptedMessageBox answers({MessageAnswer::No});
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::DeleteData));
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, "Do you really want to delete 2 data sets?\n(This action can not be undone.)");
    }
    EXPECT_EQ(count(path, "select * from T_Measurement m join T_Unit u using(ID_Unit) where u.Name = 'KV-1'"), 5);
    // The options are asked once, before the final question, with the counts filled into the text:
    // 2 marked out of 5 loaded.
    ASSERT_EQ(dialogs.optionsAsked.size(), 1u);
    EXPECT_EQ(dialogs.optionsAsked[0].first, 248);
    EXPECT_EQ(dialogs.optionsAsked[0].second,
              "You have marked 2 out of 5 data sets.\n\nPlease choose which data sets to delete.");
    EXPECT_EQ(dialogs.exportOptionsAsked, std::vector<bool>{true});

    {
        testsupport::ScriptedMessageBox answers({MessageAnswer::Yes});
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::DeleteData));
    }
    // Binds the times of A0 and B0, the marked rows 0 and 3, to the two placeholders and expects
    // neither in the file. The count of 3 after it shows that the others survived.
    EXPECT_EQ(count(path, "select m.DateTime from T_Measurement m join T_Unit u using(ID_Unit) where u.Name = 'KV-1'"
                          " and m.DateTime in (?, ?)",
                    {Variant(s.A0), Variant(s.B0)}),
              0);
    EXPECT_EQ(count(path, "select * from T_Measurement m join T_Unit u using(ID_Unit) where u.Name = 'KV-1'"), 3);
    // The counts differ from table to table because not every measurement has a row in each: three
    // are left, with three raw data rows but two results and one comment.
    EXPECT_EQ(count(path, "select * from T_Result_KV r" + ofKv1), 2);
    EXPECT_EQ(count(path, "select * from T_RawData_KV r" + ofKv1), 3);
    EXPECT_EQ(count(path, "select * from T_Comment_KV r" + ofKv1), 1);
    EXPECT_EQ(count(path, "select * from T_Map_Measurement_ParameterSet r" + ofKv1), 4);  // A1 has two
    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 3);
    // One event for both deleted measurements, and none from the run that was answered with No.
    // Its flags are the time range alone, without the progress flag that a recalculation carries.
    ASSERT_EQ(other.events.size(), 1u);
    EXPECT_TRUE(other.events[0].hasExactFlags(DataEvent::TimeRange));

    // One marked: the singular question.
    doc->getModel()->setSelection({0}, false);
    testsupport::ScriptedMessageBox answers({MessageAnswer::No});
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DeleteData));
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text, "Do you really want to delete 1 data set?\n(This action can not be undone.)");
    ZynModelSessionHandler::getInstance()->unregisterSession(&other);
}

}  // namespace

namespace {

TEST_F(DocumentCommandsTest, MeasurementCommandsGoToTheMainFrameAndFollowItsState) {
    bool idle = true;
    bool viewer = false;
    int stops = 0;
    std::vector<platform::CommandId> posted;
    // The callbacks read idle and viewer through references, so changing the variables in the loop
    // below is enough to change what the document is told.
    environment.shell.canStartMeasurement = [&] { return !viewer && idle; };
    environment.shell.canStopMeasurement = [&] { return !viewer && !idle; };
    environment.shell.sendStopMeasurement = [&] { ++stops; };
    // Stands in for the main frame's handler of the start command and records when the command
    // reaches it.
    window->onCommand(33334, [&](platform::CommandId id) { posted.push_back(id); });
    CZyntharDoc* doc = openDocument();
    ASSERT_NE(doc, nullptr);

    struct Case {
        bool idle, viewer, startEnabled, stopEnabled;
    };
    // All four combinations of the two flags. In a viewer neither command is offered; otherwise
    // exactly one of them is, depending on whether the frame is idle.
    for (const Case& c : {Case{true, false, true, false}, Case{false, false, false, true}, Case{true, true, false, false},
                          Case{false, true, false, false}}) {
        idle = c.idle;
        viewer = c.viewer;
        for (platform::CommandId id : {CZyntharDoc::StartMeasurement, CZyntharDoc::StartMeasurement2}) {
            EXPECT_EQ(state(*doc, id).enabled, c.startEnabled) << id << " idle " << c.idle << " viewer " << c.viewer;
        }
        for (platform::CommandId id : {CZyntharDoc::StopMeasurement, CZyntharDoc::StopMeasurement2}) {
            EXPECT_EQ(state(*doc, id).enabled, c.stopEnabled) << id << " idle " << c.idle << " viewer " << c.viewer;
        }
    }

    // The start is posted, so it runs only once the event loop is back; the stop is done
    // when the command returns, also from the fish-tank toolbar's stop buttons.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::StartMeasurement2));
    // Still empty right after the command has returned; the entry appears while waitFor runs the
    // event loop.
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(waitFor([&] { return posted.size() == 1; }));
    for (platform::CommandId id : std::vector<platform::CommandId>{CZyntharDoc::StopMeasurement,
                                                                   CZyntharDoc::StopMeasurement2, 33641, 33643}) {
        // Counts from the value before each command, so every one of the four ids must stop
        // exactly once by itself.
        const int before = stops;
        ASSERT_TRUE(doc->runCommand(id));
        EXPECT_EQ(stops, before + 1) << id;
    }
    EXPECT_TRUE(state(*doc, 33642).enabled);
}

}  // namespace

namespace {

// The depth filter's dialog in German: its values with a comma whatever the system's locale, a
// comma or a point taken, a text that is no number or a thousand written with a point refused by
// the field's name, the dialog staying open.
TEST(DepthFilterDlgTest, InGermanNumbersAreShownAndTypedWithAComma) {
    // This test has no document fixture, so it sets up the application, the language and the
    // message box on its own.
    ensureQtApp();
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    testsupport::ScriptedMessageBox boxes;
    // The three values are base depth, distance and tolerance, in this order.
    DepthFilterDlg dialog({0.5, 2.0, 0.1}, nullptr);
    auto* base = dialog.findChild<QLineEdit*>("2336");
    auto* distance = dialog.findChild<QLineEdit*>("2335");
    auto* tolerance = dialog.findChild<QLineEdit*>("2337");
    ASSERT_TRUE(base && distance && tolerance);
    EXPECT_EQ(base->text().toStdString(), "0,5");
    EXPECT_EQ(tolerance->text().toStdString(), "0,1");
    const std::string caption = doctext::text(1040902);  // "Distance:"
    // Read the German way, "1.000" would be one thousand, while a reader used to a decimal point
    // means one. The dialog refuses it instead of choosing.
    distance->setText("1.000");
    dialog.accept();
    distance->setText("viel");
    dialog.accept();
    ASSERT_EQ(boxes.asked.size(), 2u);
    // The caption ends in a colon, which is cut off because the message adds its own after the
    // field's name. Searching backwards from position 0 can match at the very start only, so this
    // is a test for a prefix.
    EXPECT_EQ(boxes.asked[0].text.rfind(caption.substr(0, caption.size() - 1) + ": \"1.000\" würde mit", 0), 0u)
        << boxes.asked[0].text;
    EXPECT_NE(boxes.asked[1].text.find("\"" + caption.substr(0, caption.size() - 1) + "\""), std::string::npos)
        << boxes.asked[1].text;
    // Both refusals left the dialog unaccepted, so the same dialog can be corrected and accepted
    // next.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // One digit after the point can't be a group of thousands, so "1.5" is taken as one and a
    // half, next to a tolerance typed with a comma.
    distance->setText("1.5");
    tolerance->setText("0,25");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().spacing, 1.5);
    EXPECT_EQ(dialog.values().tolerance, 0.25);
    // Drops the formatter with its German setting, so that the tests after this one don't inherit
    // the language.
    ZynLanguageFormatter::destroyInstance();
}

TEST_F(DocumentCommandsTest, DepthFilterRefusesBadValuesAndTogglesWithTheLastOnesApplied) {
    CZyntharDoc* doc = openDocument();
    ASSERT_NE(doc, nullptr);
    CZynModelInterface* model = doc->getModel();
    ASSERT_EQ(model->getNumMeasurements(), 5);
    EXPECT_TRUE(state(*doc, CZyntharDoc::DepthFilterCommand).enabled);

    // Refused: a negative distance, a tolerance above half the distance (by its absolute value).
    dialogs.depthAnswers = {{0, -1, 0.1}, {0, 1, -0.6}, {0, 0, 0.1}};
    // The limit in the message is half the distance: 1 gives 0.50, and 0 gives 0.00, which even a
    // tolerance of 0.1 exceeds. The -0.6 is refused because its absolute value is above 0.5;
    // compared with its sign it would pass.
    for (const char* shown : {"Negative distance is not allowed!",
                              "With given distance tolerance may not exceed 0.50 meters!",
                              "With given distance tolerance may not exceed 0.00 meters!"}) {
        boxes.asked.clear();
        ASSERT_TRUE(doc->runCommand(CZyntharDoc::DepthFilterCommand));
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, shown);
        EXPECT_FALSE(doc->isDepthFilterActive());
    }
    EXPECT_EQ(dialogs.depthPresets.front().spacing, 1.0);  // the defaults 0, 1, 0.1
    EXPECT_EQ(dialogs.depthPresets.back().spacing, 1.0);   // refused values are not kept

    // Half the distance is accepted; the seeded results carry no depth, so none is left.
    boxes.asked.clear();
    // A distance of 2 allows a tolerance of up to 1, so this sits exactly on the limit.
    dialogs.depthAnswers = {{0.5, 2, 1}};
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DepthFilterCommand));
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(doc->isDepthFilterActive());
    EXPECT_EQ(state(*doc, CZyntharDoc::DepthFilterCommand).checked, std::optional<bool>(true));
    EXPECT_EQ(model->getNumMeasurements(), 0);
    // An active filter also switches off deleting.
    EXPECT_FALSE(state(*doc, CZyntharDoc::DeleteData).enabled);

    // Off again without a dialog; on again with the values last applied.
    const std::size_t asked = dialogs.depthPresets.size();
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DepthFilterCommand));
    EXPECT_FALSE(doc->isDepthFilterActive());
    // The number of dialogs shown hasn't changed, so switching off asked nothing, and the model is
    // back at its five measurements.
    EXPECT_EQ(dialogs.depthPresets.size(), asked);
    EXPECT_EQ(model->getNumMeasurements(), 5);
    // The dialogs before were filled with the default base depth of 0, so 0.5 can come only from a
    // new dialog that offers the applied values.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DepthFilterCommand));
    EXPECT_EQ(dialogs.depthPresets.back().baseDepth, 0.5);
    EXPECT_EQ(dialogs.depthPresets.back().tolerance, 1.0);

    // One hour before the end of the range, remembered as the selection.
    const double end = model->getSelectTo();
    // Times are in days, which makes an hour 1/24; the end of the range stays where it was.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::Interval1Hour));
    EXPECT_DOUBLE_EQ(model->getSelectFrom(), end - 1.0 / 24.0);
    EXPECT_DOUBLE_EQ(model->getSelectTo(), end);
    EXPECT_DOUBLE_EQ(iniStore()->getParam("selectdatafrom").getAsDouble(), end - 1.0 / 24.0);
}

}  // namespace

namespace {

// The actions of a menu and its submenus by their command ids.
std::map<int, QAction*> actionsOf(QMenu& menu) {
    // Walks the submenus recursively and merges their entries into one map. Actions without an
    // object name, such as plain separators, are left out. Looking up a missing id with [] adds a
    // null pointer, so tests for absence use count instead.
    std::map<int, QAction*> out;
    for (QAction* a : menu.actions()) {
        if (!a->objectName().isEmpty()) out[a->objectName().toInt()] = a;
        if (a->menu()) {
            for (auto& [id, sub] : actionsOf(*a->menu())) out[id] = sub;
        }
    }
    return out;
}

TEST_F(DocumentCommandsTest, ListContextMenuOffersTableExportsWithShiftAndDeleteOnMarkedRows) {
    ViewDescription card;
    card.setUnitType("kv");
    card.setViewType("tableexport");
    card.setName("Card");
    // Two columns per row break the five keys into "time;Lake" and "name;conc0". The last key,
    // "literal:never", must not appear in the copied text.
    for (const char* key : {"DateTime", "literal:Lake", "kv_fit:algaename0", "conc0", "literal:never"}) {
        card.addColumn({key, Axis::Undef, 0, true});
    }
    card.getExportUnit().setSeparator(";");
    card.getExportUnit().setColsPerRow(2);
    ASSERT_TRUE(programViewDescriptor()->saveView(card, false));

    // The level is a number that falls as rights grow: 20000 shows the parameter history, 40000
    // hides it.
    ZynAppControler::getInstance()->setAccessLevel(20000);
    CZyntharDoc* doc = openDocument();
    ASSERT_NE(doc, nullptr);
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ASSERT_EQ(list->tableModel().rowCount(), 5);
    // The centre of the row's first cell, in the coordinates that the view's indexAt uses, stands
    // for the mouse click.
    auto rowPoint = [&](int row) { return list->visualRect(list->tableModel().index(row, 0)).center(); };

    // Without Shift: no "Copy as..." and no fingerprint import; Delete only on a marked row.
    QMenu plain;
    // The last argument says whether Shift is held. Filling the menu also notes the clicked row's
    // time, which the entries use when they are triggered later.
    list->fillContextMenu(plain, rowPoint(2), false);
    std::map<int, QAction*> a = actionsOf(plain);
    for (int id : {57634, 33145, 33332, 33480, 33371}) EXPECT_TRUE(a.count(id)) << id;
    EXPECT_FALSE(a.count(33587));
    EXPECT_FALSE(a.count(33690));
    EXPECT_TRUE(a[33332]->isEnabled());
    EXPECT_FALSE(a[33480]->isEnabled());
    EXPECT_DOUBLE_EQ(list->clickedTime(), s.A2);
    // The basic level offers no parameter history.
    ZynAppControler::getInstance()->setAccessLevel(40000);
    QMenu basic;
    list->fillContextMenu(basic, rowPoint(2), false);
    EXPECT_FALSE(actionsOf(basic).count(33145));
    ZynAppControler::getInstance()->setAccessLevel(20000);

    list->selectRow(2);
    // Lets pending events run, so the selection has settled before the menu looks at it.
    QApplication::processEvents();
    QMenu marked;
    list->fillContextMenu(marked, rowPoint(2), false);
    a = actionsOf(marked);
    ASSERT_TRUE(a[33480]->isEnabled());
    // An entry's help reaches the frame's status bar, though the menu is a window of its own.
    QStatusBar* status = window->statusBar();
    // The menu is never shown, so its signals are emitted by hand: hovering puts the entry's help
    // into the frame's status bar, and hiding the menu clears it.
    platform::forwardStatusTips(marked, *list);
    emit marked.hovered(a[33480]);
    EXPECT_EQ(status->currentMessage().toStdString(), "Delete selected data sets");
    emit marked.aboutToHide();
    EXPECT_EQ(status->currentMessage().toStdString(), "");
    // Reaches the same options dialog as the document's command, and the five measurements counted
    // below show that nothing was deleted.
    a[33480]->trigger();  // the document's Delete Data asks first
    ASSERT_FALSE(dialogs.optionsAsked.empty());
    EXPECT_EQ(dialogs.optionsAsked.back().first, 248);
    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 5);
    // A click on the empty area below the rows is on no marked row, though one is marked.
    const QPoint empty = rowPoint(4) + QPoint(0, 3 * list->visualRect(list->tableModel().index(4, 0)).height());
    // Makes sure that the point, three row heights below the last row's centre, really hits no
    // row; otherwise the checks after it would test nothing.
    ASSERT_FALSE(list->indexAt(empty).isValid());
    QMenu below;
    list->fillContextMenu(below, empty, false);
    EXPECT_FALSE(actionsOf(below)[33480]->isEnabled());
    // A negative time stands for a click on no row.
    EXPECT_LT(list->clickedTime(), 0.0);

    // With Shift: the table exports of the unit type; the chosen one is the row's line.
    QMenu shifted;
    list->fillContextMenu(shifted, rowPoint(2), true);
    a = actionsOf(shifted);
    ASSERT_TRUE(a.count(33690));
    const std::vector<std::string> names = doc->tableExportNames();
    const auto at = std::find(names.begin(), names.end(), "Card");
    ASSERT_NE(at, names.end());
    // The copy entries are numbered from 33587 in the order of the export names. A missing entry
    // would come back from the map as null, which the check below catches before the pointer is
    // used.
    QAction* copyCard = a[33587 + static_cast<int>(at - names.begin())];
    ASSERT_NE(copyCard, nullptr);
    EXPECT_EQ(copyCard->text(), "Card");
    copyCard->trigger();
    ASSERT_EQ(dialogs.clipboard.size(), 1u);
    // Row 2 is A2, so its concentration of 7.00 ends the second line. The text has no line end
    // after it.
    EXPECT_EQ(dialogs.clipboard.front(), COleDateTimeSafe(s.A2).format("%c") + ";Lake\r\nDiatoms;7.00");
    // A time 0.001 days off, about 86 seconds, matches no row. The answer is an optional that
    // holds an empty text, not an optional without a value.
    EXPECT_EQ(doc->parts().tableExport.buildTableExport("Card", s.A2 + 0.001), std::optional<std::string>(""));  // no row at that time

    // When the parameter set of the row cannot be read, the clipboard keeps its content and
    // the user hears of it.
    auto renameUnit = [&](const char* from, const char* to) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string("update T_Unit set Name = '") + to + "' where Name = '" + from + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    renameUnit("KV-1", "KV-renamed");
    {
        testsupport::ScriptedMessageBox answers;
        // The menu is still alive, and its action still stands for the row clicked when it was
        // filled.
        copyCard->trigger();
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(90561));
    }
    EXPECT_EQ(dialogs.clipboard.size(), 1u);
    // The unit gets its old name back before the next command needs to find it in the file.
    renameUnit("KV-renamed", "KV-1");

    // With the depth filter on, nothing is offered for deletion.
    dialogs.depthAnswers = {{0, 1, 0.1}};
    // The seeded results carry no depth, so the filter empties the list, and the click near its
    // top left corner meets no row.
    ASSERT_TRUE(doc->runCommand(CZyntharDoc::DepthFilterCommand));
    QMenu filtered;
    list->fillContextMenu(filtered, QPoint(1, 1), false);
    EXPECT_FALSE(actionsOf(filtered)[33480]->isEnabled());
}

}  // namespace
