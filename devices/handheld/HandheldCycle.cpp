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
    m_clockMark = m_tick();
}

void HandheldCycle::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

std::string HandheldCycle::awaitAnswer(const char* prefix) {
    std::string found;
    m_link.readLines(kAnswerWindowMs, [&](std::string& line, std::uint32_t& budget) {
        // Result lines of the record count keep the wait going.
        if (m_state == CountAnswer && line.rfind(hhcmd::kResultLine, 0) == 0) {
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
    if (m_countdown != 0) return false;
    m_state = Start;
    m_link.restartIdentification();
    return true;
}

void HandheldCycle::step() {
    countDown();
    for (;;) {
        const int before = m_state;
        bool atOnce = false;
        switch (m_state) {
            case Start:
                m_state = m_family.hasOptionQuery ? OptionQuery : BatteryQuery;
                atOnce = true;
                break;
            case OptionQuery:
                (void)m_link.send(hhcmd::kOptionQuery);
                m_countdown = 5;
                m_state = OptionAnswer;
                break;
            case OptionAnswer: {
                const std::string answer = awaitAnswer(hhcmd::kOptionAnswer);
                if (auto v = hhcmd::parameterValue(answer, 4)) {
                    m_status.parameter4 = static_cast<std::int32_t>(*v);
                    m_status.parameter4Read = true;
                    m_state = BatteryQuery;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case BatteryQuery:
                (void)m_link.send(hhcmd::kBatteryQuery);
                m_countdown = 5;
                m_state = BatteryAnswer;
                break;
            case BatteryAnswer: {
                const std::string answer = awaitAnswer(hhcmd::kBatteryAnswer);
                if (!answer.empty()) {
                    if (auto v = hhcmd::batteryVolts(answer)) m_status.battery = *v;
                    m_state = CountQuery;
                    atOnce = true;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case CountQuery:
                (void)m_link.send(hhcmd::kRecordCountQuery);
                m_countdown = 5;
                m_state = CountAnswer;
                break;
            case CountAnswer: {
                const std::string answer = awaitAnswer(hhcmd::kRecordCountAnswer);
                if (!answer.empty()) {
                    if (auto v = hhcmd::recordCount(answer)) m_status.records = *v;
                    m_state = DateQuery;
                    atOnce = true;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case DateQuery:
                (void)m_link.send(hhcmd::kDateQuery);
                m_countdown = 5;
                m_state = DateAnswer;
                break;
            case DateAnswer: {
                const std::string answer = awaitAnswer(hhcmd::kDateAnswer);
                if (!answer.empty()) {
                    if (auto d = hhcmd::dateOf(answer)) m_date = *d;
                    (void)m_link.send(hhcmd::kTimeQuery);
                    m_countdown = 5;
                    m_state = TimeAnswer;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case TimeAnswer: {
                const std::string answer = awaitAnswer(hhcmd::kTimeAnswer);
                if (!answer.empty()) {
                    const auto t = hhcmd::timeOf(answer);
                    m_status.deviceClock = hhcmd::deviceClock(m_date, t ? *t : hhcmd::Triple{-1, -1, -1});
                    m_status.roundRead = true;
                    if (m_observer) {
                        DeviceInfo info(m_status.battery, m_status.deviceClock);
                        m_observer->onDeviceInfo(&info);
                    }
                    m_state = BatteryQuery;
                    atOnce = true;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case SetClock: {
                const std::tm now = instrumentclock::localNow(1);
                m_pcTime = instrumentclock::oleOf(now);
                (void)m_link.send(hhcmd::setDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
                m_date = {now.tm_hour, now.tm_min, now.tm_sec};  // kept for the time line
                m_countdown = 5;
                m_state = SetClockTime;
                break;
            }
            case SetClockTime: {
                const std::string answer = awaitAnswer(hhcmd::kDateAnswer);
                if (!answer.empty()) {
                    (void)m_link.send(hhcmd::setTime(m_date.a, m_date.b, m_date.c));
                    m_state = BatteryQuery;
                    atOnce = true;
                } else {
                    (void)endOfWait();
                }
                break;
            }
            case Paused: break;
            case MeasurementStart:
                if (m_measurementStart) m_measurementStart();
                break;
            case Measuring:
                if (m_measuring) m_measuring();
                break;
            default:
                m_state = Start;
                m_countdown = 0;
                break;
        }
        if (!atOnce || m_state == before) break;
    }
}
