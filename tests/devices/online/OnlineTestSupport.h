#pragma once
// The fixture of the online analyser tests: a data folder of its own, the Qt application,
// the main frame's active-device service and the control's window as recorders.

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/frame/FrameFakes.h"
#include "comm/SettledLine.h"
#include "devices/frame/ScriptedConnection.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/UnitTests.h"
#include "devices/online/YXOControl.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "model/ModelTestSupport.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynModelSessionHandler.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/BlackListManager.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/QtTestApp.h"
#include "platform/MessageBox.h"
#include "services/Fortschrittsanzeige.h"

namespace onlinetest {

using framefakes::Report;
using Observer = framefakes::FakeObserver;
using ActiveDevice = framefakes::FakeActiveDevice;

// The main frame's progress display: the last position and every text it was told.
class ProgressPanel : public FortschrittsanzeigeInterface {
public:
    void setRange(unsigned, int) override {}
    void setPos(int pos) override { position = pos; }
    void setStepText(int, unsigned, unsigned) override {}
    void setText(const std::string& text) override {
        if (texts.empty() || texts.back() != text) texts.push_back(text);
    }
    void setStep(int) override {}
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override {}
    void setBusy(bool) override {}
    int position = -1;
    std::vector<std::string> texts;
};

// The user's answer to every message box, with the texts shown.
class MessageRecorder : public platform::MessageBoxInterface {
public:
    MessageRecorder() : m_previous(platform::setMessageBoxAnswerer(this)) {}
    ~MessageRecorder() override { platform::setMessageBoxAnswerer(m_previous); }
    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        texts.push_back(request.text);
        return platform::safeAnswer(request.buttons);
    }
    std::vector<std::string> texts;

private:
    platform::MessageBoxInterface* m_previous;
};

// The control's window as a recorder; the tests play the user in the two test dialogs.
class Client : public COnlineControlClientInterface {
public:
    void runCleaningTest(CCleaningDeviceInterface* unit) override {
        ++cleaningTests;
        if (onCleaningTest) onCleaningTest(unit);
    }
    void runPumpTest(CPumpDeviceInterface* pump) override {
        ++pumpTests;
        if (onPumpTest) onPumpTest(pump);
    }
    void showHardwareError(std::uint32_t textId) override { errors.push_back(textId); }
    void showSkipActivity() override { ++skipNotices; }
    void stateChanged() override {}
    bool runCommentDialog(DBConnection*, std::vector<CommentEntry>& fields) override {
        ++commentDialogs;
        if (!commentAnswer) return false;
        fields = *commentAnswer;
        return true;
    }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    int runCalibration(const OnlineCalibration& calibration) override {
        calibrations.push_back(calibration);
        return onCalibration ? onCalibration(calibration) : 0;
    }
    void showParamUtility(bool show) override { utilityShown = show; }
    std::string askDumpFile(bool) override { return dumpFile; }
    std::vector<OnlineCalibration> calibrations;
    std::function<int(const OnlineCalibration&)> onCalibration;
    bool utilityShown = false;
    std::string dumpFile;
    std::optional<std::vector<CommentEntry>> commentAnswer;
    std::vector<std::string> alerts;
    int commentDialogs = 0;
    std::function<void(CCleaningDeviceInterface*)> onCleaningTest;
    std::function<void(CPumpDeviceInterface*)> onPumpTest;
    int cleaningTests = 0;
    int pumpTests = 0;
    int skipNotices = 0;
    std::vector<std::uint32_t> errors;
};

// The document names each error code ("document error <code>").
class TestDocument : public framefakes::FakeDocument {
public:
    explicit TestDocument(std::string path) : FakeDocument(std::move(path)) { namesErrors = true; }
};

// The simulated analyser's answers come a hundred times as fast as on a serial line.
inline constexpr auto fastPaceClock = &testsupport::fasterClock<100>;

class OnlineTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_online");
        ModelTest::SetUp();
    }
    void TearDown() override {
        ZynModelSessionHandler::destroyInstance();
        ZynModelSessionHandler::clearCalculatorFactories();
        ZynDBSessionManager::destroyInstance();
        ZynAppControler::destroyInstance();
        CBlackListManager::destroyInstance();
        ZynParameterPool::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }
    std::string dataFile(const std::string& name) const { return dataDir + name; }
    std::unique_ptr<YXOControl> makeControl(const std::string& type, TickSource tick = nullptr) {
        return makeControl(DeviceControlContext{.unitType = type, .tick = tick});
    }
    // A control whose lines lead to a peer counted in `traffic`: the peer's answers take no time
    // on the control's clocks (testsupport::SettledLine), whose steps count on `tick`. The line
    // is not watched for its loss.
    std::unique_ptr<YXOControl> makeSettledControl(const std::string& type, TickSource tick,
                                                   std::shared_ptr<testsupport::LineTraffic> traffic) {
        auto control = makeControl(DeviceControlContext{
            .unitType = type, .tick = tick, .connection = [traffic](const std::string&) -> std::unique_ptr<CConnectionInterface> {
                return std::make_unique<testsupport::SettledLine>(traffic);
            }});
        // A transfer's progress comes, however late a busy machine lets the peer's blocks through.
        control->importer().device().link().timeouts().transferStallMs = testsupport::kEventBoundMs;
        return control;
    }
    // A control on a scripted line (every connection text opens it) whose waits, and those of its
    // import, count on the test clock: an unanswered command costs no real time. Its steps count
    // on `tick` (null: the real clock).
    std::unique_ptr<YXOControl> makeScriptedControl(const std::string& type, framefakes::ScriptedConnection::Script script,
                                                    framefakes::ScriptedConnection*& line, TickSource tick = nullptr) {
        auto control = makeControl(DeviceControlContext{
            .unitType = type,
            .tick = tick,
            .lineClock = framefakes::TestClock::line(),
            .connection = [script = std::move(script), &line](const std::string&) -> std::unique_ptr<CConnectionInterface> {
                auto made = std::make_unique<framefakes::ScriptedConnection>(script);
                line = made.get();
                return made;
            }});
        control->importer().device().link().setClock(framefakes::TestClock::line());
        return control;
    }
    // A control whose simulated analyser paces its answers on the test clock, on which the
    // control's and its import's waits count too: the line's time passes only while they wait,
    // never in real time. Its steps count on `tick`.
    std::unique_ptr<YXOControl> makeTestLineControl(const std::string& type, TickSource tick) {
        auto control = makeControl(DeviceControlContext{.unitType = type, .tick = tick, .lineClock = framefakes::TestClock::line()});
        control->setDemoPaceClock(&framefakes::TestClock::now);
        KvfDeviceLink& link = control->importer().device().link();
        link.setClock(framefakes::TestClock::line());
        link.timeouts().transferPause = [](std::uint32_t ms) { framefakes::TestClock::advance(ms); };
        return control;
    }
    std::unique_ptr<YXOControl> makeControl(DeviceControlContext context) {
        context.observer = &observer;
        context.activeDevice = &activeDevice;
        context.ports = [](bool) { return std::vector<std::string>{}; };
        auto control = std::make_unique<YXOControl>(context, YXOControl::WindowFactory{});
        control->setClient(&client);
        control->setTimerInterval(20);  // the link's waits count the clock's milliseconds
        control->setDemoPaceClock(fastPaceClock);
        control->importer().device().link().timeouts().transferPause = &testsupport::fasterPause<20>;
        return control;
    }
    bool spin(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
        return testsupport::spinUntil(condition, boundMs);
    }

    Observer observer;
    ActiveDevice activeDevice;
    Client client;
};

}  // namespace onlinetest
