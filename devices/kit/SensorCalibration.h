#pragma once
// The logic of the sensor calibration (dialogs 160, 212, 213): the current readings of up to
// five sensors, polled in turn ("146 n", one poll outstanding at a time), and per sensor the
// calibration to a required value ("146 n value"). No parameter is read or written.

#include <array>
#include <cstdint>
#include <string>

#include "devices/kit/InstrumentCommands.h"

class CLegacyConnectionAdapterInterface;

class CKVFSensorCalibrationModel {
public:
    static constexpr int kTimerMs = 100;
    static constexpr int kSensors = 5;
    // How long a calibration or the closing waits for the answer to the last poll.
    static constexpr std::uint32_t kLineWaitMs = 1000;
    // Per sensor 1..5: current value, required value, Apply button.
    static constexpr std::array<int, kSensors> kCurrentIds{1200, 1202, 1204, 1206, 1361};
    static constexpr std::array<int, kSensors> kRequiredIds{1199, 1201, 1203, 1205, 1359};
    static constexpr std::array<int, kSensors> kApplyIds{1795, 1794, 1793, 1796, 1797};

    CKVFSensorCalibrationModel(CLegacyConnectionAdapterInterface* adapter, int accessLevel);

    // The probe's sensors and the access level decide the rows; polling starts with sensor 1.
    void init();
    // One answer line: a reading of sensor n shows and the next sensor is asked.
    void tick();
    // Calibrates sensor n (1..5) to the typed value and polls it. False for a text that is no
    // number (the dialog refuses it): nothing is sent, the polling goes on as it was.
    [[nodiscard]] bool apply(int sensor, const std::string& requiredText);
    // "142 0" when the dialog closes.
    void close();
    // The wait for the answer to the last poll (tests shorten it).
    void setLineWait(std::uint32_t ms) { m_lineWaitMs = ms; }

    // The current text of sensor n ("?" before the first reading, "" for a sensor not there).
    const std::string& currentText(int sensor) const { return m_current[sensor - 1]; }
    // Whether the row of sensor n can be used.
    bool rowEnabled(int sensor) const { return m_enabled[sensor - 1]; }
    bool hasSampleTemp() const { return m_sampleTemp; }
    bool hasPressure() const { return m_pressure; }

private:
    bool query(const instrcmd::Command& command, std::string& answer, std::uint32_t ms);
    // Reads and drops lines until one came or `ms` passed.
    void waitForLine(std::uint32_t ms);
    std::string format(int sensor, double value) const;
    void poll(int sensor);

    CLegacyConnectionAdapterInterface* m_adapter;
    int m_accessLevel;
    std::uint32_t m_lineWaitMs = kLineWaitMs;
    std::array<std::string, kSensors> m_current{"?", "?", "?", "?", "?"};
    std::array<bool, kSensors> m_enabled{true, true, true, true, true};
    bool m_sampleTemp = false;
    bool m_pressure = true;
};
