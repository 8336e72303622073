#pragma once
// What the fish-tank page drives on the monitor: the outputs of each run mode, heating by
// pulse-width over the measuring period with the PI controller, the signal lamps and relays, the
// tank light and feeding.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fishtank/JXMonitor.h"
#include "services/Timer.h"

class DeviceLink;
class JXCycle;
class JXHardwareAlarm;
class JXPageSettings;
class JXToxAlarm;
class PIController;
struct JXInputs;

// The run modes the outputs follow.
namespace jxmode {
inline constexpr int Standby = 1;
inline constexpr int Startup = 2;
inline constexpr int Run = 4;
inline constexpr int HardwareAlarm = 5;
}  // namespace jxmode

struct JXPageOutputsParts {
    DeviceLink& link;
    const JXCycle& cycle;
    const JXPageSettings& settings;
    JXToxAlarm& tox;
    JXHardwareAlarm& hardware;
    TickSource tick;
    std::function<double()> now;
    std::function<void(unsigned ms)> sleep;
    // The IO test runs: the outputs are left to it.
    std::function<bool()> paused;
};

class JXPageOutputs {
public:
    explicit JXPageOutputs(JXPageOutputsParts parts);
    ~JXPageOutputs();
    JXPageOutputs(const JXPageOutputs&) = delete;
    JXPageOutputs& operator=(const JXPageOutputs&) = delete;

    void setRunModeOutputs(int runMode);
    // The heating's duty from the controller (updated after a measurement), the heater switched.
    void controlHeating(bool afterMeasurement, const JXInputs& inputs);
    // The lamps and relays of the run mode and alarms; the lamps shown, or nothing when not sent.
    std::optional<JXMonitorState> updateSignalOutputs(int runMode);
    void updateTankLight(int runMode);
    // Feeds when the time has come; the period's record tells it once (takeFed).
    void controlFeeding();
    bool takeFed();

    double heatingDuty() const { return m_heatingDuty; }
    double heatingIntegral() const { return m_heatingIntegral; }

private:
    bool send(const std::string& line);
    void setStandbyOutputs();
    bool outputsOff() const;

    JXPageOutputsParts m_parts;
    std::unique_ptr<PIController> m_heatingController;
    double m_heatingDuty = 0.0;
    double m_heatingIntegral = 0.0;
    bool m_fed = false;
    double m_nextFeedingTime = -1.0;
    bool m_blink = false;
    std::uint32_t m_blinkTick = 0;
};
