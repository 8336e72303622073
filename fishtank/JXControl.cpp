#include "fishtank/JXControl.h"

#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceRoleActions.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/io/IOManager.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXDemo.h"
#include "fishtank/JXStore.h"
#include "model/DataEvent.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrAnalogOutputs = 33539;
constexpr std::uint32_t kStrRelayOutputs = 33540;
constexpr std::uint32_t kStrIOTest = 33672;

std::string connectionTextFor(const std::string& port) { return "name:" + port + ";baudrate:19200"; }

// The page's polling machine identifies the monitor while it is not connected.
class CycleIdentification final : public DeviceIdentification {
public:
    explicit CycleIdentification(JXCycle& cycle) : m_cycle(cycle) {}
    void step() override { m_cycle.identifyStep(); }
    void restart() override { m_cycle.restart(); }

private:
    JXCycle& m_cycle;
};

// The monitor's calibrations, run by the page's dialogs.
class FishTankCalibrations final : public DeviceCalibrationsRole {
public:
    explicit FishTankCalibrations(JXPageDialogs& dialogs) : m_dialogs(dialogs) {}
    void getCalibrations(std::vector<DeviceActionItem>& items) override { m_dialogs.calibrations(items); }
    bool startCalibration(int command) override { return m_dialogs.startCalibration(command); }

private:
    JXPageDialogs& m_dialogs;
};

// The context with the clock's tick, where the clock has one.
DeviceControlContext withTick(DeviceControlContext context, TickSource tick) {
    if (tick) context.tick = tick;
    return context;
}

}  // namespace

JXControl::JXControl(const DeviceControlContext& context, const WindowFactory& makeWindow, JXClock clock)
    : DeviceControlCore(withTick(context, clock.tick),
                        {.connection = [tick = clock.tick ? clock.tick : context.tick](const std::string& text,
                                                           RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
                             serial = nullptr;
                             if (text.find(std::string("name:") + jxcmd::kDemoPort) != std::string::npos) {
                                 return JXDemoConnectionFactory::create(tick);
                             }
                             auto line = std::make_unique<RS232Connection>();
                             serial = line.get();
                             return line;
                         },
                         // The polling machine notices a silent monitor itself.
                         .silenceCheck = false,
                         .logName = "JXControl",
                         // The search opens each port and asks isConnected; the control keeps the line.
                         .takesClients = false,
                         // A port that does not open leaves the machine waiting; the search tries the next.
                         .asksForMissingPort = false}),
      m_self(std::make_shared<JXControl*>(this)),
      m_session([this] { return m_page ? m_page->store().databasePath() : std::string(); }) {
    recorder().setSession(&m_session);
    if (!clock.tick) clock.tick = context.tick;
    m_page = std::make_unique<JXPage>(
        JXPageParts{link(), recorder(), m_session, this, activeDevice(), observer(), [this] { return m_portName; },
                    [this](int command) { return postToMainWindow(command); },
                    [this](const std::string& name) {
                        linkIdentified(name);
                        storeUnit(jxcmd::kUnitType, name);
                    }},
        std::move(clock));
    identifyWith(std::make_unique<CycleIdentification>(m_page->cycle()));
    ZynDeviceSetting& settings = m_page->settings().file();
    if (settings.isFileLoaded() && settings.hasSingleParameter("COM")) {
        m_portName = settings.getSingleParameter("COM").getAsString("");
    }

    Window window = makeWindow ? makeWindow(context.parent, *this) : Window{};
    setWindow(std::move(window.window));
    m_page->liveState().setClient(window.client);

    // What the dialog's initialisation did: the port of the settings, the averages, the timer.
    const std::string port = m_portName;
    if (!port.empty()) (void)open(connectionTextFor(port));
    m_page->begin();

    JXPage& page = *m_page;
    // The monitor's parameter set read anew, with the settings of "jx.xml" beside it; lent
    // only in standby, connected and not lent already, and polling pauses while it is out.
    // Taken back, the edited settings are written to "jx.xml" and the monitor identified again.
    roles().parameters = std::make_unique<LentParameters>([&page] { return page.lendParameters(); },
                                                          [&page](CParameterManagerModel* m) { return page.takeParametersBack(m); });
    roles().calibrations = std::make_unique<FishTankCalibrations>(page.dialogs());
    roles().textResults = std::make_unique<SettingsFileTextResults>([&page] { return &page.settings().file(); });
    takeOnlineDocument(context);
}

JXControl::~JXControl() {
    *m_self = nullptr;
    m_self.reset();
    m_page->stopTimer();
    m_page->liveState().setClient(nullptr);
    setWindow(nullptr);
    try {
        if (link().connection()) (void)link().send(jxcmd::kGoodbye);
    } catch (const YXOLiteException&) {
        // A line that went away takes no goodbye; logged by the thrower.
    }
    leaveMainFrame();
    link().detach();
    m_page->store().detach();
    recorder().setSession(nullptr);
    m_page.reset();
}

void JXControl::setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) {
    DeviceControlCore::setOnlineDocument(std::move(document));
    m_page->store().attach();
}

void JXControl::setComPort(const std::string& port) {
    ZynDeviceSetting& settings = m_page->settings().file();
    settings.setSingleParameter("COM", Variant(port));
    (void)settings.save();
}

// --- the connection ----------------------------------------------------------------------------------

void JXControl::onOpened(const std::string&, bool opened) {
    m_portName = opened ? link().portName() : std::string();
    m_page->lineOpened();
}

bool JXControl::isConnected(int) { return m_page->connected(); }

// --- run modes, actions, calibrations, parameters ----------------------------------------------------

void JXControl::startMeasurement(int) { m_page->start(); }

void JXControl::stopMeasurement() { m_page->stop(); }

void JXControl::stopBeforeLastTry() { m_page->end(); }

int JXControl::getToolbarButtonMode() { return m_page->toolbarButtonMode(); }

JXAlarmInterface* JXControl::getAlarm(int kind) { return m_page->alarm(kind); }

void JXControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (isConnected(-1)) {
        items.push_back({instrumentText(kStrIOTest), m_page->runMode() == Standby ? kIOTest : 0});
    } else {
        items.push_back({instrumentText(kDemoMode), kDemoMode});
    }
    if (getWindow()) items.push_back({instrumentText(kShowPanel), kShowPanel});
    if (CIOManagerInterface* io = activeDevice() ? activeDevice()->getIOManager() : nullptr) {
        if (io->getAOutCount() > 0) items.push_back({instrumentText(kStrAnalogOutputs), 2195});
        if (io->getDOutCount() > 0) items.push_back({instrumentText(kStrRelayOutputs), 2196});
    }
}

bool JXControl::performDeviceAction(int command) {
    if (command == kDemoMode || command == (kDemoMode | 0x10000)) {
        (void)open(connectionTextFor(jxcmd::kDemoPort));
        return true;
    }
    command &= ~0x10000;
    if (command == kShowPanel && getWindow()) {
        window()->bringToFront();
        return true;
    }
    if (command == kIOTest && !isBusy()) {
        m_page->dialogs().runIOTest();
        return true;
    }
    if (command == 2195 || command == 2196) return postToMainWindow(command);
    return false;
}

