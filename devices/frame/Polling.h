#pragma once
// A device's poll: `tick` runs every period on the event loop of the thread that started it.
// A tick the event loop nests inside a running one (a dialog opened in a step) is skipped, also
// when the running tick throws, unless the poll lets nested ticks run (a control whose modal
// steps need the line polled under them). The timer goes with the object.

#include <functional>
#include <memory>

#include "devices/frame/ReentryGuard.h"

class QTimer;

class Polling {
public:
    using Tick = std::function<void()>;
    enum class NestedTicks { Skipped, Run };

    explicit Polling(int periodMs = 100, NestedTicks nested = NestedTicks::Skipped);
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
    // Runs `step` as a tick of this poll (skipped inside a running one): a timer tick nested in
    // it is skipped too.
    void runAsTick(const std::function<void()>& step);

private:

    std::unique_ptr<QTimer> m_timer;
    Tick m_tick;
    ReentryGuard m_guard;
    int m_periodMs;
    NestedTicks m_nested;
};
