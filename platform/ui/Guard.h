#pragma once
// The boundary between the program's code and Qt's event loop.
//
// No exception may unwind through Qt's frames. Every call from Qt into the program (a
// command, a posted command, a timer) runs through `guarded`; anything else is caught by
// GuardedApplication::notify. The first exception caught is kept and every running event
// loop is told to end, so that the application can show its crash dialog and stop.

#include <QApplication>
#include <exception>
#include <utility>

namespace platform {

// Keeps the exception (the first one wins) and ends the event loops.
void reportUnhandledException(std::exception_ptr e) noexcept;
// The kept exception, which is then forgotten; null when there was none.
std::exception_ptr takeUnhandledException() noexcept;
bool hasUnhandledException() noexcept;

template <class F>
void guarded(F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        reportUnhandledException(std::current_exception());
    }
}

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
