/*
 * Turns the run mode, the alarm states and the settings into command lines for the device link. A
 * change of mode sets its basic outputs once; heating, lamps, tank light and feeding depend on
 * being called again and again. Those four send nothing while outputsOff() holds, whereas
 * setRunModeOutputs needs only a connection. The duty, the blink phase and the next feeding time
 * are kept between calls.
 */
#include "fishtank/JXPageOutputs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXCycle.h"
#include "fishtank/JXPageLiveState.h"
#include "fishtank/JXPageSettings.h"
#include "fishtank/PIController.h"

using namespace jxmode;

JXPageOutputs::JXPageOutputs(JXPageOutputsParts parts) : m_parts(std::move(parts)) { m_blinkTick = m_parts.tick(); }

// Defined here because the header only forward-declares PIController, and the unique_ptr needs the
// full type to delete it.
JXPageOutputs::~JXPageOutputs() = default;

bool JXPageOutputs::send(const std::string& line) { return m_parts.link.connection() && m_parts.link.send(line); }

bool JXPageOutputs::outputsOff() const { return !m_parts.link.connection() || m_parts.paused(); }

void JXPageOutputs::setStandbyOutputs() {
    using namespace jxcmd;
    // The tank light is the one channel switched on; the others and the heater go off.
    // HardwareAlarm mode uses this same set.
    for (int channel : {Red, Yellow, Green, AlarmRelay, HardwareRelay, TankLight, Feeder, MainValve})
        (void)send(output(channel, channel == TankLight));
    (void)send(heater(false));
}

void JXPageOutputs::setRunModeOutputs(int runMode) {
    try {
        if (runMode == Standby || runMode == HardwareAlarm) {
            setStandbyOutputs();
        } else if (runMode == Startup || runMode == Run) {
            using namespace jxcmd;
            // The lamps and the feeder are not listed, as updateSignalOutputs and controlFeeding
            // switch them.
            constexpr std::pair<int, bool> kRunOutputs[] = {
                {AlarmRelay, false}, {HardwareRelay, false}, {TankLight, false}, {MainValve, true}};
            for (const auto& [channel, on] : kRunOutputs) (void)send(output(channel, on));
        }
    } catch (const YXOLiteException&) {
        // The next poll notices the lost line.
    }
}

void JXPageOutputs::controlHeating(bool afterMeasurement, const JXInputs& inputs) {
    const JXSettingsValues& values = m_parts.settings.values();
    if (afterMeasurement && !m_heatingController) {
        const TickSource t = m_parts.tick;
        // The controller's clock runs in days: a tick of 43200000 ms becomes 25569.5.
        m_heatingController = std::make_unique<PIController>(true, [t] { return t() / 86400000.0 + 25569.0; });
        (void)m_heatingController->init(values.heatingP, values.heatingI / 86400.0, values.heatingRequired, 0.0);
    }
    if (!m_heatingController) return;
    if (afterMeasurement && values.enableHeating && inputs.valid) (void)m_heatingController->update(inputs.temperature);
    double p = 0.0, i = 0.0, step = 0.0, integral = 0.0;
    m_heatingController->getTerms(p, i, step, integral);
    m_heatingIntegral = integral;
    // The sum is limited to a share of the period. With P 0.9 and I 0.3 the duty is 1.0; with 0.2
    // and 0.1 the heater is on while less than 0.3 of the period has passed.
    m_heatingDuty = std::clamp(p + i, 0.0, 1.0);
    if (!values.enableHeating) m_heatingDuty = 0.0;
    if (outputsOff()) return;
    // Pulse-width: the heater is on for the duty's share of the measuring period.
    (void)send(jxcmd::heater(m_parts.cycle.period().share(m_parts.tick()) < m_heatingDuty));
}

std::optional<JXMonitorState> JXPageOutputs::updateSignalOutputs(int runMode) {
    if (m_parts.cycle.paused() || outputsOff()) return std::nullopt;
    if (m_parts.tick() - m_blinkTick > 1000u) {
        m_blink = !m_blink;
        m_blinkTick = m_parts.tick();
    }
    JXMonitorState state;
    state.lampsValid = true;
    auto out = [&](int channel, bool on) { (void)send(jxcmd::output(channel, on)); };
    if (runMode == Standby) {
        out(0, false), out(3, false), out(1, false), out(2, false);
    } else if (runMode == Startup) {
        out(0, false), out(3, false), out(1, false), out(2, m_blink);
        state.lampGreen = m_blink;
    } else {
        const int tox = m_parts.tox.getState();
        if (tox == 0) {
            out(0, false), out(3, false), out(1, false);
            if (runMode == Run) {
                out(2, true);
                state.lampGreen = true;
            }
        } else if (tox == 1) {
            out(0, false), out(3, false), out(1, true), out(2, false);
            state.lampYellow = true;
        } else {
            out(0, true), out(3, true), out(1, false), out(2, false);
            state.lampRed = true;
        }
        // Sent after the toxicity lamps, so the blinking overrides the steady yellow state set
        // above for channel 1.
        if (m_parts.hardware.getState() == JXHardwareAlarm::kAlarm) {
            out(4, true);
            out(1, m_blink);
            state.lampYellow = m_blink;
        } else {
            out(4, false);
        }
    }
    return state;
}

void JXPageOutputs::updateTankLight(int runMode) {
    if (runMode != Run || outputsOff()) return;
    (void)send(jxcmd::output(jxcmd::TankLight, m_parts.tox.getState() == 1));
}

void JXPageOutputs::controlFeeding() {
    const double t = m_parts.now();
    // A negative time means that no feeding is planned. At t = 45000.25 the day is 45000 and d is
    // 21600; if the plan then gives second 43200, feeding is due at 45000.5.
    if (m_nextFeedingTime < 0.0) {
        const double day = std::floor(t);
        const int d = static_cast<int>((t - day) * 86400.0);
        m_nextFeedingTime = day + jxcmd::nextFeedingSecond(m_parts.settings.values().feeding, d) / 86400.0;
    }
    // A feeding that falls due while the outputs are off stays planned and is made up on the first
    // call after they return.
    if (m_nextFeedingTime > t || outputsOff()) return;
    m_parts.tox.setFeedingTime(t);
    (void)send(jxcmd::output(jxcmd::Feeder, true));
    // The feeder stays on for this wait, which holds up the caller too.
    m_parts.sleep(200);
    (void)send(jxcmd::output(jxcmd::Feeder, false));
    m_nextFeedingTime = -1.0;
    m_fed = true;
}

bool JXPageOutputs::takeFed() { return std::exchange(m_fed, false); }
