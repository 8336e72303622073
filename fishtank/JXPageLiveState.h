#pragma once
// The live state of the fish-tank page that the control's window and the views show: what the
// monitor's inputs read (smoothed and calibrated), its light-barrier rows and counts with the
// ignore masks, and where a changed state is told.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fishtank/JXMonitor.h"

class BitCount;
class FortschrittsanzeigeInterface;
class MovingAverage;
struct JXSettingsValues;

// What the monitor's inputs read, the temperature and the flow rate smoothed and calibrated.
struct JXInputs {
    int level = 0;
    int door = 0;
    int rawTemperature = 0;  // unsmoothed, for the calibration
    int rawFlowRate = 0;
    double temperature = 0.0;
    double flowRate = 0.0;
    bool valid = false;
};

class JXPageLiveState {
public:
    JXPageLiveState();
    ~JXPageLiveState();
    JXPageLiveState(const JXPageLiveState&) = delete;
    JXPageLiveState& operator=(const JXPageLiveState&) = delete;

    // --- where it is shown ---
    void setClient(JXControlClientInterface* client) { m_client = client; }
    JXControlClientInterface* client() const { return m_client; }
    void setObserverModel(std::function<JXObserverModelInterface*()> lookup) { m_observerModel = std::move(lookup); }
    void setProgressDisplay(std::function<FortschrittsanzeigeInterface*()> lookup) { m_progress = std::move(lookup); }
    FortschrittsanzeigeInterface* progressDisplay() const { return m_progress ? m_progress() : nullptr; }
    // The window and the views get the state.
    void notify(const JXMonitorState& state) const;
    // True once for each new toolbar button mode.
    bool buttonModeChanged(int mode);

    // --- what the monitor reads ---
    const JXInputs& inputs() const { return m_inputs; }
    // Fresh averages of temperature, flow rate and the specific activity.
    void resetAverages();
    // The light barriers to ignore ("LBIgnoreMaskRow0"…"7" of the program's settings).
    void loadIgnoreMasks();
    // The line went away: inputs and counts are void.
    void lineLost();
    // Takes an inputs line over, smoothed and calibrated with `values`; true when it was one (the
    // inputs are valid once `inputsShown` is called).
    bool readInputs(const std::string& line, const JXSettingsValues& values);
    void inputsShown() { m_inputs.valid = true; }
    // Takes the light-barrier rows and counts over and tells them; false for a broken answer.
    bool readRows(const std::string& words);
    bool readCounts(const std::string& text);

    bool countsValid() const { return m_countsValid; }
    double elapsedMs() const { return m_elapsedMs; }
    const std::array<std::uint32_t, 64>& counts() const { return m_counts; }
    // The share in percent of the top row's barriers covered (15 in use).
    double topRowCoverage() const;

private:
    JXInputs m_inputs;
    double m_elapsedMs = 0.0;
    std::array<std::uint32_t, 64> m_counts{};
    bool m_countsValid = false;
    std::array<std::uint16_t, 8> m_rows{};
    std::array<std::uint16_t, 8> m_ignoreMasks{};
    std::unique_ptr<BitCount> m_topRowBitCount;
    std::unique_ptr<MovingAverage> m_temperatureAverage;
    std::unique_ptr<MovingAverage> m_flowRateAverage;

    JXControlClientInterface* m_client = nullptr;
    std::function<JXObserverModelInterface*()> m_observerModel;
    std::function<FortschrittsanzeigeInterface*()> m_progress;
    int m_notifiedButtonMode = -1;
};
