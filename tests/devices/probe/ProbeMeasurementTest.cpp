// A probe measurement end to end: the panel identifies a scripted probe on a socat
// pseudo-terminal (or the simulated probe), stores its parameter set, starts the measurement
// and imports the result lines through the import model, with the probe calculators running
// on the data-change events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "DBCommon/Logger.h"
#include "ProbeTestApp.h"
#include "QuickProbeTransfers.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "comm/PtyPair.h"
#include "comm/SettledLine.h"
#include "comments/CommentConfigModel.h"
#include "comments/ZynKommentarParser.h"
#include "comments/ui/CommentEditDlg.h"
#include "comments/ui/KommentarComboBox.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeRepeats.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "model/RefusedResults.h"
#include "model/DataEvent.h"
#include "model/ModelTestSupport.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ui/ParamUtility.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/MfcParamSchemaLoader.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/FullDisk.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/SqliteWaits.h"
#include "support/TempDir.h"
#include "support/ShortHeldFileWaits.h"

using namespace testsupport;

namespace {

// Every file of these tests is opened with SQLite's waits counted.
[[maybe_unused]] const bool kWaitsCounted = (SqliteWaits::install(), true);

// A clock eight times as fast as the real one, for the simulated probe.
constexpr auto eightfoldClock = &testsupport::fasterClock<8>;

class TestDocument : public CProbeOnlineDocumentInterface {
public:
    explicit TestDocument(std::string path) : m_path(std::move(path)) {}
    std::string getOnlineDatabasePath() override { return m_path; }
    void setAutoUpdate(bool on) override { autoUpdate = on; }
    void onDataWritten() override {
        ++writes;
        if (written) written();
    }
    bool autoUpdate = false;
    std::function<void()> written;  // within the store that wrote
    std::atomic<int> writes{0};

private:
    std::string m_path;
};

// A probe on the line: parameters from the simulated probe's memory, the routine cycle
// answered, and on "140" the result lines of the script.
struct ScriptedProbe {
    int resultLines = 100;
    int garbledLine = -1;   // sent with a wrong checksum and never repeated
    int brokenLine = -1;    // a sound line without a time
    int silentAfter = -1;   // after this many result lines the probe answers nothing more
    int overlongBefore = -1;  // a line of 9,000 bytes before this result line
    bool simulatedProfile = false;  // the result lines carry the simulated probe's profile
    // Sent with a wrong checksum; a "NAK" makes the probe send the oldest of them not yet
    // repeated again, sound.
    std::set<int> damagedLines;
    bool nakAnswersNak = false;  // the first request for each repeat is answered by a NAK run
    int repeatDelayMs = 0;       // a repeat goes out this long after its request
    int linesPerSecond = 0;      // the probe's times in whole seconds, this many lines in each
    double firstPressure = 1.0;  // bar, of the first of those lines; one more in each after it
    bool endsItself = true;      // "141" after its result lines; else the stop's hello ends it
    bool damagedBeforeStop = false;  // the stop's hello finds one more line, damaged, on the way
    std::atomic<bool> silent{false};
    std::atomic<bool> startHeld{false};  // the answer to "140" waits while set (ten seconds at most)
    // Told each line before it is answered (set before the probe is connected).
    std::function<void(const std::string&)> heard;
    std::atomic<int> deletions{0};
    RecordMemory records;  // the stored records ("300" commands)
    ProbeInstrument instrument;

    // The time result line i carries, as the probe writes it.
    double lineTime(int i) const {
        if (linesPerSecond == 0) return RecordMemory::timeOf(i);
        char text[32];
        std::snprintf(text, sizeof text, "%.10f", 45000.0 + (i / linesPerSecond) / 86400.0);
        return std::strtod(text, nullptr);
    }
    // Result line i; its pressure tells it from the others.
    std::string resultLine(int i) const { return RecordMemory::recordLine(i, lineTime(i), firstPressure + i); }
    // A line sent damaged, to be repeated on the NAK.
    std::string damaged(const std::string& line) {
        std::lock_guard lock(owedMutex);
        owed.push_back(line);
        return withChecksum(line, true) + "\r";
    }
    std::mutex owedMutex;
    std::deque<std::string> owed;
    bool saidAgain = false;  // the probe's NAK run answered the request for the oldest repeat
    bool measuring = false;

    // Line i of the simulated probe's profile as the result line it sends.
    static std::string profileRecord(int i) {
        static const std::vector<std::string> profile = CKVDemoDataFactory().getMeasurementData();
        char time[32];
        std::snprintf(time, sizeof time, "%.10f", RecordMemory::timeOf(i));
        return std::string("555 C1 ") + time + " " + profile[static_cast<std::size_t>(i) % profile.size()];
    }

    ScriptedPeer::Script script() {
        auto parameters = bridgeTo(*instrument.connection);
        return [this, parameters](const std::string& line, ScriptedPeer& peer) {
            if (silent || line.empty()) return;
            if (heard) heard(line);
            if (line == "146 4") return peer.send("147 4 12.6\r");
            // Its clock is right: a start asks nothing about the time.
            if (const std::string clock = rightClockAnswer(line); !clock.empty()) return peer.send(clock);
            if (line.rfind("NAK", 0) == 0) {
                std::unique_lock lock(owedMutex);
                if (owed.empty()) return;
                if (nakAnswersNak && !std::exchange(saidAgain, true)) return peer.send("NAKNAKNAK\r");
                saidAgain = false;
                const std::string repeat = withChecksum(owed.front()) + "\r";
                owed.pop_front();
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(repeatDelayMs));
                peer.send(repeat);
                return;
            }
            if (line == "000" && measuring) {
                measuring = false;
                peer.send((damagedBeforeStop ? damaged(resultLine(resultLines)) : std::string()) + "141\r001\r");
                return;
            }
            if (line.rfind("300", 0) == 0) return records.answer(line, [&](const std::string& b) { peer.send(b); });
            if (line == "302 0") {
                records.records.clear();
                ++deletions;
                return peer.send("303\r");
            }
            if (line == "140") {
                for (int waited = 0; startHeld && waited < 10000; waited += 5) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // A start ends the running measurement first, as the probe does.
                std::string out = std::exchange(measuring, false) ? "141\r" : "";
                for (int i = 0; i < resultLines; ++i) {
                    if (i == silentAfter) {
                        peer.send(out);
                        silent = true;
                        return;
                    }
                    if (i == overlongBefore) out += std::string(9000, 'x') + "\r";
                    const std::string record =
                        i == brokenLine       ? std::string("555 C3 1")
                        : simulatedProfile    ? profileRecord(i)
                        : linesPerSecond      ? resultLine(i)
                                              : RecordMemory::recordLine(i, RecordMemory::timeOf(i));
                    out += damagedLines.count(i) ? damaged(record) : withChecksum(record, i == garbledLine) + "\r";
                }
                measuring = !endsItself;
                peer.send(out + (endsItself ? "141\r" : ""));
                return;
            }
            parameters(line, peer);
        };
    }
};

class ProbeMeasurementTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    void SetUp() override {
        ensureQtApp();
        ModelTest::SetUp();
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("unittype", Variant("kv"));
        registerParamConfigResources();
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        path = tmp.file("online.qdb");
        ASSERT_TRUE(copyTemplateDatabase(path));
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    void TearDown() override {
        control.reset();
        ZynKommentarParser::destroyInstance();
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        ZynDBSessionManager::destroyInstance();
        ZynAppControler::destroyInstance();
        CBlackListManager::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }

    // With `settled`, the panel's lines lead to the peer counted there: its answers take no time
    // on the panel's clocks (testsupport::SettledLine), and a transfer's progress comes however
    // late a busy machine lets it through.
    void make(TickSource tick = nullptr, std::shared_ptr<testsupport::LineTraffic> settled = nullptr) {
        DeviceControlContext context{.unitType = "kv", .tick = tick, .ports = [](bool) { return std::vector<std::string>{}; }};
        if (settled) {
            context.connection = [settled](const std::string&) -> std::unique_ptr<CConnectionInterface> {
                return std::make_unique<testsupport::SettledLine>(settled);
            };
        }
        control = std::make_unique<CKavrelscopeControl>(context, makeKavrelscopeControlWindow);
        // The page's timer runs twenty times as often: connect and reading cycle in a twentieth.
        page().setTimerInterval(5);
        if (!tick) control->setSimulatorClock(simulatorClock);
        // Transfers and the serial line pause a hundredth.
        control->setLinePause(&testsupport::fasterLinePause<100>);
        testsupport::quickProbeTransfers(page());
        if (settled) page().importer().device().link().timeouts().transferStallMs = testsupport::kEventBoundMs;
        auto doc = std::make_unique<TestDocument>(path);
        document = doc.get();
        control->setOnlineDocument(std::move(doc));
    }
    CKavrelscopeControlMain& page() { return *control->getMainPage(); }
    bool spin(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
        return spinUntil(condition, boundMs, [this] { (void)control->doIdleProcessing(); });
    }
    // Connected, and the page through one reading cycle (the probe is ready).
    void connect(const std::string& settings) {
        ASSERT_TRUE(control->open(settings));
        ASSERT_TRUE(spin([&] { return control->isConnected(-1) && page().isDeviceReady() && !control->isBusy(); }));
    }
    int rows(const std::string& sql) { return count(path, sql, {}); }
    // A measurement of six lines (the first at 0.95 bar, the air pressure taken from it) has
    // ended, its lines waiting for the file another program (`other`) holds.
    void linesWaitForAHeldFile(sqlite3*& other) {
        scriptedProbe.resultLines = 6;
        scriptedProbe.linesPerSecond = 1;
        scriptedProbe.firstPressure = 0.95;
        ASSERT_NO_FATAL_FAILURE(connectScripted());
        page().setCheckBox(CKavrelscopeControlMain::AirpressureFromFirstData, true);
        // Started, the probe's answer (its lines) held back until another program has the file.
        scriptedProbe.startHeld = true;
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        scriptedProbe.startHeld = false;
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        ASSERT_EQ(page().getPendingLineCount(), 6u);
    }
    // The panel and the scripted probe gone, with its line.
    void dropScripted() {
        control.reset();
        scriptedPeer.reset();
        scriptedLine.reset();
    }
    // The panel connected to the fixture's scripted probe on a pseudo-terminal.
    // Settled: the scripted probe's answers take no time on the panel's clocks (not for a test
    // whose probe answers late on purpose).
    void connectScripted(TickSource tick = nullptr, bool settled = false) {
        scriptedLine = std::make_unique<PtyPair>();
        ASSERT_TRUE(scriptedLine->ok()) << "socat";
        auto traffic = settled ? std::make_shared<testsupport::LineTraffic>() : nullptr;
        scriptedPeer = std::make_unique<ScriptedPeer>(scriptedLine->deviceEnd(), scriptedProbe.script(), traffic);
        make(tick, traffic);
        connect("name:" + scriptedLine->programEnd() + ";baudrate:19200");
    }

    std::string path;
    ScriptedMessageBox messages;
    std::unique_ptr<CKavrelscopeControl> control;
    TestDocument* document = nullptr;
    ScriptedProbe scriptedProbe;  // outlives the peer that answers with it
    std::unique_ptr<PtyPair> scriptedLine;
    std::unique_ptr<ScriptedPeer> scriptedPeer;
};

}  // namespace

TEST_F(ProbeMeasurementTest, AHundredResultLinesBecomeAHundredMeasurementsWithResults) {
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    EXPECT_EQ(control->getUnitName(), "KV-17-09");

    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().getState() == CKavrelscopeControlMain::Measuring; }));
    EXPECT_TRUE(document->autoUpdate);
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_FALSE(document->autoUpdate);
    EXPECT_GT(document->writes.load(), 0);

    EXPECT_EQ(rows("select * from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = 'KV-17-09'"), 100);
    EXPECT_EQ(rows("select * from T_RawData_KV"), 100);
    EXPECT_EQ(rows("select * from T_Result_KV"), 100);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);
    EXPECT_TRUE(control->isConnected(-1));
}

// The simulated probe's profile as the calculators take it with its own parameter memory: no
// depth above the surface, every line's signals explained by the fit set, the first as well,
// with algae in several classes.
TEST_F(ProbeMeasurementTest, TheSimulatedProbesProfileFitsItsParameterMemoryFromTheFirstLine) {
    scriptedProbe.simulatedProfile = true;
    scriptedProbe.resultLines = static_cast<int>(CKVDemoDataFactory().getMeasurementData().size());
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().getState() == CKavrelscopeControlMain::Measuring; }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }, 60000));
    ASSERT_EQ(rows("select * from T_Result_KV"), scriptedProbe.resultLines);
    EXPECT_EQ(rows("select * from T_Result_KV where depth is null or depth < 0"), 0);
    EXPECT_EQ(std::stod(scalar(path, "select min(depth) from T_Result_KV")), 0.0);
    EXPECT_EQ(rows("select * from T_Result_KV where chisquare is null or chisquare > 5"), 0)
        << scalar(path, "select max(chisquare) from T_Result_KV");
    // The first line: some 18 µg/l, no class more than half of it.
    const std::string first = "(select min(DateTime) from T_Measurement)";
    const auto value = [&](const std::string& column) {
        return std::stod(scalar(path, "select " + column + " from T_Result_KV r, T_Measurement m where "
                                      "r.ID_Measurement = m.ID_Measurement and m.DateTime = " + first));
    };
    const double total = value("conctotal");
    EXPECT_GT(total, 12.0);
    EXPECT_LT(total, 25.0);
    for (int c = 0; c < 4; ++c) EXPECT_LT(value("conc" + std::to_string(c)), total / 2) << c;
}

TEST_F(ProbeMeasurementTest, AGarbledOrBrokenLineIsRejectedAndTheOthersAreStored) {
    for (bool byChecksum : {true, false}) {
        SCOPED_TRACE(byChecksum ? "checksum" : "no time");
        PtyPair pty;
        ASSERT_TRUE(pty.ok()) << "socat";
        ScriptedProbe probe;
        probe.resultLines = 20;
        (byChecksum ? probe.garbledLine : probe.brokenLine) = 7;
        ScriptedPeer peer(pty.deviceEnd(), probe.script());
        ASSERT_TRUE(copyTemplateDatabase(path));
        make(eightfoldClock);
        connect("name:" + pty.programEnd() + ";baudrate:19200");
        // On the eightfold clock a busy machine can hold the peer past the silence limit; only the
        // bad line is under test here.
        page().measurement().setSilenceLimit(60000);
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
        EXPECT_EQ(rows("select * from T_Measurement"), 19);
        EXPECT_EQ(count(path, "select * from T_Measurement where DateTime = ?", {Variant(RecordMemory::timeOf(7))}), 0);
        EXPECT_EQ(count(path, "select * from T_Measurement where DateTime = ?", {Variant(RecordMemory::timeOf(8))}), 1);
        control.reset();
        // A line that came whole but cannot be read is kept whole beside the database, and so is
        // a damaged one whose repeat never came, as received and marked as damaged.
        const std::vector<RefusedResults::Record> refused = RefusedResults::read(ResultRecorder::refusedLinesFile(path));
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused.front().result, byChecksum ? withChecksum(RecordMemory::recordLine(7, RecordMemory::timeOf(7)), true)
                                                     : std::string("555 C3 1"));
        EXPECT_EQ(refused.front().reason, byChecksum ? "a damaged line whose repeat did not come" : "its text cannot be read");
        std::filesystem::remove(ResultRecorder::refusedLinesFile(path));
    }
}

TEST_F(ProbeMeasurementTest, AProbeThatFallsSilentLeavesItsMeasurementsAndShowsTheLostConnection) {
    // The page counts the silence on a clock the test puts forward; the line keeps real time.
    using Clock = testsupport::ShiftedClock<struct FallsSilent>;
    scriptedProbe.silentAfter = 30;
    ASSERT_NO_FATAL_FAILURE(connectScripted(&Clock::now));
    page().measurement().setSilenceLimit(1500);
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring() && rows("select * from T_Measurement") == 30; }));
    Clock::advance(1600);
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_EQ(page().getPendingLineCount(), 0u);
    EXPECT_EQ(rows("select * from T_Measurement"), 30);
    EXPECT_EQ(rows("select * from T_RawData_KV"), 30);
    EXPECT_FALSE(control->isConnected(-1));
    EXPECT_EQ(page().view().statusText(), "Status: searching for device");
    // The database is free again for other writers.
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(ProbeMeasurementTest, ASilentProbeIsNoticedAfterAFewOfItsMeasuringIntervals) {
    // The page counts the silence on a clock the test puts forward; the line keeps real time.
    using Clock = testsupport::ShiftedClock<struct SilentProbe>;
    scriptedProbe.silentAfter = 30;
    scriptedProbe.instrument.setWord(36, 1);  // "minterval": one measurement a second
    ASSERT_NO_FATAL_FAILURE(connectScripted(&Clock::now));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring() && rows("select * from T_Measurement") == 30; }));
    const std::uint32_t lastLine = Clock::now();
    EXPECT_EQ(page().measurement().measuringInterval(), 1);
    const std::uint32_t limit = page().measurement().silenceLimit();
    EXPECT_EQ(limit, 3000u);
    // A second short of the limit the probe still measures, a few of the page's ticks on.
    Clock::advance(limit - 1000);
    const unsigned ticks = page().polling().ticksRun();
    ASSERT_TRUE(spin([&] { return page().polling().ticksRun() >= ticks + 3 || !page().isMeasuring(); }));
    EXPECT_TRUE(page().isMeasuring()) << Clock::now() - lastLine << " ms after the last line";
    // Past it, the probe counts as lost.
    Clock::advance(2000);
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_GE(Clock::now() - lastLine, ProbeMeasurementRun::kMinSilenceMs);
    EXPECT_EQ(rows("select * from T_Measurement"), 30);
    EXPECT_FALSE(control->isConnected(-1));
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(ProbeMeasurementTest, AStoreThatTakesLongerThanTheSilenceDoesNotCountAsTheProbesSilence) {
    // The page counts the silence on a clock the test puts forward; the line keeps real time.
    using Clock = testsupport::ShiftedClock<struct SlowStore>;
    modeltest::LogCapture log;
    scriptedProbe.resultLines = 40;
    ASSERT_NO_FATAL_FAILURE(connectScripted(&Clock::now));
    page().measurement().setSilenceLimit(1500);
    // The first store holds the page for longer than the silence limit (a slow or full disk),
    // while the probe's lines wait on the line.
    bool slowed = false;
    document->written = [&] {
        if (page().isMeasuring() && !std::exchange(slowed, true)) Clock::advance(5000);
    };
    control->startMeasurement(1);
    // No idle step from outside: the page stores when ten lines wait, within its tick.
    ASSERT_TRUE(spinUntil([&] { return page().isMeasuring(); }, testsupport::kEventBoundMs, {}));
    ASSERT_TRUE(spinUntil([&] { return !page().isMeasuring(); }, testsupport::kEventBoundMs, {}));
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    EXPECT_TRUE(slowed);
    EXPECT_EQ(rows("select * from T_Measurement"), 40);
    EXPECT_TRUE(control->isConnected(-1));
    EXPECT_EQ(log.text().find("connection lost"), std::string::npos);
}

TEST_F(ProbeMeasurementTest, AResultTheDatabaseRefusesIsKeptBesideItAndShownOnThePanel) {
    scriptedProbe.resultLines = 20;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string trigger = "CREATE TRIGGER refuse_seven BEFORE INSERT ON T_Measurement WHEN NEW.DateTime BETWEEN " +
                                    std::to_string(RecordMemory::timeOf(7) - 1e-4) + " AND " +
                                    std::to_string(RecordMemory::timeOf(7) + 1e-4) + " BEGIN SELECT RAISE(ABORT, 'no'); END";
        EXPECT_EQ(sqlite3_exec(db, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement where DateTime > 44999"), 19);
    const std::vector<RefusedResults::Record> refused = RefusedResults::read(path + ".refused.txt");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].result, RecordMemory::recordLine(7, RecordMemory::timeOf(7)));
    EXPECT_EQ(refused[0].reason, "no");
    EXPECT_NE(page().view().statusText().find("1 result(s) not stored, kept in " + path + ".refused.txt"),
              std::string::npos);
}

TEST_F(ProbeMeasurementTest, LinesSentWhileTheDiskIsFullAreKeptWholeAndTheLinesAfterRoomReturnsAreStored) {
    modeltest::LogCapture log;
    scriptedProbe.resultLines = 40;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    const std::string refusedFile = path + ".refused.txt";
    std::string status;
    {
        // The probe's answer (its lines) held back until the disk is full: before the first line
        // is stored neither the database nor the file beside it can grow.
        scriptedProbe.startHeld = true;
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        FullDisk full;
        ASSERT_TRUE(full.full());
        scriptedProbe.startHeld = false;
        ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
        status = page().view().statusText();
        EXPECT_GT(control->recorder().unsavedRefusedCount(), 0u);
    }
    // The panel names the refusal and the database's own reason.
    EXPECT_NE(status.find("not stored, kept in memory only"), std::string::npos) << status;
    EXPECT_TRUE(status.find("disk I/O error") != std::string::npos || status.find("disk is full") != std::string::npos)
        << status;
    EXPECT_EQ(log.text().find("connection lost"), std::string::npos);

    // Room again: the lines kept in memory go whole to their file, though the probe sends no more.
    ASSERT_TRUE(spin([&] { return control->recorder().unsavedRefusedCount() == 0; }));
    std::vector<std::string> refused;
    for (const RefusedResults::Record& r : RefusedResults::read(refusedFile)) refused.push_back(r.result);
    for (int i = 0; i < 40; ++i) {
        const bool stored = count(path, "select * from T_Measurement where DateTime = ?", {Variant(RecordMemory::timeOf(i))}) == 1;
        const bool kept = std::find(refused.begin(), refused.end(), RecordMemory::recordLine(i, RecordMemory::timeOf(i))) !=
                          refused.end();
        EXPECT_NE(stored, kept) << "line " << i;
    }
    EXPECT_NE(page().view().statusText().find("kept in " + refusedFile), std::string::npos);

    // With room the next measurement's lines are all stored.
    const int before = rows("select * from T_Measurement");
    scriptedProbe.resultLines = 45;
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), before + 45);
}

TEST_F(ProbeMeasurementTest, ACalculationThatFailsAtEveryStoreIsShownOnceInAMeasurement) {
    scriptedProbe.resultLines = 40;
    // The database takes the lines but not their results (as a disk with a few pages left).
    execElsewhere(path, "CREATE TRIGGER refuse BEFORE INSERT ON T_Result_KV BEGIN SELECT RAISE(ABORT, 'full'); END");
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 40);
    ASSERT_GE(document->writes, 2);  // more than one store failed its calculation
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].icon, platform::MessageIcon::Error);
}

TEST_F(ProbeMeasurementTest, AnOverlongLineFromTheProbeTakesNoResultLineWithIt) {
    scriptedProbe.resultLines = 20;
    scriptedProbe.overlongBefore = 7;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 20);
    EXPECT_EQ(count(path, "select * from T_Measurement where DateTime = ?", {Variant(RecordMemory::timeOf(7))}), 1);
    EXPECT_TRUE(control->isConnected(-1));
}

namespace {

bool sent(ScriptedPeer& peer, const std::string& command) {
    const std::vector<std::string> lines = peer.lines();
    return std::find(lines.begin(), lines.end(), command) != lines.end();
}

}  // namespace

// Every third line arrives damaged and is repeated after lines of newer probe times (four
// lines in each probe second): each is stored once, with its own values, in its own probe
// second, at the tenth after those its second gave before it came.
TEST_F(ProbeMeasurementTest, LinesRepeatedAfterNewerOnesAreStoredInTheirOwnSecondWithTheirValues) {
    constexpr int kLines = 24;
    scriptedProbe.resultLines = kLines;
    scriptedProbe.linesPerSecond = 4;
    scriptedProbe.endsItself = false;
    for (int i = 2; i < kLines; i += 3) scriptedProbe.damagedLines.insert(i);
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == kLines; })) << rows("select * from T_Measurement");
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), kLines);
    // The lines come in this order: the sound ones, then the repeats, which the probe sends
    // once its lines are out.
    std::vector<int> arrival;
    for (int i = 0; i < kLines; ++i)
        if (!scriptedProbe.damagedLines.count(i)) arrival.push_back(i);
    arrival.insert(arrival.end(), scriptedProbe.damagedLines.begin(), scriptedProbe.damagedLines.end());
    std::map<double, int> tenths;  // given so far per probe second
    for (int i : arrival) {
        const double time = scriptedProbe.lineTime(i) + tenths[scriptedProbe.lineTime(i)]++ / 864000.0;
        EXPECT_EQ(count(path, "select * from T_Measurement m, T_RawData_KV r where r.ID_Measurement = m.ID_Measurement "
                              "and abs(m.DateTime - ?) < 1e-8 and r.pressure = ?",
                        {Variant(time), Variant(1.0 + i)}),
                  1)
            << "line " << i;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".refused.txt"));
}

// The last line before the measurement's end arrives damaged; its repeat comes after the
// probe's end (its "141", or its answer to the user's stop) and is stored.
TEST_F(ProbeMeasurementTest, TheRepeatOfALineDamagedJustBeforeTheEndIsStored) {
    for (bool byUser : {true, false}) {
        SCOPED_TRACE(byUser ? "stopped by the user" : "ended by the probe");
        ASSERT_TRUE(copyTemplateDatabase(path));
        scriptedProbe.resultLines = 10;
        scriptedProbe.linesPerSecond = 1;
        scriptedProbe.endsItself = !byUser;
        scriptedProbe.damagedBeforeStop = byUser;
        scriptedProbe.damagedLines = byUser ? std::set<int>{} : std::set<int>{9};
        const int lines = byUser ? 11 : 10;
        ASSERT_NO_FATAL_FAILURE(connectScripted());
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        if (byUser) {
            ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 10; }));
            control->stopMeasurement();
        }
        ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
        EXPECT_EQ(rows("select * from T_Measurement"), lines);
        EXPECT_EQ(count(path, "select * from T_Measurement m, T_RawData_KV r where r.ID_Measurement = m.ID_Measurement "
                              "and m.DateTime = ? and r.pressure = ?",
                        {Variant(scriptedProbe.lineTime(lines - 1)), Variant(1.0 * lines)}),
                  1);
        dropScripted();
    }
}

namespace {

// The damaged lines kept in the refused-lines file, as received.
std::vector<std::string> keptDamaged(const std::string& file) {
    std::vector<std::string> lines;
    for (const RefusedResults::Record& r : RefusedResults::read(file)) {
        if (r.reason == "a damaged line whose repeat did not come") lines.push_back(r.result);
    }
    return lines;
}

}  // namespace

// A damaged line whose repeat does not come is not lost without a trace: when the probe ignores
// the request (the line before its end), when the repeat comes after the end's wait, when the line
// is pulled or the panel closes while it is owed. It is logged and kept as received in the
// refused-lines file, marked as damaged, and the panel counts it; no row holds it.
TEST_F(ProbeMeasurementTest, ADamagedLineWhoseRepeatDoesNotComeIsKeptAsReceivedAndToldOf) {
    enum class End { ByProbe, RepeatLate, LinePulled, PanelClosed };
    for (End end : {End::ByProbe, End::RepeatLate, End::LinePulled, End::PanelClosed}) {
        SCOPED_TRACE(static_cast<int>(end));
        modeltest::LogCapture log;
        ASSERT_TRUE(copyTemplateDatabase(path));
        std::filesystem::remove(ResultRecorder::refusedLinesFile(path));
        LinkedPty line(tmp.file("probe-line"), tmp.file("probe-device"));
        ASSERT_TRUE(line.start()) << "socat";
        ScriptedProbe probe;
        probe.resultLines = 10;
        probe.endsItself = end == End::ByProbe || end == End::RepeatLate;
        if (end == End::RepeatLate) {
            probe.damagedLines = {9};
            probe.repeatDelayMs = 1000;
        } else {
            probe.garbledLine = 9;  // its request is not answered
        }
        auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), probe.script());
        make();
        ASSERT_NO_FATAL_FAILURE(connect("name:" + line.programEnd() + ";baudrate:19200"));
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 9 && sent(*peer, "NAKNAKNAKNAKNAK"); }));
        if (end == End::LinePulled) {
            peer.reset();
            line.stop();
        }
        if (end == End::PanelClosed) {
            control.reset();
        } else {
            ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
        }
        const std::string refusedFile = ResultRecorder::refusedLinesFile(path);
        const std::string received = withChecksum(RecordMemory::recordLine(9, RecordMemory::timeOf(9)), true);
        EXPECT_EQ(keptDamaged(refusedFile), std::vector<std::string>{received});
        EXPECT_EQ(RefusedResults::count(refusedFile), 1u);
        // With the time its line carries, however the measurement ended.
        const std::vector<RefusedResults::Record> kept = RefusedResults::read(refusedFile);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(RefusedResults::timeText(kept[0].time), RefusedResults::timeText(RecordMemory::timeOf(9)));
        EXPECT_NE(log.text().find("damaged line not repeated, kept as received in " + refusedFile + ": " + received),
                  std::string::npos)
            << log.text();
        if (control) {
            EXPECT_NE(page().view().statusText().find("1 result(s) not stored, kept in " + refusedFile +
                                                      ": a damaged line whose repeat did not come"),
                      std::string::npos)
                << page().view().statusText();
        }
        if (end == End::RepeatLate) {
            ASSERT_TRUE(spin([&] { return probe.owed.empty(); }));
        }
        EXPECT_EQ(rows("select * from T_Measurement"), 9);
        EXPECT_EQ(count(path, "select * from T_Measurement where DateTime = ?", {Variant(RecordMemory::timeOf(9))}), 0);
        control.reset();
        peer.reset();
    }
}

// While the probe measures on, a damaged line whose repeat has not come after ten further lines
// and ten seconds is kept then, once; before that its repeat may still come.
TEST_F(ProbeMeasurementTest, ADamagedLineNotRepeatedAfterTenLinesAndTenSecondsIsKeptWhileTheProbeMeasuresOn) {
    using Clock = testsupport::ShiftedClock<struct RepeatOverdue>;
    scriptedProbe.resultLines = 20;
    scriptedProbe.garbledLine = 2;
    scriptedProbe.endsItself = false;
    ASSERT_NO_FATAL_FAILURE(connectScripted(&Clock::now));
    page().measurement().setSilenceLimit(600000);
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 19; }));
    const std::string refusedFile = ResultRecorder::refusedLinesFile(path);
    const std::string received = withChecksum(RecordMemory::recordLine(2, RecordMemory::timeOf(2)), true);
    Clock::advance(ProbeRepeats::kWaitMs - 5000);
    const unsigned ticks = page().polling().ticksRun();
    ASSERT_TRUE(spin([&] { return page().polling().ticksRun() >= ticks + 3; }));
    EXPECT_FALSE(std::filesystem::exists(refusedFile));
    Clock::advance(5000);
    ASSERT_TRUE(spin([&] { return std::filesystem::exists(refusedFile); }));
    EXPECT_TRUE(page().isMeasuring());
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(keptDamaged(refusedFile), std::vector<std::string>{received});
        EXPECT_EQ(RefusedResults::count(refusedFile), 1u);
    EXPECT_EQ(rows("select * from T_Measurement"), 19);
}

// The probe answers the program's request for a repeat with a NAK run of its own: the request
// goes again (not the start command, which would end its measurement), the measurement goes on
// and the line is stored.
TEST_F(ProbeMeasurementTest, ANakRunAnsweringTheRequestForARepeatGetsTheRequestAgainAndTheMeasurementGoesOn) {
    scriptedProbe.resultLines = 10;
    scriptedProbe.linesPerSecond = 1;
    scriptedProbe.endsItself = false;
    scriptedProbe.damagedLines = {4};
    scriptedProbe.nakAnswersNak = true;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 10 || !page().isMeasuring(); }));
    EXPECT_TRUE(page().isMeasuring());
    const std::vector<std::string> lines = scriptedPeer->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "140"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "NAKNAKNAKNAKNAK"), 2);
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 10);
    EXPECT_EQ(count(path, "select * from T_Measurement m, T_RawData_KV r where r.ID_Measurement = m.ID_Measurement "
                          "and m.DateTime = ? and r.pressure = ?",
                    {Variant(scriptedProbe.lineTime(4)), Variant(5.0)}),
              1);
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
}

// The probe's lines are read as they arrive: a damaged one is asked again at once, also when
// no tick comes for a long time.
TEST_F(ProbeMeasurementTest, ADamagedLineIsAskedAgainAsItArrivesNotAtTheNextTick) {
    scriptedProbe.resultLines = 1;
    scriptedProbe.endsItself = false;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 1; }));
    page().setTimerInterval(600000);
    scriptedPeer->send(scriptedProbe.damaged(scriptedProbe.resultLine(1)));
    ASSERT_TRUE(spin([&] { return sent(*scriptedPeer, "NAKNAKNAKNAKNAK"); }));
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") == 2; }));
    EXPECT_EQ(count(path, "select * from T_Measurement where DateTime = ?", {Variant(scriptedProbe.lineTime(1))}), 1);
}

// A live line whose time the database holds already (the probe sends the lines of a stored
// measurement again, here after the program started anew) is not dropped without a word: it
// goes whole into the refused-lines file, and the log and the panel say why.
TEST_F(ProbeMeasurementTest, ALiveLineWhoseTimeIsStoredAlreadyIsSetAsideWholeAndSaidSo) {
    modeltest::LogCapture log;
    scriptedProbe.resultLines = 10;
    for (int run = 0; run < 2; ++run) {
        dropScripted();
        ASSERT_NO_FATAL_FAILURE(connectScripted());
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_TRUE(spin([&] { return !page().isMeasuring() && page().getPendingLineCount() == 0; }));
        EXPECT_EQ(rows("select * from T_Measurement"), 10);
    }
    std::vector<std::string> refused;
    for (const RefusedResults::Record& r : RefusedResults::read(path + ".refused.txt")) refused.push_back(r.result);
    ASSERT_EQ(refused.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(refused[static_cast<std::size_t>(i)], RecordMemory::recordLine(i, RecordMemory::timeOf(i)));
    EXPECT_NE(log.text().find("result not stored (a measurement of its time is stored already), it stays in " + path +
                              ".refused.txt (more are counted): " + refused[0]),
              std::string::npos)
        << log.text();
    EXPECT_NE(page().view().statusText().find("10 result(s) not stored, kept in " + path +
                                              ".refused.txt: a measurement of its time is stored already"),
              std::string::npos)
        << page().view().statusText();
}

TEST_F(ProbeMeasurementTest, AProbeThatFallsSilentMeasuresAgainWhenItSpeaksAgainUnlessStoppedMeanwhile) {
    // The page counts the silence on a clock the test puts forward; the line keeps real time.
    using Clock = testsupport::ShiftedClock<struct SpeaksAgain>;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped while silent" : "left as it was");
        PtyPair pty;
        ASSERT_TRUE(pty.ok()) << "socat";
        ScriptedProbe probe;
        probe.silentAfter = 30;
        ScriptedPeer peer(pty.deviceEnd(), probe.script());
        ASSERT_TRUE(copyTemplateDatabase(path));
        make(&Clock::now);
        ASSERT_NO_FATAL_FAILURE(connect("name:" + pty.programEnd() + ";baudrate:19200"));
        page().measurement().setSilenceLimit(1500);
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring() && rows("select * from T_Measurement") == 30; }));
        Clock::advance(1600);
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        EXPECT_FALSE(control->isConnected(-1));
        EXPECT_EQ(rows("select * from T_Measurement"), 30);
        if (stopped) control->stopMeasurement();  // F6 while the probe is away

        // It speaks again: identified, and the measurement that ran starts again.
        probe.silentAfter = -1;
        probe.resultLines = 3;
        probe.silent = false;
        const auto starts = [&] {
            const std::vector<std::string> lines = peer.lines();
            return std::count(lines.begin(), lines.end(), "140");
        };
        if (!stopped) {
            ASSERT_TRUE(spin([&] { return starts() == 2; }));
            // Its three lines (times it sent before) and the end of its measurement.
            ASSERT_TRUE(spin([&] { return !page().isMeasuring() && !control->isBusy(); }));
            EXPECT_TRUE(control->isConnected(-1));
        } else {
            ASSERT_TRUE(spin([&] { return control->isConnected(-1) && page().isDeviceReady() && !control->isBusy(); }));
            const unsigned ticks = page().polling().ticksRun();
            ASSERT_TRUE(spin([&] { return page().polling().ticksRun() >= ticks + 40; }));
            EXPECT_FALSE(page().isMeasuring());
            EXPECT_EQ(starts(), 1);
            EXPECT_EQ(rows("select * from T_Measurement"), 30);
        }
        control.reset();
    }
}

TEST_F(ProbeMeasurementTest, F5WhileTheCalibrationTabIsShownStartsNothingAndThePanelSaysWhy) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    QWidget* window = control->getWindow();
    ASSERT_NE(window, nullptr);
    auto* notice = window->findChild<QLabel*>("startNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isHidden());
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);

    control->activatePage(CKavrelscopeControl::CalibrationPage);
    QApplication::sendEvent(window, &f5);
    ASSERT_TRUE(spin([&] { return !notice->isHidden(); }));
    EXPECT_EQ(notice->text().toStdString(),
              "No measurement starts while the tab \"Calibrations\" is shown: show the tab \"Main\", then start the "
              "measurement.");
    EXPECT_FALSE(page().isMeasuring());

    // The main tab shown again, the notice goes and F5 starts the measurement.
    control->activatePage(CKavrelscopeControl::MainPage);
    ASSERT_TRUE(spin([&] { return notice->isHidden(); }));
    QApplication::sendEvent(window, &f5);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    EXPECT_TRUE(notice->isHidden());
    control->stopMeasurement();
}

TEST_F(ProbeMeasurementTest, ALostLineIsShownAtOnceAndTheProbeIsTakenBackWhenItReturns) {
    LinkedPty line(tmp.file("probe-line"), tmp.file("probe-device"));
    ASSERT_TRUE(line.start()) << "socat";
    scriptedProbe.silentAfter = 20;  // the probe measures on without sending more
    scriptedProbe.instrument.setWord(36, 600);  // "minterval": its next result is minutes away
    scriptedPeer = std::make_unique<ScriptedPeer>(line.deviceEnd(), scriptedProbe.script());
    make();
    ASSERT_NO_FATAL_FAILURE(connect("name:" + line.programEnd() + ";baudrate:19200"));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring() && rows("select * from T_Measurement") == 20; }));

    modeltest::LogCapture log;
    scriptedPeer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(spin([&] { return !control->isConnected(-1); }));
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_EQ(rows("select * from T_Measurement"), 20);
    EXPECT_EQ(page().getPendingLineCount(), 0u);
    EXPECT_EQ(page().view().statusText(), "Status: unconnected");
    EXPECT_EQ(control->getWatchedPort(), line.programEnd());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // Plugged in again: the same path is opened, the probe identified and the measurement
    // that ran started again.
    scriptedProbe.silent = false;
    scriptedProbe.silentAfter = -1;
    scriptedProbe.resultLines = 3;
    ASSERT_TRUE(line.start()) << "socat";
    scriptedPeer = std::make_unique<ScriptedPeer>(line.deviceEnd(), scriptedProbe.script());
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    EXPECT_EQ(control->getWatchedPort(), "");
    ASSERT_TRUE(spin([&] { return sent(*scriptedPeer, "140"); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring() && !control->isBusy(); }));
    EXPECT_TRUE(control->isConnected(-1));
    const std::string text = log.text();
    EXPECT_NE(text.find("connection lost"), std::string::npos);
    control.reset();
}

TEST_F(ProbeMeasurementTest, LinesArrivingWhileTheDatabaseIsHeldAreKeptAndWrittenLater) {
    scriptedProbe.resultLines = 40;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    // The probe's answer held back: another writer takes the file before the first line is stored.
    scriptedProbe.startHeld = true;
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    sessions->clear();
    ASSERT_TRUE(sessions->reserveTransaction(path, "other writer"));
    scriptedProbe.startHeld = false;
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_EQ(page().getPendingLineCount(), 40u);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    ASSERT_TRUE(sessions->releaseTransaction(path, "other writer"));
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 40);
}

TEST_F(ProbeMeasurementTest, LinesArrivingWhileAnotherProgramHoldsTheFileWaitWithoutHoldingUpThePanel) {
    modeltest::LogCapture log;
    scriptedProbe.resultLines = 40;
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    // The probe's answer held back: another program takes the file before the first line is stored.
    scriptedProbe.startHeld = true;
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    scriptedProbe.startHeld = false;
    // No pass of the event loop and the idle step waits out the busy timeout (5 s): the longest
    // wait for the file that SQLite was asked for in one pass.
    double longest = 0.0;
    auto timedSpin = [&](const std::function<bool()>& condition) {
        double last = SqliteWaits::askedMs();
        return spin([&] {
            const double now = SqliteWaits::askedMs();
            longest = std::max(longest, now - last);
            last = now;
            return condition();
        });
    };
    std::string measuringStatus;
    ASSERT_TRUE(timedSpin([&] {
        if (page().isMeasuring() && page().getPendingLineCount() > 0) measuringStatus = page().view().statusText();
        return !page().isMeasuring();
    }));
    EXPECT_EQ(measuringStatus, "Status: measuring - database busy");
    int idleSteps = 0;
    ASSERT_TRUE(timedSpin([&] { return ++idleSteps > 20; }));  // the file stays held a while
    EXPECT_EQ(page().getPendingLineCount(), 40u);
    EXPECT_NE(page().view().statusText().find("database busy"), std::string::npos);
    // A pass of the event loop waits for the file no longer than a store does.
    EXPECT_LE(longest, ResultRecorder::kBusyWaitMs);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    EXPECT_EQ(page().view().statusText().find("database busy"), std::string::npos);
    EXPECT_EQ(rows("select * from T_Measurement"), 40);
    EXPECT_EQ(rows("select * from T_Result_KV"), 40);
    const std::string text = log.text();
    EXPECT_EQ(text.find("database busy, results are stored later"), text.rfind("database busy, results are stored later"));  // once
    EXPECT_NE(text.find("database busy, results are stored later"), std::string::npos);
}

// Lines that wait past the end of their measurement for a file another program holds are stored
// later through the measurement's own model: the air pressure of its first line still goes into
// its parameter set.
TEST_F(ProbeMeasurementTest, LinesStoredAfterTheirMeasurementEndedGiveItTheAirPressureOfItsFirstLine) {
    sqlite3* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(linesWaitForAHeldFile(other));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 6);
    EXPECT_EQ(scalar(path, "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue pvco"
                           " where pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue and pvco.Name = 'airpressure'"),
              "950");
}

// An F5 while those lines wait for the held file says at once that the database is busy and
// starts nothing: the lines keep the model of their measurement (the air pressure of its first
// line) until they are stored. So does an F5 while the file is held and nothing waits.
TEST_F(ProbeMeasurementTest, AnF5WhileLinesWaitForAHeldFileSaysDatabaseBusyAtOnceAndTheyKeepTheirAirPressure) {
    sqlite3* other = nullptr;
    ASSERT_NO_FATAL_FAILURE(linesWaitForAHeldFile(other));
    ASSERT_TRUE(spin([&] { return page().isDeviceReady() && !control->isBusy(); }));

    // F5 says so at once and starts nothing.
    const auto refusedStart = [&] {
        messages.asked.clear();
        const SqliteWaitSince waited;
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return !messages.asked.empty(); }));
        // No wait for the file as long as the busy timeout (5 s) each statement of the start would
        // wait: at most the start's look at the file and the stores' of the lines that wait.
        EXPECT_LE(waited.ms(), platform::heldFileWaitMs(kHeldAtStartWaitMs) + 2.0 * ResultRecorder::kBusyWaitMs);
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(messages.asked[0].text, ZynLanguageFormatter::getInstance()->getString(40082));
        EXPECT_FALSE(page().isMeasuring());
    };
    ASSERT_NO_FATAL_FAILURE(refusedStart());
    EXPECT_NE(page().view().statusText().find("database busy"), std::string::npos) << page().view().statusText();
    EXPECT_EQ(page().getPendingLineCount(), 6u);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    EXPECT_EQ(rows("select * from T_Measurement"), 6);
    EXPECT_EQ(scalar(path, "select group_concat(pv.Value) from T_ParameterValue pv, T_Co_ParameterValue pvco"
                           " where pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue and pvco.Name = 'airpressure'"),
              "950");

    // Nothing waits, and the other program holds the file again: the same.
    ASSERT_TRUE(spin([&] { return page().isDeviceReady() && !control->isBusy(); }));
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_NO_FATAL_FAILURE(refusedStart());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);
}

// Another program that takes the file after the start's look (here while the probe's parameters
// are read) meets the start's writes: F5 says that the database is busy after waiting for the
// file about a second at most, not the busy timeout of each of its statements, and starts nothing.
TEST_F(ProbeMeasurementTest, AnF5WhoseWritesMeetAHoldTakenAfterItsLookSaysBusyWithinASecond) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, testsupport::kEventBoundMs);
    std::atomic<bool> armed{false}, taken{false};
    // The parameter transfer's first request (block info or memory) comes after the look.
    scriptedProbe.heard = [&](const std::string& line) {
        if (armed && (line.starts_with("170") || line.starts_with("152")) && !taken.exchange(true)) {
            EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    };
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    const int sets = rows("select * from T_ParameterSet");
    armed = true;
    const SqliteWaitSince waited;
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return !messages.asked.empty(); }));
    EXPECT_TRUE(taken);
    // In the sleeps asked for: about a second at most, at the tests' pace.
    EXPECT_LE(waited.ms(), platform::heldFileWaitMs(1000));
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_NE(messages.asked[0].text.find(ZynLanguageFormatter::getInstance()->getString(40082)), std::string::npos)
        << messages.asked[0].text;
    EXPECT_FALSE(page().isMeasuring());
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(rows("select * from T_ParameterSet"), sets);
}

// Another program that only reads the file (an open read transaction, its shared lock) holds no
// start: F5 starts the measurement. The reader finishes only once the program has waited for it
// longer than a start looks for another writer, so a look that a reader already fails (one that
// wants the file to itself) refuses the start.
TEST_F(ProbeMeasurementTest, AnF5WhileAnotherProgramOnlyReadsTheFileStartsTheMeasurement) {
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM T_Measurement;", nullptr, nullptr, nullptr), SQLITE_OK);
    const testsupport::SqliteWaitSince waited;
    bool readerDone = false;
    // The waits run in the thread that waits, here the program's: the reader finishes there.
    SqliteWaits::onSleep([&] {
        if (readerDone || waited.ms() <= platform::heldFileWaitMs(kHeldAtStartWaitMs)) return;
        readerDone = sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    control->startMeasurement(1);
    const bool measuring = spin([&] { return page().isMeasuring(); });
    SqliteWaits::onSleep({});
    if (!readerDone) sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(measuring);
    EXPECT_TRUE(readerDone);  // the start's first write waited for the reader
    EXPECT_TRUE(messages.asked.empty()) << messages.asked.front().text;
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
}

TEST_F(ProbeMeasurementTest, TheSimulatedProbeMeasuresUntilTheUserStops) {
    // The simulated probe runs on the fixture's fast clock: its first result comes within a
    // tenth of a second instead of eight.
    make();
    connect(CKavrelscopeControl::kDemoConnection);
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") >= 2; }));
    control->stopMeasurement();
    EXPECT_FALSE(page().isMeasuring());
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    const int stored = rows("select * from T_Measurement");
    EXPECT_EQ(rows("select * from T_RawData_KV"), stored);
    EXPECT_EQ(rows("select * from T_Result_KV"), stored);
    // Its parameter memory fits its signals: the calculators find algae in several classes.
    EXPECT_EQ(rows("select * from T_Result_KV where conctotal > 0"), stored);
    EXPECT_EQ(rows("select * from T_Result_KV where conctotal < 100"), stored);  // plausible µg/l
    EXPECT_GE(std::stoi(scalar(path, "select (max(conc0) > 0) + (max(conc1) > 0) + (max(conc2) > 0) + "
                                     "(max(conc3) > 0) from T_Result_KV")),
              3);
    // The probe was told: its measurement ends and the routine cycle goes on.
    ASSERT_TRUE(spin([&] { return page().isDeviceReady() && !control->isBusy(); }));
    EXPECT_TRUE(control->isConnected(-1));
}

TEST_F(ProbeMeasurementTest, TheParametersButtonStoresTheSetSaysSoAndReadsItsResultSettings) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ReadParams));
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, "Parameters have been updated successfully.");
    EXPECT_EQ(messages.asked[0].icon, platform::MessageIcon::Information);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);

    // The result settings come from the set in use at the event's time, not from the newest.
    const std::string unit = control->getUnitName();
    struct Set {
        double time;
        std::vector<std::pair<const char*, int>> values;
    };
    const Set sets[] = {{40000.0, {{"sendresults", 0}, {"storeresults", 1}}},
                        {40001.0, {{"sendresults", 1}, {"storeresults", 0}}},
                        {40002.0, {{"sendresults", 0}}}};
    {
        CZynImportModel model;
        ASSERT_TRUE(model.connect(path));
        ASSERT_TRUE(model.begin());
        ParamSet attributes;
        attributes.set("Name", Variant("test"));
        attributes.set("IsOrig", Variant(1));
        for (const Set& set : sets) {
            NamedValueList values;
            for (auto [name, value] : set.values) values.emplace_back(name, Variant(value));
            ASSERT_GT(model.addDataParaSet(unit, set.time, values, attributes, false), 0.0) << model.getLastError();
        }
        (void)model.commit();
    }
    struct Case {
        double time;
        bool send, store, complete;
    };
    for (const Case& c : {Case{40000.5, false, true, true}, Case{40001.0, true, false, true},
                          Case{40002.0, false, true, false}}) {
        SCOPED_TRACE(c.time);
        DataEvent event;
        event.setUnitName(unit);
        event.setParameterSetTime(c.time);
        EXPECT_EQ(page().updateFromDeviceParams(event), c.complete);
        EXPECT_EQ(page().measurement().isSendingResults(), c.send);
        EXPECT_EQ(page().measurement().isStoringResults(), c.store);
    }
}

TEST_F(ProbeMeasurementTest, StoredDataIsDownloadedOnceAndDeletedInTheProbe) {
    scriptedProbe.records = RecordMemory::withRecords(24);
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    ASSERT_TRUE(spin([&] { return page().getDatasetCount() == 24; }));
    EXPECT_TRUE(page().view().isControlEnabled(CKavrelscopeControlMain::ReadParamsAndData));

    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ReadParamsAndData));
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_NE(messages.asked.back().text.find("24 new datasets have been imported"), std::string::npos)
        << messages.asked.back().text;
    // All of the device's datasets came in: no hint at missing data.
    EXPECT_EQ(messages.asked.back().text.find("Data missing?"), std::string::npos) << messages.asked.back().text;
    EXPECT_EQ(rows("select * from T_Measurement"), 24);
    EXPECT_EQ(rows("select * from T_RawData_KV"), 24);
    EXPECT_EQ(rows("select * from T_Result_KV"), 24);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // Again: nothing new; then the probe's memory is deleted when the user agrees.
    ASSERT_TRUE(spin([&] { return !control->isBusy(); }));
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ReadParamsAndData));
    EXPECT_NE(messages.asked.back().text.find("0 new datasets"), std::string::npos) << messages.asked.back().text;
    EXPECT_NE(messages.asked.back().text.find("Data missing?"), std::string::npos) << messages.asked.back().text;
    EXPECT_EQ(rows("select * from T_Measurement"), 24);
    ASSERT_TRUE(spin([&] { return !control->isBusy(); }));
    ScriptedMessageBox agree({platform::MessageAnswer::Yes});
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::DeleteData));
    EXPECT_EQ(scriptedProbe.deletions.load(), 1);
    ASSERT_EQ(agree.asked.size(), 2u);
    EXPECT_EQ(agree.asked[1].text, "The data on the connected device has been deleted successfully.");
    EXPECT_EQ(rows("select * from T_Measurement"), 24);
}

namespace {

// Answers the parameter sheet: types the value into the row of the parameter on its page,
// then presses OK or Cancel.
struct SheetAnswer : platform::ModalAnswererInterface {
    std::string parameter, value;
    bool ok = true;
    bool edited = false;
    int answer(QDialog& dialog) override {
        auto* sheet = dynamic_cast<ParameterValuesDlg*>(&dialog);
        if (!sheet) return QDialog::Rejected;
        for (int i = 0; i < sheet->tabs()->count() && !edited; ++i) {
            sheet->tabs()->setCurrentIndex(i);
            PropPageParameterWidget* page = sheet->pageWidget(i);
            const auto& rows = page->page().rows();
            for (std::size_t r = 0; r < rows.size() && !edited; ++r) {
                if (rows[r].name != parameter) continue;
                page->clickRow(static_cast<int>(r));
                page->clickRow(static_cast<int>(r));
                auto* edit = qobject_cast<QLineEdit*>(page->inPlaceEditor());
                if (!edit) return QDialog::Rejected;
                edit->setText(QString::fromStdString(value));
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(edit, &enter);
                edited = rows[r].value == value;
            }
        }
        if (!ok) return QDialog::Rejected;
        sheet->accept();
        return QDialog::Accepted;
    }
};

}  // namespace

TEST_F(ProbeMeasurementTest, EditParametersWritesTheChangedValueToTheProbeOnlyOnOk) {
    ASSERT_NO_FATAL_FAILURE(connectScripted(nullptr, true));
    ZynAppControler::getInstance()->setAccessLevel(0);
    const auto& memory = scriptedProbe.instrument.memory;
    auto word = [&](unsigned n) { return memory[2 * n] * 256u + memory[2 * n + 1]; };
    const unsigned before = word(53);  // "req_led3"
    ASSERT_NE(before, 1999u);

    SheetAnswer answer;
    answer.parameter = "req_led3";
    answer.value = "1999";
    answer.ok = false;
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&answer);
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::EditParams));
    EXPECT_TRUE(answer.edited);
    EXPECT_EQ(word(53), before);  // Cancel: nothing written

    ASSERT_TRUE(spin([&] { return !control->isBusy(); }));
    answer.ok = true;
    answer.edited = false;
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::EditParams));
    platform::setModalAnswerer(previous);
    EXPECT_TRUE(answer.edited);
    EXPECT_EQ(word(53), 1999u);
    EXPECT_TRUE(messages.asked.empty()) << messages.asked.front().text;
}

TEST_F(ProbeMeasurementTest, AReceivedDumpIsSavedWholeAndFailedDumpFilesAreShown) {
    ASSERT_NO_FATAL_FAILURE(connectScripted());
    struct SaveAs : platform::ModalAnswererInterface {
        std::string path;
        int answer(QDialog& dialog) override {
            auto* files = dynamic_cast<QFileDialog*>(&dialog);
            if (!files) return QDialog::Rejected;
            files->selectFile(QString::fromStdString(path));
            return QDialog::Accepted;
        }
    } saveAs;
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&saveAs);
    const std::string blocker = tmp.file("plain-file");
    { std::ofstream(blocker) << "x"; }
    for (const std::string& target : {tmp.file("kv.prm"), blocker + "/kv.prm"}) {
        SCOPED_TRACE(target);
        messages.asked.clear();
        saveAs.path = target;
        ASSERT_TRUE(spin([&] { return !control->isBusy(); }));
        ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ParamUtility));
        // The utility's "Receive parameters" hands the transfer to the page; afterwards the
        // utility is gone.
        auto* window = dynamic_cast<CKavrelscopeControlWindow*>(control->getWindow());
        ASSERT_NE(window, nullptr);
        QPointer<CParamUtility> utility = window->paramUtility();
        ASSERT_FALSE(utility.isNull());
        EXPECT_TRUE(utility->isVisible());
        utility->findChild<QPushButton*>("2242")->click();
        EXPECT_EQ(window->paramUtility(), nullptr);
        EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(utility.isNull());
    }
    platform::setModalAnswerer(previous);
    // The first went whole into its file and holds the probe's memory; the second was shown.
    std::string dump, error;
    ASSERT_TRUE(readParaDumpFile(tmp.file("kv.prm"), dump, &error)) << error;
    EXPECT_TRUE(checkParaDumpForUnit(dump, "kv").ok());
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].icon, platform::MessageIcon::Error);
    EXPECT_NE(messages.asked[0].text.find("kv.prm"), std::string::npos) << messages.asked[0].text;

    // A dump file that cannot be read is shown, and nothing goes to the probe.
    const auto memoryBefore = scriptedProbe.instrument.memory;
    messages.asked.clear();
    saveAs.path = tmp.file("missing.prm");
    previous = platform::setModalAnswerer(&saveAs);
    ASSERT_TRUE(spin([&] { return !control->isBusy(); }));
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ParamUtility));
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::ParaDumpSend));
    platform::setModalAnswerer(previous);
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].icon, platform::MessageIcon::Error);
    EXPECT_NE(messages.asked[0].text.find("missing.prm"), std::string::npos) << messages.asked[0].text;
    EXPECT_TRUE(scriptedProbe.instrument.memory == memoryBefore);
}

namespace {

// Answers the comment entry before a measurement: types the values row by row and marks the
// rows to keep for the next measurement.
struct CommentAnswer : platform::ModalAnswererInterface {
    std::vector<std::string> values;
    std::vector<int> keep;
    int rows = -1;
    int answer(QDialog& d) override {
        auto* dialog = dynamic_cast<CommentEditDlg*>(&d);
        if (!dialog) return QDialog::Rejected;
        rows = dialog->list()->rowCount();
        for (int r = 0; r < rows && r < static_cast<int>(values.size()); ++r) {
            dialog->editRow(r);
            KommentarComboBox* editor = dialog->editor();
            if (!editor) return QDialog::Rejected;
            editor->setEditText(QString::fromStdString(values[static_cast<std::size_t>(r)]));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(editor->lineEdit(), &enter);
            if (!spinUntil([&] { return dialog->editor() != editor; })) return QDialog::Rejected;
        }
        for (int r : keep) dialog->list()->item(r, CommentEditDlg::MarkColumn)->setCheckState(Qt::Checked);
        dialog->accept();
        return dialog->result();
    }
};

}  // namespace

TEST_F(ProbeMeasurementTest, CommentsTypedBeforeTheMeasurementGoIntoItsCommentTable) {
    {
        // A second comment field in use besides the general one.
        auto db = open(path);
        CCommentConfigModel fields(db.get(), true);
        ASSERT_TRUE(fields.setUnittype("kv"));
        ASSERT_TRUE(fields.setIsUsed(1, true));
        fields.save();
        db->close();
    }
    // The simulated probe, on the fixture's fast clock (its first result within a tenth of a second).
    make();
    connect(CKavrelscopeControl::kDemoConnection);
    ASSERT_TRUE(page().onCommand(CKavrelscopeControlMain::CommentOnStart));
    ASSERT_TRUE(page().isCheckBoxSet(CKavrelscopeControlMain::CommentOnStart));

    CommentAnswer answer;
    answer.values = {"Lake R&D <north>", "depth run"};
    answer.keep = {1};
    platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&answer);
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    platform::setModalAnswerer(previous);
    EXPECT_EQ(answer.rows, 2);
    ASSERT_TRUE(spin([&] { return rows("select * from T_Measurement") >= 3; }));
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return page().getPendingLineCount() == 0; }));
    const int stored = rows("select * from T_Measurement");

    // The one-time comment goes with the first stored line only; the kept one with every line.
    EXPECT_EQ(count(path, "select * from T_Comment_KV where comment0 = ?", {Variant("Lake R&D <north>")}), 1);
    EXPECT_EQ(count(path, "select * from T_Comment_KV c, T_Measurement m where c.ID_Measurement = m.ID_Measurement "
                          "and c.comment0 = ? and m.DateTime = (select min(DateTime) from T_Measurement)",
                    {Variant("Lake R&D <north>")}),
              1);
    EXPECT_EQ(count(path, "select * from T_Comment_KV where comment1 = 'depth run'"), stored);
    // The values are offered next time from the history.
    ZynKommentarParser* history = ZynKommentarParser::peekInstance();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->getKommentare("kv", 0).getComments().front(), "Lake R&D <north>");
    EXPECT_TRUE(history->getKommentare("kv", 1).isAutoKommentar());

    // Cancelling the entry starts no measurement.
    ASSERT_TRUE(spin([&] { return page().isDeviceReady() && !control->isBusy(); }));
    struct Counting : platform::ModalAnswererInterface {
        int asked = 0;
        int answer(QDialog&) override { return ++asked, QDialog::Rejected; }
    } counting;
    previous = platform::setModalAnswerer(&counting);
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return counting.asked > 0; }));
    platform::setModalAnswerer(previous);
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_TRUE(page().getComments().empty());
}

TEST_F(ProbeMeasurementTest, AnEditOfTheOnlineParametersGoesIntoTheSimulatedProbeAndReadsBack) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    ZynAppControler::getInstance()->setAccessLevel(10000);
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), online);  // held until released
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(nullptr));
    std::string error;
    ASSERT_TRUE(online->setParameterValue("algaename0", "Lake class", error, false)) << error;
    ASSERT_TRUE(online->applyChanges());
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    ASSERT_TRUE(spin([&] { return !control->isBusy(); }));

    CParameterManagerModel* again = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getParameterValue("algaename0"), "Lake class");
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(again));
    EXPECT_TRUE(messages.asked.empty()) << messages.asked.front().text;
}
