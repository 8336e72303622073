// The online analyser control against the simulated analysers and against a scripted
// analyser on a socat pseudo-terminal pair: identification, parameter import into a real
// database, a lost line and a silent analyser, the cleaning and pump tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "OnlineTestSupport.h"
#include "SimulatedAnalyserPeer.h"
#include "comm/Connection.h"
#include "comm/PtyPair.h"
#include "devices/online/OnlineCommands.h"
#include "devices/kit/CalibrationSupport.h"
#include "import/KVFParameterModel.h"
#include "model/ImportError.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "services/ZynDeviceSetting.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"

#include <filesystem>
#include <fstream>

using namespace onlinetest;
using testsupport::ScriptedPeer;

namespace {

// An online analyser on the line as the identification sees it.
struct ScriptedAnalyser {
    std::string features = "53";  // "801" answers like a fish-tank monitor
    std::string variant = "0";
    std::string cleaningAnswer = "505 0";
    std::string brightness = "1800";  // the answer to "134 477"
    std::atomic<bool> silent{false};
    std::atomic<bool> garbage{false};
    std::atomic<bool> busy{false};  // "000" is answered, but not by "001"
    std::atomic<int> busyPings{0};  // so many next pings are answered as while busy

    // On a pseudo-terminal (ScriptedPeer) or a scripted line (its Reply).
    auto script() {
        return [this](const std::string& line, auto& peer) {
            if (silent) return;
            if (garbage) peer.send("zz 17 garbled\r");
            if (line == "000") peer.send(busy || busyPings-- > 0 ? "002\r" : "001\r");
            else if (line == "134 704") peer.send("135 704 " + variant + "\r");
            else if (line == "312") peer.send("315 Standard\r313 1\r");
            else if (line == "134 1011") peer.send("135 1011 Standard\r");
            else if (line == "134 476") peer.send(features == "801" ? "801 Error: unknown Code\r" : "135 476 " + features + "\r");
            else if (line == "134 477") peer.send("135 477 " + brightness + "\r");
            else if (line == "134 9") peer.send("135 9 1234\r");
            else if (line == "504 0" || line == "504 1") peer.send(cleaningAnswer + "\r");
        };
    }
};

bool received(ScriptedPeer& peer, const std::string& command) {
    const std::vector<std::string> lines = peer.lines();
    return std::find(lines.begin(), lines.end(), command) != lines.end();
}

std::vector<int> calibrationCommands(YXOControl& control) {
    std::vector<DeviceActionItem> items;
    control.calibrationsRole()->getCalibrations(items);
    std::vector<int> commands;
    for (const DeviceActionItem& item : items) commands.push_back(item.command);
    return commands;
}

class YXOControlTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        registerParamConfigResources();
    }
    void TearDown() override {
        control.reset();
        OnlineTest::TearDown();
    }
    bool connected(int boundMs = testsupport::kEventBoundMs) { return spin([&] { return control->isConnected(-1); }, boundMs); }
    // On the test clock unless `realLine`: the calibrations' factory defaults are read on a line
    // of their own that waits in real time.
    void connectDemo(const std::string& type, bool realLine = false) {
        control = realLine ? makeControl(type) : makeTestLineControl(type, nullptr);
        ASSERT_TRUE(control->open(YXOControl::kDemoConnection));
        ASSERT_TRUE(connected());
    }

    std::unique_ptr<YXOControl> control;
};

}  // namespace

TEST_F(YXOControlTest, TheSimulatedAnalyserOfEachKindIsIdentifiedAndNamed) {
    struct Case {
        const char* type;
        const char* name;
        int channels;
    } cases[] = {{"yxo", "YXO-12-34", 1}, {"wz", "WZ-12-34", 1}, {"brund", "BRUND-12-34", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        observer.reports.clear();
        control = makeTestLineControl(c.type, nullptr);
        // Not connected: the device menu offers the simulated analyser.
        std::vector<DeviceActionItem> items;
        control->getDeviceActions(items);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().command, YXOControl::kDemoMode);
        EXPECT_TRUE(control->performDeviceAction(YXOControl::kDemoMode));
        ASSERT_TRUE(connected());
        EXPECT_EQ(control->getUnitType(), c.type);
        EXPECT_EQ(control->getUnitName(), c.name);
        EXPECT_EQ(control->page().options().channelCount, c.channels);
        EXPECT_TRUE(observer.reported(2, c.type));
        EXPECT_EQ(control->getSearchStatusText(), "Status: connected");
        EXPECT_EQ(*control->parameterSetsRole()->getParameterSetNames(), (std::vector<std::string>{"Standard", "River"}));
        EXPECT_TRUE(control->hasFeature(1));
        EXPECT_FALSE(control->hasFeature(2));
        EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), c.name);
        EXPECT_EQ(iniStore()->getParam("unittype").getAsString(""), c.type);
        // The main frame shows the active parameter set's name after the device.
        ASSERT_FALSE(observer.infos.empty());
        EXPECT_NE(observer.infos.back().find("[Standard]"), std::string::npos) << observer.infos.back();
        // Connected: the options, the parameters utility and both tests.
        control->getDeviceActions(items);
        std::vector<int> commands;
        for (const auto& item : items) commands.push_back(item.command & ~0x10000);
        EXPECT_EQ(commands, (std::vector<int>{1827, 1853, 1854, 2241, 2228, 2229}));
        EXPECT_TRUE(control->parameterSetsRole()->selectDeviceParameterSet("River"));
        control->closeSearchConnection();
        EXPECT_FALSE(control->parameterSetsRole()->selectDeviceParameterSet("River"));
        control.reset();
    }
}

TEST_F(YXOControlTest, AnInstrumentOfAnotherFamilyIsReportedWithItsPort) {
    struct Case {
        const char* features;
        const char* type;
    } cases[] = {{"4097", "mnd"}, {"8193", "wd"}, {"801", "jx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        ScriptedAnalyser analyser;
        analyser.features = c.features;
        ScriptedPeer peer(pair.deviceEnd(), analyser.script());
        observer.reports.clear();
        control = makeControl("yxo");
        ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
        ASSERT_TRUE(spin([&] { return observer.reported(0, c.type); }));
        EXPECT_EQ(observer.reports.back().unitText, pair.programEnd());
        EXPECT_EQ(control->getConnectionState(), 3);
        EXPECT_FALSE(control->isConnected(-1));
        control.reset();
    }
}

TEST_F(YXOControlTest, AStartImportsTheParametersWithTheExternalOnesIntoTheOnlineDatabase) {
    const std::string path = newDatabase("online.qdb");
    connectDemo("yxo");
    // Without a document that follows the device nothing starts.
    control->startMeasurement(1);
    EXPECT_EQ(control->step(), YXOControl::kIdle);

    auto document = std::make_unique<TestDocument>(path);
    TestDocument* doc = document.get();
    control->setOnlineDocument(std::move(document));
    ASSERT_TRUE(control->page().isParamImportPending());
    control->startMeasurement(1);
    EXPECT_EQ(control->step(), YXOControl::kCycleStart);
    EXPECT_TRUE(control->isBusy());
    EXPECT_FALSE(control->page().isParamImportPending());
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    EXPECT_GE(doc->writes, 1);
    EXPECT_EQ(control->page().sessionName(), path);  // the name the imports go out under
    const std::string values =
        "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co, T_ParameterSet ps, T_Unit u "
        "where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and pv.ID_ParameterSet = ps.ID_ParameterSet "
        "and ps.ID_Unit = u.ID_Unit and u.Name = 'YXO-12-34' and co.Name = ?";
    EXPECT_EQ(scalar(path, values, {Variant("fmintegration")}), "250");
    EXPECT_EQ(scalar(path, values, {Variant("conc9_dim")}), "FTU");
    EXPECT_EQ(count(path, "select * from T_ParameterSet ps, T_Unit u where ps.ID_Unit = u.ID_Unit and u.Name = 'YXO-12-34'"), 1);
    // The options of the run: one F measurement averages nothing; the flow stops for activity.
    EXPECT_EQ(control->cycle().fAveraging(), 0);
    EXPECT_FALSE(control->cycle().activityOff());
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));

    control->stopMeasurement();
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // A batch start takes its two options after the start; no second import is needed.
    control->startMeasurementWith({1, 0, true, false});
    EXPECT_TRUE(control->cycle().batchMode());
    EXPECT_TRUE(control->cycle().skipTransmission());
    EXPECT_FALSE(control->cycle().skipCleaning());
    EXPECT_EQ(count(path, "select * from T_ParameterSet"), 1);
    control->stopMeasurement();
    // With comments asked for at the start: a cancel starts nothing; the log port's start asks none.
    ASSERT_TRUE(control->page().toggleOption(1827));
    control->startMeasurement(1);
    EXPECT_EQ(client.commentDialogs, 1);
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_TRUE(control->recorder().comments().empty());
    client.commentAnswer = std::vector<CommentEntry>{{"Site", true, Variant("Lake")}};
    control->startMeasurement(1);
    EXPECT_EQ(client.commentDialogs, 2);
    EXPECT_EQ(control->step(), YXOControl::kCycleStart);
    ASSERT_EQ(control->recorder().comments().size(), 1u);
    EXPECT_EQ(control->recorder().comments()[0].value.getAsString(""), "Lake");
    control->stopMeasurement();
    control->startMeasurement(2);
    EXPECT_EQ(client.commentDialogs, 2);
    EXPECT_EQ(control->step(), YXOControl::kCycleStart);
    EXPECT_TRUE(control->recorder().comments().empty());
    control->stopMeasurement();
    // Manual runs: cleaning, and pumping of a channel.
    control->startMeasurementWith({2, 0, false, false});
    EXPECT_EQ(control->step(), YXOControl::kManualCleaning);
    control->stopMeasurement();
    control->startMeasurementWith({3, 1, false, false});
    EXPECT_EQ(control->step(), YXOControl::kManualPumping);
    EXPECT_EQ(control->cycle().channel(), 1);
    control->stopMeasurement();
}

TEST_F(YXOControlTest, ALostLineShowsAndTheAnalyserIsTakenBackWhenItReturns) {
    testsupport::LinkedPty line(tmp.file("yxo-line"), tmp.file("yxo-device"));
    ASSERT_TRUE(line.start()) << "socat";
    ScriptedAnalyser analyser;
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), analyser.script());
    control = makeControl("yxo");
    ASSERT_TRUE(control->open(onlinecmd::connectionText(line.programEnd())));
    ASSERT_TRUE(connected());
    ASSERT_TRUE(control->page().isParamImportPending());
    control->page().setParamImportPending(false);

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(spin([&] { return !control->isConnected(-1); }));
    EXPECT_TRUE(observer.reported(0));
    EXPECT_EQ(control->getSearchStatusText(), "Status: unconnected");
    EXPECT_EQ(control->getWatchedPort(), line.programEnd());
    EXPECT_EQ(control->getConnection(), nullptr);
    EXPECT_TRUE(control->page().isParamImportPending());

    ASSERT_TRUE(line.start()) << "socat";  // plugged in again
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), analyser.script());
    ASSERT_TRUE(connected());
    EXPECT_EQ(control->getUnitName(), "YXO-12-34");
}

TEST_F(YXOControlTest, ASilentAnalyserIsSearchedForAfterTwoSecondsAndGarbleIsPassedOver) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    analyser.garbage = true;
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    peer.send(std::string(9000, 'x'));  // a line without end is dropped
    control = makeControl("yxo");
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(connected());
    EXPECT_EQ(control->getUnitName(), "YXO-12-34");
    control->page().setParamImportPending(false);

    observer.reports.clear();
    analyser.silent = true;
    const auto quiet = std::chrono::steady_clock::now();
    ASSERT_TRUE(spin([&] { return !control->isConnected(-1); }));
    // Not before two seconds without an answer (found by the next ping: the test after this one
    // counts them on the control's clock).
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::milliseconds(1700));
    EXPECT_TRUE(observer.reported(1));
    EXPECT_EQ(control->getSearchStatusText(), "Status: searching for device");

    analyser.silent = false;
    ASSERT_TRUE(connected());
    // The same analyser found again keeps the parameters imported for it.
    EXPECT_FALSE(control->page().isParamImportPending());
}

TEST_F(YXOControlTest, AnUnansweredPingIsSentAgainAtTheNextStepAndTwoSilentSecondsLoseTheAnalyser) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    auto traffic = std::make_shared<testsupport::LineTraffic>();
    ScriptedPeer peer(pair.deviceEnd(), analyser.script(), traffic);
    control = makeSettledControl("yxo", &FakeClock::tick, traffic);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    // One step: a tick of the control's timer, 100 ms on its clock.
    const auto step = [&] {
        FakeClock::advance(100);
        control->onTimer();
    };
    for (int i = 0; i < 200 && !control->isConnected(-1); ++i) step();
    ASSERT_TRUE(control->isConnected(-1));
    control->page().setParamImportPending(false);
    const auto pings = [&] {
        const std::vector<std::string> lines = peer.lines();
        return std::count(lines.begin(), lines.end(), "000");
    };
    // The pings the analyser got reach `n` (each reaches it a little after its step).
    const auto pinged = [&](long n) { return testsupport::waitFor([&] { return pings() >= n; }) && pings() == n; };

    // Idle: a ping every second step.
    const long first = pings();
    for (int i = 0; i < 6; ++i) step();
    ASSERT_TRUE(pinged(first + 3));

    // The next ping is not answered: it goes out again at the step after it, and the answer
    // to that starts a new identification from the variant on, which names the analyser again.
    const std::size_t before = peer.lines().size();
    analyser.busyPings = 1;
    observer.reports.clear();
    step();
    ASSERT_TRUE(pinged(first + 4));
    step();
    EXPECT_TRUE(pinged(first + 5));
    int steps = 0;
    while (!(control->isConnected(-1) && observer.reported(2, "yxo")) && steps < 100) {
        step();
        ++steps;
    }
    ASSERT_TRUE(control->isConnected(-1));
    const std::vector<std::string> lines = peer.lines();
    const std::vector<std::string> asked(lines.begin() + static_cast<long>(before), lines.end());
    const std::vector<std::string> identification{"000", "000", "134 704", "312", "134 1011", "134 476", "134 477", "134 9"};
    EXPECT_EQ(asked, identification);
    // It searched while its family was asked, and it is the same analyser.
    EXPECT_EQ(observer.states(), (std::vector<int>{1, 2}));
    EXPECT_EQ(control->getUnitName(), "YXO-12-34");
    EXPECT_FALSE(control->page().isParamImportPending());
    for (int i = 0; i < 6; ++i) step();  // pinged again; the last one reads an answer
    EXPECT_TRUE(control->isConnected(-1));
    const long answered = first + 8;
    ASSERT_TRUE(pinged(answered));

    // Silent: one repeat, and two seconds after the last answer it is searched for again.
    observer.reports.clear();
    analyser.silent = true;
    steps = 0;
    while (control->isConnected(-1) && steps < 40) {
        step();
        ++steps;
    }
    EXPECT_FALSE(control->isConnected(-1));
    EXPECT_GE(steps, 19);
    EXPECT_LE(steps, 22);
    EXPECT_TRUE(pinged(answered + 2));
    EXPECT_TRUE(observer.reported(1));
    EXPECT_EQ(control->getSearchStatusText(), "Status: searching for device");
}

TEST_F(YXOControlTest, TheTestsRunOnTheControlsUnitsAndACleaningErrorIsShown) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    analyser.cleaningAnswer = "505 2";  // external light
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    control = makeControl("yxo");
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(connected());

    int stepDuringTest = 0;
    std::string result;
    client.onCleaningTest = [&](CCleaningDeviceInterface* unit) {
        stepDuringTest = control->step();
        CTestCleaningModel model(unit);
        model.down();
        spin([&] {
            model.tick();
            return model.resultText().find('\n') != std::string::npos;
        });
        result = model.resultText();
    };
    EXPECT_TRUE(control->performDeviceAction(2228));
    EXPECT_EQ(client.cleaningTests, 1);
    EXPECT_EQ(stepDuringTest, YXOControl::kModal);
    EXPECT_EQ(result, "Start moving down...\nError: external light source detected.");
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_EQ(client.errors, std::vector<std::uint32_t>{33549});
    // The test held the line: the analyser is still connected afterwards.
    EXPECT_TRUE(control->isConnected(-1));

    client.onPumpTest = [&](CPumpDeviceInterface* pump) {
        CTestPumpModel model(pump);
        EXPECT_TRUE(model.start());
        EXPECT_TRUE(model.stop());
        model.close();
    };
    EXPECT_TRUE(control->performDeviceAction(2229));
    ASSERT_TRUE(spin([&] { return received(peer, "500 1") && received(peer, "500 0"); }));

    // A busy control offers the tests disabled and runs none.
    control->setStep(YXOControl::kCycleStart);
    std::vector<DeviceActionItem> items;
    control->getDeviceActions(items);
    for (const auto& item : items) EXPECT_EQ(item.command, 0) << item.text;
    EXPECT_FALSE(control->performDeviceAction(2228));
    control->setStep(YXOControl::kIdle);

    // Destroying a connected control switches the pump off first.
    control.reset();
    ASSERT_TRUE(spin([&] {
        const std::vector<std::string> lines = peer.lines();
        return std::count(lines.begin(), lines.end(), "500 0") >= 2;
    }));
}

TEST_F(YXOControlTest, TheCalibrationsRunTheirDialogsOnTheAnalysersParametersAndAppliedValuesGoBack) {
    MessageRecorder messages;
    const std::string path = newDatabase("online.qdb");
    connectDemo("yxo", true);
    control->setOnlineDocument(std::make_unique<TestDocument>(path));
    const std::vector<int> all{1798, 1799, 1855, 1800, 1801, 1802, 1803};
    ASSERT_TRUE(spin([&] { return calibrationCommands(*control) == all; }));
    // In German the device menu names them as the analyser's users know them.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    std::vector<DeviceActionItem> items;
    control->calibrationsRole()->getCalibrations(items);
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    std::vector<std::string> texts;
    for (const DeviceActionItem& item : items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Probentemperatur", "Transmission", "Chlorophyll-A",
                                               "Offsets (ultrafiltriert)", "Offsets (destilliert)", "Algenklassen",
                                               "Korrekturfaktoren"}));
    // The dialogs talk to the analyser through the control.
    std::string answer;
    EXPECT_TRUE(control->query("134 9", "135 9", answer, testsupport::kEventBoundMs, false));
    EXPECT_EQ(answer, "135 9 1234");

    // The dialog and mode of each calibration for each kind.
    struct Case {
        int command, yxo, wz, modeWz, modeBrund;
    } cases[] = {{1798, 212, 212, 0, 0}, {1799, 214, 221, 0, 0}, {1855, 341, 396, 0, 0}, {1800, 341, 396, 0, 0},
                 {1801, 341, 396, 1, 1},  {1802, 359, 397, 3, 4},  {1803, 185, 398, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(YXOControl::calibrationDialogId(c.command, "yxo"), c.yxo);
        EXPECT_EQ(YXOControl::calibrationDialogId(c.command, "wz"), c.wz);
        EXPECT_EQ(YXOControl::calibrationDialogId(c.command, "brund"), c.wz);
        EXPECT_EQ(YXOControl::calibrationMode(c.command, "wz"), c.modeWz);
        EXPECT_EQ(YXOControl::calibrationMode(c.command, "brund"), c.modeBrund);
    }
    EXPECT_EQ(YXOControl::calibrationMode(1802, "yxo"), 0);
    // The sample temperature needs no parameters; the others run on the analyser's, read
    // while the control holds the line (step 15).
    int stepInDialog = 0;
    std::string serialInModel;
    client.onCalibration = [&](const OnlineCalibration& c) {
        stepInDialog = control->step();
        serialInModel = c.model ? c.model->getParam("serial", true).getAsString("") : "";
        return 0;
    };
    for (int command : {1798, 1855}) {
        SCOPED_TRACE(command);
        client.calibrations.clear();
        ASSERT_TRUE(control->calibrationsRole()->startCalibration(command));
        ASSERT_EQ(client.calibrations.size(), 1u);
        const OnlineCalibration& run = client.calibrations[0];
        EXPECT_EQ(run.dialogId, YXOControl::calibrationDialogId(command, "yxo"));
        EXPECT_EQ(run.measurementCount, command == 1855 ? 1 : 0);
        EXPECT_EQ(run.adapter, control.get());
        EXPECT_EQ(run.model != nullptr, command != 1798);
        EXPECT_EQ(serialInModel, command == 1798 ? "" : "1234");
        EXPECT_EQ(stepInDialog, YXOControl::kModal);
        EXPECT_EQ(control->step(), YXOControl::kIdle);
        EXPECT_EQ(control->parameterModel(), nullptr);
    }
    EXPECT_FALSE(control->calibrationsRole()->startCalibration(1850));
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    // Applied values go into the analyser, so the next start imports its parameters again.
    control->startMeasurement(1);
    ASSERT_EQ(control->step(), YXOControl::kCycleStart);
    EXPECT_TRUE(calibrationCommands(*control).empty());
    EXPECT_FALSE(control->calibrationsRole()->startCalibration(1800));
    control->stopMeasurement();
    ASSERT_FALSE(control->page().isParamImportPending());
    // A dialog confirmed without a change sends nothing.
    client.onCalibration = [](const OnlineCalibration&) { return 1; };
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1803));
    EXPECT_FALSE(control->page().isParamImportPending());
    // The correction factors come with the analyser's factory defaults.
    double factoryFingerprint = -1.0;
    client.onCalibration = [&](const OnlineCalibration& c) {
        if (c.factory) factoryFingerprint = calib::parameter(c.factory, "fingerprint_led2_class0", -1.0);
        return calib::writeParameters(*c.model, {{"transcoeff", 0.25}}, "test") ? 1 : 0;
    };
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1803));
    EXPECT_GT(factoryFingerprint, 0.0);
    EXPECT_TRUE(control->page().isParamImportPending());
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
}

TEST_F(YXOControlTest, TheParametersUtilityReceivesADumpAndSendsOnlyADumpOfThisUnitBack) {
    MessageRecorder messages;
    connectDemo("yxo");
    const std::string file = dataFile("yxo.prm");
    client.dumpFile = file;
    // Receiving and sending need the utility open.
    control->onParamUtilityCommand(YXOControl::kReceiveParameters);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(control->performDeviceAction(YXOControl::kParamUtility));
    EXPECT_TRUE(client.utilityShown);
    control->onParamUtilityCommand(YXOControl::kReceiveParameters);
    EXPECT_FALSE(client.utilityShown);
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_GT(std::filesystem::file_size(file), 1000u);
    EXPECT_TRUE(messages.texts.empty());

    // The dump goes back whole; the analyser's parameters are imported again at the next start.
    control->page().setParamImportPending(false);
    ASSERT_TRUE(control->performDeviceAction(YXOControl::kParamUtility));
    control->onParamUtilityCommand(YXOControl::kSendParameters);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    EXPECT_TRUE(control->page().isParamImportPending());
    EXPECT_TRUE(connected());

    // A cut file is refused before anything is sent.
    std::string dump;
    {
        std::ifstream in(file, std::ios::binary);
        dump.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string cut = dataFile("cut.prm");
    std::ofstream(cut, std::ios::binary) << dump.substr(0, dump.size() / 2);
    control->page().setParamImportPending(false);
    messages.texts.clear();
    client.dumpFile = cut;
    ASSERT_TRUE(control->performDeviceAction(YXOControl::kParamUtility));
    control->onParamUtilityCommand(YXOControl::kSendParameters);
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_FALSE(control->page().isParamImportPending());
    EXPECT_EQ(control->step(), YXOControl::kIdle);
}

TEST_F(YXOControlTest, TheOnlinePageEditsTheSimulatedAnalysersParametersAndReadsThemBack) {
    MessageRecorder messages;
    connectDemo("yxo");
    ZynAppControler::getInstance()->setAccessLevel(10000);
    control->page().setParamImportPending(false);
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->getParameterValue("serial"), "1234");
    // The model holds the line: no second model, no calibration, no start, yet not busy.
    EXPECT_EQ(control->step(), YXOControl::kModal);
    EXPECT_FALSE(control->isBusy());
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    EXPECT_TRUE(calibrationCommands(*control).empty());
    EXPECT_FALSE(control->calibrationsRole()->startCalibration(1800));
    control->startMeasurement(1);
    EXPECT_FALSE(control->performDeviceAction(YXOControl::kParamUtility));
    EXPECT_EQ(control->step(), YXOControl::kModal);
    ASSERT_NE(control->parameterModel(), nullptr);

    // A model the control did not lend is refused and changes nothing.
    KVFParameterModel otherParameters("yxo");
    CParameterManagerModel foreign(&otherParameters);
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(&foreign));
    EXPECT_FALSE(control->parametersRole()->releaseOnlineParameterManagerModel(nullptr));
    EXPECT_EQ(control->step(), YXOControl::kModal);
    EXPECT_NE(control->parameterModel(), nullptr);

    std::string error;
    ASSERT_TRUE(online->setParameterValue("transcoeff", "0.5", error, false)) << error;
    ASSERT_TRUE(online->applyChanges());
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_EQ(control->parameterModel(), nullptr);
    EXPECT_TRUE(control->page().isParamImportPending());  // the next start imports the new values
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));

    // Read back from the analyser; given back unedited, nothing is sent or stored.
    control->page().setParamImportPending(false);
    CParameterManagerModel* again = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(again, nullptr);
    EXPECT_DOUBLE_EQ(std::stod(again->getParameterValue("transcoeff")), 0.5);
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(again));
    EXPECT_FALSE(control->page().isParamImportPending());
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_EQ(calibrationCommands(*control).size(), 7u);
}

TEST_F(YXOControlTest, AnUnconnectedOrBusyAnalyserLendsNoParameterModel) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedAnalyser analyser;
    ScriptedPeer peer(pair.deviceEnd(), analyser.script());
    control = makeControl("yxo");
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(connected());

    analyser.busy = true;  // the analyser keeps answering, never "001"
    EXPECT_EQ(control->parametersRole()->getOnlineParameterManagerModel(), nullptr);
    EXPECT_EQ(control->step(), YXOControl::kIdle);
    EXPECT_EQ(control->parameterModel(), nullptr);
    EXPECT_TRUE(received(peer, "000"));
    EXPECT_FALSE(received(peer, "170"));  // no parameter reading began
}

TEST_F(YXOControlTest, OptionsAreSetByAnyTextNotBeginningWithZero) {
    connectDemo("yxo");
    struct Case {
        const char* name;
        const char* value;
        bool result;
        const char* after;
    } cases[] = {
        {"activity", "0", true, "0"},          // switched off
        {"activity", "0", true, "0"},          // already off: nothing to do, still a success
        {"activity", "yes", true, "1"},        // any text not beginning with "0"
        {"activity", "0abc", true, "0"},
        {"activity", "", true, "0"},           // empty is off
        {"commentonmstart", "2", true, "1"},
        {"commentonmstart", "1", true, "1"},
        {"continuous", "1", false, ""},        // not an option of the interface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(control->optionsRole()->setOption(c.name, c.value), c.result);
        EXPECT_EQ(control->optionsRole()->getOption(c.name), c.after);
    }
}

TEST_F(YXOControlTest, TheF0BrightnessIsRestoredBeforeTheStartsParameterImport) {
    const std::string path = newDatabase("online.qdb");
    {
        ZynDeviceSetting settings(getUserDataDir() + "yxo.xml", nullptr);
        settings.setSingleParameter("LastKnownF0Brightness_YXO-12-34", Variant(57.5));
        ASSERT_TRUE(settings.save());
    }
    struct Case {
        const char* brightness;  // the analyser's answer to "134 477"
        bool restored;
    } cases[] = {{"100.0", true}, {"100.5", false}, {"x", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brightness);
        ScriptedAnalyser analyser;
        analyser.brightness = c.brightness;
        framefakes::ScriptedConnection* line = nullptr;
        // An answer that is no brightness waits out its row's polls: on a clock ten times as fast.
        control = makeScriptedControl("yxo", analyser.script(), line, &testsupport::fasterClock<10>);
        control->setOnlineDocument(std::make_unique<TestDocument>(path));
        ASSERT_TRUE(control->open(onlinecmd::connectionText("/dev/ttyScripted")));
        ASSERT_TRUE(connected());
        MessageRecorder messages;  // the scripted analyser has no parameter memory: the import fails
        control->startMeasurement(1);
        const std::vector<std::string> lines = line->lines;
        const auto restore = std::find(lines.begin(), lines.end(), "134 477 57.5");
        EXPECT_EQ(restore != lines.end(), c.restored);
        // Sent before the import asked the analyser for its parameters (the size of its memory first).
        const auto import = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l == "134 1"; });
        if (c.restored) {
            ASSERT_NE(import, lines.end());
            EXPECT_LT(restore, import);
        }
        control.reset();
    }
}

// The import asks the analyser for the size of its parameter memory first.
bool askedForParameters(const framefakes::ScriptedConnection& line) {
    return std::find(line.lines.begin(), line.lines.end(), "134 1") != line.lines.end();
}

// A start while another program holds the database says at once that it is busy: it offers no
// comment entry (which reads the catalogues) and does not ask the analyser for the parameters it
// would import; once the file is free the same start goes on to them.
TEST_F(YXOControlTest, AStartOnAHeldDatabaseSaysBusyBeforeTheCommentEntryAndTheParameterImport) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    const std::string path = newDatabase("online.qdb");
    for (const bool commentEntry : {false, true}) {
        SCOPED_TRACE(commentEntry ? "comment entry" : "no comment entry");
        ScriptedAnalyser analyser;
        framefakes::ScriptedConnection* line = nullptr;
        control = makeScriptedControl("yxo", analyser.script(), line);
        control->setOnlineDocument(std::make_unique<TestDocument>(path));
        ASSERT_TRUE(control->open(onlinecmd::connectionText("/dev/ttyScripted")));
        ASSERT_TRUE(connected());
        if (control->page().options().commentOnMeasurementStart != commentEntry) {
            ASSERT_TRUE(control->page().toggleOption(1827));
        }
        ASSERT_TRUE(control->page().isParamImportPending());
        client.commentDialogs = 0;
        MessageRecorder messages;
        auto held = std::make_unique<testsupport::HeldDatabase>(path);
        ASSERT_TRUE(held->held());
        control->startMeasurement(1);
        // The busy error, as the document names it.
        EXPECT_EQ(messages.texts, std::vector<std::string>{"document error " + std::to_string(errorCode(ImportError::DatabaseBusy))});
        EXPECT_EQ(client.commentDialogs, 0);
        EXPECT_FALSE(askedForParameters(*line));
        EXPECT_EQ(control->step(), YXOControl::kIdle);
        EXPECT_TRUE(control->page().isParamImportPending());

        held.reset();
        client.commentAnswer = std::vector<CommentEntry>{{"Site", true, Variant("Lake")}};
        control->startMeasurement(1);  // the scripted analyser has no parameter memory: the import fails
        EXPECT_EQ(client.commentDialogs, commentEntry ? 1 : 0);
        EXPECT_TRUE(askedForParameters(*line));
        control.reset();
    }
    EXPECT_EQ(count(path, "select * from T_ParameterSet"), 0);
}
