/*
 * Runs the dialogue with a connected handheld in small steps: step() first ages the answer
 * countdown, then runs states until one returns false or leaves the state as it was. A query state
 * sends its line and arms the countdown; the matching answer state looks for a line with its
 * prefix and stores the value in the status, or looks again on the next tick. A finished round
 * goes back to the battery query, so the option word is asked again only after Start. Setting the
 * clock, pausing and measuring are entered from outside through setState().
 */
#include "devices/handheld/HandheldCycle.h"

#include "devices/frame/DeviceInfo.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentClock.h"
#include "platform/Tick.h"

HandheldCycle::HandheldCycle(DeviceLink& link, const hhcmd::Family& family, CZynOnlineDeviceObserverInterface* observer,
                             TickSource tick, std::function<void()> measurementStart, std::function<void()> measuring)
    : m_link(link),
      m_family(family),
      m_observer(observer),
      m_tick(tick ? tick : &platform::tickCount),
      m_measurementStart(std::move(measurementStart)),
      m_measuring(std::move(measuring)) {
    // Starts from the present tick; with a mark of 0 the first countDown() would catch up on the
    // whole age of the tick counter in steps of 100.
    m_clockMark = m_tick();
}

// Takes one off per full 100 ms and carries the remainder: 250 ms after the mark it counts two,
// moves the mark by 200 and leaves 50 for the next call.
void HandheldCycle::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

// Reading goes on while the callback returns true. Lines with another prefix are dropped; an empty
// string means that none matched within the window.
std::string HandheldCycle::awaitAnswer(const char* prefix) {
    std::string found;
    m_link.readLines(kAnswerWindowMs, [&](std::string& line, std::uint32_t& budget) {
        // Result lines of the record count keep the wait going.
        if (m_state == State::CountAnswer && line.rfind(hhcmd::kResultLine, 0) == 0) {
            // Rewinds the wait to five steps of 100 ms, so a long run of result lines does not end
            // as a missing answer.
            m_countdown = 5;
            (void)budget;
            return true;
        }
        if (line.rfind(prefix, 0) != 0) return true;
        found = line;
        return false;
    });
    return found;
}

bool HandheldCycle::endOfWait() {
    if (m_countdown == 0) {
        m_state = State::Start;
        m_link.restartIdentification();
    }
    return false;
}

void HandheldCycle::step() {
    countDown();
    for (;;) {
        const State before = m_state;
        if (!runStep() || m_state == before) break;
    }
}

bool HandheldCycle::runStep() {
    switch (m_state) {
        case State::Start:
            m_state = m_family.hasOptionQuery ? State::OptionQuery : State::BatteryQuery;
            return true;
        case State::OptionQuery: return query(hhcmd::kOptionQuery, State::OptionAnswer);
        case State::OptionAnswer: return optionAnswer();
        case State::BatteryQuery: return query(hhcmd::kBatteryQuery, State::BatteryAnswer);
        case State::BatteryAnswer: return batteryAnswer();
        case State::CountQuery: return query(hhcmd::kRecordCountQuery, State::CountAnswer);
        case State::CountAnswer: return countAnswer();
        case State::DateQuery: return query(hhcmd::kDateQuery, State::DateAnswer);
        case State::DateAnswer: return dateAnswer();
        case State::TimeAnswer: return timeAnswer();
        case State::SetClock: return setClock();
        case State::SetClockTime: return setClockTime();
        case State::Paused: return false;
        case State::MeasurementStart:
            if (m_measurementStart) m_measurementStart();
            return false;
        case State::Measuring:
            if (m_measuring) m_measuring();
            return false;
    }
    // Reached only with a value outside the enum; the round then begins anew.
    m_state = State::Start;
    m_countdown = 0;
    return false;
}

bool HandheldCycle::query(const char* command, State answer) {
    (void)m_link.send(command);
    m_countdown = 5;
    m_state = answer;
    return false;
}

bool HandheldCycle::optionAnswer() {
    const std::string answer = awaitAnswer(hhcmd::kOptionAnswer);
    // An answer without a readable parameter 4 is treated like no answer. The battery, count and
    // date steps instead keep the old value and move on.
    if (auto v = hhcmd::parameterValue(answer, 4)) {
        m_status.parameter4 = static_cast<std::int32_t>(*v);
        m_status.parameter4Read = true;
        m_state = State::BatteryQuery;
        return false;
    }
    return endOfWait();
}

bool HandheldCycle::batteryAnswer() {
    const std::string answer = awaitAnswer(hhcmd::kBatteryAnswer);
    if (answer.empty()) return endOfWait();
    if (auto v = hhcmd::batteryVolts(answer)) m_status.battery = *v;
    m_state = State::CountQuery;
    return true;
}

bool HandheldCycle::countAnswer() {
    const std::string answer = awaitAnswer(hhcmd::kRecordCountAnswer);
    if (answer.empty()) return endOfWait();
    if (auto v = hhcmd::recordCount(answer)) m_status.records = *v;
    m_state = State::DateQuery;
    return true;
}

bool HandheldCycle::dateAnswer() {
    const std::string answer = awaitAnswer(hhcmd::kDateAnswer);
    if (answer.empty()) return endOfWait();
    // Held until timeAnswer(), which joins date and time into one clock value.
    if (auto d = hhcmd::dateOf(answer)) m_date = *d;
    return query(hhcmd::kTimeQuery, State::TimeAnswer);
}

bool HandheldCycle::timeAnswer() {
    const std::string answer = awaitAnswer(hhcmd::kTimeAnswer);
    if (answer.empty()) return endOfWait();
    const auto t = hhcmd::timeOf(answer);
    m_status.deviceClock = hhcmd::deviceClock(m_date, t ? *t : hhcmd::Triple{-1, -1, -1});
    m_status.roundRead = true;
    if (m_observer) {
        DeviceInfo info(m_status.battery, m_status.deviceClock);
        m_observer->onDeviceInfo(&info);
    }
    m_state = State::BatteryQuery;
    return true;
}

bool HandheldCycle::setClock() {
    // tm counts years from 1900 and months from 0: 124 and 0 are sent as 2024 and 1.
    const std::tm now = instrumentclock::localNow(1);
    (void)m_link.send(hhcmd::setDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
    m_date = {now.tm_hour, now.tm_min, now.tm_sec};  // kept for the time line
    m_countdown = 5;
    m_state = State::SetClockTime;
    return false;
}

bool HandheldCycle::setClockTime() {
    // The time goes out once the handheld has confirmed the date. The reply to the time is not
    // awaited; the battery step passes over it as a line with another prefix.
    const std::string answer = awaitAnswer(hhcmd::kDateAnswer);
    if (answer.empty()) return endOfWait();
    (void)m_link.send(hhcmd::setTime(m_date.a, m_date.b, m_date.c));
    m_state = State::BatteryQuery;
    return true;
}
