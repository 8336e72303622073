/*
 * Reads the expected schema version from the ini store and pairs a version with a database path,
 * passing non-null values unchanged.
 */
#include "model/AppSchema.h"

#include "services/ZynParameterPool.h"

Variant appSchemaSetting() {
    return iniStore()->getParam("appVersion");
}

double appSchemaVersion() { return appSchemaSetting().getAsDouble(-1.0); }

ParamSet makeConnectionParams(const std::string& dbPath, const Variant& appSchema) {
    ParamSet p;
    p.set("db", Variant(dbPath));
    p.set("appschema", appSchema.isNull() ? Variant(-1) : appSchema);
    return p;
}
