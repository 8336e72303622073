// The measurement cycle of the online analyser control: the records of a cycle and the line
// stored of them, the pump and valve decisions, the step texts, and whole cycles against the
// simulated analysers (in process for "DEMO", and on a pseudo-terminal with faults) into a
// real database, on a clock the test moves on.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "OnlineTestSupport.h"
#include "SimulatedAnalyserPeer.h"
#include "comm/PtyPair.h"
#include "devices/online/OnlineCommands.h"
#include "devices/kit/io/AdamSimulator.h"
#include "devices/kit/io/ModuleTiming.h"
#include "devices/online/OnlineRecord.h"
#include "model/RefusedResults.h"
#include "model/DataEvent.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "services/AppDirs.h"
#include "support/FullDisk.h"

#include <fstream>
#include <sstream>

using namespace onlinetest;

namespace {

// A document whose notice of new data throws once when asked to (a calculator gone wrong).
class ThrowingDocument : public TestDocument {
public:
    using TestDocument::TestDocument;
    void onDataWritten() override {
        TestDocument::onDataWritten();
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("output failed");
        }
    }
    bool throwNext = false;
};

// The multichannel valve unit: selections are recorded; it fails while `broken`.
class ValveUnit : public CIOManagerInterface {
public:
    bool connect(const std::string&, bool) override { return true; }
    void resetOutputs() override {
        if (onReset) onReset();
    }
    bool setUnitType(const std::string&) override { return true; }
    unsigned getAOutCount() override { return aouts; }
    unsigned getDOutCount() override { return douts; }
    AOutChannelConfig getAOutChannel(std::uint32_t) override { return {}; }
    bool setAOutChannel(std::uint32_t, const AOutChannelConfig&) override { return false; }
    DOutChannelConfig getDOutChannel(std::uint32_t) override { return {}; }
    bool setDOutChannel(std::uint32_t, const DOutChannelConfig&) override { return false; }
    void updateWatchdog(bool stopped) override { watchdogStopped = stopped; }
    bool selectSampleChannel(unsigned key) override {
        selected.push_back(static_cast<int>(key));
        return !broken;
    }
    bool setAOut(unsigned, double) override { return false; }
    bool setDOut(unsigned, bool, int) override { return false; }
    bool trimAOut(unsigned, int) override { return false; }
    bool storeAOutTrim(unsigned) override { return false; }
    bool broken = false;
    std::function<void()> onReset;
    bool watchdogStopped = true;
    std::vector<int> selected;
    unsigned aouts = 0, douts = 0;
};

// A result calculator that leaves an error code for the control to show.
class FailingCalculator : public ZynModelSessionInterface {
public:
    explicit FailingCalculator(std::string path) : m_path(std::move(path)) {}
    std::string getSessionName() override { return m_path; }
    void reload(DataEvent* event) override { event->reportError(20001); }
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_path;
};

class OnlineCycleTest : public OnlineTest {
protected:
    void SetUp() override {
        OnlineTest::SetUp();
        registerParamConfigResources();
        iniStore()->setParam("measurementinterval", Variant(10));
        path = newDatabase("online.qdb");
    }
    void TearDown() override {
        control.reset();
        OnlineTest::TearDown();
    }
    // The external parameters of the runs: short times, no waiting between cycles.
    void setExternal(std::initializer_list<std::pair<const char*, Variant>> values) {
        ParamSet map;
        map.set("continuous", Variant(1));
        map.set("minterval_m", Variant(0));
        map.set("valvemode", Variant(2));
        map.set("pumpmode", Variant(2));
        map.set("pump_startup", Variant(2));
        map.set("pump_fillsensor", Variant(1));
        map.set("pump_refill", Variant(1));
        map.set("cleaninterval", Variant(0));
        map.set("tuneledcnt", Variant(1));
        map.set("darkadaptation", Variant(1));
        for (const auto& [key, value] : values) map.set(key, value);
        ASSERT_TRUE(control->page().completeExternalParameters(map, true));
    }
    // The simulated analyser, connected, on the test's clock.
    void connectDemo() {
        control = makeTestLineControl("yxo", &FakeClock::tick);
        ASSERT_TRUE(control->open(YXOControl::kDemoConnection));
        ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 200));
    }
    ThrowingDocument* attachDocument() {
        auto document = std::make_unique<ThrowingDocument>(path);
        ThrowingDocument* doc = document.get();
        control->setOnlineDocument(std::move(document));
        return doc;
    }
    // Ticks on the test's clock (100 ms each) until the condition holds; false after `ticks`.
    bool tickUntil(const std::function<bool()>& condition, int ticks, std::uint32_t stepMs = 100) {
        for (int i = 0; i < ticks; ++i) {
            if (condition()) return true;
            FakeClock::advance(stepMs);
            control->onTimer();
        }
        return condition();
    }
    int measurements(const std::string& unit) {
        return count(path, "select * from T_Measurement m join T_Unit u on m.ID_Unit = u.ID_Unit where u.Name = ?",
                     {Variant(unit)});
    }

    std::string path;
    std::unique_ptr<YXOControl> control;
};

}  // namespace

TEST_F(OnlineCycleTest, TheRecordsOfACycleBecomeOneLine) {
    EXPECT_EQ(onlinerecord::measurementRecord(7, "555 3 C1 20.5 7 C2 0.1 C7 812 790 C4 1 2", false), "C37 20.5 7 C7 812 790");
    EXPECT_EQ(onlinerecord::measurementRecord(9, "555 C1 3 C9 1 2 C109 3 4", true), "C39 3 C9 1 2 C109 3 4");
    EXPECT_EQ(onlinerecord::measurementRecord(8, "555 C1 3 C7 1", false), "");  // no part of its own kind
    EXPECT_EQ(onlinerecord::measurementRecord(7, "555 C7 1", false), "");      // no C1
    EXPECT_EQ(onlinerecord::humiditySignal("555 C1 2 C2 -4.5 C4 1"), -4.5);
    EXPECT_FALSE(onlinerecord::humiditySignal("555 C1 2 C4 1").has_value());

    // Records before the first "555 " one go behind it; the status parts end the line.
    const std::vector<onlinerecord::Record> records = {{1, "C37 1 C7 2"}, {2, "555 C1 1 C4 1"}, {3, "C39 1 C9 3"}};
    EXPECT_EQ(onlinerecord::measurementLine(records, 0, 0, false, 0), "555 C1 1 C4 1 C37 1 C7 2 C39 1 C9 3 C36 0 C40 1");
    EXPECT_EQ(onlinerecord::measurementLine({{1, "C37 1"}}, 3, 1, true, 45000.25),
              " C37 1 C36 3 C40 2 C41 45000.250000");

    // An unreadable F block is replaced by the means and the rest of the line stays.
    mndrecord::FRepetitions samples;
    samples.collect("555 C1 1 C4 1 1 1 1 1 1 1 1");
    samples.collect("555 C1 1 C4 3 3 3 3 3 3 3 3");
    EXPECT_EQ(samples.medium("555 C1 1 C4 1 2 x C3 20.5 21 C9 1 2 3 4 5 6 7 8", 0, true),
              "555 C1 1 C4 2 2 2 2 2 2 2 2 C3 20.5 21 C9 1 2 3 4 5 6 7 8");
}

TEST_F(OnlineCycleTest, PumpAndValveDecisionsFollowTheUnitAndItsModes) {
    struct Case {
        const char* type;
        int pumpMode, valveMode;
        bool hasPump;
        int effective;
        bool interval, canStop;
    } cases[] = {
        {"yxo", 2, 1, true, 2, true, false},   {"yxo", 1, 2, true, 2, true, true},   {"yxo", 1, 1, true, 1, false, false},
        {"yxo", 0, 2, false, 0, true, true},   {"yxo", 0, 1, true, 0, false, false}, {"wz", 2, 2, false, 2, true, true},
        {"brund", 2, 2, true, 0, false, true}, {"brund", 1, 2, true, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " pump " + std::to_string(c.pumpMode) + " valve " + std::to_string(c.valveMode));
        if (!control || control->getUnitType() != c.type) {
            control = makeControl(c.type);
            ASSERT_TRUE(control->open(YXOControl::kDemoConnection));
            ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
        }
        setExternal({{"pumpmode", Variant(c.pumpMode)}, {"valvemode", Variant(c.valveMode)}, {"haspump", Variant(c.hasPump ? 1 : 0)}});
        ASSERT_TRUE(control->page().readExternalParameters());
        EXPECT_EQ(control->cycle().getEffectivePumpMode(), c.effective);
        EXPECT_EQ(control->cycle().isIntervalPumping(), c.interval);
        EXPECT_EQ(control->cycle().canStopFlow(), c.canStop);
    }
}

TEST_F(OnlineCycleTest, TheStepTextsCountDown) {
    control = makeControl("yxo", &FakeClock::tick);
    setExternal({{"darkadaptation", Variant(0)}});
    ASSERT_TRUE(control->page().readExternalParameters());
    int percent = -1;
    EXPECT_EQ(control->cycle().stepStatus(51, &percent), "F measurement");
    EXPECT_EQ(percent, 60);
    EXPECT_EQ(control->cycle().stepStatus(2), "");
    // One sample channel: the pumping text without a channel, at least one second.
    EXPECT_EQ(control->cycle().stepStatus(30), "Pumping 1s");
    EXPECT_EQ(control->cycle().stepStatus(75), "Dark adaptation 0:00");
    EXPECT_EQ(control->cycle().stepStatus(YXOControl::kWaitNext), "Waiting... (0s)");
}

TEST_F(OnlineCycleTest, TheDemoAnalyserRunsACycleIntoTheOnlineDocument) {
    connectDemo();
    setExternal({});
    ThrowingDocument* doc = attachDocument();
    control->startMeasurement(1);
    ASSERT_EQ(control->step(), YXOControl::kCycleStart);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();
    EXPECT_EQ(measurements("YXO-12-34"), 1);
    EXPECT_GE(doc->writes, 2);  // the parameters and the cycle
    // F0, Fm and transmission records went into the stored row.
    EXPECT_EQ(count(path, "select * from T_RawData_YXO where datetime_f0 is not null and datetime_fm is not null "
                          "and datetime_trans is not null and raw_channel = 1"),
              1);
    // The measurement is tied to the parameter set imported at the start, which the
    // calculators take its fit from.
    EXPECT_EQ(count(path, "select * from T_ParameterSet"), 1);
    EXPECT_EQ(count(path, "select * from T_Map_Measurement_ParameterSet"), 1);
    control->stopMeasurement();
}

// With the valves always on (the default) the flow cannot stop for the activity: the start
// notes it in a window of its own and the cycle goes on; with pump and valves by interval a
// plain start measures the activity without that notice.
struct FlowThroughCase {
    int valveMode;
    int notices;
};
class FlowThroughNoticeTest : public OnlineCycleTest, public ::testing::WithParamInterface<FlowThroughCase> {};

TEST_P(FlowThroughNoticeTest, ComesOnlyWhereTheFlowCannotStopForTheActivity) {
    const FlowThroughCase c = GetParam();
    connectDemo();
    EXPECT_EQ(control->page().options().valveMode, 1);  // as shipped
    EXPECT_TRUE(control->page().options().activity);
    setExternal({{"valvemode", Variant(c.valveMode)}});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 20000)) << control->step();
    EXPECT_EQ(client.skipNotices, c.notices);
    EXPECT_EQ(count(path, "select * from T_RawData_YXO where datetime_f0 is not null and datetime_fm is not null"),
              c.notices == 0 ? 1 : 0);
    control->stopMeasurement();
}

INSTANTIATE_TEST_SUITE_P(EachValveMode, FlowThroughNoticeTest,
                         ::testing::Values(FlowThroughCase{1, 1}, FlowThroughCase{2, 0}),
                         [](const auto& test) { return "ValveMode" + std::to_string(test.param.valveMode); });

TEST_F(OnlineCycleTest, EachKindRunsWholeCyclesOnItsLine) {
    struct Case {
        const char* type;
        const char* unit;
        const char* table;
        int channels;
    } cases[] = {{"yxo", "YXO-12-34", "T_RawData_YXO", 1}, {"wz", "WZ-12-34", "T_RawData_WZ", 1},
                 {"brund", "BRUND-12-34", "T_RawData_BRUND", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        auto traffic = std::make_shared<testsupport::LineTraffic>();
        SimulatedAnalyserPeer analyser(pair.deviceEnd(), c.type, &FakeClock::tick, traffic);
        ASSERT_TRUE(analyser.ok());
        control = makeSettledControl(c.type, &FakeClock::tick, traffic);
        ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
        ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
        setExternal({{"fcnt", Variant(3)}});
        ThrowingDocument* doc = attachDocument();
        control->startMeasurement(1);
        ASSERT_EQ(control->step(), YXOControl::kCycleStart);
        const int before = measurements(c.unit);
        ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 2 * c.channels; }, 20000)) << control->step();
        EXPECT_EQ(control->cycle().failedCycles(), 0);
        EXPECT_EQ(measurements(c.unit) - before, control->cycle().storedCycles());
        EXPECT_GE(doc->writes, control->cycle().storedCycles());
        EXPECT_TRUE(control->isBusy());
        EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
        EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
        // The Brundel measures its second channel on the same sample, with the sample's time.
        EXPECT_EQ(count(path, std::string("select * from ") + c.table + " where raw_channel = 2") > 0, c.channels == 2);
        if (c.channels == 2) {
            EXPECT_GT(count(path, "select * from T_RawData_BRUND where datetime_shutter > 40000"), 0);
        }
        // The simulated analyser carries a fit set that its signals fit: the classes come out.
        const FitData& fit = control->cycle().fit().data();
        EXPECT_GT(*std::max_element(fit.fingerprints, fit.fingerprints + 192), 0.0);
        EXPECT_GT(*std::max_element(fit.fValues, fit.fValues + 4), 0.0);
        control->stopMeasurement();
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
        control.reset();
    }
}

TEST_F(OnlineCycleTest, ACalculatorThatThrowsLeavesTheCycleCleanAndItGoesOn) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    auto traffic = std::make_shared<testsupport::LineTraffic>();
    SimulatedAnalyserPeer analyser(pair.deviceEnd(), "yxo", &FakeClock::tick, traffic);
    control = makeSettledControl("yxo", &FakeClock::tick, traffic);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
    setExternal({});
    ThrowingDocument* doc = attachDocument();
    control->startMeasurement(1);
    doc->throwNext = true;
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000));
    EXPECT_FALSE(doc->throwNext);  // it threw
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    EXPECT_TRUE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_TRUE(control->isBusy());
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 2; }, 5000));
    EXPECT_EQ(measurements("YXO-12-34"), 2);
    control->stopMeasurement();
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(OnlineCycleTest, AnAnalyserThatHangsOrGarblesOnThePseudoTerminal) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    auto traffic = std::make_shared<testsupport::LineTraffic>();
    SimulatedAnalyserPeer analyser(pair.deviceEnd(), "yxo", &FakeClock::tick, traffic);
    ASSERT_TRUE(analyser.ok());
    analyser.garbleEvery = 3;
    control = makeSettledControl("yxo", &FakeClock::tick, traffic);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
    setExternal({{"fcnt", Variant(2)}});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(control->isBusy());
    // Garbled lines between the answers are passed over.
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 2; }, 20000));
    EXPECT_EQ(control->cycle().failedCycles(), 0);

    // The analyser hangs on the measuring time of F: two seconds later the measurement ends.
    analyser.dropCommand("134 39 50");
    ASSERT_TRUE(tickUntil([&] { return !control->isBusy(); }, 20000));
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    EXPECT_EQ(measurements("YXO-12-34"), control->cycle().storedCycles());
    EXPECT_TRUE(control->cycle().measurementLines().empty());

    // A measurement that never answers stops after its five minutes (moved on 10 s a tick).
    analyser.dropCommand("140 1 0 1 0 2");
    control->startMeasurement(1);
    ASSERT_TRUE(control->isBusy());
    ASSERT_TRUE(tickUntil([&] { return !control->isBusy(); }, 400, 10000));
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
}

TEST_F(OnlineCycleTest, AValveThatDoesNotSwitchStopsTheRunAndItRestartsOnceTheValveIsBack) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    auto traffic = std::make_shared<testsupport::LineTraffic>();
    SimulatedAnalyserPeer analyser(pair.deviceEnd(), "yxo", &FakeClock::tick, traffic);
    ValveUnit valves;
    activeDevice.io = &valves;
    control = makeSettledControl("yxo", &FakeClock::tick, traffic);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(pair.programEnd())));
    ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
    setExternal({{"channelcnt", Variant(2)}, {"valvemode", Variant(1)}, {"pumpmode", Variant(0)}});
    attachDocument();
    control->startMeasurement(1);
    // Both channels are measured in turn, the valve following the channel.
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 2; }, 20000));
    EXPECT_FALSE(valves.watchdogStopped);
    EXPECT_NE(std::find(valves.selected.begin(), valves.selected.end(), 1), valves.selected.end());
    EXPECT_EQ(count(path, "select * from T_RawData_YXO where raw_channel = 2"), 1);

    // The IO output sheets are offered while a run is busy, each only with its channels.
    ASSERT_TRUE(control->isBusy());
    std::vector<DeviceActionItem> items;
    auto offered = [&](int command) {
        return std::any_of(items.begin(), items.end(), [&](const DeviceActionItem& item) { return item.command == command; });
    };
    control->getDeviceActions(items);
    EXPECT_FALSE(offered(2195) || offered(2196));
    valves.aouts = 4;
    valves.douts = 8;
    control->getDeviceActions(items);
    EXPECT_TRUE(offered(2195) && offered(2196));
    valves.douts = 0;
    control->getDeviceActions(items);
    EXPECT_TRUE(offered(2195) && !offered(2196));

    valves.broken = true;
    ASSERT_TRUE(tickUntil([&] { return !control->isBusy(); }, 20000));
    EXPECT_TRUE(control->cycle().isRestartPending());
    ASSERT_FALSE(client.alerts.empty());
    EXPECT_EQ(client.alerts.back().rfind("Multichannel unit failure", 0), 0u);
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
    tickUntil([&] { return false; }, 5);
    EXPECT_FALSE(control->isBusy());  // not while the valve fails

    valves.broken = false;
    ASSERT_TRUE(tickUntil([&] { return control->isBusy(); }, 20));
    EXPECT_FALSE(control->cycle().isRestartPending());
    EXPECT_EQ(client.alerts.back().rfind("BLUE Measurement restarted", 0), 0u);
    control->stopMeasurement();
    activeDevice.io = nullptr;
}

TEST_F(OnlineCycleTest, AContinuousRunThatALostLineEndedStartsAgainWithItsParametersOnceTheAnalyserIsBack) {
    testsupport::LinkedPty line(tmp.file("yxo-line"), tmp.file("yxo-device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto analyser = std::make_unique<SimulatedAnalyserPeer>(line.deviceEnd(), "yxo", &FakeClock::tick);
    control = makeControl("yxo", &FakeClock::tick);
    ASSERT_TRUE(control->open(onlinecmd::connectionText(line.programEnd())));
    ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
    setExternal({});
    attachDocument();
    const auto pull = [&] {
        analyser.reset();
        line.stop();  // the adapter is pulled
        ASSERT_TRUE(tickUntil([&] { return !control->isConnected(-1); }, 2));
        EXPECT_FALSE(control->isBusy());
        EXPECT_TRUE(control->page().isParamImportPending());
        EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));
        EXPECT_FALSE(tickUntil([&] { return control->isBusy(); }, 5));
    };
    const auto plugIn = [&] {
        ASSERT_TRUE(line.start()) << "socat";
        analyser = std::make_unique<SimulatedAnalyserPeer>(line.deviceEnd(), "yxo", &FakeClock::tick);
    };

    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 20000));
    const int stored = control->cycle().storedCycles();
    const std::size_t alerts = client.alerts.size();
    {
        modeltest::LogCapture log;
        ASSERT_NO_FATAL_FAILURE(pull());
        // Back: the analyser is identified, its parameters imported, and the run goes on.
        ASSERT_NO_FATAL_FAILURE(plugIn());
        ASSERT_TRUE(tickUntil([&] { return control->isBusy(); }, 400));
        EXPECT_TRUE(control->isConnected(-1));
        EXPECT_FALSE(control->page().isParamImportPending());
        ASSERT_EQ(client.alerts.size(), alerts + 1);
        EXPECT_EQ(client.alerts.back(), "BLUE Measurement restarted after temporary loss of the connection.");
        const std::string text = log.text();
        EXPECT_NE(text.find("connection lost"), std::string::npos);
        EXPECT_NE(text.find("measurement resumed after the lost connection"), std::string::npos);
    }
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() > stored; }, 20000));

    // Stopped while the line is away, or a single measurement: nothing starts when it is back.
    for (bool stoppedWhileAway : {true, false}) {
        SCOPED_TRACE(stoppedWhileAway);
        if (!stoppedWhileAway) {
            control->stopMeasurement();
            ASSERT_TRUE(control->page().toggleOption(1854));  // continuous off
            ASSERT_FALSE(control->page().options().continuous);
            control->startMeasurement(1);
            ASSERT_TRUE(control->isBusy());
        }
        ASSERT_NO_FATAL_FAILURE(pull());
        if (stoppedWhileAway) control->stopMeasurement();
        ASSERT_NO_FATAL_FAILURE(plugIn());
        ASSERT_TRUE(tickUntil([&] { return control->isConnected(-1); }, 400));
        EXPECT_FALSE(tickUntil([&] { return control->isBusy(); }, 20));
        EXPECT_EQ(client.alerts.size(), alerts + 1);
    }
}

TEST_F(OnlineCycleTest, HumidityInTheSensorStopsTheRunAndAnAlarmOfTheResultIsShown) {
    connectDemo();
    setExternal({});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000));
    control->cycle().reportHumidity();
    EXPECT_EQ(control->cycle().errorFlags() & 0x2, 0x2);
    EXPECT_EQ(client.errors.back(), onlinecmd::kHumidityTextId);
    EXPECT_FALSE(control->isBusy());
    EXPECT_FALSE(ZynDBSessionManager::getInstance()->isReserved(path));

    // The calculators found an alarm of class 3 in the newest result: shown with "alarm_confirm".
    DataEvent event;
    event.setUnitType("yxo");
    event.setUnitName("YXO-12-34");
    event.reportAlarms(true, false);
    EXPECT_TRUE(control->cycle().evaluateAlarms(event).alarm);
    EXPECT_FALSE(control->cycle().evaluateAlarms(event).freePcAlarm);
    const std::size_t before = client.alerts.size();
    control->cycle().checkAlarms(event);
    ASSERT_EQ(client.alerts.size(), before + 1);
    EXPECT_EQ(client.alerts.back(), "F-Concentration above limit!");
}

TEST_F(OnlineCycleTest, ACycleShowsItsStepsOnTheMainFrameAndLogsItsFmDataWhenAsked) {
    ProgressPanel panel;
    activeDevice.progress = &panel;
    connectDemo();
    setExternal({});
    ASSERT_TRUE(control->page().toggleOption(33633));  // "Log FM data"
    ASSERT_EQ(control->page().fmDump(), 1);
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();
    control->stopMeasurement();
    for (std::uint32_t id : {33140u, 40167u, 40168u, 40169u, 40170u}) {
        const std::string text = ZynLanguageFormatter::getInstance()->getString(id, true);
        EXPECT_NE(std::find(panel.texts.begin(), panel.texts.end(), text), panel.texts.end()) << text;
    }
    EXPECT_GE(panel.position, 0);
    // One block per cycle: an empty line, the time, then one line of 8 values per record.
    std::ifstream in(getUserDataDir() + "mnd_fmdump.txt", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    ASSERT_EQ(dump.rfind("\r\n", 0), 0u);
    const std::string firstRecord = dump.substr(dump.find("\r\n", 2) + 2);
    EXPECT_EQ(std::count(firstRecord.begin(), firstRecord.begin() + firstRecord.find("\r\n"), '\t'), 7);
}

TEST_F(OnlineCycleTest, ACalculationErrorIsShownWithTheDocumentsTextAndTheRunGoesOn) {
    MessageRecorder messages;
    FailingCalculator calculator(path);
    connectDemo();
    setExternal({});
    attachDocument();
    control->startMeasurement(1);
    ZynModelSessionHandler::getInstance()->registerSession(&calculator);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 2; }, 10000)) << control->step();
    ZynModelSessionHandler::getInstance()->unregisterSession(&calculator);
    control->stopMeasurement();
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.front(), "document error 20001");
    EXPECT_EQ(control->cycle().failedCycles(), 0);
}

TEST_F(OnlineCycleTest, TheStoredCycleShowsTheCalculatorsErrorThatTheEventBringsBack) {
    MessageRecorder messages;
    FailingCalculator calculator(path);
    connectDemo();
    attachDocument();
    control->startMeasurement(1);
    ZynModelSessionHandler::getInstance()->registerSession(&calculator);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();
    ZynModelSessionHandler::getInstance()->unregisterSession(&calculator);
    control->stopMeasurement();
    EXPECT_EQ(control->cycle().failedCycles(), 0);
    ASSERT_FALSE(messages.texts.empty());
    EXPECT_EQ(messages.texts.front(), "document error 20001");
}

TEST_F(OnlineCycleTest, AnOperationThatHeldTheEventLoopPastTheSilenceLosesNoAnalyser) {
    connectDemo();
    // A calibration dialog and the parameter manager's model whose transfers kept the timer
    // from ticking for three seconds: the pings start afresh afterwards.
    client.onCalibration = [](const OnlineCalibration&) {
        FakeClock::advance(3000);
        return 0;
    };
    ASSERT_TRUE(control->calibrationsRole()->startCalibration(1798));
    EXPECT_FALSE(tickUntil([&] { return !control->isConnected(-1); }, 10));
    CParameterManagerModel* online = control->parametersRole()->getOnlineParameterManagerModel();
    ASSERT_NE(online, nullptr);
    FakeClock::advance(3000);
    ASSERT_TRUE(control->parametersRole()->releaseOnlineParameterManagerModel(online));
    EXPECT_FALSE(tickUntil([&] { return !control->isConnected(-1); }, 10));
}

namespace {

// What an operator or the analyser does to a run; the table crosses each with the valve modes.
enum class Road { Start, StopByF6, StopByValveFailure, StopByHumidity, PumpChannel2, CancelledBatchThenF5 };

const char* roadName(Road road) {
    switch (road) {
        case Road::Start: return "Start";
        case Road::StopByF6: return "StopByF6";
        case Road::StopByValveFailure: return "StopByValveFailure";
        case Road::StopByHumidity: return "StopByHumidity";
        case Road::PumpChannel2: return "PumpChannel2";
        case Road::CancelledBatchThenF5: return "CancelledBatchThenF5";
    }
    return "";
}

// The online analyser with two sample channels, its outputs on ADAM modules on a
// pseudo-terminal: 4 mA outputs at address 0, the valve relays of channels 1 and 2 at
// address 1 (relays 0 and 1), an alarm relay at address 2 (relay 4).
class RunsAndTheirOutputs : public OnlineCycleTest, public ::testing::WithParamInterface<std::tuple<Road, int>> {
protected:
    static constexpr unsigned kAnalogue = 0, kValves = 1, kAlarms = 2;

    void SetUp() override {
        OnlineCycleTest::SetUp();
        ASSERT_TRUE(modules.ok()) << "socat";
        // The modules answer at 115200 baud, and an address without a module is given up after
        // 30 ms: the outputs here are about order and state, not the line's speed.
        adam = std::make_unique<testsupport::AdamSimulator>(modules.deviceEnd(), 115200);
        adam->addModule(kAnalogue, "4024");
        adam->addModule(kValves, "4060");
        adam->addModule(kAlarms, "4060");
        io = std::make_unique<CIOManager>(dataFile("io.xml"));
        CADAM4000::Timing timing = testsupport::briskModuleTiming();
        timing.reopenPause = 1;
        timing.identifyBudget = 30;
        timing.aoutPause = 1;  // nothing here trims or calibrates: each output waits for its answer
        io->setModuleTiming(timing);
        io->setLinePause(&testsupport::fasterLinePause<100>);
        io->setUnitType("yxo");
        ASSERT_TRUE(testsupport::connectModules(*io, modules.programEnd(), 4, 8));
        ASSERT_TRUE(io->setDOutChannel(0, {0, "sample_channel0", "", false}));
        ASSERT_TRUE(io->setDOutChannel(1, {0, "sample_channel1", "", false}));
        ASSERT_TRUE(io->setDOutChannel(4, {0, "alarm0", "", false}));
        activeDevice.io = io.get();
    }
    void TearDown() override {
        control.reset();
        activeDevice.io = nullptr;
        io.reset();
        adam.reset();
        OnlineCycleTest::TearDown();
    }
    bool valve(unsigned channel) { return adam->module(kValves).relay[channel]; }
    // The last result on the outputs, as the output calculators leave it.
    void showResult() {
        ASSERT_TRUE(io->setAOut(0, 12.5));
        ASSERT_TRUE(io->setAOut(3, 20.0));
        ASSERT_TRUE(io->setDOut(4, true, 0));
        adam->clearLines();
    }
    void expectOutputsReset(bool valvesAnswer = true) {
        const auto analogue = adam->module(kAnalogue);
        for (double current : analogue.current) EXPECT_EQ(current, 4.0);
        EXPECT_FALSE(adam->module(kAlarms).relay[0]);
        if (valvesAnswer) {
            EXPECT_FALSE(valve(0) || valve(1));
        }
    }
    // The index of the first module command that begins with `prefix` (-1: none).
    int firstCommand(const std::string& prefix) {
        const std::vector<std::string> lines = adam->lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].starts_with(prefix)) return static_cast<int>(i);
        return -1;
    }
    // Runs on until a cycle is stored: its channel as stored, and the valve of channel 2 as it
    // stood when the cycle was stored.
    void expectFirstCycleFromChannel1() {
        ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();
        EXPECT_EQ(scalar(path, "select raw_channel from T_RawData_YXO where ID_Measurement = "
                               "(select min(ID_Measurement) from T_Measurement)"),
                  "1");
        EXPECT_FALSE(channel2OpenAtStore);
    }
    void startPlainRun() {
        control->startMeasurement(1);
        ASSERT_TRUE(control->isBusy());
        EXPECT_TRUE(valve(0));
        EXPECT_FALSE(valve(1));
    }

    testsupport::PtyPair modules;
    std::unique_ptr<testsupport::AdamSimulator> adam;
    std::unique_ptr<CIOManager> io;
    bool channel2OpenAtStore = false;
};

// A document that notes whether the valve of channel 2 was open when the first cycle came in.
class ValveWatchingDocument : public TestDocument {
public:
    ValveWatchingDocument(std::string path, std::function<void()> onFirstCycle)
        : TestDocument(std::move(path)), m_onFirstCycle(std::move(onFirstCycle)) {}
    void onDataWritten() override {
        // The parameters come first, then the cycle.
        if (++writes == 2 && m_onFirstCycle) m_onFirstCycle();
    }

private:
    std::function<void()> m_onFirstCycle;
};

}  // namespace

TEST_P(RunsAndTheirOutputs, ValvesAndOutputsFollowTheRun) {
    const auto [road, valveMode] = GetParam();
    connectDemo();
    setExternal({{"channelcnt", Variant(2)}, {"valvemode", Variant(valveMode)}, {"haspump", Variant(1)}, {"pump_rinse", Variant(1)}});
    ASSERT_TRUE(control->page().readExternalParameters());
    control->setOnlineDocument(std::make_unique<ValveWatchingDocument>(path, [this] { channel2OpenAtStore = valve(1); }));
    // The run before ended on another channel than the one asked for: its valve is still open.
    ASSERT_TRUE(io->selectSampleChannel(road == Road::PumpChannel2 ? 0 : 1));
    adam->clearLines();

    switch (road) {
        case Road::Start:
            startPlainRun();
            expectFirstCycleFromChannel1();
            break;
        case Road::StopByF6:
        case Road::StopByHumidity: {
            startPlainRun();
            // Stopped while the start-up pumping draws the sample.
            ASSERT_TRUE(tickUntil([&] { return control->step() == 30; }, 200)) << control->step();
            EXPECT_TRUE(valve(0));
            showResult();
            if (road == Road::StopByF6) {
                control->stopMeasurement();
            } else {
                control->cycle().reportHumidity();
                EXPECT_EQ(client.errors.back(), onlinecmd::kHumidityTextId);
            }
            EXPECT_FALSE(control->isBusy());
            expectOutputsReset();
            // With interval valves the open valve is closed before the outputs are reset.
            const int closed = firstCommand("#011000"), reset = firstCommand("#00C0+04.000");
            ASSERT_GE(reset, 0);
            EXPECT_EQ(closed >= 0 && closed < reset, valveMode == 2);
            break;
        }
        case Road::StopByValveFailure:
            showResult();
            adam->setRelayRefused(kValves, true);
            control->startMeasurement(1);
            EXPECT_FALSE(control->isBusy());
            EXPECT_TRUE(control->cycle().isRestartPending());
            ASSERT_FALSE(client.alerts.empty());
            EXPECT_EQ(client.alerts.back().rfind("Multichannel unit failure", 0), 0u);
            expectOutputsReset(false);
            // The valves answer again: the run restarts on the valve of channel 1.
            adam->setRelayRefused(kValves, false);
            ASSERT_TRUE(tickUntil([&] { return control->isBusy(); }, 20));
            EXPECT_TRUE(valve(0));
            EXPECT_FALSE(valve(1));
            expectFirstCycleFromChannel1();
            break;
        case Road::PumpChannel2:
            control->startMeasurementWith({3, 1, false, false});
            // The valve is open before the pump starts with the next tick.
            EXPECT_EQ(control->step(), YXOControl::kManualPumping);
            EXPECT_TRUE(valve(1));
            EXPECT_FALSE(valve(0));
            ASSERT_TRUE(tickUntil([&] { return control->step() == YXOControl::kIdle; }, 100));
            EXPECT_FALSE(valve(1));
            break;
        case Road::CancelledBatchThenF5:
            ASSERT_TRUE(control->page().toggleOption(1827));  // comments asked for at the start
            control->startMeasurementWith({1, 0, false, false});
            EXPECT_EQ(client.commentDialogs, 1);
            EXPECT_FALSE(control->isBusy());
            client.commentAnswer = std::vector<CommentEntry>{};
            startPlainRun();
            EXPECT_FALSE(control->cycle().batchMode());
            EXPECT_EQ(control->cycle().channel(), 0);
            expectFirstCycleFromChannel1();
            break;
    }
    control->stopMeasurement();
    expectOutputsReset();
}

INSTANTIATE_TEST_SUITE_P(EachValveMode, RunsAndTheirOutputs,
                         ::testing::Combine(::testing::Values(Road::Start, Road::StopByF6, Road::StopByValveFailure,
                                                              Road::StopByHumidity, Road::PumpChannel2,
                                                              Road::CancelledBatchThenF5),
                                            ::testing::Values(0, 1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, int>>& c) {
                             return std::string(roadName(std::get<0>(c.param))) + "ValveMode" +
                                    std::to_string(std::get<1>(c.param));
                         });

TEST_F(OnlineCycleTest, AStopWhileThePistonMovesCostsNoConnectionAndTheNextStartMeasures) {
    // Outputs on many modules: their reset holds the event loop for three seconds.
    ValveUnit outputs;
    outputs.onReset = [] { FakeClock::advance(3000); };
    activeDevice.io = &outputs;
    connectDemo();
    setExternal({});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->step() == 28; }, 200)) << control->step();  // the piston travels
    control->stopMeasurement();
    observer.reports.clear();
    // The piston arrives while the analyser is idle: its pings are still answered, and the
    // cleaning unit learns where the piston stands.
    EXPECT_FALSE(tickUntil([&] { return !control->isConnected(-1); }, 60));
    EXPECT_FALSE(observer.reported(1));
    EXPECT_FALSE(control->cleaningDevice()->isPending());
    // The next start measures, long before the piston's 71 s time-out.
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 600)) << control->step();
    control->stopMeasurement();
    activeDevice.io = nullptr;
}

// Cycles that find the file held by another program wait and are stored once it is free, with
// the delays of the cycles stored; cycles a full disk refuses go whole into the refused-lines
// file, and the run goes on storing once there is room again.
TEST_F(OnlineCycleTest, CyclesThatFindTheFileHeldWaitAndThoseTheDiskRefusesAreSetAsideWhole) {
    connectDemo();
    setExternal({});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    (void)tickUntil([&] { return control->recorder().pendingCount() >= 2 || control->cycle().failedCycles() > 0; }, 10000);
    const bool waited = control->recorder().pendingCount() >= 2;
    EXPECT_TRUE(control->recorder().busy());
    EXPECT_NE(control->statusText().find(" - database busy"), std::string::npos) << control->statusText();
    EXPECT_EQ(control->cycle().failedCycles(), 0);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(waited) << control->step();
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 4; }, 5000)) << control->step();
    EXPECT_EQ(control->cycle().failedCycles(), 0);
    EXPECT_EQ(measurements("YXO-12-34"), control->cycle().storedCycles());
    // Each delay is the time to the measurement stored before it.
    EXPECT_EQ(count(path, "select * from T_Measurement m join T_Measurement p on p.ID_Measurement = "
                          "(select max(ID_Measurement) from T_Measurement where ID_Measurement < m.ID_Measurement) "
                          "where abs((m.DateTime - p.DateTime) - m.DelayToPreviousMeasurement) * 86400 > 0.01"),
              0);

    const int storedBefore = control->cycle().storedCycles();
    {
        testsupport::FullDisk disk;
        ASSERT_TRUE(disk.full());
        ASSERT_TRUE(tickUntil([&] { return control->cycle().failedCycles() >= 2; }, 10000)) << control->step();
    }
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() > storedBefore; }, 5000)) << control->step();
    EXPECT_NE(control->statusText().find(" result(s) not stored, kept in " +
                                         ResultRecorder::refusedLinesFile(path)),
              std::string::npos)
        << control->statusText();
    control->stopMeasurement();
    EXPECT_EQ(measurements("YXO-12-34"), control->cycle().storedCycles());
    std::vector<std::string> refused;
    for (const RefusedResults::Record& r : RefusedResults::read(ResultRecorder::refusedLinesFile(path)))
        refused.push_back(r.result);
    ASSERT_EQ(refused.size(), static_cast<std::size_t>(control->cycle().failedCycles()));
    for (const std::string& line : refused) {
        EXPECT_EQ(line.rfind("555 ", 0), 0u) << line;
        EXPECT_NE(line.find(" C40 1"), std::string::npos) << line;
    }
}

// A cycle whose time the database holds already (a measurement stored at that second before)
// is not taken for stored: it goes whole into the refused-lines file, and the log says why.
TEST_F(OnlineCycleTest, ACycleWhoseTimeIsStoredAlreadyIsSetAsideWholeAndSaidSo) {
    connectDemo();
    setExternal({});
    attachDocument();
    control->startMeasurement(1);
    ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() >= 1; }, 5000)) << control->step();
    // The times the next cycles can take are taken by measurements of the unit: the cycles run
    // within the next minute (however busy the machine), each at its second as its line carries
    // it (six decimals of a day), the cycles of one second a tenth apart.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other,
                                 "insert or ignore into T_Measurement (ID_Unit, DateTime, FirstDataFlag) "
                                 "select ID_Unit, ?, 0 from T_Unit where Name = 'YXO-12-34'",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr);
    const double now = onlinerecord::recordTime();
    for (int second = 0; second < 60; ++second) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", now + second / 86400.0);
        const double time = std::strtod(text, nullptr);
        for (int tenth = 0; tenth < 400; ++tenth) {
            sqlite3_bind_double(insert, 1, time + static_cast<double>(tenth) * (1.0 / 864000.0));
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const int stored = control->cycle().storedCycles();
    const int before = measurements("YXO-12-34");
    modeltest::LogCapture log;
    ASSERT_TRUE(tickUntil([&] { return control->cycle().failedCycles() >= 1; }, 10000)) << control->step();
    control->stopMeasurement();
    EXPECT_EQ(control->cycle().storedCycles(), stored);
    EXPECT_EQ(measurements("YXO-12-34"), before);
    EXPECT_NE(log.text().find("a measurement of its time is stored already, the cycle is set aside"), std::string::npos)
        << log.text();
    std::vector<std::string> refused;
    for (const RefusedResults::Record& r : RefusedResults::read(ResultRecorder::refusedLinesFile(path)))
        refused.push_back(r.result);
    ASSERT_EQ(refused.size(), static_cast<std::size_t>(control->cycle().failedCycles()));
    EXPECT_EQ(refused.front().rfind("555 ", 0), 0u) << refused.front();
}

// A cycle that waited for a file another program held when the run was stopped is stored once
// the file is free, with no cycle after it; one still waiting when the control ends goes whole
// into the refused-lines file, and the log counts it.
TEST_F(OnlineCycleTest, ACycleWaitingForAHeldFileIsStoredAfterTheStopAndSetAsideAtTheEnd) {
    connectDemo();
    setExternal({});
    attachDocument();
    sqlite3* holder = nullptr;
    const auto hold = [&] {
        ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    const auto release = [&] {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    };
    // Runs until a cycle is stored, then holds the file until the next cycle waits, and stops.
    const auto runUntilACycleWaits = [&] {
        const int stored = control->cycle().storedCycles();
        control->startMeasurement(1);
        ASSERT_TRUE(tickUntil([&] { return control->cycle().storedCycles() > stored; }, 5000)) << control->step();
        ASSERT_NO_FATAL_FAILURE(hold());
        ASSERT_TRUE(tickUntil([&] { return control->recorder().pendingCount() >= 1; }, 5000)) << control->step();
        control->stopMeasurement();
        EXPECT_FALSE(control->isBusy());
    };

    ASSERT_NO_FATAL_FAILURE(runUntilACycleWaits());
    EXPECT_NE(control->statusText().find(" - database busy"), std::string::npos) << control->statusText();
    release();
    ASSERT_TRUE(testsupport::spinUntil([&] { return control->recorder().pendingCount() == 0; }));
    EXPECT_EQ(measurements("YXO-12-34"), control->cycle().storedCycles());
    EXPECT_EQ(control->statusText().find(" - database busy"), std::string::npos) << control->statusText();

    ASSERT_NO_FATAL_FAILURE(runUntilACycleWaits());
    const std::size_t waiting = control->recorder().pendingCount();
    const int stored = control->cycle().storedCycles();
    {
        modeltest::LogCapture log;
        control.reset();
        EXPECT_NE(log.text().find(std::to_string(waiting) + " results not stored (its database was held by another program when the program ended), written to " +
                                  ResultRecorder::refusedLinesFile(path)),
                  std::string::npos)
            << log.text();
    }
    release();
    EXPECT_EQ(measurements("YXO-12-34"), stored);
    std::vector<std::string> refused;
    for (const RefusedResults::Record& r : RefusedResults::read(ResultRecorder::refusedLinesFile(path)))
        refused.push_back(r.result);
    ASSERT_EQ(refused.size(), waiting);
    EXPECT_EQ(refused.front().rfind("555 ", 0), 0u) << refused.front();
}
