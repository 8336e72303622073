// The laboratory analyser control end to end: identification of the simulated analyser and of
// scripted ones on socat pseudo-terminals, single measurements and series stored in a real
// database file, a garbled answer, an analyser that falls silent, a busy database (its message
// gone once the file is free, calculations that found it held, a record that waits for it at
// the end), a record whose time is stored already, the page's messages in the user's language,
// and a serial adapter pulled and plugged in again mid-series.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/frame/FrameFakes.h"
#include "DBCommon/Logger.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/probe/ProbeCalculators.h"
#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "comm/PtyPair.h"
#include "devices/kit/AnalyserDemo.h"
#include "devices/labanalyser/AnalyserIdentification.h"
#include "devices/labanalyser/EternalFP.h"
#include "devices/labanalyser/MNDControlCalib.h"
#include "import/KVFParameterModel.h"
#include "services/ZynDeviceSetting.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/MNDMainPage.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "platform/ui/ModalDialog.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParameterManagerModel.h"
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include "model/ModelTestSupport.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/HeldDatabase.h"
#include "support/QtTestApp.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/SqliteWaits.h"
#include "support/ShortHeldFileWaits.h"

using namespace testsupport;

namespace {

// Every file of these tests is opened with SQLite's waits counted.
[[maybe_unused]] const bool kWaitsCounted = (SqliteWaits::install(), true);

using TestDocument = framefakes::FakeDocument;
using Observer = framefakes::FakeObserver;

// An analyser on the line: the simulated analyser's answers, with changes of the test's own.
struct ScriptedAnalyser {
    bool nequira = false;
    std::string flags = "4145";
    std::atomic<bool> silentInF{false};   // no answer to the F measurement
    std::atomic<bool> garbleF{false};     // the next F result line is garbled
    std::atomic<bool> rejectParameters{false};  // each parameter command is answered first by a NAK run
    std::atomic<bool> busy{false};        // "000" is answered by something else, 100 times
    std::string fixedTime;                // every result line carries this time ("" its own)
    std::map<std::string, int> parameterCommands;
    std::unique_ptr<AnalyserDemoProcessor> processor;

    ScriptedPeer::Script script() {
        processor = std::make_unique<AnalyserDemoProcessor>(nequira ? "nqu" : "mnd");
        return [this](const std::string& line, ScriptedPeer& peer) {
            if (line.empty()) return;
            if (rejectParameters && line.rfind("134 ", 0) == 0 && parameterCommands[line]++ % 2 == 0)
                return peer.send("NAKNAKNAKNAKNAK\r");
            if (line == "134 476") return peer.send(flags == "801" ? "801 Error: unknown Code\r" : "135 476 " + flags + "\r");
            if (line == "000" && busy) {
                std::string answers;
                for (int i = 0; i < 100; ++i) answers += "002\r";
                return peer.send(answers);
            }
            if (line == "140 1 0 1 0 1") {
                if (silentInF) return;
                if (garbleF.exchange(false)) return peer.send("555 C1 garbage C4 1 2\r141\r");
            }
            TokenList tokens;
            std::istringstream in(line);
            for (std::string t; in >> t;) tokens.push_back(t);
            AnswerQueue answers;
            (void)processor->process(tokens, answers);
            std::string out;
            for (std::string& a : answers) out += a;
            if (!fixedTime.empty()) out = std::regex_replace(out, std::regex("555 C1 [0-9.]+"), "555 C1 " + fixedTime);
            peer.send(out);
        };
    }
};

// The pages' timers tick ten times as often (their waits count milliseconds, not ticks), the
// dialogs' reads wait a millisecond for a line, the parameter transfers (the factory defaults'
// read among them) and the serial line pause a thousandth, and the transfers look for the
// next answer every tenth of a millisecond. The analysers answer every parameter query and go
// on with every block: the transfers wait for them as long as for any event, however late a
// busy machine lets their lines through.
void speedUp(MNDControl& control) {
    control.setTimerInterval(10);
    control.getCalibrationPage()->setAnswerWait(1);
    control.setLinePause(&testsupport::fasterLinePause<1000>);
    for (KvfDeviceLink* link : {&control.getMainPage()->importer().device().link(),
                                &control.getCalibrationPage()->importer().device().link()}) {
        KvfDeviceLink::Timeouts& t = link->timeouts();
        t.transferPause = &testsupport::fasterPause<1000>;
        t.answerMs = t.parameterMs = t.optionalParameterMs = t.transferStallMs = testsupport::kEventBoundMs;
        link->setClock(testsupport::briskLineClock());
    }
}

class MNDControlTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_labanalyser");
        registerProbeCalculators();
        registerAnalyserCalculators();
        registerDatabaseMaintenanceCalculator();
        ModelTest::SetUp();
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("unittype", Variant("mnd"));
        path = tmp.file("online.qdb");
        ASSERT_TRUE(copyTemplateDatabase(path));
        // The tests measure without the comment entry unless they ask for it.
        ASSERT_TRUE(storeExternal("commentonmstart", Variant(std::int32_t{0})));
    }
    static std::string settingsPath() { return resolveUserFile(getUserDataDir() + "mnd.xml"); }
    static bool storeExternal(const std::string& key, const Variant& value) {
        ZynDeviceSetting mnd(settingsPath(), nullptr);
        ParamSet map = storedExternal();
        map.set(key, value);
        mnd.setVarKeyDataMapParam(MNDMainPage::kExternalMap, map);
        return mnd.save();
    }
    static ParamSet storedExternal() {
        ZynDeviceSetting mnd(settingsPath(), nullptr);
        return mnd.hasVarKeyDataMapParam(MNDMainPage::kExternalMap) ? mnd.getVarKeyDataMapParam(MNDMainPage::kExternalMap)
                                                                    : ParamSet();
    }
    void TearDown() override {
        otherProgram.reset();
        control.reset();
        linePeer.reset();
        linePair.reset();
        lineAnalyser.reset();
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        ZynDBSessionManager::destroyInstance();
        ZynAppControler::destroyInstance();
        CBlackListManager::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }

    void make(const std::string& unitType = "mnd", TickSource tick = nullptr) {
        control = std::make_unique<MNDControl>(
            DeviceControlContext{.unitType = unitType, .observer = &observer, .tick = tick,
                                 .ports = [](bool) { return std::vector<std::string>{}; }},
            makeMNDControlWindow);
        speedUp(*control);
        auto doc = std::make_unique<TestDocument>(path);
        document = doc.get();
        control->setOnlineDocument(std::move(doc));
    }
    MNDMainPage& page() { return *control->getMainPage(); }
    bool spin(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) { return spinUntil(condition, boundMs); }
    void connect(const std::string& text) {
        ASSERT_TRUE(control->open(text));
        ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    }
    // A series (the default interval: the next measurement at once).
    void setSeries(bool continuous) {
        if (page().options().continuous() != continuous) {
            ASSERT_TRUE(page().toggleOption(MNDMainPage::Continuous));
        }
    }
    int rows(const std::string& sql) { return count(path, sql, {}); }
    // Another program holds the database file.
    void holdFile() {
        otherProgram = std::make_unique<HeldDatabase>(path);
        ASSERT_TRUE(otherProgram->held());
    }
    // Makes the control and connects it to a scripted analyser of its own on a socat
    // pseudo-terminal pair, every result line with `fixedTime` when given.
    void makeOnLine(const std::string& fixedTime = {}) {
        linePeer.reset();
        lineAnalyser = std::make_unique<ScriptedAnalyser>();
        lineAnalyser->fixedTime = fixedTime;
        linePair = std::make_unique<PtyPair>();
        ASSERT_TRUE(linePair->ok()) << "socat";
        linePeer = std::make_unique<ScriptedPeer>(linePair->deviceEnd(), lineAnalyser->script());
        make();
        ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(linePair->programEnd(), 19200)));
    }
    // The lines of the refused-lines file beside the database that hold `part`.
    std::vector<std::string> refusedLinesWith(const std::string& part) const {
        std::ifstream file(ResultRecorder::refusedLinesFile(path));
        std::vector<std::string> found;
        for (std::string line; std::getline(file, line);)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
    // A text of the string tables in the active language.
    static std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id); }

    std::string path;
    std::unique_ptr<HeldDatabase> otherProgram;  // while another program holds the file
    // The analyser on the line of makeOnLine().
    std::unique_ptr<ScriptedAnalyser> lineAnalyser;
    std::unique_ptr<PtyPair> linePair;
    std::unique_ptr<ScriptedPeer> linePeer;
    ScriptedMessageBox messages;
    Observer observer;
    std::unique_ptr<MNDControl> control;
    TestDocument* document = nullptr;
};

// The analyser's records stored another way while it lives; the rest of the analyser's family
// (its road, its times, its mark) stays.
class RecordsStoredBy : public ResultRecorder::Family {
public:
    using Import = std::function<ResultRecorder::LineOutcome()>;
    RecordsStoredBy(ResultRecorder& recorder, Import import)
        : m_recorder(recorder), m_own(recorder.family()), m_import(std::move(import)) {
        m_recorder.setFamily(this);
    }
    ~RecordsStoredBy() override { m_recorder.setFamily(m_own); }
    RecordsStoredBy(const RecordsStoredBy&) = delete;
    RecordsStoredBy& operator=(const RecordsStoredBy&) = delete;
    ResultRecorder::Origin origin() const override { return m_own->origin(); }
    double lineTime(const std::string& line) const override { return m_own->lineTime(line); }
    void markEvent(DataEvent& event) override { m_own->markEvent(event); }
    bool takeStoreRoad() override { return m_own->takeStoreRoad(); }
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface&, const std::string&, const NamedValueList&) override {
        return m_import();
    }
    void linesSettled(bool kept) override { m_own->linesSettled(kept); }

private:
    ResultRecorder& m_recorder;
    ResultRecorder::Family* m_own;
    Import m_import;
};

}  // namespace

TEST_F(MNDControlTest, TheSimulatedAnalyserIsIdentifiedAndItsUnitWrittenToTheIni) {
    for (const char* type : {"mnd", "nqu"}) {
        SCOPED_TRACE(type);
        observer = Observer();
        make(type);
        ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
        const std::string name = std::string(type) == "nqu" ? "NQU-12-34" : "MND-12-34";
        EXPECT_EQ(control->getUnitType(), type);
        EXPECT_EQ(control->getUnitName(), name);
        EXPECT_EQ(*control->parameterSetsRole()->getParameterSetNames(), (std::vector<std::string>{"Standard", "Seawater"}));
        EXPECT_DOUBLE_EQ(control->identification().f0Brightness(), 250.5);
        EXPECT_EQ(observer.messages, std::vector<std::string>{std::string(type) + " " + name});
        EXPECT_EQ(iniStore()->getParam("unittype").getAsString(""), type);
        EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), name);
        EXPECT_EQ(control->getSearchStatusText(), "Status: connected");
        EXPECT_EQ(page().display().statusText(), "Status: connected");
        // The idle cycle reads the name of the active parameter set; the main frame shows it
        // after the unit, once per change.
        ASSERT_TRUE(spin([&] { return !observer.infos.empty() && observer.infos.back() == " [Standard]"; }));
        EXPECT_TRUE(control->parameterSetsRole()->selectDeviceParameterSet("Seawater"));
        ASSERT_TRUE(spin([&] { return observer.infos.back() == " [Seawater]"; }));
        EXPECT_EQ(observer.infos, (std::vector<std::string>{" [Standard]", " [Seawater]"}));
        control.reset();
    }
}

TEST_F(MNDControlTest, AnInstrumentOfAnotherFamilyIsReportedWithItsPort) {
    const std::pair<const char*, const char*> cases[] = {{"8192", "wd"}, {"24576", "gw"}, {"1", "yxo"}, {"0", "kv"}, {"801", "jx"}};
    for (auto [flags, type] : cases) {
        SCOPED_TRACE(type);
        PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        ScriptedAnalyser analyser;
        analyser.flags = flags;
        ScriptedPeer peer(pair.deviceEnd(), analyser.script());
        observer = Observer();
        make();
        ASSERT_TRUE(control->open(makeConnectionText(pair.programEnd(), 19200)));
        ASSERT_TRUE(spin([&] { return !observer.unitReports().empty(); }));
        EXPECT_EQ(observer.unitReports().front(), (std::pair<int, std::string>{0, std::string(type) + " " + pair.programEnd()}));
        EXPECT_EQ(control->getConnectionState(), 3);
        EXPECT_FALSE(control->isConnected(-1));
        control.reset();
    }
}

TEST_F(MNDControlTest, AMeasurementOfTheSimulatedAnalyserBecomesOneStoredRecord) {
    for (const char* type : {"mnd", "nqu"}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(copyTemplateDatabase(path));
        make(type);
        ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        EXPECT_TRUE(document->autoUpdate);
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        EXPECT_FALSE(document->autoUpdate);
        EXPECT_EQ(page().records().measurementsStored(), 1);
        EXPECT_EQ(document->writes, 2);  // the parameter set, then the record
        const std::string table = std::string("T_RawData_") + (std::string(type) == "nqu" ? "NQU" : "MND");
        EXPECT_EQ(rows("select * from " + table), 1);
        if (std::string(type) == "mnd") {
            // F negated into signals, the F0 and transmission phases with their times.
            EXPECT_EQ(rows("select * from T_RawData_MND where led0_f > 399 and led0_f0 > 290 and led0_trans > 90 "
                           "and datetime_f0 > 45000 and datetime_trans > 45000"),
                      1);
        }
        EXPECT_EQ(rows("select * from T_Measurement m join T_Unit u on m.ID_Unit = u.ID_Unit where u.Name = '" +
                       control->getUnitName() + "'"),
                  1);
        // The analyser's parameters came first: the record is calculated with them, its Fm
        // maxima ("C18") are stored and the calculators wrote its result. The simulated Fm block
        // is in the instrument's sign, so its algae have a maximum.
        EXPECT_EQ(rows("select * from T_ParameterSet"), 1);
        EXPECT_EQ(rows("select * from " + table + " where raw_conc0_fm is not null and raw_conc1_fm > 0"), 1);
        const std::string results = std::string("T_Result_") + (std::string(type) == "nqu" ? "NQU" : "MND");
        EXPECT_EQ(rows("select * from " + results + " where conctotal is not null"), 1);
        EXPECT_FALSE(page().isDeviceChanged());
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
        control.reset();
    }
}

TEST_F(MNDControlTest, ASeriesGoesOnUntilTheUserStopsIt) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ASSERT_NO_FATAL_FAILURE(setSeries(true));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") >= 3; }));
    EXPECT_TRUE(page().isMeasuring());
    control->stopMeasurement();
    EXPECT_FALSE(page().isMeasuring());
    EXPECT_EQ(rows("select * from T_RawData_MND"), page().records().measurementsStored());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(MNDControlTest, AGarbledAnswerIsRejectedAndTheSeriesStoresTheOthers) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    analyser.garbleF = true;  // the first F answer only
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    make();
    ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair.programEnd(), 19200)));
    ASSERT_NO_FATAL_FAILURE(setSeries(true));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") == 2; }));
    control->stopMeasurement();
    const std::vector<std::string> sent = peer.lines();
    EXPECT_GE(std::count(sent.begin(), sent.end(), "140 1 0 1 0 1"), 3);
    EXPECT_EQ(page().records().measurementsStored(), rows("select * from T_RawData_MND"));
    EXPECT_EQ(control->recorder().pendingCount(), 0u);
    // Told as the recorder keeps it beside the database.
    EXPECT_NE(page().lastMessage().find("its text cannot be read"), std::string::npos) << page().lastMessage();
}

TEST_F(MNDControlTest, AnAnalyserThatFallsSilentEndsTheMeasurementAndFreesTheDatabase) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    analyser.silentInF = true;
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    // Once the F phase waits, the control's clock jumps past its time-out (its 5 s and a
    // margin of 10 s).
    static std::atomic<std::uint32_t> jump{0};
    jump = 0;
    make("mnd", [] { return platform::tickCount() + jump.load(); });
    ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair.programEnd(), 19200)));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().sequence().phase() == AnalyserSequence::Step::AwaitF; }));
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
    ASSERT_TRUE(spin([&] { return page().display().statusText().find(" - waiting for the analyser: ") != std::string::npos; }));
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    EXPECT_NE(page().display().statusText().find(" - warte auf den Analysator: "), std::string::npos) << page().display().statusText();
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    jump = 16000;
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_NE(page().lastMessage().find("Zeitüberschreitung der F-Messung"), std::string::npos);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(rows("select * from T_RawData_MND"), 0);
    EXPECT_TRUE(control->isConnected(-1));
}

TEST_F(MNDControlTest, AParameterCommandRejectedByANakRunIsSentAgainDuringTheParameterImport) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    make();
    ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair.programEnd(), 19200)));
    analyser.rejectParameters = true;
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);
    EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
    // Parameter 1 is asked alone and by the memory transfer: each time rejected, then sent again.
    const std::vector<std::string> sent = peer.lines();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "134 1"), 4);
}

TEST_F(MNDControlTest, ARecordMeasuredWhileTheDatabaseIsHeldIsKeptAndStoredLater) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    sessions->clear();
    ASSERT_TRUE(sessions->reserveTransaction(path, "other writer"));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_EQ(control->recorder().pendingCount(), 1u);
    EXPECT_EQ(page().lastMessage(), "1 result(s) waiting to be stored in " + path);
    EXPECT_EQ(rows("select * from T_RawData_MND"), 0);
    ASSERT_TRUE(sessions->releaseTransaction(path, "other writer"));
    ASSERT_TRUE(spin([&] { return control->recorder().pendingCount() == 0; }));
    EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
    EXPECT_EQ(page().lastMessage(), "");
}

TEST_F(MNDControlTest, AStartWhileAnotherProgramHoldsTheDatabaseSaysDatabaseBusyWithoutWaitingForIt) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The panel says it as the probe's does, in the program's language.
    const std::pair<const char*, const char*> languages[] = {{"English", "database busy"}, {"Deutsch", "Datenbank belegt"}};
    for (const auto& [language, busy] : languages) {
        SCOPED_TRACE(language);
        ZynLanguageFormatter::getInstance()->setActiveLanguage(language);
        messages.asked.clear();
        const SqliteWaitSince waited;
        EXPECT_FALSE(page().startMeasurement());
        // At most the start's look at the file, where each statement waits the busy timeout (5 s)
        // on other roads.
        EXPECT_LE(waited.ms(), platform::heldFileWaitMs(kHeldAtStartWaitMs));
        EXPECT_EQ(page().lastMessage(), busy);
        ASSERT_EQ(messages.asked.size(), 1u);
        EXPECT_EQ(messages.asked[0].text, ZynLanguageFormatter::getInstance()->getString(40082));
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(rows("select * from T_RawData_MND"), 0);
    // Free again: the next start measures.
    ASSERT_TRUE(page().startMeasurement());
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
    EXPECT_EQ(page().lastMessage(), "");
}

// The comment entry (on by default) reads the database's catalogues: with the file held the
// start says at once that the database is busy, never that it holds no unit types, and the
// panel keeps saying so.
TEST_F(MNDControlTest, AStartWithTheCommentEntryWhileTheFileIsHeldSaysDatabaseBusy) {
    ASSERT_TRUE(storeExternal("commentonmstart", Variant(std::int32_t{1})));
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ASSERT_TRUE(page().options().commentOnStart());
    ASSERT_NO_FATAL_FAILURE(holdFile());
    EXPECT_FALSE(page().startMeasurement());
    EXPECT_EQ(page().lastMessage(), "database busy");
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, text(40082));
    EXPECT_FALSE(page().isMeasuring());
}

namespace {

// The window of the page: every message it showed, in turn.
struct ShownMessages : MNDMainPageClientInterface {
    explicit ShownMessages(MNDMainPage& shownPage) : page(shownPage) {}
    void updateFromModel() override {
        ++updates;
        if (shown.empty() || shown.back() != page.lastMessage()) shown.push_back(page.lastMessage());
    }
    bool runCommentDialog(DBConnection*, const std::string&, std::vector<CommentEntry>&) override { return true; }
    bool runParameterEditor(KVFParameterModel&, int) override { return false; }
    // A message shown that begins with `text` up to its first placeholder (the whole text without one).
    bool showed(const std::string& text) const {
        const std::string fixed = text.substr(0, text.find('%'));
        return std::any_of(shown.begin(), shown.end(), [&](const std::string& m) {
            return fixed.size() == text.size() ? m == text : m.rfind(fixed, 0) == 0;
        });
    }
    MNDMainPage& page;
    std::vector<std::string> shown;
    int updates = 0;
};

// A session that hears every event before the calculators (the first place of all) and runs
// `onRecord` at the first one of a stored record.
class BeforeTheCalculators : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    explicit BeforeTheCalculators(std::shared_ptr<std::function<void()>> onRecord) : m_onRecord(std::move(onRecord)) {}
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override {
        if (!*m_onRecord || !event || !event->hasFlags(DataEvent::OnlineResults)) return;
        const std::function<void()> once = std::exchange(*m_onRecord, nullptr);
        once();
    }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::shared_ptr<std::function<void()>> m_onRecord;
};

}  // namespace

// The start's "database busy" goes from the window once the file is free, not at the next
// start: for another program's hold and for another writer of this program.
TEST_F(MNDControlTest, TheStartsDatabaseBusyGoesOnceTheFileIsFree) {
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    struct Case {
        const char* name;
        std::function<void()> hold, release;
    };
    const Case cases[] = {
        {"another program", [&] { holdFile(); }, [&] { otherProgram.reset(); }},
        {"another writer of the program", [&] { ASSERT_TRUE(sessions->reserveTransaction(path, "other writer")); },
         [&] { ASSERT_TRUE(sessions->releaseTransaction(path, "other writer")); }},
    };
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ShownMessages window(page());
    page().setClient(&window);
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.hold());
        EXPECT_FALSE(page().startMeasurement());
        EXPECT_EQ(page().lastMessage(), "Datenbank belegt");
        // It stands while the file is held, over a few ticks of the page.
        const int updates = window.updates;
        ASSERT_TRUE(spin([&] { return window.updates >= updates + 5; }));
        EXPECT_EQ(page().lastMessage(), "Datenbank belegt");
        ASSERT_NO_FATAL_FAILURE(c.release());
        ASSERT_TRUE(spin([&] { return page().lastMessage().empty(); })) << page().lastMessage();
        EXPECT_FALSE(page().isMeasuring());
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    page().setClient(nullptr);
}

// What the window says of a refused start, a store that breaks, settings or an Fm dump that
// cannot be written comes from the string tables in the program's language.
TEST_F(MNDControlTest, ThePagesMessagesAreInTheUsersLanguage) {
    const std::string fmDump = getUserDataDir() + "mnd_fmdump.txt";
    struct Case {
        const char* name;
        std::uint32_t text;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the analyser is busy", 90085,
         [&] {
             lineAnalyser->busy = true;
             ASSERT_TRUE(spin([&] { return !page().startMeasurement() && !page().lastMessage().empty(); }));
         }},
        {"no database follows the analyser", 90086,
         [&] {
             control->setOnlineDocument(std::make_unique<TestDocument>(""));
             EXPECT_FALSE(page().startMeasurement());
         }},
        {"a step that breaks ends the measurement", 90087,
         [&] {
             // The record's store breaks inside the step; at the stop it is found unreadable.
             RecordsStoredBy breaking(control->recorder(), [broken = false]() mutable {
                 if (!std::exchange(broken, true)) throw std::runtime_error("store broke");
                 return ResultRecorder::LineOutcome::Rejected;
             });
             control->startMeasurement(1);
             ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
             ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
         }},
        {"the settings file cannot be saved", 90088,
         [&] {
             // A folder where the file should be (also for root).
             std::filesystem::remove(settingsPath());
             ASSERT_TRUE(std::filesystem::create_directory(settingsPath()));
             EXPECT_TRUE(page().toggleOption(MNDMainPage::Continuous));
         }},
        {"the Fm dump cannot be written", 90089,
         [&] {
             ASSERT_TRUE(page().toggleOption(MNDMainPage::FmDumpLogging));
             ASSERT_TRUE(page().options().fmDump());
             ASSERT_TRUE(std::filesystem::create_directory(fmDump));
             control->startMeasurement(1);
             ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
             ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZynDeviceSetting file(settingsPath(), nullptr);
            file.setSingleParameter("fmdump", Variant(std::int32_t{0}));
            ASSERT_TRUE(file.save());
        }
        ASSERT_NO_FATAL_FAILURE(makeOnLine());
        ShownMessages window(page());
        page().setClient(&window);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
        ASSERT_NO_FATAL_FAILURE(c.act());
        EXPECT_TRUE(spin([&] { return window.showed(text(c.text)); }))
            << text(c.text) << " | " << ::testing::PrintToString(window.shown);
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        page().setClient(nullptr);
        control.reset();
        std::filesystem::remove_all(settingsPath());
        std::filesystem::remove_all(fmDump);
        ASSERT_TRUE(storeExternal("commentonmstart", Variant(std::int32_t{0})));
    }
}

// The calculations of a stored record that found the file held run on the recorder's own tries
// once it is free, with no record after it.
TEST_F(MNDControlTest, CalculationsThatFoundTheFileHeldRunOnceItIsFreeWithoutAnotherRecord) {
    // Another program takes the file the moment the record is committed, before the calculators.
    auto onRecord = std::make_shared<std::function<void()>>();
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, std::numeric_limits<int>::min()},
        [onRecord](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new BeforeTheCalculators(onRecord); });
    ZynModelSessionHandler::destroyInstance();
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    *onRecord = [this] { holdFile(); };
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    ASSERT_NE(otherProgram, nullptr);
    EXPECT_EQ(control->recorder().pendingCount(), 0u);  // the record is committed
    EXPECT_EQ(control->recorder().unpublishedCount(), 1u);
    EXPECT_NE(page().display().statusText().find(" - database busy"), std::string::npos) << page().display().statusText();

    otherProgram.reset();
    ASSERT_TRUE(spin([&] { return control->recorder().unpublishedCount() == 0 && !control->recorder().busy(); }));
    EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
    EXPECT_EQ(rows("select * from T_Result_MND where conctotal is not null"), 1);
    EXPECT_EQ(page().display().statusText().find("database busy"), std::string::npos) << page().display().statusText();
    control.reset();
}

// A record that waits for a file another program holds when the program ends: the end's last
// try stores it once the file is free, and sets it aside whole beside the database while the
// file stays held.
TEST_F(MNDControlTest, ARecordWaitingForAHeldFileAtTheEndIsStoredOnceFreeAndElseSetAside) {
    const std::string time = "45000.500000";  // every result line's time: the record's own text
    const std::string record = "555 C1 " + time;
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed while the last try waits for it" : "held throughout");
        ASSERT_TRUE(copyTemplateDatabase(path));
        std::filesystem::remove(ResultRecorder::refusedLinesFile(path));
        ASSERT_NO_FATAL_FAILURE(makeOnLine(time));
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_NO_FATAL_FAILURE(holdFile());
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        ASSERT_EQ(control->recorder().pendingCount(), 1u);
        // The other program lets the file go while the end's last try waits for it.
        if (freed) SqliteWaits::onSleep([this] { otherProgram->release(); });
        // The end's last try, as the program's end gives it before the control goes.
        (void)control->lastTry(LastTryOccasion::End, {}, {});
        control.reset();
        SqliteWaits::onSleep({});
        otherProgram.reset();
        if (freed) {
            EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
            EXPECT_EQ(rows("select * from T_Measurement where abs(DateTime - 45000.5) < 1e-6"), 1);
            EXPECT_TRUE(refusedLinesWith(record).empty());
        } else {
            EXPECT_EQ(rows("select * from T_RawData_MND"), 0);
            EXPECT_EQ(refusedLinesWith(record).size(), 1u);
        }
    }
}

// A record whose time is stored already (by an earlier run of the control) is set aside whole
// beside the database and said in the window.
TEST_F(MNDControlTest, ARecordWhoseTimeIsStoredAlreadyIsSetAsideWholeBesideTheDatabase) {
    const std::string time = "45000.500000";  // every result line's time
    const std::string record = "555 C1 " + time;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(makeOnLine(time));
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        EXPECT_EQ(control->recorder().pendingCount(), 0u);
        EXPECT_EQ(rows("select * from T_RawData_MND"), 1);
        EXPECT_EQ(refusedLinesWith(record).size(), static_cast<std::size_t>(run - 1));
        if (run == 2) {
            const std::string notice = control->recorder().notice();
            EXPECT_NE(notice.find(text(90077)), std::string::npos) << notice;
            EXPECT_NE(page().display().statusText().find(notice), std::string::npos) << page().display().statusText();
        }
        control.reset();
    }
}

TEST_F(MNDControlTest, APulledAdapterShowsAndTheSeriesGoesOnWhenItReturns) {
    LinkedPty line(tmp.file("mnd-line"), tmp.file("mnd-device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto analyser = std::make_unique<ScriptedAnalyser>();
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), analyser->script());
    make();
    ASSERT_NO_FATAL_FAILURE(connect("name:" + line.programEnd() + ";baudrate:19200"));
    ASSERT_NO_FATAL_FAILURE(setSeries(true));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") >= 2; }));

    modeltest::LogCapture log;
    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(spin([&] { return !control->isConnected(-1); }));
    EXPECT_FALSE(page().isMeasuring());
    const int stored = rows("select * from T_RawData_MND");
    EXPECT_EQ(stored, page().records().measurementsStored());
    EXPECT_NE(page().display().statusText().find("connection lost"), std::string::npos);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // Plugged in again: identified, and the series goes on.
    ASSERT_TRUE(line.start()) << "socat";
    analyser = std::make_unique<ScriptedAnalyser>();
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), analyser->script());
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") > stored; }));
    control->stopMeasurement();
    EXPECT_NE(log.text().find("connection lost"), std::string::npos);
}

TEST_F(MNDControlTest, OptionsAreKeptInTheSettingsFileAndTheDemoOfferedWhileUnconnected) {
    make();
    std::vector<DeviceActionItem> items;
    control->getDeviceActions(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].command, MNDControl::kDemoMode);
    EXPECT_EQ(control->optionsRole()->getOption("activity"), "1");
    EXPECT_TRUE(control->optionsRole()->setOption("activity", "0"));
    EXPECT_EQ(control->optionsRole()->getOption("activity"), "0");
    EXPECT_FALSE(control->optionsRole()->setOption("other", "1"));
    EXPECT_TRUE(control->performDeviceAction(items[0].command));
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    control->getDeviceActions(items);
    ASSERT_EQ(items.size(), 4u);  // "Log FM data" only once "fmdump" is set
    EXPECT_EQ(items[1].command, MNDMainPage::Activity);
    EXPECT_EQ(items[3].command, MNDMainPage::ParamUtility);
    control->setComPort("/dev/ttyUSB7");
    control = nullptr;
    make();  // the options and the port come back from "mnd.xml"
    EXPECT_EQ(control->optionsRole()->getOption("activity"), "0");
    EXPECT_EQ(control->getComPort(), "/dev/ttyUSB7");
    // Without activity the measurement skips F0 and Fm.
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_EQ(rows("select * from T_RawData_MND where datetime_f0 is null and led0_f > 0"), 1);
}

TEST_F(MNDControlTest, AStepThatThrowsIsCaughtTheMeasurementEndsAndItsRecordIsKept) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    // Storing the record fails with an exception of no known kind, inside the sequence step.
    RecordsStoredBy breaking(control->recorder(),
                             []() -> ResultRecorder::LineOutcome { throw std::runtime_error("store broke"); });
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_NE(page().lastMessage().find("store broke"), std::string::npos);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_FALSE(document->autoUpdate);
    EXPECT_EQ(control->recorder().pendingCount(), 1u);  // kept, not lost
    EXPECT_EQ(rows("select * from T_RawData_MND"), 0);
    EXPECT_TRUE(control->isConnected(-1));
    // The sequence goes on: the idle cycle pings again, and a new measurement starts.
    ASSERT_TRUE(spin([&] { return page().sequence().phase() == AnalyserSequence::Step::IdleWaitName; }));
    EXPECT_TRUE(page().startMeasurement());
    control->stopMeasurement();
}

TEST_F(MNDControlTest, TheEternalFingerprintsInstalledCorrectTheResultsOfAMeasurement) {
    // The simulated analyser's wavelengths, each corrected by the factor 2 (eternal 2, drift 1).
    AnalyserDemoProcessor demo("mnd");
    std::string eternal = "01.02.2020 10:20:30\teternal\tDye\t20", drift = "02.02.2020 10:00:00\ttempdrift\tDye\t20",
                coefficients = "02.02.2020 10:00:00\ttempdrift\t\t0";
    for (int l = 0; l < 8; ++l) {
        const unsigned nm = (demo.memory()[1212 + 2 * l] << 8) | demo.memory()[1213 + 2 * l];
        if (nm == 0) continue;
        eternal += "\t" + std::to_string(nm) + "\t2";
        drift += "\t" + std::to_string(nm) + "\t1";
        coefficients += "\t" + std::to_string(nm) + "\t0";
    }
    EternalFP store;
    ASSERT_TRUE(store.parseText(eternal + "\n" + drift + "\n" + coefficients + "\n"));
    store.setActiveCorrection("Dye");

    auto measure = [&] {
        make();
        ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
        const int before = rows("select * from T_Result_MND");
        control->startMeasurement(1);
        ASSERT_TRUE(spin([&] { return rows("select * from T_Result_MND") == before + 1; }));
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        control.reset();
    };
    ASSERT_NO_FATAL_FAILURE(measure());
    // The records' times count whole seconds: the second one must come in a later second.
    const std::time_t first = std::time(nullptr);
    ASSERT_TRUE(spin([&] { return std::time(nullptr) > first; }));
    setEternalFP(&store);
    measure();
    setEternalFP(nullptr);
    ASSERT_EQ(rows("select * from T_Result_MND"), 2);
    const double plain =
        std::stod(scalar(path, "select conctotal from T_Result_MND where ID_Result = (select min(ID_Result) from T_Result_MND)"));
    const double corrected =
        std::stod(scalar(path, "select conctotal from T_Result_MND where ID_Result = (select max(ID_Result) from T_Result_MND)"));
    ASSERT_GT(plain, 0.0);
    EXPECT_NEAR(corrected / plain, 2.0, 1e-6);
}

TEST_F(MNDControlTest, ABusyAnalyserRefusesTheStartAndAStoredF0BrightnessIsGivenBack) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    std::atomic<bool> busy{false};
    ScriptedPeer::Script inner = analyser.script();
    ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, ScriptedPeer& p) {
        if (line == "134 477") return p.send("135 477 100\r");
        if (line == "000" && busy) {  // a busy analyser answers with something else, 100 times
            std::string answers;
            for (int i = 0; i < 100; ++i) answers += "002\r";
            return p.send(answers);
        }
        inner(line, p);
    });
    ZynDeviceSetting settings(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr);
    settings.setSingleParameter("LastKnownF0Brightness_MND-12-34", Variant(85.0));
    ASSERT_TRUE(settings.save());
    make();
    ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair.programEnd(), 19200)));
    busy = true;  // (an answer of the free time may still wait on the line)
    ASSERT_TRUE(spin([&] { return !page().startMeasurement() && page().lastMessage() == "The analyser is busy."; }));
    EXPECT_FALSE(page().isMeasuring());
    busy = false;  // (the answers of the busy time are read away first)
    ASSERT_TRUE(spin([&] { return page().startMeasurement(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    const std::vector<std::string> sent = peer.lines();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "134 477 85"), sent.end());
    ZynDeviceSetting after(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr);
    EXPECT_FALSE(after.hasSingleParameter("LastKnownF0Brightness_MND-12-34"));
}

TEST_F(MNDControlTest, TheCalibrationPageTakesTheLineOnlyWhileNoMeasurementRuns) {
    make();
    MNDControlCalib& calib = *control->getCalibrationPage();
    control->setActivePage(1);
    EXPECT_FALSE(calib.buttonsEnabled());  // before any connection
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ASSERT_TRUE(spin([&] { return calib.buttonsEnabled(); }));
    // Its channel talks to the analyser.
    std::string answer;
    EXPECT_TRUE(calib.query("134 9", "135 9 ", answer, kEventBoundMs, false));
    EXPECT_EQ(answer, "135 9 1234");
    // The parameter memory read and written back.
    ASSERT_EQ(calib.prepareCalibration(), 0);
    EXPECT_EQ(calib.model()->getParam("serial", true).getAsInt(0), 1234);
    EXPECT_EQ(calib.writeParametersToDevice(), 0);
    EXPECT_TRUE(page().isDeviceChanged());
    // A measurement started while the calibration page is shown (F5 there), or just before it
    // is shown, runs on the measurement page's steps: the calibration page neither talks to
    // the analyser nor offers its calibrations until the measurement is over.
    const std::pair<const char*, std::function<void()>> starts[] = {
        {"F5 on the calibration page", [&] { calib.startMeasurement(); }},
        {"the page shown at the start",
         [&] {
             control->setActivePage(0);
             control->startMeasurement(1);
             ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
             control->setActivePage(1);
         }},
    };
    int measured = 0;
    for (const auto& [name, start] : starts) {
        SCOPED_TRACE(name);
        // The records' times count whole seconds: each one must come in a later second.
        const std::time_t before = std::time(nullptr);
        ASSERT_TRUE(spin([&] { return std::time(nullptr) > before; }));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
        EXPECT_FALSE(calib.query("134 9", "135 9 ", answer, kEventBoundMs, false));
        ASSERT_TRUE(spin([&] { return !calib.buttonsEnabled(); }));
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        EXPECT_EQ(rows("select * from T_RawData_MND"), ++measured);
        ASSERT_TRUE(spin([&] { return calib.buttonsEnabled(); }));
        EXPECT_TRUE(calib.query("134 9", "135 9 ", answer, kEventBoundMs, false));
    }
    // The dialog ids follow the unit type.
    EXPECT_EQ(MNDControlCalib::dialogId(MNDControlCalib::AlgaeClasses, "mnd"), 359);
    EXPECT_EQ(MNDControlCalib::dialogId(MNDControlCalib::AlgaeClasses, "nqu"), 397);
    EXPECT_EQ(MNDControlCalib::dialogId(MNDControlCalib::Transmission, "nqu"), 221);
    EXPECT_EQ(MNDControlCalib::dialogId(MNDControlCalib::CorrectionFactors, "mnd"), 185);
}

TEST_F(MNDControlTest, EditedParametersAreWrittenToTheAnalyserAndImportedAtTheNextStart) {
    struct Editor : MNDMainPageClientInterface {
        void updateFromModel() override {}
        bool runCommentDialog(DBConnection*, const std::string&, std::vector<CommentEntry>&) override { return true; }
        bool runParameterEditor(KVFParameterModel& model, int) override {
            std::unique_ptr<DataTable> table = model.getDaObParameterValueList("", 0);
            for (int r = 0; r < table->getRowCount(); ++r)
                if (table->getAsString(r, "Name_CO_ParameterValue") == "transcoeff") table->setValue(r, "Value", Variant(0.5));
            return model.save(table.get());
        }
    } editor;
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ASSERT_TRUE(page().options().storeExternalParameter("tuneledcnt", Variant(std::int32_t{3})));
    control->startMeasurement(1);  // the first start imports the parameters
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_FALSE(page().isDeviceChanged());
    // The external parameters of "mnd.xml" are stored with the imported set.
    const std::string external = "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co"
                                 " where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = ?";
    EXPECT_EQ(scalar(path, external, {Variant(std::string("tuneledcnt"))}), "3");
    EXPECT_EQ(scalar(path, external, {Variant(std::string("conc9_dim"))}), "FTU");
    page().setClient(&editor);
    EXPECT_EQ(page().transfers().editParameters(), 0);
    EXPECT_TRUE(page().isDeviceChanged());
    // The records' times count whole seconds: the second one must come in a later second.
    const std::time_t first = std::time(nullptr);
    ASSERT_TRUE(spin([&] { return std::time(nullptr) > first; }));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    page().setClient(nullptr);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 2);
    EXPECT_DOUBLE_EQ(page().fit().transCoeff(), 0.5);
}

TEST_F(MNDControlTest, TheOnlinePageEditsTheSimulatedAnalysersParametersAndReadsThemBack) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    ZynAppControler::getInstance()->setAccessLevel(10000);
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);  // one lent model at a time
    EXPECT_TRUE(control->isBusy());
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(nullptr));
    std::string error;
    ASSERT_TRUE(online->setParameterValue("transcoeff", "0.5", error, false)) << error;
    ASSERT_TRUE(online->applyChanges());
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    EXPECT_FALSE(control->isBusy());
    EXPECT_TRUE(page().isDeviceChanged());  // the next start imports the parameters again

    CParameterManagerModel* again = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(std::stod(again->getParameterValue("transcoeff")), 0.5);
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(again));
}

namespace {

// The clock of the calibration dialogs stands still: none of their time-outs runs out, each
// answer is waited for however late a busy machine brings it.
std::uint32_t stillClock() { return 0; }

// Runs each calibration dialog as a user would: starts its measurement, waits for its end and
// applies (the temperature dialog only shows a reading). The runs' timers tick ten times as
// often (their waits count milliseconds, not ticks).
class CalibrationUser : public platform::ModalAnswererInterface {
public:
    static constexpr int kDialogTimerMs = 10;
    int answer(QDialog& dialog) override {
        dialogs.push_back(dialog.objectName().toStdString());
        auto click = [&](int id) {
            auto* b = dialog.findChild<QPushButton*>(QString::number(id));
            if (b) b->click();
            return b != nullptr;
        };
        if (auto* sensor = dynamic_cast<CKVFSensorCalibrationDlg*>(&dialog)) {
            reading = spinUntil([&] { return sensor->model().currentText(1) != "?"; }, testsupport::kEventBoundMs, [&] { sensor->tick(); });
            dialog.findChild<QPushButton*>("2")->click();  // Close
            return dialog.result();
        }
        if (auto* trans = dynamic_cast<CSensorTransCalibDlg*>(&dialog)) {
            trans->setTimerInterval(kDialogTimerMs);
            click(1234);
            finished = spinUntil([&] { return !trans->model().isMeasuring(); });
            dialog.accept();
            return dialog.result();
        }
        if (auto* offsets = dynamic_cast<CKVFOffsetCalibrationDlg*>(&dialog)) {
            f0fm = offsets->model().hasF0FmPhases();
            offsets->setTimerInterval(kDialogTimerMs);
            click(1234);
            finished = spinUntil([&] { return !offsets->model().isMeasuring(); });
            dialog.accept();
            return dialog.result();
        }
        if (auto* corr = dynamic_cast<KVFCorrCalibDlg*>(&dialog)) {
            corr->model().selectClass(1);
            factory = corr->model().factory(2);
            corr->model().setFactorText("2");
            EXPECT_TRUE(corr->model().apply());
            finished = true;
            return QDialog::Rejected;  // closed after Apply: the result is 1 all the same
        }
        if (auto* fingerprints = dynamic_cast<MNDFingerCalibDialog*>(&dialog)) {
            dialog.findChild<QComboBox*>("1154")->setCurrentIndex(1);
            dialog.findChild<QLineEdit*>("1153")->setText("2");
            fingerprints->setTimerInterval(kDialogTimerMs);
            click(1234);
            flashed = fingerprints->isFlashing();  // the caption flashes while it measures
            auto* start = dialog.findChild<QPushButton*>("1234");
            finished = spinUntil([&] { return !start->isHidden(); }) && !fingerprints->isFlashing();
            click(1);
            return dialog.result();
        }
        return QDialog::Rejected;
    }
    std::vector<std::string> dialogs;
    bool reading = false, finished = false, f0fm = true, flashed = false;
    double factory = 0;
};

}  // namespace

TEST_F(MNDControlTest, EveryCalibrationRunsItsDialogAgainstTheSimulatedAnalyserAndOneOnALine) {
    // The dialog of each calibration, and what the page wrote back to the analyser.
    struct Case {
        int command;
        const char* dialog;
        const char* parameter;  // changed in the analyser's memory; "" none
        bool session;           // "500 1" before the dialog, "500 0" after it
    };
    const Case cases[] = {{MNDControlCalib::Temperature, "213", "", false},
                          {MNDControlCalib::Transmission, "214", "transgradient_led2", true},
                          {MNDControlCalib::ChlorophyllA, "341", "offset_led2", true},
                          {MNDControlCalib::Ultrafiltrated, "341", "f0offset_led2", true},
                          {MNDControlCalib::Distilled, "341", "offset_ys_led2", true},
                          {MNDControlCalib::AlgaeClasses, "359", "fingerprint_led2_class1", true},
                          {MNDControlCalib::CorrectionFactors, "185", "fingerprint_led3_class1", false}};
    for (const bool onLine : {false, true}) {
        SCOPED_TRACE(onLine ? "line" : "DEMO");
        std::unique_ptr<PtyPair> pair;
        ScriptedAnalyser analyser;
        std::unique_ptr<ScriptedPeer> peer;
        make();
        if (onLine) {
            pair = std::make_unique<PtyPair>();
            ASSERT_TRUE(pair->ok()) << "socat";
            peer = std::make_unique<ScriptedPeer>(pair->deviceEnd(), analyser.script());
            ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair->programEnd(), 19200)));
        } else {
            ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
        }
        MNDControlCalib& calib = *control->getCalibrationPage();
        calib.setDialogClock(&stillClock);
        control->setActivePage(1);
        ASSERT_TRUE(spin([&] { return calib.buttonsEnabled(); }));
        ASSERT_EQ(calib.prepareCalibration(), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            ScriptedMessageBox ok({platform::MessageAnswer::Ok, platform::MessageAnswer::Ok});
            CalibrationUser user;
            platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&user);
            ASSERT_TRUE(calib.isButtonEnabled(c.command));
            // The analyser's value as the last read left it.
            const double before = calib.model() ? calib.model()->getParam(c.parameter, true).getAsDouble(-1) : -1;
            const std::size_t sentBefore = peer ? peer->lines().size() : 0;
            EXPECT_TRUE(calib.calibrate(c.command));
            platform::setModalAnswerer(previous);
            EXPECT_EQ(user.dialogs, std::vector<std::string>{c.dialog});
            if (peer) {
                // Every line the page sent before a query has reached the analyser once it answers.
                std::string answer;
                ASSERT_TRUE(calib.query("134 9", "135 9 ", answer, kEventBoundMs, false));
                const std::vector<std::string> sent = peer->lines();
                const auto from = sent.begin() + static_cast<std::ptrdiff_t>(sentBefore);
                EXPECT_EQ(std::find(from, sent.end(), "500 1") != sent.end(), c.session);
                EXPECT_EQ(std::find(from, sent.end(), "500 0") != sent.end(), c.session);
            }
            if (c.command == MNDControlCalib::Temperature) {
                EXPECT_TRUE(user.reading);
                continue;
            }
            EXPECT_TRUE(user.finished);
            if (c.command == MNDControlCalib::ChlorophyllA) {
                EXPECT_FALSE(user.f0fm);  // one measurement, no f0 and fm phases
            }
            if (c.command == MNDControlCalib::CorrectionFactors) {
                EXPECT_GT(user.factory, 0.0);
            }
            if (c.command == MNDControlCalib::AlgaeClasses) {
                EXPECT_TRUE(user.flashed);
            }
            // Read back from the analyser: the calibration changed its parameter memory.
            ASSERT_EQ(calib.prepareCalibration(), 0);
            EXPECT_NE(calib.model()->getParam(c.parameter, true).getAsDouble(-1), before) << c.parameter;
        }
        // The line is still the calibration page's and the analyser answers.
        std::string answer;
        EXPECT_TRUE(calib.query("134 9", "135 9 ", answer, kEventBoundMs, false));
        control.reset();
    }
}

TEST_F(MNDControlTest, TheParametersUtilityKeepsTheAnalysersParametersInADumpFileAndSendsItBack) {
    struct Utility : MNDMainPageClientInterface {
        void updateFromModel() override {}
        bool runCommentDialog(DBConnection*, const std::string&, std::vector<CommentEntry>&) override { return true; }
        bool runParameterEditor(KVFParameterModel&, int) override { return false; }
        void showParamUtility(bool show) override { shown.push_back(show); }
        std::string askDumpFile(bool forSaving) override { return forSaving ? saveAs : open; }
        std::vector<bool> shown;
        std::string saveAs, open;
    } utility;
    make();
    page().setClient(&utility);
    page().transfers().receiveDump();  // nothing without a connection and an open utility
    page().transfers().openParamUtility();
    EXPECT_TRUE(utility.shown.empty());
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    control->startMeasurement(1);  // imports the parameters; the device is unchanged afterwards
    ASSERT_TRUE(spin([&] { return page().isMeasuring(); }));
    ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
    EXPECT_FALSE(page().isDeviceChanged());

    ASSERT_TRUE(control->performDeviceAction(MNDMainPage::ParamUtility));
    EXPECT_TRUE(page().transfers().isParamUtilityOpen());
    utility.saveAs = tmp.file("analyser.prm");
    page().transfers().receiveDump();
    EXPECT_EQ(utility.shown, (std::vector<bool>{true, false}));  // closed after the transfer
    EXPECT_FALSE(page().transfers().isParamUtilityOpen());
    std::string dump;
    ASSERT_TRUE(readParaDumpFile(utility.saveAs, dump));
    EXPECT_FALSE(dump.empty());
    EXPECT_TRUE(messages.asked.empty());

    // A file that cannot be read is reported and nothing is sent.
    page().transfers().openParamUtility();
    utility.open = tmp.file("missing.prm");
    page().transfers().sendDump();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_FALSE(page().isDeviceChanged());
    // The dump goes back into the analyser; the next start imports its parameters again.
    page().transfers().openParamUtility();
    utility.open = utility.saveAs;
    page().transfers().sendDump();
    EXPECT_EQ(messages.asked.size(), 1u);
    EXPECT_TRUE(page().isDeviceChanged());
    EXPECT_FALSE(page().isBusy());
    page().setClient(nullptr);
}

TEST_F(MNDControlTest, AStartBeforeTheAnalyserIsConnectedSearchesForItAndTheFoundPortIsOpenedAtTheNextStart) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    peer.forgetLines();
    // The main frame's device search finds the analyser on the pseudo-terminal.
    struct Search : CActiveDeviceInterface {
        void addActiveDeviceObserver(CActiveDeviceObserverInterface*) override {}
        void removeActiveDeviceObserver(CActiveDeviceObserverInterface*) override {}
        void notifyActiveDeviceObservers() override {}
        CZynMFCOnlineDeviceInterface* getActiveDevice() override { return nullptr; }
        CZynSearchDeviceInterface* getSearchDevice() override { return nullptr; }
        std::string getActiveUnitType() override { return {}; }
        std::string searchComPort() override {
            ++searches;
            return port;
        }
        CIOManagerInterface* getIOManager() override { return nullptr; }
        CSerCheckInterface* getLogPort() override { return nullptr; }
        std::string port;
        int searches = 0;
    } search;
    search.port = pair.programEnd();
    auto makeWithSearch = [&] {
        control = std::make_unique<MNDControl>(
            DeviceControlContext{.unitType = "mnd", .observer = &observer, .activeDevice = &search,
                                 .ports = [](bool) { return std::vector<std::string>{}; }},
            makeMNDControlWindow);
        speedUp(*control);
        control->setOnlineDocument(std::make_unique<TestDocument>(path));
    };
    makeWithSearch();
    control->startMeasurement(1);
    EXPECT_EQ(search.searches, 1);
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    // The pending start begins once the analyser is identified.
    ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") == 1; }));
    EXPECT_EQ(control->getComPort(), pair.programEnd());
    control.reset();
    // The next control opens the stored port by itself.
    makeWithSearch();
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    EXPECT_EQ(search.searches, 1);
}

TEST_F(MNDControlTest, ANewOrOlderSettingsFileGivesTheOptionsTheirDefaults) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> singles;  // keys of an older file
        std::vector<std::pair<const char*, int>> map;      // keys the map holds already
        int commentOnStart, activity, continuous;          // then in the map and the page
    };
    const Case cases[] = {
        {"new file", {}, {}, 1, 1, 0},
        {"older file", {{"autocomment", 0}, {"activity", 0}, {"continous", 1}}, {}, 0, 0, 1},
        {"the map's key stands", {{"continous", 1}}, {{"continuous", 0}}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(settingsPath());
        {
            ZynDeviceSetting file(settingsPath(), nullptr);
            for (auto [key, value] : c.singles) file.setSingleParameter(key, Variant(std::int32_t{value}));
            ParamSet map;
            for (auto [key, value] : c.map) map.set(key, Variant(std::int32_t{value}));
            if (!c.map.empty()) file.setVarKeyDataMapParam(MNDMainPage::kExternalMap, map);
            ASSERT_TRUE(file.save());
        }
        make();
        EXPECT_EQ(page().options().commentOnStart(), c.commentOnStart != 0);
        EXPECT_EQ(page().options().activity(), c.activity != 0);
        EXPECT_EQ(page().options().continuous(), c.continuous != 0);
        // Saved at once: the old keys are gone, the map is complete.
        ZynDeviceSetting saved(settingsPath(), nullptr);
        for (const char* old : {"autocomment", "activity", "continous"}) {
            EXPECT_FALSE(saved.hasSingleParameter(old)) << old;
        }
        const ParamSet map = saved.getVarKeyDataMapParam(MNDMainPage::kExternalMap);
        EXPECT_EQ(map.get("commentonmstart", true).getAsInt(-1), c.commentOnStart);
        EXPECT_EQ(map.get("activity", true).getAsInt(-1), c.activity);
        EXPECT_EQ(map.get("continuous", true).getAsInt(-1), c.continuous);
        EXPECT_EQ(map.get("tuneledcnt", true).getAsInt(-1), 1);
        EXPECT_EQ(map.get("conc9_dim", true).getAsString(""), "FTU");
        EXPECT_DOUBLE_EQ(map.get("calib_factor_bpc_led7_det1", true).getAsDouble(0), 0.5);
        control.reset();
    }
}

TEST_F(MNDControlTest, AToggledOptionGoesWithTheNextParameterSetImported) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(MNDControl::kDemoConnection));
    // One measurement (without the comment entry: start kind 2); a changed option makes the
    // next one import the analyser's parameters with the external parameters again.
    // The records' and sets' times count seconds: each measurement begins in a later second
    // than the one before ended.
    std::time_t ended = 0;
    auto measure = [&] {
        ASSERT_TRUE(spin([&] { return std::time(nullptr) > ended; }));
        const int stored = rows("select * from T_RawData_MND");
        control->startMeasurement(2);
        ASSERT_TRUE(spin([&] { return rows("select * from T_RawData_MND") > stored; }));
        control->stopMeasurement();
        ASSERT_TRUE(spin([&] { return !page().isMeasuring(); }));
        ended = std::time(nullptr);
        EXPECT_FALSE(page().isDeviceChanged());
    };
    const std::pair<int, const char*> options[] = {{MNDMainPage::Activity, "activity"},
                                                   {MNDMainPage::CommentOnStart, "commentonmstart"},
                                                   {MNDMainPage::Continuous, "continuous"}};
    std::map<std::string, std::string> wanted;
    for (auto [command, key] : options) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(measure());
        const int before = storedExternal().get(key, true).getAsInt(-1);
        ASSERT_TRUE(page().toggleOption(command));
        EXPECT_TRUE(page().isDeviceChanged());
        EXPECT_EQ(storedExternal().get(key, true).getAsInt(-1), 1 - before);
        wanted[key] = std::to_string(1 - before);
    }
    ASSERT_NO_FATAL_FAILURE(measure());
    EXPECT_EQ(rows("select * from T_ParameterSet"), 4);
    const std::string newest = "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co"
                               " where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = ?"
                               " and pv.ID_ParameterSet = (select max(ID_ParameterSet) from T_ParameterSet)";
    for (const auto& [key, value] : wanted) EXPECT_EQ(scalar(path, newest, {Variant(key)}), value) << key;
}

TEST_F(MNDControlTest, ThePageShowsItsStatusPhasesAndOptionsInTheUsersLanguage) {
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    analyser.silentInF = true;  // the F measurement lasts until the test stops it
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    make();
    EXPECT_EQ(page().display().statusText(), "Status: unverbunden");
    EXPECT_EQ(page().display().phaseText(), "Leerlauf");
    // A port that cannot be opened is said so.
    EXPECT_FALSE(control->choosePort(tmp.file("no-such-port")));
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_EQ(messages.asked.back().text, "Die gewählte COM-Schnittstelle konnte nicht geöffnet werden. Sie wird "
                                          "eventuell von einem anderen Programm benutzt.");
    ASSERT_TRUE(control->choosePort(pair.programEnd()));
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    EXPECT_EQ(page().display().statusText(), "Status: verbunden");
    std::vector<DeviceActionItem> items;
    control->getDeviceActions(items);
    std::vector<std::string> texts;
    for (const DeviceActionItem& item : items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Kommentareingabe zum Messungsstart", "Aktivität", "Dauermessung",
                                               "Parameter-Utility"}));
    // A parameter transfer, then a measurement.
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(page().display().statusText(), "Status: Datentransfer");
    EXPECT_FALSE(page().isOptionEnabled(MNDMainPage::EditParameters));
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    EXPECT_TRUE(page().isOptionEnabled(MNDMainPage::EditParameters));
    control->startMeasurement(1);
    ASSERT_TRUE(spin([&] { return page().sequence().phase() == AnalyserSequence::Step::AwaitF; }));
    EXPECT_EQ(page().display().statusText().rfind("Status: messen", 0), 0u) << page().display().statusText();
    EXPECT_EQ(page().display().phaseText(), "F-Messung");
    EXPECT_EQ(page().display().phaseProgress(), 60);
    EXPECT_FALSE(page().isOptionEnabled(MNDMainPage::EditParameters));
    control->stopMeasurement();
    ASSERT_TRUE(spin([&] { return page().display().phaseText() == "Leerlauf"; }));
}

TEST_F(MNDControlTest, OptionsAreOfferedOnlyWhereTheAnalyserAndTheSettingsHaveThem) {
    struct Case {
        const char* flags;
        bool fmDumpSet;
        bool activity;  // the analyser measures activity
    };
    for (const Case& c : {Case{"4145", false, true}, Case{"4097", true, false}}) {
        SCOPED_TRACE(c.flags);
        PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        ScriptedAnalyser analyser;
        analyser.flags = c.flags;
        ScriptedPeer peer(pair.deviceEnd(), analyser.script());
        ZynDeviceSetting file(settingsPath(), nullptr);
        if (c.fmDumpSet) file.setSingleParameter("fmdump", Variant(std::int32_t{0}));
        else file.delSingleParameter("fmdump");
        ASSERT_TRUE(file.save());
        make();
        EXPECT_FALSE(page().isOptionEnabled(MNDMainPage::EditParameters));  // not connected
        ASSERT_NO_FATAL_FAILURE(connect(makeConnectionText(pair.programEnd(), 19200)));
        ASSERT_TRUE(spin([&] { return page().options().activity() == c.activity; }));
        EXPECT_EQ(page().isOptionEnabled(MNDMainPage::Activity), c.activity);
        EXPECT_EQ(page().isOptionEnabled(MNDMainPage::FmDumpLogging), c.fmDumpSet);
        EXPECT_TRUE(page().isOptionEnabled(MNDMainPage::EditParameters));
        std::vector<DeviceActionItem> items;
        control->getDeviceActions(items);
        std::vector<int> commands;
        for (const DeviceActionItem& item : items) commands.push_back(item.command & ~0x10000);
        std::vector<int> want{MNDMainPage::CommentOnStart, c.activity ? int(MNDMainPage::Activity) : 0,
                              MNDMainPage::Continuous};
        if (c.fmDumpSet) want.push_back(MNDMainPage::FmDumpLogging);
        want.push_back(MNDMainPage::ParamUtility);
        EXPECT_EQ(commands, want);
        // Without activity measurement the stored key keeps its value.
        EXPECT_EQ(storedExternal().get("activity", true).getAsInt(-1), 1);
        control.reset();
    }
}
