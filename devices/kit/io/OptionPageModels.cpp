/*
 * Holds what two option pages show and edit, between reading it from the ini store and writing it
 * back in apply. Both pages copy the port list of the device search and keep a selection as an
 * index in which 0 is "(none)" and n is port n - 1. The port search is a state machine:
 * startSearch sets it going, each tick does at most one step, and it goes round the ports until a
 * device answers or choose stops it. The text result page loads in refresh, its public fields are
 * then edited in place, and apply hands them on.
 */
#include "devices/kit/io/OptionPageModels.h"

#include "DBCommon/Variant.h"
#include "comm/SerialSettingsHelper.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"

namespace {
constexpr std::uint32_t kNoneText = 33536;        // "(none)"
constexpr std::uint32_t kConnectedText = 40109;   // "Status: connected"
constexpr std::uint32_t kUnconnectedText = 40113;  // "Status: unconnected"
constexpr std::uint32_t kMaxAgeCaption = 1038505;  // "Max. age of files:" of the page "Text results"
// The maximum age is stored as a signed 32-bit number.
constexpr std::uint32_t kMostDays = 2147483647u;

// Gives the fallback when the lookup throws or finds an empty string, so a page is never left
// without a caption.
std::string text(std::uint32_t id, const char* fallback) {
    try {
        std::string s = ZynLanguageFormatter::getInstance()->getString(id, false);
        return s.empty() ? fallback : s;
    } catch (const std::exception&) {
        return fallback;
    }
}

// A missing key reads as "null", which matches no ordinary port name, so indexOf turns it into 0,
// the "(none)" entry.
std::string iniText(ParameterPoolInterface& ini, const std::string& key) {
    return ini.getParamOr(key, Variant(std::string("null"))).getAsString("null");
}

// One-based, to fit lists that begin with "(none)": with ports A and B, "B" gives 2 and an unknown
// name 0.
int indexOf(const std::vector<std::string>& ports, const std::string& name) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}
}  // namespace

CIOModulesPageModel::CIOModulesPageModel(CZynSearchDeviceInterface* search, ParameterPoolInterface& ini)
    : m_search(search), m_ini(ini) {}

CIOModulesPageModel::~CIOModulesPageModel() {
    // tick registers this object with the search, which must not keep the pointer once the object
    // is gone. The search therefore has to outlive the model.
    if (m_search) m_search->removeConnectionClient(this);
}

// Replaces m_ports only. Callers have to set m_position anew, because the old one may lie beyond a
// shorter list.
void CIOModulesPageModel::refreshPorts() {
    const std::vector<std::string>* list = m_search ? m_search->getPortList(true) : nullptr;
    if (!list) {
        m_ports.clear();
        return;
    }
    if (*list != m_ports) m_ports = *list;
}

void CIOModulesPageModel::activate() {
    refreshPorts();
    // The end position makes the next search begin by rereading the ports and starting at the
    // first one.
    m_position = m_ports.size();
    m_index[0] = indexOf(m_ports, iniText(m_ini, "ioport"));
    m_index[1] = indexOf(m_ports, iniText(m_ini, "mcuport"));
}

std::vector<std::string> CIOModulesPageModel::entries() const {
    std::vector<std::string> out{text(kNoneText, "(none)")};
    out.insert(out.end(), m_ports.begin(), m_ports.end());
    return out;
}

// For port "A" of the MCU this gives "name:A;baudrate:9600;mcuonly:true"; for the modules the last
// part is left out.
std::string CIOModulesPageModel::settingsText(const std::string& port, bool mcu) const {
    return "name:" + port + ";baudrate:9600" + (mcu ? ";mcuonly:true" : "");
}

void CIOModulesPageModel::choose(bool mcu, int index) {
    m_mcu = mcu;
    m_index[mcu ? 1 : 0] = index;
    // Stays at the end for "(none)" or an index out of range; then nothing is opened.
    m_position = m_ports.size();
    if (index > 0 && static_cast<std::size_t>(index) <= m_ports.size()) {
        // A search started later goes on with the port after this one, since state 3 advances
        // before it opens.
        m_position = static_cast<std::size_t>(index - 1);
        const std::string& port = m_ports[m_position];
        if (m_search && m_search->open(settingsText(port, mcu)) && m_search->isDeviceFound()) {
            m_search->setComPort(port);
        }
    }
    // Also ends a search that is still running, so the port picked by hand is not overwritten by
    // the next tick.
    m_state = 0;
    m_modified = true;
}

void CIOModulesPageModel::startSearch(bool mcu) {
    m_mcu = mcu;
    m_state = 3;
}

// The states run 3, 1, 2 and then 0 on success or 3 again for the next port. Selection and status
// go to the slot of the kind being searched, 0 for the modules and 1 for the MCU.
void CIOModulesPageModel::tick() {
    const int slot = m_mcu ? 1 : 0;
    // Read before the switch, so that the "connected" text set below replaces the search's own
    // text in the same tick.
    if (m_state == 2 && m_search) {
        std::string s = m_search->getSearchStatusText();
        if (!s.empty()) m_status[slot] = s;
    }
    if (!m_search || m_ports.empty()) return;
    switch (m_state) {
        case 1:
            if (m_position >= m_ports.size()) {
                m_status[slot] = text(kUnconnectedText, "Status: unconnected");
                m_state = 0;
                break;
            }
            // The selection follows the search, so the page shows the port being tried and keeps
            // it when the search succeeds.
            m_index[slot] = static_cast<int>(m_position) + 1;
            if (m_search->open(settingsText(m_ports[m_position], m_mcu))) {
                m_search->addConnectionClient(this);
                // Counted down once per tick in state 2, so a silent port is given up at the 22nd
                // tick after it was opened.
                m_countdown = kAnswerTicks;
                m_state = 2;
                m_search->pollConnection(this);
            } else {
                m_state = 3;
            }
            break;
        case 2:
            m_search->pollConnection(this);
            if (m_search->isDeviceFound()) {
                m_status[slot] = text(kConnectedText, "Status: connected");
                m_state = 0;
                // The position is checked again because activate can move it to the end while an
                // answer is awaited.
                if (m_position < m_ports.size()) m_search->setComPort(m_ports[m_position]);
                m_modified = true;
            } else {
                if (m_countdown > 0) --m_countdown;
                if (m_countdown == 0) m_state = 3;
            }
            break;
        case 3:
            if (m_position < m_ports.size()) ++m_position;
            // With three ports, position 2 becomes 3, the list is reread and the search restarts
            // at 0. A port plugged in meanwhile is thus found on the next round.
            if (m_position >= m_ports.size()) {
                refreshPorts();
                m_position = 0;
            }
            m_state = 1;
            break;
        default:
            break;
    }
}

bool CIOModulesPageModel::apply() {
    auto portAt = [&](int index) {
        return index > 0 && static_cast<std::size_t>(index) <= m_ports.size() ? m_ports[index - 1] : std::string();
    };
    const std::string ioPort = portAt(m_index[0]);
    m_ini.setParam("ioport", Variant(ioPort));
    if (m_search) m_search->open(settingsText(ioPort, false));
    const std::string mcuPort = portAt(m_index[1]);
    m_ini.setParam("mcuport", Variant(mcuPort));
    const bool saved = m_ini.save();
    if (m_search) m_search->open(settingsText(mcuPort, true));
    // A failed save leaves the page modified, so the change still counts as pending.
    m_modified = !saved;
    return saved;
}

CTextResultsPageModel::CTextResultsPageModel(CActiveDeviceInterface* devices, CZynSearchDeviceInterface* search,
                                             ParameterPoolInterface& ini, ViewNames views)
    : m_devices(devices), m_search(search), m_ini(ini), m_viewNames(std::move(views)) {}

bool CTextResultsPageModel::hasDevice() const { return m_devices && m_devices->getActiveDevice(); }

void CTextResultsPageModel::refresh() {
    const std::string unitType = iniText(m_ini, "unittype");
    // Edits not yet applied survive a repeated refresh as long as the unit type stays the same.
    if (m_loaded && unitType == m_unitType) return;
    TextResultSettings settings;
    if (hasDevice()) settings = m_devices->getActiveDevice()->getTextResultSettings();
    folder = settings.path;
    // Negative ages become 0, for which deleteOldTextResultFiles deletes nothing.
    maxAge = settings.maxAge > 0 ? static_cast<unsigned>(settings.maxAge) : 0;
    m_refusedAge.reset();
    m_views = m_viewNames ? m_viewNames(unitType) : std::vector<std::string>{};
    // Remains -1 when the stored view is not among the names of this unit type; apply then leaves
    // the view at its default.
    viewIndex = -1;
    for (std::size_t i = 0; i < m_views.size(); ++i) {
        if (m_views[i] == settings.view) {
            viewIndex = static_cast<int>(i);
            break;
        }
    }
    fillPorts();
    m_unitType = unitType;
    m_loaded = true;
}

void CTextResultsPageModel::fillPorts() {
    const std::vector<std::string>* list = m_search ? m_search->getPortList(true) : nullptr;
    if (!list) m_ports.clear();
    else if (*list != m_ports) m_ports = *list;
    portIndex = indexOf(m_ports, iniText(m_ini, "logport"));
}

std::vector<std::string> CTextResultsPageModel::portEntries() const {
    std::vector<std::string> out{text(kNoneText, "(none)")};
    out.insert(out.end(), m_ports.begin(), m_ports.end());
    return out;
}

bool CTextResultsPageModel::lineSettings(DCB& dcb) const {
    if (portIndex <= 0 || static_cast<std::size_t>(portIndex) > m_ports.size()) return false;
    // The defaults come first because readDcb lays the stored values over them; its result is
    // ignored, as the defaults alone are a usable answer.
    dcb = DCB();
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.fBinary = 1;
    (void)CSerialSettingsHelper("logportdcb", &m_ini).readDcb(dcb);
    return true;
}

bool CTextResultsPageModel::storeLineSettings(const DCB& dcb) {
    return CSerialSettingsHelper("logportdcb", &m_ini).writeDcb(dcb);
}

std::string CTextResultsPageModel::maxAgeText() const { return m_refusedAge ? *m_refusedAge : std::to_string(maxAge); }

void CTextResultsPageModel::setMaxAgeText(const std::string& typed) {
    // The upper limit lets apply cast maxAge to a signed 32-bit number without overflow.
    const std::optional<std::uint32_t> days = typednum::userWholeNumber(typed, kMostDays);
    if (days) {
        maxAge = *days;
        m_refusedAge.reset();
    } else {
        // maxAge keeps its last valid value while the refused text is shown; the next valid entry
        // clears the refusal.
        m_refusedAge = typed;
    }
}

bool CTextResultsPageModel::apply() {
    m_refusal.clear();
    // Checked before anything is written, so a refused age leaves both the device control and the
    // ini store as they were.
    if (m_refusedAge) {
        m_refusal = typednum::notWholeDaysText(text(kMaxAgeCaption, "Max. age of files:"));
        return false;
    }
    bool stored = true;
    if (hasDevice()) {
        TextResultSettings settings;
        settings.path = folder;
        settings.maxAge = static_cast<std::int32_t>(maxAge);
        if (viewIndex >= 0 && static_cast<std::size_t>(viewIndex) < m_views.size()) settings.view = m_views[viewIndex];
        DeviceTextResultsRole* role = m_devices->getActiveDevice()->textResultsRole();
        // A device without this role counts as a refusal, yet the log port below is still stored
        // and saved.
        stored = role && role->setTextResultSettings(settings);
    }
    const std::string port =
        portIndex > 0 && static_cast<std::size_t>(portIndex) <= m_ports.size() ? m_ports[portIndex - 1] : std::string();
    m_ini.setParam("logport", Variant(port));
    const bool saved = m_ini.save();
    return stored && saved;
}
