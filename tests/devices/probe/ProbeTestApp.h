#pragma once
// The QApplication of the probe tests (offscreen), and waiting on the event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>

inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_probe";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Runs the event loop (and `idle` between rounds) until the condition holds or the bound passes.
inline bool spinUntil(const std::function<bool()>& condition, int boundMs = 5000,
                      const std::function<void()>& idle = {}) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (idle) idle();
    }
    return true;
}
