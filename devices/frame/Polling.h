#pragma once
// A device's poll: `tick` runs every period on the event loop of the thread that started it.
// The timer does not fire into its own running tick; a step run as a tick from elsewhere (another
// timer's tick, a dialog's loop) is skipped while a tick runs, and a tick is skipped while such a
// step runs, also when it throws. The timer goes with the object.

#include <functional>
#include <memory>

#include "devices/frame/ReentryGuard.h"

class QTimer;

class Polling {
public:
    using Tick = std::function<void()>;
    explicit Polling(int periodMs = 100);
    ~Polling();
    Polling(const Polling&) = delete;
    Polling& operator=(const Polling&) = delete;

    // Starts the poll, or starts it again with this period and tick.
    void startPolling(int periodMs, Tick tick);
    // The period of the running poll, or of the next start.
    void setPeriod(int periodMs);
    int period() const { return m_periodMs; }
    void stop();
    bool active() const;
    // True while a tick runs.
    bool insideTick() const { return m_guard.inside(); }
    // Runs `step` as a tick of this poll (skipped inside a running one): a timer tick that comes
    // while it runs is skipped.
    void runAsTick(const std::function<void()>& step);
    // Runs `step` between the ticks, as runAsTick does but not counted as one; false when it
    // was skipped inside a running tick.
    bool runBetweenTicks(const std::function<void()>& step);
    // How many ticks have run (tests wait on it for the next ones).
    unsigned ticksRun() const { return m_ticksRun; }

private:

    std::unique_ptr<QTimer> m_timer;
    Tick m_tick;
    ReentryGuard m_guard;
    int m_periodMs;
    unsigned m_ticksRun = 0;
};
