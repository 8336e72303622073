// The page's run modes, the toolbar's progress display and the alarms it shows.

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
#include "services/Fortschrittsanzeige.h"

namespace {
// Text ids for instrumentText: the toxicity causes, the hardware causes, and the comment for a
// newly started run.
constexpr std::uint32_t kStrSpecificActivity = 33681;
constexpr std::uint32_t kStrLowActivity = 33682;
constexpr std::uint32_t kStrFlowLow = 33676;
constexpr std::uint32_t kStrDoorOpen = 33678;
constexpr std::uint32_t kStrLevelHigh = 33679;
constexpr std::uint32_t kStrNewFish = 33680;
}  // namespace

// --- run modes -------------------------------------------------------------------------------------

int JXPage::toolbarButtonMode() const { return m_runMode == Standby ? 0 : m_runMode == Startup ? 1 : 2; }

// Kind 0 is the toxicity alarm and kind 1 the hardware alarm, the numbers the result calculator
// asks for. The page keeps ownership.
JXAlarmInterface* JXPage::alarm(int kind) {
    if (kind == 0) return m_toxAlarm.get();
    if (kind == 1) return m_hardwareAlarm.get();
    return nullptr;
}

void JXPage::resetAlarms() {
    m_toxAlarm->reset();
    m_hardwareAlarm->reset();
    // -1 stands for no cause yet, so a fault that is still present is reported again after a
    // reset.
    m_lastHardwareAlarmCause = -1;
}

// Moves one step up: Standby to Startup, and Startup or HardwareAlarm to Run. In Run it does
// nothing.
void JXPage::start() {
    const int target = m_runMode == Standby ? Startup : Run;
    if (target == m_runMode) return;
    if (target == Run) {
        // The answer decides only whether the comment is queued; the run starts either way.
        if (m_dialogs.runStartDialog()) m_pendingComment = instrumentText(kStrNewFish);
        if (COnlineDocumentInterface* doc = m_parts.recorder.document()) doc->setAutoUpdate(true);
    }
    m_runMode = target;
    (void)saveRunMode();
    setRunModeOutputs();
    m_live.resetAverages();
    resetAlarms();
    update();
}

// Moves one step down, so it takes two calls to get from Run to Standby. HardwareAlarm counts as
// Run here.
void JXPage::stop() {
    const int target = (m_runMode == Run || m_runMode == HardwareAlarm) ? Startup : Standby;
    if (target == m_runMode) return;
    m_runMode = target;
    (void)saveRunMode();
    resetAlarms();
    m_dialogs.confirmAlarms();
    setRunModeOutputs();
    update();
}

void JXPage::acknowledgeAlarms() {
    const int tox = m_toxAlarm->getState();
    const int hw = m_hardwareAlarm->getState();
    if (tox != JXToxAlarm::kAlarm && hw != JXHardwareAlarm::kAlarm) return;
    // A hardware alarm alone goes straight back to Run. When both alarms are raised the toxicity
    // alarm decides, and the run is stopped instead.
    if (tox != JXToxAlarm::kAlarm) {
        m_runMode = Run;
        resetAlarms();
        setRunModeOutputs();
        update();
        return;
    }
    // The stop is first offered to the main window; stop() is called directly only if there is no
    // handler or it returns false.
    if (m_runMode >= Run && !(m_parts.postToMainWindow && m_parts.postToMainWindow(kStopCommand))) stop();
}

// --- the toolbar -----------------------------------------------------------------------------------

void JXPage::updateProgressDisplay() {
    FortschrittsanzeigeInterface* display = m_live.progressDisplay();
    if (!display) return;
    // Adding 0.5 rounds to the nearest percent: a duty of 0.456 gives 46.
    display->setPos(static_cast<int>(m_outputs->heatingDuty() * 100.0 + 0.5));
    display->setText(std::to_string(minuteMarker()) + "|" + runModeText());
}

// --- alarms shown ------------------------------------------------------------------------------------

void JXPage::reportToxAlarm() {
    if (toolbarButtonMode() != 2) return;
    std::string text;
    const int cause = m_toxAlarm->getCause();
    // The cause is a bit mask: 5 puts both texts in one message, and a cause with neither bit adds
    // no message.
    if (cause & 1) text = instrumentText(kStrSpecificActivity);
    if (cause & 4) text += (text.empty() ? "" : "\r\n") + instrumentText(kStrLowActivity);
    if (!text.empty()) m_dialogs.addAlarmMessage(text, m_toxAlarm->getAlarmTime());
}

void JXPage::reportHardwareAlarm() {
    if (toolbarButtonMode() != 2) return;
    // -1 has all bits set and would hide every cause as already known, so it is read as 0.
    const int previous = m_lastHardwareAlarmCause == -1 ? 0 : m_lastHardwareAlarmCause;
    const int bits = m_hardwareAlarm->getCause();
    std::string text;
    for (const auto& [bit, id] : {std::pair{jxcmd::kFlowLow, kStrFlowLow}, std::pair{jxcmd::kDoorOpen, kStrDoorOpen},
                                  std::pair{jxcmd::kLevelHigh, kStrLevelHigh}}) {
        if ((bits & bit) && !(previous & bit)) text += (text.empty() ? "" : "\r\n") + instrumentText(id);
    }
    if (text.empty()) return;
    m_dialogs.addAlarmMessage(text, m_hardwareAlarm->getAlarmTime());
    // Causes that appear later are still reported in HardwareAlarm mode, but the mode and its
    // outputs are set only on entry. The mode is not saved here.
    if (m_runMode != HardwareAlarm) {
        m_runMode = HardwareAlarm;
        setRunModeOutputs();
    }
}
