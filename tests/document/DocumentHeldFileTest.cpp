// The user's actions on a document's data while another program holds the database file: each
// one refused says that the database is busy, and the file keeps what it had.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "CommentDialogs.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ModelSession.h"
#include "model/ZynModelSessionHandler.h"
#include "support/CaptureStdout.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/SqliteWaits.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"

#include <QTreeWidgetItemIterator>

using namespace doctest;
using namespace modeltest;

namespace {

std::string en(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

// Every file of these tests is opened with SQLite's waits counted.
[[maybe_unused]] const bool kWaitsCounted = (testsupport::SqliteWaits::install(), true);

// A calculator that writes as the program's do: its result at `time` (by default the event's
// first) in one run, 200002 when the database refuses it; then `after` runs.
class WritingCalculator : public ZynModelSessionInterface {
public:
    explicit WritingCalculator(double time = 0.0, std::function<void()> after = {})
        : m_time(time), m_after(std::move(after)) {}
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override {
        if (!write(*event)) event->reportError(200002);
        if (m_after) m_after();
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    bool write(const DataEvent& event) {
        CZynImportModel writer;
        if (!writer.connect(event.getDBPath())) return false;
        try {
            ImportRun run(writer);
            const double time = m_time > 0.0 ? m_time : event.getBeginTime();
            if (!run || !writer.addData("KV-1", time, "ResultKVList", {{"conctotal", Variant(99.0)}})) return false;
            (void)run.commit();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    double m_time;
    std::function<void()> m_after;
};

class DocumentHeldFileTest : public CommentDocumentTest {
protected:
    const testsupport::ShortHeldFileWaits shorter{20};
    testsupport::CaptureStdout quiet;
    // The seeded file opened, its list shown; null when a step failed.
    CZyntharViewList* openList(CZyntharDoc*& doc) {
        doc = open(path);
        if (!doc || !waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; })) return nullptr;
        return viewsOf<CZyntharViewList>(*doc).front();
    }
};

TEST_F(DocumentHeldFileTest, AnActionThatAnotherProgramsHoldRefusesSaysBusyAndChangesNothing) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const std::string probeFile = tmp.file("held.kvf"), script = tmp.file("held.sql"), exported = tmp.file("copy.qdb");
    writeProbeFile(probeFile, 0, 3);
    const std::string broken = tmp.file("broken.kvf");
    writeFile(broken, "no kvf");
    writeFile(script, "update T_Unit set Name = 'KV-X' where Name = 'KV-2';\n");
    // What the actions would change.
    const auto stored = [&] {
        std::vector<std::string> out;
        for (const char* sql :
             {"select count(*) from T_Measurement",
              "select m.DateTime || ':' || c.comment0 from T_Comment_KV c join T_Measurement m using(ID_Measurement) order by 1",
              "select Name from T_Unit order by 1",
              "select Name || ':' || ifnull(Name_short, '') from T_Co_ViewProperty where Name like 'comment%' order by 1",
              "select count(*) from T_Map_Measurement_ParameterSet where ID_ParameterSet_used is not null",
              "select ifnull(group_concat(conctotal), '') from T_Result_KV"}) {
            for (std::string& row : rows(path, sql)) out.push_back(std::move(row));
        }
        return out;
    };
    const std::vector<std::string> before = stored();
    const std::string busy = en(40082);

    struct Action {
        const char* name;
        std::function<void()> run;
        std::string said;
        // The other programs that refuse it: one that reads keeps the file from being written,
        // one that writes also from being read (an import asks at its start then).
        bool whileRead, whileWritten;
    };
    const Action actions[] = {
        {"Delete Data",
         [&] {
             doc->getModel()->setSelection({0, 3}, false);
             comments.exportChoice = DocumentDialogsInterface::ExportChoice::MarkedOnly;
             (void)doc->runCommand(CZyntharDoc::DeleteData);
         },
         busy + "\n\n" + en(33484), true, true},
        {"File > Import", [&] { doc->parts().import.OnFileImportKvf({probeFile}); }, busy, true, false},
        {"File > Import of a broken and a good file", [&] { doc->parts().import.OnFileImportKvf({broken, probeFile}); },
         "Error in the import file '" + broken + "' :\n" + en(40087) + "\n\n" + busy, true, false},
        {"comment entry",
         [&] {
             comments.typed = {{0, "held"}};
             doc->editCommentsFor(s.A0);
         },
         busy, true, true},
        {"Comment Fields", [&] { (void)doc->runCommand(CZyntharDoc::CommentFields); }, busy, true, true},
        {"Recalculate",
         [&] {
             WritingCalculator calculator;
             ZynModelSessionHandler::getInstance()->registerSession(&calculator);
             (void)doc->runCommand(CZyntharDoc::RecalcCurrentParameters);
             ZynModelSessionHandler::getInstance()->unregisterSession(&calculator);
         },
         busy + "\n\n" + en(40012), true, true},
        {"Restore Original Parameters", [&] { (void)doc->runCommand(CZyntharDoc::RestoreOriginalParameters); },
         busy + "\n\n" + en(40012), true, true},
        {"Export (Database)",
         [&] {
             comments.saveFiles = {exported};
             (void)doc->runCommand(CZyntharDoc::SaveDataToDatabase);
         },
         busy, false, true},
        {"SQL Script",
         [&] {
             comments.files = {script};
             (void)doc->runCommand(CZyntharDoc::RunSqlScript);
         },
         busy, true, true},
    };
    for (const Action& action : actions) {
        for (const bool writes : {false, true}) {
            if (!(writes ? action.whileWritten : action.whileRead)) continue;
            SCOPED_TRACE(std::string(action.name) + (writes ? ", another program writes" : ", another program reads"));
            testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
            {
                const testsupport::OtherProgram other(path, writes);
                ASSERT_TRUE(other.holds());
                const testsupport::SqliteWaitSince waited;
                action.run();
                // The window waits for the file about a second at most (in the sleeps asked for,
                // at the tests' pace), not the busy timeout of each statement.
                EXPECT_LE(waited.ms(), platform::heldFileWaitMs(1000));
            }
            doc->getModel()->reload();  // what a read refused meanwhile left out
            EXPECT_EQ(answers.asked.empty() ? std::string() : answers.asked.back().text, action.said);
            EXPECT_EQ(stored(), before);
            EXPECT_FALSE(std::filesystem::exists(exported));
        }
    }
}

// Another program held the file long, and Delete Data waited that hold out and was refused; the
// hold has ended, and the program now commits for 100 ms every 150 ms. Delete Data a second
// later waits for those brief holds and is done.
TEST_F(DocumentHeldFileTest, DeleteDataAfterALongHoldEndedWaitsForAnotherProgramsBriefCommits) {
    const testsupport::ShortHeldFileWaits realPace(1);  // the other program's holds take real time
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const auto measurements = [&] { return rows(path, "select count(*) from T_Measurement").front(); };
    const std::string all = measurements();
    const auto deleteTwo = [&] {
        doc->getModel()->setSelection({0, 1}, false);
        comments.exportChoice = DocumentDialogsInterface::ExportChoice::MarkedOnly;
        (void)doc->runCommand(CZyntharDoc::DeleteData);
    };
    {
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
        const testsupport::OtherProgram other(path, true);
        ASSERT_TRUE(other.holds());
        deleteTwo();
        ASSERT_FALSE(answers.asked.empty());
        EXPECT_EQ(answers.asked.back().text.rfind(en(40082), 0), 0u);
    }
    EXPECT_EQ(measurements(), all);
    std::atomic<int> commits{0};
    std::atomic<bool> stop{false}, holding{false};
    std::thread writer([&] {
        sqlite3* w = nullptr;
        sqlite3_open(path.c_str(), &w);
        sqlite3_busy_timeout(w, testsupport::kEventBoundMs);
        sqlite3_exec(w, "CREATE TABLE IF NOT EXISTS OtherProgram(n)", nullptr, nullptr, nullptr);
        while (!stop) {
            holding = sqlite3_exec(w, "BEGIN IMMEDIATE; INSERT INTO OtherProgram VALUES(1);", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holding = false;
            if (sqlite3_exec(w, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) ++commits;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sqlite3_close(w);
    });
    // About a second of its commits, nothing of ours in between; Delete Data meets one of them.
    EXPECT_TRUE(waitFor([&] { return commits >= 7 && holding; }));
    testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
    deleteTwo();
    stop = true;
    writer.join();
    ASSERT_EQ(answers.asked.size(), 1u) << answers.asked.back().text;  // the question only
    EXPECT_EQ(std::stoi(measurements()), std::stoi(all) - 2);
}

// A reload that another program's hold refuses (a data event of the file while it is held)
// keeps what the list and the summary showed and says busy once (a device's data: not at all);
// the next reload once the file is free shows what was stored meanwhile.
TEST_F(DocumentHeldFileTest, AReloadThatAHoldRefusesKeepsTheShownRowsAndSaysBusyOnce) {
    CZyntharDoc* doc = nullptr;
    CZyntharViewList* list = openList(doc);
    ASSERT_NE(list, nullptr);
    doc->OnSummaryView();
    ASSERT_EQ(viewsOf<CZyntharViewSummary>(*doc).size(), 1u);
    CZyntharViewSummary* summary = viewsOf<CZyntharViewSummary>(*doc).front();
    // Every cell of the list, then every line of the summary.
    const auto shown = [&] {
        std::vector<std::string> out;
        ViewDefTableModel& table = list->tableModel();
        for (int r = 0; r < table.rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < table.columnCount(); ++c)
                line += table.data(table.index(r, c), Qt::DisplayRole).toString().toStdString() + "|";
            out.push_back(line);
        }
        for (QTreeWidgetItemIterator it(summary); *it; ++it) out.push_back((*it)->text(0).toStdString());
        return out;
    };
    const std::vector<std::string> before = shown();
    ASSERT_EQ(list->tableModel().rowCount(), 5);
    // The events of other writers of the file: a plain reload, and the range of a recalculation.
    // A device's own data (its recorder's event) shows no message over the running measurement:
    // the device says busy in its status line and publishes them again.
    const struct {
        int flags;
        std::size_t told;
    } cases[] = {{DataEvent::TimeRange, 1},
                 {DataEvent::TimeRange | DataEvent::ShowProgress, 1},
                 {DataEvent::DeviceData | DataEvent::TimeRange, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        DataEvent event;
        event.setFlags(c.flags);
        event.setUnitType("kv");
        event.setUnitName("KV-1");
        event.setBeginTime(s.A0);
        event.setEndTime(s.B1);
        event.setDBPath(path);
        testsupport::ScriptedMessageBox answers;
        {
            testsupport::HeldDatabase other(path);
            ASSERT_TRUE(other.held());
            doc->getDocSession()->reload(&event);
            EXPECT_EQ(shown(), before);
            EXPECT_EQ(doc->getModel()->getNumMeasurements(), 5);
        }
        ASSERT_EQ(answers.asked.size(), c.told);
        if (c.told) {
            EXPECT_EQ(answers.asked.front().text, en(40082));
        }
    }
    // Free again: a measurement stored meanwhile shows with the next reload, told nothing.
    {
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ImportRun run(writer);
        ASSERT_TRUE(run);
        ASSERT_EQ(writer.addMeasurement("KV-1", s.B1 + 1 / 1440.0, 1 / 1440.0, false), 1);
        (void)run.commit();
    }
    testsupport::ScriptedMessageBox answers;
    DataEvent event;
    event.setFlags(DataEvent::TimeRange);
    event.setUnitType("kv");
    event.setUnitName("KV-1");
    event.setDBPath(path);
    doc->getDocSession()->reload(&event);
    EXPECT_EQ(list->tableModel().rowCount(), 6);
    EXPECT_TRUE(answers.asked.empty());
}

// Two calculators of one recalculation: the first stores its result, then another program starts
// reading and the second's result meets its hold. Nothing of the recalculation is stored, the
// user is told busy once, and the list shows what it showed.
TEST_F(DocumentHeldFileTest, ARecalculationWhoseLaterCalculatorMeetsAHoldStoresNothingAndSaysBusy) {
    CZyntharDoc* doc = nullptr;
    CZyntharViewList* list = openList(doc);
    ASSERT_NE(list, nullptr);
    const auto results = [&] {
        return rows(path, "select m.DateTime || ':' || ifnull(r.conctotal, '') from T_Result_KV r join T_Measurement m"
                          " using(ID_Measurement) order by 1");
    };
    const std::vector<std::string> before = results();
    std::optional<testsupport::ReadingProgram> reader;
    WritingCalculator first(s.A0, [&] { reader.emplace(path); });
    WritingCalculator second(s.A2);
    ZynModelSessionHandler* handler = ZynModelSessionHandler::getInstance();
    handler->registerSession(&first);
    handler->registerSession(&second);
    testsupport::ScriptedMessageBox answers;
    (void)doc->runCommand(CZyntharDoc::RecalcCurrentParameters);
    handler->unregisterSession(&second);
    handler->unregisterSession(&first);
    ASSERT_TRUE(reader && reader->reading());
    reader.reset();
    EXPECT_EQ(results(), before);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked.front().text, en(40082) + "\n\n" + en(40012));
    EXPECT_EQ(list->tableModel().rowCount(), 5);
}

}  // namespace
