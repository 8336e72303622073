// The main frame's device side with the probe control over the simulated probe and a
// scripted instrument on a socat pseudo-terminal pair: the control of the configured unit
// type, the device search, the commands as the device connects, measures and goes, the
// question before another device type is taken, and the automatic start.

#include <sqlite3.h>

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <functional>

#include "ShellFixture.h"
#include "comm/FakeDevice.h"
#include "comm/PtyPair.h"
#include "comm/ui/ComPortDialogs.h"
#include "model/RefusedResults.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/online/YXOControl.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "document/ZyntharDoc.h"
#include "shell/DocTemplate.h"
#include "support/FastTiming.h"
#include "platform/ui/DocTemplate.h"
#include "services/ZynDeviceSetting.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameSearchDevice.h"
#include "shell/PowerManagement.h"
#include "shell/ShellIds.h"
#include "shell/ShellToolbars.h"
#include "shell/ui/ShellWindows.h"
#include "devices/probe/QuickProbeTransfers.h"
#include "support/ScriptDatabase.h"
#include "support/ScriptedMessageBox.h"
#include "support/ShortHeldFileWaits.h"
#include "tox/control/VeqtalControl.h"
#include "views/graph/ui/XYDocumentView.h"
#include "views/ViewUpdateHint.h"
#include "views/ui/ListView.h"

namespace {

std::string english(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

// A probe on the line: identification, battery and clock, and a measurement of `lines`
// result lines. Family flags other than 0 make it another instrument.
testsupport::ScriptedPeer::Script probeScript(unsigned family = 0, unsigned lines = 3) {
    return [family, lines](const std::string& line, testsupport::ScriptedPeer& peer) {
        if (line == "000") peer.send("001\r");
        else if (line == "134 704") peer.send("135 704 0\r");
        else if (line == "134 476") peer.send("135 476 " + std::to_string(family) + "\r");
        else if (line == "134 6") peer.send("135 6 227\r");
        else if (line == "134 9") peer.send("135 9 1207\r");
        else if (line == "134 1") peer.send("135 1 400\r");
        else if (line == "300 0 0") peer.send("301 0 0\r");
        else if (line == "146 4") peer.send("147 4 12.5\r");
        else if (line == "100") peer.send("101 2024 3 5\r");
        else if (line == "102") peer.send("103 10 20 30\r");
        else if (line == "140") {
            for (unsigned i = 0; i < lines; ++i) peer.send("555 C1 45000.5 C2 1.0\r");
            peer.send("141\r");
        } else if (!line.empty()) {
            peer.send("801 Error: unknown Code\r");
        }
    };
}

// A clock eight times as fast as the real one: the simulated probe gives a result every
// second instead of every eight.
constexpr auto eightfoldClock = &testsupport::fasterClock<8>;

class RecordingPower : public CPowerManagementInterface {
public:
    void setSystemRequired(bool on) override { calls.push_back(on); }
    void setEventHandler(EventHandler h) override { handler = std::move(h); }
    std::vector<bool> calls;
    EventHandler handler;
};

class CountingObserver : public CActiveDeviceObserverInterface {
public:
    void activeDeviceChanged() override { ++count; }
    int count = 0;
};

// The search side of a control whose line is on `port`.
class PortOnlySearch : public CZynSearchDeviceInterface {
public:
    const std::vector<std::string>* getPortList(bool) override { return nullptr; }
    bool open(const std::string&) override { return false; }
    bool pollConnection(CZynSearchDeviceClientInterface*) override { return false; }
    bool addConnectionClient(CZynSearchDeviceClientInterface*) override { return false; }
    void removeConnectionClient(CZynSearchDeviceClientInterface*) override {}
    bool isDeviceFound() override { return false; }
    std::string getSearchStatusText() override { return {}; }
    void closeSearchConnection() override {}
    std::string getComPort() override { return port; }
    void setComPort(const std::string&) override {}
    std::string port;
};

// A control whose answers the test sets.
class ScriptedDevice : public testsupport::FakeDevice,
                       public DeviceCalibrationsRole,
                       public DeviceParameterSetsRole,
                       public DeviceOptionsRole {
public:
    DeviceCalibrationsRole* calibrationsRole() override { return this; }
    DeviceParameterSetsRole* parameterSetsRole() override { return this; }
    DeviceOptionsRole* optionsRole() override { return this; }
    ~ScriptedDevice() override {
        if (destroyed) *destroyed = true;
    }
    bool isBusy() override { return busy; }
    bool agreesToCloseDocument() override {
        ++closeQuestions;
        return agreesToClose;
    }
    void startMeasurementWith(const MeasurementStartRequest& r) override { requests.push_back(r); }
    void stopBeforeLastTry() override {
        if (onStopBeforeLastTry) onStopBeforeLastTry();
    }
    ResultsSetAside lastTry(LastTryOccasion occasion, const std::string&, const EndWait&) override {
        if (onLastTry) onLastTry(occasion);
        return report;
    }
    void getCalibrations(std::vector<DeviceActionItem>& items) override { items = calibrations; }
    bool startCalibration(int command) override {
        started.push_back(command);
        return true;
    }
    int getDeviceVariant() override { return variant; }
    CZynSearchDeviceInterface* getSearchDevice() override { return search.port.empty() ? nullptr : &search; }
    const std::vector<std::string>* getParameterSetNames() override { return withSets ? &sets : nullptr; }
    bool selectDeviceParameterSet(const std::string& name) override {
        selected.push_back(name);
        return true;
    }
    std::string getOption(const std::string& name) override { return options[name]; }
    bool setOption(const std::string& name, const std::string& value) override {
        options[name] = value;
        return true;
    }
    bool busy = false;
    bool agreesToClose = true;
    int closeQuestions = 0;
    int variant = 1;
    bool withSets = true;
    std::vector<std::string> sets;
    std::vector<std::string> selected;
    PortOnlySearch search;
    bool* destroyed = nullptr;
    std::function<void()> onStopBeforeLastTry;
    ResultsSetAside report;
    std::vector<MeasurementStartRequest> requests;
    std::vector<DeviceActionItem> calibrations;
    std::vector<int> started;
    std::map<std::string, std::string> options;
    std::function<void(LastTryOccasion)> onLastTry;
};

class DeviceShellTest : public ShellTest {
    // Constructed first, gone last: every step of a test and its end wait at the shorter pace.
    testsupport::ShortHeldFileWaits heldWaits{10};
protected:
    CMainFrame* startFrame(std::vector<std::pair<std::string, std::string>> ini, bool withDocument = true) {
        // The device menus belong to the advanced level's menu.
        ini.push_back({"accesslevel", "expert"});
        if (withDocument) {
            std::string db = tmp.file("online.qdb");
            EXPECT_TRUE(testsupport::copyTemplateDatabase(db));
            ini.push_back({"autoopen", "true"});
            ini.push_back({"defaultDB", db});
        }
        writeIni(ini);
        EXPECT_TRUE(start());
        // A probe that is lost is searched for on no port of the machine: those are not the test's.
        CZyntharApp::mainFrame()->device().setDevicePorts([](bool) { return std::vector<std::string>{}; });
        // The probe page's timer ten times as often: its waits count milliseconds, not ticks.
        CZyntharApp::mainFrame()->device().setDeviceTimerInterval(10);
        return CZyntharApp::mainFrame();
    }

    // The probe control made with these ports for its search.
    void probeWithPorts(CMainFrame* frame, std::vector<std::string> ports) {
        frame->device().deviceControlFactory().registerControl({"kv", "hdr"}, [ports](const DeviceControlContext& c) {
            return std::make_unique<CKavrelscopeControl>(
                DeviceControlContext{.unitType = c.unitType, .parent = c.parent, .observer = c.observer,
                                     .activeDevice = c.activeDevice, .ports = [ports](bool) { return ports; },
                                     .timerMs = c.timerMs},
                makeKavrelscopeControlWindow);
        });
    }

    // From now on the controls of these unit types are scripted ones; true once the frame runs
    // one (`scripted`) and, with `withDocument`, has its document open.
    bool runScripted(CMainFrame* frame, std::vector<std::string> codes, bool withDocument = true) {
        frame->device().deviceControlFactory().registerControl(std::move(codes), [this](const DeviceControlContext&) {
            auto d = std::make_unique<ScriptedDevice>();
            scripted = d.get();
            return d;
        });
        return waitFor([&] {
            return frame->started() && scripted && frame->device().deviceControl() == scripted &&
                   (!withDocument || frame->getActiveDocument());
        });
    }
    ScriptedDevice* scripted = nullptr;

    void configurePort(const std::string& port) {
        ZynDeviceSetting kv(dataDir + "kv.xml", nullptr);
        kv.setSingleParameter("COM", Variant(port));
        ASSERT_TRUE(kv.save());
    }

    static CKavrelscopeControl* probe(CMainFrame* frame) {
        return dynamic_cast<CKavrelscopeControl*>(frame->device().deviceControl());
    }

    // F5 as the user presses it, once the probe is there and idle. The tests' quick device clock
    // gives the probe a few milliseconds to answer: under load an answer comes late and the
    // probe is identified again; F5 in that moment searches for it, so it is pressed again.
    bool measureWithF5(CMainFrame* frame) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            CKavrelscopeControl* control = probe(frame);
            if (control && control->getMainPage()->isMeasuring()) return true;
            if (!control || !waitFor([&] { return control->isConnected(-1) && !control->isBusy(); }))
                continue;
            testsupport::quickProbeTransfers(*control->getMainPage());
            if (!frame->sendCommand(ids::AccF5)) return false;
            if (waitFor([&] { return control->getMainPage()->isMeasuring(); }, 10000)) return true;
        }
        return false;
    }
    // F5, then another program holds `db` until at least three results wait, then F6: how many
    // wait (the holder is the caller's to let go).
    // The simulated probe connected in a new frame and measuring into `db` until results wait
    // for it, held by `holder`; `before`: the measurements the file held before.
    struct ProbeWaiting {
        CMainFrame* frame = nullptr;
        CKavrelscopeControl* control = nullptr;
        sqlite3* holder = nullptr;
        std::size_t waiting = 0;
        int before = 0;
    };
    void startProbeUntilResultsWait(const std::string& db, ProbeWaiting& run) {
        configurePort("DEMO");
        run.frame = startFrame({{"unittype", "kv"}});
        ASSERT_NE(connectSimulatedProbe(run.frame, &testsupport::fasterClock<32>), nullptr);
        run.control = probe(run.frame);
        run.before = measurementsIn(db);
        ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(run.frame, db, run.holder, run.waiting));
    }
    // With `stop` false the probe measures on.
    void measureUntilResultsWait(CMainFrame* frame, const std::string& db, sqlite3*& holder, std::size_t& waiting,
                                 bool stop = true) {
        CKavrelscopeControl* control = probe(frame);
        ASSERT_TRUE(measureWithF5(frame));
        ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_TRUE(waitFor([&] { return control->recorder().pendingCount() >= 3 && control->recorder().busy(); }));
        if (!stop) return;
        frame->measurement().sendStopMeasurement();
        ASSERT_TRUE(waitFor([&] { return !control->getMainPage()->isMeasuring() && !control->isBusy(); }));
        waiting = control->recorder().pendingCount();
        ASSERT_GE(waiting, 3u);
    }
    // A search for the probe, or any other dialog no test answers, closes at once: a test
    // waits for what it checks and fails there, it does not hang in a dialog.
    ModalAnswerer unanswered{[](QDialog&) { return int(QDialog::Rejected); }};

    // A look that is true once the frame's timer has ticked `ticks` times from now on.
    static std::function<bool()> frameTicks(CMainFrame* frame, int ticks) {
        auto seen = std::make_shared<int>(0);
        for (QTimer* timer : frame->findChildren<QTimer*>()) {
            if (timer->interval() == ids::FrameTimerMs) QObject::connect(timer, &QTimer::timeout, [seen] { ++*seen; });
        }
        return [seen, ticks] { return *seen >= ticks; };
    }
    static bool enabled(CMainFrame* frame, platform::CommandId id) {
        QAction* a = frame->commandAction(id);
        frame->updateCommandState(a);
        return a->isEnabled();
    }

    // Opens the menu that holds the command, as the user would.
    static QMenu* openMenuOf(CMainFrame* frame, platform::CommandId id) {
        QAction* target = frame->findCommandAction(id);
        for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>()) {
            if (target && menu->actions().contains(target)) {
                emit menu->aboutToShow();
                return menu;
            }
        }
        return nullptr;
    }

    // The first view of this kind among the document's windows.
    template <class View>
    View* viewOf(CZyntharDoc* doc) {
        for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*doc)) {
            if (auto* v = dynamic_cast<View*>(f->view())) return v;
        }
        return nullptr;
    }
    // The frame with the simulated probe connected and its unit shown by the document.
    CZyntharDoc* connectSimulatedProbe(CMainFrame* frame, TickSource clock = eightfoldClock) {
        frame->device().setDeviceClock(clock);
        if (!waitFor([&] { return frame->getActiveDocument() && probe(frame) && probe(frame)->isConnected(-1); })) {
            return nullptr;
        }
        if (probe(frame)->getMainPage()) testsupport::quickProbeTransfers(*probe(frame)->getMainPage());
        auto* doc = dynamic_cast<CZyntharDoc*>(frame->getActiveDocument());
        const std::string unit = probe(frame)->getUnitName();
        if (!doc || unit.empty()) return nullptr;
        const bool shown = waitFor(
            [&] { return doc->getModel()->getUnitName() == unit && !probe(frame)->isBusy(); });
        return shown ? doc : nullptr;
    }
    static bool newestRowInSight(CZyntharViewList* list) {
        const int rows = list->tableModel().rowCount();
        return rows > 0 &&
               list->viewport()->rect().contains(list->visualRect(list->tableModel().index(rows - 1, 0)));
    }
    std::string statusText(CMainFrame* frame) {
        return frame->statusPane(ids::StatusPaneDevice)->text().toStdString();
    }
    static void release(sqlite3*& holder) {
        if (!holder) return;
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        holder = nullptr;
    }
};

// The texts the window of a last try shows while it lives (its id is that of the end's text).
class EndingWindowTexts {
public:
    EndingWindowTexts() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<QProgressDialog*>(w);
                if (!window || !window->isVisible() || window->objectName() != QString::number(ids::StrEndingWindow)) continue;
                const std::string text = window->labelText().toStdString();
                if (shown.empty() || shown.back() != text) shown.push_back(text);
            }
        });
        m_timer.start(5);
    }
    std::vector<std::string> shown;

private:
    QTimer m_timer;
};

// Answers the program's message boxes from a script and lets the test look around as each is shown.
class LookingMessageBox : public testsupport::ScriptedMessageBox {
public:
    using ScriptedMessageBox::ScriptedMessageBox;
    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        if (onShow) onShow(request);
        return ScriptedMessageBox::show(request);
    }
    std::function<void(const platform::MessageRequest&)> onShow;
};

// A view of a document that notes the hints of the document's updates once `noting` is set.
class HintNotingView : public CZynDocViewInterface {
public:
    int getViewType() override { return ViewKindSummary; }
    void onUpdate(const CViewUpdateHint* hint) override {
        if (noting) hints.push_back(hint ? hint->getCode() : 0);
    }
    void closeFrame() override {}
    void activateFrame() override {}
    bool noting = false;
    std::vector<int> hints;
};

}  // namespace

TEST_F(DeviceShellTest, TheConfiguredProbeGetsTheProbeControlAndAnotherUnitTypeReplacesIt) {
    CMainFrame* frame = startFrame({{"unittype", "kv"}}, false);
    ASSERT_TRUE(waitFor([&] { return frame->device().deviceControl() != nullptr; }));
    CKavrelscopeControl* first = probe(frame);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(frame->device().deviceUnitType(), "kv");
    ASSERT_NE(first->getWindow(), nullptr);
    EXPECT_FALSE(first->getWindow()->isVisible());
    EXPECT_TRUE(frame->device().createDeviceControl("kv"));
    EXPECT_EQ(frame->device().deviceControl(), first);
    EXPECT_TRUE(enabled(frame, ids::ConnectKavrelscope));
    EXPECT_FALSE(enabled(frame, ids::ConnectWendrik));

    // With the probe panel shown, the change to the Wendrik replaces the control with the
    // Wendrik's and shows the Wendrik's panel instead.
    frame->panels().showToolBar("ToolBar_kv");
    iniStore()->setParam("unittype", Variant("wd"));
    frame->device().unittypeChanged();
    ASSERT_NE(dynamic_cast<CHandheldControl*>(frame->device().deviceControl()), nullptr);
    EXPECT_EQ(frame->device().deviceUnitType(), "wd");
    EXPECT_TRUE(enabled(frame, ids::ConnectWendrik));
    EXPECT_FALSE(frame->panels().isToolBarVisible("ToolBar_kv"));
    EXPECT_TRUE(frame->panels().isToolBarVisible("ToolBar_wd"));

    // A Hadrell is served by the probe control; its panel is the probe's.
    iniStore()->setParam("unittype", Variant("hdr"));
    frame->device().unittypeChanged();
    ASSERT_NE(probe(frame), nullptr);
    EXPECT_EQ(frame->device().deviceUnitType(), "hdr");
    EXPECT_TRUE(frame->panels().isToolBarVisible("ToolBar_kv"));
    EXPECT_TRUE(enabled(frame, ids::ConnectKavrelscope));
    EXPECT_TRUE(enabled(frame, ids::ConnectComPort));

    // A unit type this program does not know: no control.
    iniStore()->setParam("unittype", Variant("null"));
    frame->device().unittypeChanged();
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
    EXPECT_FALSE(frame->device().deviceControlFactory().hasControl("null"));
    EXPECT_FALSE(enabled(frame, ids::ConnectComPort));

    iniStore()->setParam("unittype", Variant("hdr"));
    frame->device().unittypeChanged();
    ASSERT_NE(probe(frame), nullptr);

    // Viewer mode: no control and no connect command.
    iniStore()->setParam("isViewerMode", Variant(true));
    frame->device().applyViewerMode();
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
    EXPECT_FALSE(enabled(frame, ids::ConnectKavrelscope));
    frame->device().unittypeChanged();
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
}

TEST_F(DeviceShellTest, AnOnlineAnalyserGetsTheOnlineControlWithItsSimulatedAnalyser) {
    CMainFrame* frame = startFrame({{"unittype", "wz"}}, false);
    ASSERT_TRUE(waitFor([&] { return frame->device().deviceControl() != nullptr; }));
    auto* control = dynamic_cast<YXOControl*>(frame->device().deviceControl());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(frame->device().deviceUnitType(), "wz");
    EXPECT_TRUE(control->performDeviceAction(YXOControl::kDemoMode));
    ASSERT_TRUE(waitFor([&] { return control->isConnected(-1); }));
    EXPECT_EQ(control->getUnitName(), "WZ-12-34");
    EXPECT_EQ(control->page().options().channelCount, 1);
}

TEST_F(DeviceShellTest, TheSearchFindsAProbeOnAPseudoTerminalAndTheSimulatedProbe) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), probeScript());
    CMainFrame* frame = startFrame({{"unittype", "kv"}}, false);
    probeWithPorts(frame, {tmp.file("no-such-port"), pair.programEnd()});
    ASSERT_TRUE(waitFor([&] { return probe(frame) != nullptr; }));

    // The dialog runs as it would: its 100 ms timer until it closes itself.
    ModalAnswerer runSearch([&](QDialog& d) {
        auto& dialog = dynamic_cast<CSearchComport&>(d);
        EXPECT_EQ(frame->device().searchDialog(), &dialog);
        EXPECT_TRUE(waitFor([&] { return dialog.model().isCloseRequested(); }));
        return static_cast<int>(QDialog::Rejected);
    });
    (void)probe(frame)->isConnected(1);
    ASSERT_EQ(runSearch.shown, std::vector<std::string>{"356"});
    EXPECT_EQ(frame->device().searchDialog(), nullptr);
    EXPECT_TRUE(probe(frame)->isConnected(-1));
    EXPECT_EQ(probe(frame)->getComPort(), pair.programEnd());
    EXPECT_EQ(statusText(frame), "KV-12-07");
    // The device information follows the unit name in the status pane.
    ASSERT_TRUE(waitFor([&] { return statusText(frame).find("12.5 V") != std::string::npos; }));
    EXPECT_EQ(statusText(frame).rfind("KV-12-07 12.5 V", 0), 0u);

    // The control is replaced; the search goes on with the new one and finds the simulation.
    probeWithPorts(frame, {tmp.file("no-such-port"), "DEMO"});
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
    ASSERT_TRUE(frame->device().createDeviceControl("kv"));
    EXPECT_EQ(frame->device().searchComPort(), "DEMO");
    EXPECT_TRUE(probe(frame)->isConnected(-1));
    EXPECT_EQ(probe(frame)->getUnitName(), "KV-17-09");
    EXPECT_EQ(runSearch.shown.size(), 2u);
}

TEST_F(DeviceShellTest, TheSearchShowsThePortItTriesAndACancelGivesTheSimulatedProbeItsLineBack) {
    CMainFrame* frame = startFrame({{"unittype", "kv"}}, false);
    const std::string missing = tmp.file("no-such-port");
    probeWithPorts(frame, {missing});
    (void)frame->device().destroyDeviceControl(LastTryOccasion::UnitChange);
    ASSERT_TRUE(frame->device().createDeviceControl("kv"));
    ASSERT_TRUE(probe(frame)->open(CKavrelscopeControl::kDemoConnection));
    ASSERT_TRUE(waitFor([&] { return probe(frame)->isConnected(-1); }));

    ModalAnswerer cancel([&](QDialog& d) {
        auto* port = d.findChild<QLineEdit*>("1811");
        EXPECT_TRUE(waitFor([&] { return port && port->text().toStdString() == missing; }));
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_EQ(frame->device().searchComPort(), "");
    ASSERT_EQ(cancel.shown, std::vector<std::string>{"356"});
    ASSERT_TRUE(waitFor([&] { return probe(frame)->isConnected(-1); }));
    EXPECT_EQ(probe(frame)->getPortName(), "DEMO");
}

TEST_F(DeviceShellTest, CommandsFollowTheDeviceAsItConnectsMeasuresAndGoes) {
    auto pair = std::make_unique<testsupport::PtyPair>();
    ASSERT_TRUE(pair->ok());
    auto peer = std::make_unique<testsupport::ScriptedPeer>(pair->deviceEnd(), probeScript(0, 40));
    configurePort(pair->programEnd());
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    probeWithPorts(frame, {pair->programEnd()});
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() && probe(frame); }));
    CKavrelscopeControl* control = probe(frame);

    // Not yet identified: the device menu offers the simulated probe.
    if (!control->isConnected(-1)) {
        openMenuOf(frame, ids::DeviceActionFirst);
        EXPECT_EQ(frame->findCommandAction(ids::DeviceActionFirst)->text().toStdString(), english(33478));
    }
    ASSERT_TRUE(waitFor([&] { return control->isConnected(-1) && !control->isBusy(); }));
    // Connected and idle: the main page's actions.
    QMenu* deviceMenu = openMenuOf(frame, ids::DeviceActionFirst);
    ASSERT_NE(deviceMenu, nullptr);
    EXPECT_EQ(frame->findCommandAction(ids::DeviceActionFirst)->text().toStdString(), english(33455));
    // Options carry a check box, plain actions ("Get data from device", ...) none.
    EXPECT_TRUE(frame->findCommandAction(ids::DeviceActionFirst)->isCheckable());
    EXPECT_EQ(frame->findCommandAction(ids::DeviceActionFirst + 3)->text().toStdString(), english(33458));
    EXPECT_FALSE(frame->findCommandAction(ids::DeviceActionFirst + 3)->isCheckable());
    EXPECT_TRUE(enabled(frame, ids::StartDeviceMeasurement));
    EXPECT_FALSE(enabled(frame, ids::StopDeviceMeasurement));
    EXPECT_TRUE(enabled(frame, ids::SetAirPressure));
    EXPECT_TRUE(enabled(frame, ids::DocStartMeasurement2));

    // F5 reaches the probe's panel; the document here has no database file, so no
    // measurement is asked for and the probe stays ready.
    ASSERT_TRUE(frame->sendCommand(ids::AccF5));
    EXPECT_EQ(control->getRequestedMeasurementType(), -1);
    EXPECT_FALSE(control->getMainPage()->isMeasuring());
    EXPECT_TRUE(control->isConnected(-1));

    // The line goes: the device text goes, the simulated probe is offered again.
    peer.reset();
    pair->stop();
    ASSERT_TRUE(waitFor([&] { return !control->isConnected(-1); }));
    EXPECT_EQ(statusText(frame), "");
    openMenuOf(frame, ids::DeviceActionFirst);
    EXPECT_EQ(frame->findCommandAction(ids::DeviceActionFirst)->text().toStdString(), english(33478));
    EXPECT_TRUE(frame->findCommandAction(ids::DeviceActionFirst)->isEnabled());
    EXPECT_TRUE(deviceMenu->menuAction()->isEnabled());
    // Choosing it connects the simulated probe.
    ASSERT_TRUE(frame->sendCommand(ids::DeviceActionFirst));
    ASSERT_TRUE(waitFor([&] { return control->isConnected(-1); }));
    EXPECT_EQ(control->getPortName(), "DEMO");
}

TEST_F(DeviceShellTest, AnotherDeviceTypeIsTakenOnlyWhenTheUserAgrees) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), probeScript(0x2000));  // a Wendrik
    configurePort(pair.programEnd());
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::No, platform::MessageAnswer::Yes});
    CMainFrame* frame = startFrame({{"unittype", "kv"}}, false);
    // The probe's wait for its own kind at the connection passes eight times as fast.
    frame->device().setDeviceClock(eightfoldClock);
    ASSERT_TRUE(waitFor([&] { return boxes.asked.size() == 1; }));
    EXPECT_EQ(boxes.asked[0].buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(boxes.asked[0].text.find("\"wd\""), std::string::npos);
    EXPECT_NE(boxes.asked[0].text.find(pair.programEnd()), std::string::npos);
    // Declined: nothing changes, and the same report is not asked again.
    EXPECT_EQ(iniValue("unittype"), "kv");
    ASSERT_NE(probe(frame), nullptr);
    frame->device().onConnectionState(frame->device().deviceControl(), 0, "wd", pair.programEnd());
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.asked.size(), 1u);
    // Another type is asked; agreed, it becomes the configured type and replaces the control.
    frame->device().onConnectionState(frame->device().deviceControl(), 0, "gw", pair.programEnd());
    ASSERT_TRUE(waitFor([&] { return frame->device().deviceUnitType() == "gw"; }));
    EXPECT_NE(dynamic_cast<CHandheldControl*>(frame->device().deviceControl()), nullptr);
    EXPECT_EQ(boxes.asked.size(), 2u);
    EXPECT_EQ(iniValue("unittype"), "gw");
    // The configured type itself and the tox test never ask.
    frame->device().onConnectionState(nullptr, 0, "gw", "x");
    frame->device().onConnectionState(nullptr, 0, "vq", "x");
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.asked.size(), 2u);
}

TEST_F(DeviceShellTest, ASearchThatMeetsAnotherDeviceTypeEndsAndAsksAfterwards) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    testsupport::ScriptedPeer peer(pair.deviceEnd(), probeScript(0x4001 | 0x2000));  // a Gowrin
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    CMainFrame* frame = startFrame({{"unittype", "kv"}}, false);
    probeWithPorts(frame, {pair.programEnd()});
    ASSERT_TRUE(waitFor([&] { return probe(frame) != nullptr; }));
    bool closedByFrame = false;
    ModalAnswerer runSearch([&](QDialog& dialog) {
        QObject::connect(&dialog, &QDialog::finished, [&] { closedByFrame = true; });
        EXPECT_TRUE(waitFor([&] { return closedByFrame; }));
        EXPECT_TRUE(boxes.asked.empty());  // never while the dialog runs
        return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_EQ(frame->device().searchComPort(), "");
    EXPECT_TRUE(closedByFrame);
    ASSERT_TRUE(waitFor([&] { return boxes.asked.size() == 1; }));
    EXPECT_NE(boxes.asked[0].text.find("\"gw\""), std::string::npos);
    ASSERT_TRUE(waitFor([&] { return frame->device().deviceUnitType() == "gw"; }));
    EXPECT_EQ(iniValue("unittype"), "gw");
}

TEST_F(DeviceShellTest, TheAutomaticStartCountsDownAndStartsAMeasurement) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}, {"autostart", "true"}});
    ASSERT_EQ(probe(frame), nullptr);  // made once the start-up runs
    frame->device().setDeviceClock(eightfoldClock);
    EXPECT_TRUE(frame->power().isAutostartPending());
    ASSERT_TRUE(waitFor([&] { return frame->power().autostartDelay() != nullptr; }));
    auto* delay = dynamic_cast<CAutostartDelay*>(frame->power().autostartDelay());
    ASSERT_NE(delay, nullptr);
    delay->findChild<QTimer*>("384")->stop();  // the test gives the seconds
    EXPECT_TRUE(delay->isVisible());
    EXPECT_FALSE(frame->power().isAutostartPending());
    EXPECT_EQ(delay->findChild<QLabel*>("1647")->text().toStdString(), "Start measurement in 10 seconds.");
    CKavrelscopeControl* control = probe(frame);
    ASSERT_NE(control, nullptr);
    for (int i = 0; i < 9; ++i) delay->tick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(control->getMainPage()->isMeasuring());
    EXPECT_EQ(delay->findChild<QLabel*>("1647")->text().toStdString(), "Start measurement in 1 seconds.");
    delay->tick();
    EXPECT_FALSE(delay->isVisible());
    ASSERT_TRUE(waitFor([&] { return control->getMainPage()->getState() == CKavrelscopeControlMain::Measuring; }));
    EXPECT_TRUE(control->isBusy());
    // Later device messages start nothing more.
    frame->device().onDeviceMessage(0, "kv", "KV-17-09");
    QCoreApplication::processEvents();
    delay->tick();
    EXPECT_FALSE(delay->isVisible());
}

// In a German session the status bar shows the simulated probe's battery with a decimal comma,
// although the process's locale is C.
TEST_F(DeviceShellTest, InGermanTheStatusBarShowsTheBatteryWithADecimalComma) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}, {"language", "Deutsch"}});
    ASSERT_NE(connectSimulatedProbe(frame), nullptr);
    const QRegularExpression battery("^" + QString::fromStdString(probe(frame)->getUnitName()) + " 12,[56] V ");
    EXPECT_TRUE(waitFor([&] { return battery.match(QString::fromStdString(statusText(frame))).hasMatch(); }, 60000))
        << statusText(frame);
}

TEST_F(DeviceShellTest, AMeasurementOfTheSimulatedProbeShowsInTheOpenListGraphAndTitle) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    ASSERT_EQ(probe(frame), nullptr);  // made once the start-up runs
    // The document follows the unit the probe reported; a result every quarter of a second.
    CZyntharDoc* doc = connectSimulatedProbe(frame, &testsupport::fasterClock<32>);
    ASSERT_NE(doc, nullptr);
    CKavrelscopeControl* control = probe(frame);
    const std::string unit = control->getUnitName();

    ASSERT_TRUE(measureWithF5(frame));
    // The new rows reach the list (the newest in sight) and the title names the unit.
    ASSERT_TRUE(waitFor(
        [&] {
            auto* list = viewOf<CZyntharViewList>(doc);
            return list && list->tableModel().rowCount() >= 3;
        }));
    auto* list = viewOf<CZyntharViewList>(doc);
    EXPECT_EQ(list->tableModel().rowCount(), doc->getModel()->getNumMeasurements());
    EXPECT_NE(frame->windowTitle().toStdString().find("[" + unit + "]"), std::string::npos)
        << frame->windowTitle().toStdString();
    EXPECT_TRUE(newestRowInSight(list));

    // A graph opened while measuring draws the rows, and more as they come.
    ASSERT_TRUE(frame->runCommand(ids::OpenView2First));
    ASSERT_TRUE(waitFor([&] { return viewOf<graph::XYDocumentView>(doc) != nullptr; }));
    auto* xy = viewOf<graph::XYDocumentView>(doc);
    const int shown = doc->getModel()->getNumMeasurements();
    ASSERT_TRUE(waitFor([&] { return xy->renderThread().drawnRowCount() > shown; }))
        << xy->renderThread().drawnRowCount();
    EXPECT_GT(list->tableModel().rowCount(), shown);

    frame->measurement().sendStopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !control->getMainPage()->isMeasuring() && !control->isBusy(); }));
}

// A list that shows its end keeps showing it as the rows come, also once they no longer fit;
// one scrolled away from its end stays where the user put it.
TEST_F(DeviceShellTest, AListAtItsEndKeepsTheNewestRowInSightAfterEachStoredLine) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    // A result every quarter of a second.
    CZyntharDoc* doc = connectSimulatedProbe(frame, &testsupport::fasterClock<32>);
    ASSERT_NE(doc, nullptr);
    CKavrelscopeControl* control = probe(frame);
    ASSERT_TRUE(waitFor([&] { return viewOf<CZyntharViewList>(doc) != nullptr; }));
    auto* list = viewOf<CZyntharViewList>(doc);
    // A window of a few rows, scrolled to its end.
    auto* window = dynamic_cast<QWidget*>(list->parentWidget());
    while (window && !dynamic_cast<platform::MdiChildFrame*>(window)) window = window->parentWidget();
    ASSERT_NE(window, nullptr);
    window->resize(window->width(), 5 * list->verticalHeader()->defaultSectionSize() +
                                        list->horizontalHeader()->height() + 40);
    QCoreApplication::processEvents();
    list->scrollToBottom();
    const int before = list->tableModel().rowCount();

    ASSERT_TRUE(measureWithF5(frame));
    int rows = before;
    bool scrolled = false;
    for (int line = 0; line < 8; ++line) {
        ASSERT_TRUE(waitFor([&] { return list->tableModel().rowCount() > rows; })) << "line " << line;
        rows = list->tableModel().rowCount();
        QCoreApplication::processEvents();  // the rows laid out as the user sees them
        EXPECT_TRUE(newestRowInSight(list)) << "rows " << rows;
        scrolled = scrolled || list->verticalScrollBar()->maximum() > 0;
    }
    EXPECT_TRUE(scrolled) << "the rows never outgrew the window";

    // Scrolled to the top, the list stays there while the rows come.
    list->scrollToTop();
    ASSERT_TRUE(waitFor([&] { return list->tableModel().rowCount() > rows; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(newestRowInSight(list));

    frame->measurement().sendStopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !control->getMainPage()->isMeasuring() && !control->isBusy(); }));
}

// Results that wait while another program holds the database, and results the database
// refused, are told in the main window's status bar as the panel tells them; the pane goes
// once nothing waits.
TEST_F(DeviceShellTest, ResultsWaitingForAHeldFileOrSetAsideAreToldInTheMainWindowsStatusBar) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    CZyntharDoc* doc = connectSimulatedProbe(frame, &testsupport::fasterClock<32>);
    ASSERT_NE(doc, nullptr);
    CKavrelscopeControl* control = probe(frame);
    QLabel* pane = frame->statusPane(ids::StatusPaneResults);
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isHidden());
    const std::string db = tmp.file("online.qdb");
    const auto sql = [&](const char* statement) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
        sqlite3_close(other);
    };
    const auto measure = [&] {
        ASSERT_TRUE(measureWithF5(frame));
    };
    const auto stop = [&] {
        frame->measurement().sendStopMeasurement();
        ASSERT_TRUE(waitFor([&] { return !control->getMainPage()->isMeasuring() && !control->isBusy(); }));
    };

    // Another program holds the file.
    ASSERT_NO_FATAL_FAILURE(measure());
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const QRegularExpression busy("^database busy: [1-9][0-9]* result\\(s\\) waiting to be stored in " +
                                  QRegularExpression::escape(QString::fromStdString(db)) + "$");
    ASSERT_TRUE(waitFor([&] { return !pane->isHidden() && busy.match(pane->text()).hasMatch(); }))
        << pane->text().toStdString();
    ASSERT_NO_FATAL_FAILURE(stop());
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(waitFor([&] { return pane->isHidden() && control->recorder().pendingCount() == 0; }))
        << pane->text().toStdString();

    // The database refuses the rows: how many went to the file beside it, and why.
    ASSERT_NO_FATAL_FAILURE(
        sql("CREATE TRIGGER refuse BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'no room'); END"));
    ASSERT_NO_FATAL_FAILURE(measure());
    const std::string told = " result(s) not stored, kept in " + db + ".refused.txt: no room";
    ASSERT_TRUE(waitFor([&] { return pane->text().toStdString().find(told) != std::string::npos; }))
        << pane->text().toStdString();
    EXPECT_FALSE(pane->isHidden());
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(sql("DROP TRIGGER refuse"));
}

// The program's end gives the control's waiting results their last try while the documents
// (and their databases) are still open, whether the main window is closed first or not.
TEST_F(DeviceShellTest, TheEndGivesTheWaitingResultsTheirLastTryWhileTheDocumentsAreOpen) {
    for (const bool byWindow : {true, false}) {
        SCOPED_TRACE(byWindow ? "main window closed" : "program ended");
        CMainFrame* frame = startFrame({{"unittype", "kv"}});
        ASSERT_TRUE(runScripted(frame, {"kv"}));
        std::vector<std::size_t> documentsOpen;
        scripted->onLastTry = [&](LastTryOccasion occasion) {
            EXPECT_EQ(occasion, LastTryOccasion::End);
            documentsOpen.push_back(app->docTemplate()->documents().size());
        };
        if (byWindow) {
            EXPECT_TRUE(frame->close());
        }
        endProgram();
        scripted = nullptr;
        ASSERT_FALSE(documentsOpen.empty());
        EXPECT_EQ(documentsOpen.front(), 1u);
    }
}

// At the program's end the results that waited for a held file get their last try while the
// document is open (stored when the file is free by then), and those still waiting when it
// stays held go whole into the file beside the database, counted in the log.
TEST_F(DeviceShellTest, AtTheEndWaitingResultsAreStoredWhileTheDocumentIsOpenOrSetAsideWhole) {
    const std::string db = tmp.file("online.qdb");
    for (const bool heldToTheEnd : {false, true}) {
        SCOPED_TRACE(heldToTheEnd ? "held to the end" : "free at the end");
        ProbeWaiting run;
        ASSERT_NO_FATAL_FAILURE(startProbeUntilResultsWait(db, run));
        sqlite3*& holder = run.holder;
        const std::size_t waiting = run.waiting;
        const int before = run.before;
        if (!heldToTheEnd) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
        endProgram();  // as File > Exit ends it, with no event in between
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        if (heldToTheEnd) {
            EXPECT_NE(fileText(dataDir + "Error.log")
                          .find(std::to_string(waiting) +
                                " results not stored (its database was held by another program when the program ended), "
                                "written to " + db + ".refused.txt"),
                      std::string::npos);
        }
        EXPECT_EQ(RefusedResults::count(db + ".refused.txt"), heldToTheEnd ? waiting : 0u);
        EXPECT_EQ(measurementsIn(db) - before, heldToTheEnd ? 0 : static_cast<int>(waiting));
    }
}

// The probe's results that wait for a database the user closes (File > Close) get their last
// try and go into that database's own refused-lines file, and the user is told; the database
// opened next gets none of them.
TEST_F(DeviceShellTest, ResultsWaitingForAClosedDatabaseGoBesideItNotIntoTheNextOne) {
    const std::string a = tmp.file("online.qdb");
    const std::string b = tmp.file("next.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(b));
    ProbeWaiting run;
    ASSERT_NO_FATAL_FAILURE(startProbeUntilResultsWait(a, run));
    CMainFrame* frame = run.frame;
    CKavrelscopeControl* control = run.control;
    sqlite3* holder = run.holder;
    const std::size_t waiting = run.waiting;
    QLabel* pane = frame->statusPane(ids::StatusPaneResults);
    ASSERT_TRUE(waitFor([&] { return pane->text().toStdString().find(" waiting to be stored in " + a) != std::string::npos; }))
        << pane->text().toStdString();

    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == nullptr; }));
    EXPECT_EQ(control->recorder().pendingCount(), 0u);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, std::to_string(waiting) + " result(s) could not be stored in " + a +
                                       "; they are kept in " + a + ".refused.txt.");
    ASSERT_NE(CZyntharApp::instance()->OpenDocumentFile(b), nullptr);
    ASSERT_TRUE(waitFor([&] { return pane->isHidden() || pane->text().toStdString().find(b) == std::string::npos; }));
    QCoreApplication::processEvents();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Time for the recorder's tries, had anything waited.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * ResultRecorder::retryMs());
    waitFor([&] { return std::chrono::steady_clock::now() >= until; }, 5000);
    EXPECT_EQ(measurementsIn(b), 0);
    EXPECT_FALSE(std::filesystem::exists(b + ".refused.txt"));
    const std::vector<RefusedResults::Record> kept = RefusedResults::read(a + ".refused.txt");
    ASSERT_EQ(kept.size(), waiting);
    for (const RefusedResults::Record& r : kept) {
        EXPECT_EQ(r.family, "probe");
        EXPECT_EQ(r.unitType, "kv");
        EXPECT_EQ(r.unit, control->getUnitName());
        EXPECT_EQ(r.reason, "its database was closed while another program held it");
        EXPECT_EQ(r.result.rfind("555 ", 0), 0u) << r.result;
        EXPECT_FALSE(RefusedResults::timeText(r.time).empty());  // the probe's own time of the line
    }
    // Opened again, the database says what is kept beside it.
    testsupport::ScriptedMessageBox again;
    ASSERT_NE(CZyntharApp::instance()->OpenDocumentFile(a), nullptr);
    ASSERT_FALSE(again.asked.empty());
    EXPECT_EQ(again.asked.back().text, a + ".refused.txt keeps " + std::to_string(waiting) +
                                           " result(s) that could not be stored in this database.");
}

// File > Exit while results wait for a file another program holds: the question says how many
// wait and where they go; a No keeps the program running, a Yes gives them their last try, sets
// them aside and says how many were kept and where. Where their file cannot be written (a folder
// or a symbolic link to nothing in its place) the message names the file beside the log that
// keeps them, where they still are after ten starts have rotated the log, and the exit code says
// that they are not beside their database.
TEST_F(DeviceShellTest, FileExitAsksWithTheWaitingResultsAndTellsWhatWasKept) {
    const std::string db = tmp.file("online.qdb");
    const std::string file = db + ".refused.txt";
    const std::string beside = dataDir + "RefusedResults.txt";
    enum class Place { Writable, Folder, LinkToNothing };
    for (const Place place : {Place::Writable, Place::Folder, Place::LinkToNothing}) {
        SCOPED_TRACE(place == Place::Writable ? "refused-lines file writable"
                     : place == Place::Folder ? "a folder in its place"
                                              : "a symbolic link to nothing in its place");
        std::filesystem::remove_all(file);
        if (place == Place::Folder) {
            ASSERT_TRUE(std::filesystem::create_directory(file));
        } else if (place == Place::LinkToNothing) {
            std::filesystem::create_symlink(tmp.file("gone"), file);
        }
        const std::size_t besideBefore = RefusedResults::count(beside);
        ProbeWaiting run;
        ASSERT_NO_FATAL_FAILURE(startProbeUntilResultsWait(db, run));
        CMainFrame* frame = run.frame;
        CKavrelscopeControl* control = run.control;
        const std::size_t waiting = run.waiting;
        const std::string question = std::to_string(waiting) + " result(s) wait to be stored in " + db +
                                     ", which another program holds. The program tries once more for up to 2 "
                                     "seconds; what still waits then is kept in " + file + ".\n\nEnd the program?";
        {
            testsupport::ScriptedMessageBox no({platform::MessageAnswer::No});
            EXPECT_FALSE(frame->close());
            ASSERT_EQ(no.asked.size(), 1u);
            EXPECT_EQ(no.asked[0].text, question);
            EXPECT_EQ(control->recorder().pendingCount(), waiting);
        }
        testsupport::ScriptedMessageBox yes({platform::MessageAnswer::Yes});
        EXPECT_TRUE(frame->close());
        ASSERT_EQ(yes.asked.size(), 2u);
        EXPECT_EQ(yes.asked[0].text, question);
        const std::string& told = yes.asked[1].text;
        if (place == Place::Writable) {
            EXPECT_EQ(told, std::to_string(waiting) + " result(s) could not be stored in " + db + "; they are kept in " +
                                file + ".");
            EXPECT_EQ(RefusedResults::count(file), waiting);
        } else {
            const std::string head = std::to_string(waiting) + " result(s) could not be stored in " + db + ", and " +
                                     file + " could not be written (";
            const std::string tail = "); they are kept in " + beside +
                                     ", beside the program's log.\n\nThe program ends with exit code 3 to say so.";
            EXPECT_TRUE(told.starts_with(head) && told.ends_with(tail)) << told;
        }
        release(run.holder);
        EXPECT_EQ(endProgram(), place == Place::Writable ? 0u : waiting);
        if (place == Place::Writable) continue;
        EXPECT_FALSE(std::filesystem::exists(tmp.file("gone")));
        // Ten starts and one more, each rotating the log.
        CZynLogRotate rotation(dataDir + "Error.log");
        for (int start = 0; start < 11; ++start) ASSERT_TRUE(rotation.rotate(true));
        const std::vector<RefusedResults::Record> kept = RefusedResults::read(beside);
        ASSERT_EQ(kept.size(), besideBefore + waiting);
        for (std::size_t i = besideBefore; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].unitType, "kv");
            EXPECT_EQ(kept[i].result.rfind("555 ", 0), 0u) << kept[i].result;
        }
    }
}

// File > Exit while the probe measures into a file another program holds: after Yes the
// measurement stops without a word to the views of the documents, which go with the program
// (they would read the held file again), and the results go whole beside the database.
TEST_F(DeviceShellTest, FileExitDuringAMeasurementStopsItWithoutAWordToTheViews) {
    const std::string db = tmp.file("online.qdb");
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    CZyntharDoc* doc = connectSimulatedProbe(frame, &testsupport::fasterClock<32>);
    ASSERT_NE(doc, nullptr);
    sqlite3* holder = nullptr;
    std::size_t unused = 0;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(frame, db, holder, unused, false));
    const std::size_t pending = probe(frame)->recorder().pendingCount();
    HintNotingView view;
    doc->addView(&view);
    testsupport::ScriptedMessageBox yes({platform::MessageAnswer::Yes});
    yes.whileAsked = [&](const platform::MessageRequest& asked) {
        if (asked.buttons == platform::MessageButtons::YesNo) view.noting = true;
    };
    EXPECT_TRUE(frame->close());
    ASSERT_EQ(yes.asked.size(), 2u);
    EXPECT_EQ(std::count(view.hints.begin(), view.hints.end(), int(CViewUpdateHint::MeasurementStopped)), 0);
    EXPECT_GE(RefusedResults::count(db + ".refused.txt"), pending);
    release(holder);
    endProgram();
}

// The message after the end names the files the end itself wrote, never one of an earlier
// close: A and B closed while each was held, A opened again and measured into, then File > Exit.
TEST_F(DeviceShellTest, TheEndsMessageNamesTheFileTheEndWroteNotOneOfAnEarlierClose) {
    const std::string a = tmp.file("online.qdb");
    const std::string b = tmp.file("next.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(b));
    ProbeWaiting run;
    ASSERT_NO_FATAL_FAILURE(startProbeUntilResultsWait(a, run));
    CMainFrame* frame = run.frame;
    const auto closeHeld = [&](sqlite3*& holder) {
        testsupport::ScriptedMessageBox told;
        ASSERT_TRUE(frame->sendCommand(ids::FileClose));
        ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == nullptr; }));
        release(holder);
    };
    ASSERT_NO_FATAL_FAILURE(closeHeld(run.holder));
    ASSERT_NE(CZyntharApp::instance()->OpenDocumentFile(b), nullptr);
    std::size_t waiting = 0;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(frame, b, run.holder, waiting));
    ASSERT_NO_FATAL_FAILURE(closeHeld(run.holder));
    ASSERT_TRUE(std::filesystem::exists(a + ".refused.txt"));
    ASSERT_TRUE(std::filesystem::exists(b + ".refused.txt"));
    const std::size_t keptInA = RefusedResults::count(a + ".refused.txt");

    ASSERT_NE(CZyntharApp::instance()->OpenDocumentFile(a), nullptr);
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(frame, a, run.holder, waiting));
    testsupport::ScriptedMessageBox yes({platform::MessageAnswer::Yes});
    EXPECT_TRUE(frame->close());
    ASSERT_EQ(yes.asked.size(), 2u);
    EXPECT_EQ(yes.asked[1].text, std::to_string(waiting) + " result(s) could not be stored in " + a +
                                     "; they are kept in " + a + ".refused.txt.");
    EXPECT_EQ(RefusedResults::count(a + ".refused.txt"), keptInA + waiting);
    release(run.holder);
    endProgram();
}

// After Yes to the end the control measures no more: it stops before its last try, and it has
// gone by the time the user is told what the end kept.
TEST_F(DeviceShellTest, AfterYesToTheEndTheControlMeasuresNoMoreAndHasGoneWhenTheUserIsTold) {
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    ASSERT_TRUE(runScripted(frame, {"kv"}));
    bool destroyed = false;
    std::vector<std::string> steps;
    scripted->destroyed = &destroyed;
    scripted->onStopBeforeLastTry = [&] { steps.push_back("stop"); };
    scripted->onLastTry = [&](LastTryOccasion occasion) {
        EXPECT_EQ(occasion, LastTryOccasion::End);
        steps.push_back("last try");
    };
    scripted->report.files.push_back({"/data/a.qdb", "/data/a.qdb.refused.txt", 2, 0, {}, {}});
    LookingMessageBox told;
    told.onShow = [&](const platform::MessageRequest&) { steps.push_back(destroyed ? "told, gone" : "told, still there"); };
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "last try", "told, gone"}));
    ASSERT_EQ(told.asked.size(), 1u);
    EXPECT_EQ(told.asked[0].text, "2 result(s) could not be stored in /data/a.qdb; they are kept in /data/a.qdb.refused.txt.");
    scripted = nullptr;
    endProgram();
}

// A database closed while the probe measures into it and its results wait for a file another
// program holds (File > Close, also of a document with a second window, the window's close
// button: the question says how many wait and where they go, as File > Exit's does), or the
// unit type changed then: the measurement stops, the results have their last try while a window
// says that the database closes (or the unit type changes), not the program; what still waits
// goes to its own refused-lines file with that reason, the user is told how many and where, and
// the status bar keeps that line once the control has gone. The views of a document that closes
// are not told of the stop (they would read the held file again); those of one that stays are.
TEST_F(DeviceShellTest, ACloseDuringAMeasurementIsToldAsACloseAndTheStatusBarKeepsItsLine) {
    struct Case {
        const char* name;
        std::function<void(CMainFrame*)> close;
        const char* window;
        const char* reason;
        bool asks;
    };
    const Case cases[] = {
        {"File > Close", [](CMainFrame* frame) { ASSERT_TRUE(frame->sendCommand(ids::FileClose)); },
         "The database is closing: ", "its database was closed while another program held it", true},
        {"File > Close of a document with a second window",
         [](CMainFrame* frame) {
             ASSERT_NE(CZyntharApp::instance()->docTemplate()->createFrame(*frame->getActiveDocument()), nullptr);
             ASSERT_TRUE(frame->sendCommand(ids::FileClose));
         },
         "The database is closing: ", "its database was closed while another program held it", true},
        {"the window's close button", [](CMainFrame* frame) { frame->activeChildFrame()->close(); },
         "The database is closing: ", "its database was closed while another program held it", true},
        {"a unit-type change",
         [](CMainFrame* frame) {
             iniStore()->setParam("unittype", Variant(std::string("mnd")));
             ASSERT_TRUE(frame->sendCommand(ids::UnitTypeChanged));
         },
         "The unit type changes: ", "its database was held by another program when the unit type changed", false},
    };
    const std::string db = tmp.file("online.qdb");
    const std::string file = db + ".refused.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        configurePort("DEMO");
        CMainFrame* frame = startFrame({{"unittype", "kv"}});
        CZyntharDoc* doc = connectSimulatedProbe(frame, &testsupport::fasterClock<32>);
        ASSERT_NE(doc, nullptr);
        const CZynMFCOnlineDeviceInterface* control = frame->device().deviceControl();
        sqlite3* holder = nullptr;
        std::size_t waiting = 0;
        ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(frame, db, holder, waiting, false));
        // The hints the document's views get once the user answered (or the unit type changed).
        HintNotingView view;
        doc->addView(&view);
        view.noting = !c.asks;
        EndingWindowTexts window;
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
        // What waits when the question is asked; the status bar's line when the user is told.
        std::string question;
        std::string lineWhileTold;
        QLabel* pane = frame->statusPane(ids::StatusPaneResults);
        boxes.whileAsked = [&](const platform::MessageRequest& asked) {
            if (asked.buttons != platform::MessageButtons::YesNo) {
                lineWhileTold = pane->isHidden() ? std::string() : pane->text().toStdString();
                return;
            }
            question = english(40083) + "\n\n" + std::to_string(probe(frame)->recorder().pendingCount()) +
                       " result(s) wait to be stored in " + db +
                       ", which another program holds. The program tries once more for up to 2 seconds; what "
                       "still waits then is kept in " + file + ".";
            view.noting = true;
        };
        ASSERT_NO_FATAL_FAILURE(c.close(frame));
        ASSERT_TRUE(waitFor([&] { return frame->device().deviceControl() != control && !boxes.asked.empty(); }));
        if (c.asks) {
            ASSERT_FALSE(question.empty());
            EXPECT_EQ(boxes.asked.front().text, question);
        }
        const std::vector<RefusedResults::Record> kept = RefusedResults::read(file);
        ASSERT_GE(kept.size(), waiting);
        for (const RefusedResults::Record& r : kept) EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(boxes.asked.back().text, std::to_string(kept.size()) + " result(s) could not be stored in " + db +
                                               "; they are kept in " + file + ".");
        ASSERT_FALSE(window.shown.empty());
        for (const std::string& text : window.shown) EXPECT_TRUE(text.starts_with(c.window)) << text;
        // The closes ask; the document of a unit-type change stays and hears of the stop.
        const bool told = std::find(view.hints.begin(), view.hints.end(), int(CViewUpdateHint::MeasurementStopped)) !=
                          view.hints.end();
        EXPECT_EQ(told, !c.asks);
        // The status bar says it as the user is told, and ticks of the frame's timer later still.
        const std::string line =
            std::to_string(kept.size()) + " result(s) not stored, kept in " + file + ": " + c.reason;
        EXPECT_EQ(lineWhileTold, line);
        ASSERT_TRUE(waitFor(frameTicks(frame, 2)));
        EXPECT_FALSE(pane->isHidden());
        EXPECT_EQ(pane->text().toStdString(), line);
        release(holder);
        endProgram();
    }
}

// The other program lets the file go just before File > Close, while the probe measures and its
// results wait: Yes to closing during the transfer, and the close's last try stores them before
// the close ends (no timer of the recorder runs in between); nothing is set aside and nothing
// more is told.
TEST_F(DeviceShellTest, AFileFreedJustBeforeTheCloseHasTheWaitingResultsStoredByTheClosesLastTry) {
    const std::string db = tmp.file("online.qdb");
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    ASSERT_NE(connectSimulatedProbe(frame, &testsupport::fasterClock<32>), nullptr);
    CKavrelscopeControl* control = probe(frame);
    const int before = measurementsIn(db);
    sqlite3* holder = nullptr;
    std::size_t unused = 0;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(frame, db, holder, unused, false));
    const std::size_t waiting = control->recorder().pendingCount();
    ASSERT_GE(waiting, 3u);
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    release(holder);
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    EXPECT_GE(measurementsIn(db), before + static_cast<int>(waiting));
    EXPECT_FALSE(std::filesystem::exists(db + ".refused.txt"));
    EXPECT_EQ(boxes.asked.size(), 1u) << boxes.asked.back().text;  // the question only
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == nullptr; }));
    endProgram();
}

// A tox test names the analyser it identified; the online document follows the analyser's
// tox-test unit, not the analyser under the tox-test type.
TEST_F(DeviceShellTest, TheToxTestsAnalyserMakesTheDocumentFollowItsToxTestUnit) {
    CMainFrame* frame = startFrame({{"unittype", "vq"}});
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    auto* doc = dynamic_cast<CZyntharDoc*>(frame->getActiveDocument());
    ASSERT_NE(doc, nullptr);
    frame->device().onDeviceMessage(0, "vq", "MND-03-07");
    EXPECT_EQ(doc->getModel()->getUnitType(), "vq");
    EXPECT_EQ(doc->getModel()->getUnitName(), "VQ-03-07");
}

// File > Close of the tox test's document: the control may keep it open (its session under
// way), else it goes with the document and is made again once a database is open, with its
// device menu.
TEST_F(DeviceShellTest, TheToxTestsControlGoesWithItsDocumentAndComesBackWhenOneIsOpenAgain) {
    CMainFrame* frame = startFrame({{"unittype", "vq"}});
    // The automatic open shows the control's window.
    ASSERT_TRUE(waitFor([&] {
        auto* vq = dynamic_cast<VeqtalControl*>(frame->device().deviceControl());
        return frame->getActiveDocument() && vq && vq->getWindow() && vq->getWindow()->isVisible();
    }));
    const std::string db = frame->getActiveDocument()->getPathName();
    auto refusing = std::make_unique<ScriptedDevice>();
    refusing->agreesToClose = false;
    ScriptedDevice* control = refusing.get();
    frame->device().adoptDeviceControl(std::move(refusing), "vq");
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    EXPECT_EQ(control->closeQuestions, 1);
    EXPECT_EQ(frame->device().deviceControl(), control);
    ASSERT_NE(frame->getActiveDocument(), nullptr);

    control->agreesToClose = true;
    ASSERT_TRUE(frame->sendCommand(ids::FileClose));
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == nullptr; }));
    EXPECT_EQ(frame->device().deviceControl(), nullptr);

    ASSERT_NE(CZyntharApp::instance()->OpenDocumentFile(db), nullptr);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<VeqtalControl*>(frame->device().deviceControl()) != nullptr; }));
    // Made as at start, its window hidden: the device menu offers to show it.
    EXPECT_FALSE(frame->device().deviceControl()->getWindow()->isVisible());
    ASSERT_NE(openMenuOf(frame, ids::DeviceActionFirst), nullptr);
    QAction* show = frame->findCommandAction(ids::DeviceActionFirst);
    EXPECT_EQ(show->text().toStdString(), english(33459));  // "Show Veqtal Control"
    EXPECT_TRUE(show->isEnabled());
}

TEST_F(DeviceShellTest, WithoutADocumentTheAutomaticStartIsDropped) {
    configurePort("DEMO");
    CMainFrame* frame = startFrame({{"unittype", "kv"}, {"autostart", "true"}}, false);
    ASSERT_TRUE(waitFor([&] { return probe(frame) && probe(frame)->isConnected(-1); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->power().isAutostartPending());
    EXPECT_EQ(frame->power().autostartDelay(), nullptr);
    frame->power().OnAutostartMeasurement();
    EXPECT_EQ(frame->power().autostartDelay(), nullptr);
}

TEST_F(DeviceShellTest, IdleWorkKeepsTheSystemAwakeWhileBusyAndASuspendStopsTheMeasurement) {
    CMainFrame* frame = startFrame({}, false);
    auto owned = std::make_unique<RecordingPower>();
    RecordingPower* power = owned.get();
    frame->power().setPowerManagement(std::move(owned));
    auto device = std::make_unique<ScriptedDevice>();
    ScriptedDevice* fake = device.get();
    bool destroyed = false;
    fake->destroyed = &destroyed;
    frame->device().adoptDeviceControl(std::move(device), "kv");

    EXPECT_FALSE(frame->power().onIdle(0));
    EXPECT_TRUE(power->calls.empty());
    // An idle control: a suspend shows nothing and stops nothing.
    power->handler(CPowerManagementInterface::Suspend);
    EXPECT_EQ(frame->power().suspendAlerter(), nullptr);
    EXPECT_EQ(fake->stops, 0);

    fake->busy = true;
    frame->power().onIdle(0);
    frame->power().onIdle(0);
    EXPECT_EQ(power->calls, (std::vector<bool>{true, true}));
    EXPECT_TRUE(frame->power().isKeptAwake());
    power->handler(CPowerManagementInterface::Suspend);
    ASSERT_NE(frame->power().suspendAlerter(), nullptr);
    EXPECT_TRUE(dynamic_cast<CAlerter*>(frame->power().suspendAlerter())->isVisible());
    EXPECT_NE(dynamic_cast<CAlerter*>(frame->power().suspendAlerter())->plainText().find(english(33533)), std::string::npos);
    EXPECT_EQ(fake->stops, 1);
    power->handler(CPowerManagementInterface::Resume);
    EXPECT_NE(dynamic_cast<CAlerter*>(frame->power().suspendAlerter())->plainText().find(english(33534)), std::string::npos);

    fake->busy = false;
    frame->power().onIdle(0);
    EXPECT_EQ(power->calls.back(), false);
    EXPECT_FALSE(frame->power().isKeptAwake());

    // The log at its size limit: the warning shows once and goes when logging is back.
    ZynLogger::setByteCount(ZynLogger::byteLimit + 1);
    frame->power().onIdle(0);
    ASSERT_NE(frame->power().logFullWarning(), nullptr);
    EXPECT_TRUE(frame->power().logFullWarning()->isVisible());
    EXPECT_NE(frame->power().logFullWarning()->findChild<QLabel*>("2191")->text().toStdString().find(dataDir + "Error.log"),
              std::string::npos);
    ZynLogger::setByteCount(0);
    frame->power().onIdle(0);
    EXPECT_FALSE(frame->power().logFullWarning()->isVisible());

    // The system shuts down: the control goes without a stop.
    EXPECT_EQ(fake->stops, 1);
    power->handler(CPowerManagementInterface::SessionEnd);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
}

TEST_F(DeviceShellTest, StartsFollowTheUnitTypeAndTheMenusAndOptionsTheControl) {
    CMainFrame* frame = startFrame({{"unittype", "hdr"}});
    std::vector<ScriptedDevice*> made;
    frame->device().deviceControlFactory().registerControl({"kv", "hdr", "yxo"}, [&made](const DeviceControlContext&) {
        auto d = std::make_unique<ScriptedDevice>();
        made.push_back(d.get());
        return d;
    });
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() && frame->device().deviceControl(); }));
    CountingObserver observer;
    frame->device().addActiveDeviceObserver(&observer);
    frame->device().addActiveDeviceObserver(&observer);

    // F5 for a Hadrell starts under the probe code, which replaces the control first.
    EXPECT_EQ(frame->device().deviceUnitType(), "hdr");
    ASSERT_TRUE(frame->sendCommand(ids::AccF5));
    EXPECT_EQ(frame->device().deviceUnitType(), "kv");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made.back()->startModes, std::vector<int>{1});
    EXPECT_EQ(observer.count, 1);  // the new control, once
    ASSERT_TRUE(frame->sendCommand(ids::AccF6));
    EXPECT_EQ(made.back()->stops, 1);
    EXPECT_EQ(observer.count, 2);
    frame->device().removeActiveDeviceObserver(&observer);

    // An online analyser starts with the batch panel's options while the panel shows.
    iniStore()->setParam("unittype", Variant("yxo"));
    frame->sendCommand(ids::AccF5);
    EXPECT_EQ(made.back()->startModes, std::vector<int>{1});
    frame->panels().showToolBar("ToolBar_batch");
    frame->sendCommand(ids::AccF5);
    ASSERT_EQ(made.back()->requests.size(), 1u);
    EXPECT_EQ(made.back()->requests[0].kind, 1);
    frame->sendCommand(ids::DeviceCommandFirst + 3);
    EXPECT_EQ(made.back()->requests.back().kind, 3);
    EXPECT_EQ(made.back()->requests.back().index, 3);

    // Viewer mode starts nothing; an unknown type neither.
    std::size_t starts = made.back()->startModes.size();
    iniStore()->setParam("isViewerMode", Variant(true));
    frame->sendCommand(ids::AccF5);
    iniStore()->setParam("isViewerMode", Variant(false));
    EXPECT_FALSE(frame->measurement().canStopMeasurement());
    iniStore()->setParam("unittype", Variant("abc"));
    frame->sendCommand(ids::AccF5);
    frame->measurement().startActiveDeviceMeasurement();
    EXPECT_EQ(made.back()->startModes.size(), starts);

    // The calibration menu from the control's list.
    ScriptedDevice* device = made.back();
    device->calibrations = {{"Sensors", 0x10000}, {"Offsets", 1801}, {"Fingerprints", 0}};
    QMenu* menu = openMenuOf(frame, ids::CalibrationFirst);
    ASSERT_NE(menu, nullptr);
    QAction* first = frame->findCommandAction(ids::CalibrationFirst);
    EXPECT_EQ(first->text().toStdString(), "Sensors");
    EXPECT_TRUE(first->isChecked());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(frame->findCommandAction(ids::CalibrationFirst + 1)->isEnabled());
    EXPECT_FALSE(frame->findCommandAction(ids::CalibrationFirst + 2)->isEnabled());
    frame->sendCommand(ids::CalibrationFirst + 1);
    EXPECT_EQ(device->started, std::vector<int>{1801});
    device->calibrations.clear();
    emit menu->aboutToShow();
    EXPECT_EQ(first->text().toStdString(), english(33421));
    EXPECT_EQ(menu->actions().size(), 1);

    // Options flip between "1" and "0"; a missing one stays missing.
    device->options["activity"] = "1";
    frame->sendCommand(ids::Activity);
    EXPECT_EQ(device->options["activity"], "0");
    frame->sendCommand(ids::Activity);
    EXPECT_EQ(device->options["activity"], "1");
    frame->sendCommand(ids::CommentAtStart);
    EXPECT_EQ(device->options["commentonmstart"], "");
}

TEST_F(DeviceShellTest, WithoutAControlTheActiveDeviceAndItsSearchAnswerNothing) {
    CMainFrame* frame = startFrame({{"unittype", "null"}}, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->device().getActiveDevice(), nullptr);
    CZynSearchDeviceInterface* search = frame->device().getSearchDevice();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search, frame->device().getSearchDevice());
    EXPECT_EQ(search->getPortList(true), nullptr);
    EXPECT_FALSE(search->open("name:DEMO;baudrate:19200"));
    EXPECT_FALSE(search->pollConnection(nullptr));
    EXPECT_FALSE(search->addConnectionClient(nullptr));
    EXPECT_FALSE(search->isDeviceFound());
    EXPECT_EQ(search->getSearchStatusText(), "");
    EXPECT_EQ(search->getComPort(), "");
    for (platform::CommandId id : {ids::StartDeviceMeasurement, ids::StopDeviceMeasurement, ids::SetAirPressure,
                                   ids::DeviceCommand, ids::Activity, ids::ConnectComPort}) {
        EXPECT_FALSE(enabled(frame, id)) << id;
    }
    // Device information before any device message shows nothing.
    DeviceInfo info(12.0, 0.0);
    frame->device().onDeviceInfo(&info);
    EXPECT_EQ(statusText(frame), "");
}

TEST_F(DeviceShellTest, TheBatchPanelShowsTheDevicesOptionsAndItsTwoChecksReachTheStart) {
    CMainFrame* frame = startFrame({{"unittype", "yxo"}});
    ASSERT_TRUE(runScripted(frame, {"yxo"}));
    ScriptedDevice* device = scripted;
    CBatchToolbar* panel = frame->panels().batchPanel();
    ASSERT_NE(panel, nullptr);
    QToolBar* bar = frame->toolBarByLayoutName("ToolBar_batch");
    auto optionButtons = [&] {
        std::vector<platform::CommandId> out;
        for (QAction* a : bar->actions()) {
            const auto id = static_cast<platform::CommandId>(a->data().toULongLong());
            if (id >= ids::DeviceCommandFirst && id <= ids::DeviceCommandLast) out.push_back(id);
        }
        return out;
    };
    // The device's variant is the number of option buttons.
    for (int variant : {1, 7, 8, 3}) {
        device->variant = variant;
        frame->device().notifyActiveDeviceObservers();
        std::vector<platform::CommandId> expected;
        for (int i = 0; i < variant; ++i) expected.push_back(ids::DeviceCommandFirst + static_cast<platform::CommandId>(i));
        EXPECT_EQ(optionButtons(), expected) << variant;
    }
    // Both checks start checked: no option until one is unchecked; F5 passes them on.
    ASSERT_NE(panel->transmission(), nullptr);
    EXPECT_EQ(panel->transmission()->text().toStdString(), english(33529));
    EXPECT_EQ(panel->cleaning()->text().toStdString(), english(33530));
    EXPECT_FALSE(panel->getFirstOption());
    EXPECT_FALSE(panel->getSecondOption());
    frame->panels().showToolBar("ToolBar_batch");
    panel->cleaning()->click();
    EXPECT_FALSE(panel->getFirstOption());
    EXPECT_TRUE(panel->getSecondOption());
    frame->sendCommand(ids::AccF5);
    ASSERT_EQ(device->requests.size(), 1u);
    EXPECT_EQ(device->requests[0].kind, 1);
    EXPECT_FALSE(device->requests[0].firstOption);
    EXPECT_TRUE(device->requests[0].secondOption);
}

TEST_F(DeviceShellTest, TheAnalyserPanelShowsProgressAndTheConnectionPanelItsStateWithImages) {
    CMainFrame* frame = startFrame({{"unittype", "mnd"}}, false);
    // A scripted control: no line of a real one reports states in between.
    ASSERT_TRUE(runScripted(frame, {"mnd"}, false));
    // The analyser panel is the progress display of the device runs.
    FortschrittsanzeigeInterface* display = frame->device().getProgressDisplay();
    ASSERT_NE(display, nullptr);
    CMNDToolbar* panel = frame->panels().analyserPanel();
    ASSERT_NE(panel, nullptr);
    QToolBar* mnd = frame->toolBarByLayoutName("ToolBar_mnd");
    EXPECT_EQ(mnd->findChild<QProgressBar*>("33358"), panel->progressBar());
    EXPECT_EQ(mnd->findChild<QLabel*>("65535"), panel->statusText());
    // Ranges beyond 16 bits are kept.
    display->setRange(200000, 0);
    display->setPos(150000);
    EXPECT_EQ(panel->progressBar()->maximum(), 200000);
    EXPECT_EQ(panel->progressBar()->value(), 150000);
    display->setText("F0");
    EXPECT_EQ(panel->statusText()->text().toStdString(), "F0");
    // The same text again is not drawn again.
    panel->statusText()->setText("drawn over");
    display->setText("F0");
    EXPECT_EQ(panel->statusText()->text().toStdString(), "drawn over");
    display->setText("Fm");
    EXPECT_EQ(panel->statusText()->text().toStdString(), "Fm");

    // Every button with an image shows it; the device panels have large ones.
    for (const char* name : {"ToolBar", "ToolBar_kv", "ToolBar_mnd", "ToolBar_NaviPos", "ToolBar_MakroPanel"}) {
        QToolBar* bar = frame->toolBarByLayoutName(name);
        ASSERT_NE(bar, nullptr) << name;
        for (QAction* a : bar->actions()) {
            const auto id = static_cast<platform::CommandId>(a->data().toULongLong());
            if (id != 0 && !a->isSeparator()) {
                EXPECT_FALSE(a->icon().isNull()) << name << " " << id;
            }
        }
    }
    EXPECT_EQ(mnd->iconSize(), QSize(96, 45));
    EXPECT_EQ(frame->toolBarByLayoutName("ToolBar")->iconSize(), QSize(16, 16));

    // The connection state: searching animates, connected and unconnected show their images.
    const CDeviceSearchToolbar* state = frame->panels().connectionStatePanel();
    ASSERT_NE(state, nullptr);
    QAction* button = frame->findCommandAction(ids::ConnectionStateButton);
    frame->device().onConnectionState(nullptr, 1, "mnd", "");
    EXPECT_EQ(state->cycle().state(), 33504u);
    const QImage searching = button->icon().pixmap(16, 16).toImage();
    ASSERT_TRUE(waitFor([&] { return state->cycle().state() == 33506u; }));
    EXPECT_NE(button->icon().pixmap(16, 16).toImage(), searching);
    frame->device().onConnectionState(nullptr, 2, "mnd", "");
    EXPECT_EQ(state->cycle().state(), 33503u);
    EXPECT_EQ(button->text().toStdString(), english(90009));
    frame->device().onConnectionState(nullptr, 0, "mnd", "");
    EXPECT_EQ(state->cycle().state(), 33502u);
    EXPECT_EQ(button->text().toStdString(), english(90008));
}

TEST_F(DeviceShellTest, TheParameterSetMenuOffersTheDevicesSetsAndSelectsOne) {
    CMainFrame* frame = startFrame({{"unittype", "kv"}});
    ASSERT_TRUE(runScripted(frame, {"kv"}));
    ScriptedDevice* device = scripted;
    QAction* first = frame->findCommandAction(ids::ParameterSetFirst);
    ASSERT_NE(first, nullptr);
    QMenu* sets = nullptr;
    QMenu* parameters = nullptr;
    for (QMenu* m : frame->menuBar()->findChildren<QMenu*>()) {
        if (m->actions().contains(first)) sets = m;
    }
    ASSERT_NE(sets, nullptr);
    for (QMenu* m : frame->menuBar()->findChildren<QMenu*>()) {
        if (m->actions().contains(sets->menuAction())) parameters = m;
    }
    ASSERT_NE(parameters, nullptr);
    auto shownSets = [&] {
        emit parameters->aboutToShow();
        std::vector<std::pair<platform::CommandId, std::string>> out;
        if (!sets->menuAction()->isVisible()) return out;
        emit sets->aboutToShow();
        for (QAction* a : sets->actions()) {
            if (a->isVisible()) out.emplace_back(static_cast<platform::CommandId>(a->data().toULongLong()), a->text().toStdString());
        }
        return out;
    };
    device->sets = {"A", "B", "C", "D", "E"};
    EXPECT_EQ(shownSets().size(), 5u);
    // Three sets after five: exactly the three, with the first three commands.
    device->sets = {"Lake", "River", "Sea"};
    EXPECT_EQ(shownSets(), (std::vector<std::pair<platform::CommandId, std::string>>{
                               {33608, "Lake"}, {33609, "River"}, {33610, "Sea"}}));
    frame->sendCommand(33609);
    EXPECT_EQ(device->selected, std::vector<std::string>{"River"});
    // Without sets the entry goes, with the separator above it.
    device->withSets = false;
    EXPECT_TRUE(shownSets().empty());
    const QList<QAction*> items = parameters->actions();
    const qsizetype at = items.indexOf(sets->menuAction());
    ASSERT_GT(at, 0);
    EXPECT_FALSE(items[at - 1]->isVisible());
    frame->sendCommand(33608);
    EXPECT_EQ(device->selected.size(), 1u);
}

TEST_F(DeviceShellTest, AProbeStartsOnThePortWhereAnotherDeviceTypeAnswered) {
    configurePort("/dev/ttyS0");
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    CMainFrame* frame = startFrame({{"unittype", "wd"}}, false);
    ASSERT_TRUE(runScripted(frame, {"wd"}, false));
    ScriptedDevice* handheld = scripted;
    // The handheld's line on a port of its own finds a probe there.
    handheld->search.port = "/dev/ttyUSB3";
    EXPECT_EQ(frame->device().getFoundComPort(), "");
    frame->device().onConnectionState(frame->device().deviceControl(), 0, "kv", "KV-1");
    ASSERT_TRUE(waitFor([&] { return frame->device().deviceUnitType() == "kv"; }));
    ASSERT_NE(probe(frame), nullptr);
    EXPECT_EQ(frame->device().getFoundComPort(), "/dev/ttyUSB3");
    EXPECT_EQ(probe(frame)->getComPort(), "/dev/ttyUSB3");
}
