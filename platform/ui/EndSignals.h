#pragma once
// SIGTERM, SIGINT and SIGHUP (a session's end, kill, Ctrl+C, a closed terminal) as a call on
// the main thread, so that the program ends through its usual end instead of dying where it
// stands. A second signal only hurries that end (received() tells it); once the program has
// set aside what it must keep (endAtOnce()), a signal ends it where it stands.
// SIGXFSZ is ignored while it lives: a write beyond a file-size limit fails as on a full disk
// instead of ending the program inside the write.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class EndSignals : public QObject {
public:
    // `onSignal` runs on the thread that makes this, with the signal's number.
    explicit EndSignals(std::function<void(int)> onSignal);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // How many end signals came so far.
    static int received();
    // From now on an end signal ends the program at once.
    static void endAtOnce();

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

// Ends every running event loop and the main one once it runs; what follows the main loop
// (the program's end) then runs as after File > Exit.
void endEventLoops();

}  // namespace platform
