/*
 * Writes the start-up keys into the ini store, reads the settings for automatic operation, and
 * gives short access to the program's own store. The first two public functions work on the store
 * handed in, the others on iniStore(); their saves go through saveOrWarn.
 */
#include "shell/StartupSettings.h"

#include "DBCommon/Logger.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"

namespace {
constexpr int kLabMeasurementInterval = 720;

void saveOrWarn(ParameterPoolInterface& ini, const char* function) {
    if (!ini.save()) {
        ZYN_LOG(LoggerInterface::WARN, function, "ParameterPool konnten nicht ordnungsgemäß gespeichert werden.");
    }
}
}  // namespace

bool writeIniDefaults(ParameterPoolInterface& ini, double expectedSchemaVersion) {
    bool changed = false;

    double stored = ini.getParam("appVersion").getAsDouble(-1.0);
    // The version is set on each call, but only a difference from the stored one marks the store
    // as changed.
    ini.setParam("appVersion", Variant(expectedSchemaVersion));
    if (stored != expectedSchemaVersion) changed = true;

    Variant unitType = ini.getParamOr("unittype", Variant());
    if (unitType.isNull()) {
        ini.setParam("unittype", Variant(std::string(units::kDefaultCode)));
        changed = true;
    }

    if (ini.getParamOr("isViewerMode", Variant()).isNull()) {
        ini.setParam("isViewerMode", Variant(false));
        changed = true;
    }

    if (ini.getParamOr("first", Variant(true)).getAsBool(true)) {
        ini.setParam("first", Variant(false));
        Variant interval = ini.getParamOr("measurementinterval", Variant());
        // On the first start a stored 720 is kept. A missing, non-numeric or different value, say
        // 600, gives way to the first interval of the unit, or to the default of UnitType when the
        // unit is not found.
        if (interval.isNull() || !interval.isNumeric() || interval.getAsDouble(0.0) != kLabMeasurementInterval) {
            const units::UnitType* unit = units::find(unitType.getAsString("null"));
            ini.setParam("measurementinterval", Variant(unit ? unit->firstMeasurementInterval : units::UnitType{}.firstMeasurementInterval));
        }
        changed = true;
    }

    if (changed) saveOrWarn(ini, "CZyntharApp::InitInstance");
    return changed;
}

AutoSettings loadAutoSettings(ParameterPoolInterface& ini) {
    AutoSettings s;
    if (ini.getParamOr("autostart", Variant(false)).getAsBool(false)) {
        // Viewer mode wins over a stored "autostart". Since the result is written back below, the
        // key stays off even after viewer mode is switched off.
        s.autostart = !ini.getParamOr("isViewerMode", Variant(false)).getAsBool(false);
    }
    s.autoarchive = ini.getParamOr("autoarchive", Variant(true)).getAsBool(true);
    s.autoarchiveTrigger = ini.getParamOr("autoarchivetrigger", Variant(60)).getAsInt(60);
    s.autoarchiveHold = ini.getParamOr("autoarchivehold", Variant(30)).getAsInt(30);
    ini.setParam("autostart", Variant(s.autostart));
    ini.setParam("autoarchive", Variant(s.autoarchive));
    ini.setParam("autoarchivetrigger", Variant(s.autoarchiveTrigger));
    ini.setParam("autoarchivehold", Variant(s.autoarchiveHold));
    saveOrWarn(ini, "CMainFrame::loadAutoSettings");
    return s;
}

std::string iniText(const char* key, const char* fallback) {
    return iniStore()->getParamOr(key, Variant()).getAsString(fallback);
}

bool viewerMode() { return iniStore()->getParamOr("isViewerMode", Variant(false)).getAsBool(false); }

void saveIniOrWarn(const char* function) { saveOrWarn(*iniStore(), function); }
