#pragma once
// Hands out the parameter-memory layout text ("PARAMCONFIG") of an instrument unit. The
// layouts are registered by resource id when the program's resources are set up.

#include <map>
#include <string>

#include "services/Singleton.h"

class ParamSchemaLoaderInterface {
public:
    virtual ~ParamSchemaLoaderInterface() = default;
    // The layout text of the unit code; "" when the unit has none (the second argument is
    // not used).
    virtual std::string getParamSchema(const std::string& unitType, const std::string& unused) = 0;
};

class MfcParamSchemaLoader : public ParamSchemaLoaderInterface, public Singleton<MfcParamSchemaLoader> {
public:
    std::string getParamSchema(const std::string& unitType, const std::string& unused = std::string()) override;

    // The layout's resource id of a unit code (its catalogue row); -1 for a unit without layout.
    static int resourceId(const std::string& unitType);
    // Registers the layout text of a resource id (replacing an earlier one).
    static void registerParamConfig(int id, std::string text);
    static void clearParamConfigs();

private:
    static std::map<int, std::string>& layouts();
};
