/*
 * Drives a repeating tick from a QTimer that is made on the first start and reused after it. Timer
 * ticks and outside steps enter the same m_guard, so whichever is running makes the other skip.
 */
#include "devices/frame/Polling.h"

#include <QTimer>

Polling::Polling(int periodMs) : m_periodMs(periodMs) {}

Polling::~Polling() { stop(); }

void Polling::startPolling(int periodMs, Tick tick) {
    m_tick = std::move(tick);
    m_periodMs = periodMs;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
            if (m_tick) runAsTick(m_tick);
        });
    }
    m_timer->start(m_periodMs);
}

void Polling::setPeriod(int periodMs) {
    m_periodMs = periodMs;
    if (m_timer) m_timer->setInterval(periodMs);
}

void Polling::stop() {
    if (m_timer) m_timer->stop();
}

bool Polling::active() const { return m_timer && m_timer->isActive(); }

void Polling::runAsTick(const std::function<void()>& step) {
    const ReentryGuard::Scope inTick(m_guard);
    if (!inTick) return;
    step();
    // Reached only when the step returned normally, so skipped and throwing ticks are not counted.
    ++m_ticksRun;
}

bool Polling::runBetweenTicks(const std::function<void()>& step) {
    const ReentryGuard::Scope inTick(m_guard);
    if (!inTick) return false;
    step();
    return true;
}
