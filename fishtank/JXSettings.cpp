/*
 * Keeps one table of the settings' keys, types and defaults and works from it in both directions.
 * complete fills the gaps of a stored map and hands it to the settings file; apply reads a map
 * into the control's values and the alarm records and leaves the map as it is. complete belongs
 * before apply when no key may be left out, because apply does not touch the target of a missing
 * key and only reports the gap in its flags.
 */
#include "fishtank/JXSettings.h"

#include <cmath>

#include "fishtank/JXCommands.h"
#include "services/ZynDeviceSetting.h"

namespace jxsettings {

namespace {

// A row has two substitutes: dflt goes into the map when the key is missing, fallback stands in
// when the key is there but its value gives no number. They differ for fishcnt (10 and 1) and
// feeding (4 and 0).
struct Key {
    const char* name;
    bool isDouble;
    double dflt;
    double fallback;
};

// A new row reaches keys, keyCount and complete by itself; apply names its keys one by one and
// needs a line of its own for it.
const Key kKeys[] = {
    {"fishcnt", false, 10, 1},
    {"feeding", false, 4, 0},
    {"alarmwarningtime", false, 3, 3},
    {"alarmminact", true, 1.5, 1.5},
    {"alarmvalidation", false, 3, 3},
    {"alarmvalidationminactivity", true, 10.0, 10.0},
    {"alarmtoplinecov", true, 3.0, 3.0},
    {"alarmmaxspecact", true, 25.0, 25.0},
    {"alarmrestrictioninterval", false, 3, 3},
    {"alarmignoreafterfeeding", false, 10, 10},
    {"alarmleadtime", false, 1, 1},
    {"confirmhardwarealarm", false, 1, 1},
    {"alarmreqflowrate", true, 20.0, 20.0},
    {"enablewaterlevelalarm", false, 1, 1},
    {"autoresetlevelalarm", false, 1, 1},
    {"autoresetflowalarm", false, 1, 1},
    {"autoresetdooralarm", false, 1, 1},
    {"enableheating", false, 1, 1},
    {"heatingrequired", true, 20.0, 20.0},
    {"heatingperiod", false, 1, 1},
    {"heatingp", true, 0.2, 0.2},
    {"heatingi", true, 0.00005, 0.00005},
    {"tempoffs", true, 14.5, 14.5},
    {"tempgrad", true, kDefaultTempGrad, kDefaultTempGrad},
    {"flowrateoffs", true, 120.0, 120.0},
    {"flowrategrad", true, kDefaultFlowRateGrad, kDefaultFlowRateGrad},
};
constexpr int kCount = sizeof kKeys / sizeof kKeys[0];

const Key* find(const std::string& name) {
    for (const Key& k : kKeys)
        if (name == k.name) return &k;
    return nullptr;
}

const char* const* names() {
    static const char* list[kCount];
    for (int i = 0; i < kCount; ++i) list[i] = kKeys[i].name;
    return list;
}

}  // namespace

const char* const* keys() {
    static const char* const* list = names();
    return list;
}

int keyCount() { return kCount; }

// An integer key yields an int Variant, a double key a double one, so a completed map has the
// types apply expects. An unknown key yields a default-constructed Variant.
Variant defaultValue(const std::string& key) {
    const Key* k = find(key);
    if (!k) return Variant();
    return k->isDouble ? Variant(k->dflt) : Variant(static_cast<int>(k->dflt));
}

bool complete(DeviceSettingInterface& file, ParamSet& map, bool force) {
    bool inserted = false;
    for (const Key& k : kKeys) {
        // A key that is present stays untouched even when its value is unusable; apply handles
        // that case with the fallback.
        if (map.contains(k.name)) continue;
        map.set(k.name, defaultValue(k.name));
        inserted = true;
    }
    if (!inserted && !force) return false;
    file.setVarKeyDataMapParam(jxcmd::kExternalMap, map);
    (void)file.save();
    return true;
}

Applied apply(const ParamSet& map, JXSettingsValues& v) {
    Applied a;
    // Once false, this stays false, so each flag taken from it covers the keys read up to that
    // point. With feeding missing all three flags come out false; with heatingp missing only
    // a.complete does. The order of the reads below is therefore part of the result.
    bool present = true;
    auto number = [&](const char* name, double& out) {
        if (!map.contains(name)) {
            present = false;
            return false;
        }
        // The name has to be a row of the table, which supplies its type and fallback.
        const Key* k = find(name);
        const Variant value = map.get(name, true);
        // NaN marks a value that gives no number, so a stored 0 is still taken as 0.
        double d = value.getAsDouble(std::nan(""));
        if (std::isnan(d)) d = k->fallback;
        // Integer keys lose their fraction toward zero: 3.9 becomes 3.
        out = k->isDouble ? d : static_cast<double>(static_cast<int>(d));
        return true;
    };
    double d = 0.0;
    if (number("fishcnt", d)) v.fishCount = static_cast<std::int32_t>(d);
    if (number("feeding", d)) {
        const int f = static_cast<int>(d);
        // Modes 0 to 6 are kept and anything else becomes 4: 2 stays 2, 7 and -1 turn into 4. Text
        // that gives no number arrives here as the fallback 0 and stays 0.
        v.feeding = (f >= 0 && f <= 6 && f != 4) ? f : 4;
    }
    JXToxAlarmParameters& t = a.tox;
    if (number("alarmwarningtime", d)) t.alarmwarningtime = static_cast<std::int32_t>(d);
    if (number("alarmminact", d)) t.alarmminact = d;
    if (number("alarmvalidation", d)) t.alarmvalidation = static_cast<std::int32_t>(d);
    if (number("alarmvalidationminactivity", d)) t.alarmvalidationminactivity = d;
    if (number("alarmtoplinecov", d)) t.alarmtoplinecov = d;
    if (number("alarmmaxspecact", d)) t.alarmmaxspecact = d;
    if (number("alarmrestrictioninterval", d)) t.alarmrestrictioninterval = static_cast<std::int32_t>(d);
    if (number("alarmignoreafterfeeding", d)) t.alarmignoreafterfeeding = static_cast<std::int32_t>(d);
    if (number("alarmleadtime", d)) t.alarmleadtime = static_cast<std::int32_t>(d);
    a.toxComplete = present;
    JXHardwareAlarmParameters& h = a.hardware;
    // This one goes into the control's values, not the alarm record, yet its absence still clears
    // hardwareComplete.
    if (number("confirmhardwarealarm", d)) v.confirmHardwareAlarm = d != 0.0;
    if (number("alarmreqflowrate", d)) h.alarmreqflowrate = d;
    if (number("enablewaterlevelalarm", d)) h.enablewaterlevelalarm = d != 0.0;
    if (number("autoresetlevelalarm", d)) h.autoresetlevelalarm = d != 0.0;
    if (number("autoresetflowalarm", d)) h.autoresetflowalarm = d != 0.0;
    if (number("autoresetdooralarm", d)) h.autoresetdooralarm = d != 0.0;
    // No key supplies the delay; it is the same for every map.
    h.flowAlarmDelay = 1.0 / 2880.0;
    a.hardwareComplete = present;
    if (number("enableheating", d)) v.enableHeating = d != 0.0;
    if (number("heatingrequired", d)) v.heatingRequired = d;
    if (number("heatingperiod", d)) v.heatingPeriod = static_cast<std::int32_t>(d);
    if (number("heatingp", d)) v.heatingP = d;
    if (number("heatingi", d)) v.heatingI = d;
    if (number("tempoffs", d)) v.tempOffs = d;
    if (number("tempgrad", d)) v.tempGrad = d;
    if (number("flowrateoffs", d)) v.flowRateOffs = d;
    if (number("flowrategrad", d)) v.flowRateGrad = d;
    a.complete = present;
    return a;
}

}  // namespace jxsettings
