// The measurement page's settings in "mnd.xml": the port, the options, the external parameters
// a measurement reads and the text-result settings.
#include "devices/labanalyser/MNDMainPage.h"

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/FmReceiver.h"
#include "services/ZynDeviceSetting.h"

namespace {

// The external parameters of "ExternalMNDParameters" with their defaults, in their order.
std::vector<std::pair<std::string, Variant>> externalDefaults(bool activity, bool continuous, bool commentOnStart) {
    // The three option entries take the caller's current values, so a map that lacks them is
    // filled with the page's present state; the other entries have fixed defaults.
    std::vector<std::pair<std::string, Variant>> keys = {
        {"tuneledcnt", Variant(std::int32_t{1})},  {"fmintegration", Variant(std::int32_t{250})},
        {"minterval_m", Variant(std::int32_t{0})}, {"fcnt", Variant(std::int32_t{1})},
        {"mtime_f0", Variant(std::int32_t{6})},    {"mtime_fm", Variant(std::int32_t{1})},
        {"mtime_f", Variant(std::int32_t{5})},     {"mtime_trans", Variant(std::int32_t{5})},
        {"minfgenty", Variant(std::int32_t{3})},   {"commentonmstart", Variant(std::int32_t{commentOnStart ? 1 : 0})},
        {"activity", Variant(std::int32_t{activity ? 1 : 0})}, {"continuous", Variant(std::int32_t{continuous ? 1 : 0})}};
    // Each pass adds two keys with the same unit: i = 9 gives "conc9_dim" and "cellcount9_dim",
    // both "FTU", while 7 and 11 give "r.u.".
    for (int i = 0; i < 12; ++i) {
        const std::string unit = i == 7 || i == 11 ? "r.u." : i == 9 ? "FTU" : "";
        keys.emplace_back("conc" + std::to_string(i) + "_dim", Variant(unit));
        keys.emplace_back("cellcount" + std::to_string(i) + "_dim", Variant(unit));
    }
    keys.emplace_back("cyano_pigment_distribution", Variant(std::int32_t{0}));
    keys.emplace_back("min_amount_cyano_percent", Variant(80.0));
    keys.emplace_back("min_fmf0_signal_difference", Variant(std::int32_t{20}));
    for (const char* index : {"cyano_index", "cyanopsii_index", "pcps_index", "unbound_phycocyanin_index"})
        keys.emplace_back(index, Variant(std::int32_t{0}));
    // d is the outer loop, so the eight "det0" keys come before the eight "det1" keys, 16 in all,
    // each starting at 0.5.
    for (int d = 0; d < 2; ++d)
        for (int l = 0; l < 8; ++l)
            keys.emplace_back("calib_factor_bpc_led" + std::to_string(l) + "_det" + std::to_string(d), Variant(0.5));
    return keys;
}

}  // namespace

// A command without a case of its own counts as enabled, so a new command that can be unavailable
// needs a case here.
bool MNDMainPage::isOptionEnabled(int command) const {
    switch (command) {
        case Activity: return !isActivityUnavailable();
        // A negative setting disables the command. toggleOption() sets only 0 or 1, so the command
        // stays enabled after a toggle.
        case FmDumpLogging: return m_fmDumpSetting >= 0;
        // editParameters() repeats the connection, idle and lock tests itself, because
        // toggleOption() calls it without asking here first.
        case EditParameters: return m_link.isConnected() && m_sequence->isIdle() && !m_dbLocked && !m_importing;
        default: return true;
    }
}

std::string MNDMainPage::portName() const {
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}

// An empty name, "DEMO" and the name already stored are ignored, so the file is written only when
// the port really changes.
void MNDMainPage::storePortName(const std::string& port) {
    if (port.empty() || port == "DEMO" || port == portName()) return;
    m_settings->setSingleParameter("COM", Variant(port));
    saveSettings();
}

// The order matters: the options are set first because the defaults are built from them, and
// takeOptions() reads the completed map back last. With an old single "activity" of 0 and no such
// key in the map, the map receives 0 and the option ends up off. If the map already holds 1, that
// entry stays and takeOptions() turns the option on again.
void MNDMainPage::migrateSettings() {
    // A new file: comments at the start and activity on, no series. The single keys of an older
    // file give these defaults instead and are removed; a key the map holds already stands.
    bool comment = true, activity = true, continuous = false;
    bool found = false;
    if (m_settings->isFileLoaded()) {
        // The single key is spelled "continous", the map's key "continuous". Both spellings are
        // lookup keys for stored data and must stay as they are.
        for (auto [key, target] : {std::pair<const char*, bool*>{"autocomment", &comment},
                                   std::pair<const char*, bool*>{"activity", &activity},
                                   std::pair<const char*, bool*>{"continous", &continuous}}) {
            if (!m_settings->hasSingleParameter(key)) continue;
            *target = m_settings->getSingleParameter(key).getAsInt(0) != 0;
            m_settings->delSingleParameter(key);
            found = true;
        }
    }
    if (found) saveSettings();
    m_commentOnStart = comment;
    m_activity = activity;
    m_sequence->setContinuous(continuous);
    // The external parameters are complete from the start (the calibrations read them too).
    (void)ensureExternalParameterDefaults(false);
    takeOptions(externalParameters());
}

// The caller gets no result; a failure shows up only in the log and in m_lastMessage.
// storeExternalParameter() needs the result and therefore calls save() on the settings itself.
void MNDMainPage::saveSettings() {
    if (m_settings->save()) return;
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage", "mnd.xml konnte nicht gespeichert werden.");
    m_lastMessage = "The settings file mnd.xml could not be saved (see the log); the change holds until the program ends.";
}

// Adds the missing keys and leaves present ones untouched. If only "fcnt" is missing, it is added
// as 1, the map is stored and the result is true; the same call again with forceStore false finds
// nothing to add, writes nothing and returns false. With forceStore the map is stored even when it
// was complete.
bool MNDMainPage::ensureExternalParameterDefaults(bool forceStore) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    bool added = false;
    for (auto& [key, value] : externalDefaults(m_activity, m_sequence->isContinuous(), m_commentOnStart)) {
        if (map.contains(key)) continue;
        map.set(key, value);
        added = true;
    }
    if (!added && !forceStore) return false;
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    saveSettings();
    // Stored parameters count as a device change, so that the next start imports them again.
    m_deviceChanged = true;
    return true;
}

ParamSet MNDMainPage::externalParameters() {
    return m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap) : ParamSet();
}

// Unlike ensureExternalParameterDefaults(), this overwrites a value that is already there. The
// result is that of the first save, and m_deviceChanged is set only if that save succeeded.
bool MNDMainPage::storeExternalParameter(const std::string& key, const Variant& value) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    map.set(key, value);
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    const bool saved = m_settings->save();
    if (saved) m_deviceChanged = true;
    else saveSettings();  // reports it
    return saved;
}

// Only feature 1 is known, and it stands on bit 0x20. Without an identity source or with flags of
// 0 the answer is false.
bool MNDMainPage::hasFeature(int feature) const {
    if (feature != 1 || !m_identity) return false;
    const AnalyserIdentity id = m_identity();
    return id.flags != 0 && (id.flags & 0x20u) != 0;
}

// True needs flags that are not 0 and have bit 0x10 clear. Flags of 0x20 make activity
// unavailable, 0x30 leave it available, and 0 says nothing about it, so the option stays usable.
bool MNDMainPage::isActivityUnavailable() const {
    if (!m_identity) return false;
    const AnalyserIdentity id = m_identity();
    return id.flags != 0 && (id.flags & 0x10u) == 0;
}

// The defaults are completed first, so that the keys read below exist in the map. Besides building
// the result, the call updates m_activity and m_fmIntegration.
AnalyserSequence::Settings MNDMainPage::measurementSettings() {
    (void)ensureExternalParameterDefaults(false);
    const ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                          : ParamSet();
    auto number = [&](const char* key) { return map.get(key, true).getAsDouble(0.0); };
    AnalyserSequence::Settings s;
    s.tuneLedCount = static_cast<int>(number("tuneledcnt"));
    s.timeF0 = number("mtime_f0");
    s.timeFm = number("mtime_fm");
    s.timeF = number("mtime_f");
    s.timeTrans = number("mtime_trans");
    // The cast cuts off the fraction, and the lower bound keeps at least one pass: 2.9 gives 2,
    // while 0.7 and 0 both give 1.
    s.fRepeatCount = std::max(1, static_cast<int>(number("fcnt")));
    s.intervalMinutes = number("minterval_m");
    // This switches off the page's own option, not just the one in the returned settings; the
    // "activity" entry in the map keeps its value.
    if (isActivityUnavailable()) m_activity = false;
    s.activity = m_activity;
    s.transmission = hasFeature(1);
    s.softwareVersion = m_fit.softwareVersion();
    // The integration time is not part of the returned settings, so it has to be kept in the page.
    m_fmIntegration = CFmDataMax::integrationMs(number("fmintegration"));
    return s;
}

// A missing "activity" counts as on, while the other two count as off when missing, the same
// starting values as in migrateSettings(). Nothing is written to the settings here.
void MNDMainPage::takeOptions(const ParamSet& map) {
    m_activity = map.contains("activity") ? map.get("activity", true).getAsBool(true) : true;
    m_commentOnStart = map.contains("commentonmstart") && map.get("commentonmstart", true).getAsBool(false);
    m_sequence->setContinuous(map.contains("continuous") && map.get("continuous", true).getAsBool(false));
}

// True means that the command is known, not that it had an effect: the editor and the utility
// commands may refuse, and the result is still true.
bool MNDMainPage::toggleOption(int command) {
    const char* key = nullptr;
    bool value = false;
    if (command == EditParameters) {
        (void)editParameters();
        return true;
    }
    switch (command) {
        case ParamUtility: OnParamUtility(); return true;
        case ParaDumpReceive: OnParaDumpReceive(); return true;
        case ParaDumpSend: OnParaDumpSend(); return true;
        default: break;
    }
    if (command == FmDumpLogging) {
        // A setting of -1 or 0 becomes 1, and 1 becomes 0. The value is a single parameter outside
        // the external map, so m_deviceChanged is not touched.
        m_fmDumpSetting = m_fmDumpSetting > 0 ? 0 : 1;
        m_settings->setSingleParameter("fmdump", Variant(static_cast<std::int32_t>(m_fmDumpSetting)));
        saveSettings();
        if (m_client) m_client->updateFromModel();
        return true;
    }
    switch (command) {
        case Activity:
            m_activity = !m_activity;
            key = "activity";
            value = m_activity;
            break;
        case Continuous:
            m_sequence->setContinuous(!m_sequence->isContinuous());
            key = "continuous";
            value = m_sequence->isContinuous();
            break;
        case CommentOnStart:
            m_commentOnStart = !m_commentOnStart;
            key = "commentonmstart";
            value = m_commentOnStart;
            break;
        // An unknown command must leave here, because key is still null and could not be stored
        // below.
        default: return false;
    }
    // The next start imports the parameters again, so that its set carries the new value.
    (void)storeExternalParameter(key, Variant(static_cast<std::int32_t>(value ? 1 : 0)));
    if (m_client) m_client->updateFromModel();
    return true;
}

// An unknown name gives an empty text, which a caller can tell from the "0" of an option that is
// off.
std::string MNDMainPage::getOption(const std::string& name) const {
    if (name == "commentonmstart") return m_commentOnStart ? "1" : "0";
    if (name == "activity") return m_activity ? "1" : "0";
    return {};
}

// Only the first character counts: an empty text, "0" and "05" mean off, "1" means on. The toggle
// runs only when the state differs, so setting the same value twice writes nothing.
bool MNDMainPage::setOption(const std::string& name, const std::string& value) {
    const bool wanted = !value.empty() && value[0] != '0';
    if (name == "commentonmstart") {
        if (wanted != m_commentOnStart) (void)toggleOption(CommentOnStart);
        return true;
    }
    if (name == "activity") {
        if (wanted != m_activity) (void)toggleOption(Activity);
        return true;
    }
    return false;
}
