#pragma once
// The fish-tank page's settings file "jx.xml": the map "ExternalJXParameters" completed and taken
// over into the values and the alarms, the run mode kept across starts, the fish count and the
// sensor calibration written back.

#include <functional>
#include <memory>

#include "DBCommon/Variant.h"
#include "fishtank/JXSettings.h"

class JXHardwareAlarm;
class JXToxAlarm;
class ZynDeviceSetting;

class JXPageSettings {
public:
    // Opens "jx.xml"; the alarms take the settings over with the values.
    JXPageSettings(JXToxAlarm& tox, JXHardwareAlarm& hardware);
    ~JXPageSettings();
    JXPageSettings(const JXPageSettings&) = delete;
    JXPageSettings& operator=(const JXPageSettings&) = delete;

    ZynDeviceSetting& file() { return *m_file; }
    const JXSettingsValues& values() const { return m_values; }
    JXSettingsValues& values() { return m_values; }
    // Told whenever the stored map changed (the store writes a new parameter set).
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // The map as stored ("" file or map: empty).
    ParamSet externalMap() const;
    // Inserts the missing keys with their defaults; stores when one was inserted or `force`.
    bool complete(ParamSet map, bool force);
    // Takes the stored map over into the values and the alarms; true when every key is there.
    bool apply();
    // The run mode stored as "runmode" (written as "standby" when missing); `fallback` without a file.
    int loadRunMode(int standby, int startup, int run, int fallback);
    bool saveRunMode(const char* word);
    // Stores a new fish count when the map holds one.
    void storeFishCount(int count);
    // Stores the sensor calibration of the values.
    bool saveCalibration();

private:
    bool hasMap() const;
    void changed() const {
        if (m_changed) m_changed();
    }

    JXToxAlarm& m_tox;
    JXHardwareAlarm& m_hardware;
    std::unique_ptr<ZynDeviceSetting> m_file;
    JXSettingsValues m_values;
    std::function<void()> m_changed;
};
