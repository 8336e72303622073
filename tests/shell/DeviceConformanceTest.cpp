// Every device control as the main frame makes it, run through the frame's contract: its
// simulated instrument chosen in the device menu ("DEMO mode"), identified, started, stopped
// and closed; and its serial line (a socat pseudo-terminal pair with the family's simulated
// instrument at the other end) pulled while it measures and plugged in again, the measurement
// then going on.
//
// What each family can show through the contract:
//
// | unit | family              | identified (isConnected)     | start / stop                           | serial line  |
// |------|---------------------|------------------------------|----------------------------------------|--------------|
// | kv   | probe               | yes                          | busy while measuring                   | yes          |
// | mnd  | laboratory analyser | yes                          | busy while measuring                   | yes          |
// | wd   | handheld            | yes                          | busy while measuring                   | yes          |
// | yxo  | online analyser     | yes                          | busy while its cycle runs              | yes          |
// | jx   | fish-tank monitor   | yes                          | never busy: its run mode, as the       | yes          |
// |      |                     |                              | measurement state 0 / 1 / 2            |              |
// | vq   | tox test            | always true: the analyser's  | none: its window plans and runs the    | its process' |
// |      |                     | line belongs to its process, | measurements                           | line, asked  |
// |      |                     | asked through its model      |                                        | via the model|
//
// The tox control has no device search; its line is opened through its model.

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OftenPolled.h"
#include "ShellFixture.h"
#include "comm/Connection.h"
#include "comm/DemoConnection.h"
#include "comm/InstrumentOnLine.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/PtyPair.h"
#include "devices/handheld/HandheldCommands.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/HandheldDemo.h"
#include "devices/kit/AnalyserDemo.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineDemoConnection.h"
#include "devices/online/YXOControl.h"
#include "devices/probe/KavrelscopeControl.h"
#include "fishtank/JXControl.h"
#include "fishtank/JXDemo.h"
#include "platform/Document.h"
#include "services/UnitCatalogue.h"
#include "services/ZynDeviceSetting.h"
#include "shell/MainFrame.h"
#include "shell/ShellIds.h"
#include "support/FastTiming.h"
#include "support/HeldDatabase.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/ShortHeldFileWaits.h"
#include "tox/control/VeqtalControl.h"
#include "tox/process/VqDemoAnalyser.h"

namespace {

using Control = CZynMFCOnlineDeviceInterface;

// What a start shows through the contract.
enum class StartShows { Busy, MeasurementState, Nothing };

struct Family {
    const char* code;
    StartShows start;
    // The family's simulated instrument, as it answers on a line.
    std::function<std::unique_ptr<CConnectionInterface>()> instrument;
    // Opens the family's serial line on the port.
    std::function<bool(Control&, const std::string& port)> openLine;
    // Whether the instrument is connected and identified (isConnected, unless said otherwise).
    std::function<bool(Control&)> linked = [](Control& c) { return c.isConnected(-1); };
};

std::ostream& operator<<(std::ostream& out, const Family& f) { return out << f.code; }

std::unique_ptr<CConnectionInterface> opened(std::unique_ptr<CConnectionInterface> instrument) {
    if (instrument) instrument->open("name:DEMO;baudrate:19200");
    return instrument;
}

// Every timer of a simulation has run out whenever it looks: its answers come at once.
std::uint32_t lateTick() {
    static std::atomic<std::uint32_t> t{0};
    return t += 100000u;
}

const std::vector<Family>& families() {
    static const std::vector<Family> table = {
        {"kv", StartShows::Busy,
         [] { return opened(std::unique_ptr<CConnectionInterface>(CKVDemoConnectionFactory(lateTick).create())); },
         [](Control& c, const std::string& port) {
             return dynamic_cast<CKavrelscopeControl&>(c).open(makeConnectionText(port, 19200));
         }},
        {"mnd", StartShows::Busy, [] { return opened(createAnalyserDemoConnection("mnd")); },
         [](Control& c, const std::string& port) {
             return dynamic_cast<MNDControl&>(c).open(mndcmd::connectionTextOf(port));
         }},
        {"wd", StartShows::Busy, [] { return opened(handhelddemo::create(hhcmd::wendrik(), lateTick)); },
         [](Control& c, const std::string& port) {
             return dynamic_cast<CHandheldControl&>(c).open(hhcmd::connectionText(port));
         }},
        {"yxo", StartShows::Busy,
         [] {
             COnlineDemoConnectionFactory factory("yxo", nullptr, COnlineDemoConnectionFactory::kPistonTravelMs, false);
             return opened(std::unique_ptr<CConnectionInterface>(factory.create()));
         },
         [](Control& c, const std::string& port) {
             return dynamic_cast<YXOControl&>(c).open(onlinecmd::connectionText(port));
         }},
        {"jx", StartShows::MeasurementState, [] { return opened(JXDemoConnectionFactory::create()); },
         [](Control& c, const std::string& port) {
             return dynamic_cast<JXControl&>(c).open(makeConnectionText(port, 19200));
         }},
        {"vq", StartShows::Nothing, [] { return opened(std::make_unique<VqDemoAnalyser>()); },
         [](Control& c, const std::string& port) {
             dynamic_cast<VeqtalControl&>(c).model().connect(port);
             return true;
         },
         [](Control& c) { return dynamic_cast<VeqtalControl&>(c).model().isConnected(); }},
    };
    return table;
}

class DeviceConformanceTest : public ShellTest, public ::testing::WithParamInterface<Family> {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    // The main frame with the family's unit type and a database as its document; its
    // device control as the frame's factory made it, on the real clock or on `clock`.
    Control* startFrame(TickSource clock = nullptr) {
        const std::string db = tmp.file("online.qdb");
        EXPECT_TRUE(testsupport::copyTemplateDatabase(db));
        writeIni({{"unittype", GetParam().code}, {"accesslevel", "expert"}, {"autoopen", "true"}, {"defaultDB", db}});
        if (!start()) return nullptr;
        frame = CZyntharApp::mainFrame();
        // No search tries the machine's own ports.
        frame->device().setDevicePorts([](bool) { return std::vector<std::string>{}; });
        frame->device().setDeviceClock(clock);
        // The control polls its instrument ten times as often.
        frame->device().setDeviceTimerInterval(10);
        if (!waitFor([&] { return frame->getActiveDocument() && frame->device().deviceControl(); })) return nullptr;
        testsupport::pollOften(*frame->device().deviceControl());
        return frame->device().deviceControl();
    }
    bool linked(Control& control) { return GetParam().linked(control); }

    CMainFrame* frame = nullptr;
    // Every dialog a start shows is confirmed.
    ModalAnswerer dialogs{[](QDialog&) { return static_cast<int>(QDialog::Accepted); }};
};

}  // namespace

TEST_P(DeviceConformanceTest, TheSimulatedInstrumentIsIdentifiedStartedStoppedAndClosed) {
    // The control and its simulated instrument count their waits eight times as fast.
    Control* made = startFrame(&testsupport::fasterClock<8>);
    ASSERT_NE(made, nullptr);
    Control& control = *made;
    // The simulated online analyser paces its answer lines on the same clock.
    if (auto* online = dynamic_cast<YXOControl*>(made)) online->setDemoPaceClock(&testsupport::fasterClock<8>);
    EXPECT_EQ(frame->device().deviceUnitType(), GetParam().code);
    EXPECT_NE(control.getWindow(), nullptr);
    EXPECT_FALSE(linked(control));
    EXPECT_FALSE(control.isBusy());

    // "DEMO mode" in the device menu while no instrument is connected.
    std::vector<DeviceActionItem> items;
    control.getDeviceActions(items);
    bool offered = false;
    for (const DeviceActionItem& item : items) offered = offered || item.command == 33478;
    ASSERT_TRUE(offered);
    EXPECT_TRUE(control.performDeviceAction(33478));
    ASSERT_TRUE(waitFor([&] { return linked(control); }));
    EXPECT_TRUE(control.isConnected(-1));
    ASSERT_TRUE(waitFor([&] { return !control.isBusy(); }));

    // Started as the automatic start does (no questions), and stopped.
    switch (GetParam().start) {
        case StartShows::Busy:
            EXPECT_EQ(control.getMeasurementState(), -1);
            control.startMeasurement(2);
            ASSERT_TRUE(waitFor([&] { return control.isBusy(); }));
            control.stopMeasurement();
            ASSERT_TRUE(waitFor([&] { return !control.isBusy(); }));
            EXPECT_EQ(control.getMeasurementState(), -1);
            break;
        case StartShows::MeasurementState: {
            // Each start raises the run mode one level, each stop lowers it.
            std::vector<int> states{control.getMeasurementState()};
            for (int i = 0; i < 3; ++i) {
                control.startMeasurement(2);
                states.push_back(control.getMeasurementState());
                EXPECT_FALSE(control.isBusy());
            }
            for (int i = 0; i < 3; ++i) {
                control.stopMeasurement();
                states.push_back(control.getMeasurementState());
            }
            EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 2, 1, 0, 0}));
            break;
        }
        case StartShows::Nothing:
            control.startMeasurement(2);
            EXPECT_FALSE(control.isBusy());
            control.stopMeasurement();
            EXPECT_EQ(control.getMeasurementState(), -1);
            break;
    }
    EXPECT_TRUE(linked(control));
    ASSERT_TRUE(waitFor([&] { return !control.doIdleProcessing(); }));

    // Idle: it may be closed, and goes with its window.
    EXPECT_TRUE(control.closeConnection());
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
}

TEST_P(DeviceConformanceTest, ALostLineShowsAndTheInstrumentIsTakenBackWhenItReturns) {
    const std::string code = GetParam().code;
    testsupport::LinkedPty line(tmp.file(code + "-line"), tmp.file(code + "-device"));
    ASSERT_TRUE(line.start()) << "socat";
    auto instrument = std::make_unique<testsupport::InstrumentOnLine>(GetParam().instrument());
    auto peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), instrument->script());
    Control* made = startFrame();
    ASSERT_NE(made, nullptr);
    Control& control = *made;
    ASSERT_TRUE(GetParam().openLine(control, line.programEnd()));
    ASSERT_TRUE(waitFor([&] { return linked(control); }));
    // A family that shows its measurement runs one when the line goes.
    const bool measuring = GetParam().start == StartShows::Busy;
    if (measuring) {
        control.startMeasurement(2);
        ASSERT_TRUE(waitFor([&] { return control.isBusy(); }));
    }

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(waitFor([&] { return !linked(control); }));
    EXPECT_FALSE(control.isBusy());

    // Plugged in again under its name: the control opens it, identifies the instrument and
    // starts the measurement that ran again.
    ASSERT_TRUE(line.start()) << "socat";
    instrument = std::make_unique<testsupport::InstrumentOnLine>(GetParam().instrument());
    peer = std::make_unique<testsupport::ScriptedPeer>(line.deviceEnd(), instrument->script());
    ASSERT_TRUE(waitFor([&] { return linked(control); }));
    if (measuring) {
        ASSERT_TRUE(waitFor([&] { return control.isBusy(); }));
        control.stopMeasurement();
    }
    ASSERT_TRUE(waitFor([&] { return !control.isBusy(); }));
    EXPECT_TRUE(control.closeConnection());
    peer.reset();
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
}

// A user's start while another program holds the database: a start that reads the catalogues
// (the comment entry) or writes the parameter set says at once that the database is busy and
// starts nothing; once the file is free the next start measures. (The fish-tank monitor's start
// reads and writes nothing; the tox test's start is its window's, tested with its process.)
TEST_P(DeviceConformanceTest, AStartOnADatabaseAnotherProgramHoldsSaysItIsBusy) {
    if (GetParam().start != StartShows::Busy) GTEST_SKIP() << "its start does not touch the database";
    Control* made = startFrame(&testsupport::fasterClock<8>);
    ASSERT_NE(made, nullptr);
    Control& control = *made;
    if (auto* online = dynamic_cast<YXOControl*>(made)) online->setDemoPaceClock(&testsupport::fasterClock<8>);
    ASSERT_TRUE(control.performDeviceAction(33478));
    ASSERT_TRUE(waitFor([&] { return linked(control) && !control.isBusy(); }, 15000));

    testsupport::ScriptedMessageBox boxes;
    auto held = std::make_unique<testsupport::HeldDatabase>(tmp.file("online.qdb"));
    ASSERT_TRUE(held->held());
    control.startMeasurement(1);
    const std::string busy = ZynLanguageFormatter::getInstance()->getString(40082, true);
    ASSERT_TRUE(waitFor([&] { return !boxes.asked.empty(); }, 15000));
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_NE(boxes.asked[0].text.find(busy), std::string::npos) << boxes.asked[0].text;
    EXPECT_FALSE(control.isBusy());

    held.reset();
    control.startMeasurement(2);
    ASSERT_TRUE(waitFor([&] { return control.isBusy(); }, 15000));
    control.stopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !control.isBusy(); }, 15000));
    EXPECT_EQ(boxes.asked.size(), 1u);
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
}

// A database closed while its device measures (Yes to closing during the transfer) and opened
// again: the device is back as at any open, while the open's events run: its control made anew
// on the simulated instrument it had, named in the status bar, its search offered ("Connect COM
// port") as before; and the first F5 starts a measurement (the fish-tank monitor's run mode, the
// tox test's window).
// Every family, with the unit types of a family whose instruments differ.
const std::vector<Family>& unitTypes() {
    static const std::vector<Family> table = [] {
        std::vector<Family> all = families();
        for (const char* code : {"nqu", "wz", "brund"}) all.push_back({code, StartShows::Busy, nullptr, nullptr});
        return all;
    }();
    return table;
}

class ReopenedDatabaseTest : public DeviceConformanceTest {};

TEST_P(ReopenedDatabaseTest, TheDeviceIsBackAfterACloseDuringAMeasurement) {
    // The simulated instrument is the family's configured port, as the user set it up (the tox
    // test's analyser is chosen in its menu).
    const bool configured = GetParam().start != StartShows::Nothing;
    if (configured) {
        ZynDeviceSetting settings(dataDir + std::string(units::find(GetParam().code)->settingsFile), nullptr);
        settings.setSingleParameter("COM", Variant(std::string("DEMO")));
        ASSERT_TRUE(settings.save());
    }
    Control* made = startFrame(&testsupport::fasterClock<8>);
    ASSERT_NE(made, nullptr);
    const auto paced = [](Control& c) {
        testsupport::pollOften(c);
        if (auto* online = dynamic_cast<YXOControl*>(&c)) online->setDemoPaceClock(&testsupport::fasterClock<32>);
    };
    paced(*made);
    // The control made again runs at that pace from its first line on.
    CDeviceControlFactory& factory = frame->device().deviceControlFactory();
    const DeviceControlMakers::Maker* maker = factory.makers().find(units::find(GetParam().code)->family);
    ASSERT_NE(maker, nullptr);
    factory.registerControl({GetParam().code}, [maker, paced](const DeviceControlContext& context) {
        std::unique_ptr<Control> control = (*maker)(context);
        if (control) paced(*control);
        return control;
    });
    if (!configured) {
        ASSERT_TRUE(made->performDeviceAction(33478));
    }
    ASSERT_TRUE(waitFor([&] { return linked(*made) && !made->isBusy(); }));
    const std::string db = frame->getActiveDocument()->getPathName();
    const auto deviceText = [&] { return frame->statusPane(ids::StatusPaneDevice)->text().toStdString(); };
    const auto searchOffered = [&] {
        QAction* connect = frame->commandAction(ids::ConnectComPort);
        frame->updateCommandState(connect);
        return connect->isEnabled();
    };
    // F5 as the user presses it, and what shows that the measurement runs.
    const auto pressF5 = [&](Control& c) {
        const int state = c.getMeasurementState();
        EXPECT_TRUE(frame->sendCommand(ids::AccF5));
        switch (GetParam().start) {
            case StartShows::Busy: return waitFor([&] { return c.isBusy(); });
            case StartShows::MeasurementState: return waitFor([&] { return c.getMeasurementState() > state; });
            case StartShows::Nothing: return c.getWindow() && c.getWindow()->isVisible();
        }
        return false;
    };
    const bool named = waitFor([&] { return !deviceText().empty(); });
    const bool offered = searchOffered();

    ASSERT_TRUE(pressF5(*made));
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == nullptr; }));
    if (GetParam().start == StartShows::Busy) {
        // "During data transfer database window must remain open. ...": Yes.
        ASSERT_FALSE(boxes.asked.empty());
        EXPECT_EQ(boxes.asked[0].text, ZynLanguageFormatter::getInstance()->getString(40083, true));
    }
    ASSERT_NE(app->OpenDocumentFile(db), nullptr);

    // The tox test's control went with its document: the one made anew has its analyser chosen
    // in its menu, as at the start.
    if (!configured) {
        ASSERT_TRUE(waitFor([&] { return frame->device().deviceControl() != nullptr; }));
        ASSERT_TRUE(frame->device().deviceControl()->performDeviceAction(33478));
    }
    ASSERT_TRUE(waitFor([&] {
        Control* c = frame->device().deviceControl();
        return c && linked(*c) && !c->isBusy() && (!named || !deviceText().empty());
    }));
    Control& again = *frame->device().deviceControl();
    EXPECT_EQ(frame->device().deviceUnitType(), GetParam().code);
    EXPECT_EQ(searchOffered(), offered);
    EXPECT_TRUE(pressF5(again));
    again.stopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !again.isBusy(); }));
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
}

namespace {
std::string codeOf(const ::testing::TestParamInfo<Family>& family) { return family.param.code; }
}  // namespace

INSTANTIATE_TEST_SUITE_P(EveryFamily, DeviceConformanceTest, ::testing::ValuesIn(families()), codeOf);
INSTANTIATE_TEST_SUITE_P(EveryUnitType, ReopenedDatabaseTest, ::testing::ValuesIn(unitTypes()), codeOf);
