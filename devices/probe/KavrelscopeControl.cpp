#include "devices/probe/KavrelscopeControl.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Connection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/KVDemoConnectionFactory.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "platform/Tick.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/TimedOnlineDeviceObserver.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

constexpr const char* kSource = "CKavrelscopeControl";
constexpr std::uint32_t kReadBudgetMs = 10;
constexpr std::size_t kResultLinesPerTick = 10;
constexpr int kCommandConnectComPort = 33434;

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// The leading unsigned numbers of a line, read in the C number format.
std::vector<unsigned> leadingNumbers(const std::string& line, std::size_t wanted) {
    std::vector<unsigned> numbers;
    const char* p = line.data();
    const char* end = p + line.size();
    while (numbers.size() < wanted) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || (next < end && *next != ' ' && *next != '\t' && *next != '\r')) break;
        numbers.push_back(v);
        p = next;
    }
    return numbers;
}

// The third number of "code parameter value".
bool valueOf(const std::string& line, unsigned& value) {
    std::vector<unsigned> n = leadingNumbers(line, 3);
    if (n.size() < 3) return false;
    value = n[2];
    return true;
}

// Days since 1899-12-30 of a calendar date; 0.0 when it is not a valid date.
double oleDateOf(unsigned year, unsigned month, unsigned day) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 100 || year > 9999) return 0.0;
    int y = static_cast<int>(year) - (month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int m = static_cast<int>(month);
    int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<int>(day) - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long daysSinceEpoch = static_cast<long>(era) * 146097 + doe - 719468;  // 1970-01-01
    return static_cast<double>(daysSinceEpoch) + 25569.0;
}

std::string kvSettingsPath() { return resolveUserFile(getUserDataDir() + "kv.xml"); }

}  // namespace

CKavrelscopeControl::CKavrelscopeControl(unsigned captionId, QWidget* parent, int selectedPage,
                                         CZynOnlineDeviceObserverInterface* observer,
                                         CActiveDeviceInterface* activeDevice, PortListSource ports, TickSource tick)
    : m_activeDevice(activeDevice),
      m_ports(std::move(ports)),
      m_tick(tick ? tick : &platform::tickCount),
      m_captionId(captionId) {
    if (observer) {
        m_timedObserver = std::make_unique<CTimedOnlineDeviceObserver>(observer, m_tick);
        m_observer = m_timedObserver.get();
    }
    m_clockMark = m_tick();
    m_window = new CKavrelscopeControlWindow(parent, captionId, selectedPage);
    m_window->onSearchDevice = [this] { searchDevice(); };
    m_window->onStart = [this] { startMeasurement(1); };
    m_window->onStop = [this] { stopMeasurement(); };
    m_timer = std::make_unique<QTimer>();
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { onTimer(); });
    m_timer->start(kTimerMs);
    std::string port = getComPort();
    if (!port.empty()) (void)open(makeConnectionText(port, 19200));
    updateWindow();
}

CKavrelscopeControl::~CKavrelscopeControl() {
    m_timer.reset();
    if (m_observer) report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_timedObserver.reset();
    delete m_window.data();
    m_protocol.reset();
    m_connection.reset();
}

// --- the link ------------------------------------------------------------------------------

const std::vector<std::string>* CKavrelscopeControl::getPortList(bool rescan) {
    m_portList = m_ports ? m_ports(rescan) : getComPortList(rescan);
    return &m_portList;
}

bool CKavrelscopeControl::open(const std::string& settings) {
    if (settings.empty()) {
        ZYN_LOG(LoggerInterface::STD, "CKavrelscopeControl::open", "leerer COM-Port übergeben");
        return false;
    }
    if (settings == m_connectionString) return true;
    setLinkState(CConnectionState::Unconnected);
    report(CConnectionState::Unconnected);
    m_step = 0;
    m_cycleStep = 0;
    m_portName.clear();
    m_unitName.clear();
    m_unitType.clear();
    m_connectionString = settings;
    if (m_protocol) m_protocol->setConnector(nullptr);
    m_connection.reset();
    if (settings.find("name:DEMO") == std::string::npos) {
        auto* line = new RS485Connection(new RS232Connection, true);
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
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) {
            if (auto* frame = dynamic_cast<platform::MdiFrameWindow*>(m_window ? m_window->parentWidget() : nullptr)) {
                frame->postCommand(kCommandConnectComPort);
            }
        }
    }
    if (m_connection) m_portName = m_connection->getSettings().name;
    if (m_protocol) {
        m_protocol->setConnector(m_connection.get());
    } else if (m_connection) {
        m_protocol = std::make_unique<StdAsciiTransportProtocol>(m_connection.get());
    }
    updateWindow();
    return opened;
}

bool CKavrelscopeControl::pollConnection(CZynSearchDeviceClientInterface* client) {
    if (!isConnected(-1)) {
        try {
            nextStep();
        } catch (const YXOLiteException&) {
            lostConnection();  // logged by the thrower
        }
        updateWindow();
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
    if (m_protocol) m_protocol->setConnector(nullptr);
    m_connection.reset();
    m_connectionString.clear();
    m_step = 0;
    m_measureStep = NotMeasuring;
    setLinkState(CConnectionState::Unconnected);
    report(1);
    updateWindow();
}

std::string CKavrelscopeControl::getComPort() {
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    return settings.hasSingleParameter("COM") ? settings.getSingleParameter("COM").getAsString("") : std::string();
}

void CKavrelscopeControl::setComPort(const std::string& port) {
    if (port.empty() || port == "DEMO") return;
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    settings.setSingleParameter("COM", Variant(port));
    if (!settings.save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::setComPort", "kv.xml konnte nicht gespeichert werden.");
    }
}

void CKavrelscopeControl::searchDevice() {
    if (!m_activeDevice) return;
    std::string port = m_activeDevice->searchComPort();
    if (!port.empty()) setComPort(port);
}

bool CKavrelscopeControl::sendCommand(const std::string& line) {
    if (!m_protocol || !m_connection) return false;
    return m_protocol->sendCmd(line, 0);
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
                    if (valueOf(line, v)) m_param704 = v;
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
                    if (!valueOf(line, v)) return true;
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
                if (valueOf(line, v) && (m_unitType == "kv" || m_unitType == "hdr")) {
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
                if (valueOf(line, v) && !m_unitType.empty()) {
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
    m_cycleStep = 0;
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
    report(CConnectionState::Connected);
    if (m_observer) m_observer->onDeviceMessage(0, m_unitType, m_unitName);
    if (m_autoStartPending && m_measureStep == NotMeasuring) {
        m_autoStartPending = false;
        m_resultLines.clear();
        m_measureStep = StartPending;
    }
}

void CKavrelscopeControl::lostConnection() {
    ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::lostConnection", "Verbindung zum Gerät verloren: " + m_portName);
    m_cycleStep = 0;
    m_step = 0;
    setLinkState(CConnectionState::Searching);
    report(CConnectionState::Searching);
}

// --- the timer ---------------------------------------------------------------------------

bool CKavrelscopeControl::linkHeldByOther() const { return m_currentClient != nullptr; }

void CKavrelscopeControl::onTimer() {
    if (m_inTick) return;
    m_inTick = true;
    try {
        if (!linkHeldByOther()) {
            if (!isConnected(-1)) {
                nextStep();
            } else {
                if (m_timedObserver) m_timedObserver->checkSilence();
                if (m_measureStep != NotMeasuring) {
                    measureStep();
                } else {
                    cycleStep();
                }
            }
        }
    } catch (const YXOLiteException&) {
        // Logged by the thrower; the link is checked again from the start.
        lostConnection();
    }
    m_inTick = false;
    updateWindow();
}

// While idle: battery voltage and probe clock, reported as device information.
void CKavrelscopeControl::cycleStep() {
    countDown();
    switch (m_cycleStep) {
        case 0:
            if (!sendCommand("146 4")) return lostConnection();
            m_countdown = 10;
            m_cycleStep = 1;
            break;
        case 1:
        case 2:
        case 3: {
            static const char* const expected[] = {"147 4 ", "101 ", "103 "};
            const char* prefix = expected[m_cycleStep - 1];
            bool got = false;
            readLines(kReadBudgetMs, [&](const std::string& line) {
                if (startsWith(line, "555 ")) {
                    m_countdown = 10;  // the probe is still reporting a measurement
                    return true;
                }
                if (!startsWith(line, prefix)) return true;
                std::vector<unsigned> n = leadingNumbers(line, 4);
                if (m_cycleStep == 1) {
                    std::string rest = line.substr(std::char_traits<char>::length(prefix));
                    double v = -1.0;
                    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
                    m_battery = ec == std::errc() ? v : -1.0;
                } else if (m_cycleStep == 2) {
                    m_deviceDate = n.size() == 4 ? oleDateOf(n[1], n[2], n[3]) : 0.0;
                    if (m_deviceDate < 25569.0) m_deviceDate = 25569.0;
                } else if (n.size() == 4) {
                    m_deviceDate += (n[1] * 3600.0 + n[2] * 60.0 + n[3]) / 86400.0;
                }
                got = true;
                return false;
            });
            if (got) {
                if (m_cycleStep == 1) {
                    (void)sendCommand("100");
                } else if (m_cycleStep == 2) {
                    (void)sendCommand("102");
                } else {
                    DeviceInfo info(m_battery, m_deviceDate, nullptr);
                    if (m_observer) m_observer->onDeviceInfo(&info);
                }
                m_countdown = 10;
                ++m_cycleStep;
            } else if (m_countdown == 0) {
                lostConnection();
            }
            break;
        }
        default:
            // A rest of one second between two rounds.
            if (m_countdown == 0) m_cycleStep = 0;
            break;
    }
}

void CKavrelscopeControl::measureStep() {
    if (m_measureStep == StartPending) {
        if (!sendCommand("140")) return lostConnection();
        m_measureStep = Measuring;
        return;
    }
    std::size_t taken = 0;
    readLines(kReadBudgetMs, [&](const std::string& line) {
        if (startsWith(line, "555 ")) {
            m_resultLines.push_back(line);
            return ++taken < kResultLinesPerTick;
        }
        if (startsWith(line, "141")) {
            stopMeasurement();
            return false;
        }
        return true;
    });
}

// --- device control --------------------------------------------------------------------------

bool CKavrelscopeControl::isBusy() { return m_measureStep != NotMeasuring; }

bool CKavrelscopeControl::isConnected(int connect) {
    bool connected = m_connectionState.getState() == CConnectionState::Connected;
    if (connect == 1 && !connected) {
        searchDevice();
        connected = m_connectionState.getState() == CConnectionState::Connected;
    }
    return connected;
}

void CKavrelscopeControl::startMeasurement(int mode) {
    m_requestedType = mode;
    if (mode != 0 && mode != 1 && mode != 2) return;
    if (!isConnected(-1)) {
        m_autoStartPending = true;
        // Mode 1 looks for the probe when no line is open to identify it on.
        if (mode == 1 && m_connectionString.empty()) {
            QMetaObject::invokeMethod(m_timer.get(), [this] { searchDevice(); }, Qt::QueuedConnection);
        }
        return;
    }
    if (isBusy()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControl::startMeasurement",
                "Cannot start measurement, device is busy already.");
        return;
    }
    m_resultLines.clear();
    m_measureStep = StartPending;
    updateWindow();
}

void CKavrelscopeControl::stopMeasurement() {
    m_autoStartPending = false;
    m_measureStep = NotMeasuring;
    m_cycleStep = 0;
    updateWindow();
}

bool CKavrelscopeControl::closeConnection() {
    bool idle = !isBusy();
    if (auto* frame = dynamic_cast<platform::MdiFrameWindow*>(m_window ? m_window->parentWidget() : nullptr)) {
        frame->postCommand(kPostHideWindow);
    } else if (m_window) {
        m_window->hide();
    }
    return idle;
}

TextResultSettings CKavrelscopeControl::getTextResultSettings() {
    TextResultSettings result;
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    if (settings.hasSingleParameter("textresultpath")) {
        result.path = settings.getSingleParameter("textresultpath").getAsString("");
    }
    if (settings.hasSingleParameter("textresultview")) {
        result.view = settings.getSingleParameter("textresultview").getAsString("");
    }
    if (settings.hasSingleParameter("textresultmaxage")) {
        result.maxAge = settings.getSingleParameter("textresultmaxage").getAsInt(0);
    }
    return result;
}

bool CKavrelscopeControl::setTextResultSettings(const TextResultSettings& value) {
    ZynDeviceSetting settings(kvSettingsPath(), nullptr);
    settings.setSingleParameter("textresultpath", Variant(value.path));
    settings.setSingleParameter("textresultview", Variant(value.view));
    settings.setSingleParameter("textresultmaxage", Variant(value.maxAge));
    return settings.save();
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
    if (!isConnected(-1)) items.push_back({CKavrelscopeControlWindow::text(kDemoMode), kDemoMode});
}

bool CKavrelscopeControl::performDeviceAction(int command) {
    command &= ~0x10000;
    if (command == kDemoMode) {
        (void)open(kDemoConnection);
        return true;
    }
    return false;
}

void CKavrelscopeControl::updateWindow() {
    if (!m_window) return;
    m_window->showState(m_unitName, m_portName, m_connectionState.getConStateDesc(), isBusy(),
                        m_resultLines.size());
}
