// The measurement cycle of the online analyser control: steps 26 to 80 of the step machine,
// the records of a cycle and their import, pump and valves, cleaning, the Brundel's shutter
// and sample exchange, the manual runs, alarms and hardware reports.

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/kit/AnalyserFit.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlineRecord.h"
#include "devices/online/OnlineTexts.h"
#include "devices/online/YXOControl.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "import/KvfFileImage.h"
#include "model/DataEvent.h"
#include "model/ImportRun.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModel.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZyntharErrorHandler.h"

namespace {

// A step that waits for an answer reads this briefly and then returns; the next tick looks again,
// so a long wait does not block the caller.
constexpr std::uint32_t kReadMs = 10;
constexpr std::uint32_t kLongReadMs = 100;
// The waits below count in units of 100 ms, which measurementStep takes off m_waitTicks: 20 units
// are 2 s.
constexpr int kMeasurementWait = 3000;  // 5 minutes
constexpr int kShortWait = 20;          // 2 s
constexpr int kCleaningWait = 710;      // 71 s
// Commands handed to stopOrPost. Without a main window kMainStart becomes a start and the others
// become a stop.
constexpr int kStopCommand = 1829, kMainStart = 33334, kMainStop = 33335;
constexpr std::uint32_t kAlarmText = 33563, kFreePcText = 33688, kValveFailureText = 40218, kRestartText = 40227;

// The process-wide nesting counter of the tick.
int s_tickNesting = -1;

// What the display shows for a step. Steps without a row give an empty status, and showStepStatus
// then leaves the display as it was.
struct StepText {
    int step;
    int percent;
    std::uint32_t id;
};
constexpr StepText kStepTexts[] = {
    {1, 0, 40165},   {0, 0, 33140},   {28, 5, 40209},   {30, 5, 40210},   {32, 10, 40166},  {38, 15, 40210},
    {40, 20, 40167}, {42, 40, 40168}, {49, 45, 40210},  {51, 60, 40169},  {54, 75, 40210},  {57, 80, 40170},
    {66, 86, 40209}, {67, 88, 40209}, {69, 90, 40210},  {26, 100, 40171}, {80, 100, 40209}, {79, 100, 40209},
    {77, 100, 40210}, {71, 15, 40228}, {72, 15, 40229}, {75, 100, 40230}, {64, 100, 40228},
};

// Fills the "%i", "%u" and "%s" fields of a table text in order.
std::string fillIn(std::string text, std::initializer_list<std::string> values) {
    std::size_t from = 0;
    for (const std::string& v : values) {
        // The search goes on behind the last inserted value, so a percent sign inside a value is
        // not taken for a field.
        std::size_t at = from;
        for (;;) {
            at = text.find('%', at);
            // Without a further field the text is returned as it stands and the remaining values
            // are dropped.
            if (at == std::string::npos || at + 1 >= text.size()) return text;
            const char kind = text[at + 1];
            if (kind == 'i' || kind == 'u' || kind == 's') break;
            // A percent sign before another character is skipped together with that character, so
            // "%%" stays as it is.
            at += 2;
        }
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

// Nothing is scaled here: 15 becomes "15", so the option must already hold the number the command
// expects.
std::string tenths(int value) { return std::to_string(value); }

std::string shortNumber(double v) {
    char text[64];
    // Writes up to 15 significant digits with a point whatever the locale, and without trailing
    // zeros: 2.0 becomes "2" and 1.5 stays "1.5".
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

bool isMeasurementPrefix(const std::string& line, const char* prefix) { return line.starts_with(prefix); }

}  // namespace

// --- status -------------------------------------------------------------------------------------------

std::string YXOControl::stepStatus(int step, int* percent) const {
    const StepText* entry = nullptr;
    for (const StepText& t : kStepTexts) {
        if (t.step == step) {
            entry = &t;
            break;
        }
    }
    // A step without a row returns before percent is written, so the caller's start value remains.
    if (!entry) return {};
    if (percent) *percent = entry->percent;
    std::string text = onlineText(entry->id);
    const std::uint32_t now = m_tick();
    switch (step) {
        case kWaitNext: {
            const std::uint32_t elapsed = platform::ticksSince(m_cycleStartTick, now);
            const auto interval = static_cast<std::uint32_t>(std::max(m_options.measureInterval, 0));
            // Whole seconds left, rounded down: an interval of 60000 ms with 12500 ms elapsed
            // shows 47. The comparison keeps the unsigned subtraction from wrapping once the
            // interval is over.
            return fillIn(text, {std::to_string(elapsed < interval ? (interval - elapsed) / 1000 : 0)});
        }
        case 30: case 38: case 49: case 54: case 69: case 77: {
            // One is added so that the last second shows 1 and not 0; 4200 ms left shows 5.
            const std::uint32_t seconds = m_stepTimer.getRemaining() / 1000 + 1;
            // With several channels the text also names the channel, counted from 1 for the user;
            // a single channel gets the text without it.
            if (m_options.channelCount > 1) return fillIn(text, {std::to_string(m_channel + 1), std::to_string(seconds)});
            return fillIn(onlineText(40211), {std::to_string(seconds)});
        }
        case 75: {
            // darkAdaptation is in minutes. The product is made in 64 bits, and the time left is
            // cut off at zero once the adaptation is over.
            const long long total = static_cast<long long>(m_options.darkAdaptation) * 60000;
            const long long left = std::max(0LL, total - static_cast<long long>(platform::ticksSince(m_darkStartTick, now)));
            // Rounds to the nearest second: 90400 ms left gives 90, shown as "1:30".
            const long long s = (left + 500) / 1000;
            char clock[32];
            std::snprintf(clock, sizeof clock, "%lld:%02lld", s / 60, s % 60);
            return fillIn(text, {clock});
        }
        case 28:
            if (m_link.unitType() == "brund") return onlineText(40229);
            return text;
        default: return text;
    }
}

void YXOControl::showStepStatus(int step) {
    int percent = 0;
    const std::string text = stepStatus(step, &percent);
    if (text.empty()) return;
    // The display belongs to the active device and is looked up each time, so a missing device or
    // display just means that nothing is shown.
    FortschrittsanzeigeInterface* display = m_activeDevice ? m_activeDevice->getProgressDisplay() : nullptr;
    if (!display) return;
    display->setPos(percent);
    display->setText(text);
}

// --- the tick --------------------------------------------------------------------------------------------

void YXOControl::measurementStep() {
    const Nesting nesting(s_tickNesting);
    // The counter starts at -1, so the outermost tick sees 0. A tick that arrives while a step is
    // still at work leaves here without touching the wait counter or the step.
    if (s_tickNesting != 0) return;
    // The wait counter goes down by one for every 100 ms since the last tick.
    const std::uint32_t now = m_tick();
    const std::uint32_t periods = platform::ticksSince(m_waitMark, now) / 100;
    // The mark moves by whole periods only. After 250 ms two periods are counted and the remaining
    // 50 ms go into the next tick, so the waits do not drift.
    m_waitMark += periods * 100;
    // Compared before subtracting, so the counter stops at 0 after a long gap between ticks
    // instead of turning negative.
    m_waitTicks = periods >= static_cast<std::uint32_t>(m_waitTicks) ? 0 : m_waitTicks - static_cast<int>(periods);
    try {
        runSteps(m_tick());
    } catch (const YXOLiteException&) {
        // A line that fails under the step (logged by the thrower) ends the measurement.
        stopMeasurement();
    }
    if (m_client) m_client->stateChanged();
}

// Returns the position of the first prefix that a received line starts with, or -1 if none came
// within the budget. The matching line is stored in line, which otherwise stays unchanged.
int YXOControl::awaitAnswer(std::uint32_t budgetMs, std::initializer_list<const char*> prefixes, std::string& line) {
    int found = -1;
    m_link.readLines(budgetMs, [&](std::string& answer, std::uint32_t&) {
        int i = 0;
        for (const char* prefix : prefixes) {
            if (isMeasurementPrefix(answer, prefix)) {
                found = i;
                line = answer;
                return false;
            }
            ++i;
        }
        // Lines that match no prefix are consumed and lost, so a step has to name all the answers
        // it wants to react to.
        return true;
    });
    return found;
}

// True means that pumping has started and the caller has to wait for the countdown in its next
// step. False means there is nothing to wait for, and the caller falls straight into that step.
bool YXOControl::startPumping(int seconds, bool enabled) {
    if (!enabled || m_batchMode || !isIntervalPumping() || seconds <= 0) return false;
    switchPump(true);
    m_stepTimer.startCountdown(static_cast<std::uint32_t>(seconds) * 1000);
    return true;
}

// Must test the same conditions as startPumping. Otherwise a step could wait for a countdown that
// was not started, or switch a pump that does not run in intervals.
bool YXOControl::pumpingDone(bool enabled) {
    if (!enabled || m_batchMode || !isIntervalPumping()) return true;
    if (m_stepTimer.getRemaining() > 0) return false;
    switchPump(false);
    return true;
}

// The feature bit counts only once the identification has delivered the features; until then the
// unit is treated as absent.
bool YXOControl::cleaningUnitPresent() const {
    const OnlineIdentity& id = m_identification->identity();
    return m_cleaning && id.featuresKnown && (id.features & onlinecmd::CleaningUnit);
}

// The second value is passed as text because callers use fixed strings as well as numbers
// formatted by shortNumber.
void YXOControl::shutter(const std::string& second) {
    (void)m_link.send("166 " + shortNumber(m_options.shutterPeriod) + " " + second);
}

// Runs the current step. A step that sets m_step directly lets its successor run on the next tick,
// while fallInto runs it in the same call. A step that sets nothing is repeated on the next tick,
// which is how the waiting steps work.
void YXOControl::runSteps(std::uint32_t now) {
    std::string line;
    const auto stop = [this] { stopMeasurement(); };
    for (bool again = true; again;) {
        again = false;
        // The step at entry is kept because some cases serve two steps and need to know which one
        // they are, even after m_step has changed.
        const int current = m_step;
        const auto fallInto = [&](int next) {
            m_step = next;
            again = true;
        };
        switch (current) {
            case kWaitNext:
                // The interval counts from the start of the last cycle, not from its end, so a
                // cycle that took longer than the interval is followed by the next one at once.
                if (m_options.continuous &&
                    platform::ticksSince(m_cycleStartTick, now) < static_cast<std::uint32_t>(std::max(m_options.measureInterval, 0)))
                    break;
                fallInto(kCycleStart);
                break;
            case kCycleStart: {
                // Only the first channel sets the start time, so the measuring interval covers the
                // cycle over all channels.
                if (m_channel <= 0) m_cycleStartTick = m_tick();
                const int mode = getEffectivePumpMode();
                // Batch mode and modes 0 and 2 start with the pump off; in mode 2 the pumping
                // steps switch it on when needed. Mode 1 lets it run through the cycle.
                if (m_batchMode || mode == 0 || mode == 2) (void)m_link.send(onlinecmd::kPumpOff);
                else if (mode == 1 && m_options.hasPump) (void)m_link.send(onlinecmd::kPumpOn);
                (void)CalcMediumF({});
                if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
                // With a cleaning unit the piston must be up before anything is measured, so step
                // 28 waits for it. Without one the cycle goes on at 29.
                if (cleaningUnitPresent()) {
                    // A move whose answer never came (a stop cut it, a transfer read past it)
                    // would refuse the raise: the piston is sent up afresh.
                    if (m_cleaning->getStatus() == CCleaningDevice::kPending) m_cleaning->abandon();
                    (void)m_cleaning->raisePiston();
                    setWait(kCleaningWait);
                    m_step = 28;
                } else {
                    m_step = 29;
                }
                break;
            }
            case 28:
                // After a timeout finishedCleaningStatus has already stopped the measurement but
                // still returns pending, so the step it has set is not overwritten here.
                if (finishedCleaningStatus() != CCleaningDevice::kPending) m_step = 29;
                break;
            case 29:
                // The startup pumping takes place only while m_pumpStartupPending is set, which
                // nextChannel clears at the end of the first full round.
                if (startPumping(m_options.pumpStartup, m_pumpStartupPending)) m_step = 30;
                else fallInto(30);
                break;
            case 30:
                if (pumpingDone(m_pumpStartupPending)) fallInto(31);
                break;
            case 31:
                ++m_tuneCycle;
                // Tunes on every tuneLedCount-th pass. With a count of 3 and the counter at 0, two
                // passes go on to 36 and the third tunes and resets the counter. A count of 1 or
                // less tunes on each pass.
                if (m_tuneCycle < m_options.tuneLedCount) {
                    m_step = 36;
                } else {
                    m_tuneCycle = 0;
                    ask("128", kMeasurementWait, 32);
                }
                break;
            case 32:
                // From here to step 35 each command is sent only after the previous one was
                // answered. The answer carries the command's number plus one, such as 129 for 128.
                if (expect("129", line)) ask("138 1", kMeasurementWait, 33);
                break;
            case 33:
                if (expect("139", line)) ask("134 13", kMeasurementWait, 34);
                break;
            case 34:
                if (expect("135 13 ", line)) {
                    // The check only sets or clears an error flag; the cycle goes on whatever it
                    // finds.
                    ledCheck(line);
                    ask("148", kMeasurementWait, 35);
                }
                break;
            case 35:
                if (expect("149", line)) fallInto(36);
                break;
            case 36:
                // The Brundel exchanges the sample on channel 0, which also opens the way to the
                // measurement. Its other channels go through the dark adaptation of step 75
                // instead.
                if (m_link.unitType() == "brund") {
                    if (m_channel == 0) {
                        shutter(shortNumber(m_options.shutterOn));
                        m_stepTimer.startCountdown(1500);
                        m_step = 70;
                    } else {
                        m_darkStartTick = now;
                        m_darkRinseToggle = true;
                        m_step = 75;
                    }
                } else if (m_activityOff || !canStopFlow()) {
                    // Leaves out steps 37 to 47, the F0 and Fm measurements, and goes straight to
                    // the pumping before the F series.
                    m_step = 48;
                } else {
                    fallInto(37);
                }
                break;
            case 37:
                if (startPumping(m_options.pumpFillSensor)) m_step = 38;
                else fallInto(38);
                break;
            case 38:
                if (pumpingDone()) fallInto(39);
                break;
            case 39:
                ask("134 39 " + tenths(m_options.mtimeF0), kShortWait, 40);
                break;
            case 40:
                // The measurement is started only after the analyser has confirmed the new value
                // of mtimeF0.
                if (expect("135 39 ", line)) ask("140 1 0 1 0 2", kMeasurementWait, 41);
                break;
            case 41: {
                // A "555 " line is the result. A "141" without one means that the measurement
                // ended with nothing to use, which stops the run just as a timeout does.
                const int found = awaitAnswer(kReadMs, {"555 ", "141"}, line);
                if (found == 0) {
                    const std::string record = extractMeasurementRecord(7, line);
                    // An answer that gives no record is left out, and the cycle still goes on to
                    // the next step.
                    if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
                    m_step = 42;
                } else if (found == 1 || timedOut()) {
                    stop();
                }
                break;
            }
            case 42:
                ask("134 39 " + tenths(m_options.mtimeFm), kShortWait, 43);
                break;
            case 43:
                if (expect("135 39 ", line)) ask("148", kMeasurementWait, 44);
                break;
            case 44:
                if (expect("149", line)) ask("140 1 0 1 0 3", kMeasurementWait, 45);
                break;
            case 45: {
                bool announced = false;
                m_link.readLines(kLongReadMs, [&](std::string& answer, std::uint32_t&) {
                    // Other lines, including "555 " lines without the " C8 " tag, are passed over
                    // until the right one arrives or the read budget is used up.
                    if (!answer.starts_with("555 ") || answer.find(" C8 ") == std::string::npos) return true;
                    line = answer;
                    announced = true;
                    return false;
                });
                if (announced) {
                    const std::string record = extractMeasurementRecord(8, line);
                    if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
                    // Created on first use and kept for the following cycles; startReceive
                    // prepares it for each new transfer.
                    if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
                    // The receiver needs the header line before the data is requested with "306",
                    // because step 46 feeds it the "557 " lines that follow.
                    m_fmReceiver->startReceive(line, 32);
                    ask("306", kShortWait, 46);
                } else if (timedOut()) {
                    stop();
                }
                break;
            }
            case 46: {
                bool ended = false;
                m_link.readLines(kLongReadMs, [&](std::string& answer, std::uint32_t&) {
                    if (answer.starts_with("557 ")) {
                        // Each data line restarts the 2 s wait, so a long transfer does not time
                        // out as long as no gap between lines grows longer than that.
                        setWait(kShortWait);
                        m_fmReceiver->addLine(answer);
                        return true;
                    }
                    if (!answer.starts_with("307")) return true;
                    ended = true;
                    return false;
                });
                if (ended) {
                    setWait(kShortWait);
                    // The data is handed to the fit only after the closing "307", so a transfer
                    // that breaks off leaves the fit's earlier data untouched.
                    m_fit.data().fmData = m_fmReceiver->takeData();
                    m_fit.data().fmHeaderValue = m_fmReceiver->getHeaderValue();
                    m_step = 47;
                } else if (timedOut()) {
                    stop();
                }
                break;
            }
            // The paths with and without the F0 and Fm measurements meet here.
            case 47:
            case 50:
                ask("148", kMeasurementWait, 51);
                break;
            case 48:
                if (startPumping(m_options.pumpFillSensor)) m_step = 49;
                else fallInto(49);
                break;
            case 49:
                if (pumpingDone()) fallInto(50);
                break;
            case 51:
                if (expect("149", line)) ask("134 39 " + tenths(m_options.mtimeF), kShortWait, 52);
                break;
            case 52:
                if (expect("135 39 ", line)) {
                    // The first F measurement starts directly; the repeats come through steps 53
                    // to 55 with a refill of the sensor in between.
                    m_fMeasurementCount = 0;
                    ask("140 1 0 1 0 1", kMeasurementWait, 56);
                }
                break;
            case 53:
                if (startPumping(m_options.pumpRefill)) m_step = 54;
                else fallInto(54);
                break;
            case 54:
                if (pumpingDone()) {
                    (void)m_link.send(onlinecmd::kPing);
                    // The analyser has 2 s to answer the hello after the refill before the next F
                    // measurement is started.
                    setWait(kShortWait);
                    fallInto(55);
                }
                break;
            case 55:
                if (expect(onlinecmd::kPong, line)) ask("140 1 0 1 0 1", kMeasurementWait, 56);
                break;
            case 56: {
                const int found = awaitAnswer(kReadMs, {"555 ", "141"}, line);
                if (found == 0) {
                    collectFValues(line);
                    // With an fCount of 3, two results lead back to 53 and the third ends the
                    // series. In batch mode one result is enough.
                    if (!m_batchMode && ++m_fMeasurementCount < m_options.fCount) {
                        m_step = 53;
                    } else {
                        // Only the last answer line is passed on; the earlier ones were already
                        // gathered by collectFValues.
                        endOfFSeries(line);
                    }
                } else if (found == 1 || timedOut()) {
                    stop();
                }
                break;
            }
            case 57:
                (void)m_link.send("148");
                setWait(kMeasurementWait);
                // Unlike ask, this looks for the answer within the same tick.
                fallInto(58);
                break;
            case 58:
                if (expect("149", line)) ask("134 39 " + tenths(m_options.mtimeTrans), kShortWait, 59);
                break;
            case 59:
                if (expect("135 39 ", line)) ask("140 1 0 1 0 4", kMeasurementWait, 60);
                break;
            case 60: {
                const int found = awaitAnswer(kReadMs, {"555 ", "141"}, line);
                // An end without a result is accepted only if mtimeTrans is zero or less; the
                // transmission values then become NaN. With a positive time the same answer stops
                // the measurement.
                if (found == 0) transmissionResult(line, true);
                else if (found == 1 && m_options.mtimeTrans <= 0) transmissionResult(line, false);
                else if (found == 1 || timedOut()) stop();
                break;
            }
            case kCycleEnd: {
                // A next cleaning time of -1.0 means that none is planned. The clock counts in
                // days.
                const bool due = m_nextCleaningTime != -1.0 && monotonicDayClockAt(m_tick()) >= m_nextCleaningTime;
                if (due && cleaningUnitPresent() && !m_skipCleaning && m_link.unitType() != "brund") {
                    // cleanInterval is in hours, so 6 adds 0.25 days. The next time is counted
                    // from now and not from the missed due time, so a late cleaning does not cause
                    // a quick second one.
                    m_nextCleaningTime = m_options.cleanInterval == 0 ? -1.0 : monotonicDayClockAt(m_tick()) + m_options.cleanInterval / 24.0;
                    m_step = 65;
                } else if (m_link.unitType() == "brund") {
                    m_step = 62;
                } else if (m_options.continuous) {
                    m_step = kWaitNext;
                } else {
                    stop();
                }
                break;
            }
            // The Brundel at the end of the cycle: shutter, eject the sample.
            case 62:
                shutter(shortNumber(m_options.shutterOn));
                m_stepTimer.startCountdown(1500);
                m_step = 63;
                break;
            case 63:
            case 70:
                // Step 63 comes at the end of the cycle and step 70 at the start of channel 0.
                // Both give the shutter 1.5 s before the piston is lowered.
                if (m_stepTimer.getRemaining() > 0) break;
                shutter("0");
                (void)m_cleaning->lowerPiston(true);
                setWait(kCleaningWait);
                // After the end of the cycle 64 waits for the piston; at the start 71 goes on to
                // raise it again.
                m_step = current == 63 ? 64 : 71;
                break;
            case 64:
                // Pending also covers a timeout that has already stopped the measurement, so
                // leaving here keeps that stop in force.
                if (finishedCleaningStatus() == CCleaningDevice::kPending) break;
                if (m_options.continuous) m_step = kWaitNext;
                else stop();
                break;
            // Interval cleaning of the Yxolind and Wezzit.
            case 65:
                if (m_nextCleaningTime > 0 && cleaningUnitPresent() && !m_skipCleaning) {
                    (void)m_cleaning->lowerPiston(true);
                    setWait(kCleaningWait);
                    m_step = 66;
                } else if (m_options.continuous) {
                    m_step = kWaitNext;
                } else {
                    stop();
                }
                break;
            case 66:
            case 71:
                if (finishedCleaningStatus() == CCleaningDevice::kPending) break;
                (void)m_cleaning->raisePiston();
                setWait(kCleaningWait);
                // Leads from 66 to 67 for the interval cleaning and from 71 to 72 for the sample
                // exchange; the numbers of these steps must stay adjacent.
                m_step = current + 1;
                break;
            case 67:
                if (finishedCleaningStatus() != CCleaningDevice::kPending) m_step = 68;
                break;
            case 68:
                if (startPumping(m_options.pumpRinseAfterClean)) m_step = 69;
                else fallInto(69);
                break;
            case 69:
                if (pumpingDone()) {
                    // A batch run ends after the rinse even if continuous measurement is set.
                    if (!m_batchMode && m_options.continuous) m_step = kWaitNext;
                    else stop();
                }
                break;
            // The Brundel's sample exchange at the start of channel 0.
            case 72:
                // The shutter is moved only once the piston is up again with the new sample.
                if (finishedCleaningStatus() == CCleaningDevice::kPending) break;
                shutter(shortNumber(m_options.shutterOff));
                m_stepTimer.startCountdown(1500);
                m_step = 73;
                break;
            case 73:
                if (m_stepTimer.getRemaining() > 0) break;
                shutter("");
                // The time of the exchange is kept and goes into the result line that calcResults
                // builds.
                m_sampleTime = onlinerecord::recordTime();
                // Blocks the calling thread for 200 ms before the sensor is queried, so nothing
                // else happens in this tick.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ask("146 7", 50, 74);
                break;
            case 74: {
                if (expect("147 ", line)) {
                    std::istringstream in(line);
                    unsigned code = 0, sensor = 0;
                    long long value = 0;
                    // Sensor 7 has to read between -500 and 500: 500 still passes, 501 is
                    // reported. An answer that does not parse raises no report.
                    if ((in >> code >> sensor >> value) && code == 147 && sensor == 7 && (value > 500 || value < -500))
                        reportHumidity();
                    afterSampleExchange();
                }
                break;
            }
            case 75: {
                // Minutes to milliseconds; a negative setting counts as zero and ends the
                // adaptation at once.
                const auto total = static_cast<std::uint32_t>(std::max(m_options.darkAdaptation, 0)) * 60000U;
                if (platform::ticksSince(m_darkStartTick, now) < total) {
                    // While waiting the pump rinses in a one-minute rhythm: a pumpRinse of 20
                    // gives 20 s on and 40 s off. Zero switches the rinsing off.
                    if (m_options.pumpRinse == 0 || m_stepTimer.getRemaining() > 0) break;
                    if (m_darkRinseToggle) {
                        m_darkRinseToggle = false;
                        (void)m_link.send(onlinecmd::kPumpOn);
                        m_stepTimer.startCountdown(m_options.pumpRinse >= 60 ? 60000U : static_cast<std::uint32_t>(m_options.pumpRinse) * 1000U);
                    } else {
                        m_darkRinseToggle = true;
                        // From 60 s upwards there is no pause: the pump stays on, and since no
                        // countdown is set the next tick starts another minute.
                        if (m_options.pumpRinse < 60) {
                            (void)m_link.send(onlinecmd::kPumpOff);
                            m_stepTimer.startCountdown(static_cast<std::uint32_t>(60 - m_options.pumpRinse) * 1000U);
                        }
                    }
                    break;
                }
                (void)m_link.send(onlinecmd::kPumpOff);
                afterSampleExchange();
                break;
            }
            // Manual pumping of one channel.
            case kManualPumping:
                if (m_options.pumpRinse > 0) {
                    if (m_options.hasPump) (void)m_link.send(onlinecmd::kPumpOn);
                    // The countdown runs even without a pump, because the opened valve can let the
                    // sample flow by itself.
                    m_stepTimer.startCountdown(static_cast<std::uint32_t>(m_options.pumpRinse) * 1000U);
                    m_step = 77;
                } else {
                    fallInto(77);
                }
                break;
            case 77:
                // Once the time is up the pump goes off before the valves are told to close with
                // -1, and the control returns to idle.
                if (m_stepTimer.getRemaining() > 0) break;
                (void)m_link.send(onlinecmd::kPumpOff);
                (void)FlowControl(-1);
                m_step = kIdle;
                break;
            // Manual cleaning.
            case kManualCleaning:
                // Manual cleaning lowers and raises the piston once, outside any measurement;
                // without a unit it ends at once.
                if (cleaningUnitPresent()) {
                    (void)m_cleaning->lowerPiston(true);
                    setWait(kCleaningWait);
                    m_step = 79;
                } else {
                    m_step = kIdle;
                }
                break;
            case 79:
                // Handling the status may itself have changed the step. Only a step that is still
                // 79 goes on to raise the piston.
                if (finishedCleaningStatus(true) == CCleaningDevice::kPending || m_step != 79) break;
                (void)m_cleaning->raisePiston();
                setWait(kCleaningWait);
                m_step = 80;
                break;
            case 80:
                if (finishedCleaningStatus(true) != CCleaningDevice::kPending) m_step = kIdle;
                break;
            // Steps without a case, such as the idle one, do nothing on a tick.
            default: break;
        }
    }
}

// Sends a command, sets how long its answer may take in units of 100 ms and moves on. The answer
// is looked for in the next step, on a later tick.
void YXOControl::ask(const std::string& command, int ticks, int next) {
    (void)m_link.send(command);
    setWait(ticks);
    m_step = next;
}

bool YXOControl::expect(const char* prefix, std::string& line) {
    // The read comes before the timeout test, so an answer that arrives together with the end of
    // the wait still counts.
    if (awaitAnswer(kReadMs, {prefix}, line) >= 0) return true;
    // On a timeout the measurement is stopped here and false is returned, so callers must not set
    // a step of their own after false.
    if (timedOut()) stopMeasurement();
    return false;
}

int YXOControl::finishedCleaningStatus(bool manual) {
    // Without a cleaning unit the status is 0, which no caller reports as an error.
    const int status = m_cleaning ? m_cleaning->getStatus() : 0;
    if (status != CCleaningDevice::kPending) {
        (void)reportCleaningStatus(status);
    } else if (timedOut()) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::nextStep", "Reinigungseinheit antwortet nicht");
        // Abandoning the move matters because the device would refuse the next one while this one
        // is still pending.
        if (m_cleaning) m_cleaning->abandon();
        // A manual cleaning has no measurement to stop, so only the step is reset. In both cases
        // pending is returned, which keeps callers from moving on.
        if (manual) m_step = kIdle;
        else stopMeasurement();
    }
    return status;
}

// The same choice step 36 makes for the other units: 37 starts the F0 and Fm measurements, 48
// leaves them out.
void YXOControl::afterSampleExchange() { m_step = (m_activityOff || !canStopFlow()) ? 48 : 37; }

void YXOControl::ledCheck(const std::string& line) {
    // The limit depends on the analyser's software version: 254 from version 190 on, 199 before
    // it.
    const int limit = m_fit.softwareVersion() >= 190 ? 254 : 199;
    std::istringstream in(line);
    long long a[10] = {};
    int read = 0;
    while (read < 10 && (in >> a[read])) ++read;
    // An incomplete or foreign answer leaves the error flag as the last valid check set it.
    if (read != 10 || a[0] != 135 || a[1] != 13) return;
    // Cleared first, so a good check removes the flag that an earlier bad one has set.
    m_errorFlags &= ~0x1;
    // Positions count from the two leading numbers 135 and 13; position 7 is left out of the test.
    // From version 190 on a value of 254 raises the flag and 253 does not.
    for (int i : {4, 5, 6, 8, 9}) {
        if (a[i] >= limit) {
            m_errorFlags |= 0x1;
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::nextStep", "At least one LED overdriven: " + line);
            break;
        }
    }
}

void YXOControl::endOfFSeries(const std::string& line) {
    // The record of the series holds what CalcMediumF makes of it, not the single results.
    m_records.push_back({onlinerecord::recordTime(), CalcMediumF(line)});
    FitData& d = m_fit.data();
    (void)onlinerecord::parseTagValues(line, " C4 ", d.fValues);
    (void)onlinerecord::parseTagValues(line, " C104 ", d.fValues + 8);
    // With a transmission measurement the results are calculated later, in transmissionResult;
    // step 57 starts it.
    if (!m_skipTransmission && hasFeature(1)) {
        m_step = 57;
        return;
    }
    // No transmission in this cycle: its correction factor is 1; the next channel follows as
    // after a transmission.
    for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    // Calculating the results can stop the measurement. The step is compared afterwards so that
    // nextChannel does not bring a stopped run back to life.
    const int step = m_step;
    calcFM();
    (void)calcResults();
    if (m_step == step) nextChannel();
}

// Closes the cycle of a channel after the transmission. measured is false if the analyser ended
// without a result, and the values are then NaN.
void YXOControl::transmissionResult(const std::string& line, bool measured) {
    FitData& d = m_fit.data();
    if (measured) {
        const std::string record = extractMeasurementRecord(9, line);
        if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
        // A line without readable values is treated like a missing transmission, so values of an
        // earlier cycle cannot slip into this one.
        if (!onlinerecord::parseTagValues(line, " C9 ", d.transValues))
            for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    } else {
        for (double& t : d.transValues) t = std::numeric_limits<double>::quiet_NaN();
    }
    calcFM();
    (void)calcResults();
    if (m_step == 60) nextChannel();  // unless the import stopped the measurement
}

void YXOControl::nextChannel() {
    if (!m_batchMode) {
        ++m_channel;
        // Wraps after the last channel: with four channels 3 becomes 4 and then 0, and 0 marks the
        // end of the round.
        if (m_options.channelCount <= m_channel) m_channel = 0;
        // A valve that fails stops the measurement.
        const int step = m_step;
        // The valve is set to the new channel before its cycle starts. A failure ends the method
        // only if it has changed the step; a failure that did not stop the run lets the cycle go
        // on.
        if (m_options.valveMode == 1 && !FlowControl(-2) && m_step != step) return;
        if (m_channel > 0) {
            m_step = kCycleStart;
            return;
        }
    }
    // Reached in batch mode or once all channels have been measured; from now on the startup
    // pumping is left out.
    m_pumpStartupPending = false;
    m_step = kCycleEnd;
}

// --- records -------------------------------------------------------------------------------------------

std::string YXOControl::extractMeasurementRecord(unsigned kind, const std::string& answer) {
    // An unknown kind gives an empty record, which the callers leave out of the cycle.
    if (kind >= 10) return {};
    const OnlineIdentity& id = m_identification->identity();
    // Units with this feature carry a humidity signal in the answer. A negative signal is reported
    // at once, and the record is still built.
    if (id.featuresKnown && (id.features & onlinecmd::HumidityCheck)) {
        const auto humidity = onlinerecord::humiditySignal(answer);
        if (humidity && *humidity < 0) reportHumidity();
    }
    const std::string type = m_link.unitType();
    return onlinerecord::measurementRecord(kind, answer, type == "wz" || type == "brund");
}

void YXOControl::calcFM() {
    std::function<void(const float*, int, int)> dump;
    // Without a dump request the function stays empty and the fit gets nothing to call.
    if (m_fmDump > 0) {
        dump = [this](const float* data, int records, int channels) {
            std::string why;
            // A failed dump is only logged; the calculation and the cycle carry on.
            if (!writeFmDump(data, records, channels, m_recorder.comments(), &why))
                ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcFM", "Fm dump not written: " + why);
        };
    }
    const std::string record = m_fit.calcFM(m_options.fmIntegration, dump);
    // Must run before calcResults, which joins the collected records into one line and empties the
    // list.
    if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
}

bool YXOControl::importLine(ZynImportModelInterface& model, const std::string& line) {
    const OnlineIdentity& id = m_identification->identity();
    KvfFileImage& image = importer().image();
    // The shared image is prepared afresh for this one line, so records of an earlier import do
    // not mix with it.
    image.records.clear();
    image.capabilities = static_cast<std::int32_t>(id.features);
    image.capabilities2 = static_cast<std::int32_t>(id.variant);
    image.deviceKind = KvfKindOnlineAnalyser;
    NamedValueList comments;
    std::vector<CommentEntry>& entries = m_recorder.comments();
    // Comments named "UNDEF" are removed for good, whether or not the import succeeds.
    std::erase_if(entries, [](const CommentEntry& c) { return c.name == "UNDEF"; });
    for (const CommentEntry& c : entries) comments.emplace_back(c.name, c.value);
    bool ok = false;
    try {
        ok = importer().importResultLine(&model, line, comments, false);
    } catch (const YXOLiteException&) {
        ok = false;  // logged by the thrower
    }
    // After a successful import the comments not marked to be kept are used up. After a failed one
    // they stay and go with the next measurement.
    if (ok) std::erase_if(entries, [](const CommentEntry& c) { return !c.keep; });
    else image.records.clear();
    return ok;
}

bool YXOControl::calcResults() {
    if (m_records.empty()) return false;
    const std::string line =
        onlinerecord::measurementLine(m_records, m_errorFlags, m_channel, m_link.unitType() == "brund", m_sampleTime);
    // Emptied before the import is tried, so a failed import loses this cycle's records and they
    // cannot turn up in the next line.
    m_records.clear();
    ZynAppControler* app = ZynAppControler::getInstance();
    app->setFlag(ZynAppControler::FlagGoAhead);
    // Whatever the import and its calculators do, the flag is cleared and the database is
    // reserved again for the running measurement.
    struct CleanUp {
        ZynAppControler* app;
        CZynImportModelWithDlgParams* model;
        bool running;
        // Runs on every way out, also after an exception. The import run has ended by then because
        // it is declared later, in an inner block, so the lock is taken after the transaction is
        // over.
        ~CleanUp() {
            if (model && running) (void)model->lockDB();
            app->clearFlag(ZynAppControler::FlagGoAhead);
        }
    } cleanUp{app, m_paramImportModel.get(), !m_stopped};
    // The clean-up above is already in place, so the go-ahead flag is cleared here too.
    if (!m_paramImportModel) return false;
    bool stored = false;
    int errorCode = 0;
    try {
        ImportRun run(*m_paramImportModel);
        // A busy database counts as a failed cycle; the measurement itself goes on.
        if (!run) {
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults", "Cannot import results (database busy): " + line);
            ++m_failedCycles;
            return false;
        }
        if (!importLine(*m_paramImportModel, line)) {
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults", "Cannot import results: " + line);
            ++m_failedCycles;
            return false;  // the run rolls back
        }
        // From here on the result is stored. Errors in the steps below are reported but do not
        // undo it.
        DataEvent event = run.commit();
        event.setFlags(1 | 16);
        // The ratio travels with the event and is read back after publishing, so what the
        // calculators make of it carries over to the next measurement.
        event.setValue("channel1freepcratio", m_channel1FreePcRatio);
        stored = true;
        ++m_storedCycles;
        errorCode = m_recorder.publish(event);
        m_channel1FreePcRatio = event.getValue("channel1freepcratio");
        // Looks for a text in three places: the recorder, the general error handler and finally
        // the bare number.
        if (errorCode != 0) {
            std::string text = m_recorder.errorText(errorCode);
            if (text.empty()) text = CZyntharErrorHandler::getInstance()->getErrorText();
            if (text.empty()) text = "Error " + std::to_string(errorCode);
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::calcResults", "Berechnungsfehler: " + text);
            platform::showMessage(text, platform::MessageIcon::Error);
        }
        // Needs the committed result, because evaluateAlarms reads the alarm columns back from the
        // database.
        checkAlarms(event);
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, "YXOControl::calcResults", std::string("Fehler beim Speichern der Messung: ") + e.what());
        // A failure after the commit is not counted, since the cycle was already added to the
        // stored ones.
        if (!stored) ++m_failedCycles;
    } catch (...) {
        ZYN_LOG(LoggerInterface::ERR, "YXOControl::calcResults", "Unbekannter Fehler beim Speichern der Messung");
        if (!stored) ++m_failedCycles;
    }
    return stored;
}

void YXOControl::restoreF0Brightness() {
    // Acts only if the analyser reports exactly 100.0 and the settings file is loaded.
    if (m_identification->identity().f0Brightness != 100.0 || !m_settings || !m_settings->isFileLoaded()) return;
    const std::string key = "LastKnownF0Brightness_" + m_link.unitName();
    if (!m_settings->hasSingleParameter(key)) return;
    double x = -1.0;
    try {
        x = m_settings->getSingleParameter(key).getAsDouble(-1.0);
    } catch (const YXOLiteException&) {
        return;
    }
    // The default of -1 marks an unusable entry and is not sent. A stored 100 is left out as well,
    // because the analyser already has that value.
    if (m_link.connection() && x >= 0 && x < 100) (void)m_link.send("134 477 " + Variant(x).getAsString(""));
}

// --- pump, valves, reports ----------------------------------------------------------------------------------

int YXOControl::getEffectivePumpMode() const {
    // Valves in mode 2 cut the flow into intervals, so a continuously running pump, mode 1, is
    // treated as interval pumping, mode 2.
    if (m_options.valveMode == 2 && m_options.pumpMode == 1) return 2;
    return m_link.unitType() == "brund" ? 0 : m_options.pumpMode;
}

bool YXOControl::isIntervalPumping() const {
    if (m_link.unitType() == "brund") return false;
    // Valve mode 2 alone is enough: the pumping steps then switch the valve even if there is no
    // pump.
    return (m_options.hasPump && getEffectivePumpMode() == 2) || m_options.valveMode == 2;
}

void YXOControl::switchPump(bool on) {
    // The valve is set before the pump is switched, both on and off: the current channel when
    // starting, -1 when stopping.
    if (m_options.valveMode == 2) (void)FlowControl(on ? m_channel : -1);
    if (m_options.hasPump && getEffectivePumpMode() == 2) (void)m_link.send(on ? onlinecmd::kPumpOn : onlinecmd::kPumpOff);
}

// Whether the flow can stand still for a measurement. A pump in mode 1 or valves in mode 1 rule it
// out, and the cycle then leaves out the F0 and Fm steps.
bool YXOControl::canStopFlow() const {
    if (m_link.unitType() == "brund") return true;
    return getEffectivePumpMode() != 1 && m_options.valveMode != 1;
}

int YXOControl::reportCleaningStatus(int status) {
    // The codes 2 to 4 are the failures that are reported; any other status counts as no error and
    // gives 0.
    if (status < 2 || status > 4) return 0;
    reportHardwareError(onlinecmd::cleaningStatusTextId(status));
    return status;
}

void YXOControl::stopOrPost(int command) {
    // A posted command is carried out by the main window, so nothing more is done here, or the run
    // would be stopped twice.
    if (postToMainWindow(command)) return;
    // Without the main frame the control does what the frame would.
    if (command == kMainStart) startMeasurement(1);
    else stopMeasurement();
}

void YXOControl::reportHumidity() {
    reportHardwareError(onlinecmd::kHumidityTextId);
    // Bit 0x2 joins the LED bit 0x1 in the flags that calcResults writes into the result line.
    m_errorFlags |= 0x2;
    stopOrPost(kStopCommand);
}

// Selects the valve of a channel: -2 stands for the current one, -1 closes and any other value is
// taken as it is. False means that no channel was selected; for the Brundel that is always the
// answer.
bool YXOControl::FlowControl(int channel) {
    if (m_link.unitType() == "brund") return false;
    CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr;
    if (!io) return false;
    const int selected = channel == -2 ? m_channel : channel;
    const bool ok = io->selectSampleChannel(static_cast<unsigned>(selected));
    // The alert and the stop come once and not again while a restart is pending. Failures on
    // closing, or with fewer than two channels, only show in the return value.
    if (!ok && !m_restartPending && channel != -1 && m_options.channelCount >= 2) {
        ZYN_LOG(LoggerInterface::WARN, "FlowControl", "Multichannel unit failure; measurement stopped.");
        (void)showAlert(kValveFailureText);
        stopOrPost(kMainStop);
        m_restartPending = true;
    }
    return ok;
}

// Reads the alarm marks of the measurement just stored. Without a session, for the Brundel, or if
// nothing can be loaded, it reports no alarm.
YXOControl::AlarmFlags YXOControl::evaluateAlarms(const DataEvent& event) {
    AlarmFlags flags;
    if (m_sessionName.empty() || m_link.unitType() == "brund") return flags;
    CZynModel model;
    if (!model.connect(m_sessionName)) return flags;
    // Begin and end are both the end time of the event, so the load is limited to that one
    // measurement.
    const int n = model.load(event.getUnitType(), event.getUnitName(), event.getEndTime(), event.getEndTime(), false);
    const bool wezzit = event.getUnitType() == "wz";
    const std::string list = wezzit ? "ResultWZList" : "ResultYXOList";
    const int columns = wezzit ? 12 : 8;
    if (n <= 0) return flags;
    const auto set = [&](const std::string& column) {
        double v = 0.0;
        try {
            // Reads from the last record loaded, at n - 1, should there be more than one.
            v = model.getDataAsDouble(static_cast<unsigned>(n - 1), list, column, false, 0.0);
        } catch (const YXOLiteException&) {
            v = 0.0;  // no result written for the measurement
        }
        // Any value other than zero counts as set, and so does NaN, because it does not compare
        // equal to zero.
        return !(v == 0.0);
    };
    // Stops at the first column that is set; the total below is read only if none of them was.
    for (int i = 0; i < columns && !flags.alarm; ++i) flags.alarm = set("alarm" + std::to_string(i));
    if (!flags.alarm) flags.alarm = set("alarmtotal");
    // Only the "wz" result list is asked for this column.
    if (wezzit) flags.freePcAlarm = set("alarmfreepc");
    return flags;
}

void YXOControl::checkAlarms(const DataEvent& event) {
    AlarmFlags flags;
    try {
        flags = evaluateAlarms(event);
    } catch (const YXOLiteException&) {
        // logged by the thrower: a result that cannot be read gives no alarm
    }
    // The two alerts are independent, so one measurement can raise both. Without alarmConfirm
    // neither is shown.
    if (m_options.alarmConfirm && flags.alarm) (void)showAlert(kAlarmText);
    if (m_options.alarmConfirm && flags.freePcAlarm) (void)showAlert(kFreePcText);
}

// Returns false if there is no window to show the alert; the callers here go on regardless.
bool YXOControl::showAlert(std::uint32_t textId) {
    if (!m_client) return false;
    m_client->showAlert(onlineText(textId));
    return true;
}
