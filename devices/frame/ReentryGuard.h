#pragma once
// Keeps a nested timer tick out of a step machine: a dialog opened inside a tick runs the event
// loop, and the timer fires again before the tick is over. One guard per object whose timer it
// guards; a scope enters it and leaves it again, also when the tick throws.

class ReentryGuard {
public:
    class Scope {
    public:
        explicit Scope(ReentryGuard& guard) : m_guard(guard), m_entered(!guard.m_inside) { m_guard.m_inside = true; }
        ~Scope() {
            if (m_entered) m_guard.m_inside = false;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // False inside a tick already running: the nested one does nothing.
        explicit operator bool() const { return m_entered; }

    private:
        ReentryGuard& m_guard;
        bool m_entered;
    };

    bool inside() const { return m_inside; }

private:
    bool m_inside = false;
};
