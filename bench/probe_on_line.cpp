// The simulated probe ("DEMO", the program's own) on a serial line, for measuring the running
// program as it meets a probe: socat joins two pseudo-terminals, the program opens one end (its
// path is printed on the first line of the output), and this process answers on the other with
// the simulated probe, whose measurement sends a line every `interval` ms (default 400).
// Runs until it is ended (SIGTERM, SIGINT); socat ends with it.
// Usage: probe_on_line [interval ms]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "comm/KVDemoConnectionFactory.h"
#include "comm/PtyPair.h"

namespace {

std::atomic<bool> g_stop{false};
// The simulated probe paces its lines at 333 ms of its clock; its clock runs slower by this.
double g_clockScale = 1.0;

std::uint32_t scaledTick() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    const double ms = static_cast<double>(duration_cast<milliseconds>(steady_clock::now() - start).count());
    return static_cast<std::uint32_t>(ms * g_clockScale);
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            (void)poll(&p, 1, 20);
            continue;
        }
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int interval = argc > 1 ? std::atoi(argv[1]) : 400;
    if (interval <= 0) {
        std::fprintf(stderr, "probe_on_line: the interval is a number of milliseconds above 0\n");
        return 2;
    }
    g_clockScale = 333.0 / interval;
    struct sigaction stop {};
    stop.sa_handler = [](int) { g_stop = true; };
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    testsupport::PtyPair line;
    if (!line.ok()) {
        std::fprintf(stderr, "probe_on_line: socat did not join two pseudo-terminals\n");
        return 1;
    }
    const int fd = ::open(line.deviceEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "probe_on_line: cannot open %s\n", line.deviceEnd().c_str());
        return 1;
    }
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::unique_ptr<CDemoConnectionInterface> probe(CKVDemoConnectionFactory(scaledTick).create());
    if (!probe || !probe->open("name:DEMO;baudrate:19200")) {
        std::fprintf(stderr, "probe_on_line: the simulated probe did not start\n");
        return 1;
    }
    std::printf("%s\n", line.programEnd().c_str());
    std::fflush(stdout);

    std::string pending;
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) pending.append(buf, static_cast<std::size_t>(n));
        }
        // Whole command lines to the probe (the line's address prefix, empty lines, left out);
        // its answers, and its measurement lines when due, back.
        for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
            std::string command = pending.substr(0, cr + 1);
            pending.erase(0, cr + 1);
            if (command.front() == '\n') command.erase(0, 1);
            if (command.size() > 1) (void)probe->write(command.data(), static_cast<std::int32_t>(command.size()), 0);
        }
        char out[512];
        for (int n; (n = probe->read(out, sizeof out, 0)) > 0;) {
            if (!writeAll(fd, out, static_cast<std::size_t>(n))) g_stop = true;
        }
    }
    ::close(fd);
    return 0;
}
