#include "parameters/ParamConfigs.h"

#include <mutex>
#include <string_view>

#include "services/EmbeddedFile.h"
#include "services/MfcParamSchemaLoader.h"

extern const EmbeddedFile kParamConfigFiles[];

namespace {
// The unit codes whose resource each file is; the Nequira text serves the Wezzit and Brundel.
struct LayoutUse {
    std::string_view file;
    std::string_view units[3];
};
constexpr LayoutUse kUses[] = {
    {"mnd", {"mnd"}}, {"yxo", {"yxo"}}, {"gw", {"gw"}}, {"wd", {"wd"}},
    {"kv", {"kv"}},   {"hdr", {"hdr"}}, {"nqu", {"nqu", "wz", "brund"}},
};
}  // namespace

void registerParamConfigResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const EmbeddedFile* f = kParamConfigFiles; f->name; ++f)
            for (const LayoutUse& use : kUses) {
                if (use.file != f->name) continue;
                for (std::string_view unit : use.units)
                    if (!unit.empty())
                        MfcParamSchemaLoader::registerParamConfig(MfcParamSchemaLoader::resourceId(std::string(unit)),
                                                                  std::string(f->text()));
            }
    });
}

std::string paramConfigText(const std::string& unitType) {
    registerParamConfigResources();
    if (MfcParamSchemaLoader::resourceId(unitType) < 0) return {};
    return MfcParamSchemaLoader::getInstance()->getParamSchema(unitType, "");
}
