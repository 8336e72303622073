/*
 * Drives a laboratory analyser through idle pings and complete measurements as a state machine:
 * each step() call takes the elapsed ticks off the countdown and then does the work of m_step.
 * Steps that only send a command, or await one answer and then send, are rows of a table; the
 * others have their own methods. start() enters the first step, the phases append texts to
 * m_resultParts, and finishMeasurement() joins them for the `record` event. During a measurement a
 * missing answer leads to stop(), which drops the parts collected so far.
 */
#include "devices/labanalyser/AnalyserSequence.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "DBCommon/Logger.h"
#include "DBCommon/SaturatingCast.h"
#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/Tick.h"
#include "services/NLSHelper.h"

using namespace mndcmd;

namespace {
constexpr int kLongWait = 3000;     // ticks: LED tuning and the analyser's preparation
constexpr int kConfirmWait = 20;    // ticks: a measuring time confirmed
constexpr int kResultMargin = 100;  // ticks beyond the measuring time for its result
constexpr std::uint32_t kReadMs = 10;
}  // namespace

// Without a tick source the platform's counter is used. The clock mark starts at the present tick;
// from 0 the first countDown() would work off the whole counter in steps of 100.
AnalyserSequence::AnalyserSequence(DeviceLink& link, TickSource tick, Events events)
    : m_link(link), m_tick(tick ? tick : &platform::tickCount), m_events(std::move(events)) {
    m_clockMark = m_tick();
    for (double& t : m_transmission) t = std::numeric_limits<double>::quiet_NaN();
}

// Defined here because unique_ptr needs the complete CFMReceiver to delete it, and the header only
// declares that class.
AnalyserSequence::~AnalyserSequence() = default;

// Tenths of a second are already ticks: 60 give 160 ticks, that is 16 s. A negative time counts as
// 0 and still gets the margin.
int AnalyserSequence::waitTicks(int tenths) { return std::max(tenths, 0) + kResultMargin; }

// A step without a row, such as TuneLeds, gives an empty text and leaves `progress` as it was, so
// the caller must set it beforehand.
std::string AnalyserSequence::phaseText(Step step, int* progress) {
    struct Row {
        Step step;
        std::uint32_t textId;
        int progress;
    };
    static constexpr Row rows[] = {{Step::Idle, 40165, 0},
                                   {Step::Import, 33140, 0},
                                   {Step::AwaitTuned, 40166, 10},
                                   {Step::AwaitTimeF0, 40167, 20},
                                   {Step::SetTimeFm, 40168, 40},
                                   {Step::AwaitReadyF, 40169, 60},
                                   {Step::PrepareTransmission, 40170, 80},
                                   {Step::WaitNext, 40171, 100}};
    for (const Row& r : rows) {
        if (r.step != step) continue;
        if (progress) *progress = r.progress;
        return instrumentText(r.textId);
    }
    return {};
}

// Counted from the start of the last measurement, not from its end: of an interval of 300000 ms,
// 180000 are left after 120000. The comparison keeps the unsigned difference from wrapping once
// the interval is over.
std::uint32_t AnalyserSequence::msUntilNext() const {
    const std::uint32_t passed = platform::ticksSince(m_lastStartTick, m_tick());
    return passed >= m_intervalMs ? 0 : m_intervalMs - passed;
}

// Turns elapsed time into ticks, however irregular the calls are. After 350 ms three ticks come
// off and the mark moves by 300, so the other 50 ms count next time. The countdown stays at 0,
// which is what expired() tests.
void AnalyserSequence::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_timeoutTicks > 0) --m_timeoutTicks;
    }
}

void AnalyserSequence::send(const std::string& line) {
    m_lastActivityTick = m_tick();
    (void)m_link.send(line);
}

std::uint32_t AnalyserSequence::silentMs() const { return platform::ticksSince(m_lastActivityTick, m_tick()); }

// Returns the index of the prefix that matched, or -1 with `line` unchanged. Lines that match
// nothing are dropped, so a caller must name in one call every line it wants to see; this also
// disposes of end lines left over from the phase before. Any non-empty line counts as activity.
int AnalyserSequence::awaitLine(std::uint32_t budgetMs, const std::vector<std::string>& prefixes, std::string& line) {
    int found = -1;
    m_link.readLines(budgetMs, [&](std::string& answer, std::uint32_t&) {
        if (!answer.empty()) m_lastActivityTick = m_tick();
        for (std::size_t i = 0; i < prefixes.size(); ++i) {
            if (startsWith(answer, prefixes[i])) {
                found = static_cast<int>(i);
                line = answer;
                return false;
            }
        }
        return true;
    });
    return found;
}

// Sends nothing itself: begin() opens the session in the next step(). The settings are copied, so
// a series keeps the values given here until the next start().
void AnalyserSequence::start(const Settings& s) {
    m_settings = s;
    m_timeF0 = tenthsOf(s.timeF0);
    m_timeFm = tenthsOf(s.timeFm);
    m_timeF = tenthsOf(s.timeF);
    m_timeTrans = tenthsOf(s.timeTrans);
    m_trimCount = trimCountFor(s.fRepeatCount);
    // An interval beyond the tick counter's range waits as long as the counter can tell.
    m_intervalMs = saturatingCast<std::uint32_t>(s.intervalMinutes * 60000.0);
    m_resultFlags = 0;
    m_measurementCount = 0;
    m_noActivity = !s.activity;
    // stop() leaves the Fm block in place. Kept here, the block of an aborted measurement would
    // reach the calculation in finishMeasurement() when the new one runs without the activity
    // phases.
    m_fmData.clear();
    m_resultParts.clear();
    m_step = Step::Begin;
}

// Does nothing outside steps 20 to 44, so idle pings and a parameter transfer go on undisturbed.
// The step is Idle before `stopped` is called: a stop() from that callback returns at once, and a
// start() from it stays in effect, because no caller here changes m_step afterwards.
void AnalyserSequence::stop(const std::string& why) {
    if (!isMeasuring()) return;
    try {
        send(startSession(false));
    } catch (...) {
        // The line is gone; the measurement ends all the same.
    }
    m_step = Step::Idle;
    m_resultParts.clear();
    (void)m_repetitions.medium({}, 0);
    if (!why.empty()) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnStopMeasurement", why);
    if (m_events.stopped) m_events.stopped(why);
}

// Calculates Fm only when a data block was received. Signals and transmissions are copied into `m`
// and back, because calcFm gets it by non-const reference and may change them. The block is moved
// there, so the callback must read it from `m` and not through fmData().
void AnalyserSequence::finishMeasurement() {
    if (m_events.calcFm && !m_fmData.empty()) {
        AnalyserFit::Measurement m;
        std::copy(std::begin(m_signals), std::end(m_signals), m.fSignals);
        std::copy(std::begin(m_transmission), std::end(m_transmission), m.transmission);
        m.fmData = std::move(m_fmData);
        m.fmHeaderValue = m_fmHeaderValue;
        std::string part = m_events.calcFm(m);
        std::copy(std::begin(m.fSignals), std::end(m.fSignals), m_signals);
        std::copy(std::begin(m.transmission), std::end(m.transmission), m_transmission);
        if (!part.empty()) addPart(std::move(part));
    }
    m_fmData.clear();
    // The record must go out before stop(), which clears the parts; `record` thus comes before
    // `stopped`.
    if (m_events.record && !m_resultParts.empty()) m_events.record(mndrecord::joinRecord(m_resultParts, m_resultFlags));
    m_resultParts.clear();
    if (m_continuous) {
        // The session is not closed between the measurements of a series; only stop() sends its
        // end.
        m_step = Step::WaitNext;
    } else {
        stop();
    }
}

void AnalyserSequence::addPart(std::string text) { m_resultParts.push_back({localOleNow(), std::move(text)}); }

// --- the steps -------------------------------------------------------------------------------------

struct AnalyserSequence::Exchange {
    Step step;
    std::string awaited;  // "" sends at once
    std::string (*command)(const AnalyserSequence&);
    int (*wait)(const AnalyserSequence&);  // ticks for the next answer
    Step next;
    Flow after;               // after sending
    // May be null only where `awaited` is empty: stop() takes a std::string, which cannot be built
    // from a null pointer.
    const char* timeoutText;  // why the measurement stops when the answer does not come
};

// Null sends runStep() to its switch. The table is asked first, so a row here hides a case there
// for the same step. It is static, which keeps the returned pointer valid, and its lambdas must
// not capture, as the rows hold plain function pointers.
const AnalyserSequence::Exchange* AnalyserSequence::exchangeOf(Step step) {
    using S = AnalyserSequence;
    constexpr auto longWait = [](const S&) { return kLongWait; };
    constexpr auto confirmWait = [](const S&) { return kConfirmWait; };
    constexpr const char* notReady = "Zeitüberschreitung: Gerät nicht bereit";
    constexpr const char* leds = "Zeitüberschreitung beim Abgleich der LEDs";
    static const std::string tuned = instrcmd::tuneLeds().answerPrefix, confirmed = instrcmd::confirmLeds().answerPrefix;
    static const std::string timeSet = parameterAnswerPrefix(MeasurementTime), ready(Ready);
    static const Exchange rows[] = {
        {Step::TuneLeds, "", [](const S&) { return std::string(tuneLeds()); }, longWait, Step::AwaitTuned, Flow::Wait,
         nullptr},
        {Step::AwaitTuned, tuned, [](const S&) { return std::string(tuneLedsConfirm()); }, longWait,
         Step::AwaitTuneConfirmed, Flow::Wait, leds},
        {Step::AwaitTuneConfirmed, confirmed, [](const S&) { return readParameter(LedValues); }, longWait,
         Step::AwaitLedValues, Flow::Wait, leds},
        {Step::AwaitTimeF0, timeSet, [](const S&) { return measure(Phase::F0).line; },
         [](const S& s) { return waitTicks(s.m_timeF0); }, Step::AwaitF0, Flow::Wait,
         "Zeitüberschreitung: Messzeit F0 nicht bestätigt"},
        {Step::SetTimeFm, "", [](const S& s) { return setMeasurementTime(s.m_timeFm); }, confirmWait,
         Step::AwaitTimeFm, Flow::Wait, nullptr},
        {Step::AwaitTimeFm, timeSet, [](const S&) { return std::string(prepare()); }, longWait, Step::AwaitReadyFm,
         Flow::Wait, "Zeitüberschreitung: Messzeit Fm nicht bestätigt"},
        {Step::AwaitReadyFm, ready, [](const S&) { return measure(Phase::Fm).line; },
         [](const S& s) { return waitTicks(s.m_timeFm); }, Step::AwaitFm, Flow::Wait, notReady},
        {Step::AwaitReadyF, ready, [](const S& s) { return setMeasurementTime(s.m_timeF); }, confirmWait,
         Step::AwaitTimeF, Flow::Wait, notReady},
        {Step::AwaitTimeF, timeSet, [](const S&) { return measure(Phase::F).line; },
         [](const S& s) { return waitTicks(s.m_timeF); }, Step::AwaitF, Flow::Wait,
         "Zeitüberschreitung: Messzeit F nicht bestätigt"},
        {Step::PrepareTransmission, "", [](const S&) { return std::string(prepare()); }, longWait,
         Step::AwaitReadyTransmission, Flow::GoOn, nullptr},
        {Step::AwaitReadyTransmission, ready, [](const S& s) { return setMeasurementTime(s.m_timeTrans); }, confirmWait,
         Step::AwaitTimeTransmission, Flow::Wait, notReady},
        {Step::AwaitTimeTransmission, timeSet, [](const S&) { return measure(Phase::Transmission).line; },
         [](const S& s) { return waitTicks(s.m_timeTrans); }, Step::AwaitTransmission, Flow::Wait,
         "Zeitüberschreitung: Messzeit Transmission nicht bestätigt"},
    };
    for (const Exchange& row : rows)
        if (row.step == step) return &row;
    return nullptr;
}

// With one awaited prefix, 0 is the only success of awaitLine(). A row's `wait` belongs to the
// answer after its command, not to the one it awaits: AwaitTimeF0 with 60 tenths leaves 160 ticks
// for AwaitF0.
AnalyserSequence::Flow AnalyserSequence::exchange(const Exchange& row) {
    if (!row.awaited.empty()) {
        std::string line;
        if (awaitLine(kReadMs, {row.awaited}, line) != 0) {
            if (expired()) stop(row.timeoutText);
            return Flow::Wait;
        }
    }
    send(row.command(*this));
    m_timeoutTicks = row.wait(*this);
    m_step = row.next;
    return row.after;
}

void AnalyserSequence::step() {
    countDown();
    // Several steps go on with the next one in the same tick.
    while (runStep() == Flow::GoOn) {
    }
}

AnalyserSequence::Flow AnalyserSequence::runStep() {
    if (const Exchange* row = exchangeOf(m_step)) return exchange(*row);
    switch (m_step) {
        case Step::Idle: return idle();
        case Step::IdleWaitPing: return idleWaitPing();
        case Step::IdleWaitName: return idleWaitName();
        case Step::WaitNext: return waitNext();
        case Step::Begin: return begin();
        case Step::AwaitLedValues: return awaitLedValues();
        case Step::AwaitPrepared: return awaitPrepared();
        case Step::SetTimeF0: return setTimeF0();
        case Step::AwaitF0: return awaitF0();
        case Step::AwaitFm: return awaitFm();
        case Step::ReadFmData: return receiveFmData();
        case Step::PrepareF:
        case Step::PrepareFOnly: return prepareF();
        case Step::AwaitF: return awaitF();
        case Step::AwaitTransmission: return awaitTransmission();
        default: return Flow::Wait;  // a transfer holds the sequence
    }
}

// The 15 ticks, 1.5 s, cover both the ping and the name, as idleWaitPing() does not renew the
// countdown: a ping answered after 3 ticks leaves 12 for the name.
AnalyserSequence::Flow AnalyserSequence::idle() {
    send(std::string(Hello));
    m_timeoutTicks = 15;
    m_step = Step::IdleWaitPing;
    return Flow::Wait;
}

// Reads on after the greeting, so that lines already waiting do not stand before the answer to the
// name question. `lost` is called for each ping that expires, since the sequence returns to Idle
// and pings again.
AnalyserSequence::Flow AnalyserSequence::idleWaitPing() {
    bool answered = false;
    m_link.readLines(50, [&](std::string& answer, std::uint32_t&) {
        if (startsWith(answer, HelloAnswer)) answered = true;
        return true;
    });
    if (answered) {
        send(readParameter(ParameterSetName));
        m_step = Step::IdleWaitName;
    } else if (expired()) {
        m_step = Step::Idle;
        if (m_events.lost) m_events.lost();
    }
    return Flow::Wait;
}

// A reply that is not the name clears the stored name without an event. The same name read
// afterwards then counts as new and calls parameterSet again; silence leaves the name as it was.
AnalyserSequence::Flow AnalyserSequence::idleWaitName() {
    std::string line;
    const instrcmd::Command name = instrcmd::readParameter(ParameterSetName);
    if (awaitLine(kReadMs, {instrcmd::anyAnswer(name).answerPrefix}, line) == 0) {
        const std::string old = m_parameterSetName;
        m_parameterSetName.clear();
        if (instrcmd::isAnswerTo(line, name)) {
            m_parameterSetName = line.substr(name.answerPrefix.size());
            if (m_parameterSetName != old && m_events.parameterSet) m_events.parameterSet(m_parameterSetName);
        }
        m_step = Step::Idle;
    } else if (expired()) {
        m_step = Step::Idle;
    }
    return Flow::Wait;
}

AnalyserSequence::Flow AnalyserSequence::waitNext() {
    if (m_continuous && platform::ticksSince(m_lastStartTick, m_tick()) < m_intervalMs) return Flow::Wait;
    m_step = Step::Begin;
    return Flow::GoOn;
}

AnalyserSequence::Flow AnalyserSequence::begin() {
    // Taken before the first command, since waitNext() and msUntilNext() measure the interval from
    // here.
    m_lastStartTick = m_tick();
    send(startSession(true));
    (void)m_repetitions.medium({}, 0);
    // The LEDs are tuned in every tuneLedCount-th measurement.
    if (++m_measurementCount < m_settings.tuneLedCount) {
        // start() sets the count to 0, so with a tuneLedCount of 3 the first two measurements of a
        // series skip the tuning and the third tunes; with 1 each one tunes.
        m_step = Step::SetTimeF0;
        return Flow::Wait;
    }
    m_measurementCount = 0;
    m_step = Step::TuneLeds;
    return Flow::GoOn;
}

AnalyserSequence::Flow AnalyserSequence::awaitLedValues() {
    std::string line;
    if (awaitLine(kReadMs, {parameterAnswerPrefix(LedValues)}, line) != 0) {
        if (expired()) stop("Zeitüberschreitung beim Lesen der LED-Werte");
        return Flow::Wait;
    }
    if (const auto over = ledOverdriven(line, m_settings.softwareVersion)) {
        // Only bit 0 changes, and only when ledOverdriven() could judge the line. It then also
        // holds for the measurements of a series that skip the tuning, until the next one replaces
        // it.
        m_resultFlags &= ~1;
        if (*over) {
            m_resultFlags |= 1;
            ZYN_LOG(LoggerInterface::WARN, "FlowControl", "At least one LED overdriven: " + line);
        }
    }
    send(prepare());
    m_step = Step::AwaitPrepared;
    m_timeoutTicks = kLongWait;
    return Flow::Wait;
}

AnalyserSequence::Flow AnalyserSequence::awaitPrepared() {
    std::string line;
    if (awaitLine(kReadMs, {std::string(Ready)}, line) == 0) {
        m_step = Step::SetTimeF0;
        return Flow::GoOn;
    }
    if (expired()) stop("Zeitüberschreitung: Gerät nicht bereit");
    return Flow::Wait;
}

AnalyserSequence::Flow AnalyserSequence::setTimeF0() {
    // Skips F0, Fm and the data block; both ways meet again in prepareF().
    if (m_noActivity) {
        m_step = Step::PrepareFOnly;
        return Flow::GoOn;
    }
    send(setMeasurementTime(m_timeF0));
    m_step = Step::AwaitTimeF0;
    m_timeoutTicks = kConfirmWait;
    return Flow::Wait;
}

// An end line before the result stops the measurement at once, without waiting for the countdown.
// One that follows a good result is not awaited: the next steps drop it while they look for their
// own answers.
AnalyserSequence::Flow AnalyserSequence::awaitF0() {
    std::string line;
    const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
    if (which == 0) {
        addPart(mndrecord::composePhaseRecord(7, line, m_nequira));
        m_step = Step::SetTimeFm;
        return Flow::GoOn;
    }
    if (which == 1) stop("F0-Messung ohne Ergebnis beendet");
    else if (expired()) stop("Zeitüberschreitung der F0-Messung");
    return Flow::Wait;
}

// A result line without " C8 " is read over and does not end the wait. The line that has it goes
// to the receiver before readFmData() is sent, so the receiver is set up when the first data line
// arrives.
AnalyserSequence::Flow AnalyserSequence::awaitFm() {
    std::string line;
    bool announced = false;
    m_link.readLines(100, [&](std::string& answer, std::uint32_t&) {
        if (answer.empty()) return false;
        if (startsWith(answer, ResultLine) && answer.find(" C8 ") != std::string::npos) {
            announced = true;
            line = answer;
            return false;
        }
        return true;
    });
    if (!announced) {
        if (expired()) stop("Zeitüberschreitung der Fm-Messung");
        return Flow::Wait;
    }
    addPart(mndrecord::composePhaseRecord(8, line, m_nequira));
    m_timeoutTicks = kConfirmWait;
    if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
    m_fmReceiver->startReceive(line, m_nequira ? 64 : 32);
    send(readFmData());
    m_step = Step::ReadFmData;
    return Flow::Wait;
}

AnalyserSequence::Flow AnalyserSequence::receiveFmData() {
    // The data lines of this tick: reading ends at the block's end or at the first empty read (nothing
    // within the budget, or a damaged line).
    bool end = false;
    for (std::uint32_t budget = 100; budget > 0 && !end;) {
        std::string answer;
        m_link.getAnswer(answer, budget);
        if (answer.empty()) break;
        m_lastActivityTick = m_tick();
        if (startsWith(answer, FmDataLine)) {
            // The 20 ticks run anew from each data line, so they limit the pause between two lines
            // and not the length of the whole block.
            m_timeoutTicks = kConfirmWait;
            // The receiver exists here, as awaitFm() creates it and is the only way into this
            // step.
            m_fmReceiver->addLine(answer);
        } else if (startsWith(answer, FmDataEnd)) {
            m_timeoutTicks = kConfirmWait;
            end = true;
        }
    }
    if (end) {
        m_fmData = m_fmReceiver->takeData();
        m_fmHeaderValue = m_fmReceiver->getHeaderValue();
        m_step = Step::PrepareF;
        return Flow::GoOn;
    }
    if (expired()) stop("Zeitüberschreitung beim Lesen der Fm-Daten");
    return Flow::Wait;
}

// Serves both ways to F, after the Fm data and without the activity phases. The repetitions are
// counted anew for each measurement of a series.
AnalyserSequence::Flow AnalyserSequence::prepareF() {
    send(prepare());
    m_timeoutTicks = kLongWait;
    m_fRepeatDone = 0;
    m_step = Step::AwaitReadyF;
    return Flow::Wait;
}

// Keeps the result, reads on for the end line and starts the next repetition; false means that
// `line` was the last one. With an fRepeatCount of 3 the first two results send a new measurement
// and the third returns false. A count of 1 or less measures once.
bool AnalyserSequence::repeatF(const std::string& line) {
    m_repetitions.collect(line);
    bool ended = false;
    m_link.readLines(100, [&](std::string& answer, std::uint32_t& budget) {
        if (answer.empty()) return true;
        budget = 100;
        ended = startsWith(answer, MeasurementEnd);
        return !ended;
    });
    if (++m_fRepeatDone >= m_settings.fRepeatCount) return false;
    // The end line must be gone before the next F is sent: awaitF() would take a late one for an
    // end without a result and stop. This can hold step() for up to a further second.
    if (!ended) {
        std::string ignored;
        (void)awaitLine(1000, {std::string(MeasurementEnd)}, ignored);
    }
    send(measure(Phase::F).line);
    m_timeoutTicks = waitTicks(m_timeF);
    return true;
}

AnalyserSequence::Flow AnalyserSequence::awaitF() {
    std::string line;
    const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
    if (which == 1) {
        stop("F-Messung ohne Ergebnis beendet");
        return Flow::Wait;
    }
    if (which != 0) {
        if (expired()) stop("Zeitüberschreitung der F-Messung");
        return Flow::Wait;
    }
    if (repeatF(line)) return Flow::Wait;
    // The record part is formed from the collected repetitions, while m_signals takes its values
    // from the last line alone: C4 from index 0, C104 from index 8.
    addPart(m_repetitions.medium(line, m_trimCount));
    (void)mndrecord::readBlockNegated(line, " C4 ", m_signals);
    (void)mndrecord::readBlockNegated(line, " C104 ", m_signals + 8);
    if (m_settings.transmission && m_timeTrans > 0) {
        m_step = Step::PrepareTransmission;
        return Flow::Wait;
    }
    // NaN marks a transmission not measured, so the values of an earlier measurement do not pass
    // for this one's.
    for (double& t : m_transmission) t = std::numeric_limits<double>::quiet_NaN();
    finishMeasurement();
    return Flow::Wait;
}

AnalyserSequence::Flow AnalyserSequence::awaitTransmission() {
    std::string line;
    const int which = awaitLine(kReadMs, {std::string(ResultLine), std::string(MeasurementEnd)}, line);
    if (which == 0) {
        addPart(mndrecord::composePhaseRecord(9, line, m_nequira));
        (void)mndrecord::readBlockNegated(line, " C9 ", m_transmission);
        // m_transmission must be filled before this call, which hands it to the Fm calculation.
        finishMeasurement();
    } else if (which == 1) {
        stop("Transmissionsmessung ohne Ergebnis beendet");
    } else if (expired()) {
        stop("Zeitüberschreitung der Transmissionsmessung");
    }
    return Flow::Wait;
}
