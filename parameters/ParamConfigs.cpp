/*
 * Hands the compiled layout texts to the schema loader once per process and looks up a unit's text
 * there; the lookup registers first, so callers need no set-up.
 */
#include "parameters/ParamConfigs.h"

#include <mutex>

#include "resources/UnitFiles.h"
#include "services/MfcParamSchemaLoader.h"
#include "services/UnitCatalogue.h"

void registerParamConfigResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const units::UnitType& unit : units::all()) {
            if (unit.layoutId <= 0) continue;
            // A unit may borrow another unit's file but is still registered under its own layout
            // id.
            const std::string_view file = unit.layoutOf.empty() ? unit.code : unit.layoutOf;
            MfcParamSchemaLoader::registerParamConfig(unit.layoutId,
                                                      std::string(resources::unitFile(file, "paramconfig.txt")));
        }
    });
}

std::string paramConfigText(const std::string& unitType) {
    registerParamConfigResources();
    if (MfcParamSchemaLoader::resourceId(unitType) < 0) return {};
    return MfcParamSchemaLoader::getInstance()->getParamSchema(unitType, "");
}
