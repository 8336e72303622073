#include "devices/probe/KavrelscopeControl.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Connection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/SerialPort.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/probe/ProbeTexts.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "platform/Tick.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/TimedOnlineDeviceObserver.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

constexpr std::uint32_t kReadBudgetMs = 10;

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

using probecmd::answerValue;

std::string kvSettingsPath() { return resolveUserFile(getUserDataDir() + "kv.xml"); }

// The action menu of a connected probe: text id and command, in menu order.
struct Action {
    int command;
    bool needsDeleteFiles;
};
constexpr Action kActions[] = {{1823, false}, {1827, false}, {1131, false}, {1851, false}, {1018, false},
                               {1015, false}, {1822, false}, {2253, true},  {2241, false}};
// The text of an action's command.
std::uint32_t actionTextId(int command) {
    switch (command) {
        case 1823: return 33455;
        case 1827: return 33456;
        case 1131: return 33457;
        case 1851: return 33458;
        case 1018: return 33462;
        case 1015: return 33474;
        case 1822: return 33475;
        case 2253: return 33570;
        default: return 33565;
    }
}

}  // namespace

CKavrelscopeControl::CKavrelscopeControl(unsigned captionId, QWidget* parent, int selectedPage,
                                         CZynOnlineDeviceObserverInterface* observer,
                                         CActiveDeviceInterface* activeDevice, PortListSource ports, TickSource tick)
    : m_activeDevice(activeDevice), m_ports(std::move(ports)), m_tick(tick ? tick : &platform::tickCount) {
    if (observer) {
        m_timedObserver = std::make_unique<CTimedOnlineDeviceObserver>(observer, m_tick);
        m_observer = m_timedObserver.get();
    }
    m_clockMark = m_tick();
    m_mainPage = std::make_unique<CKavrelscopeControlMain>(this, m_observer, m_tick);
    (void)selectedPage;  // one page
    m_window = new CKavrelscopeControlWindow(parent, captionId, this);
    m_mainPage->setClient(m_window);
    m_mainPage->initialize();
}

CKavrelscopeControl::~CKavrelscopeControl() {
    if (m_observer) report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_timedObserver.reset();
    if (m_mainPage) m_mainPage->setClient(nullptr);
    delete m_window.data();
    m_mainPage.reset();
    m_protocol.reset();
    m_connection.reset();
}

void CKavrelscopeControl::setOnlineDocument(std::unique_ptr<CProbeOnlineDocumentInterface> document) {
    m_onlineDocument = std::move(document);
}

std::string CKavrelscopeControl::getOnlineDatabasePath() const {
    return m_onlineDocument ? m_onlineDocument->getOnlineDatabasePath() : std::string();
}

bool CKavrelscopeControl::postToMainWindow(int command) {
    auto* frame = dynamic_cast<platform::MdiFrameWindow*>(m_window ? m_window->parentWidget() : nullptr);
    if (!frame) return false;
    frame->postCommand(command);
    return true;
}

// --- the link ------------------------------------------------------------------------------

const std::vector<std::string>* CKavrelscopeControl::getPortList(bool rescan) {
    m_portList = m_ports ? m_ports(rescan) : getComPortList(rescan);
    return &m_portList;
}

bool CKavrelscopeControl::open(const std::string& settings) {
    m_watchedConnection.clear();
    m_resumeType = -1;
    return openLine(settings, true);
}

bool CKavrelscopeControl::openLine(const std::string& settings, bool askOnFailure) {
    if (settings.empty()) {
        ZYN_LOG(LoggerInterface::STD, "CKavrelscopeControl::open", "leerer COM-Port übergeben");
        return false;
    }
    if (settings == m_connectionString) return true;
    setLinkState(CConnectionState::Unconnected);
    report(CConnectionState::Unconnected);
    m_step = 0;
    m_portName.clear();
    m_unitName.clear();
    m_unitType.clear();
    m_connectionString = settings;
    if (m_protocol) m_protocol->setConnector(nullptr);
    m_serial = nullptr;
    m_connection.reset();
    if (settings.find("name:DEMO") == std::string::npos) {
        m_serial = new RS232Connection;
        auto* line = new RS485Connection(m_serial, true);
        line->setAddress('\r', 5);
        m_connection.reset(line);
    } else {
        CKVDemoConnectionFactory demo(m_tick);
        m_connection.reset(demo.create());
    }
    bool opened = false;
    if (m_connection) {
        try {
            opened = m_connection->open(settings);
        } catch (const YXOLiteException&) {
            opened = false;  // logged by the thrower
        }
    }
    if (!opened) {
        m_connectionString.clear();
        std::string name = m_connection ? m_connection->getSettings().name : std::string();
        const std::vector<std::string>& ports = *getPortList(false);
        if (askOnFailure && std::find(ports.begin(), ports.end(), name) == ports.end())
            (void)postToMainWindow(kPostConnectComPort);
    }
    if (m_connection) m_portName = m_connection->getSettings().name;
    if (m_protocol) {
        m_protocol->setConnector(m_connection.get());
    } else if (m_connection) {
        m_protocol = std::make_unique<StdAsciiTransportProtocol>(m_connection.get());
    }
    return opened;
}

bool CKavrelscopeControl::pollConnection(CZynSearchDeviceClientInterface* client) {
    if (handleLineLoss()) return false;
    if (!m_watchedConnection.empty()) watchForPort();
    if (!isConnected(-1)) {
        try {
            nextStep();
        } catch (const YXOLiteException&) {
            // Logged by the thrower.
            if (!handleLineLoss()) restartIdentification();
        }
        return false;
    }
    if (m_timedObserver) m_timedObserver->checkSilence();
    return client == m_currentClient;
}

bool CKavrelscopeControl::addConnectionClient(CZynSearchDeviceClientInterface* client) {
    if (m_currentClient && m_currentClient != client) return false;
    m_currentClient = client;
    return true;
}

void CKavrelscopeControl::removeConnectionClient(CZynSearchDeviceClientInterface* client) {
    if (client != m_currentClient) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::removeConnectionClient",
                "unerwartete Instanz eines ConnectionClients");
    }
    m_currentClient = nullptr;
}

std::string CKavrelscopeControl::getSearchStatusText() { return m_connectionState.getConStateDesc(); }

void CKavrelscopeControl::closeSearchConnection() {
    if (m_mainPage && m_mainPage->isMeasuring()) m_mainPage->OnStopMeasurement();
    if (m_protocol) m_protocol->setConnector(nullptr);
    m_serial = nullptr;
    m_connection.reset();
    m_watchedConnection.clear();
    m_resumeType = -1;
    m_connectionString.clear();
    m_step = 0;
    setLinkState(CConnectionState::Unconnected);
    report(CConnectionState::Searching);
}

std::string CKavrelscopeControl::getComPort() {
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    return settings.hasSingleParameter("COM") ? settings.getSingleParameter("COM").getAsString("") : std::string();
}

void CKavrelscopeControl::setComPort(const std::string& port) {
    if (port.empty()) return;
    if (m_mainPage) {
        (void)m_mainPage->rememberPort(port);
        return;
    }
    if (port == "DEMO") return;
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    settings.setSingleParameter("COM", Variant(port));
    if (!settings.save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::setComPort", "kv.xml konnte nicht gespeichert werden.");
    }
}

std::string CKavrelscopeControl::searchComPort() { return m_activeDevice ? m_activeDevice->searchComPort() : std::string(); }

std::string CKavrelscopeControl::getPortFromConnectionString() const {
    const std::string key = "name:";
    std::size_t at = m_connectionString.find(key);
    if (at == std::string::npos) return {};
    std::string rest = m_connectionString.substr(at + key.size());
    return rest.substr(0, rest.find(';'));
}

bool CKavrelscopeControl::sendCommand(const std::string& line, int option) {
    if (!m_protocol || !m_connection) return false;
    return m_protocol->sendCmd(line, option);
}

void CKavrelscopeControl::getAnswer(std::string& line, std::uint32_t& budgetMs) {
    if (!m_protocol || !m_connection) {
        budgetMs = 0;
        return;
    }
    m_protocol->getAnswer(line, budgetMs);
}

bool CKavrelscopeControl::drainAnswers() {
    std::uint32_t budget = 100;
    int counter = 15;
    std::string line;
    do {
        line.clear();
        getAnswer(line, budget);
        --counter;
    } while (!line.empty() && counter >= 0);
    return counter != 0;
}

void CKavrelscopeControl::readLines(std::uint32_t budgetMs, const std::function<bool(const std::string&)>& take) {
    if (!m_protocol || !m_connection) return;
    std::uint32_t remaining = budgetMs;
    while (remaining > 0) {
        std::string line;
        m_protocol->getAnswer(line, remaining);
        if (line.empty()) continue;
        if (!take(line)) break;
    }
}

void CKavrelscopeControl::setLinkState(int state) { m_connectionState.setState(state); }

void CKavrelscopeControl::report(int state, const std::string& unitType, const std::string& unitText) {
    if (m_observer) m_observer->onConnectionState(this, state, unitType, unitText);
}

void CKavrelscopeControl::restartIdentification() {
    setLinkState(CConnectionState::Searching);
    report(CConnectionState::Searching);
}

bool CKavrelscopeControl::lineLost() { return m_serial && (m_serial->isLost() || !m_serial->checkLine()); }

bool CKavrelscopeControl::handleLineLoss() {
    if (!lineLost()) return false;
    const bool measuring = m_mainPage && m_mainPage->isMeasuring();
    ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::handleLineLoss",
            "connection lost: " + m_portName + (measuring ? ", Messung beendet" : "") + "; warte auf das Gerät");
    m_resumeType = measuring ? (m_requestedType >= 0 ? m_requestedType : 1) : -1;
    if (m_mainPage) m_mainPage->onLineLost();
    m_watchedConnection = m_connectionString;
    m_connectionString.clear();
    // The next line starts with an empty receive buffer.
    m_protocol.reset();
    m_serial = nullptr;
    m_connection.reset();
    m_step = 0;
    setLinkState(CConnectionState::Unconnected);
    report(CConnectionState::Unconnected);
    return true;
}

std::string CKavrelscopeControl::getWatchedPort() const {
    std::string name;
    std::int32_t rate = 0;
    if (m_watchedConnection.empty()) return {};
    try {
        parseConnectionText(m_watchedConnection, name, rate);
    } catch (const YXOLiteException&) {
        return {};
    }
    return name;
}

void CKavrelscopeControl::watchForPort() {
    const std::string port = getWatchedPort();
    if (port.empty() || ::access(serialport::devicePath(port).c_str(), F_OK) != 0) return;
    const std::string settings = m_watchedConnection;
    if (!openLine(settings, false)) return;  // not usable yet: the next poll tries again
    m_watchedConnection.clear();
    ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::watchForPort", "Port wieder da: " + port + ", Gerät wird erkannt");
}

void CKavrelscopeControl::countDown() {
    std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

// --- identification ------------------------------------------------------------------------

void CKavrelscopeControl::nextStep() {
    countDown();
    int state = m_connectionState.getState();
    switch (m_step) {
        case 0:
            if (state < CConnectionState::Connected && !m_connectionString.empty()) {
                m_step = 1;
            } else if (state == CConnectionState::UnknownDevice && m_countdown == 0) {
                setLinkState(CConnectionState::Searching);
                report(CConnectionState::Searching);
            }
            break;
        case 1:
            if (m_portName.empty()) {
                m_step = 0;
                break;
            }
            setLinkState(CConnectionState::Searching);
            report(CConnectionState::Searching);
            (void)sendCommand("000");
            m_countdown = 10;
            m_step = 2;
            break;
        case 2:
        case 3: {
            bool answered = false;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                if (!startsWith(line, "001")) return true;
                answered = true;
                return false;
            });
            int next = answered ? 23 : m_step;
            if (m_countdown == 0) {
                if (m_step == 2) {
                    (void)sendCommand("000");
                    m_countdown = 20;
                    next = 3;
                } else {
                    next = 0;
                }
            }
            m_step = next;
            break;
        }
        case 23:
            (void)sendCommand("134 704");
            m_countdown = 5;
            m_step = 22;
            break;
        case 22: {
            int next = 22;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                unsigned v = 0;
                if (startsWith(line, "135 704 ")) {
                    if (answerValue(line, v)) m_param704 = v;
                    next = 24;
                }
                return true;
            });
            m_step = m_countdown == 0 ? 24 : next;
            break;
        }
        case 24:
            (void)sendCommand("134 476");
            m_countdown = 10;
            m_step = 21;
            break;
        case 21: {
            int next = 21;
            readLines(2 * kReadBudgetMs, [&](const std::string& line) {
                std::string other;
                if (startsWith(line, "801")) {
                    other = "jx";
                } else if (startsWith(line, "135 476 ")) {
                    unsigned v = 0;
                    if (!answerValue(line, v)) return true;
                    m_param476 = v;
                    if (v & 0x2000u) {
                        other = (v & 0x4000u) ? "gw" : "wd";
                    } else if (v & 0x0001u) {
                        other = (v & 0x1000u) ? "mnd" : "yxo";
                    } else {
                        m_unitType = (m_param704 & 1u) ? "hdr" : "kv";
                        next = 14;
                        return false;
                    }
                } else {
                    return true;
                }
                m_unitType = other;
                setLinkState(CConnectionState::UnknownDevice);
                report(CConnectionState::Unconnected, other, m_portName);
                m_countdown = 30;
                next = 0;
                return false;
            });
            m_step = (m_countdown == 0 && next == 21) ? 0 : next;
            break;
        }
        case 14:
            (void)sendCommand("134 6");
            m_countdown = 10;
            m_step = 15;
            break;
        case 15: {
            int next = 15;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                if (!startsWith(line, "135 6 ")) return true;
                m_deleteFilesSupported = false;
                unsigned v = 0;
                next = 20;
                if (answerValue(line, v) && (m_unitType == "kv" || m_unitType == "hdr")) {
                    m_deleteFilesSupported = v >= 262;
                    next = v >= 265 ? 16 : 20;
                }
                return false;
            });
            m_step = m_countdown == 0 ? 0 : next;
            break;
        }
        case 16:
            (void)sendCommand("312");
            m_countdown = 20;
            m_step = 17;
            m_parameterSetNames.clear();
            break;
        case 17: {
            int next = 17;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                if (startsWith(line, "801 ") || startsWith(line, "313 ")) {
                    next = 20;
                    return false;
                }
                // The probe speaks Windows-1252.
                if (startsWith(line, "315 ")) m_parameterSetNames.push_back(CWinNLSHelper().acpToUtf8(line.substr(4)));
                return true;
            });
            m_step = m_countdown == 0 ? 20 : next;
            break;
        }
        case 20:
            (void)sendCommand("134 9");
            m_countdown = 10;
            m_step = 19;
            break;
        case 19: {
            bool done = false;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                if (!startsWith(line, "135 9 ")) return true;
                unsigned v = 0;
                if (answerValue(line, v) && !m_unitType.empty()) {
                    identified(v);
                    done = true;
                }
                return false;
            });
            if (m_countdown == 0 && !done) m_step = 0;
            break;
        }
        default:
            m_step = 0;
            m_countdown = 0;
            break;
    }
}

void CKavrelscopeControl::identified(unsigned serial) {
    char name[32];
    std::snprintf(name, sizeof name, m_unitType == "hdr" ? "HDR-%02u-%02u" : "KV-%02u-%02u", serial / 100,
                  serial % 100);
    m_unitName = name;
    setLinkState(CConnectionState::Connected);
    report(CConnectionState::Connected);
    // The configured device type is changed only by the user: a probe of the other type
    // is reported, and the main frame asks.
    ZynParameterPool* ini = iniStore();
    std::string configured = ini->getParam("unittype").getAsString("null");
    if (configured != m_unitType) {
        report(CConnectionState::Unconnected, m_unitType, m_unitName);
    } else {
        ini->setParam("unitname", Variant(m_unitName));
        if (!ini->save()) {
            ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::identified",
                    "ParameterPool konnten nicht ordnungsgemäß gespeichert werden.");
        }
    }
    if (m_observer) m_observer->onDeviceMessage(0, m_unitType, m_unitName);
    // Back after a lost line: the measurement that ran starts again, as the automatic start
    // would start it.
    if (m_resumeType >= 0 && configured == m_unitType) {
        const int type = m_resumeType;
        m_resumeType = -1;
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::identified", "Messung wird nach Verbindungsverlust fortgesetzt");
        startMeasurement(type);
    }
}

// --- device control --------------------------------------------------------------------------

bool CKavrelscopeControl::isBusy() { return m_mainPage && m_mainPage->isBusy(); }

bool CKavrelscopeControl::isConnected(int connect) {
    bool connected = m_connectionState.getState() == CConnectionState::Connected;
    if (connect == 1 && !connected && m_mainPage) {
        (void)m_mainPage->onCommand(CKavrelscopeControlMain::SearchDevice);
        connected = m_connectionState.getState() == CConnectionState::Connected;
    }
    return connected;
}

void CKavrelscopeControl::startMeasurement(int type) {
    if (getOnlineDatabasePath().empty()) {
        m_requestedType = -1;
        return;
    }
    m_requestedType = type;
    bool connected = isConnected(-1);
    if (type == 0 || type == 2) {
        if (!connected) {
            m_autoStartPending = true;
        } else if (m_mainPage) {
            m_mainPage->postCommand(CKavrelscopeControlMain::StartMeasurementCmd);
        }
    } else if (type == 1 && m_mainPage) {
        if (!connected) {
            m_autoStartPending = true;
            m_mainPage->attachImportModel();
        }
        m_mainPage->postCommand(CKavrelscopeControlMain::StartMeasurementCmd);
    }
}

void CKavrelscopeControl::stopMeasurement() {
    if (m_mainPage) m_mainPage->OnStopMeasurement();
}

bool CKavrelscopeControl::doIdleProcessing() { return m_mainPage && m_mainPage->doIdleProcessing(); }

bool CKavrelscopeControl::closeConnection() {
    bool idle = !isBusy();
    if (!postToMainWindow(kPostHideWindow) && m_window) m_window->hide();
    return idle;
}

void CKavrelscopeControl::setAirPressure() {
    if (m_mainPage) m_mainPage->postCommand(CKavrelscopeControlMain::Airpressure);
}

void CKavrelscopeControl::importDeviceData() {
    if (!m_mainPage) return;
    if (!isConnected(-1)) (void)m_mainPage->onCommand(CKavrelscopeControlMain::SearchDevice);
    m_mainPage->postCommand(CKavrelscopeControlMain::ReadParamsAndData);
}

void CKavrelscopeControl::editDeviceParameters() {
    if (!m_mainPage) return;
    if (!isConnected(-1)) (void)m_mainPage->onCommand(CKavrelscopeControlMain::SearchDevice);
    m_mainPage->postCommand(CKavrelscopeControlMain::EditParams);
}

bool CKavrelscopeControl::hasFeature(int feature) { return m_mainPage && m_mainPage->supportsFeature(feature); }

TextResultSettings CKavrelscopeControl::getTextResultSettings() {
    return m_mainPage ? m_mainPage->getTextResultSettings() : TextResultSettings();
}

bool CKavrelscopeControl::setTextResultSettings(const TextResultSettings& settings) {
    return m_mainPage && m_mainPage->setTextResultSettings(settings);
}

bool CKavrelscopeControl::selectDeviceParameterSet(const std::string& name) {
    if (!isConnected(-1)) return false;
    try {
        (void)sendCommand("134 1011 " + CWinNLSHelper().utf8ToAcp(name));
    } catch (const YXOLiteException&) {
        return false;
    }
    return true;
}

QWidget* CKavrelscopeControl::getWindow() { return m_window; }

void CKavrelscopeControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (!m_mainPage) return;
    if (!isConnected(-1)) {
        items.push_back({probeText(kDemoMode), kDemoMode});
        return;
    }
    const bool busy = isBusy();
    for (const Action& a : kActions) {
        if (a.needsDeleteFiles && !m_deleteFilesSupported) continue;
        int command = 0;
        if (!busy) command = a.command | (m_mainPage->isCheckBoxSet(a.command) ? 0x10000 : 0);
        items.push_back({probeText(actionTextId(a.command)), command, CKavrelscopeControlMain::isCheckBox(a.command)});
    }
}

bool CKavrelscopeControl::performDeviceAction(int command) {
    command &= ~0x10000;
    if (command == kDemoMode) {
        (void)open(kDemoConnection);
        return true;
    }
    if (!m_mainPage || isBusy()) return false;
    for (const Action& a : kActions) {
        if (a.command != command) continue;
        if (!m_mainPage->toggleCheckBox(command)) (void)m_mainPage->onCommand(command);
        return true;
    }
    return false;
}
