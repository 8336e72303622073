// The frame of the online analyser's step machine (the tick, the step table, status texts,
// start and stop) and the steps of the measurement cycle up to its end (26 to 61).

#include "devices/online/OnlineCycle.h"

#include <algorithm>
#include <cstdio>

#include "DBCommon/DataTable.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/io/IOManager.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlinePage.h"
#include "devices/online/OnlineRecord.h"
#include "devices/online/OnlineTexts.h"
#include "devices/online/OnlineControlClient.h"
#include "model/ZynImportModelDecorator.h"
#include "platform/Tick.h"
#include "services/Fortschrittsanzeige.h"
#include "services/TextFill.h"

using instrcmd::confirmLeds;
using instrcmd::FmDataEnd;
using instrcmd::FmDataLine;
using instrcmd::LedDacs;
using instrcmd::measure;
using instrcmd::Phase;
using instrcmd::prepareLeds;
using instrcmd::readFmBlock;
using instrcmd::readParameter;
using instrcmd::ResultLine;
using instrcmd::setMeasurementTime;
using instrcmd::tuneLeds;

namespace {

// Read budget in ms for the steps that take in the Fm result and its data block; expect() makes do
// with 10 ms per tick.
constexpr std::uint32_t kLongReadMs = 100;
// The three waits are counted in units of 100 ms, the rate at which tick() lowers m_waitTicks.
constexpr int kMeasurementWait = 3000;  // 5 minutes
constexpr int kShortWait = 20;          // 2 s
constexpr int kCleaningWait = 710;      // 71 s

using S = OnlineStep;

// Progress percentage and text id shown for a step.
struct StepText {
    OnlineStep step;
    int percent;
    std::uint32_t id;
};
// Steps missing here, such as PongBeforeF, have no text of their own: stepStatus gives "" for them
// and showStepStatus leaves the display as it is.
constexpr StepText kStepTexts[] = {
    {S::Idle, 0, 40165},           {S::ParamImport, 0, 33140},      {S::PistonUp, 5, 40209},
    {S::StartupPumped, 5, 40210},  {S::WarmedUp, 10, 40166},        {S::FilledForF0, 15, 40210},
    {S::F0TimeSet, 20, 40167},     {S::FmResult, 40, 40168},        {S::FilledForF, 45, 40210},
    {S::FReady, 60, 40169},        {S::Refilled, 75, 40210},        {S::Transmission, 80, 40170},
    {S::CleaningLowered, 86, 40209}, {S::CleaningRaised, 88, 40209}, {S::RinsedAfterCleaning, 90, 40210},
    {S::WaitNext, 100, 40171},     {S::ManualRaised, 100, 40209},   {S::ManualLowered, 100, 40209},
    {S::ManualPumped, 100, 40210}, {S::ExchangeLowered, 15, 40228}, {S::ExchangeRaised, 15, 40229},
    {S::DarkAdaptation, 100, 40230}, {S::EndEjected, 100, 40228},
};

// The answer that confirms a measuring time.
std::string timeSet() { return setMeasurementTime(0).answerPrefix; }

}  // namespace

// Maps each working step to its handler; a step without an entry, such as Idle, does nothing in a
// tick. Some handlers serve two steps, for example beforeF for FmDone and BeforeF, or
// pistonLowered for CleaningLowered and ExchangeLowered, so a change to one of them affects both
// paths. The step being run is passed along in Tick.
const OnlineCycle::StepEntry OnlineCycle::kSteps[] = {
    {S::WaitNext, &OnlineCycle::waitNext},
    {S::CycleStart, &OnlineCycle::cycleStart},
    {S::PistonUp, &OnlineCycle::pistonUp},
    {S::StartupPump, &OnlineCycle::startupPump},
    {S::StartupPumped, &OnlineCycle::startupPumped},
    {S::LedCheckDue, &OnlineCycle::ledCheckDue},
    {S::WarmedUp, &OnlineCycle::warmedUp},
    {S::LedChecked, &OnlineCycle::ledChecked},
    {S::LedLevels, &OnlineCycle::ledLevels},
    {S::LedReady, &OnlineCycle::ledReady},
    {S::ActivityChoice, &OnlineCycle::activityChoice},
    {S::FillForF0, &OnlineCycle::fillForF0},
    {S::FilledForF0, &OnlineCycle::filledForF0},
    {S::SetF0Time, &OnlineCycle::setF0Time},
    {S::F0TimeSet, &OnlineCycle::f0TimeSet},
    {S::F0Result, &OnlineCycle::f0Result},
    {S::SetFmTime, &OnlineCycle::setFmTime},
    {S::FmTimeSet, &OnlineCycle::fmTimeSet},
    {S::FmReady, &OnlineCycle::fmReady},
    {S::FmResult, &OnlineCycle::fmResult},
    {S::FmBlock, &OnlineCycle::fmBlock},
    {S::FmDone, &OnlineCycle::beforeF},
    {S::FillForF, &OnlineCycle::fillForF},
    {S::FilledForF, &OnlineCycle::filledForF},
    {S::BeforeF, &OnlineCycle::beforeF},
    {S::FReady, &OnlineCycle::fReady},
    {S::FTimeSet, &OnlineCycle::fTimeSet},
    {S::Refill, &OnlineCycle::refill},
    {S::Refilled, &OnlineCycle::refilled},
    {S::PongBeforeF, &OnlineCycle::pongBeforeF},
    {S::FResult, &OnlineCycle::fResult},
    {S::Transmission, &OnlineCycle::transmission},
    {S::TransReady, &OnlineCycle::transReady},
    {S::TransTimeSet, &OnlineCycle::transTimeSet},
    {S::TransResult, &OnlineCycle::transResult},
    {S::CycleEnd, &OnlineCycle::cycleEnd},
    {S::EndShutter, &OnlineCycle::endShutter},
    {S::EndEject, &OnlineCycle::shutterClosed},
    {S::EndEjected, &OnlineCycle::endEjected},
    {S::IntervalCleaning, &OnlineCycle::intervalCleaning},
    {S::CleaningLowered, &OnlineCycle::pistonLowered},
    {S::CleaningRaised, &OnlineCycle::cleaningRaised},
    {S::RinseAfterCleaning, &OnlineCycle::rinseAfterCleaning},
    {S::RinsedAfterCleaning, &OnlineCycle::rinsedAfterCleaning},
    {S::ExchangeShutter, &OnlineCycle::shutterClosed},
    {S::ExchangeLowered, &OnlineCycle::pistonLowered},
    {S::ExchangeRaised, &OnlineCycle::exchangeRaised},
    {S::ExchangeShutterOff, &OnlineCycle::exchangeShutterOff},
    {S::HumidityRead, &OnlineCycle::humidityRead},
    {S::DarkAdaptation, &OnlineCycle::darkAdaptation},
    {S::ManualPumping, &OnlineCycle::manualPumping},
    {S::ManualPumped, &OnlineCycle::manualPumped},
    {S::ManualCleaning, &OnlineCycle::manualCleaning},
    {S::ManualLowered, &OnlineCycle::manualLowered},
    {S::ManualRaised, &OnlineCycle::manualRaised},
};

// Falls back to the platform tick when the parts bring no clock. The step timer is built from
// m_tick, so m_tick must stay declared before it in the class.
OnlineCycle::OnlineCycle(OnlineCycleParts parts, const std::string& unitType)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_page(parts.page),
      m_identification(parts.identification),
      m_ioManager(std::move(parts.ioManager)),
      m_progressDisplay(std::move(parts.progressDisplay)),
      m_postToMainWindow(std::move(parts.postToMainWindow)),
      m_startMeasurement(std::move(parts.startMeasurement)),
      m_tick(parts.tick ? parts.tick : &platform::tickCount),
      m_stepTimer(m_tick),
      m_fit(unitType) {
    // Starts the wait count at the present time, so the first tick() counts only the time since
    // construction.
    m_waitMark = m_tick();
    m_recorder.setFamily(this);
}

// Takes back the pointer registered in the constructor, so the recorder is not left pointing at a
// destroyed object.
OnlineCycle::~OnlineCycle() { m_recorder.setFamily(nullptr); }

// --- status -------------------------------------------------------------------------------------------

std::string OnlineCycle::stepStatus(int step, int* percent) const {
    // A step without a table entry returns "" and leaves `percent` unwritten, so callers have to
    // initialise it.
    const auto at = std::find_if(std::begin(kStepTexts), std::end(kStepTexts),
                                 [&](const StepText& t) { return static_cast<int>(t.step) == step; });
    if (at == std::end(kStepTexts)) return {};
    if (percent) *percent = at->percent;
    const std::string text = onlineText(at->id);
    const onlineparams::Options& o = m_page.options();
    const std::uint32_t now = m_tick();
    switch (static_cast<OnlineStep>(step)) {
        case S::WaitNext: {
            const std::uint32_t elapsed = platform::ticksSince(m_cycleStartTick, now);
            const auto interval = static_cast<std::uint32_t>(std::max(o.measureInterval, 0));
            // Whole seconds left, rounded down and never below 0: an interval of 60000 ms with
            // 12500 ms elapsed shows 47.
            return fillText(text, {std::to_string(elapsed < interval ? (interval - elapsed) / 1000 : 0)});
        }
        case S::StartupPumped: case S::FilledForF0: case S::FilledForF: case S::Refilled:
        case S::RinsedAfterCleaning: case S::ManualPumped: {
            // The added second keeps the display from reaching 0 while the step still waits: 4200
            // ms left shows 5, and 300 ms shows 1.
            const std::uint32_t seconds = m_stepTimer.getRemaining() / 1000 + 1;
            // Devices with several channels also show the channel, counted from 1; a single
            // channel uses text 40211, which takes the seconds alone.
            if (o.channelCount > 1) return fillText(text, {std::to_string(m_channel + 1), std::to_string(seconds)});
            return fillText(onlineText(40211), {std::to_string(seconds)});
        }
        case S::DarkAdaptation: {
            const long long total = static_cast<long long>(o.darkAdaptation) * 60000;
            const long long left = std::max(0LL, total - static_cast<long long>(platform::ticksSince(m_darkStartTick, now)));
            // Rounded to the nearest second: with 5 minutes set and 90400 ms gone, 209600 ms
            // remain, which gives 210 s and the clock "3:30".
            const long long s = (left + 500) / 1000;
            char clock[32];
            std::snprintf(clock, sizeof clock, "%lld:%02lld", s / 60, s % 60);
            return fillText(text, {clock});
        }
        case S::PistonUp:
            if (m_link.unitType() == "brund") return onlineText(40229);
            return text;
        default: return text;
    }
}

std::string OnlineCycle::stepText() const {
    // Modal has no table entry, so it borrows the text of Idle.
    return m_step == S::Modal ? onlineText(40165) : stepStatus(static_cast<int>(m_step));
}

void OnlineCycle::showStepStatus(OnlineStep step) {
    int percent = 0;
    const std::string text = stepStatus(static_cast<int>(step), &percent);
    if (text.empty()) return;
    // The display is asked for anew each time and may be null, in which case nothing is shown.
    FortschrittsanzeigeInterface* display = m_progressDisplay ? m_progressDisplay() : nullptr;
    if (!display) return;
    display->setPos(percent);
    display->setText(text);
}

// --- the tick ------------------------------------------------------------------------------------------

void OnlineCycle::tick() {
    // A modal loop under a step may call the timer again: the nested tick does nothing.
    ReentryGuard::Scope scope(m_tickGuard);
    if (!scope) return;
    // The wait counter goes down by one for every 100 ms since the last tick.
    const std::uint32_t now = m_tick();
    const std::uint32_t periods = platform::ticksSince(m_waitMark, now) / 100;
    // Moves the mark by whole periods only, so the remainder is not lost: after 250 ms two periods
    // are counted and the other 50 ms go to the next tick. Setting the mark to `now` would make
    // the waits run long.
    m_waitMark += periods * 100;
    // Compares before subtracting, so the counter stops at 0 after a long gap between ticks
    // instead of going negative.
    m_waitTicks = periods >= static_cast<std::uint32_t>(m_waitTicks) ? 0 : m_waitTicks - static_cast<int>(periods);
    try {
        runSteps(m_tick());
    } catch (const YXOLiteException&) {
        // A line that fails under the step (logged by the thrower) ends the measurement.
        stop();
    }
    // Reported after each completed tick, even when the step stayed the same, because countdown
    // texts change with time alone.
    if (m_client) m_client->stateChanged();
}

OnlineCycle::StepFunction OnlineCycle::stepFunction(OnlineStep step) {
    for (const StepEntry& e : kSteps)
        if (e.step == step) return e.run;
    return nullptr;
}

// Runs handlers until one returns false. A handler that returns true must have moved m_step on, as
// fallInto does, or the same step would repeat without end inside one tick. The handlers chained
// in a tick share the same `now`.
void OnlineCycle::runSteps(std::uint32_t now) {
    for (bool again = true; again;) {
        const OnlineStep current = m_step;
        const StepFunction run = stepFunction(current);
        again = run && (this->*run)(Tick{now, current});
    }
}

// Returns true so that a handler can write "condition && fallInto(next)": when the condition
// fails, m_step stays and the handler is tried again in the next tick.
bool OnlineCycle::fallInto(OnlineStep next) {
    m_step = next;
    return true;
}

// Returns the index of the matching prefix, or -1 when the budget passes without one; `line` is
// written only on a match. Other lines are passed over. If a line fits several prefixes, the
// earliest in the list wins, so their order matters to callers that act on the index.
int OnlineCycle::awaitAnswer(std::uint32_t budgetMs, std::initializer_list<std::string_view> prefixes, std::string& line) {
    int found = -1;
    m_link.readLines(budgetMs, [&](std::string& answer, std::uint32_t&) {
        int i = 0;
        for (std::string_view prefix : prefixes) {
            if (answer.starts_with(prefix)) {
                found = i;
                line = answer;
                return false;
            }
            ++i;
        }
        return true;
    });
    return found;
}

// Sends the command, sets the time allowed for its answer (in 100 ms units) and names the step
// that will read it. The result of the send is ignored here; a missing answer is noticed by the
// timeout check of the next step.
void OnlineCycle::ask(const std::string& command, int ticks, OnlineStep next) {
    (void)m_link.send(command);
    setWait(ticks);
    m_step = next;
}

// False means either that the answer is still to come or that the timeout has just stopped the
// measurement. The caller must then leave m_step alone, or it would overwrite what stop() has set.
bool OnlineCycle::expect(std::string_view prefix, std::string& line) {
    if (awaitAnswer(10, {prefix}, line) >= 0) return true;
    if (timedOut()) stop();
    return false;
}

// The usual link of the chain: once the awaited answer is in, sends the next command. It returns
// false even on success, as the new answer is looked for in the next tick. Steps that need the
// content of the answer call expect() themselves.
bool OnlineCycle::answered(std::string_view prefix, const std::string& command, int ticks, OnlineStep next) {
    std::string line;
    if (expect(prefix, line)) ask(command, ticks, next);
    return false;
}

// Starts the pump for a step pair. When pumping has started, the second step waits for its end
// from the next tick on; when startPumping declines, the second step runs at once in this tick.
bool OnlineCycle::pumpStep(int seconds, bool enabled, OnlineStep second) {
    if (startPumping(seconds, enabled)) {
        m_step = second;
        return false;
    }
    return fallInto(second);
}

// --- the measurement cycle ------------------------------------------------------------------------------

bool OnlineCycle::waitNext(const Tick& t) {
    const onlineparams::Options& o = m_page.options();
    // The interval counts from the start of the previous cycle, not its end: with 60000 ms and a
    // cycle of 45 s the pause is 15 s, and a longer cycle is followed at once by the next. The
    // clamp keeps a negative setting from turning into a huge unsigned wait. Without continuous
    // mode there is no wait.
    if (o.continuous && platform::ticksSince(m_cycleStartTick, t.now) < static_cast<std::uint32_t>(std::max(o.measureInterval, 0)))
        return false;
    return fallInto(S::CycleStart);
}

bool OnlineCycle::cycleStart(const Tick&) {
    // Only the first channel sets the start, so the interval covers the pass over all channels.
    if (m_channel <= 0) m_cycleStartTick = m_tick();
    const int mode = getEffectivePumpMode();
    // Batch mode overrides the pump mode and switches the pump off. In interval mode it also
    // starts off, since the pumping steps switch it on when needed.
    if (m_batchMode || mode == 0 || mode == 2) (void)m_link.send(onlinecmd::kPumpOff);
    else if (mode == 1 && m_page.options().hasPump) (void)m_link.send(onlinecmd::kPumpOn);
    (void)CalcMediumF({});
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    if (cleaningUnitPresent()) {
        // A move whose answer never came (a stop cut it, a transfer read past it) would refuse
        // the raise: the piston is sent up afresh.
        if (m_cleaning->getStatus() == CCleaningDevice::kPending) m_cleaning->abandon();
        movePiston(true, S::PistonUp);
    } else {
        m_step = S::StartupPump;
    }
    return false;
}

bool OnlineCycle::pistonUp(const Tick&) {
    // Only kPending holds the cycle here; with any other status, good or bad, the measurement goes
    // on.
    if (finishedCleaningStatus() != CCleaningDevice::kPending) m_step = S::StartupPump;
    return false;
}

bool OnlineCycle::startupPump(const Tick&) {
    return pumpStep(m_page.options().pumpStartup, m_pumpStartupPending, S::StartupPumped);
}

bool OnlineCycle::startupPumped(const Tick&) { return pumpingDone(m_pumpStartupPending) && fallInto(S::LedCheckDue); }

bool OnlineCycle::ledCheckDue(const Tick&) {
    ++m_tuneCycle;
    // Counts passes up to the next LED tuning. With a setting of 3, two passes after a tuning skip
    // it and the third tunes again; 0 or 1 tunes on every pass.
    if (m_tuneCycle < m_page.options().tuneLedCount) {
        m_step = S::ActivityChoice;
    } else {
        m_tuneCycle = 0;
        ask(tuneLeds().line, kMeasurementWait, S::WarmedUp);
    }
    return false;
}

bool OnlineCycle::warmedUp(const Tick&) {
    return answered(tuneLeds().answerPrefix, confirmLeds().line, kMeasurementWait, S::LedChecked);
}

bool OnlineCycle::ledChecked(const Tick&) {
    return answered(confirmLeds().answerPrefix, readParameter(LedDacs).line, kMeasurementWait, S::LedLevels);
}

// Does not use answered(), because the line with the LED levels has to reach ledCheck before the
// LEDs are prepared.
bool OnlineCycle::ledLevels(const Tick&) {
    std::string line;
    if (expect(readParameter(LedDacs).answerPrefix, line)) {
        ledCheck(line);
        ask(prepareLeds().line, kMeasurementWait, S::LedReady);
    }
    return false;
}

bool OnlineCycle::ledReady(const Tick&) {
    std::string line;
    return expect(prepareLeds().answerPrefix, line) && fallInto(S::ActivityChoice);
}

// Chooses between three paths. A "brund" goes through sample exchange on channel 0 and straight to
// dark adaptation on the others. Other types measure F0 and Fm first, unless activity is off or
// the flow cannot be stopped; then they go directly to the filling for F.
bool OnlineCycle::activityChoice(const Tick& t) {
    if (m_link.unitType() == "brund") {
        if (m_channel == 0) {
            shutter(shortNumber(m_page.options().shutterOn));
            m_stepTimer.startCountdown(1500);
            m_step = S::ExchangeShutter;
        } else {
            m_darkStartTick = t.now;
            m_darkRinseToggle = true;
            m_step = S::DarkAdaptation;
        }
        return false;
    }
    if (m_activityOff || !canStopFlow()) {
        m_step = S::FillForF;
        return false;
    }
    return fallInto(S::FillForF0);
}

bool OnlineCycle::fillForF0(const Tick&) { return pumpStep(m_page.options().pumpFillSensor, true, S::FilledForF0); }

bool OnlineCycle::filledForF0(const Tick&) { return pumpingDone() && fallInto(S::SetF0Time); }

bool OnlineCycle::setF0Time(const Tick&) {
    ask(setMeasurementTime(m_page.options().mtimeF0).line, kShortWait, S::F0TimeSet);
    return false;
}

bool OnlineCycle::f0TimeSet(const Tick&) {
    return answered(timeSet(), measure(Phase::F0).line, kMeasurementWait, S::F0Result);
}

bool OnlineCycle::f0Result(const Tick&) {
    std::string line;
    // 0 is the awaited result and 1 ends the measurement at once; with anything else the step
    // keeps waiting until the timeout.
    const int found = measurementAnswer(line);
    if (found == 0) {
        const std::string record = extractMeasurementRecord(7, line);
        // An empty record is not stored, but the cycle still goes on to Fm.
        if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
        m_step = S::SetFmTime;
    } else if (found == 1 || timedOut()) {
        stop();
    }
    return false;
}

bool OnlineCycle::setFmTime(const Tick&) {
    ask(setMeasurementTime(m_page.options().mtimeFm).line, kShortWait, S::FmTimeSet);
    return false;
}

bool OnlineCycle::fmTimeSet(const Tick&) { return answered(timeSet(), prepareLeds().line, kMeasurementWait, S::FmReady); }

bool OnlineCycle::fmReady(const Tick&) {
    return answered(prepareLeds().answerPrefix, measure(Phase::Fm).line, kMeasurementWait, S::FmResult);
}

// Reads the lines itself because the result must both start with ResultLine and contain " C8 ";
// other result lines are passed over.
bool OnlineCycle::fmResult(const Tick&) {
    std::string line;
    bool announced = false;
    m_link.readLines(kLongReadMs, [&](std::string& answer, std::uint32_t&) {
        if (!answer.starts_with(ResultLine) || answer.find(" C8 ") == std::string::npos) return true;
        line = answer;
        announced = true;
        return false;
    });
    if (announced) {
        const std::string record = extractMeasurementRecord(8, line);
        if (!record.empty()) m_records.push_back({onlinerecord::recordTime(), record});
        if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
        // The receiver must be set up before the block is requested, since fmBlock uses
        // m_fmReceiver without a null check. The object is kept and restarted for later cycles.
        m_fmReceiver->startReceive(line, 32);
        ask(readFmBlock().line, kShortWait, S::FmBlock);
    } else if (timedOut()) {
        stop();
    }
    return false;
}

bool OnlineCycle::fmBlock(const Tick&) {
    bool ended = false;
    m_link.readLines(kLongReadMs, [&](std::string& answer, std::uint32_t&) {
        if (answer.starts_with(FmDataLine)) {
            // Each data line renews the 2 s wait, so a long block may take more than 2 s in total;
            // only a gap in the data times out.
            setWait(kShortWait);
            m_fmReceiver->addLine(answer);
            return true;
        }
        if (!answer.starts_with(FmDataEnd)) return true;
        ended = true;
        return false;
    });
    if (ended) {
        setWait(kShortWait);
        m_fit.data().fmData = m_fmReceiver->takeData();
        m_fit.data().fmHeaderValue = m_fmReceiver->getHeaderValue();
        // FmDone runs beforeF directly, so F is measured without filling the sensor again after
        // Fm.
        m_step = S::FmDone;
    } else if (timedOut()) {
        stop();
    }
    return false;
}

bool OnlineCycle::beforeF(const Tick&) {
    ask(prepareLeds().line, kMeasurementWait, S::FReady);
    return false;
}

bool OnlineCycle::fillForF(const Tick&) { return pumpStep(m_page.options().pumpFillSensor, true, S::FilledForF); }

bool OnlineCycle::filledForF(const Tick&) { return pumpingDone() && fallInto(S::BeforeF); }

bool OnlineCycle::fReady(const Tick&) {
    return answered(prepareLeds().answerPrefix, setMeasurementTime(m_page.options().mtimeF).line, kShortWait, S::FTimeSet);
}

bool OnlineCycle::fTimeSet(const Tick&) {
    std::string line;
    if (expect(timeSet(), line)) {
        // The count is reset here and not in the refill loop, which comes back through
        // PongBeforeF. The measuring time is therefore set once per series.
        m_fMeasurementCount = 0;
        ask(measure(Phase::F).line, kMeasurementWait, S::FResult);
    }
    return false;
}

bool OnlineCycle::refill(const Tick&) { return pumpStep(m_page.options().pumpRefill, true, S::Refilled); }

// After pumping, a ping has to be answered within 2 s before the next F measurement is requested,
// so a silent instrument is noticed early instead of after the 5 minute measurement wait.
bool OnlineCycle::refilled(const Tick&) {
    if (!pumpingDone()) return false;
    (void)m_link.send(onlinecmd::kPing);
    setWait(kShortWait);
    return fallInto(S::PongBeforeF);
}

bool OnlineCycle::pongBeforeF(const Tick&) {
    return answered(onlinecmd::kPong, measure(Phase::F).line, kMeasurementWait, S::FResult);
}

bool OnlineCycle::fResult(const Tick&) {
    std::string line;
    const int found = measurementAnswer(line);
    if (found == 0) {
        collectFValues(line);
        // With fCount 3 the sensor is refilled after the first and second result, and the third
        // ends the series. A count of 0 or 1 gives one measurement, as does batch mode, where the
        // counter is not touched.
        if (!m_batchMode && ++m_fMeasurementCount < m_page.options().fCount) m_step = S::Refill;
        else endOfFSeries(line);
    } else if (found == 1 || timedOut()) {
        stop();
    }
    return false;
}

// Falls into TransReady in the same tick, so the answer is looked for right after sending; ask()
// would leave that to the next tick.
bool OnlineCycle::transmission(const Tick&) {
    (void)m_link.send(prepareLeds().line);
    setWait(kMeasurementWait);
    return fallInto(S::TransReady);
}

bool OnlineCycle::transReady(const Tick&) {
    return answered(prepareLeds().answerPrefix, setMeasurementTime(m_page.options().mtimeTrans).line, kShortWait,
                    S::TransTimeSet);
}

bool OnlineCycle::transTimeSet(const Tick&) {
    return answered(timeSet(), measure(Phase::Transmission).line, kMeasurementWait, S::TransResult);
}

bool OnlineCycle::transResult(const Tick&) {
    std::string line;
    const int found = measurementAnswer(line);
    if (found == 0) transmissionResult(line, true);
    else if (found == 1 && m_page.options().mtimeTrans <= 0) transmissionResult(line, false);
    else if (found == 1 || timedOut()) stop();
    return false;
}

bool OnlineCycle::cycleEnd(const Tick&) {
    const onlineparams::Options& o = m_page.options();
    const bool brundel = m_link.unitType() == "brund";
    // -1.0 means that no cleaning is scheduled. While m_skipCleaning is set the due time is left
    // as it is, so the cleaning follows at the first cycle end after the flag is cleared.
    const bool due = m_nextCleaningTime != -1.0 && monotonicDayClockAt(m_tick()) >= m_nextCleaningTime;
    if (due && cleaningUnitPresent() && !m_skipCleaning && !brundel) {
        // The clock counts in days and the setting in hours: 6 hours add 0.25. The next time is
        // counted from now, so an overdue cleaning is done once and not made up for repeatedly. An
        // interval of 0 schedules no further one.
        m_nextCleaningTime = o.cleanInterval == 0 ? -1.0 : monotonicDayClockAt(m_tick()) + o.cleanInterval / 24.0;
        m_step = S::IntervalCleaning;
    } else if (brundel) {
        m_step = S::EndShutter;
    } else {
        nextCycleOrStop(o.continuous);
    }
    return false;
}

void OnlineCycle::nextCycleOrStop(bool continuous) {
    if (continuous) m_step = S::WaitNext;
    else stop();
}

// Uses m_cleaning unchecked, so callers must make sure of a cleaning unit first, as cycleStart
// does. The move is only started here; `next` is the step that watches for its end, with 71 s
// allowed.
void OnlineCycle::movePiston(bool up, OnlineStep next) {
    (void)(up ? m_cleaning->raisePiston() : m_cleaning->lowerPiston(true));
    setWait(kCleaningWait);
    m_step = next;
}
