// Imports and online measurements of the handhelds into a real database file: the simulated
// handheld's parameters and stored data sets, measurements stored line by line with the
// calculators and the document following, and the failures a user meets.

#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "HandheldTestSupport.h"
#include "devices/handheld/HandheldDemo.h"
#include "platform/Tick.h"

using namespace handheldtest;
using testsupport::LinkedPty;
using testsupport::PtyPair;
using testsupport::ScriptedPeer;

namespace {

const char* kWendrikMeasurements =
    "select * from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = 'WD-12-345'";

std::string lastText(const testsupport::ScriptedMessageBox& box) {
    return box.asked.empty() ? std::string() : box.asked.back().text;
}

// What the user does in the progress window of a transfer ("132"), from the events the transfer
// lets run: `act` on the window once it shows (and `ready` holds), until it says it is done.
class OnProgressWindow {
public:
    explicit OnProgressWindow(std::function<bool(QWidget& window)> act, std::function<bool()> ready = [] { return true; }) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, act = std::move(act), ready = std::move(ready)] {
            if (m_done || !ready()) return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!m_done && w->objectName() == "132" && w->isVisible()) m_done = act(*w);
        });
        m_timer.start(0);
    }
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};

}  // namespace

TEST_F(HandheldTest, ParametersAndStoredDataSetsOfTheSimulatedHandheldReachTheDocument) {
    make(hhcmd::wendrik(), testClock);
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().isControlEnabled(CHandheldPage::ImportData));

    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(page().transfers().lastImportedCount(), 24) << lastText(messages);
    EXPECT_NE(lastText(messages).find("Device has 24 datasets,\n24 new datasets"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows(kWendrikMeasurements), 24);
    EXPECT_EQ(rows("select * from T_RawData_WD"), 24);
    EXPECT_EQ(rows("select * from T_Result_WD"), 24);
    EXPECT_GE(rows("select * from T_ParameterSet"), 1);
    EXPECT_GT(document->writes, 0);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // What is stored already is not imported again.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(page().transfers().lastImportedCount(), 0) << lastText(messages);
    EXPECT_EQ(rows(kWendrikMeasurements), 24);
    // Nor is it counted as new when "All data" writes every data set again.
    ASSERT_TRUE(polled());
    page().setCheckBox(CHandheldPage::AllData, true);
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(page().transfers().lastImportedCount(), 0) << lastText(messages);
    EXPECT_NE(lastText(messages).find("Device has 24 datasets,\n0 new datasets"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows(kWendrikMeasurements), 24);
    EXPECT_EQ(rows("select * from T_RawData_WD"), 24);
    page().setCheckBox(CHandheldPage::AllData, false);

    // The parameters alone.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportParams));
    EXPECT_EQ(lastText(messages), "Parameters have been updated successfully.");
}

TEST_F(HandheldTest, AParameterImportWithoutAConnectedHandheldIsNeverReportedAsSuccess) {
    make();
    EXPECT_GT(page().transfers().runParameterImport(), 0);
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportParams));
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_NE(lastText(messages), "Parameters have been updated successfully.");
    EXPECT_NE(lastText(messages).find("Import skipped"), std::string::npos) << lastText(messages);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    EXPECT_FALSE(control->isBusy());
}

TEST_F(HandheldTest, AHandheldThatStopsAnsweringBeforeAnImportLeavesNothingHalfWritten) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    auto peer = std::make_unique<ScriptedPeer>(pair.deviceEnd(), ScriptedHandheld().script(), settledTraffic());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    ScriptedHandheld silent;
    silent.answersHello = false;
    peer.reset();
    peer = std::make_unique<ScriptedPeer>(pair.deviceEnd(), silent.script(), settledTraffic());
    // An import, and a measurement's start (its parameter import first): the readiness check
    // waits a bounded time, then says why nothing happened.
    const std::pair<int, const char*> commands[] = {{CHandheldPage::ImportData, "Import skipped"},
                                                    {CHandheldPage::StartMeasurementCmd,
                                                     "Timeout while waiting for answer from device."}};
    for (auto [command, said] : commands) {
        SCOPED_TRACE(command);
        const std::size_t asked = messages.asked.size();
        ASSERT_TRUE(page().onCommand(command));
        ASSERT_EQ(messages.asked.size(), asked + 1);
        EXPECT_NE(lastText(messages).find(said), std::string::npos) << lastText(messages);
        EXPECT_FALSE(page().isMeasuring());
        EXPECT_EQ(rows("select * from T_Measurement"), 0);
        EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
        EXPECT_FALSE(control->isBusy());
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    }
}

TEST_F(HandheldTest, AHandheldPulledInTheMiddleOfAnImportLosesNothingStoredAndIsTakenBackWhenItReturns) {
    LinkedPty line(tmp.file("hh-line"), tmp.file("hh-device"));
    ASSERT_TRUE(line.start()) << "socat";
    std::atomic<bool> pull{false};
    std::atomic<bool> pulled{false};
    // The adapter is pulled when the second block of data sets is asked for.
    auto handheld = simulatedOnLine(hhcmd::wendrik(), 25, [&](const std::string& command) {
        if (!pull || command != "300 10 10") return true;
        pulled = true;
        line.stop();
        return false;
    });
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), handheld->script());
    make();
    page().choosePort(line.programEnd());
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    ASSERT_EQ(rows(kWendrikMeasurements), 25) << lastText(messages);
    const int sets = rows("select * from T_ParameterSet");

    ASSERT_TRUE(polled());
    page().setCheckBox(CHandheldPage::AllData, true);
    pull = true;
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    ASSERT_TRUE(pulled) << "the second block was never asked for";
    // The import ends on the hang-up and says why (not as a handheld that stopped answering).
    EXPECT_EQ(lastText(messages), "Import skipped: Error while reading the data.");
    EXPECT_EQ(page().view().getStatusText(), "Status: unconnected");
    EXPECT_EQ(rows(kWendrikMeasurements), 25);
    EXPECT_EQ(rows("select * from T_RawData_WD"), 25);
    EXPECT_EQ(rows("select * from T_ParameterSet"), sets);
    EXPECT_FALSE(control->isBusy());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // Plugged in again: the handheld is taken back.
    peer.reset();
    pull = false;
    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), handheld->script());
    ASSERT_TRUE(polled());
    EXPECT_EQ(control->getUnitName(), "WD-12-345");
}

TEST_F(HandheldTest, CancelInTheProgressWindowEndsAnImportWithNothingOfItStored) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    // Cancel is pressed in the progress window once the first block of data sets was read.
    std::atomic<int> blocks{0};
    auto handheld = simulatedOnLine(hhcmd::wendrik(), 25, [&](const std::string& command) {
        if (command.rfind("300 10 ", 0) != 0) return true;
        ++blocks;
        // A block takes its time on the line, as at the handheld's baud rate.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return true;
    });
    ScriptedPeer peer(pair.deviceEnd(), handheld->script(), settledTraffic());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    OnProgressWindow cancel(
        [](QWidget& window) {
            auto* button = window.findChild<QAbstractButton*>("2");
            if (button) button->click();
            return button != nullptr;
        },
        [&] { return blocks > 0; });
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    ASSERT_TRUE(cancel.done());
    EXPECT_LT(blocks, 3);  // the reading stopped
    EXPECT_EQ(lastText(messages), "Import skipped: Import aborted by user.");
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    EXPECT_EQ(rows("select * from T_RawData_WD"), 0);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // The next import goes ahead and takes all of them.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportData));
    EXPECT_EQ(rows("select * from T_Measurement"), 25) << lastText(messages);
    EXPECT_EQ(rows("select * from T_Result_WD"), 25);
}

// While the handheld sends its parameters and its data sets the database is free: the import
// holds the file for writing only once everything came, so another program writing the same
// database meanwhile is not kept waiting for the line.
TEST_F(HandheldTest, WhileTheHandheldSendsTheDatabaseIsFreeForAnotherProgram) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    std::atomic<int> asked{0}, heldWhileAsked{0};
    auto handheld = simulatedOnLine(hhcmd::wendrik(), 25, [&](const std::string&) {
        // Another program takes the file for writing, as at once as it can.
        sqlite3* other = nullptr;
        if (sqlite3_open(path.c_str(), &other) == SQLITE_OK) {
            ++asked;
            if (sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) ++heldWhileAsked;
        }
        sqlite3_close(other);
        return true;
    });
    ScriptedPeer peer(pair.deviceEnd(), handheld->script(), settledTraffic());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    for (const int command : {CHandheldPage::ImportParams, CHandheldPage::ImportData}) {
        SCOPED_TRACE(command);
        asked = 0;
        ASSERT_TRUE(polled());
        ASSERT_TRUE(page().onCommand(command));
        EXPECT_GT(asked, 0);
        EXPECT_EQ(heldWhileAsked, 0);
    }
    EXPECT_EQ(rows("select * from T_Measurement"), 25) << lastText(messages);
}

TEST_F(HandheldTest, ADatabaseHeldByAnotherWriterIsToldOnceAndNothingIsImported) {
    make(hhcmd::wendrik(), testClock);
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->reserveTransaction(path, "another writer"));
    for (const int command : {CHandheldPage::ImportParams, CHandheldPage::ImportData, CHandheldPage::StartMeasurementCmd}) {
        SCOPED_TRACE(command);
        messages.asked.clear();
        ASSERT_TRUE(polled());
        ASSERT_TRUE(page().onCommand(command));
        ASSERT_EQ(messages.asked.size(), 1u) << lastText(messages);
        EXPECT_EQ(lastText(messages).rfind("The database is busy", 0), 0u) << lastText(messages);
        EXPECT_FALSE(page().isMeasuring());
        EXPECT_FALSE(control->isBusy());
    }
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->releaseTransaction(path, "another writer"));
    ASSERT_TRUE(page().onCommand(CHandheldPage::ImportParams));
    EXPECT_EQ(lastText(messages), "Parameters have been updated successfully.");
}

TEST_F(HandheldTest, AnOnlineMeasurementIsStoredLineByLineWithTheDocumentFollowing) {
    // The simulated handheld on a clock eight times as fast: a data set every 125 ms.
    make(hhcmd::wendrik(), testClock);
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    EXPECT_EQ(page().view().getStatusText(), "Status: measuring");
    EXPECT_FALSE(page().isControlEnabled(CHandheldPage::PortCombo));
    ASSERT_TRUE(spin([&] { return rows(kWendrikMeasurements) >= 3; }));
    EXPECT_TRUE(document->autoUpdate);
    EXPECT_GE(document->writes, 3);  // one event per stored line
    control->stopMeasurement();
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_FALSE(document->autoUpdate);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    const int stored = rows(kWendrikMeasurements);
    EXPECT_EQ(rows("select * from T_RawData_WD"), stored);
    EXPECT_EQ(rows("select * from T_Result_WD"), stored);
    // Polling goes on after the stop.
    ASSERT_TRUE(polled());
}

// Data sets that wait for a file another program holds when the measurement is stopped are
// stored once it is free, with no data set after them.
TEST_F(HandheldTest, DataSetsWaitingForAHeldFileAtTheStopAreStoredOnceItIsFree) {
    make(hhcmd::wendrik(), testClock);
    page().choosePort("DEMO");
    ASSERT_TRUE(polled());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows(kWendrikMeasurements) >= 1; }));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(spin([&] { return control->recorder().pendingCount() >= 2; }));
    control->stopMeasurement();
    EXPECT_FALSE(page().isMeasuring());
    const std::size_t waiting = control->recorder().pendingCount();
    EXPECT_GE(waiting, 2u);
    EXPECT_NE(page().view().getStatusText().find("database busy"), std::string::npos) << page().view().getStatusText();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    const int before = rows(kWendrikMeasurements);
    ASSERT_TRUE(spin([&] { return control->recorder().pendingCount() == 0; }));
    EXPECT_EQ(rows(kWendrikMeasurements), before + static_cast<int>(waiting));
    EXPECT_EQ(rows("select * from T_Result_WD"), rows(kWendrikMeasurements));
}

TEST_F(HandheldTest, F6WhileAStartImportsTheParametersIsRememberedAndNoMeasurementFollows) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    // Each block of the parameter memory takes its time on the line, as at the handheld's baud rate.
    auto handheld = simulatedOnLine(hhcmd::wendrik(), 0, [](const std::string& command) {
        if (command.rfind("152 ", 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    });
    ScriptedPeer peer(pair.deviceEnd(), handheld->script(), settledTraffic());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    // F6 is pressed on the panel while the progress window of the parameter import is up.
    OnProgressWindow f6([&](QWidget&) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
        QApplication::sendEvent(control->getWindow(), &key);
        return true;
    });
    ASSERT_TRUE(page().onCommand(CHandheldPage::StartMeasurementCmd));
    ASSERT_TRUE(f6.done());
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_FALSE(control->isBusy());
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);  // the parameters came all the same
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // The next start is not held up by it.
    ASSERT_TRUE(polled());
    ASSERT_TRUE(page().onCommand(CHandheldPage::StartMeasurementCmd));
    EXPECT_TRUE(page().isMeasuring());
    control->stopMeasurement();
}

namespace {

// The page's dialogs answered by the test: the dump file chosen, nothing else.
class DumpClient : public CHandheldPageClientInterface {
public:
    void updateFromModel() override {}
    bool runCommentDialog(DBConnection*, const std::string&, std::vector<CommentEntry>&) override { return false; }
    FortschrittsanzeigeInterface* showTransferProgress(bool) override { return nullptr; }
    void showParamUtility(bool show) override { utilityShown = show; }
    std::string askDumpFile(bool) override { return file; }
    bool utilityShown = false;
    std::string file;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(HandheldTest, AParameterDumpIsTheHandheldsMemoryUnchangedAndGoesBackToTheHandheld) {
    for (const hhcmd::Family* family : {&hhcmd::wendrik(), &hhcmd::gowrin()}) {
        SCOPED_TRACE(family->unitCode);
        setUnitType(family->unitCode);
        make(*family, testClock);
        page().choosePort("DEMO");
        ASSERT_TRUE(polled());
        const std::string unitName = control->getUnitName();
        DumpClient client;
        client.file = tmp.file(std::string(family->unitCode) + ".bin");
        page().setClient(&client);
        // Without the utility window nothing is received.
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpReceive));
        EXPECT_FALSE(std::filesystem::exists(client.file));

        ASSERT_TRUE(page().onCommand(CHandheldPage::ParamUtility));
        EXPECT_TRUE(client.utilityShown);
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpReceive));
        EXPECT_FALSE(client.utilityShown);  // closed after every receive or send
        const std::string memory = fileBytes(client.file);
        EXPECT_TRUE(messages.asked.empty()) << lastText(messages);
        // The memory as the handheld keeps it: its words big-endian, the serial's low 16 bits in word 760.
        ASSERT_EQ(memory.size(), 8192u);
        const auto word = [&](std::size_t n) {
            return static_cast<unsigned>(static_cast<unsigned char>(memory[2 * n])) << 8 |
                   static_cast<unsigned char>(memory[2 * n + 1]);
        };
        EXPECT_EQ(word(0), 2577u);
        EXPECT_EQ(word(760), (family == &hhcmd::wendrik() ? handhelddemo::kWendrikSerial : handhelddemo::kGowrinSerial) & 0xFFFFu);

        ASSERT_TRUE(polled());
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParamUtility));
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpSend));
        EXPECT_TRUE(messages.asked.empty()) << lastText(messages);
        EXPECT_EQ(fileBytes(client.file), memory);
        // The handheld is identified again after it took the dump.
        ASSERT_TRUE(polled());
        EXPECT_EQ(control->getUnitName(), unitName);

        // A file that is not a memory of the handheld is refused with a message, nothing is sent.
        {
            std::ofstream(client.file, std::ios::binary | std::ios::trunc) << memory.substr(0, 100);
        }
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParamUtility));
        ASSERT_TRUE(page().onCommand(CHandheldPage::ParaDumpSend));
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(lastText(messages), "Unknown data format.");
        ASSERT_TRUE(polled());
        EXPECT_EQ(control->getUnitName(), unitName);
        messages.asked.clear();
        page().setClient(nullptr);
        control.reset();
    }
}
