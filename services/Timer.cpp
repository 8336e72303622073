/*
 * Measures intervals as differences of a millisecond tick counter. A CTimer has one mode at a
 * time, so starting a countdown discards a running stopwatch and vice versa. The day clock is a
 * single shared static that accumulates the ticks between calls.
 */
#include "services/Timer.h"

#include "platform/Tick.h"

CTimer::CTimer(TickSource tick) : m_tick(tick ? tick : &platform::tickCount) {}

std::uint32_t CTimer::now() const { return m_tick(); }

void CTimer::start() {
    m_start = now();
    m_mode = Stopwatch;
}

std::uint32_t CTimer::stop() {
    if (m_mode != Stopwatch) return 0;
    std::uint32_t elapsed = platform::ticksSince(m_start, now());
    m_mode = Idle;
    m_start = 0;
    return elapsed;
}

void CTimer::startCountdown(std::uint32_t durationMs) {
    m_start = now();
    m_duration = durationMs;
    m_mode = Countdown;
}

std::uint32_t CTimer::getRemaining() {
    if (m_mode != Countdown) return 0;
    std::uint32_t elapsed = platform::ticksSince(m_start, now());
    if (elapsed < m_duration) return m_duration - elapsed;
    m_mode = Idle;
    return 0;
}

namespace {
struct DayClock {
    bool set = false;
    std::uint32_t lastTick = 0;
    double value = 0.0;
};
DayClock& dayClock() {
    static DayClock c;
    return c;
}
}  // namespace

double monotonicDayClockAt(std::uint32_t now) {
    DayClock& c = dayClock();
    if (!c.set) {
        c.set = true;
        c.lastTick = now;
        c.value = 25569.0;
    }
    // Milliseconds per day: 43200000 ticks add 0.5. Adding differences carries the value across a
    // counter wrap, provided calls are less than one full wrap apart.
    c.value += static_cast<double>(platform::ticksSince(c.lastTick, now)) / 86400000.0;
    c.lastTick = now;
    return c.value;
}

double monotonicDayClock() { return monotonicDayClockAt(platform::tickCount()); }

void resetMonotonicDayClock() { dayClock() = DayClock{}; }
