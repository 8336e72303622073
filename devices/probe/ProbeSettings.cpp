// The probe page's settings file "kv.xml": the port, the options of the measurement and the
// daily text results.

#include "devices/probe/ProbeSettings.h"

#include "DBCommon/Logger.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

ProbeSettings::ProbeSettings()
    : m_file(std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "kv.xml"), nullptr)) {
    migrate();
}

ProbeSettings::~ProbeSettings() = default;

// Brings an older file to the present form: two single parameters move into the external map,
// dropped keys go and missing defaults are added. The file is written at most once, and not at all
// when nothing changed.
void ProbeSettings::migrate() {
    bool airDefault = false;
    bool commentDefault = false;
    bool changed = false;
    if (m_file->isFileLoaded()) {
        for (auto [key, target] : {std::pair<const char*, bool*>{"airpressure", &airDefault},
                                   std::pair<const char*, bool*>{"autocomment", &commentDefault}}) {
            // The old value serves just as a default: airpressure = 1 gives
            // airpressurefromfirstdata = 1 if the map lacks that key, otherwise the map's value
            // stays. The old key is deleted either way.
            if (!m_file->hasSingleParameter(key)) continue;
            *target = m_file->getSingleParameter(key).getAsInt(0) != 0;
            m_file->delSingleParameter(key);
            changed = true;
        }
    }
    ParamSet map = m_file->hasVarKeyDataMapParam(kExternalMap) ? m_file->getVarKeyDataMapParam(kExternalMap) : ParamSet();
    bool mapChanged = false;
    // The |= evaluates remove() for every key; a short-circuiting || would stop removing after the
    // first hit.
    for (const char* key : {"turbidity_correction", "ftu_poly_a", "ftu_poly_b", "ftu_poly_c"}) mapChanged |= map.remove(key);
    for (int i = 0; i < 8; ++i) {
        mapChanged |= map.remove("reflection_led" + std::to_string(i));
        mapChanged |= map.remove("mitigation_led" + std::to_string(i));
    }
    addDefaultExternalParameters(map, airDefault, commentDefault, mapChanged);
    if (mapChanged) m_file->setVarKeyDataMapParam(kExternalMap, map);
    // A failed save is just logged; the migrated values still apply in memory.
    if ((changed || mapChanged) && !m_file->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::CKavrelscopeControlMain",
                "kv.xml konnte nicht gespeichert werden.");
    }
    // Read after the defaults went in, so both keys exist by now.
    m_airpressureFromFirstData = map.get("airpressurefromfirstdata", true).getAsBool(false);
    m_commentOnStart = map.get("commentonmstart", true).getAsBool(false);
}

void ProbeSettings::addDefaultExternalParameters(ParamSet& map, bool airpressureDefault, bool commentDefault,
                                                 bool& changed) {
    auto add = [&](const std::string& key, const Variant& value) {
        // Existing entries are never overwritten, and changed is set just for a real insertion.
        if (map.contains(key)) return;
        map.set(key, value);
        changed = true;
    };
    add("commentonmstart", Variant(commentDefault ? 1 : 0));
    add("airpressurefromfirstdata", Variant(airpressureDefault ? 1 : 0));
    // Adds up to 24 keys, conc0_dim to conc11_dim and cellcount0_dim to cellcount11_dim; conc7_dim
    // gets "r.u." and conc9_dim "FTU".
    for (const char* prefix : {"conc", "cellcount"}) {
        for (int c = 0; c < 12; ++c) {
            const char* dim = (c == 7 || c == 11) ? "r.u." : c == 9 ? "FTU" : "";
            add(prefix + std::to_string(c) + "_dim", Variant(std::string(dim)));
        }
    }
}

// Changes a copy of the map and puts it back, then saves the whole file. The map needs no
// existence check here, as migrate() has already created it.
void ProbeSettings::storeExternalParameter(const std::string& key, bool value) {
    ParamSet map = m_file->getVarKeyDataMapParam(kExternalMap);
    map.set(key, Variant(value ? 1 : 0));
    m_file->setVarKeyDataMapParam(kExternalMap, map);
    if (!m_file->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::setExternalParameter",
                "kv.xml konnte nicht gespeichert werden.");
    }
}

void ProbeSettings::setAirpressureFromFirstData(bool on) {
    // Set first, so the option holds for this run even if saving fails.
    m_airpressureFromFirstData = on;
    storeExternalParameter("airpressurefromfirstdata", on);
}

void ProbeSettings::setCommentOnStart(bool on) {
    m_commentOnStart = on;
    storeExternalParameter("commentonmstart", on);
}

std::string ProbeSettings::savedPort() {
    return m_file->hasSingleParameter("COM") ? m_file->getSingleParameter("COM").getAsString("") : std::string();
}

// False means either a port that is not to be kept or a failed save. For "DEMO" the port saved
// earlier stays.
bool ProbeSettings::rememberPort(const std::string& port) {
    if (port.empty() || port == "DEMO") return false;
    m_file->setSingleParameter("COM", Variant(port));
    return m_file->save();
}
