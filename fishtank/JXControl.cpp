#include "fishtank/JXControl.h"

#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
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

}  // namespace

JXControl::JXControl(QWidget* parent, const WindowFactory& makeWindow, CZynOnlineDeviceObserverInterface* observer,
                     CActiveDeviceInterface* activeDevice, PortListSource ports, JXClock clock)
    : m_observer(observer),
      m_activeDevice(activeDevice),
      m_self(std::make_shared<JXControl*>(this)),
      m_link(
          [tick = clock.tick](const std::string& text, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
              serial = nullptr;
              if (text.find(std::string("name:") + jxcmd::kDemoPort) != std::string::npos) {
                  return JXDemoConnectionFactory::create(tick);
              }
              auto line = std::make_unique<RS232Connection>();
              serial = line.get();
              return line;
          },
          std::move(ports),
          [this](int state, const std::string& type, const std::string& text) {
              if (m_observer) m_observer->onConnectionState(this, state, type, text);
          }),
      m_recorder([](DataEvent& event) {
          if (event.getUnitType() == jxcmd::kUnitType) event.addHandledBy("JXImporter");
      }) {
    m_recorder.setSession(this);
    m_page = std::make_unique<JXPage>(
        JXPageParts{m_link, m_recorder, *this, this, m_activeDevice, m_observer, [this] { return m_portName; },
                    [this](int command) { return m_post && m_post(command); }},
        std::move(clock));
    ZynDeviceSetting& settings = m_page->settings();
    if (settings.isFileLoaded() && settings.hasSingleParameter("COM")) {
        m_portName = settings.getSingleParameter("COM").getAsString("");
    }

    Window window = makeWindow ? makeWindow(parent, *this) : Window{};
    m_window = std::move(window.window);
    m_page->setClient(window.client);

    // What the dialog's initialisation did: the port of the settings, the averages, the timer.
    const std::string port = m_portName;
    if (!port.empty()) (void)open(connectionTextFor(port));
    m_page->begin();
}

JXControl::~JXControl() {
    *m_self = nullptr;
    m_self.reset();
    m_page->stopTimer();
    m_page->setClient(nullptr);
    m_window.reset();
    try {
        if (m_link.connection()) (void)m_link.send(jxcmd::kGoodbye);
    } catch (const YXOLiteException&) {
        // A line that went away takes no goodbye; logged by the thrower.
    }
    m_link.report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_link.detach();
    m_page->store().detach();
    m_recorder.setSession(nullptr);
    m_page.reset();
}

void JXControl::setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) {
    m_recorder.setDocument(std::move(document));
    m_page->store().attach();
}

TextResultSettings JXControl::getTextResultSettings() { return readTextResultSettings(m_page->settings()); }

bool JXControl::setTextResultSettings(const TextResultSettings& s) {
    return m_page->settings().isFileLoaded() && writeTextResultSettings(m_page->settings(), s);
}

void JXControl::setComPort(const std::string& port) {
    m_page->settings().setSingleParameter("COM", Variant(port));
    (void)m_page->settings().save();
}

// --- the connection ----------------------------------------------------------------------------------

const std::vector<std::string>* JXControl::getPortList(bool rescan) {
    m_portList = m_link.portList(rescan);
    return &m_portList;
}

bool JXControl::open(const std::string& settings) {
    m_portName.clear();
    m_link.stopWatching();
    const bool opened = m_link.open(settings);
    if (opened) m_portName = m_link.portName();
    m_page->lineOpened();
    return opened;
}

void JXControl::closeSearchConnection() {
    m_link.close();
    m_portName.clear();
    m_link.report(CConnectionState::Searching);
}

bool JXControl::isConnected(int) { return m_page->connected(); }

// --- run modes, actions, calibrations, parameters ----------------------------------------------------

void JXControl::startMeasurement(int) { m_page->start(); }

void JXControl::stopMeasurement() { m_page->stop(); }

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
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) {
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
        m_window->bringToFront();
        return true;
    }
    if (command == kIOTest && !isBusy()) {
        m_page->runIOTest();
        return true;
    }
    if (command == 2195 || command == 2196) return m_post && m_post(command);
    return false;
}

void JXControl::getCalibrations(std::vector<DeviceActionItem>& items) { m_page->calibrations(items); }

bool JXControl::startCalibration(int command) { return m_page->startCalibration(command); }

CParameterManagerModel* JXControl::getOnlineParameterManagerModel() { return m_page->lendParameters(); }

bool JXControl::releaseOnlineParameterManagerModel(CParameterManagerModel* model) {
    return m_page->takeParametersBack(model);
}
