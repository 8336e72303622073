#pragma once
// The Qt application of a widget test binary (offscreen unless told otherwise), and waiting on
// the event loop for a condition with a bound.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "support/EventBound.h"

namespace testsupport {

// `App`: the application class, e.g. the program's guarded one.
template <class App = QApplication>
void ensureQtApp(const char* binaryName) {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(binaryName), nullptr};
    new App(argc, argv);
}

// Runs the event loop (and `idle` between rounds) until the condition holds or the bound passes.
inline bool spinUntil(const std::function<bool()>& condition, int boundMs = kEventBoundMs,
                      const std::function<void()>& idle = {}) {
    QElapsedTimer t;
    t.start();
    // Wakes the blocking wait below, so that a condition another thread makes true is seen
    // within a few milliseconds while an idle loop costs no processor time.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(2);
    while (!condition()) {
        if (t.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (idle) idle();
    }
    return true;
}

}  // namespace testsupport
