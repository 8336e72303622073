/*
 * Keeps one exception in a slot shared under a mutex and asks the event loops to end. The slot
 * stays taken until takeUnhandledException() empties it.
 */
#include "platform/ui/Guard.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::exception_ptr g_unhandled;
}  // namespace

void reportUnhandledException(std::exception_ptr e) noexcept {
    {
        std::lock_guard lock(g_mutex);
        // A later exception is dropped, but it still asks the loops to end below.
        if (!g_unhandled) g_unhandled = e;
    }
    QCoreApplication::exit(0);
}

std::exception_ptr takeUnhandledException() noexcept {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_unhandled, nullptr);
}

bool hasUnhandledException() noexcept {
    std::lock_guard lock(g_mutex);
    return static_cast<bool>(g_unhandled);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUnhandledException(std::current_exception());
        return false;
    }
}

}  // namespace platform
