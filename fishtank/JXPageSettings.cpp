/*
 * Keeps the page's settings in one file and passes them on to the values and the two alarms.
 * Writers fetch the stored map, alter that copy, put it back and save, so keys they don't touch
 * survive. The changed handler is told when the map was rewritten, not when the run mode was.
 * Stored changes made through complete() reach the values and alarms only with apply().
 */
#include "fishtank/JXPageSettings.h"

#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

JXPageSettings::JXPageSettings(JXToxAlarm& tox, JXHardwareAlarm& hardware)
    : m_tox(tox),
      m_hardware(hardware),
      m_file(std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + jxcmd::kSettingsFile), nullptr)) {}

JXPageSettings::~JXPageSettings() = default;

bool JXPageSettings::hasMap() const {
    return m_file->isFileLoaded() && m_file->hasVarKeyDataMapParam(jxcmd::kExternalMap);
}

ParamSet JXPageSettings::externalMap() const {
    return m_file->hasVarKeyDataMapParam(jxcmd::kExternalMap) ? m_file->getVarKeyDataMapParam(jxcmd::kExternalMap)
                                                               : ParamSet();
}

bool JXPageSettings::complete(ParamSet map, bool force) {
    if (!jxsettings::complete(*m_file, map, force)) return false;
    changed();
    return true;
}

bool JXPageSettings::apply() {
    if (!hasMap()) return false;
    const jxsettings::Applied a = jxsettings::apply(m_file->getVarKeyDataMapParam(jxcmd::kExternalMap), m_values);
    // Each alarm takes its parameters only if its own group is complete, so one may be updated
    // while the method still returns false.
    if (a.toxComplete) m_tox.setParameters(&a.tox);
    if (a.hardwareComplete) m_hardware.setParameters(&a.hardware);
    return a.complete;
}

int JXPageSettings::loadRunMode(int standby, int startup, int run, int fallback) {
    if (!m_file->isFileLoaded()) return fallback;
    if (!m_file->hasSingleParameter("runmode")) {
        m_file->setSingleParameter("runmode", Variant(std::string("standby")));
        (void)m_file->save();
    }
    const std::string mode = m_file->getSingleParameter("runmode").getAsString("");
    // Any word other than "run" or "startup" counts as standby, so saveRunMode has to be given one
    // of these exact words.
    return mode == "run" ? run : mode == "startup" ? startup : standby;
}

bool JXPageSettings::saveRunMode(const char* word) {
    if (!m_file->isFileLoaded()) return false;
    m_file->setSingleParameter("runmode", Variant(std::string(word)));
    return m_file->save();
}

void JXPageSettings::storeFishCount(int count) {
    // The value in memory changes even when there is no map to store it in.
    m_values.fishCount = static_cast<std::int32_t>(count);
    if (!hasMap()) return;
    ParamSet map = m_file->getVarKeyDataMapParam(jxcmd::kExternalMap);
    // A map without the key is left alone; adding missing keys is up to complete().
    if (map.get("fishcnt", true).isNull()) return;
    map.set("fishcnt", Variant(count));
    m_file->setVarKeyDataMapParam(jxcmd::kExternalMap, map);
    (void)m_file->save();
    changed();
}

bool JXPageSettings::saveCalibration() {
    if (!hasMap()) return false;
    ParamSet map = m_file->getVarKeyDataMapParam(jxcmd::kExternalMap);
    // The calibration comes from m_values, so the caller must put the new numbers there first.
    map.set("tempoffs", Variant(m_values.tempOffs));
    map.set("tempgrad", Variant(m_values.tempGrad));
    map.set("flowrateoffs", Variant(m_values.flowRateOffs));
    map.set("flowrategrad", Variant(m_values.flowRateGrad));
    m_file->setVarKeyDataMapParam(jxcmd::kExternalMap, map);
    const bool saved = m_file->save();
    if (saved) changed();
    return saved;
}
