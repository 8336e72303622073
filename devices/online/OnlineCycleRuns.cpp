// Starting and stopping the online analyser's cycle; its steps of cleaning, the Brundel's shutter, sample exchange and dark
// adaptation, and the manual runs (62 to 80); pump, valves, the cleaning unit and the reports
// of hardware faults and alarms.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <sstream>
#include <thread>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ZynImportModelDecorator.h"
#include "services/Timer.h"
#include "devices/kit/io/IOManager.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineControlClient.h"
#include "devices/online/OnlineCycle.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlinePage.h"
#include "devices/online/OnlineRecord.h"
#include "devices/online/OnlineTexts.h"
#include "platform/Tick.h"

namespace {

constexpr int kStopCommand = 1829, kMainStart = 33334, kMainStop = 33335;
constexpr std::uint32_t kValveFailureText = 40218, kRestartText = 40227, kLineRestartText = 90227;

using S = OnlineStep;

}  // namespace

// Formats with up to 15 significant digits and, thanks to to_chars, always a decimal point
// whatever the locale: 1500.0 becomes "1500" and 0.1 + 0.2 becomes "0.3". The buffer is far longer
// than such a text can get, so the result code is not checked.
std::string OnlineCycle::shortNumber(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

// --- starting and stopping ----------------------------------------------------------------------------

void OnlineCycle::begin() {
    onlineparams::Options& o = m_page.options();
    m_records.clear();
    m_fit.data().fmData.clear();
    // Eight or more F readings give level 2, four to seven level 1, and three or fewer level 0.
    m_fAveraging = o.fCount > 7 ? 2 : o.fCount > 3 ? 1 : 0;
    m_errorFlags = 0;
    m_tuneCycle = 0;
    // This writes through the reference into the page's own options, so the activity stays off
    // there after the run. While the features are still unknown the option is left alone.
    if (isActivityUnsupported()) o.activity = false;
    m_activityOff = !o.activity;
    m_skipTransmission = false;
    m_skipCleaning = false;
    m_pumpStartupPending = true;
    // The due time is counted in days and the interval in hours, so an interval of 6 adds 0.25.
    // Without an interval it is -1, which intervalCleaning() takes as no cleaning because it wants
    // a value above zero.
    m_nextCleaningTime = o.cleanInterval > 0 ? monotonicDayClockAt(m_tick()) + o.cleanInterval / 24.0 : -1.0;
    if (o.forceCleaning) m_nextCleaningTime = 0.0;
    m_restartPending = false;
    m_step = S::CycleStart;
    // Held for the whole run; stop() is the counterpart that releases it.
    if (CZynImportModelWithDlgParams* model = m_page.importModel()) (void)model->lockDB();
    m_stopped = false;
    // A batch start has set its mode before and keeps its channel. Any other start goes back to
    // channel 0, and must do so before the valve call below, because -2 stands for the current
    // m_channel.
    if (!m_batchStartPending) {
        m_batchMode = false;
        m_channel = 0;
        // The first sample is drawn through the valve of the channel it is stored as.
        (void)FlowControl(-2);
    }
    // The mark holds for one start only; the next one is ordinary unless setBatchStart() is called
    // again.
    m_batchStartPending = false;
    // Flow-through (the pump or the valves always on) leaves no time for the activity.
    if (!m_activityOff && !canStopFlow() && m_client) m_client->showSkipActivity();
    if (m_client) m_client->stateChanged();
}

// Call this before begin(), which would otherwise reset the batch mode and the channel. With false
// it withdraws both the mode and the pending mark.
void OnlineCycle::setBatchStart(bool batch) {
    m_batchMode = batch;
    m_batchStartPending = batch;
}

void OnlineCycle::batchStarted(bool skipTransmission, bool skipCleaning) {
    // A start that did not happen (cancelled comments, failed import, no analyser or document)
    // leaves the next start an ordinary one.
    if (m_stopped) setBatchStart(false);
    // These are set after the start because begin() clears both; set any earlier they would be
    // lost.
    m_skipTransmission = skipTransmission;
    m_skipCleaning = skipCleaning;
}

// Only the step is set here; the piston moves when manualCleaning() handles it. Dropping the
// pending restart keeps a recovered valve from starting a measurement in the middle of the
// cleaning.
void OnlineCycle::beginManualCleaning() {
    m_step = S::ManualCleaning;
    m_restartPending = false;
}

void OnlineCycle::beginManualPumping(int channel) {
    // The channel has to be stored first, since FlowControl(-2) reads it from m_channel.
    m_channel = channel;
    (void)FlowControl(-2);
    m_step = S::ManualPumping;
    // Cleared after the valve call, which may itself set the flag on a failure; a manual run must
    // not turn into an automatic measurement restart.
    m_restartPending = false;
}

void OnlineCycle::stop() {
    // With pumpMode 1 the pump is meant to run all the time, so it is left on. Without a
    // connection there is nobody to send to.
    if (m_link.connection() && m_page.options().pumpMode != 1) (void)m_link.send(onlinecmd::kPumpOff);
    // A run stopped while pumping leaves no sample valve open.
    if (m_page.options().valveMode == 2) (void)FlowControl(-1);
    m_step = S::Idle;
    // A cycle cut short stores nothing.
    m_records.clear();
    (void)CalcMediumF({});
    m_fit.data().fmData.clear();
    // The PLC that reads the outputs sees no stale result or alarm of the stopped run.
    if (CIOManagerInterface* outputs = io()) outputs->resetOutputs();
    // Many modules hold the event loop for a while: the analyser's pings start afresh.
    m_identification.hold();
    if (CZynImportModelWithDlgParams* model = m_page.importModel()) (void)model->releaseDB();
    m_stopped = true;
    if (m_client) m_client->stateChanged();
}

// --- the Brundel at the end of the cycle: shutter, out with the sample ----------------------------

bool OnlineCycle::endShutter(const Tick&) {
    // The pulse is not waited for here: the countdown runs for 1500 ms while the steps go on, and
    // shutterClosed() ends it.
    shutter(shortNumber(m_page.options().shutterOn));
    m_stepTimer.startCountdown(1500);
    m_step = S::EndEject;
    return false;
}

// The shutter's pulse is over: it closes and the sample goes out (at the end of the cycle, or
// before the Brundel's sample exchange).
bool OnlineCycle::shutterClosed(const Tick& t) {
    // Leaving m_step unchanged is how a step waits: the same handler looks again the next time.
    if (m_stepTimer.getRemaining() > 0) return false;
    shutter("0");
    // Two steps share this handler, and t.current tells them apart, so each continues on its own
    // path once the piston is down.
    movePiston(false, t.current == S::EndEject ? S::EndEjected : S::ExchangeLowered);
    return false;
}

bool OnlineCycle::endEjected(const Tick&) {
    // Every status but kPending moves on, a reported cleaning error included. After a timeout the
    // status is still kPending although stop() has already run, so this return also keeps the next
    // line from starting a new cycle.
    if (finishedCleaningStatus() == CCleaningDevice::kPending) return false;
    nextCycleOrStop(m_page.options().continuous);
    return false;
}

// --- interval cleaning of the Yxolind and Wezzit -----------------------------------------------------

bool OnlineCycle::intervalCleaning(const Tick&) {
    // Cleaning needs a due time, an identified cleaning unit and no request to skip it. If one of
    // them is missing the cycle ends here as it would after a cleaning.
    if (m_nextCleaningTime > 0 && cleaningUnitPresent() && !m_skipCleaning) movePiston(false, S::CleaningLowered);
    else nextCycleOrStop(m_page.options().continuous);
    return false;
}

// The piston is down (interval cleaning, or the Brundel's exchange): it goes up again.
bool OnlineCycle::pistonLowered(const Tick& t) {
    if (finishedCleaningStatus() == CCleaningDevice::kPending) return false;
    movePiston(true, t.current == S::CleaningLowered ? S::CleaningRaised : S::ExchangeRaised);
    return false;
}

bool OnlineCycle::cleaningRaised(const Tick&) {
    if (finishedCleaningStatus() != CCleaningDevice::kPending) m_step = S::RinseAfterCleaning;
    return false;
}

bool OnlineCycle::rinseAfterCleaning(const Tick&) {
    return pumpStep(m_page.options().pumpRinseAfterClean, true, S::RinsedAfterCleaning);
}

bool OnlineCycle::rinsedAfterCleaning(const Tick&) {
    // A batch run ends after its rinse even when the continuous option is set.
    if (pumpingDone()) nextCycleOrStop(!m_batchMode && m_page.options().continuous);
    return false;
}

// --- the Brundel's sample exchange at the start of channel 0 ---------------------------------------------

bool OnlineCycle::exchangeRaised(const Tick&) {
    if (finishedCleaningStatus() == CCleaningDevice::kPending) return false;
    shutter(shortNumber(m_page.options().shutterOff));
    m_stepTimer.startCountdown(1500);
    m_step = S::ExchangeShutterOff;
    return false;
}

bool OnlineCycle::exchangeShutterOff(const Tick&) {
    if (m_stepTimer.getRemaining() > 0) return false;
    shutter("");
    // The sample's time is taken once the exchange is over, before the humidity is asked for.
    m_sampleTime = onlinerecord::recordTime();
    // Unlike the countdowns this blocks the calling thread, leaving 200 ms between the shutter
    // command and the humidity request.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ask(onlinecmd::readHumidity(), 50, S::HumidityRead);
    return false;
}

bool OnlineCycle::humidityRead(const Tick&) {
    std::string line;
    if (!expect(onlinecmd::humidityAnswerPrefix(), line)) return false;
    // The limits themselves still pass: 500 is accepted, 501 is reported. An answer without a
    // readable value raises no report.
    if (const auto value = onlinecmd::humidityAnswer(line); value && (*value > 500 || *value < -500)) reportHumidity();
    afterSampleExchange();
    return false;
}

// The second channel waits in the dark, rinsed by pumping pulses of `pumpRinse` seconds a
// minute.
bool OnlineCycle::darkAdaptation(const Tick& t) {
    const onlineparams::Options& o = m_page.options();
    // The option is in minutes: 10 gives 600000 ms. A negative value counts as 0 and ends the
    // adaptation at once.
    const auto total = static_cast<std::uint32_t>(std::max(o.darkAdaptation, 0)) * 60000U;
    if (platform::ticksSince(m_darkStartTick, t.now) >= total) {
        (void)m_link.send(onlinecmd::kPumpOff);
        afterSampleExchange();
        return false;
    }
    // The total time is tested before this, so the end of the adaptation cuts a running pulse
    // short and switches the pump off. With pumpRinse 0 there are no pulses at all.
    if (o.pumpRinse == 0 || m_stepTimer.getRemaining() > 0) return false;
    // The flag tells what comes next: true switches the pump on, false off. With pumpRinse 15 the
    // pump runs for 15 s and rests for 45 s, a minute in all.
    if (m_darkRinseToggle) {
        m_darkRinseToggle = false;
        (void)m_link.send(onlinecmd::kPumpOn);
        m_stepTimer.startCountdown(o.pumpRinse >= 60 ? 60000U : static_cast<std::uint32_t>(o.pumpRinse) * 1000U);
    } else {
        m_darkRinseToggle = true;
        // From 60 s upwards there is no rest: the pump stays on and, as no countdown was started,
        // the next pass begins another full minute.
        if (o.pumpRinse < 60) {
            (void)m_link.send(onlinecmd::kPumpOff);
            m_stepTimer.startCountdown(static_cast<std::uint32_t>(60 - o.pumpRinse) * 1000U);
        }
    }
    return false;
}

// The F0 branch is taken only when the activity is wanted and the flow can be halted; otherwise
// the cycle goes straight to filling for F. Both the humidity check and the dark adaptation leave
// through here.
void OnlineCycle::afterSampleExchange() { m_step = (m_activityOff || !canStopFlow()) ? S::FillForF : S::FillForF0; }

// --- manual pumping of one channel -------------------------------------------------------------------------

bool OnlineCycle::manualPumping(const Tick&) {
    const onlineparams::Options& o = m_page.options();
    // Without a pumping time the closing step is entered directly; it is still needed to close the
    // valve that beginManualPumping() opened.
    if (o.pumpRinse <= 0) return fallInto(S::ManualPumped);
    // A unit without a pump only waits out the time with its valve open.
    if (o.hasPump) (void)m_link.send(onlinecmd::kPumpOn);
    m_stepTimer.startCountdown(static_cast<std::uint32_t>(o.pumpRinse) * 1000U);
    m_step = S::ManualPumped;
    return false;
}

bool OnlineCycle::manualPumped(const Tick&) {
    if (m_stepTimer.getRemaining() > 0) return false;
    (void)m_link.send(onlinecmd::kPumpOff);
    (void)FlowControl(-1);
    m_step = S::Idle;
    return false;
}

// --- manual cleaning -----------------------------------------------------------------------------------------

bool OnlineCycle::manualCleaning(const Tick&) {
    if (cleaningUnitPresent()) movePiston(false, S::ManualLowered);
    else m_step = S::Idle;
    return false;
}

bool OnlineCycle::manualLowered(const Tick&) {
    // Reporting the status calls into the client, which may change the step meanwhile; the second
    // test then keeps the piston from being raised.
    if (finishedCleaningStatus(true) == CCleaningDevice::kPending || m_step != S::ManualLowered) return false;
    movePiston(true, S::ManualRaised);
    return false;
}

bool OnlineCycle::manualRaised(const Tick&) {
    if (finishedCleaningStatus(true) != CCleaningDevice::kPending) m_step = S::Idle;
    return false;
}

// --- the cleaning unit, pumping and the shutter ----------------------------------------------------------------

bool OnlineCycle::cleaningUnitPresent() const {
    const OnlineIdentity& id = m_identification.identity();
    // Until the identification has delivered the features the unit counts as absent.
    return m_cleaning && id.featuresKnown && (id.features & onlinecmd::CleaningUnit);
}

// Asks the cleaning unit once, reports an error status to the client, and handles the timeout for
// all piston steps. On a timeout the run is ended here but kPending is returned, so callers must
// leave m_step alone on kPending. A manual cleaning just goes idle, while a cycle is stopped with
// all that stop() does.
int OnlineCycle::finishedCleaningStatus(bool manual) {
    const int status = m_cleaning ? m_cleaning->getStatus() : 0;
    if (status != CCleaningDevice::kPending) {
        (void)reportCleaningStatus(status);
    } else if (timedOut()) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::nextStep", "the cleaning unit does not answer");
        if (m_cleaning) m_cleaning->abandon();
        if (manual) m_step = S::Idle;
        else stop();
    }
    return status;
}

// False means that nothing was started and there is no time to wait for. Batch runs never pump
// here.
bool OnlineCycle::startPumping(int seconds, bool enabled) {
    if (!enabled || m_batchMode || !isIntervalPumping() || seconds <= 0) return false;
    switchPump(true);
    m_stepTimer.startCountdown(static_cast<std::uint32_t>(seconds) * 1000);
    return true;
}

// Pass the same `enabled` as to startPumping(): with false the answer is true at once and a
// running pump would not be switched off. Once the time is up, this call itself stops the pump and
// closes the valve.
bool OnlineCycle::pumpingDone(bool enabled) {
    if (!enabled || m_batchMode || !isIntervalPumping()) return true;
    if (m_stepTimer.getRemaining() > 0) return false;
    switchPump(false);
    return true;
}

void OnlineCycle::shutter(const std::string& second) {
    (void)m_link.send(onlinecmd::shutter(shortNumber(m_page.options().shutterPeriod), second));
}

// --- pump, valves, reports ---------------------------------------------------------------------------------------

int OnlineCycle::getEffectivePumpMode() const {
    const onlineparams::Options& o = m_page.options();
    // Valves that switch by interval turn an always-running pump into an interval pump. This test
    // comes before the one for the Brundel, so isIntervalPumping() and canStopFlow() exclude the
    // Brundel themselves.
    if (o.valveMode == 2 && o.pumpMode == 1) return 2;
    return m_link.unitType() == "brund" ? 0 : o.pumpMode;
}

bool OnlineCycle::isIntervalPumping() const {
    if (m_link.unitType() == "brund") return false;
    // Switched valves are enough: a unit without a pump of its own still has pumping intervals.
    return (m_page.options().hasPump && getEffectivePumpMode() == 2) || m_page.options().valveMode == 2;
}

void OnlineCycle::switchPump(bool on) {
    // On starting, the channel's valve opens before the pump runs. On stopping, -1 selects no
    // channel.
    if (m_page.options().valveMode == 2) (void)FlowControl(on ? m_channel : -1);
    if (m_page.options().hasPump && getEffectivePumpMode() == 2) (void)m_link.send(on ? onlinecmd::kPumpOn : onlinecmd::kPumpOff);
}

bool OnlineCycle::canStopFlow() const {
    if (m_link.unitType() == "brund") return true;
    // The effective mode matters here: pumpMode 1 with valveMode 2 counts as 2, so that flow can
    // be stopped.
    return getEffectivePumpMode() != 1 && m_page.options().valveMode != 1;
}

bool OnlineCycle::isActivityUnsupported() const {
    const OnlineIdentity& id = m_identification.identity();
    // Unknown features do not count as unsupported, so a start before the identification keeps the
    // activity option.
    return id.featuresKnown && !(id.features & onlinecmd::ActivityMeasurable);
}

int OnlineCycle::reportCleaningStatus(int status) {
    // Only 2 to 4 are errors with a text to show; other values give 0 and no message.
    if (status < 2 || status > 4) return 0;
    if (m_client) m_client->showHardwareError(onlinecmd::cleaningStatusTextId(status));
    return status;
}

void OnlineCycle::stopOrPost(int command) {
    // The main window gets the command first, and if it takes it, nothing happens here. Otherwise
    // kMainStart starts a measurement and any other command stops the run.
    if (m_postToMainWindow && m_postToMainWindow(command)) return;
    // Without the main frame the control does what the frame would.
    if (command != kMainStart) stop();
    else if (m_startMeasurement) m_startMeasurement();
}

void OnlineCycle::reportHumidity() {
    if (m_client) m_client->showHardwareError(onlinecmd::kHumidityTextId);
    m_errorFlags |= 0x2;
    stopOrPost(kStopCommand);
}

// Channel -2 stands for the current m_channel, -1 for no channel, and other values are taken as
// they are. The result is false for a Brundel and without outputs, in both cases without an alarm.
bool OnlineCycle::FlowControl(int channel) {
    if (m_link.unitType() == "brund") return false;
    CIOManagerInterface* outputs = io();
    if (!outputs) return false;
    const int selected = channel == -2 ? m_channel : channel;
    // As an unsigned number -1 becomes the largest value, which is what the outputs receive for
    // "no channel".
    const bool ok = outputs->selectSampleChannel(static_cast<unsigned>(selected));
    // The alarm comes once: the pending flag silences further failures while the valve is tried
    // again. Closing with -1 is exempt, which also keeps stop() from calling itself through this
    // path. Units with a single channel raise no alarm.
    if (!ok && !m_restartPending && channel != -1 && m_page.options().channelCount >= 2) {
        ZYN_LOG(LoggerInterface::WARN, "FlowControl", "Multichannel unit failure; measurement stopped.");
        (void)showAlert(kValveFailureText);
        stopOrPost(kMainStop);
        m_restartPending = true;
    }
    return ok;
}

bool OnlineCycle::restartAfterValveFailure() {
    // Each call tries the current channel again while the flag is set, and the flag stays set
    // until the valve answers.
    if (!m_restartPending || !FlowControl(-2)) return false;
    m_restartPending = false;
    restart(kRestartText);
    return true;
}

void OnlineCycle::restartAfterLineLoss() { restart(kLineRestartText); }

void OnlineCycle::restart(std::uint32_t textId) {
    (void)showAlert(textId);
    stopOrPost(kMainStart);
}

bool OnlineCycle::isContinuousRun() const {
    // This relies on the order of OnlineStep: the steps of a running cycle must lie between
    // WaitNext and DarkAdaptation, and a step added outside that span would not count as a
    // continuous run.
    return m_step >= S::WaitNext && m_step <= S::DarkAdaptation && !m_batchMode && m_page.options().continuous;
}

bool OnlineCycle::showAlert(std::uint32_t textId) {
    if (!m_client) return false;
    m_client->showAlert(onlineText(textId));
    return true;
}
