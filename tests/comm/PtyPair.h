#pragma once
// A serial line for tests: socat joins two pseudo-terminals; the test opens one end with
// the program's connection and plays the instrument on the other with a scripted peer.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Waits for a condition, polling every millisecond, at most `ms`.
inline bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PtyPair {
public:
    PtyPair() {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(err[1], 2);
            int devnull = ::open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
            }
            const char* argv[] = {"socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", nullptr};
            execvp(argv[0], const_cast<char* const*>(argv));
            _exit(127);
        }
        ::close(err[1]);
        m_err = err[0];
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_links.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_err, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
            for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n')) {
                std::string line = text.substr(0, nl);
                text.erase(0, nl + 1);
                auto at = line.find("PTY is ");
                if (at != std::string::npos) m_links.push_back(line.substr(at + 7));
            }
        }
    }
    ~PtyPair() { stop(); if (m_err >= 0) ::close(m_err); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_links.size() == 2; }
    // The end the program opens, and the instrument's end.
    const std::string& programEnd() const { return m_links[0]; }
    const std::string& deviceEnd() const { return m_links[1]; }
    // Ends socat: both lines hang up.
    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    std::vector<std::string> m_links;
};

// The instrument's side: reads command lines (ended by CR) on its own thread and hands
// each to the script, which answers with `send`.
class ScriptedPeer {
public:
    using Script = std::function<void(const std::string& line, ScriptedPeer& peer)>;

    ScriptedPeer(const std::string& path, Script script) : m_script(std::move(script)) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    void send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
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
            if (n <= 0) break;
            {
                std::lock_guard lock(m_mutex);
                m_received.append(buf, static_cast<std::size_t>(n));
            }
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                std::string line = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                if (!line.empty() && line.front() == '\n') line.erase(0, 1);
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                }
                if (m_script) m_script(line, *this);
            }
        }
    }

    int m_fd = -1;
    Script m_script;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::vector<std::string> m_lines;
};

}  // namespace testsupport
