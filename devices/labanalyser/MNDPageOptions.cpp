// The measurement page's settings in "mnd.xml": the port, the options, the external parameters
// a measurement reads and the text-result settings.
#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/AnalyserExternalParameters.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDPageParts.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrSettingsNotSaved = 90088;

// The external parameters of "ExternalMNDParameters" with their defaults: the page's options and
// the analysers' own.
NamedValueList externalDefaults(bool activity, bool continuous, bool commentOnStart) {
    // The page's options stand first. A key that also came from the analysers' defaults would keep
    // the value given here, because ensureExternalParameterDefaults() skips keys the map already
    // holds.
    NamedValueList keys = {{"commentonmstart", Variant(std::int32_t{commentOnStart ? 1 : 0})},
                           {"activity", Variant(std::int32_t{activity ? 1 : 0})},
                           {"continuous", Variant(std::int32_t{continuous ? 1 : 0})}};
    for (auto& entry : analyserparams::defaults()) keys.push_back(std::move(entry));
    return keys;
}

}  // namespace

MNDPageOptions::MNDPageOptions(MNDPageCommon& common)
    : m_common(common),
      m_settings(std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr)) {
    migrate();
    // Without a stored "fmdump" the member keeps its initial value; toggle() is what first writes
    // the key.
    if (m_settings->hasSingleParameter("fmdump")) m_fmDumpSetting = m_settings->getSingleParameter("fmdump").getAsInt(-1);
}

// Defined here, where ZynDeviceSetting is a complete type, as the unique_ptr needs for deleting
// it.
MNDPageOptions::~MNDPageOptions() = default;

// The sequence holds this option, not this class, so there is no second copy to keep in step.
bool MNDPageOptions::continuous() const { return m_common.sequence->isContinuous(); }

std::string MNDPageOptions::portName() const {
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}

// Calling this with the port already stored costs no file access, so it can follow each successful
// connection.
void MNDPageOptions::storePortName(const std::string& port) {
    if (port.empty() || port == "DEMO" || port == portName()) return;
    m_settings->setSingleParameter("COM", Variant(port));
    save();
}

// Old single keys are taken over first, then the map is completed from them and finally read back,
// so the map has the last word. An old "continous" of 1 becomes "continuous" 1 in a map without
// that key, but an existing entry of 0 leaves the series off.
void MNDPageOptions::migrate() {
    // A new file: comments at the start and activity on, no series. The single keys of an older
    // file give these defaults instead and are removed; a key the map holds already stands.
    bool comment = true, activity = true, continuous = false;
    bool found = false;
    if (m_settings->isFileLoaded()) {
        for (auto [key, target] : {std::pair<const char*, bool*>{"autocomment", &comment},
                                   std::pair<const char*, bool*>{"activity", &activity},
                                   std::pair<const char*, bool*>{"continous", &continuous}}) {
            if (!m_settings->hasSingleParameter(key)) continue;
            *target = m_settings->getSingleParameter(key).getAsInt(0) != 0;
            m_settings->delSingleParameter(key);
            found = true;
        }
    }
    // A file without old keys is not rewritten at this point.
    if (found) save();
    m_commentOnStart = comment;
    m_activity = activity;
    m_common.sequence->setContinuous(continuous);
    // The external parameters are complete from the start (the calibrations read them too).
    (void)ensureExternalParameterDefaults(false);
    takeOptions(externalParameters());
}

// After a failure the settings object still holds the change, and a later save can write it. The
// user's text goes to the shared lastMessage.
void MNDPageOptions::save() {
    if (m_settings->save()) return;
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage", "mnd.xml konnte nicht gespeichert werden.");
    m_common.lastMessage = instrumentText(kStrSettingsNotSaved);
}

// Returns true when the map was stored, not when the file was written: save() reports a failure
// itself, and deviceChanged is set either way.
bool MNDPageOptions::ensureExternalParameterDefaults(bool forceStore) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    bool added = false;
    for (auto& [key, value] : externalDefaults(m_activity, m_common.sequence->isContinuous(), m_commentOnStart)) {
        if (map.contains(key)) continue;
        map.set(key, value);
        added = true;
    }
    if (!added && !forceStore) return false;
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    save();
    m_common.deviceChanged = true;
    return true;
}

ParamSet MNDPageOptions::externalParameters() {
    return m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap) : ParamSet();
}

// Here deviceChanged depends on the first save, unlike in ensureExternalParameterDefaults(). If
// that fails, save() tries once more and reports a second failure.
bool MNDPageOptions::storeExternalParameter(const std::string& key, const Variant& value) {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    map.set(key, value);
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    const bool saved = m_settings->save();
    if (saved) m_common.deviceChanged = true;
    else save();  // reports it
    return saved;
}

// Flags of 0 carry no information and give false, as does any feature number other than 1.
bool MNDPageOptions::hasFeature(int feature) const {
    if (feature != 1 || !m_common.identify) return false;
    const AnalyserIdentity id = m_common.identity();
    return id.flags != 0 && (id.flags & 0x20u) != 0;
}

// Answers false as long as nothing is known, so the option is withheld only when the analyser
// reports flags without bit 0x10.
bool MNDPageOptions::isActivityUnavailable() const {
    if (!m_common.identify) return false;
    const AnalyserIdentity id = m_common.identity();
    return id.flags != 0 && (id.flags & 0x10u) == 0;
}

// Must be called before the integration time is used, because that value is set here as a side
// effect and is not in the result. Missing keys are added and saved first.
AnalyserSequence::Settings MNDPageOptions::measurementSettings() {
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
    // An "fcnt" of 0 or below still gives one pass; 3 stays 3.
    s.fRepeatCount = std::max(1, static_cast<int>(number("fcnt")));
    s.intervalMinutes = number("minterval_m");
    // Only the member changes; the stored "activity" entry remains, and takeOptions() would read
    // it again.
    if (isActivityUnavailable()) m_activity = false;
    s.activity = m_activity;
    s.transmission = hasFeature(1);
    s.softwareVersion = m_common.fit.softwareVersion();
    m_fmIntegration = CFmDataMax::integrationMs(number("fmintegration"));
    return s;
}

// The map replaces all three options at once: an entry that is missing resets its option, activity
// to on and the other two to off.
void MNDPageOptions::takeOptions(const ParamSet& map) {
    m_activity = map.contains("activity") ? map.get("activity", true).getAsBool(true) : true;
    m_commentOnStart = map.contains("commentonmstart") && map.get("commentonmstart", true).getAsBool(false);
    m_common.sequence->setContinuous(map.contains("continuous") && map.get("continuous", true).getAsBool(false));
}

// Returns false only for an unknown option, before anything is stored. The client is not told
// here, so the caller has to update it, as setOption() does.
bool MNDPageOptions::toggle(int option) {
    if (option == FmDumpLogging) {
        // Switches between 1 and 0; a negative setting becomes 1 at the first toggle.
        m_fmDumpSetting = m_fmDumpSetting > 0 ? 0 : 1;
        m_settings->setSingleParameter("fmdump", Variant(static_cast<std::int32_t>(m_fmDumpSetting)));
        save();
        return true;
    }
    const char* key = nullptr;
    bool value = false;
    switch (option) {
        case Activity:
            m_activity = !m_activity;
            key = "activity";
            value = m_activity;
            break;
        case Continuous:
            m_common.sequence->setContinuous(!m_common.sequence->isContinuous());
            key = "continuous";
            value = m_common.sequence->isContinuous();
            break;
        case CommentOnStart:
            m_commentOnStart = !m_commentOnStart;
            key = "commentonmstart";
            value = m_commentOnStart;
            break;
        default: return false;
    }
    // The next start imports the parameters again, so that its set carries the new value.
    (void)storeExternalParameter(key, Variant(static_cast<std::int32_t>(value ? 1 : 0)));
    return true;
}

// Works in one direction only: activity is switched off when the analyser lacks it and is not
// switched on again here. The stored entry is not changed.
void MNDPageOptions::dropUnavailableActivity() {
    if (m_activity && isActivityUnavailable()) m_activity = false;
}

// Sends a kept brightness back to the analyser when it reports exactly 100. A kept 35 is sent,
// then its key is removed and the file saved, so it is restored once. The key contains the unit
// name, so one analyser does not receive the value of another.
void MNDPageOptions::restoreF0Brightness() {
    const AnalyserIdentity id = m_common.identity();
    if (id.f0Brightness != 100.0 || !m_settings->isFileLoaded()) return;
    const std::string key = "LastKnownF0Brightness_" + m_common.link.unitName();
    if (!m_settings->hasSingleParameter(key)) return;
    const Variant value = m_settings->getSingleParameter(key);
    const double x = value.getAsDouble(-1.0);
    // Only values from 0 up to, but not including, 100 are sent. The fallback of -1 is rejected
    // here too, and the key then stays in the settings.
    if (x < 0 || x >= 100) return;
    (void)m_common.link.send(mndcmd::setF0Brightness(Variant(x).getAsString("")));
    m_settings->delSingleParameter(key);
    save();
}

// Removes the key in memory only; the caller has to call save() for the file to follow.
void MNDPageOptions::forgetF0Brightness() { m_settings->delSingleParameter("LastKnownF0Brightness_" + m_common.link.unitName()); }

std::string MNDPageOptions::getOption(const std::string& name) const {
    if (name == "commentonmstart") return m_commentOnStart ? "1" : "0";
    if (name == "activity") return m_activity ? "1" : "0";
    return {};
}

bool MNDPageOptions::setOption(const std::string& name, const std::string& value) {
    const bool wanted = !value.empty() && value[0] != '0';
    // 0 marks an unknown name, so neither option may have the value 0 itself.
    const int option = name == "commentonmstart" ? CommentOnStart : name == "activity" ? Activity : 0;
    if (option == 0) return false;
    // With activity on, "1" changes nothing, while "0" toggles it, stores the entry and updates
    // the client. The result is true in both cases, because the name is known.
    if (wanted != (option == Activity ? m_activity : m_commentOnStart)) {
        (void)toggle(option);
        m_common.updateClient();
    }
    return true;
}
