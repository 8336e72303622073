#pragma once
// The logic of the sample-temperature calibration (dialog 358): the probe relates the raw
// reading of its sample-temperature sensor to degrees by raw = temperature / gradient + offset
// (offset: parameter 465 in digits, gradient: parameter 466 in °C per digit). Once a second the
// probe's temperature and the raw value behind it are read; the user holds the raw value at two
// known temperatures, and Apply writes the offset and gradient of the line through both and
// says what the probe holds afterwards. Two points that give no sound line (see
// calib::twoPointLine) are refused with their message.
//
// A temperature the probe does not deliver is a state of its own (no reading), never a
// temperature of -1 °C.

#include <optional>
#include <string>

#include "devices/kit/InstrumentCommands.h"

class CLegacyConnectionAdapterInterface;

class KVFTempCalibModel {
public:
    static constexpr int kTimerMs = 1000;
    static constexpr std::uint32_t kBudgetMs = 1000;

    explicit KVFTempCalibModel(CLegacyConnectionAdapterInterface* adapter);

    // Reads the probe's current offset and gradient.
    void init();
    // The once-a-second reading of the temperature.
    void tick();
    // Holds the current raw value for point 1 or 2 at the temperature typed; false (the point no
    // longer held) when the text is no number.
    bool holdPoint(int point, const std::string& temperatureText);
    // Writes the new offset and gradient, reads back what the probe holds and says whether it
    // took them (hint).
    void apply();

    double currentOffset() const { return m_currentOffset; }
    double currentGradient() const { return m_currentGradient; }
    // Nothing while the probe delivers no temperature.
    std::optional<double> temperature() const { return m_temperature; }
    double currentRaw() const { return m_currentRaw; }
    const std::string& newOffsetText() const { return m_newOffsetText; }
    const std::string& newGradientText() const { return m_newGradientText; }
    double newOffset() const { return m_newOffset; }
    double newGradient() const { return m_newGradient; }
    const std::string& hint() const { return m_hint; }
    // "Point 1: ... - Point 2: ..." (line 1805).
    std::string statusLine() const;
    bool applyEnabled() const { return m_applyEnabled; }
    bool pointHeld(int point) const { return point == 1 ? m_held1 : m_held2; }

private:
    bool query(const instrcmd::Command& command, std::string& answer);
    void readCalibration();
    void computeCalibration();

    CLegacyConnectionAdapterInterface* m_adapter;
    double m_currentOffset = 0.0;
    double m_currentGradient = 0.0;
    double m_currentRaw = 0.0;
    std::optional<double> m_temperature;
    double m_t1 = 0.0, m_t2 = 0.0;
    double m_raw1 = 0.0, m_raw2 = 0.0;
    bool m_held1 = false, m_held2 = false;
    double m_newOffset = 0.0;
    double m_newGradient = 0.0;
    std::string m_newOffsetText;
    std::string m_newGradientText;
    std::string m_hint;
    bool m_applyEnabled = false;
};
