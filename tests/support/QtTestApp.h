#pragma once
// The Qt application of a widget test binary (offscreen unless told otherwise), and waiting on
// the event loop for a condition with a bound.

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>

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

}  // namespace testsupport
