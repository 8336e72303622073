#pragma once
// The parameter-memory layouts compiled into the program (resources/units/<code>/paramconfig.txt),
// handed to the schema loader under the resource ids of the unit catalogue.

#include <string>

// Registers every compiled layout with MfcParamSchemaLoader; later calls do nothing.
void registerParamConfigResources();

// The layout text of a unit code, "" for a unit without layout; registers the layouts first.
std::string paramConfigText(const std::string& unitType);
