#pragma once
// The schema version the program expects (the ini key "appVersion") and the connection
// parameters built from it.

#include <string>

#include "DBCommon/Variant.h"

// The ini value "appVersion" as the ini store returns it (null when it is not set).
Variant appSchemaSetting();
// "appVersion" as a number; -1 when it is not set or not a number.
double appSchemaVersion();
// The parameters "db" and "appschema" of a connection; a null version counts as -1 (unknown).
ParamSet makeConnectionParams(const std::string& dbPath, const Variant& appSchema);
