/*
 * Finds a layout text in two steps: the unit catalogue turns the unit code into a resource id, and
 * a process-wide map turns the id into text. The map has to be filled through registerParamConfig
 * before the first lookup.
 */
#include "services/MfcParamSchemaLoader.h"

#include "DBCommon/Logger.h"
#include "services/UnitCatalogue.h"

std::map<int, std::string>& MfcParamSchemaLoader::layouts() {
    static std::map<int, std::string> l;
    return l;
}

int MfcParamSchemaLoader::resourceId(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    return unit && unit->layoutId > 0 ? unit->layoutId : -1;
}

void MfcParamSchemaLoader::registerParamConfig(int id, std::string text) { layouts()[id] = std::move(text); }

void MfcParamSchemaLoader::clearParamConfigs() { layouts().clear(); }

std::string MfcParamSchemaLoader::getParamSchema(const std::string& unitType, const std::string&) {
    int id = resourceId(unitType);
    if (id < 0) {
        ZYN_LOG(LoggerInterface::WARN, "MfcParamSchemaLoader::getParamSchema", "unbekannter unittype:" + unitType);
    }
    // The lookup also runs for id -1; with nothing registered under it, an unknown unit logs both
    // warnings and yields "".
    auto it = layouts().find(id);
    if (it == layouts().end()) {
        ZYN_LOG(LoggerInterface::WARN, "MfcParamSchemaLoader::getParamSchema",
                "Parameterkonfigdatei konnte nicht gelesen werden.");
        return std::string();
    }
    return it->second;
}
