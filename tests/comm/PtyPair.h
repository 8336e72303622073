#pragma once
// A serial line for tests: socat joins two pseudo-terminals; the test opens one end with
// the program's connection and plays the instrument on the other with a scripted peer.
// Each pair is private to its test, so tests on serial lines run side by side.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/EventBound.h"

namespace testsupport {

// Waits for a condition, polling every millisecond, at most `ms`.
inline bool waitFor(const std::function<bool()>& condition, int ms = kEventBoundMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Starts socat joining the two addresses, its error output to `errFd` (or /dev/null when -1).
// socat dies with the test process, even one killed by SIGKILL: no pair outlives its test.
inline pid_t startSocat(const std::string& a, const std::string& b, int errFd, bool verbose) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the test died before the line above
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
    }
    dup2(errFd >= 0 ? errFd : devnull, 2);
    if (verbose) {
        execlp("socat", "socat", "-d", "-d", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    } else {
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
}

// Ends socat started by startSocat: both lines hang up. SIGKILL follows should it still run a
// second after SIGTERM.
inline void endSocat(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Two pseudo-terminals joined by socat, reached through links in a folder of the pair's own
// ("program" and "device"): the program is given the link, never the terminal's number, so a
// line that a test reopens after losing it can only be this pair's, never a terminal that
// another test (or process) got meanwhile under a reused number. Stopping removes the links.
class PtyPair {
public:
    PtyPair() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qelpp-pty-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        m_dir = pattern;
        const std::string program = "pty,raw,echo=0,link=" + m_dir + "/program";
        const std::string device = "pty,raw,echo=0,link=" + m_dir + "/device";
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return;
        m_pid = startSocat(program, device, err[1], true);
        ::close(err[1]);
        m_err = err[0];
        // socat reports "starting data transfer loop" once both ends and their links exist.
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventBoundMs);
        while (!m_ready && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_err, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            m_ready = text.find("starting data transfer loop") != std::string::npos;
        }
        m_links = {m_dir + "/program", m_dir + "/device"};
        m_ready = m_ready && std::filesystem::exists(deviceEnd()) && holdProgramEnd();
    }
    ~PtyPair() {
        stop();
        if (m_err >= 0) ::close(m_err);
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_ready; }
    // The end the program opens, and the instrument's end (links to the terminals).
    std::string programEnd() const { return m_dir + "/program"; }
    std::string deviceEnd() const { return m_dir + "/device"; }
    // The bytes the instrument sent that wait at the program's end, not read yet.
    std::size_t queuedForProgram() const {
        int bytes = 0;
        return m_hold >= 0 && ioctl(m_hold, FIONREAD, &bytes) == 0 ? static_cast<std::size_t>(bytes) : 0;
    }
    // Ends socat: both lines hang up, and their links are gone.
    void stop() {
        if (m_pid > 0) {
            endSocat(m_pid);
            m_pid = -1;
        }
        if (m_hold >= 0) ::close(m_hold);
        m_hold = -1;
        std::error_code ec;
        for (const auto& link : m_links) std::filesystem::remove(link, ec);
    }

private:
    // Keeps the program's end open (never read) while the pair lives: a terminal whose last
    // opener has just closed it refuses to be opened (EAGAIN) until the kernel has let it go,
    // which socat's own close can make the program meet under load.
    bool holdProgramEnd() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            m_hold = ::open(programEnd().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (m_hold >= 0 || errno != EAGAIN) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return m_hold >= 0;
    }

    pid_t m_pid = -1;
    int m_err = -1;
    int m_hold = -1;
    bool m_ready = false;
    std::string m_dir;
    std::vector<std::string> m_links;
};

// What crossed a serial line between the program and a scripted peer: the command lines the
// program wrote and the bytes it read (counted by its connection, on the program's thread),
// the lines the peer has handled and where the lines it sent end (on the peer's thread), and
// the program's port, whose unread bytes have come.
class LineTraffic {
public:
    std::size_t written = 0;
    std::size_t read = 0;
    std::function<int()> port;  // the descriptor of the program's port (-1 while closed)

    // A new peer on the line: counted from nothing.
    void restart() {
        written = read = 0;
        std::lock_guard lock(m_mutex);
        m_handled = m_sent = 0;
        m_lineEnds.clear();
    }
    // Bytes the peer is about to send.
    void sending(const std::string& bytes) {
        std::lock_guard lock(m_mutex);
        for (const char c : bytes) {
            ++m_sent;
            if (c == '\r') m_lineEnds.push_back(m_sent);
        }
    }
    // A command line the peer has answered (with nothing, perhaps).
    void handled() {
        std::lock_guard lock(m_mutex);
        ++m_handled;
    }
    // Nothing the program waits for is on its way: the next line the peer sent that the
    // program has not read has come whole, or with none left, every command line is handled.
    bool settled() const {
        std::lock_guard lock(m_mutex);
        const auto next = std::upper_bound(m_lineEnds.begin(), m_lineEnds.end(), read);
        if (next == m_lineEnds.end()) return m_handled >= written;
        const int fd = port ? port() : -1;
        int waiting = 0;
        if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0) waiting = 0;
        return *next <= read + static_cast<std::size_t>(waiting);
    }

private:
    mutable std::mutex m_mutex;
    std::size_t m_handled = 0;
    std::size_t m_sent = 0;
    std::vector<std::size_t> m_lineEnds;  // after each CR sent
};

// The instrument's side: reads command lines (ended by CR) on its own thread and hands
// each to the script, which answers with `send`. With a traffic, what it handles and sends is
// counted there.
class ScriptedPeer {
public:
    using Script = std::function<void(const std::string& line, ScriptedPeer& peer)>;

    ScriptedPeer(const std::string& path, Script script, std::shared_ptr<LineTraffic> traffic = nullptr)
        : m_script(std::move(script)), m_traffic(std::move(traffic)) {
        if (m_traffic) m_traffic->restart();
        // Non-blocking: another reader of the same line may take bytes poll announced.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return;
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedPeer() { close(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool ok() const { return m_fd >= 0; }
    // The CPU time its reading thread has used, in seconds (0 when it has none).
    double cpuSeconds() {
        clockid_t clock{};
        timespec t{};
        if (!m_thread.joinable() || pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 ||
            clock_gettime(clock, &t) != 0)
            return 0.0;
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    // From now on the lines are only handed to the script, not kept (a long run).
    void forgetLines() { m_keep = false; }
    void send(const std::string& bytes) {
        if (m_traffic) m_traffic->sending(bytes);
        std::size_t done = 0;
        int waits = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && (errno == EAGAIN || errno == EINTR) && ++waits < 500) {
                pollfd p{m_fd, POLLOUT, 0};
                (void)poll(&p, 1, 20);
                continue;
            }
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Everything received so far, line ends included.
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void close() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    void run() {
        std::string pending;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (p.revents & (POLLHUP | POLLERR)) break;
            char buf[1024];
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) break;
            if (m_keep) {
                std::lock_guard lock(m_mutex);
                m_received.append(buf, static_cast<std::size_t>(n));
            }
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                std::string line = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                if (!line.empty() && line.front() == '\n') line.erase(0, 1);
                if (m_keep) {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                }
                if (m_script) m_script(line, *this);
                if (m_traffic) m_traffic->handled();
            }
        }
    }

    int m_fd = -1;
    Script m_script;
    std::shared_ptr<LineTraffic> m_traffic;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_keep{true};
    std::mutex m_mutex;
    std::string m_received;
    std::vector<std::string> m_lines;
};

// socat joining two pseudo-terminals under link paths the test chooses: stopped, both lines
// hang up and the links go; started again, the same paths lead to a new pair, as a USB
// adapter pulled and plugged in again comes back under its name.
class LinkedPty {
public:
    LinkedPty(std::string programLink, std::string deviceLink)
        : m_program(std::move(programLink)), m_device(std::move(deviceLink)) {}
    ~LinkedPty() { stop(); }
    bool start() {
        m_pid = startSocat("pty,raw,echo=0,link=" + m_program, "pty,raw,echo=0,link=" + m_device, -1, false);
        return waitFor([&] { return access(m_program.c_str(), F_OK) == 0 && access(m_device.c_str(), F_OK) == 0; });
    }
    void stop() {
        if (m_pid <= 0) return;
        endSocat(m_pid);
        m_pid = -1;
    }
    const std::string& programEnd() const { return m_program; }
    const std::string& deviceEnd() const { return m_device; }

private:
    std::string m_program;
    std::string m_device;
    pid_t m_pid = -1;
};

}  // namespace testsupport
