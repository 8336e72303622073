/*
 * Holds the table of default parameters and translates between a parameter map and the typed
 * Options. The usual path is complete, which fills in the missing keys, then read, which converts
 * and limits the values; storeOptions writes the switches a user can change back into the map.
 * Every key that read looks for is also in the defaults, so read after complete finds them all and
 * returns true. A key newly read therefore belongs in build as well.
 */
#include "devices/online/ExternalParameters.h"

#include "DBCommon/SaturatingCast.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/InstrumentCommands.h"

namespace onlineparams {

namespace {

// "stem" + number, with the numbers 10 and 11 written as "1" and their last digit.
std::string numbered(const std::string& stem, int n, const std::string& tail = {}) {
    // 7 gives "7", 10 gives "1" + "0" and 11 gives "1" + "1". The prefix is a fixed "1", so the
    // scheme holds for 0 to 19 only; 20 would come out as "10" and collide.
    return stem + (n >= 10 ? "1" : "") + std::to_string(n % 10) + tail;
}

// By class number: conc7_dim and conc11_dim get "r.u.", conc9_dim gets "FTU", and the same goes
// for the cellcount keys.
std::string unitText(int n) {
    if (n == 7 || n == 11) return "r.u.";
    if (n == 9) return "FTU";
    return {};
}

// The value's type matters as well as its number: 80.0 or 1.7 enters the map as a floating-point
// Variant, 20 as an integer.
std::vector<std::pair<std::string, Variant>> build() {
    std::vector<std::pair<std::string, Variant>> d = {
        {"tuneledcnt", 1},      {"fmintegration", 250}, {"minterval_m", 0},     {"fcnt", 1},
        {"mtime_f0", 6},        {"mtime_fm", 1},        {"mtime_f", 5},         {"mtime_trans", 5},
        {"minfgenty", 3},       {"commentonmstart", 0}, {"activity", 1},        {"continuous", 1},
        {"pumpmode", 2},        {"valvemode", 1},       {"channelcnt", 1},      {"haspump", 1},
        {"alarm_confirm", 1},   {"pump_startup", 10},   {"pump_fillsensor", 10}, {"pump_refill", 5},
        {"pump_rinseafterclean", 10}, {"pump_rinse", 10}, {"cleaninterval", 3}, {"forcecleaning", 0},
    };
    for (int i = 0; i < 12; ++i) {
        d.emplace_back(numbered("alarm_limit_class", i), 0);
        d.emplace_back(numbered("alarm_enable_class", i), 0);
    }
    d.emplace_back("alarm_limit_total", 0);
    d.emplace_back("alarm_enable_total", 0);
    d.emplace_back("alarm_enable_freepc", 0);
    d.emplace_back("min_amount_unboundpc", 0);
    for (int i = 0; i < 12; ++i) {
        d.emplace_back(numbered("conc", i, "_dim"), Variant(unitText(i)));
        d.emplace_back(numbered("cellcount", i, "_dim"), Variant(unitText(i)));
    }
    d.emplace_back("cyano_pigment_distribution", 0);
    d.emplace_back("min_amount_cyano_percent", 80.0);
    d.emplace_back("min_fmf0_signal_difference", 20);
    d.emplace_back("cyano_index", 0);
    d.emplace_back("cyanopsii_index", 0);
    d.emplace_back("pcps_index", 0);
    d.emplace_back("unbound_phycocyanin_index", 0);
    // Makes 16 keys, from calib_factor_bpc_led0_det0 to calib_factor_bpc_led7_det1, each with the
    // factor 0.5.
    for (int det = 0; det < 2; ++det)
        for (int led = 0; led < 8; ++led)
            d.emplace_back("calib_factor_bpc_led" + std::to_string(led) + "_det" + std::to_string(det), 0.5);
    d.emplace_back("darkadaptation", 30);
    d.emplace_back("shutterperiod", 20.0);
    d.emplace_back("shutteron", 1.7);
    d.emplace_back("shutteroff", 2.2);
    return d;
}

// A text counts only in the spellings listed; "True" or "yes" yields dflt and is not taken as
// false. Values of other types are left to the Variant's own conversion.
bool truth(const Variant& v, bool dflt) {
    if (v.getType() == Variant::String) {
        const std::string t = v.getAsString("");
        if (t == "true" || t == "TRUE" || t == "1") return true;
        if (t == "false" || t == "FALSE" || t == "0") return false;
        return dflt;
    }
    return v.getAsBool(dflt);
}

// A measuring time of whole seconds in the instrument's tenths.
int wholeTenths(const Variant& v) { return instrcmd::tenths(v.getAsInt(0), instrcmd::Tenths::WholeSeconds); }

}  // namespace

// Built at the first call and then shared; the reference stays valid until the program ends.
const std::vector<std::pair<std::string, Variant>>& defaults() {
    static const auto table = build();
    return table;
}

// Adds only what is missing and never replaces a value already set. True means the map was
// changed, so a caller can tell whether there is something to store.
bool complete(ParamSet& map) {
    bool added = false;
    for (const auto& [key, value] : defaults()) {
        if (map.contains(key)) continue;
        map.set(key, value);
        added = true;
    }
    return added;
}

// A missing key leaves its field in o as the caller set it and makes the result false, but the
// remaining keys are still read. So false means "incomplete", not "nothing read".
bool read(const ParamSet& map, Options& o, const std::string& unitType) {
    bool all = true;
    auto take = [&](const char* key, auto&& assign) {
        if (!map.contains(key)) {
            all = false;
            return;
        }
        assign(map.get(key, true));
    };
    take("continuous", [&](const Variant& v) { o.continuous = truth(v, false); });
    take("commentonmstart", [&](const Variant& v) { o.commentOnMeasurementStart = truth(v, false); });
    take("activity", [&](const Variant& v) { o.activity = truth(v, false); });
    take("pumpmode", [&](const Variant& v) {
        const int m = v.getAsInt(0);
        // Modes other than 1 and 2 become 0.
        o.pumpMode = (m == 1 || m == 2) ? m : 0;
    });
    // Anything but 2 falls back to 1, so the valve mode is always one of the two.
    take("valvemode", [&](const Variant& v) { o.valveMode = v.getAsInt(1) == 2 ? 2 : 1; });
    take("tuneledcnt", [&](const Variant& v) { o.tuneLedCount = v.getAsInt(1); });
    take("mtime_f0", [&](const Variant& v) { o.mtimeF0 = wholeTenths(v); });
    take("mtime_fm", [&](const Variant& v) { o.mtimeFm = wholeTenths(v); });
    take("mtime_f", [&](const Variant& v) { o.mtimeF = wholeTenths(v); });
    take("mtime_trans", [&](const Variant& v) { o.mtimeTrans = wholeTenths(v); });
    take("fcnt", [&](const Variant& v) { o.fCount = v.getAsInt(0); });
    take("fmintegration", [&](const Variant& v) { o.fmIntegration = CFmDataMax::integrationMs(v.getAsInt(250)); });
    // Minutes to milliseconds: 3 becomes 180000. The product is formed as a double because 40000
    // minutes, 2400000000 ms, would overflow an int; the saturating cast then holds it at the
    // largest int.
    take("minterval_m", [&](const Variant& v) { o.measureInterval = saturatingCast<int>(v.getAsInt(0) * 60000.0); });
    take("channelcnt", [&](const Variant& v) {
        o.channelCount = v.getAsInt(1);
        // For this unit type the number in the map is overruled, whatever it says.
        if (unitType == "brund") o.channelCount = 2;
    });
    take("haspump", [&](const Variant& v) { o.hasPump = v.getAsInt(1) != 0; });
    take("pump_startup", [&](const Variant& v) { o.pumpStartup = v.getAsInt(0); });
    take("pump_fillsensor", [&](const Variant& v) { o.pumpFillSensor = v.getAsInt(0); });
    take("pump_refill", [&](const Variant& v) { o.pumpRefill = v.getAsInt(0); });
    take("pump_rinseafterclean", [&](const Variant& v) { o.pumpRinseAfterClean = v.getAsInt(0); });
    take("pump_rinse", [&](const Variant& v) { o.pumpRinse = v.getAsInt(0); });
    take("cleaninterval", [&](const Variant& v) { o.cleanInterval = v.getAsDouble(0.0); });
    take("forcecleaning", [&](const Variant& v) { o.forceCleaning = truth(v, false); });
    // Unlike the other switches an unreadable text here means true, so the confirmation stays on.
    take("alarm_confirm", [&](const Variant& v) { o.alarmConfirm = truth(v, true); });
    take("darkadaptation", [&](const Variant& v) { o.darkAdaptation = v.getAsInt(0); });
    take("shutterperiod", [&](const Variant& v) { o.shutterPeriod = v.getAsDouble(0.0); });
    take("shutteron", [&](const Variant& v) { o.shutterOn = v.getAsDouble(0.0); });
    take("shutteroff", [&](const Variant& v) { o.shutterOff = v.getAsDouble(0.0); });
    return all;
}

// Writes back three switches only, as 1 or 0, which truth reads again as true or false. The other
// keys of the map are left untouched.
void storeOptions(ParamSet& map, const Options& o) {
    map.set("continuous", Variant(o.continuous ? 1 : 0));
    map.set("commentonmstart", Variant(o.commentOnMeasurementStart ? 1 : 0));
    map.set("activity", Variant(o.activity ? 1 : 0));
}

}  // namespace onlineparams
