#include "services/MfcParamSchemaLoader.h"

#include "DBCommon/Logger.h"

std::map<int, std::string>& MfcParamSchemaLoader::layouts() {
    static std::map<int, std::string> l;
    return l;
}

int MfcParamSchemaLoader::resourceId(const std::string& unitType) {
    static const std::map<std::string, int> ids = {
        {"mnd", 196}, {"yxo", 220}, {"gw", 233}, {"wd", 329}, {"kv", 352},
        {"hdr", 391}, {"nqu", 395}, {"wz", 399}, {"brund", 399},
    };
    auto it = ids.find(unitType);
    return it == ids.end() ? -1 : it->second;
}

void MfcParamSchemaLoader::registerParamConfig(int id, std::string text) { layouts()[id] = std::move(text); }

void MfcParamSchemaLoader::clearParamConfigs() { layouts().clear(); }

std::string MfcParamSchemaLoader::getParamSchema(const std::string& unitType, const std::string&) {
    int id = resourceId(unitType);
    if (id < 0) {
        ZYN_LOG(LoggerInterface::WARN, "MfcParamSchemaLoader::getParamSchema", "unbekannter unittype:" + unitType);
    }
    auto it = layouts().find(id);
    if (it == layouts().end()) {
        ZYN_LOG(LoggerInterface::WARN, "MfcParamSchemaLoader::getParamSchema",
                "Parameterkonfigdatei konnte nicht gelesen werden.");
        return std::string();
    }
    return it->second;
}
