// The fish-tank control against the simulated monitor on an injected clock (no real waiting),
// against a monitor on a socat pseudo-terminal, and with its results in a real SQLite file: a
// day of operation stored completely, run modes and settings, records that wait for a busy
// database, a recalculation that leaves the live alarm alone, a window that outlives it, and the
// monitor's parameters lent to the parameter manager's Online page.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "devices/frame/FrameFakes.h"
#include "comm/PtyPair.h"
#include "devices/frame/DeviceInfo.h"
#include "fishtank/JXActivity.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXControl.h"
#include "fishtank/JXDemo.h"
#include "fishtank/JXImporter.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/TwoPointCalibration.h"
#include "fishtank/ui/JXToolbar.h"
#include "comm/DemoConnection.h"
#include "import/KVFParameterModel.h"
#include "model/RefusedResults.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterManagerOpener.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "model/ZynParameterModel.h"
#include "support/FullDisk.h"
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include "devices/kit/ImportDevice.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "calc/MissingResults.h"
#include "fishtank/JXResultCalculator.h"
#include "fishtank/JXSettings.h"
#include "fishtank/ui/JXControlWindow.h"
#include "model/DataEvent.h"
#include "model/ModelTestSupport.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "services/AppControler.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/QtTestApp.h"
#include "support/ShortHeldFileWaits.h"

namespace {

// The injected clock: a tick counter and the local time that advances with it.
std::uint32_t g_tick = 0;
double g_dayStart = 0.0;
std::uint32_t fakeTick() { return g_tick; }
// The real clock with the control's timer ten times as often (its waits count milliseconds).
JXClock fastTimer() {
    JXClock clock;
    clock.timerMs = 10;
    return clock;
}
double fakeNow() { return g_dayStart + g_tick / 86400000.0; }
// The step of the control's polling machine.
int stepOf(const JXControl& control) { return static_cast<int>(control.page().cycle().step()); }

using TestDocument = framefakes::FakeDocument;
using Observer = framefakes::FakeObserver;

// The active-device service of a fish-tank monitor.
class ActiveDevice : public framefakes::FakeActiveDevice {
public:
    ActiveDevice() { unitType = "jx"; }
};

// The control's dialogs, answered by the test.
class ScriptedDialogs : public JXDialogsInterface {
public:
    void runStartDialog(unsigned& fishCount, bool& newFish) override {
        shownFishCount = fishCount;
        if (startAnswer) fishCount = startAnswer;
        newFish = startNewFish;
    }
    void runIOTest(JXIOTestModel& model) override {
        if (onIOTest) onIOTest(model);
    }
    void runCalibration(TwoPointCalibrationModel& model, int dialogId, unsigned, unsigned) override {
        calibrationDialog = dialogId;
        if (onCalibration) onCalibration(model);
    }
    void addAlarmMessage(const std::string& text, double) override { alarms.push_back(text); }
    void confirmAlarms() override { ++confirmations; }

    unsigned shownFishCount = 0;
    unsigned startAnswer = 0;
    bool startNewFish = false;
    std::function<void(JXIOTestModel&)> onIOTest;
    std::function<void(TwoPointCalibrationModel&)> onCalibration;
    int calibrationDialog = 0;
    std::vector<std::string> alarms;
    int confirmations = 0;
};


using testsupport::FullDisk;

class JXControlTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};

protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_fishtank");
        ModelTest::SetUp();
        path = newDatabase("tank.qdb");
        registerFishTankCalculators();
        CalculatorContext context;
        context.activeDevice = &active;
        ZynModelSessionHandler::getInstance(context);
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        // 2026-03-01, ten seconds before midnight.
        g_dayStart = 46082.0 - 10.0 / 86400.0;
        g_tick = 1000;
    }
    void TearDown() override {
        control.reset();
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        ZynDBSessionManager::destroyInstance();
        ZynAppControler::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }
    // The control's observer and active device are the test's; it searches no port.
    DeviceControlContext context() {
        return {.unitType = "jx", .observer = &observer, .activeDevice = &active, .ports = [](bool) { return std::vector<std::string>{}; }};
    }
    // A control on the injected clock, stepped by hand, following the test's database.
    void make(bool withWindow = false) {
        JXClock clock;
        clock.tick = &fakeTick;
        clock.now = &fakeNow;
        clock.sleep = [](unsigned) {};
        clock.runTimer = false;
        control = std::make_unique<JXControl>(context(),
                                              withWindow ? JXControl::WindowFactory(makeJXControlWindow)
                                                         : JXControl::WindowFactory(),
                                              clock);
        active.device = control.get();
        auto doc = std::make_unique<TestDocument>(path);
        document = doc.get();
        control->setOnlineDocument(std::move(doc));
    }
    // Steps of one second each until the condition holds (at most `steps`).
    bool stepUntil(const std::function<bool()>& condition, int steps) {
        for (int i = 0; i < steps && !condition(); ++i) {
            g_tick += 1000;
            control->nextStep();
        }
        return condition();
    }
    void runDemo() {
        ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
        ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1); }, 60));
        control->startMeasurement(0);
        control->startMeasurement(0);
        ASSERT_EQ(control->page().runMode(), JXControl::Run);
    }
    std::vector<double> storedTimes() {
        auto c = open(path);
        auto t = facade->getEmptyDataTable();
        t->setSQL("select m.DateTime from T_Measurement m join T_Unit u on u.ID_Unit = m.ID_Unit "
                  "where u.Name = 'KZEQ-01-00' order by m.DateTime");
        t->setColCount(1);
        EXPECT_TRUE(t->load(c.get()));
        std::vector<double> times;
        for (int r = 0; r < t->getRowCount(); ++r) times.push_back(t->getAsDouble(r, 0));
        t.reset();
        c->close();
        return times;
    }
    std::string settingsText() {
        std::ifstream in(resolveUserFile(getUserDataDir() + "jx.xml"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int results(const std::string& where = "1") {
        return count(path, "select r.ID_Result from T_Result_JX r where " + where);
    }
    // The time differences the stored periods were written with, in minutes.
    std::vector<long> storedDiffMinutes() {
        auto c = open(path);
        auto t = facade->getEmptyDataTable();
        t->setSQL("select m.DelayToPreviousMeasurement from T_Measurement m order by m.DateTime");
        t->setColCount(1);
        EXPECT_TRUE(t->load(c.get()));
        std::vector<long> minutes;
        for (int r = 0; r < t->getRowCount(); ++r) {
            const double diff = t->getAsDouble(r, 0);
            minutes.push_back(diff == 999999.0 ? -1 : std::lround(diff * 1440.0));
        }
        t.reset();
        c->close();
        return minutes;
    }
    static std::string fileText(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The first line of the panel: link state and unit, and what is said behind them.
    std::string panelStatus() {
        auto* window = dynamic_cast<JXControlWindow*>(control->getWindow());
        if (!window) return {};
        window->updateFromControl();
        return window->findChildren<QLabel*>().front()->text().toStdString();
    }

    std::string path;
    // A folder for a database on a memory file system (outlives the control).
    std::optional<testsupport::TempDir> memory;
    ActiveDevice active;
    Observer observer;
    std::unique_ptr<JXControl> control;
    TestDocument* document = nullptr;
};

}  // namespace

TEST_F(JXControlTest, ADayOfSimulatedOperationIsStoredCompletely) {
    // A day is 1440 commits of periods: the database lies where a sync costs no waiting.
    memory.emplace(testsupport::memoryFolder());
    path = memory->file("tank.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(path));
    make();
    runDemo();
    EXPECT_EQ(control->unitName(), "KZEQ-01-00");
    // The monitor found is the program's unit from now on.
    EXPECT_EQ(iniStore()->getParam("unittype").getAsString(""), "jx");
    EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), "KZEQ-01-00");
    EXPECT_TRUE(document->autoUpdate);
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 1440; }, 90000));
    EXPECT_EQ(control->page().store().waitingRecords(), 0u);
    const std::vector<double> times = storedTimes();
    ASSERT_EQ(times.size(), 1440u);
    // Every period is stamped with its own full minute: none twice, none missing, one day.
    EXPECT_NEAR(std::round(times.front() * 1440.0), times.front() * 1440.0, 1e-6);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], times.front() + static_cast<double>(i) / 1440.0, 1e-7) << i;
    }
    // Every period got its results, with activity from the fish and no alarm.
    EXPECT_EQ(results(), 1440);
    EXPECT_EQ(results("r.activity is not null and r.specificactivity is not null"), 1440);
    EXPECT_GT(results("r.activity > 0"), 0);
    // Each was judged by the live alarm (the fish swim slower here: the simulated monitor moves
    // them once per state request, and the accelerated control asks every 4 s, not every 0.4 s).
    EXPECT_EQ(results("r.toxalarm is not null and r.hardwarestat = 0 and r.opmode = 4"), 1440);
    EXPECT_EQ(count(path, "select ID_RawData from T_RawData_JX where ticks between 59000 and 61000"), 1440);
    // The tank was fed at 06:00 and 18:00.
    EXPECT_EQ(count(path, "select ID_RawData from T_RawData_JX where raw_feeding = 1"), 2);
    // The default calibration gives the simulated tank some 17 degrees and some 520 l/h, and the
    // heater works.
    EXPECT_EQ(results("r.temperature between 16.5 and 17.5"), 1440);
    EXPECT_EQ(results("r.flowrate between 510 and 525"), 1440);
    EXPECT_GT(control->page().outputs().heatingDuty(), 0.5);
}

// The control goes (the program ends): from then on the monitor measures and stores no more
// period, and its run mode stays saved for the next start.
TEST_F(JXControlTest, AControlThatGoesMeasuresNoMoreAndKeepsItsRunModeForTheNextStart) {
    make();
    ASSERT_NO_FATAL_FAILURE(runDemo());
    const JXStore& store = control->page().store();
    ASSERT_TRUE(stepUntil([&] { return store.storedRecords() >= 1; }, 400));
    control->stopBeforeLastTry();
    const std::size_t stored = store.storedRecords();
    EXPECT_FALSE(stepUntil([&] { return store.storedRecords() > stored || store.waitingRecords() > 0; }, 180));
    EXPECT_EQ(storedTimes().size(), stored);
    EXPECT_EQ(control->page().runMode(), JXControl::Run);
    ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
    EXPECT_EQ(file.getSingleParameter("runmode").getAsString(""), "run");
}

TEST_F(JXControlTest, RunModesSettingsAndTheDefaultCalibration) {
    make();
    {
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
        ASSERT_TRUE(file.hasVarKeyDataMapParam("ExternalJXParameters"));
        EXPECT_EQ(file.getVarKeyDataMapParam("ExternalJXParameters").size(), 26u);
        EXPECT_EQ(file.getSingleParameter("runmode").getAsString(""), "standby");
    }
    struct Step {
        bool start;
        int mode, button;
        const char* saved;
    };
    const Step steps[] = {{true, 2, 1, "startup"}, {true, 4, 2, "run"},     {true, 4, 2, "run"},
                          {false, 2, 1, "startup"}, {false, 1, 0, "standby"}, {false, 1, 0, "standby"}};
    for (const Step& s : steps) {
        if (s.start) control->startMeasurement(0);
        else control->stopMeasurement();
        EXPECT_EQ(control->page().runMode(), s.mode);
        EXPECT_EQ(control->getToolbarButtonMode(), s.button);
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
        EXPECT_EQ(file.getSingleParameter("runmode").getAsString(""), s.saved);
    }
    EXPECT_EQ(control->getAlarm(2), nullptr);
    EXPECT_EQ(control->getAlarm(0), &control->page().toxAlarm());
    std::vector<DeviceActionItem> actions;
    control->getDeviceActions(actions);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().command, JXControl::kDemoMode);

    // A second start with the completed file writes nothing.
    auto text = [&] {
        std::ifstream in(resolveUserFile(getUserDataDir() + "jx.xml"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string before = text();
    control.reset();
    make();
    EXPECT_EQ(control->page().runMode(), JXControl::Standby);
    EXPECT_EQ(text(), before);
    // The simulated monitor reads 302 or 303 digits: with the default calibration some 17 degrees.
    ASSERT_TRUE(control->performDeviceAction(JXControl::kDemoMode | 0x10000));
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1) && control->page().liveState().inputs().valid; }, 60));
    EXPECT_GT(control->page().liveState().inputs().temperature, 16.0);
    EXPECT_LT(control->page().liveState().inputs().temperature, 18.0);
    control->getDeviceActions(actions);
    ASSERT_EQ(actions.size(), 1u);  // connected: the IO test, no "DEMO mode"
    EXPECT_EQ(actions[0].command, JXControl::kIOTest);
}

TEST_F(JXControlTest, AMapThatLacksAKeyIsCompletedAndBadValuesFallBack) {
    {
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
        ParamSet map;
        for (int i = 0; i < jxsettings::keyCount(); ++i) map.set(jxsettings::keys()[i], jxsettings::defaultValue(jxsettings::keys()[i]));
        map.remove("heatingperiod");
        map.set("feeding", Variant(9));
        map.set("fishcnt", Variant(std::string("many")));
        map.set("heatingrequired", Variant(25.0));
        file.setVarKeyDataMapParam("ExternalJXParameters", map);
        ASSERT_TRUE(file.save());
    }
    make();
    EXPECT_EQ(control->page().settings().values().feeding, 4);
    EXPECT_EQ(control->page().settings().values().fishCount, 1);
    EXPECT_EQ(control->page().settings().values().heatingRequired, 25.0);
    ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
    EXPECT_EQ(file.getVarKeyDataMapParam("ExternalJXParameters").get("heatingperiod").getAsInt(0), 1);

    // Without "alarmleadtime" neither alarm gets the parameters, the heating values are taken.
    ParamSet map = file.getVarKeyDataMapParam("ExternalJXParameters");
    map.remove("alarmleadtime");
    map.set("alarmminact", Variant(7.0));
    map.set("tempoffs", Variant(3.0));
    control->page().settings().file().setVarKeyDataMapParam("ExternalJXParameters", map);
    EXPECT_FALSE(control->page().settings().apply());
    EXPECT_EQ(control->page().toxAlarm().parameters().alarmminact, 1.5);
    EXPECT_EQ(control->page().settings().values().tempOffs, 3.0);
}

TEST_F(JXControlTest, PeriodsThatCannotBeStoredWaitAndAreStoredLater) {
    make();
    runDemo();
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 3; }, 400));
    // Another writer holds the database for three periods.
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->reserveTransaction(path, "other-writer"));
    ASSERT_TRUE(stepUntil([&] { return control->page().store().waitingRecords() >= 3; }, 400));
    EXPECT_EQ(control->page().store().storedRecords(), 3u);
    EXPECT_NE(control->page().store().lastStoreError(), 0);
    EXPECT_EQ(storedTimes().size(), 3u);
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->releaseTransaction(path, "other-writer"));
    ASSERT_TRUE(stepUntil([&] { return control->page().store().waitingRecords() == 0; }, 100));
    const std::vector<double> times = storedTimes();
    EXPECT_EQ(times.size(), control->page().store().storedRecords());
    EXPECT_GE(times.size(), 7u);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 1440.0, 1e-7) << i;
    EXPECT_EQ(control->page().store().lastStoreError(), 0);
    EXPECT_EQ(results(), static_cast<int>(times.size()));
}

TEST_F(JXControlTest, ThreePeriodsTheDatabaseDoesNotTakeAreRefusedWholeOrWaitAndThePanelSaysSo) {
    // What keeps the database from taking the periods for three minutes: a refusing trigger and a
    // full disk refuse them (they go whole to the file beside the database, kept in memory while
    // that cannot be written either), another program's hold keeps them waiting.
    std::unique_ptr<testsupport::FullDisk> fullDisk;
    sqlite3* holder = nullptr;
    struct Case {
        const char* name;
        std::function<void()> take, giveBack;
        bool refused;
        std::string panelWhile;  // said behind the unit while the database does not take them
        std::string reason = {};  // the database's own text of the refusal
    };
    const Case cases[] = {
        {"trigger",
         [&] { execElsewhere(path, "CREATE TRIGGER refuse BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'refused'); END"); },
         [&] { execElsewhere(path, "DROP TRIGGER refuse"); }, true, " - 3 result(s) not stored, kept in ",
         "refused"},
        {"full disk",
         [&] {
             fullDisk = std::make_unique<testsupport::FullDisk>();
             ASSERT_TRUE(fullDisk->full());
         },
         [&] { fullDisk.reset(); }, true, " - 3 result(s) not stored, kept in memory only", "disk I/O error"},
        {"held by another program",
         [&] {
             ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [&] {
             sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
             sqlite3_close(holder);
         },
         false, " - database busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_dayStart = 46082.0 - 10.0 / 86400.0;
        g_tick = 1000;
        path = newDatabase(std::string(c.name) + ".qdb");
        const std::string refusedFile = ResultRecorder::refusedLinesFile(path);
        make(true);
        ASSERT_NO_FATAL_FAILURE(runDemo());
        const JXStore& store = control->page().store();
        ASSERT_TRUE(stepUntil([&] { return store.storedRecords() >= 2; }, 400));
        const std::string unit = panelStatus();
        ASSERT_NE(unit.find("KZEQ-01-00"), std::string::npos);
        ASSERT_NO_FATAL_FAILURE(c.take());
        for (int second = 0; second < 200; ++second) {  // three periods close
            g_tick += 1000;
            control->nextStep();
        }
        const std::string panel = panelStatus();
        ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
        const std::string german = panelStatus();
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        c.giveBack();
        EXPECT_EQ(panel.rfind(unit + c.panelWhile, 0), 0u) << panel;
        if (!c.refused) {
            EXPECT_NE(german.find(" - Datenbank belegt"), std::string::npos) << german;
        }
        EXPECT_EQ(store.storedRecords(), 2u);
        EXPECT_EQ(store.waitingRecords(), c.refused ? 0u : 3u);

        ASSERT_TRUE(stepUntil([&] { return store.storedRecords() >= (c.refused ? 4u : 7u); }, 400));
        EXPECT_EQ(store.waitingRecords(), 0u);
        EXPECT_EQ(results(), static_cast<int>(store.storedRecords()));
        // Each period stored keeps its time difference to the one stored before it.
        EXPECT_EQ(storedDiffMinutes(), c.refused ? (std::vector<long>{-1, 1, 4, 1}) : (std::vector<long>{-1, 1, 1, 1, 1, 1, 1}));
        if (!c.refused) {
            EXPECT_FALSE(std::filesystem::exists(refusedFile));
            EXPECT_EQ(panelStatus(), unit);
            continue;
        }
        // The three refused periods, whole: who measured them, their time and their record line.
        const std::vector<RefusedResults::Record> refused = RefusedResults::read(refusedFile);
        ASSERT_EQ(refused.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(RefusedResults::timeText(refused[k].time), "2026-03-01 00:0" + std::to_string(k + 3) + ":00.0");
            EXPECT_EQ(refused[k].result.rfind("555 C1000 ", 0), 0u) << refused[k].result;
            EXPECT_NE(refused[k].result.find(" C1009 "), std::string::npos);
            EXPECT_EQ(refused[k].family, "fishtank");
            EXPECT_EQ(refused[k].unit, "KZEQ-01-00");
        }
        EXPECT_EQ(panelStatus(), unit + " - 3 result(s) not stored, kept in " + refusedFile + ": " + c.reason);
    }
}

// A period that waited for a file another program held when the monitor was stopped is stored
// once the file is free, with no period after it; one still waiting when the control ends goes
// whole into the refused-lines file, and the log counts it.
TEST_F(JXControlTest, APeriodWaitingForAHeldFileIsStoredAfterTheStopAndSetAsideAtTheEnd) {
    make();
    sqlite3* holder = nullptr;
    const auto release = [&] {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    };
    // Runs until a period is stored, holds the file until the next one waits, and steps back to
    // standby (F6 twice).
    const auto runUntilAPeriodWaits = [&] {
        const JXStore& store = control->page().store();
        const std::size_t stored = store.storedRecords();
        ASSERT_NO_FATAL_FAILURE(runDemo());
        ASSERT_TRUE(stepUntil([&] { return store.storedRecords() > stored; }, 400));
        ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(stepUntil([&] { return store.waitingRecords() >= 1; }, 400));
        control->stopMeasurement();
        control->stopMeasurement();
        ASSERT_EQ(control->page().runMode(), JXControl::Standby);
    };

    ASSERT_NO_FATAL_FAILURE(runUntilAPeriodWaits());
    EXPECT_TRUE(control->recorder().busy());
    release();
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->page().store().waitingRecords() == 0; }));
    EXPECT_FALSE(control->recorder().busy());
    EXPECT_EQ(storedTimes().size(), control->page().store().storedRecords());

    ASSERT_NO_FATAL_FAILURE(runUntilAPeriodWaits());
    const std::size_t waiting = control->page().store().waitingRecords();
    const std::size_t stored = control->page().store().storedRecords();
    const std::string refusedFile = ResultRecorder::refusedLinesFile(path);
    {
        modeltest::LogCapture log;
        control.reset();
        EXPECT_NE(log.text().find(std::to_string(waiting) +
                                  " results not stored (its database was held by another program when the program "
                                  "ended), written to " + refusedFile),
                  std::string::npos)
            << log.text();
    }
    release();
    EXPECT_EQ(storedTimes().size(), stored);
    const std::vector<RefusedResults::Record> refused = RefusedResults::read(refusedFile);
    ASSERT_EQ(refused.size(), waiting);
    EXPECT_EQ(RefusedResults::timeText(refused.front().time).rfind("2026-03-01 00:", 0), 0u);
    EXPECT_EQ(refused.front().result.rfind("555 C1000 ", 0), 0u) << refused.front().result;
}

// Periods that wait for a database the user closes stay with it: they get their last try and
// go into that database's own refused-lines file, never into the database the monitor stores
// into next; also when the close is not told and the next store finds them.
TEST_F(JXControlTest, PeriodsWaitingForAClosedDatabaseGoBesideItNotIntoTheNextOne) {
    for (const bool closeTold : {true, false}) {
        SCOPED_TRACE(closeTold ? "its close told" : "found at the next store");
        path = newDatabase(closeTold ? "a1.qdb" : "a2.qdb");
        const std::string a = path;
        const std::string b = newDatabase(closeTold ? "b1.qdb" : "b2.qdb");
        make();
        const JXStore& store = control->page().store();
        ASSERT_NO_FATAL_FAILURE(runDemo());
        ASSERT_TRUE(stepUntil([&] { return store.storedRecords() >= 1; }, 400));
        const std::size_t storedInA = storedTimes().size();
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(a.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(stepUntil([&] { return store.waitingRecords() >= 1; }, 400));
        control->stopMeasurement();
        control->stopMeasurement();
        const std::size_t waiting = store.waitingRecords();
        if (closeTold) {
            const ResultsSetAside kept = control->lastTry(LastTryOccasion::Close, a, {});
            EXPECT_EQ(kept.kept(), waiting);
        }
        // The document follows the other database; the monitor runs on into it.
        document->setPath(b);
        path = b;
        ASSERT_NO_FATAL_FAILURE(runDemo());
        ASSERT_TRUE(stepUntil([&] { return storedTimes().size() >= 1; }, 400));
        EXPECT_EQ(store.waitingRecords(), 0u);
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        const std::vector<RefusedResults::Record> kept = RefusedResults::read(ResultRecorder::refusedLinesFile(a));
        ASSERT_EQ(kept.size(), waiting);
        EXPECT_EQ(kept.front().result.rfind("555 C1000 ", 0), 0u) << kept.front().result;
        EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(b)));
        // B holds its own periods only, each a minute after the one before.
        const std::vector<double> inB = storedTimes();
        path = a;
        EXPECT_EQ(storedTimes().size(), storedInA);
        for (const RefusedResults::Record& r : kept) {
            for (const double t : inB) EXPECT_GT(std::abs(t - r.time) * 86400.0, 1.0);
        }
        control.reset();
    }
}

TEST_F(JXControlTest, PeriodsStoredAlreadyCountAsStoredAndTheNextFollowsThem) {
    make();
    ASSERT_NO_FATAL_FAILURE(runDemo());
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 3; }, 400));
    // The program starts again on the same minutes (a clock put back): the periods of those
    // minutes are in the database already.
    control.reset();
    g_dayStart = 46082.0 - 10.0 / 86400.0;
    g_tick = 1000;
    make();
    ASSERT_NO_FATAL_FAILURE(runDemo());
    const JXStore& store = control->page().store();
    ASSERT_TRUE(stepUntil([&] { return store.storedRecords() >= 5; }, 400));
    EXPECT_EQ(store.waitingRecords(), 0u);
    EXPECT_EQ(store.lastStoreError(), 0);
    EXPECT_EQ(storedTimes().size(), 5u);
    EXPECT_EQ(storedDiffMinutes(), (std::vector<long>{-1, 1, 1, 1, 1}));
    EXPECT_FALSE(std::filesystem::exists(ResultRecorder::refusedLinesFile(path)));
    EXPECT_EQ(control->recorder().notice(), "");
}

TEST_F(JXControlTest, ARecalculationLeavesTheLiveAlarmAlone) {
    make();
    runDemo();
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 5; }, 600));
    // Any judged period would raise the alarm now.
    JXToxAlarmParameters p;
    p.alarmminact = 1e9;  // every activity is low, and warns at once
    p.alarmvalidation = 60;
    control->page().toxAlarm().setParameters(&p);
    MovingAverage* liveAverage = specificActivityAverage();
    ASSERT_NE(liveAverage, nullptr);
    const double probe = MovingAverage(*liveAverage).push(0.0);

    const std::vector<double> times = storedTimes();
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    {
        DataEvent event;
        event.setDBPath(path);
        event.setUnitType("jx");
        event.setUnitName("KZEQ-01-00");
        event.setBeginTime(times.front());
        event.setEndTime(times.back());
        event.setFlags(DataEvent::TimeRange);
        // A recalculation from a document of the file.
        struct Recalculation : ZynModelSessionInterface {
            std::string name;
            std::string getSessionName() override { return name; }
            void reload(DataEvent*) override {}
            ZynDocSessionInterface* getDocSession() override { return nullptr; }
        } recalculation;
        recalculation.name = path;
        ZynModelSessionHandler::getInstance()->registerSession(&recalculation);
        ZynModelSessionHandler::getInstance()->processDataChange(&recalculation, &event);
        ZynModelSessionHandler::getInstance()->unregisterSession(&recalculation);
        EXPECT_TRUE(event.isHandledBy("JXResultCalculator"));
        EXPECT_EQ(event.outcome().errorCode, 0);
    }
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    EXPECT_EQ(control->page().toxAlarm().getState(), 0);
    EXPECT_EQ(MovingAverage(*specificActivityAverage()).push(0.0), probe);
    EXPECT_EQ(results("r.toxalarm = 0"), static_cast<int>(times.size()));

    // The next live period is judged.
    const std::size_t stored = control->page().store().storedRecords();
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() > stored; }, 100));
    EXPECT_EQ(control->page().toxAlarm().getState(), JXToxAlarm::kWarning);
    EXPECT_EQ(results("r.toxalarm = 1"), 1);
}

// A kill after the raw data of the last periods were stored, before their results: the next
// open of the database calculates them without the monitor, and they come out as the live run
// wrote them, the toxicity state the monitor held included.
TEST_F(JXControlTest, ResultsLostToAKillAreCalculatedAtTheNextOpenAsTheLiveRunWroteThem) {
    make();
    runDemo();
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 15; }, 2000));
    control.reset();  // the program is gone, and its monitor with it
    active.device = nullptr;
    {
        auto c = open(path);
        ASSERT_EQ(c->execBound("create table live as select * from T_Result_JX", {}), 0);
        ASSERT_EQ(c->execBound("delete from T_Result_JX where ID_Measurement in"
                               " (select ID_Measurement from T_Measurement order by DateTime desc limit 3)",
                               {}),
                  0);
        c->close();
    }
    const int live = count(path, "select 1 from live");
    ASSERT_GE(live, 15);
    ASSERT_EQ(results(), live - 3);
    ASSERT_EQ(count(path, "select 1 from live where toxalarm is null"), 0);

    const MissingResultsOutcome outcome = completeMissingResults(*ZynModelSessionHandler::getInstance(), path);
    EXPECT_EQ(outcome.runs, 1u);
    EXPECT_EQ(outcome.errorCode, 0);
    EXPECT_EQ(results(), live);
    const std::string columns =
        scalar(path, "select group_concat(name, ' ') from pragma_table_info('T_Result_JX') where name <> 'ID_Result'");
    std::istringstream names(columns);
    for (std::string column; names >> column;) {
        EXPECT_EQ(count(path, "select 1 from T_Result_JX r join live l on l.ID_Measurement = r.ID_Measurement where r." +
                                  column + " is not l." + column),
                  0)
            << column;
    }
}

TEST_F(JXControlTest, AWindowThatOutlivesItsControlNoLongerReachesIt) {
    make(true);
    QPointer<QWidget> own = control->getWindow();
    ASSERT_TRUE(own);
    auto* other = new JXControlWindow(nullptr, *control);
    EXPECT_EQ(other->control(), control.get());
    control.reset();
    EXPECT_TRUE(own.isNull());
    EXPECT_EQ(other->control(), nullptr);
    for (const char* id : {"33334", "33335", "1"}) {
        auto* button = other->findChild<QPushButton*>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();  // nothing happens
    }
    other->updateFromControl();
    delete other;
}

TEST_F(JXControlTest, ALostLineShowsAndTheMonitorIsTakenBackWhenItReturns) {
    // A monitor on the line: the simulated one behind a scripted peer.
    auto monitorScript = [] {
        auto demo = std::shared_ptr<CConnectionInterface>(JXDemoConnectionFactory::create().release());
        demo->open("name:DEMO;baudrate:19200");
        return [demo](const std::string& line, testsupport::ScriptedPeer& peer) {
            const std::string command = line + "\r";
            demo->write(command.data(), static_cast<std::int32_t>(command.size()), 100);
            char buf[1024];
            std::string answer;
            for (int n; (n = demo->read(buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
            if (!answer.empty()) peer.send(answer);
        };
    };
    testsupport::LinkedPty line(tmp.file("jx-line"), tmp.file("jx-device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), monitorScript());
    control = std::make_unique<JXControl>(context(), JXControl::WindowFactory(), fastTimer());
    active.device = control.get();
    ASSERT_TRUE(control->open("name:" + line.programEnd() + ";baudrate:19200"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isConnected(-1) && control->page().liveState().inputs().valid; }));
    EXPECT_EQ(control->unitName(), "KZEQ-01-00");

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(testsupport::spinUntil([&] { return !control->isConnected(-1); }));
    EXPECT_EQ(control->link().watchedPort(), line.programEnd());

    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), monitorScript());
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isConnected(-1); }));
    EXPECT_EQ(control->link().watchedPort(), "");

    // While the parameters are lent to the Online page polling pauses; a lost line still shows
    // at once, the monitor is taken back, and polling resumes when the parameters come back.
    ASSERT_TRUE(testsupport::spinUntil([&] { return stepOf(*control) >= 10; }));
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(stepOf(*control), 9);
    peer.reset();
    line.stop();
    ASSERT_TRUE(testsupport::spinUntil([&] { return !control->isConnected(-1); }));
    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), monitorScript());
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isConnected(-1); }));
    EXPECT_EQ(stepOf(*control), 9);
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isConnected(-1) && stepOf(*control) >= 10; }));
    control.reset();
}

TEST_F(JXControlTest, AnOpenDoorRaisesTheHardwareAlarmAndIsStored) {
    // The simulated monitor on a line, with a door that the test opens and closes.
    auto door = std::make_shared<std::atomic<int>>(0);
    auto demo = std::shared_ptr<CConnectionInterface>(JXDemoConnectionFactory::create().release());
    demo->open("name:DEMO;baudrate:19200");
    auto script = [demo, door](const std::string& line, testsupport::ScriptedPeer& peer) {
        if (line == "724") {
            std::string answer = "725 -1";
            for (int k = 2; k <= 43; ++k) {
                const int v = k == 30 ? 1 : k == 33 ? door->load() : k == 36 ? 378 : k == 37 ? 302 : 0;
                answer += " " + std::to_string(v);
            }
            peer.send(answer + "\r");
            return;
        }
        const std::string command = line + "\r";
        demo->write(command.data(), static_cast<std::int32_t>(command.size()), 100);
        char buf[1024];
        std::string answer;
        for (int n; (n = demo->read(buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        if (!answer.empty()) peer.send(answer);
    };
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    testsupport::ScriptedPeer peer(pair.deviceEnd(), script);
    control = std::make_unique<JXControl>(context(), makeJXControlWindow, fastTimer());
    active.device = control.get();
    auto dialogs = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* shown = dialogs.get();
    control->page().dialogs().setDialogs(std::move(dialogs));
    control->setOnlineDocument(std::make_unique<TestDocument>(path));
    ASSERT_TRUE(control->open("name:" + pair.programEnd() + ";baudrate:19200"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->isConnected(-1) && control->page().liveState().inputs().valid; }));
    control->startMeasurement(0);
    control->startMeasurement(0);
    ASSERT_EQ(control->page().runMode(), JXControl::Run);

    door->store(1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->page().runMode() == JXControl::HardwareAlarm; }));
    EXPECT_EQ(control->page().hardwareAlarm().getCause(), jxcmd::kDoorOpen);
    // The text goes to the alarm window.
    ASSERT_EQ(shown->alarms.size(), 1u);
    EXPECT_EQ(shown->alarms[0], "Hardware error: door open!");
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return count(path, "select ID_RawData from T_RawData_JX where raw_hardwarestat = 32 and raw_opmode = 5 "
                           "and lb0 is null") == 1;
    }));

    // Closed again: the alarm resets itself and the measurement goes on.
    door->store(0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->page().runMode() == JXControl::Run; }));
    EXPECT_EQ(control->page().hardwareAlarm().getState(), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] {
        return count(path, "select ID_RawData from T_RawData_JX where raw_hardwarestat = 0 and lb0 is null") == 1;
    }));
    control.reset();
}

TEST_F(JXControlTest, TheImporterWritesRecordsAndKeepsItsUnitWithoutASerialAnswer) {
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    CZynImportModel model;
    ASSERT_TRUE(model.connect(path));
    auto demo = JXDemoConnectionFactory::create();
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    CZynKavrelscopeDevice device;
    device.setHandle(demo.get());
    JXImporter importer([] { return 46082.0; });
    {
        ImportRun run(model);
        ASSERT_TRUE(run);
        ASSERT_TRUE(importer.importFromDevice(&device, &model));
        (void)run.commit();
    }
    EXPECT_EQ(importer.getUnitName(), "KZEQ-01-00");
    EXPECT_EQ(importer.getLastDataTime(), 46082.0);
    // No answer: an error, and the records keep their unit.
    CZynKavrelscopeDevice silent;
    EXPECT_FALSE(importer.importFromDevice(&silent, &model));
    EXPECT_EQ(importer.getError(), JXImporter::NoSerialAnswer);
    EXPECT_EQ(importer.getUnitName(), "KZEQ-01-00");
    {
        ImportRun run(model);
        ASSERT_TRUE(run);
        EXPECT_TRUE(importer.importFromDeviceToModel(&device, &model, jxcmd::inputsRecordLine(12.5, 8, 5), 46082.1,
                                                     {{"comment0", Variant(std::string("New set of fish"))}}, false));
        EXPECT_FALSE(importer.importFromDeviceToModel(&device, &model, "555", 46082.2, {}, false));
        EXPECT_FALSE(importer.importFromDeviceToModel(&device, &model, jxcmd::inputsRecordLine(1, 0, 4), 46082.1, {}, false));
        EXPECT_EQ(importer.getError(), JXImporter::MeasurementPresent);  // not a failed write
        (void)run.commit();
    }
    EXPECT_EQ(storedTimes().size(), 1u);
    EXPECT_EQ(count(path, "select ID_RawData from T_RawData_JX where raw_flowrate = 12.5 and raw_hardwarestat = 8 and "
                          "raw_opmode = 5 and lb0 is null and raw_temperature is null and raw_toprowcoverage is null"),
              1);
    EXPECT_EQ(count(path, "select ID_Comment from T_Comment_JX where comment0 = 'New set of fish'"), 1);
    EXPECT_EQ(count(path, "select ID_Measurement from T_Map_Measurement_ParameterSet"), 1);  // linked to the set
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
}

TEST_F(JXControlTest, StartDialogCalibrationsAndIOTestOnTheSimulatedMonitor) {
    make();
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs& dialogs = *owned;
    control->page().dialogs().setDialogs(std::move(owned));
    ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1) && control->page().liveState().inputs().valid; }, 60));
    auto settingsValue = [&](const char* key) {
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
        return file.getVarKeyDataMapParam("ExternalJXParameters").get(key, true).getAsDouble();
    };

    // Standby: the two calibrations and the IO test are offered.
    std::vector<DeviceActionItem> items;
    control->calibrationsRole()->getCalibrations(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Temperature");
    EXPECT_EQ(items[0].command, JXControl::kCalibrateTemperature);
    EXPECT_EQ(items[1].text, "Flow rate");
    EXPECT_EQ(items[1].command, JXControl::kCalibrateFlowRate);
    control->getDeviceActions(items);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].text, "IO Test");
    EXPECT_EQ(items[0].command, JXControl::kIOTest);

    // The temperature: the dialog sees the monitor's raw readings; two points applied are saved.
    double seenRaw = 0.0;
    dialogs.onCalibration = [&](TwoPointCalibrationModel& model) {
        EXPECT_EQ(control->page().dialogs().calibrationModel(), &model);
        ASSERT_TRUE(stepUntil([&] { return model.getRawValue() != 0.0; }, 10));
        seenRaw = model.getRawValue();
        model.setRawValue(100);
        (void)model.setPoint(0, 20.0);
        model.setRawValue(200);
        (void)model.setPoint(1, 30.0);
        ASSERT_TRUE(model.apply());
    };
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(JXControl::kCalibrateTemperature));
    EXPECT_EQ(dialogs.calibrationDialog, 401);
    EXPECT_GT(seenRaw, 290.0);
    EXPECT_LT(seenRaw, 320.0);
    EXPECT_EQ(control->page().dialogs().calibrationModel(), nullptr);
    EXPECT_DOUBLE_EQ(control->page().settings().values().tempGrad, 0.1);
    EXPECT_DOUBLE_EQ(settingsValue("tempoffs"), -100.0);
    EXPECT_DOUBLE_EQ(settingsValue("tempgrad"), 0.1);
    ASSERT_TRUE(stepUntil([&] { return control->page().liveState().inputs().valid && control->page().liveState().inputs().temperature > 35.0; }, 10));

    // The flow rate closed without "Apply": nothing changes.
    const double flowGrad = settingsValue("flowrategrad");
    dialogs.onCalibration = [](TwoPointCalibrationModel& model) { (void)model.setPoint(0, 5.0); };
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(JXControl::kCalibrateFlowRate));
    EXPECT_EQ(dialogs.calibrationDialog, 402);
    EXPECT_DOUBLE_EQ(settingsValue("flowrategrad"), flowGrad);

    // The IO test: the control goes on polling and passes the sensors; outputs go to the monitor.
    bool tested = false;
    dialogs.onIOTest = [&](JXIOTestModel& model) {
        EXPECT_EQ(control->page().dialogs().ioTestModel(), &model);
        ASSERT_TRUE(stepUntil([&] { return !std::isnan(model.getValue(JXIOTestModel::Temperature)); }, 10));
        EXPECT_NEAR(model.getValue(JXIOTestModel::Temperature), control->page().liveState().inputs().temperature, 1e-9);
        EXPECT_EQ(model.getState(JXIOTestModel::Door), 4);
        EXPECT_EQ(model.getState(JXIOTestModel::LevelSensor), 16);
        EXPECT_TRUE(model.setState(JXIOTestModel::Heating, 3));
        EXPECT_TRUE(model.setState(JXIOTestModel::TankLight, 3));
        tested = true;
    };
    ASSERT_TRUE(control->performDeviceAction(JXControl::kIOTest));
    EXPECT_TRUE(tested);
    EXPECT_EQ(control->page().dialogs().ioTestModel(), nullptr);

    // The toolbar follows the run mode; the start dialog asks for the fish.
    QToolBar bar;
    for (quint64 id : {33641, 33642, 33643, 33334, 33637, 33638}) bar.addAction(QString::number(id))->setData(id);
    auto* toolbar = new JXToolbar(bar);
    toolbar->setActiveDeviceInterface(&active);
    control->page().liveState().setProgressDisplay([toolbar] { return toolbar->getProgressDisplay(); });
    JXObserverList views;
    struct View : JXObserverClientInterface {
        explicit View(int t) : type(t) {}
        void onStateChanged(const JXMonitorState& s) override {
            rows += s.lbRowsValid;
            counts += s.lbCountsValid;
            lamps += s.lampsValid;
        }
        int observerViewType() const override { return type; }
        int type, rows = 0, counts = 0, lamps = 0;
    } tank(5), alarm(6);
    views.addClient(&tank);
    views.addClient(&alarm);
    control->page().liveState().setObserverModel([&views]() -> JXObserverModelInterface* { return &views; });

    control->startMeasurement(0);
    EXPECT_EQ(toolbar->buttonMode(), 1);
    dialogs.startAnswer = 7;
    dialogs.startNewFish = true;
    control->startMeasurement(0);
    EXPECT_EQ(toolbar->buttonMode(), 2);
    EXPECT_EQ(dialogs.shownFishCount, 10u);
    EXPECT_EQ(control->page().settings().values().fishCount, 7);
    EXPECT_DOUBLE_EQ(settingsValue("fishcnt"), 7.0);
    EXPECT_EQ(control->page().pendingComment(), "New set of fish");
    // Measuring: no calibration and a disabled IO test.
    control->calibrationsRole()->getCalibrations(items);
    EXPECT_TRUE(items.empty());
    EXPECT_FALSE(control->calibrationsRole()->startCalibration(JXControl::kCalibrateTemperature));
    control->getDeviceActions(items);
    EXPECT_EQ(items.at(0).command, 0);

    const std::size_t stored = control->page().store().storedRecords();
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() > stored; }, 120));
    EXPECT_EQ(control->page().pendingComment(), "");
    EXPECT_EQ(count(path, "select ID_Comment from T_Comment_JX where comment0 = 'New set of fish'"), 1);
    EXPECT_GT(tank.rows, 0);
    EXPECT_GT(tank.counts, 0);
    EXPECT_GT(alarm.lamps, 0);
    EXPECT_EQ(toolbar->statusText()->text(), "Run");
    EXPECT_GE(toolbar->progressButton()->marker(), 0);

    control->stopMeasurement();
    EXPECT_EQ(toolbar->buttonMode(), 1);
    EXPECT_EQ(dialogs.confirmations, 1);
    control.reset();
    delete toolbar;
}

TEST_F(JXControlTest, TheOnlinePageEditsTheMonitorsSettingsAndTheyAreKept) {
    make();
    ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1) && control->page().liveState().inputs().valid; }, 60));
    ZynAppControler::getInstance()->setAccessLevel(10000);
    // Only in standby.
    control->startMeasurement(0);
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    control->stopMeasurement();
    ASSERT_EQ(control->page().runMode(), JXControl::Standby);

    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    // The monitor's serial number read anew, beside the settings of "jx.xml".
    EXPECT_EQ(online->getUnitName(), "KZEQ-01-00");
    EXPECT_EQ(online->getParameterValue("serial"), "100");
    EXPECT_DOUBLE_EQ(std::stod(online->getParameterValue("heatingrequired")), 20.0);
    EXPECT_EQ(online->getParameterValue("fishcnt"), "10");
    const std::vector<std::string> sets{"jx_hardware", "jx_toxalarm", "jx_hardwarealarm", "jx_process"};
    EXPECT_EQ(online->getCategories(false), sets);
    for (const std::string& set : sets) EXPECT_FALSE(online->getCategoryText(set).empty()) << set;

    // One lent model at a time; a foreign or null model is refused and changes nothing; polling
    // waits while the model is out.
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    KVFParameterModel otherParameters("jx");
    CParameterManagerModel foreign(&otherParameters);
    const std::string before = settingsText();
    std::string error;
    ASSERT_TRUE(online->setParameterValue("heatingrequired", "22.5", error, false)) << error;
    ASSERT_TRUE(online->setParameterValue("fishcnt", "12", error, false)) << error;
    ASSERT_TRUE(online->applyChanges());
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(&foreign));
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(nullptr));
    const std::size_t stored = control->page().store().storedRecords();
    EXPECT_FALSE(stepUntil([&] { return stepOf(*control) != 9; }, 90));
    EXPECT_EQ(control->page().store().storedRecords(), stored);
    EXPECT_EQ(settingsText(), before);
    EXPECT_DOUBLE_EQ(control->page().settings().values().heatingRequired, 20.0);

    // Given back: the edits are written to "jx.xml", taken over, and the monitor is polled again.
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    EXPECT_DOUBLE_EQ(control->page().settings().values().heatingRequired, 22.5);
    EXPECT_EQ(control->page().settings().values().fishCount, 12);
    {
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
        const ParamSet map = file.getVarKeyDataMapParam("ExternalJXParameters");
        EXPECT_DOUBLE_EQ(map.get("heatingrequired", true).getAsDouble(0.0), 22.5);
        EXPECT_EQ(map.get("fishcnt", true).getAsInt(0), 12);
        EXPECT_EQ(map.size(), 26u);
    }
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1) && stepOf(*control) >= 10; }, 60));
    // The next stored period carries the edited settings in its parameter set.
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() > stored; }, 120));
    const std::string value = "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co"
                              " where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = 'heatingrequired'";
    EXPECT_EQ(count(path, value + " and pv.Value = '22.5'"), 1);

    // Read back through a new lent model.
    CParameterManagerModel* again = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(std::stod(again->getParameterValue("heatingrequired")), 22.5);
    EXPECT_EQ(again->getParameterValue("fishcnt"), "12");
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(again));
}

TEST_F(JXControlTest, AFailedParameterReadLendsNothingAndThePollingGoesOn) {
    make();
    ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1) && stepOf(*control) >= 10; }, 60));
    const std::string before = settingsText();
    const int sets = count(path, "select ID_ParameterSet from T_ParameterSet");
    // A monitor that answers the greeting only: the serial number never comes.
    auto* demo = dynamic_cast<CDemoConnectionInterface*>(control->link().connection());
    ASSERT_NE(demo, nullptr);
    demo->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    // Not paused: the monitor is identified again.
    EXPECT_EQ(stepOf(*control), 0);
    EXPECT_FALSE(control->isConnected(-1));
    EXPECT_EQ(settingsText(), before);
    EXPECT_EQ(count(path, "select ID_ParameterSet from T_ParameterSet"), sets);

    // A monitor that answers again: the next request lends its parameters.
    control->closeSearchConnection();
    ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
    ASSERT_TRUE(stepUntil([&] { return control->isConnected(-1); }, 60));
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->getParameterValue("serial"), "100");
    EXPECT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
}

TEST_F(JXControlTest, TheOnlinePageShowsEverySetOfTheMonitorAndOkKeepsTheEdit) {
    make();
    ASSERT_TRUE(control->open("name:DEMO;baudrate:19200"));
    ASSERT_TRUE(stepUntil([&] { return control->page().store().storedRecords() >= 1; }, 120));
    ZynAppControler::getInstance()->setAccessLevel(20000);  // advanced functionality
    ZynParameterModel documentParameters;
    ASSERT_TRUE(documentParameters.connect(path));
    CParameterManagerModel documentModel(&documentParameters);
    documentModel.setAccessLevel(20000);
    ASSERT_TRUE(documentModel.setUnit("KZEQ-01-00"));
    ASSERT_TRUE(documentModel.selectParameterSet("KZEQ-01-00", -1.0));
    ParameterManagerDeviceAdapter<JXControl> device(control.get());
    {
        CParameterManagerBaseSheet sheet(nullptr, pmpage::Online, &documentModel, &device, nullptr, nullptr);
        ParameterManagerPageWidget* page = nullptr;
        for (int i = 0; i < sheet.pageCount(); ++i)
            if (sheet.pageWidget(i)->page().dialog() == pmpage::Online) page = sheet.pageWidget(i);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(stepOf(*control), 9);
        sheet.show();
        QApplication::processEvents();
        auto* tabs = page->findChild<QTabBar*>("1912");
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 4);
        EXPECT_TRUE(tabs->isVisible());
        EXPECT_GT(tabs->height(), 10);
        int row = -1;
        for (int tab = 0; tab < tabs->count() && row < 0; ++tab) {
            tabs->setCurrentIndex(tab);
            const auto& rows = page->page().rows();
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows[r].name == "alarmreqflowrate") row = static_cast<int>(r);
        }
        ASSERT_GE(row, 0);
        page->clickRow(row);
        page->clickRow(row);
        auto* edit = qobject_cast<QLineEdit*>(page->inPlaceEditor());
        ASSERT_NE(edit, nullptr);
        edit->setText("25");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    // The sheet gave the parameters back: kept in "jx.xml", and polling goes on.
    ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "jx.xml"), nullptr);
    EXPECT_DOUBLE_EQ(file.getVarKeyDataMapParam("ExternalJXParameters").get("alarmreqflowrate", true).getAsDouble(0.0), 25.0);
    EXPECT_TRUE(stepUntil([&] { return control->isConnected(-1) && stepOf(*control) >= 10; }, 60));
}
