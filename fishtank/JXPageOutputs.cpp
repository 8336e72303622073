// The page's run modes and what it drives: heating, signal lamps and relays, tank light and
// feeding, and the alarms it shows.

#include <algorithm>
#include <cmath>
#include <utility>

#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/InstrumentTexts.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXPage.h"
#include "fishtank/PIController.h"
#include "services/Fortschrittsanzeige.h"

namespace {
constexpr std::uint32_t kStrSpecificActivity = 33681;
constexpr std::uint32_t kStrLowActivity = 33682;
constexpr std::uint32_t kStrFlowLow = 33676;
constexpr std::uint32_t kStrDoorOpen = 33678;
constexpr std::uint32_t kStrLevelHigh = 33679;
}  // namespace

// --- run modes -------------------------------------------------------------------------------------

int JXPage::toolbarButtonMode() const { return m_runMode == Standby ? 0 : m_runMode == Startup ? 1 : 2; }

JXAlarmInterface* JXPage::alarm(int kind) {
    if (kind == 0) return m_toxAlarm.get();
    if (kind == 1) return m_hardwareAlarm.get();
    return nullptr;
}

void JXPage::resetAlarms() {
    m_toxAlarm->reset();
    m_hardwareAlarm->reset();
    m_lastHardwareAlarmCause = -1;
}

void JXPage::start() {
    const int target = m_runMode == Standby ? Startup : Run;
    if (target == m_runMode) return;
    if (target == Run) {
        runStartDialog();
        if (COnlineDocumentInterface* doc = m_parts.recorder.document()) doc->setAutoUpdate(true);
    }
    m_runMode = target;
    (void)saveRunMode();
    setRunModeOutputs();
    m_live.resetAverages();
    resetAlarms();
    update();
}

void JXPage::stop() {
    const int target = (m_runMode == Run || m_runMode == HardwareAlarm) ? Startup : Standby;
    if (target == m_runMode) return;
    m_runMode = target;
    (void)saveRunMode();
    resetAlarms();
    if (m_dialogs) m_dialogs->confirmAlarms();
    setRunModeOutputs();
    update();
}

void JXPage::acknowledgeAlarms() {
    const int tox = m_toxAlarm->getState();
    const int hw = m_hardwareAlarm->getState();
    if (tox != JXToxAlarm::kAlarm && hw != JXHardwareAlarm::kAlarm) return;
    if (tox != JXToxAlarm::kAlarm) {
        m_runMode = Run;
        resetAlarms();
        setRunModeOutputs();
        update();
        return;
    }
    if (m_runMode >= Run && !(m_parts.postToMainWindow && m_parts.postToMainWindow(kStopCommand))) stop();
}

// --- outputs ---------------------------------------------------------------------------------------

void JXPage::setStandbyOutputs() {
    using namespace jxcmd;
    for (int channel : {Red, Yellow, Green, AlarmRelay, HardwareRelay, TankLight, Feeder, MainValve})
        (void)send(output(channel, channel == TankLight));
    (void)send(heater(false));
}

void JXPage::setRunModeOutputs() {
    try {
        if (m_runMode == Standby || m_runMode == HardwareAlarm) {
            setStandbyOutputs();
        } else if (m_runMode == Startup || m_runMode == Run) {
            using namespace jxcmd;
            constexpr std::pair<int, bool> kRunOutputs[] = {
                {AlarmRelay, false}, {HardwareRelay, false}, {TankLight, false}, {MainValve, true}};
            for (const auto& [channel, on] : kRunOutputs) (void)send(output(channel, on));
        }
    } catch (const YXOLiteException&) {
        // The next poll notices the lost line.
    }
}

void JXPage::controlHeating(bool afterMeasurement) {
    if (afterMeasurement && !m_heatingController) {
        const TickSource t = m_clock.tick;
        m_heatingController = std::make_unique<PIController>(true, [t] { return t() / 86400000.0 + 25569.0; });
        (void)m_heatingController->init(m_settings.values().heatingP, m_settings.values().heatingI / 86400.0, m_settings.values().heatingRequired, 0.0);
    }
    if (!m_heatingController) return;
    if (afterMeasurement && m_settings.values().enableHeating && m_live.inputs().valid) (void)m_heatingController->update(m_live.inputs().temperature);
    double p = 0.0, i = 0.0, step = 0.0, integral = 0.0;
    m_heatingController->getTerms(p, i, step, integral);
    m_heatingIntegral = integral;
    m_heatingDuty = std::clamp(p + i, 0.0, 1.0);
    if (!m_settings.values().enableHeating) m_heatingDuty = 0.0;
    if (!m_parts.link.connection() || outputsPaused()) return;
    // Pulse-width: the heater is on for the duty's share of the measuring period.
    (void)send(jxcmd::heater(m_cycle->period().share(tick()) < m_heatingDuty));
}

void JXPage::updateSignalOutputs() {
    if (m_cycle->paused() || !m_parts.link.connection() || outputsPaused()) return;
    if (tick() - m_blinkTick > 1000u) {
        m_blink = !m_blink;
        m_blinkTick = tick();
    }
    JXMonitorState state;
    state.lampsValid = true;
    auto out = [&](int channel, bool on) { (void)send(jxcmd::output(channel, on)); };
    if (m_runMode == Standby) {
        out(0, false), out(3, false), out(1, false), out(2, false);
    } else if (m_runMode == Startup) {
        out(0, false), out(3, false), out(1, false), out(2, m_blink);
        state.lampGreen = m_blink;
    } else {
        const int tox = m_toxAlarm->getState();
        if (tox == 0) {
            out(0, false), out(3, false), out(1, false);
            if (m_runMode == Run) {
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
        if (m_hardwareAlarm->getState() == JXHardwareAlarm::kAlarm) {
            out(4, true);
            out(1, m_blink);
            state.lampYellow = m_blink;
        } else {
            out(4, false);
        }
    }
    m_live.notify(state);
}

void JXPage::updateTankLight() {
    if (!m_parts.link.connection() || m_runMode != Run || outputsPaused()) return;
    (void)send(jxcmd::output(jxcmd::TankLight, m_toxAlarm->getState() == 1));
}

bool JXPage::controlFeeding() {
    const double t = now();
    if (m_nextFeedingTime < 0.0) {
        const double day = std::floor(t);
        const int d = static_cast<int>((t - day) * 86400.0);
        m_nextFeedingTime = day + jxcmd::nextFeedingSecond(m_settings.values().feeding, d) / 86400.0;
    }
    if (m_nextFeedingTime > t || !m_parts.link.connection() || outputsPaused()) return false;
    m_toxAlarm->setFeedingTime(t);
    (void)send(jxcmd::output(jxcmd::Feeder, true));
    m_clock.sleep(200);
    (void)send(jxcmd::output(jxcmd::Feeder, false));
    m_nextFeedingTime = -1.0;
    return true;
}

void JXPage::updateProgressDisplay() {
    FortschrittsanzeigeInterface* display = m_live.progressDisplay();
    if (!display) return;
    display->setPos(static_cast<int>(m_heatingDuty * 100.0 + 0.5));
    display->setText(std::to_string(minuteMarker()) + "|" + runModeText());
}

// --- alarms shown ------------------------------------------------------------------------------------

void JXPage::reportToxAlarm() {
    if (toolbarButtonMode() != 2 || !m_dialogs) return;
    std::string text;
    const int cause = m_toxAlarm->getCause();
    if (cause & 1) text = instrumentText(kStrSpecificActivity);
    if (cause & 4) text += (text.empty() ? "" : "\r\n") + instrumentText(kStrLowActivity);
    if (!text.empty()) m_dialogs->addAlarmMessage(text, m_toxAlarm->getAlarmTime());
}

void JXPage::reportHardwareAlarm() {
    if (toolbarButtonMode() != 2) return;
    const int previous = m_lastHardwareAlarmCause == -1 ? 0 : m_lastHardwareAlarmCause;
    const int bits = m_hardwareAlarm->getCause();
    std::string text;
    for (const auto& [bit, id] : {std::pair{jxcmd::kFlowLow, kStrFlowLow}, std::pair{jxcmd::kDoorOpen, kStrDoorOpen},
                                  std::pair{jxcmd::kLevelHigh, kStrLevelHigh}}) {
        if ((bits & bit) && !(previous & bit)) text += (text.empty() ? "" : "\r\n") + instrumentText(id);
    }
    if (text.empty()) return;
    if (m_dialogs) m_dialogs->addAlarmMessage(text, m_hardwareAlarm->getAlarmTime());
    if (m_runMode != HardwareAlarm) {
        m_runMode = HardwareAlarm;
        setRunModeOutputs();
    }
}
