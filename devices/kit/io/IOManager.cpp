/*
 * Opens the IO port and the MCU port, scans each for modules and lines their channels up in two
 * tables, so that a channel number is an index into a table. Output commands look up the module
 * there and run through guarded, which turns an exception into a lost line and false. checkLines
 * sees that mark, waits out the retry period and connects the ports anew. The watchdog and sample
 * relays are driven from the lists built out of the channel records.
 */
#include "devices/kit/io/IOManager.h"

#include <cstdio>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/ConnectionState.h"
#include "devices/kit/io/ADAM4000.h"
#include "devices/kit/io/TcpSerialConnection.h"
#include "platform/Tick.h"

namespace {

constexpr const char* kNetworkPort = "COM99";
constexpr std::uint32_t kWatchdogPeriodMs = 60000;
constexpr std::uint32_t kRetryPeriodMs = 1000;

void logLine(std::uint32_t module, const char* function, const std::string& text) {
    ZYN_LOG(module, function, text);
}

}  // namespace

CIOManager::CIOManager(std::string configPath, std::string networkPort)
    : m_configPath(std::move(configPath)), m_networkPort(std::move(networkPort)) {}

CIOManager::~CIOManager() {
    // The outputs are reset while the tables still lead to open ports; after disconnect no channel
    // would be left to reset.
    resetOutputs();
    disconnect();
}

// A std::exception counts as a lost line. A plain false from the command is passed on and leaves
// the line state alone.
template <typename F>
bool CIOManager::guarded(F&& command) {
    try {
        return command();
    } catch (const std::exception& e) {
        logLine(LoggerInterface::WARN, "CIOManager", std::string("IO line lost: ") + e.what());
        lineLost();
        return false;
    }
}

void CIOManager::lineLost() {
    // Only the first loss starts the retry period. checkLines calls this again while the line is
    // away, and a restart each time would put the retry off for good.
    if (!m_lineLost) m_lastRetry = m_tick();
    m_lineLost = true;
    if (m_state) m_state->setState(CConnectionState::Unconnected);
}

int CIOManager::getConnectionState() const { return m_state ? m_state->getState() : CConnectionState::Unconnected; }

void CIOManager::disconnect() {
    // The tables point to the modules, and the modules use the connections held by the ports, so
    // each goes before what it uses. m_ioPort and m_mcuPort stay, since checkLines reopens from
    // them.
    m_aoutTable.clear();
    m_doutTable.clear();
    m_doutOnMcu.clear();
    m_modules.clear();
    m_ports.clear();
    m_state.reset();
    m_portNames.clear();
}

std::unique_ptr<CConnectionInterface> CIOManager::makeConnection(const std::string& port, RS232Connection*& line) {
    line = nullptr;
    if (port.empty()) return nullptr;
    if (port == kNetworkPort) {
        if (m_networkPort.empty()) {
            logLine(LoggerInterface::ERR, "CIOManager::connect",
                    "network serial port COM99 not available: no \"portnexa\" address (host:port) is set");
            return nullptr;
        }
        return std::make_unique<CLoggedConnection>(new CTcpSerialConnection(m_networkPort), true);
    }
    auto* serial = new RS232Connection;
    // Points into the returned connection and must not be used after it is gone. For the network
    // port it stays null, so there a loss shows only when a command throws.
    line = serial;
    auto* rs485 = new RS485Connection(serial, true);
    rs485->setLinePause(m_linePause);
    return std::make_unique<CLoggedConnection>(rs485, true);
}

bool CIOManager::connect(const std::string& port, bool mcuOnly) {
    // Connecting the MCU port also drops everything, so the IO port is opened again first and its
    // channels keep the lower numbers: with 4 relays on the IO port, the MCU relays start at 4.
    std::string remembered;
    if (mcuOnly && !m_portNames.empty()) remembered = m_portNames.front();
    disconnect();
    if (!remembered.empty()) {
        m_mcuFlag = false;
        connect(remembered, false);
    }
    m_mcuFlag = mcuOnly;
    if (mcuOnly) m_mcuPort = port;
    else m_ioPort = port;
    RS232Connection* line = nullptr;
    std::unique_ptr<CConnectionInterface> connection = makeConnection(port, line);
    bool opened = false;
    if (connection) {
        if (!m_state) m_state = std::make_unique<CConnectionState>();
        m_state->setState(CConnectionState::Searching);
        try {
            opened = connection->open("name:" + port + ";baudrate:9600");
        } catch (const std::exception&) {
            opened = false;
        }
        if (opened) {
            m_ports.push_back({std::move(connection), line});
            m_portNames.emplace_back();
            guarded([&] {
                scanModules(m_ports.back());
                return true;
            });
            // Channels of the IO port do not pass for an answer on the MCU port, as scanModules
            // took the count before it began. A port without modules is closed again, yet the
            // result is still true: it tells only that the port opened.
            if (isDeviceFound()) {
                m_portNames.back() = port;
                m_state->setState(CConnectionState::Connected);
            } else {
                logLine(LoggerInterface::WARN, "CIOManager::connect", "no IO module answers on port '" + port + "'");
                m_ports.pop_back();
                m_portNames.pop_back();
            }
        } else {
            logLine(LoggerInterface::WARN, "CIOManager::connect", "cannot open IO port '" + port + "'");
            m_state.reset();
        }
    } else {
        m_state.reset();
    }
    // Cleared before resetOutputs, so that a line failing during the reset is marked as lost
    // again.
    if (opened) m_lineLost = false;
    resetOutputs();
    return opened;
}

void CIOManager::scanModules(Port& port) {
    m_countBeforeScan = getAOutCount() + getDOutCount();
    // The limit moves on by one for each group of channels taken, up to 10. Analogue or relay
    // modules at 0, 1 and 2 raise it from 3 to 6, so addresses 3 to 5 are asked too.
    unsigned limit = 3;
    bool address1Answered = false;
    for (unsigned address = 0; address < limit; ++address) {
        auto module = std::make_unique<CADAM4000>(address, port.connection.get(), m_moduleTiming);
        bool taken = false;
        bool end = false;
        if (module->getAOutCount() > 0) {
            // On the MCU port an answer at address 0 or 1 ends the scan, and the module is not
            // taken.
            if (m_mcuFlag && address <= 1) {
                end = true;
            } else {
                if (address == 1) address1Answered = true;
                taken = true;
                for (unsigned i = 0; i < module->getAOutCount(); ++i) m_aoutTable.push_back(module.get());
                if (limit < 10) ++limit;
            }
        }
        if (!end && module->getDOutCount() > 0) {
            if (m_mcuFlag && address <= 1) {
                end = true;
            } else {
                if (address == 1) address1Answered = true;
                // On the IO port relays are taken only once address 1 has answered. Relays at 0,
                // or at 2 with nothing at 1, end the scan.
                if (!m_mcuFlag && !address1Answered) {
                    end = true;
                } else {
                    taken = true;
                    for (unsigned i = 0; i < module->getDOutCount(); ++i) {
                        m_doutTable.push_back(module.get());
                        m_doutOnMcu.push_back(m_mcuFlag);
                    }
                    if (limit < 10) ++limit;
                }
            }
        }
        // The tables hold bare pointers, so a module with entries in them has to be kept here.
        if (taken) m_modules.push_back(std::move(module));
        if (end) break;
    }
}

void CIOManager::resetOutputs() {
    for (unsigned i = 0; i < getAOutCount(); ++i) setAOut(i, 4.0);
    for (unsigned i = 0; i < getDOutCount(); ++i) setDOut(i, false, 0);
}

bool CIOManager::setAOut(unsigned channel, double milliAmps) {
    if (channel >= getAOutCount()) return false;
    CIOModuleInterface* module = m_aoutTable[channel];
    // The remainder is the channel within its module: with four channels on each, channel 5 is
    // channel 1 of the second module.
    bool ok = guarded([&] { return module->setAOut(channel % 4, milliAmps); });
    // Trimming needs the channel last set to exactly 4 or 20 mA. After setAOut(2, 20.0) channel 2
    // is marked at 20 mA; setAOut(2, 12.0) or a failed command removes the mark.
    m_channelAt4mA = ok && milliAmps == 4.0 ? static_cast<int>(channel) : -1;
    m_channelAt20mA = ok && milliAmps == 20.0 ? static_cast<int>(channel) : -1;
    return ok;
}

bool CIOManager::setDOut(unsigned channel, bool on, int tries) {
    if (channel >= getDOutCount()) return false;
    CIOModuleInterface* module = m_doutTable[channel];
    return guarded([&] { return module->setDOut(channel % 4, on ? 1 : 0, tries); });
}

bool CIOManager::trimAOut(unsigned channel, int counts) {
    if (channel >= getAOutCount()) return false;
    if (static_cast<int>(channel) != m_channelAt4mA && static_cast<int>(channel) != m_channelAt20mA) return false;
    CIOModuleInterface* module = m_aoutTable[channel];
    return guarded([&] { return module->trimAOut(channel % 4, counts); });
}

bool CIOManager::storeAOutTrim(unsigned channel) {
    if (channel >= getAOutCount()) return false;
    CIOModuleInterface* module = m_aoutTable[channel];
    // The mark left by setAOut decides which end of the range is calibrated; without one nothing
    // is stored.
    if (static_cast<int>(channel) == m_channelAt4mA) return guarded([&] { return module->calibrate4mA(channel % 4); });
    if (static_cast<int>(channel) == m_channelAt20mA) return guarded([&] { return module->calibrate20mA(channel % 4); });
    return false;
}


void CIOManager::updateWatchdog(bool stopped) {
    std::uint32_t now = m_tick();
    // A change of the flag acts at once. switchWatchdog inverts the preset state, so the relays go
    // off when `stopped` becomes true and on when it becomes false.
    if (stopped != m_lastWatchdogFlag) {
        m_lastWatchdogFlag = stopped;
        m_watchdogState = stopped;
        switchWatchdog(now);
        return;
    }
    if (platform::ticksSince(m_lastWatchdogSwitch, now) < kWatchdogPeriodMs) return;
    // While stopped, this preset makes every period send "off" again; otherwise the state flips
    // each 60000 ms.
    if (stopped) m_watchdogState = true;
    switchWatchdog(now);
}

void CIOManager::switchWatchdog(std::uint32_t now) {
    m_watchdogState = !m_watchdogState;
    for (std::uint32_t id : m_watchdogs) {
        // A record may name a relay that the modules found do not have.
        if (id < getDOutCount()) setDOut(id, m_watchdogState, 1);
    }
    m_lastWatchdogSwitch = now;
}

bool CIOManager::selectSampleChannel(unsigned key) {
    auto it = m_sampleChannels.find(key);
    // An unknown key switches the current relay off and puts nothing in its place. A key for the
    // relay already on skips this step.
    if (m_selectedSampleOutput >= 0 &&
        (it == m_sampleChannels.end() || static_cast<std::uint32_t>(m_selectedSampleOutput) != it->second)) {
        if (setDOut(static_cast<unsigned>(m_selectedSampleOutput), false, 3)) m_selectedSampleOutput = -1;
    }
    if (it == m_sampleChannels.end()) return false;
    bool ok = setDOut(it->second, true, 3);
    if (ok) m_selectedSampleOutput = static_cast<int>(it->second);
    return ok;
}


const std::vector<std::string>* CIOManager::getPortList(bool rescan) { return &getComPortList(rescan); }

bool CIOManager::open(const std::string& settings) {
    auto colon = settings.find(':');
    auto semi = settings.find(';');
    if (colon == std::string::npos || semi == std::string::npos || settings.substr(0, colon) != "name") return false;
    if (semi < colon) return false;
    // In "name:COM3;baudrate:9600" the colon is at 4 and the semicolon at 9, which gives the 4
    // characters "COM3".
    std::string port = settings.substr(colon + 1, semi - colon - 1);
    bool mcuOnly = false;
    if (auto at = settings.find("mcuonly:"); at != std::string::npos) mcuOnly = settings.compare(at + 8, 4, "true") == 0;
    return connect(port, mcuOnly);
}

bool CIOManager::isDeviceFound() { return getAOutCount() + getDOutCount() != m_countBeforeScan; }

std::string CIOManager::getSearchStatusText() { return m_state ? m_state->getConStateDesc() : std::string(); }

void CIOManager::closeSearchConnection() {
    // Only the state changes; the ports and modules stay open.
    if (m_state) m_state->setState(CConnectionState::Unconnected);
}

bool CIOManager::checkLines() {
    for (const Port& port : m_ports) {
        if (port.line && (port.line->isLost() || !port.line->checkLine())) lineLost();
    }
    if (!m_lineLost) return true;
    std::uint32_t now = m_tick();
    if (platform::ticksSince(m_lastRetry, now) < kRetryPeriodMs) return false;
    m_lastRetry = now;
    // Copies, because connect writes these members while it works.
    const std::string ioPort = m_ioPort;
    const std::string mcuPort = m_mcuPort;
    connect(ioPort, false);
    if (!mcuPort.empty()) connect(mcuPort, true);
    // An open port is not enough: the last scan must have found channels, or the loss is noted
    // again and the next try waits another period.
    if (!isDeviceFound() || getConnectionState() != CConnectionState::Connected) {
        lineLost();
        return false;
    }
    logLine(LoggerInterface::STD, "CIOManager::checkLines", "IO line back on port '" + ioPort + "'");
    return true;
}
