// The probe page's settings file "kv.xml": the port, the options of the measurement and the
// daily text results.

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/probe/ProbeCommands.h"
#include "services/ZynDeviceSetting.h"

namespace {
// Moves two single parameters of the settings file into one map entry, fills in missing defaults
// and loads the two switches into members. Later changes run the other way: a handler passes its
// member to setExternalParameter, which rewrites the map and saves at once. The air pressure
// switch also goes to the probe when the link allows it.
constexpr const char* kExternalMap = "ExternalKVParameters";
}  // namespace

// --- settings ------------------------------------------------------------------------------

void CKavrelscopeControlMain::migrateSettings() {
    bool airDefault = false;
    bool commentDefault = false;
    bool changed = false;
    // The single parameters only supply defaults. With "airpressure" at 1 and no
    // "airpressurefromfirstdata" in the map, the new entry becomes 1; an entry already in the map
    // wins.
    if (m_settings->isFileLoaded()) {
        for (auto [key, target] : {std::pair<const char*, bool*>{"airpressure", &airDefault},
                                   std::pair<const char*, bool*>{"autocomment", &commentDefault}}) {
            if (!m_settings->hasSingleParameter(key)) continue;
            *target = m_settings->getSingleParameter(key).getAsInt(0) != 0;
            // Once the deletion is saved, the next load no longer finds the key, so the move is
            // not repeated.
            m_settings->delSingleParameter(key);
            changed = true;
        }
    }
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                   : ParamSet();
    bool mapChanged = false;
    // The |= still calls remove after a first hit; a short-circuiting || would leave the remaining
    // keys in the map.
    for (const char* key : {"turbidity_correction", "ftu_poly_a", "ftu_poly_b", "ftu_poly_c"}) mapChanged |= map.remove(key);
    for (int i = 0; i < 8; ++i) {
        mapChanged |= map.remove("reflection_led" + std::to_string(i));
        mapChanged |= map.remove("mitigation_led" + std::to_string(i));
    }
    addDefaultExternalParameters(map, airDefault, commentDefault, mapChanged);
    if (mapChanged) m_settings->setVarKeyDataMapParam(kExternalMap, map);
    // An unchanged file is not written again. A failed save is only logged, and the values in
    // memory still apply.
    if ((changed || mapChanged) && !m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::CKavrelscopeControlMain",
                "kv.xml konnte nicht gespeichert werden.");
    }
    m_airpressureFromFirstData = map.get("airpressurefromfirstdata", true).getAsBool(false);
    m_commentOnStart = map.get("commentonmstart", true).getAsBool(false);
}

void CKavrelscopeControlMain::addDefaultExternalParameters(ParamSet& map, bool airpressureDefault,
                                                           bool commentDefault, bool& changed) {
    auto add = [&](const std::string& key, const Variant& value) {
        // An existing entry is kept, whatever its value, and does not count as a change.
        if (map.contains(key)) return;
        map.set(key, value);
        changed = true;
    };
    add("commentonmstart", Variant(commentDefault ? 1 : 0));
    add("airpressurefromfirstdata", Variant(airpressureDefault ? 1 : 0));
    for (const char* prefix : {"conc", "cellcount"}) {
        for (int c = 0; c < 12; ++c) {
            // Index 9 gives "conc9_dim" and "cellcount9_dim" the unit FTU, 7 and 11 give r.u., and
            // the others start empty.
            const char* dim = (c == 7 || c == 11) ? "r.u." : c == 9 ? "FTU" : "";
            add(prefix + std::to_string(c) + "_dim", Variant(std::string(dim)));
        }
    }
}

void CKavrelscopeControlMain::setExternalParameter(const std::string& key, bool value) {
    ParamSet map = m_settings->getVarKeyDataMapParam(kExternalMap);
    map.set(key, Variant(value ? 1 : 0));
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    if (!m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::setExternalParameter",
                "kv.xml konnte nicht gespeichert werden.");
    }
}

bool CKavrelscopeControlMain::rememberPort(const std::string& port) {
    // An empty port or "DEMO" is not stored, so the port remembered before stays in the file.
    if (port.empty() || port == "DEMO") return false;
    m_settings->setSingleParameter("COM", Variant(port));
    return m_settings->save();
}

// --- air pressure and comments ------------------------------------------------------------------

void CKavrelscopeControlMain::OnAirpressureFromFirstData() {
    setExternalParameter("airpressurefromfirstdata", m_airpressureFromFirstData);
    // The setting is already stored here, so it is kept even when nothing can be sent.
    if (isConnected() && holdsLink()) {
        (void)send(probecmd::writeParameter(probecmd::AirPressureFromFirstData, std::int64_t{m_airpressureFromFirstData ? 1 : 0}).line);
    }
}

void CKavrelscopeControlMain::OnCommentOnStart() { setExternalParameter("commentonmstart", m_commentOnStart); }

