/*
 * Keeps the channel records of one unit type in memory and in step with that type's element in the
 * config file. setUnitType comes first, as it names the element and loads the records; the getters
 * then hand out copies, and each setter changes the record in memory and writes the whole element
 * back. The write splices the new element into the file's text and parses the result for
 * comparison before anything reaches the disk. Each load and each relay change also rebuilds the
 * sample channel map and the watchdog list, which the relay switching works from.
 */
#include "devices/kit/io/IOManager.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>

#include "DBCommon/Logger.h"
#include "services/Lockfile.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"

// The channel configurations of the unit type and their element in "io.xml".

namespace {

void logLine(std::uint32_t module, const char* function, const std::string& text) {
    ZYN_LOG(module, function, text);
}

// Only the leading digits count, so "12abc" gives 12. No digit at the start, a minus sign or a
// number too large for 32 bits gives kNoIOChannel, which callers treat as a missing id.
std::uint32_t readId(const XmlString* value) {
    if (!value) return kNoIOChannel;
    const std::string& text = value->str();
    std::uint32_t id = kNoIOChannel;
    auto result = std::from_chars(text.data(), text.data() + text.size(), id);
    return result.ptr == text.data() ? kNoIOChannel : id;
}

// A bound as the file holds it: a finite number written in full with a point ("4", "-2.5",
// "1e+06"); nothing for any other text (a sign "+", blanks, a comma, "inf", "nan", "1e999").
std::optional<double> readBound(const std::string& text) {
    const char* end = text.data() + text.size();
    double number = 0.0;
    auto [next, ec] = std::from_chars(text.data(), end, number);
    // Each test catches something else: the error code an overflow such as "1e999", the end
    // position a rest as in "4,5", where parsing stops at the comma, and the last one "inf" and
    // "nan", which from_chars accepts as numbers.
    if (ec != std::errc() || next != end || !std::isfinite(number)) return std::nullopt;
    return number;
}

// The shortest text that reads back to the same number ("4", "0.5", "1.0000001", "1e-07").
std::string formatBound(double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no test.
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The leading blank lets attributes be strung together behind an element name. Only the value is
// escaped, so the name has to be valid XML as it stands.
std::string attribute(const char* name, const std::string& value) {
    return std::string(" ") + name + "=\"" + xmlEscape(value) + "\"";
}

// Null when the element has no such attribute; callers test for it, since a missing attribute
// often has its own meaning here.
const XmlString* attributeOf(const XmlElement& element, const char* name) {
    return element.getAttributes().findValue(name);
}

// readConfigFile compares a reason with this text to choose the log level, so every place that
// reports a missing source has to use the constant.
constexpr const char* kNoSource = "it has no source";

// An attribute's text as the file holds it; "(none)" when it is missing.
std::string rawText(const XmlString* value) { return value ? value->str() : std::string("(none)"); }

// An analogue channel as the file holds it, and why the outputs cannot take it (empty: taken).
// A missing bound keeps the record's default.
AOutChannelConfig readAOutChannel(const XmlElement& channel, std::string& reason) {
    AOutChannelConfig c;
    c.id = readId(attributeOf(channel, "id"));
    if (const XmlString* s = attributeOf(channel, "src")) c.src = s->str();
    if (const XmlString* s = attributeOf(channel, "datafilter")) c.datafilter = s->str();
    // Holds the first unreadable bound only. It is reported after the id and source checks, so a
    // channel with several defects is logged with just one reason.
    std::string badBound;
    auto bound = [&](const char* name, const char* at, double& value) {
        const XmlString* held = attributeOf(channel, name);
        // The default stays and still takes part in the range check: an upper bound of 4 alone
        // gives 0 to 4 and is taken, while a lower bound of 20 alone gives 20 to 1 and is refused.
        if (!held) return;
        if (const std::optional<double> number = readBound(held->str())) {
            value = *number;
        } else if (badBound.empty()) {
            badBound = std::string("its value at ") + at + " (" + held->str() + ") is not a finite number";
        }
    };
    bound("lowerbound", "4 mA", c.lowerbound);
    bound("upperbound", "20 mA", c.upperbound);
    if (c.id == kNoIOChannel) {
        reason = "it has no channel number";
    } else if (c.src.empty()) {
        reason = kNoSource;
    } else if (!badBound.empty()) {
        reason = badBound;
    } else if (!(c.lowerbound < c.upperbound)) {
        // The outputs are driven over a rising range only.
        reason = "its value at 4 mA (" + rawText(attributeOf(channel, "lowerbound")) +
                 ") is not below its value at 20 mA (" + rawText(attributeOf(channel, "upperbound")) + ")";
    }
    return c;
}

// Visits direct children only, in file order, and skips text and elements of other names; deeper
// levels need a nested call, as readConfigFile does it.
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
    // The reserve is an estimate of one line break in 16 characters; with shorter lines the string
    // simply grows.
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
    // A missing file is a success with empty text: reading then finds no channels, and writing
    // starts from baseText. Only a failed read or lock gives false.
    if (read == FileReadResult::Missing) text.clear();
    return read != FileReadResult::Failed;
}

// An element with its attributes and content as one comparable text.
void describe(const XmlElement& e, std::string& out) {
    // The length in front keeps different contents from running together into the same text. A
    // Channel element with the attribute id of 3 and no content becomes "<7:Channel 2:id1:3></>".
    auto counted = [&out](const std::string& t) { out += std::to_string(t.size()) + ':' + t; };
    out += '<';
    counted(e.getName().str());
    // The list can hold an entry without a name, which is passed over. The order of attributes
    // counts in the comparison.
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
        // The first match wins. An element without the attribute counts as one for the empty unit
        // type, the same rule readConfigFile uses.
        if (!found && (unit ? unit->str() : std::string()) == unitType) found = &config;
    });
    return found;
}

// The root's content but its first element of the unit type.
std::string othersOf(const XmlElement& root, const XmlElement* own) {
    std::string out;
    for (const XmlNode* n = &root.getChildren(); n && n->getKind() != XmlNode::None; n = n->getNext()) {
        if (n->getKind() == XmlNode::Element) {
            // The own element is recognised by its address, so it must come from this same root.
            // With null nothing is left out, which is the case when the unit type had no element
            // before.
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
    // Parsing the element by itself gives the form it should have inside the changed file. A
    // splice at a wrong offset or a value that does not survive escaping then shows up as a
    // difference.
    XmlDocument aloneDoc(element, alone);
    if (oldDoc.getErrors() || newDoc.getErrors() || aloneDoc.getErrors()) return false;
    const XmlElement* own = ownElement(newRoot, unitType);
    if (!own) return false;
    std::string built, stored;
    describe(alone, built);
    describe(*own, stored);
    // For the old text its own element is looked up anew, because pointers from one parsed tree
    // mean nothing in the other.
    return built == stored && othersOf(oldRoot, ownElement(oldRoot, unitType)) == othersOf(newRoot, own);
}

}  // namespace

const char* CIOManager::baseText() { return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<IOConfigs>\n</IOConfigs>\n"; }

// The result tells whether at least one channel was taken, so false is also normal for a unit type
// that has no entry yet. The unit type changes in either case, and the records of the former one
// are dropped.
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
    // A channel without a record comes back with the id kNoIOChannel and the default bounds 0 and
    // 1, so callers can tell it by the id.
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
    // Comes from the last scan and not from the record, so it is filled even for a relay without a
    // record, whose id then stays kNoIOChannel.
    if (id < getDOutCount()) result.onMcuPort = m_doutOnMcu[id];
    return result;
}

bool CIOManager::setAOutChannel(std::uint32_t id, const AOutChannelConfig& config) {
    if (id == kNoIOChannel) return false;
    AOutChannelConfig stored = config;
    // The id passed as argument wins over the one in the record, so a default record can be handed
    // in. The bounds are not checked here: the caller has to pass a rising pair, because
    // readConfigFile leaves out any other.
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
    // The record in memory is already changed at this point. When the write fails, the result is
    // false but the new record stays in use and goes out with the next successful write.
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
        // Has to run before the write, so that the file never receives the source on two relays
        // from this call.
        removeDuplicateSampleSource(id, stored);
        written = writeConfigFile();
    }
    // Rebuilt even when the write failed, because the relays follow the records in memory and not
    // the file.
    buildSampleChannelMap();
    buildWatchdogList();
    return written;
}

void CIOManager::removeDuplicateSampleSource(std::uint32_t id, const DOutChannelConfig& config) {
    // 14 is the length of "sample_channel". Other sources, such as the watchdog, may sit on
    // several relays at once.
    if (config.src.compare(0, 14, "sample_channel") != 0) return;
    // The whole record of the other relay goes, with its data filter. Moving "sample_channel3"
    // from relay 2 to relay 5 leaves relay 2 without a record, while "sample_channel4" elsewhere
    // is untouched.
    std::erase_if(m_doutConfigs, [&](const DOutChannelConfig& c) { return c.id != id && c.src == config.src; });
}

void CIOManager::buildSampleChannelMap() {
    m_sampleChannels.clear();
    for (const auto& config : m_doutConfigs) {
        if (config.src.size() > 14 && config.src.compare(0, 14, "sample_channel") == 0) {
            // The character behind the prefix is the key: "sample_channel3" gives 3. The size test
            // above makes sure that it exists, and anything but a digit is skipped. If the file
            // names a key twice, the later record wins.
            int key = config.src[14] - '0';
            if (key >= 0 && key <= 9) m_sampleChannels[static_cast<unsigned>(key)] = config.id;
        }
    }
}

void CIOManager::buildWatchdogList() {
    m_watchdogs.clear();
    for (const auto& config : m_doutConfigs) {
        // Matches the first 8 characters only, so a source may carry a suffix. Every relay found
        // here switches together in switchWatchdog.
        if (config.src.compare(0, 8, "watchdog") == 0) m_watchdogs.push_back(config.id);
    }
}

std::string CIOManager::buildConfigElement(const std::string& unitType, const std::vector<AOutChannelConfig>& aout,
                                           const std::vector<DOutChannelConfig>& dout) {
    // The first line has no indentation and the last no line break, because writeConfigFile puts
    // the element between text that already has them.
    std::string text = "<IOConfig" + attribute("unittype", unitType) + ">\n    <AOut>\n";
    for (const auto& c : aout) {
        text += "      <Channel" + attribute("id", std::to_string(c.id)) + attribute("src", c.src);
        // Left out when empty; reading a missing filter gives the same empty text. The bounds are
        // always written, even at their defaults.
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
    // Cleared before the file is opened, so a missing, locked or unparsable file leaves no
    // channels of the former unit type behind.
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
            // A channel the file holds but the outputs cannot take is left out, with its reason.
            // A channel whose source the page cleared is a plain note.
            auto logNotTaken = [this](const char* kind, const XmlElement& channel, const std::string& reason) {
                // A cleared source is stored as an empty attribute, so meeting one here is
                // expected and does not deserve a warning.
                const bool cleared = reason == kNoSource;
                logLine(cleared ? LoggerInterface::STD : LoggerInterface::WARN, "CIOManager::readConfigFile",
                        "config file '" + m_configPath + "', unit type '" + m_unitType + "': " + kind + " channel id=\"" +
                            rawText(attributeOf(channel, "id")) + "\" src=\"" + rawText(attributeOf(channel, "src")) +
                            "\" not taken: " + reason);
            };
            forEachChild(root, "IOConfig", [&](const XmlElement& config) {
                const XmlString* unit = attributeOf(config, "unittype");
                if ((unit ? unit->str() : std::string()) != m_unitType) return;
                forEachChild(config, "AOut", [&](const XmlElement& list) {
                    forEachChild(list, "Channel", [&](const XmlElement& channel) {
                        std::string reason;
                        const AOutChannelConfig c = readAOutChannel(channel, reason);
                        if (reason.empty()) {
                            m_aoutConfigs.push_back(c);
                            taken = true;
                        } else {
                            logNotTaken("analogue", channel, reason);
                        }
                    });
                });
                forEachChild(config, "DOut", [&](const XmlElement& list) {
                    forEachChild(list, "Channel", [&](const XmlElement& channel) {
                        DOutChannelConfig c;
                        c.id = readId(attributeOf(channel, "id"));
                        if (const XmlString* s = attributeOf(channel, "src")) c.src = s->str();
                        if (const XmlString* s = attributeOf(channel, "datafilter")) c.datafilter = s->str();
                        // A relay needs only an id and a source, as it has no range to check.
                        if (c.id != kNoIOChannel && !c.src.empty()) {
                            m_doutConfigs.push_back(c);
                            taken = true;
                        } else {
                            logNotTaken("relay", channel,
                                        c.id == kNoIOChannel ? "it has no channel number" : kNoSource);
                        }
                    });
                });
            });
        }
    }
    // Runs on the failure paths as well; otherwise the relays of the former unit type would go on
    // being switched.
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
        // Everything before and after the old element is copied as it is, so formatting and the
        // other unit types stay untouched.
        changed = text.substr(0, existing->getBeginOffset()) + element + text.substr(end);
    } else {
        const std::size_t startTagEnd = root.getStartTagEndOffset();
        std::string content = "\n";
        std::string after = text.substr(startTagEnd);
        if (root.getCloseTagOffset() != 0) {
            // The new element becomes the first child and the old content follows it. With
            // baseText the content is a single line break, which puts the closing tag on its own
            // line; a root without a closing tag keeps the preset line break instead.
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
        // Binary mode keeps the line breaks made by toCrLf from being translated again. The inner
        // block closes the stream before the file is moved, and the state is read after the flush,
        // so that a full disk counts as a failure.
        std::ofstream out(backup, std::ios::binary | std::ios::trunc);
        if (out) {
            out << toCrLf(text);
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    // The replacement is tried only after a complete write, so a broken backup never takes the
    // place of the config file.
    bool moved = written && lock->replaceFile(backup, m_configPath);
    lock->unlock();
    if (!moved) {
        logLine(LoggerInterface::WARN, "CIOManager::writeConfigFile", "cannot write config file '" + m_configPath + "'");
    }
    return moved;
}
