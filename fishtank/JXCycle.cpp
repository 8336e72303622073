/*
 * Steps through a fixed dialogue with the instrument: m_step names what is due, and identifyStep
 * or pollStep sends that step's command or reads for its answer. The table in askFor gives the
 * command, wait and following step of the sending steps; the wait methods pick the next step from
 * the line read and hand data to the owner. m_waitTicks falls only in countDown, so time-outs and
 * period ends need that called regularly. Comparisons with Paused split identification from
 * polling, so the order of the JXStep values matters.
 */
#include "fishtank/JXCycle.h"

#include "DBCommon/Logger.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "fishtank/JXCommands.h"

namespace {

constexpr std::uint32_t kReadBudgetMs = 50;

}  // namespace

void JXPeriod::close(std::uint32_t tick, double now) {
    // Taken before startTick moves: a start of 5000 and a tick of 65000 give 60000. Unsigned
    // subtraction stays right when the counter wraps.
    lastLength = tick - startTick;
    startTick = tick;
    const jxcmd::PeriodClose c = jxcmd::closePeriod(now);
    stamp = c.stamp;
    length = c.nextLengthMs;
}

JXCycle::JXCycle(JXCycleParts parts, JXCycleOwner& owner)
    : m_link(parts.link),
      m_owner(owner),
      m_tick(parts.tick),
      m_now(std::move(parts.now)),
      m_portName(std::move(parts.portName)) {
    // Starting at the current tick spares the first countDown from catching up on all the time
    // since tick 0.
    m_tickMark = m_tick();
    m_period.startTick = m_tick();
}

const JXCycle::Ask* JXCycle::askFor(JXStep step) {
    using enum JXStep;
    // step, command, wait in ticks of 100 ms, the step that waits for the answer
    static constexpr Ask kAsks[] = {
        {Hello, jxcmd::kHello, 20, WaitHello},
        {AskFamily, jxcmd::kFamilyQuery, 20, WaitFamily},
        {AskState, jxcmd::kStateQuery, 5, WaitState},
        {AskSerial, jxcmd::kSerialQuery, 20, WaitSerial},
        {AskInputs, jxcmd::kInputsQuery, 20, WaitInputs},
        {AskRows, jxcmd::kStateQuery, 20, WaitRows},
        {AskCounts, jxcmd::kCountsQuery, 20, WaitCounts},
    };
    for (const Ask& a : kAsks) {
        if (a.step == step) return &a;
    }
    return nullptr;
}

// A failed send is not handled here; the missing answer runs into the time-out instead.
void JXCycle::ask(const Ask& a) {
    (void)send(a.command);
    m_waitTicks = a.waitTicks;
    m_step = a.next;
}

void JXCycle::restart() {
    m_step = JXStep::Hello;
    m_waitTicks = 0;
}

// Whole 100 ms slices are taken off and the rest is kept: with the mark at 1000 and a tick of
// 1250, two waits are counted and the mark stands at 1200.
void JXCycle::countDown() {
    const std::uint32_t t = m_tick();
    while (t - m_tickMark >= 100u) {
        m_tickMark += 100u;
        if (m_waitTicks > 0) --m_waitTicks;
    }
    // This also cuts short a wait for inputs or rows. Before the first close the length is 0, so
    // polling begins with the counts.
    if (m_step > JXStep::Paused && m_period.over(t)) m_step = JXStep::AskCounts;
}

void JXCycle::identifyStep() {
    if (m_step == JXStep::Hello && m_link.connection() == nullptr) return;
    // The bound keeps the polling queries, which share the table, from being sent here.
    if (const Ask* a = askFor(m_step); a && m_step < JXStep::Paused) {
        ask(*a);
        if (a->step == JXStep::AskFamily) {
            m_link.setState(CConnectionState::Searching);
            m_link.report(CConnectionState::Searching);
        }
        return;
    }
    switch (m_step) {
        case JXStep::WaitHello: waitHello(); break;
        case JXStep::WaitHelloAgain: waitHelloAgain(); break;
        case JXStep::WaitFamily: waitFamily(); break;
        case JXStep::WaitState: waitState(); break;
        case JXStep::WaitSerial: waitSerial(); break;
        default: break;
    }
}

void JXCycle::pollStep() {
    // The entry lies in a static table, so a->step still names the step just sent after ask has
    // moved m_step on.
    if (const Ask* a = askFor(m_step); a && polling()) {
        ask(*a);
        if (a->step == JXStep::AskCounts) {
            // The period closes with the query; its counts are read in the same tick.
            m_period.close(m_tick(), m_now());
            waitCounts();
        }
    } else {
        switch (m_step) {
            case JXStep::WaitInputs: waitInputs(); break;
            case JXStep::WaitRows: waitRows(); break;
            case JXStep::WaitCounts: waitCounts(); break;
            default: break;
        }
    }
    // A time-out leaves the polling: the monitor is identified again from the start.
    if (m_step == JXStep::Hello) m_link.setState(CConnectionState::Searching);
}

// --- identification ---------------------------------------------------------------------------------

void JXCycle::waitHello() {
    bool answered = false;
    readAnswers([&](const std::string& line) { return answered = line.starts_with(jxcmd::kHelloAnswer); });
    if (answered) {
        const int state = m_link.state();
        // State 3 is what foreignInstrument leaves behind; while wait ticks remain, a prompt
        // answer then leads back to Hello instead of to another family query.
        const bool known = state <= CConnectionState::Connected || (state == 3 && m_waitTicks == 0);
        m_step = known ? JXStep::AskFamily : JXStep::Hello;
    } else {
        (void)send(jxcmd::kHello);
        // The second hello does not renew m_waitTicks, so both share the 20 ticks (2 s) of the
        // first.
        m_step = JXStep::WaitHelloAgain;
    }
}

void JXCycle::waitHelloAgain() {
    bool answered = false;
    readAnswers([&](const std::string& line) { return answered = line.starts_with(jxcmd::kHelloAnswer); });
    if (answered) {
        m_step = JXStep::AskFamily;
    } else if (m_waitTicks == 0) {
        m_step = JXStep::Hello;
        m_link.setState(CConnectionState::Searching);
        m_link.report(CConnectionState::Searching);
    }
}

// The monitor knows no family query: it answers with an error, the other families with theirs.
void JXCycle::waitFamily() {
    bool done = false;
    readAnswers([&](const std::string& line) {
        if (line.starts_with(jxcmd::kError)) {
            m_step = JXStep::AskState;
            return done = true;
        }
        if (const auto type = jxcmd::familyUnitType(line)) {
            // Set before foreignInstrument, which reports the link's unit type.
            m_link.setUnitType(*type);
            foreignInstrument();
            m_step = JXStep::Hello;
            return done = true;
        }
        return false;
    });
    restartOnTimeout(done);
}

void JXCycle::waitState() {
    bool done = false;
    readAnswers([&](const std::string& line) {
        if (line.starts_with(jxcmd::kError)) {
            foreignInstrument();
            m_step = JXStep::Hello;
            return done = true;
        }
        if (line.starts_with(jxcmd::kAnyLbAnswer)) {
            m_link.setUnitType(jxcmd::kUnitType);
            m_step = JXStep::AskSerial;
            return done = true;
        }
        return false;
    });
    restartOnTimeout(done);
}

void JXCycle::waitSerial() {
    bool done = false;
    readAnswers([&](const std::string& line) {
        if (!line.starts_with(jxcmd::kSerialAnswer)) return false;
        // Set even if the number does not parse: the step then stays WaitSerial, and a later call
        // without an answer can still time out.
        done = true;
        if (const auto serial = jxcmd::parseSerial(line)) {
            if (m_link.unitType() == jxcmd::kUnitType) {
                // The wish to pause comes as a return value because m_step is assigned after the
                // call; a pause() made inside it would be overwritten.
                m_step = m_owner.monitorIdentified(*serial) ? JXStep::Paused : JXStep::AskInputs;
            } else if (!m_link.unitType().empty()) {
                ZYN_LOG(LoggerInterface::WARN, "JXCycle::waitSerial", "Gerät konnte nicht ermittelt werden.");
                m_link.setState(CConnectionState::Unconnected);
                m_link.report(CConnectionState::Unconnected, m_portName());
            }
        }
        return true;
    });
    restartOnTimeout(done);
}

void JXCycle::foreignInstrument() {
    m_link.setState(3);
    m_link.report(CConnectionState::Unconnected, m_link.unitType(), m_portName());
}

// --- polling ----------------------------------------------------------------------------------------

void JXCycle::waitInputs() {
    bool done = false;
    m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t& budget) {
        // Tested before the shorter "725 ", which this answer also starts with.
        if (line.starts_with(jxcmd::kInputsAnswer)) {
            m_owner.inputsRead(line);
            m_step = JXStep::AskRows;
            done = true;
            return false;
        }
        if (line.starts_with(jxcmd::kInputsNotReady)) {
            (void)send(jxcmd::kInputsQuery);
            // The repeated query gets a full 50 ms for its answer within the same call.
            budget = kReadBudgetMs;
        }
        return true;
    });
    restartOnTimeout(done);
}

void JXCycle::waitRows() {
    bool done = false;
    readAnswers([&](const std::string& line) {
        if (!line.starts_with(jxcmd::kStateAnswer)) return false;
        // The prefix "711 0 " has six characters, so the owner gets only the hex digits.
        m_owner.rowsRead(line.substr(6));
        m_step = JXStep::AskInputs;
        return done = true;
    });
    restartOnTimeout(done);
}

void JXCycle::waitCounts() {
    bool done = false;
    readAnswers([&](const std::string& line) {
        if (!line.starts_with(jxcmd::kCountsAnswer)) return false;
        m_owner.countsRead(line.substr(6));
        m_step = JXStep::AskInputs;
        return done = true;
    });
    restartOnTimeout(done);
}

// --- the line ---------------------------------------------------------------------------------------

void JXCycle::readAnswers(const std::function<bool(const std::string&)>& take) {
    // The results are opposite: take returns true to stop, while readLines goes on for as long as
    // it gets true.
    m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) { return !take(line); });
}

// Called after reading, so an answer that arrives on the last tick still counts.
void JXCycle::restartOnTimeout(bool answered) {
    if (!answered && m_waitTicks == 0) restart();
}

bool JXCycle::send(const std::string& line) { return m_link.connection() && m_link.send(line); }
