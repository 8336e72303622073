#include "devices/kit/io/IOManager.h"

#include <charconv>
#include <cstdio>
#include <fstream>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/ConnectionState.h"
#include "devices/kit/io/ADAM4000.h"
#include "devices/kit/io/TcpSerialConnection.h"
#include "platform/Tick.h"
#include "services/Lockfile.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"

namespace {

constexpr const char* kNetworkPort = "COM99";
constexpr std::uint32_t kWatchdogPeriodMs = 60000;
constexpr std::uint32_t kRetryPeriodMs = 1000;

void logLine(std::uint32_t module, const char* function, const std::string& text) {
    ZYN_LOG(module, function, text);
}

std::uint32_t readId(const XmlString* value) {
    if (!value) return kNoIOChannel;
    const std::string& text = value->str();
    std::uint32_t id = kNoIOChannel;
    auto result = std::from_chars(text.data(), text.data() + text.size(), id);
    return result.ptr == text.data() ? kNoIOChannel : id;
}

double readBound(const XmlString* value, double fallback) {
    if (!value) return fallback;
    const std::string& text = value->str();
    double number = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    return result.ptr == text.data() ? 0.0 : number;
}

std::string formatBound(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, result.ptr);
}

std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
}

const XmlString* attributeOf(const XmlElement& element, const char* name) {
    return element.getAttributes().findValue(name);
}

template <typename F>
void forEachChild(const XmlElement& element, const char* name, F&& visit) {
    for (const XmlNode* node = &element.getChildren(); node; node = node->getNext()) {
        if (node->getKind() == XmlNode::Element && node->getElement()->getName().equals(name)) {
            visit(*node->getElement());
        }
    }
}

std::string toCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The whole file under the file's lock (empty when missing); false when the lock is not held
// or the file cannot be read (also one larger than any settings file).
bool readLocked(const std::string& path, std::string& text) {
    auto lock = createLockfile(path);
    if (!lock || lock->isUnlocked()) return false;
    const FileReadResult read = readTextFile(path, text);
    lock->unlock();
    if (read == FileReadResult::Missing) text.clear();
    return read != FileReadResult::Failed;
}

// An element with its attributes and content as one comparable text.
void describe(const XmlElement& e, std::string& out) {
    auto counted = [&out](const std::string& t) { out += std::to_string(t.size()) + ':' + t; };
    out += '<';
    counted(e.getName().str());
    for (const XmlAttribute* a = &e.getAttributes(); a; a = a->getNext()) {
        if (!a->hasName()) continue;
        out += ' ';
        counted(a->getName().str());
        counted(a->getValue().str());
    }
    out += '>';
    for (const XmlNode* n = &e.getChildren(); n && n->getKind() != XmlNode::None; n = n->getNext()) {
        if (n->getKind() == XmlNode::Element) {
            describe(*n->getElement(), out);
        } else if (n->getTextString()) {
            out += 'T';
            counted(n->getTextString()->str());
        }
    }
    out += "</>";
}

// The first "IOConfig" child of the root for the unit type.
const XmlElement* ownElement(const XmlElement& root, const std::string& unitType) {
    const XmlElement* found = nullptr;
    forEachChild(root, "IOConfig", [&](const XmlElement& config) {
        const XmlString* unit = attributeOf(config, "unittype");
        if (!found && (unit ? unit->str() : std::string()) == unitType) found = &config;
    });
    return found;
}

// The root's content but its first element of the unit type.
std::string othersOf(const XmlElement& root, const XmlElement* own) {
    std::string out;
    for (const XmlNode* n = &root.getChildren(); n && n->getKind() != XmlNode::None; n = n->getNext()) {
        if (n->getKind() == XmlNode::Element) {
            if (n->getElement() != own) describe(*n->getElement(), out);
        } else if (n->getTextString()) {
            out += 'T' + n->getTextString()->str() + '\n';
        }
    }
    return out;
}

// Whether `changed` parses, holds `element` as the unit type's element and keeps everything
// else of the root of `before`.
bool keepsOthers(const std::string& before, const std::string& changed, const std::string& unitType,
                 const std::string& element) {
    XmlElement oldRoot, newRoot, alone;
    XmlDocument oldDoc(before, oldRoot);
    XmlDocument newDoc(changed, newRoot);
    XmlDocument aloneDoc(element, alone);
    if (oldDoc.getErrors() || newDoc.getErrors() || aloneDoc.getErrors()) return false;
    const XmlElement* own = ownElement(newRoot, unitType);
    if (!own) return false;
    std::string built, stored;
    describe(alone, built);
    describe(*own, stored);
    return built == stored && othersOf(oldRoot, ownElement(oldRoot, unitType)) == othersOf(newRoot, own);
}

}  // namespace

CIOManager::CIOManager(std::string configPath, std::string networkPort)
    : m_configPath(std::move(configPath)), m_networkPort(std::move(networkPort)) {}

CIOManager::~CIOManager() {
    resetOutputs();
    disconnect();
}

const char* CIOManager::baseText() { return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<IOConfigs>\n</IOConfigs>\n"; }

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
    if (!m_lineLost) m_lastRetry = m_tick();
    m_lineLost = true;
    if (m_state) m_state->setState(CConnectionState::Unconnected);
}

int CIOManager::getConnectionState() const { return m_state ? m_state->getState() : CConnectionState::Unconnected; }

void CIOManager::disconnect() {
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
    line = serial;
    return std::make_unique<CLoggedConnection>(new RS485Connection(serial, true), true);
}

bool CIOManager::connect(const std::string& port, bool mcuOnly) {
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
    if (opened) m_lineLost = false;
    resetOutputs();
    return opened;
}

void CIOManager::scanModules(Port& port) {
    m_countBeforeScan = getAOutCount() + getDOutCount();
    unsigned limit = 3;
    bool address1Answered = false;
    for (unsigned address = 0; address < limit; ++address) {
        auto module = std::make_unique<CADAM4000>(address, port.connection.get(), m_moduleTiming);
        bool taken = false;
        bool end = false;
        if (module->getAOutCount() > 0) {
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
    bool ok = guarded([&] { return module->setAOut(channel % 4, milliAmps); });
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
    if (static_cast<int>(channel) == m_channelAt4mA) return guarded([&] { return module->calibrate4mA(channel % 4); });
    if (static_cast<int>(channel) == m_channelAt20mA) return guarded([&] { return module->calibrate20mA(channel % 4); });
    return false;
}

bool CIOManager::setUnitType(const std::string& unitType) {
    m_unitType = unitType;
    return readConfigFile();
}

AOutChannelConfig CIOManager::getAOutChannel(std::uint32_t id) {
    if (id != kNoIOChannel) {
        for (const auto& config : m_aoutConfigs) {
            if (config.id == id) return config;
        }
    }
    return {};
}

DOutChannelConfig CIOManager::getDOutChannel(std::uint32_t id) {
    DOutChannelConfig result;
    if (id != kNoIOChannel) {
        for (const auto& config : m_doutConfigs) {
            if (config.id == id) {
                result = config;
                break;
            }
        }
    }
    if (id < getDOutCount()) result.onMcuPort = m_doutOnMcu[id];
    return result;
}

bool CIOManager::setAOutChannel(std::uint32_t id, const AOutChannelConfig& config) {
    if (id == kNoIOChannel) return false;
    AOutChannelConfig stored = config;
    stored.id = id;
    bool replaced = false;
    for (auto& existing : m_aoutConfigs) {
        if (existing.id == id) {
            existing = stored;
            replaced = true;
            break;
        }
    }
    if (!replaced) m_aoutConfigs.push_back(stored);
    return writeConfigFile();
}

bool CIOManager::setDOutChannel(std::uint32_t id, const DOutChannelConfig& config) {
    bool written = false;
    if (id != kNoIOChannel) {
        DOutChannelConfig stored = config;
        stored.id = id;
        stored.onMcuPort = false;
        bool replaced = false;
        for (auto& existing : m_doutConfigs) {
            if (existing.id == id) {
                existing = stored;
                replaced = true;
                break;
            }
        }
        if (!replaced) m_doutConfigs.push_back(stored);
        removeDuplicateSampleSource(id, stored);
        written = writeConfigFile();
    }
    buildSampleChannelMap();
    buildWatchdogList();
    return written;
}

void CIOManager::removeDuplicateSampleSource(std::uint32_t id, const DOutChannelConfig& config) {
    if (config.src.compare(0, 14, "sample_channel") != 0) return;
    std::erase_if(m_doutConfigs, [&](const DOutChannelConfig& c) { return c.id != id && c.src == config.src; });
}

void CIOManager::buildSampleChannelMap() {
    m_sampleChannels.clear();
    for (const auto& config : m_doutConfigs) {
        if (config.src.size() > 14 && config.src.compare(0, 14, "sample_channel") == 0) {
            int key = config.src[14] - '0';
            if (key >= 0 && key <= 9) m_sampleChannels[static_cast<unsigned>(key)] = config.id;
        }
    }
}

void CIOManager::buildWatchdogList() {
    m_watchdogs.clear();
    for (const auto& config : m_doutConfigs) {
        if (config.src.compare(0, 8, "watchdog") == 0) m_watchdogs.push_back(config.id);
    }
}

void CIOManager::updateWatchdog(bool stopped) {
    std::uint32_t now = m_tick();
    if (stopped != m_lastWatchdogFlag) {
        m_lastWatchdogFlag = stopped;
        m_watchdogState = stopped;
        switchWatchdog(now);
        return;
    }
    if (platform::ticksSince(m_lastWatchdogSwitch, now) < kWatchdogPeriodMs) return;
    if (stopped) m_watchdogState = true;
    switchWatchdog(now);
}

void CIOManager::switchWatchdog(std::uint32_t now) {
    m_watchdogState = !m_watchdogState;
    for (std::uint32_t id : m_watchdogs) {
        if (id < getDOutCount()) setDOut(id, m_watchdogState, 1);
    }
    m_lastWatchdogSwitch = now;
}

bool CIOManager::selectSampleChannel(unsigned key) {
    auto it = m_sampleChannels.find(key);
    if (m_selectedSampleOutput >= 0 &&
        (it == m_sampleChannels.end() || static_cast<std::uint32_t>(m_selectedSampleOutput) != it->second)) {
        if (setDOut(static_cast<unsigned>(m_selectedSampleOutput), false, 3)) m_selectedSampleOutput = -1;
    }
    if (it == m_sampleChannels.end()) return false;
    bool ok = setDOut(it->second, true, 3);
    if (ok) m_selectedSampleOutput = static_cast<int>(it->second);
    return ok;
}

std::string CIOManager::buildConfigElement(const std::string& unitType, const std::vector<AOutChannelConfig>& aout,
                                           const std::vector<DOutChannelConfig>& dout) {
    std::string text = "<IOConfig" + attribute("unittype", unitType) + ">\n    <AOut>\n";
    for (const auto& c : aout) {
        text += "      <Channel" + attribute("id", std::to_string(c.id)) + attribute("src", c.src);
        if (!c.datafilter.empty()) text += attribute("datafilter", c.datafilter);
        text += attribute("lowerbound", formatBound(c.lowerbound)) + attribute("upperbound", formatBound(c.upperbound)) +
                " />\n";
    }
    text += "    </AOut>\n    <DOut>\n";
    for (const auto& c : dout) {
        text += "      <Channel" + attribute("id", std::to_string(c.id)) + attribute("src", c.src);
        if (!c.datafilter.empty()) text += attribute("datafilter", c.datafilter);
        text += " />\n";
    }
    text += "    </DOut>\n  </IOConfig>";
    return text;
}

bool CIOManager::readConfigFile() {
    m_aoutConfigs.clear();
    m_doutConfigs.clear();
    bool taken = false;
    std::string text;
    if (readLocked(m_configPath, text) && !text.empty()) {
        XmlElement root;
        XmlDocument document(text, root);
        if (const XmlString* errors = document.getErrors()) {
            logLine(LoggerInterface::WARN, "CIOManager::readConfigFile",
                    "Cannot parse config file '" + m_configPath + "': " + errors->str());
        } else {
            forEachChild(root, "IOConfig", [&](const XmlElement& config) {
                const XmlString* unit = attributeOf(config, "unittype");
                if ((unit ? unit->str() : std::string()) != m_unitType) return;
                forEachChild(config, "AOut", [&](const XmlElement& list) {
                    forEachChild(list, "Channel", [&](const XmlElement& channel) {
                        AOutChannelConfig c;
                        c.id = readId(attributeOf(channel, "id"));
                        if (const XmlString* s = attributeOf(channel, "src")) c.src = s->str();
                        if (const XmlString* s = attributeOf(channel, "datafilter")) c.datafilter = s->str();
                        c.lowerbound = readBound(attributeOf(channel, "lowerbound"), c.lowerbound);
                        c.upperbound = readBound(attributeOf(channel, "upperbound"), c.upperbound);
                        if (c.id != kNoIOChannel && !c.src.empty() && c.lowerbound < c.upperbound) {
                            m_aoutConfigs.push_back(c);
                            taken = true;
                        }
                    });
                });
                forEachChild(config, "DOut", [&](const XmlElement& list) {
                    forEachChild(list, "Channel", [&](const XmlElement& channel) {
                        DOutChannelConfig c;
                        c.id = readId(attributeOf(channel, "id"));
                        if (const XmlString* s = attributeOf(channel, "src")) c.src = s->str();
                        if (const XmlString* s = attributeOf(channel, "datafilter")) c.datafilter = s->str();
                        if (c.id != kNoIOChannel && !c.src.empty()) {
                            m_doutConfigs.push_back(c);
                            taken = true;
                        }
                    });
                });
            });
        }
    }
    buildSampleChannelMap();
    buildWatchdogList();
    return taken;
}

bool CIOManager::writeConfigFile() {
    const std::string element = buildConfigElement(m_unitType, m_aoutConfigs, m_doutConfigs);
    std::string text;
    // Without the lock the other unit types' elements are unknown: nothing is rebuilt.
    if (!readLocked(m_configPath, text)) return false;
    if (text.empty()) text = baseText();
    XmlElement root;
    XmlDocument document(text, root);
    if (const XmlString* errors = document.getErrors()) {
        logLine(LoggerInterface::WARN, "CIOManager::writeConfigFile",
                "Cannot parse config file '" + m_configPath + "': " + errors->str());
        return false;
    }
    const XmlElement* existing = ownElement(root, m_unitType);
    std::string changed;
    if (existing) {
        // An empty-element tag ends with its start tag.
        const std::size_t end = existing->getEndOffset() != 0 ? existing->getEndOffset() : existing->getStartTagEndOffset();
        changed = text.substr(0, existing->getBeginOffset()) + element + text.substr(end);
    } else {
        const std::size_t startTagEnd = root.getStartTagEndOffset();
        std::string content = "\n";
        std::string after = text.substr(startTagEnd);
        if (root.getCloseTagOffset() != 0) {
            content = text.substr(startTagEnd, root.getCloseTagOffset() - startTagEnd);
            after = text.substr(root.getEndOffset());
        }
        changed = text.substr(0, root.getBeginOffset()) + "<IOConfigs>\n  " + element + content + "</IOConfigs>" + after;
    }
    // The new text must read back with this unit type's element as built and every other
    // element of the root as it was; otherwise the file stays as it is.
    if (!keepsOthers(text, changed, m_unitType, element)) {
        logLine(LoggerInterface::WARN, "CIOManager::writeConfigFile",
                "config file '" + m_configPath + "' not changed: the other elements would not be kept");
        return false;
    }
    text = std::move(changed);
    auto lock = createLockfile(m_configPath);
    if (!lock || lock->isUnlocked()) return false;
    const std::string backup = m_configPath + ".bak";
    bool written = false;
    {
        std::ofstream out(backup, std::ios::binary | std::ios::trunc);
        if (out) {
            out << toCrLf(text);
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    bool moved = written && lock->replaceFile(backup, m_configPath);
    lock->unlock();
    if (!moved) {
        logLine(LoggerInterface::WARN, "CIOManager::writeConfigFile", "cannot write config file '" + m_configPath + "'");
    }
    return moved;
}

const std::vector<std::string>* CIOManager::getPortList(bool rescan) { return &getComPortList(rescan); }

bool CIOManager::open(const std::string& settings) {
    auto colon = settings.find(':');
    auto semi = settings.find(';');
    if (colon == std::string::npos || semi == std::string::npos || settings.substr(0, colon) != "name") return false;
    if (semi < colon) return false;
    std::string port = settings.substr(colon + 1, semi - colon - 1);
    bool mcuOnly = false;
    if (auto at = settings.find("mcuonly:"); at != std::string::npos) mcuOnly = settings.compare(at + 8, 4, "true") == 0;
    return connect(port, mcuOnly);
}

bool CIOManager::isDeviceFound() { return getAOutCount() + getDOutCount() != m_countBeforeScan; }

std::string CIOManager::getSearchStatusText() { return m_state ? m_state->getConStateDesc() : std::string(); }

void CIOManager::closeSearchConnection() {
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
    const std::string ioPort = m_ioPort;
    const std::string mcuPort = m_mcuPort;
    connect(ioPort, false);
    if (!mcuPort.empty()) connect(mcuPort, true);
    if (!isDeviceFound() || getConnectionState() != CConnectionState::Connected) {
        lineLost();
        return false;
    }
    logLine(LoggerInterface::STD, "CIOManager::checkLines", "IO line back on port '" + ioPort + "'");
    return true;
}
