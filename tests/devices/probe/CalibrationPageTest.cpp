// The probe panel's calibration page and menu against the simulated probe and against a
// scripted probe on a socat pseudo-terminal: the calibrations run through the page's
// connection adapter, their parameters go back into the probe's memory only after OK, the
// probe stays ready for the menu once a dialog gives the line back, and a lost line disables
// the page until the probe returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "ProbeTestApp.h"
#include "comm/PtyPair.h"
#include "devices/kit/CorrCalibration.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlCalib.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/kit/OffsetCalibration.h"
#include "devices/kit/SensorCalibration.h"
#include "devices/kit/TempCalibration.h"
#include "devices/kit/TransCalibration.h"
#include "import/KVFParameterModel.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "model/ModelTestSupport.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/ScriptedMessageBox.h"
#include "support/ShortHeldFileWaits.h"

using namespace testsupport;

namespace {

// The clock of the simulated probe, which the test puts forward: the probe's pace and the
// transmission dialog's waits pass together, a tick of the dialog at a time, and eight times
// as fast as real time in between (the parameter reads of the measuring probe).
using ProbeClock = testsupport::ShiftedClock<struct TransmissionRun, 8>;
constexpr auto probeClock = &ProbeClock::now;
// The probe of a stopped run, twenty times as fast, put forward by the test.
using StoppedRunClock = testsupport::ShiftedClock<struct StoppedRun, 20>;

// The clock of the offset and fingerprint runs stands still: none of their time-outs runs out,
// each answer is waited for however late a busy machine brings it.
std::uint32_t stillClock() { return 0; }

// The dialogs of the page run headless: each runs its model to the end as a user would.
class HeadlessDialogs : public CKavrelscopeCalibPageClientInterface {
public:
    void runSensorCalibration(CLegacyConnectionAdapterInterface& adapter) override {
        CKVFSensorCalibrationModel model(&adapter, 0);
        model.init();
        (void)model.apply(5, sensorValue);
        model.close();
    }
    void runTemperatureCalibration(CLegacyConnectionAdapterInterface& adapter) override {
        CKVFSensorCalibrationModel sensor(&adapter, 0);
        sensor.setLineWait(100);  // no poll is pending: the simulated probe answers at once
        KVFTempCalibModel model(&adapter);
        model.init();
        for (const auto& [t, reference] : {std::pair{"20", "20"}, std::pair{"30", "45"}}) {
            EXPECT_TRUE(sensor.apply(5, t));  // the simulated probe reads what it was calibrated to
            model.tick();
            heldRaw.push_back(model.currentRaw());
            (void)model.holdPoint(heldRaw.size() == 1 ? 1 : 2, reference);
        }
        model.apply();
        temperatureOffset = model.currentOffset();
        newOffset = model.newOffset();
    }
    // Start (offset) with the window covered: the continuous measurement's transmissions are
    // listed as they come (the dialog's 100 ms timer on the probe's clock, for at most a minute
    // each); Apply writes the last one into the probe and the measurement goes on.
    void runTransmissionCalibration(CLegacyConnectionAdapterInterface& adapter) override {
        KVFTransCalibModel trans(&adapter, probeClock);
        trans.init();
        if (!trans.startOffset()) return;
        auto measure = [&](int lines) {
            for (int t = 0; t < 600 && trans.mode() != KVFTransCalibModel::Idle && listed(trans) < lines; ++t) {
                ProbeClock::advance(KVFTransCalibModel::kTimerMs);
                trans.tick();
            }
        };
        measure(3);
        transmissions = trans.historyText();
        if (listed(trans) < 3 || !trans.applyOffset()) return;
        appliedOffset = trans.transOffset();
        // A busy machine may bring two lines in one tick: the measurement goes on when one
        // more comes after the write.
        const int applied = listed(trans);
        measure(applied + 1);
        measuringAfterApply = trans.mode() == KVFTransCalibModel::Offset && listed(trans) > applied;
    }
    static int listed(const KVFTransCalibModel& trans) {
        const std::string text = trans.historyText();
        return static_cast<int>(std::count(text.begin(), text.end(), '%'));
    }
    bool runOffsetCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model, int templateId,
                              int waterType) override {
        ++opened;
        offsetTemplate = templateId;
        CKVFOffsetCalibrationModel run(&adapter, &model, CKVFOffsetCalibrationModel::variantOf(templateId), waterType,
                                       false, &stillClock);
        run.init();
        if (!run.start()) return false;
        // Stopped midway: after the run's first step, whatever it reached meanwhile.
        spinUntil([&] {
            run.tick();
            return run.state() == 0 || stopMidway;
        }, kEventBoundMs);
        if (run.state() != 0) {
            run.stop();  // the user stops and cancels
            return false;
        }
        measured = run.newOffset(2);
        measuredSecondDetector = run.newOffset(10);
        return run.apply();
    }
    int runFingerprintCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model, int templateId,
                                  KVFFingerCalibModel::StoreLine store) override {
        KVFFingerCalibModel run(&adapter, &model, templateId == 393, std::move(store), &stillClock);
        run.init();
        run.selectClass(1);
        run.setConcentrationText("10");
        if (!run.start()) return 2;
        spinUntil([&] {
            run.tick();
            return run.state() == 0;
        }, 60000);
        return run.apply() ? 1 : 2;
    }
    int runCorrectionCalibration(KVFParameterModel& model, KVFParameterModel* factory, int templateId) override {
        KVFCorrCalibModel corr(&model, factory, KVFCorrCalibModel::modeOf(templateId), true);
        corr.selectClass(1);
        corr.setFactorText("2");
        return corr.apply() && corr.applied() ? 1 : 2;
    }
    std::unique_ptr<CTransferWindowInterface> openCalibrationTransferWindow(bool) override { return nullptr; }

    std::string sensorValue = "20";
    bool stopMidway = false;
    int opened = 0;
    int offsetTemplate = 0;
    double measured = 0.0;
    double measuredSecondDetector = 0.0;
    std::vector<double> heldRaw;
    double temperatureOffset = 0.0;
    double newOffset = 0.0;
    std::string transmissions;
    double appliedOffset = 0.0;
    bool measuringAfterApply = false;
};

class CalibrationPageTest : public modeltest::ModelTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    void SetUp() override {
        ensureQtApp();
        ModelTest::SetUp();
        ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"))->setParam("unittype", Variant("kv"));
        registerParamConfigResources();
    }
    void TearDown() override {
        control.reset();
        ZynAppControler::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }
    void make() {
        control = std::make_unique<CKavrelscopeControl>(
            DeviceControlContext{.unitType = "kv", .ports = [](bool) { return std::vector<std::string>{}; }},
            [this](QWidget*, unsigned, CKavrelscopeControl&) {
                return CKavrelscopeControl::Window{nullptr, nullptr, &dialogs, {}};
            });
        control->getMainPage()->setTimerInterval(5);  // the reading cycle in a twentieth
        control->setSimulatorClock(simulatorClock);
        // Transfers and the serial line pause a hundredth (the factory defaults' read among them).
        control->setLinePause(&testsupport::fasterLinePause<100>);
        page().importer().device().link().timeouts().transferPause = &testsupport::fasterPause<100>;
    }
    void connect(const std::string& settings) {
        ASSERT_TRUE(control->open(settings));
        ASSERT_TRUE(spinUntil([&] { return control->isConnected(-1) && !control->isBusy(); }))
            << control->isConnected(-1) << control->isBusy() << static_cast<int>(control->getMainPage()->getState()) << control->getConnectionState();
    }
    CKavrelscopeControlCalib& page() { return *control->getCalibrationPage(); }
    // A parameter as the probe holds it now.
    double probeParameter(const std::string& name) {
        control->activatePage(CKavrelscopeControl::CalibrationPage);
        EXPECT_EQ(page().prepareCalibration(), 0);
        const double v = page().parameterModel()->getParam(name, true).getAsDouble(-999.0);
        control->activatePage(CKavrelscopeControl::MainPage);
        return v;
    }

    ScriptedMessageBox messages{{platform::MessageAnswer::Ok, platform::MessageAnswer::Ok}};
    HeadlessDialogs dialogs;
    std::unique_ptr<CKavrelscopeControl> control;
};

std::vector<std::string> texts(const std::vector<DeviceActionItem>& items) {
    std::vector<std::string> out;
    for (const DeviceActionItem& i : items) out.push_back(i.text);
    return out;
}

}  // namespace

TEST_F(CalibrationPageTest, TheMenuOffersTheConnectedProbesCalibrationsAndAnOffsetRunReachesTheProbe) {
    make();
    std::vector<DeviceActionItem> items;
    control->calibrationsRole()->getCalibrations(items);
    EXPECT_TRUE(items.empty());  // not connected
    EXPECT_TRUE(control->calibrationsRole()->startCalibration(1800));  // taken, but the page opens nothing
    EXPECT_EQ(dialogs.opened, 0);
    EXPECT_FALSE(control->calibrationsRole()->startCalibration(1018));
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    control->calibrationsRole()->getCalibrations(items);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"Sensors", "Sample temperature", "Transmission",
                                                       "Offsets (ultrafiltrated)", "Offsets (distilled)", "Fingerprints",
                                                       "Correction factors"}));
    EXPECT_EQ(items[3].command, 1800);

    const double before = probeParameter("offset_led2");
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(items[3].command));
    EXPECT_EQ(dialogs.opened, 1);
    EXPECT_EQ(control->getActivePage(), CKavrelscopeControl::MainPage);  // the page before is back
    EXPECT_NE(dialogs.measured, before);
    EXPECT_NEAR(probeParameter("offset_led2"), dialogs.measured, 1e-4);  // written back as a float
}

TEST_F(CalibrationPageTest, AFingerprintRunStoresItsLinesInTheActiveDocumentAndItsFactorsInTheProbe) {
    ScriptedMessageBox ok({platform::MessageAnswer::Ok, platform::MessageAnswer::Ok, platform::MessageAnswer::Ok,
                           platform::MessageAnswer::Ok});
    const std::string active = newDatabase("active.qdb");
    const std::string before = scalar(active, "select count(*) from T_Measurement");
    make();
    page().setActiveDocumentPath([&] { return active; });
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    const double factor = probeParameter("fingerprint_led3_class1");
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(CKavrelscopeControlCalib::AlgaeClasses));
    EXPECT_GT(std::stoi(scalar(active, "select count(*) from T_Measurement")), std::stoi(before));
    EXPECT_NE(probeParameter("fingerprint_led3_class1"), factor);

    // Without an active document nothing is stored, and the calibration still runs.
    page().setActiveDocumentPath([] { return std::string(); });
    const std::string stored = scalar(active, "select count(*) from T_Measurement");
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(CKavrelscopeControlCalib::AlgaeClasses));
    EXPECT_EQ(scalar(active, "select count(*) from T_Measurement"), stored);
}

TEST_F(CalibrationPageTest, AnOffsetRunStoppedMidwayWritesNothingIntoTheProbe) {
    make();
    // The probe on a clock only twenty times as fast: the run's first step ends while the
    // probe tunes its LEDs (or later, on a busy machine), where the user stops it.
    control->setSimulatorClock(&StoppedRunClock::now);
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    const double before = probeParameter("offset_led3");
    dialogs.stopMidway = true;
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1800));
    EXPECT_EQ(dialogs.opened, 1);
    // The tuning's answer comes due before the probe is asked again, and the question is
    // answered after it.
    StoppedRunClock::advance(1500);
    EXPECT_EQ(probeParameter("offset_led3"), before);
}

TEST_F(CalibrationPageTest, TemperatureAndCorrectionFactorsAreCalibratedInTheSimulatedProbe) {
    make();
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    const double fingerprint = probeParameter("fingerprint_led3_class1");
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1798));
    ASSERT_EQ(dialogs.heldRaw.size(), 2u);
    EXPECT_NE(dialogs.heldRaw[0], dialogs.heldRaw[1]);
    EXPECT_EQ(dialogs.temperatureOffset, dialogs.newOffset);  // read back from the probe
    EXPECT_EQ(probeParameter("sampletemp_offset"), dialogs.newOffset);

    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1803));
    EXPECT_NEAR(probeParameter("fingerprint_led3_class1"), fingerprint / 2, std::fabs(fingerprint) * 1e-6);
}

TEST_F(CalibrationPageTest, TheSimulatedProbesTransmissionsAreListedFromItsFirstLineOnAndItsOffsetApplied) {
    make();
    control->setSimulatorClock(probeClock);  // its continuous measurement starts after 8 s
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(CKavrelscopeControlCalib::Transmission));
    ASSERT_EQ(messages.asked.size(), 1u) << messages.asked.back().text;  // the question only
    // Listed from the first line on (two may come in one tick of a busy machine).
    EXPECT_GE(std::count(dialogs.transmissions.begin(), dialogs.transmissions.end(), '%'), 3) << dialogs.transmissions;
    EXPECT_TRUE(dialogs.measuringAfterApply);  // the probe starts again after the write
    EXPECT_GT(dialogs.appliedOffset, 300.0);   // the raw value of the covered window
    EXPECT_FLOAT_EQ(probeParameter("trans_offset"), dialogs.appliedOffset);
}

TEST_F(CalibrationPageTest, TheCalibrationsStayOfferedWhenADialogGaveBackTheLineWhileTheCycleAwaitedAnAnswer) {
    make();
    control->setSimulatorClock(probeClock);
    ASSERT_NO_FATAL_FAILURE(connect(CKavrelscopeControl::kDemoConnection));
    CKavrelscopeControlMain& main = *control->getMainPage();
    // The cycle asked for the battery: the dialog, reading its own answers, takes that one too,
    // and leaves the probe measuring.
    ASSERT_TRUE(spinUntil([&] { return main.getState() == CKavrelscopeControlMain::WaitBattery; }, 60000));
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(CKavrelscopeControlCalib::Transmission));
    ASSERT_TRUE(dialogs.measuringAfterApply);
    bool withdrawn = false;
    ASSERT_TRUE(spinUntil([&] {
        std::vector<DeviceActionItem> items;
        control->calibrationsRole()->getCalibrations(items);
        withdrawn = withdrawn || items.empty();
        return main.getState() == CKavrelscopeControlMain::WaitTime;  // the round went on
    }, 60000));
    EXPECT_FALSE(withdrawn);
    EXPECT_TRUE(main.isDeviceReady());
}

TEST_F(CalibrationPageTest, AGarbledAnswerIsNoReadingAndALostLineDisablesThePageUntilTheProbeReturns) {
    ProbeInstrument instrument;
    std::atomic<int> temperatureAnswers{0};
    auto parameters = bridgeTo(*instrument.connection);
    auto script = [&](const std::string& line, ScriptedPeer& peer) {
        if (line.empty() || line.rfind("NAK", 0) == 0) return;
        // The first reading comes with a wrong checksum, the second without a number.
        if (line == "146 5") {
            const int n = ++temperatureAnswers;
            return peer.send(n == 1 ? withChecksum("147 5 21.5", true) + "\r" : n == 2 ? "147 5 ?\xff\r" : "147 5 21.5\r");
        }
        if (line == "146 1") return peer.send("147 1 22\r");
        if (line == "142 1") return peer.send("143 1\r");
        if (line == "134 466") return peer.send("135 466 0.05\r");
        if (line == "134 465") return peer.send("135 465 100\r");
        if (line == "146 4") return peer.send("147 4 12.6\r");
        if (line == "134 704") return peer.send("135 704 1\r");
        if (line == "100") return peer.send("101 2026 12 13\r");
        if (line == "102") return peer.send("103 10 20 30\r");
        parameters(line, peer);
    };
    LinkedPty line(tmp.file("probe-line"), tmp.file("probe-device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), script);
    make();
    ASSERT_NO_FATAL_FAILURE(connect("name:" + line.programEnd() + ";baudrate:19200"));
    control->activatePage(CKavrelscopeControl::CalibrationPage);
    page().onTimer();
    ASSERT_TRUE(page().buttonsEnabled());

    KVFTempCalibModel temperature(&page());
    temperature.init();
    EXPECT_EQ(temperature.currentGradient(), 0.05);
    for (int garbled = 0; garbled < 2; ++garbled) {
        temperature.tick();
        EXPECT_FALSE(temperature.temperature().has_value()) << garbled;
        EXPECT_EQ(temperature.currentRaw(), 0.0);
    }
    temperature.tick();
    ASSERT_TRUE(temperature.temperature().has_value());
    EXPECT_EQ(*temperature.temperature(), 21.5);
    EXPECT_EQ(temperature.currentRaw(), 530.0);

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(spinUntil([&] {
        page().onTimer();
        return !page().buttonsEnabled();
    }));
    std::string answer;
    EXPECT_FALSE(page().query("146 5", "147 5", answer, 100, false));

    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), script);
    ASSERT_TRUE(spinUntil([&] {
        page().onTimer();
        return page().buttonsEnabled();
    }));
    EXPECT_TRUE(page().query("146 5", "147 5", answer, testsupport::kEventBoundMs, false));
    EXPECT_EQ(answer, "147 5 21.5");
    control.reset();
}

TEST_F(CalibrationPageTest, AHadrellOnALineCalibratesTheOffsetsOfBothDetectorsInItsLayout) {
    // A Hadrell (family flag 704) with the layout of its two detectors up to byte 12340.
    std::string image = CKVDemoDataFactory().getParameterMemory();
    image.resize(0x6000, '\0');  // a parameter block of 0x4000 bytes
    ProbeInstrument instrument(image);
    instrument.setWord(476, 0);  // an older probe: raw signals, no f0 and fm phases
    instrument.setWord(1, 6200);  // its parameter count reaches the family flags (704) and the layout
    auto parameters = bridgeTo(*instrument.connection);
    std::atomic<int> measurements{0};
    auto script = [&](const std::string& line, ScriptedPeer& peer) {
        if (line.empty() || line.rfind("NAK", 0) == 0) return;
        if (line == "128") return peer.send("129\r");
        if (line == "138 1") return peer.send("139\r");
        if (line == "148") return peer.send("149 1\r");
        if (line == "146 4") return peer.send("147 4 12.6\r");
        if (line == "134 704") return peer.send("135 704 1\r");
        if (line == "100") return peer.send("101 2026 12 13\r");
        if (line == "102") return peer.send("103 10 20 30\r");
        if (line.rfind("140 0 0 1", 0) == 0) {
            const std::string v = std::to_string(2 * ++measurements);
            return peer.send("555 C1 45000 C4 -352 -0 -" + v + " -4 -5 -6 -7 -8 C104 -1 -0 -" + v +
                             "0 -40 -50 -60 -70 -80 C5 15\r141\r");
        }
        parameters(line, peer);
    };
    LinkedPty line(tmp.file("hdr-line"), tmp.file("hdr-device"));
    ASSERT_TRUE(line.start()) << "socat";
    ScriptedPeer peer(line.deviceEnd(), script);
    ZynParameterPool::peekInstance()->setParam("unittype", Variant("hdr"));
    make();
    ASSERT_NO_FATAL_FAILURE(connect("name:" + line.programEnd() + ";baudrate:19200"));
    EXPECT_EQ(control->getUnitName().rfind("HDR-", 0), 0u) << control->getUnitName();
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(CKavrelscopeControlCalib::OffsetUltrafiltrated));
    EXPECT_EQ(dialogs.offsetTemplate, 392);
    EXPECT_EQ(measurements, 10);
    EXPECT_DOUBLE_EQ(dialogs.measured, 11.0);                // 2, 4, ..., 20 averaged, no correction
    EXPECT_DOUBLE_EQ(dialogs.measuredSecondDetector, 110.0);  // 20, 40, ..., 200
    // Read back from the probe's memory in the Hadrell's layout.
    control->activatePage(CKavrelscopeControl::CalibrationPage);
    ASSERT_EQ(page().prepareCalibration(), 0);
    EXPECT_FLOAT_EQ(page().parameterModel()->getParam("offset_led2_det0_m0", true).getAsDouble(0.0), 11.0f);
    EXPECT_FLOAT_EQ(page().parameterModel()->getParam("offset_led2_det1_m0", true).getAsDouble(0.0), 110.0f);
    control.reset();
}
