#include "platform/ui/EndSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
// The handler's end of the pair, and the actions in place before.
int g_writeEnd = -1;
int g_readEnd = -1;
struct sigaction g_previous[kSignals.size()];
struct sigaction g_previousFileSize {};
volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_atOnce = 0;

void onSignal(int signal) {
    if (g_atOnce) {
        // The default action, at once.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    const int saved = errno;
    if (g_received < 1000) g_received = g_received + 1;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!write(g_writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

EndSignals::EndSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    if (g_writeEnd >= 0) throw std::logic_error("EndSignals: one at a time");
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        throw std::runtime_error("EndSignals: no socket pair");
    }
    g_writeEnd = ends[0];
    g_readEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (read(g_readEnd, &number, 1) == 1) {
            if (m_onSignal) m_onSignal(number);
        }
    });
    g_received = 0;
    g_atOnce = 0;
    struct sigaction action {};
    action.sa_handler = ::platform::onSignal;
    sigemptyset(&action.sa_mask);
    // Every signal is counted and asks for the end, until endAtOnce().
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &g_previousFileSize);
}

int EndSignals::received() { return g_received; }

void EndSignals::endAtOnce() { g_atOnce = 1; }

EndSignals::~EndSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    sigaction(SIGXFSZ, &g_previousFileSize, nullptr);
    delete m_notifier;
    close(g_writeEnd);
    close(g_readEnd);
    g_writeEnd = g_readEnd = -1;
}

void endEventLoops() {
    // Loops that run now end at once (and later ones do not start); the main loop, when it
    // has not begun yet, ends at its first turn.
    QCoreApplication::exit(0);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace platform
