#pragma once
// The settings of the fish-tank monitor in "jx.xml": the map "ExternalJXParameters" with its
// 26 keys (process, alarms, heating, sensor calibration), completed with defaults and taken
// over into the control's values and its alarms' parameter records.

#include <cstdint>
#include <string>

#include "DBCommon/Variant.h"
#include "fishtank/JXAlarms.h"

class DeviceSettingInterface;

struct JXSettingsValues {
    std::int32_t fishCount = 0;
    std::int32_t feeding = 0;
    bool confirmHardwareAlarm = true;
    bool enableHeating = false;
    double heatingRequired = 0.0;
    std::int32_t heatingPeriod = 0;
    double heatingP = 0.0;
    double heatingI = 0.0;
    double tempOffs = 0.0;
    double tempGrad = 0.0;
    double flowRateOffs = 0.0;
    double flowRateGrad = 0.0;
};

namespace jxsettings {

// The default temperature gradient in degrees Celsius per digit: with the offset of 14.5
// digits, the monitor's readings around 300 digits are some 17 degrees.
inline constexpr double kDefaultTempGrad = 1.0 / 17.0;
// The default flow-rate gradient in litres per hour and digit: with the offset of 120 digits,
// the monitor's readings around 380 digits are some 520 l/h.
inline constexpr double kDefaultFlowRateGrad = 2.0;

// The keys in the order every operation handles them.
const char* const* keys();
int keyCount();
// The default of a key (inserted when missing).
Variant defaultValue(const std::string& key);

// Inserts the missing keys with their defaults; writes and saves the map when one was
// inserted or `force` is set. True when it wrote.
bool complete(DeviceSettingInterface& file, ParamSet& map, bool force);

// What the map yields: the values, the two alarm records, and which parts were complete.
struct Applied {
    bool complete = false;       // every key present
    bool toxComplete = false;    // every key up to the toxicity keys present
    bool hardwareComplete = false;
    JXToxAlarmParameters tox;
    JXHardwareAlarmParameters hardware;
};
// Takes the map's values over into `values` (a present key only; wrong types convert with the
// fallbacks) and fills the alarm records.
Applied apply(const ParamSet& map, JXSettingsValues& values);

}  // namespace jxsettings
