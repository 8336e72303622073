#pragma once
// Stopwatch and countdown on the millisecond tick counter, and a monotonic day clock.
// All tick arithmetic is unsigned 32-bit, so a wrap of the counter inside an interval is
// harmless.

#include <cstdint>

using TickSource = std::uint32_t (*)();

class CTimer {
public:
    explicit CTimer(TickSource tick = nullptr);
    void start();
    // Elapsed ms of a running stopwatch (which then stops); 0 in any other mode.
    std::uint32_t stop();
    void startCountdown(std::uint32_t durationMs);
    // Ms left of a running countdown; 0 (and the countdown ends) once it has run out.
    std::uint32_t getRemaining();

private:
    enum Mode { Idle = 0, Stopwatch = 1, Countdown = 2 };
    std::uint32_t now() const;
    TickSource m_tick;
    int m_mode = Idle;
    std::uint32_t m_start = 0;
    std::uint32_t m_duration = 0;
};

class CTimerInterface {
public:
    virtual ~CTimerInterface() = default;
    virtual void start() = 0;
    virtual std::uint32_t stop() = 0;
    virtual void startCountdown(std::uint32_t durationMs) = 0;
    virtual std::uint32_t getRemaining() = 0;
};

class CWin32Timer : public CTimerInterface {
public:
    explicit CWin32Timer(TickSource tick = nullptr) : m_timer(tick) {}
    void start() override { m_timer.start(); }
    std::uint32_t stop() override { return m_timer.stop(); }
    void startCountdown(std::uint32_t durationMs) override { m_timer.startCountdown(durationMs); }
    std::uint32_t getRemaining() override { return m_timer.getRemaining(); }

private:
    CTimer m_timer;
};

// Days, starting at 25569.0 (1970-01-01 as an OLE date) on the first call and advancing
// with the tick counter; never decreases. GUI thread only.
double monotonicDayClock();
// The same clock read at a given tick (tests), and its reset.
double monotonicDayClockAt(std::uint32_t now);
void resetMonotonicDayClock();
