/*
 * Builds a fixed list of measurement settings with typed defaults and fills the gaps of a caller's
 * map from it. The list is built anew on each call and nothing is kept in between, so completing
 * the same map a second time adds nothing and reports false.
 */
#include "devices/kit/AnalyserExternalParameters.h"

#include <cstdint>
#include <string>

namespace analyserparams {

NamedValueList defaults() {
    NamedValueList keys = {
        {"tuneledcnt", Variant(std::int32_t{1})},  {"fmintegration", Variant(std::int32_t{250})},
        {"minterval_m", Variant(std::int32_t{0})}, {"fcnt", Variant(std::int32_t{1})},
        {"mtime_f0", Variant(std::int32_t{6})},    {"mtime_fm", Variant(std::int32_t{1})},
        {"mtime_f", Variant(std::int32_t{5})},     {"mtime_trans", Variant(std::int32_t{5})},
        {"minfgenty", Variant(std::int32_t{3})}};
    // Only three of the twelve indices get a unit text; for i = 9 both conc9_dim and
    // cellcount9_dim become "FTU", while i = 0 gives empty texts.
    for (int i = 0; i < 12; ++i) {
        const std::string unit = i == 7 || i == 11 ? "r.u." : i == 9 ? "FTU" : "";
        keys.emplace_back("conc" + std::to_string(i) + "_dim", Variant(unit));
        keys.emplace_back("cellcount" + std::to_string(i) + "_dim", Variant(unit));
    }
    keys.emplace_back("cyano_pigment_distribution", Variant(std::int32_t{0}));
    keys.emplace_back("min_amount_cyano_percent", Variant(80.0));
    keys.emplace_back("min_fmf0_signal_difference", Variant(std::int32_t{20}));
    for (const char* index : {"cyano_index", "cyanopsii_index", "pcps_index", "unbound_phycocyanin_index"})
        keys.emplace_back(index, Variant(std::int32_t{0}));
    for (int d = 0; d < 2; ++d)
        for (int l = 0; l < 8; ++l)
            keys.emplace_back("calib_factor_bpc_led" + std::to_string(l) + "_det" + std::to_string(d), Variant(0.5));
    return keys;
}

bool complete(ParamSet& map) {
    bool added = false;
    for (auto& [key, value] : defaults()) {
        // Presence alone decides: a key that is there with an empty text is left as it is.
        if (map.contains(key)) continue;
        map.set(key, value);
        added = true;
    }
    return added;
}

}  // namespace analyserparams
