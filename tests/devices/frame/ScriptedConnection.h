#pragma once
// An instrument line without a serial port, for the tests of the frame and of every family: a
// connection that answers each command line from a script (at once or late), can refuse to
// open and can drop; and a clock for the link whose time passes while the line is idle, so
// that a test waits out an answer time-out without waiting in real time.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comm/Connection.h"
#include "comm/LineClock.h"

namespace framefakes {

// The test program's line clock: milliseconds that pass only while a link waits on an idle
// line (a millisecond per look) or when the test advances them.
struct TestClock {
    static std::uint32_t now() { return counter().load(); }
    static void idle() { counter() += 1; }
    static void advance(std::uint32_t ms) { counter() += ms; }
    static LineClock line() { return LineClock{&now, &idle}; }

private:
    static std::atomic<std::uint32_t>& counter() {
        static std::atomic<std::uint32_t> ms{0};
        return ms;
    }
};

// How a script answers: `send(bytes)`, or called like a function. A script written against
// `peer.send` plays the instrument here as on a pseudo-terminal (testsupport::ScriptedPeer).
class Reply {
public:
    template <typename Out>
    Reply(Out out) : m_out(std::move(out)) {}  // NOLINT: any callable taking the bytes
    void operator()(const std::string& bytes) const { m_out(bytes); }
    void send(const std::string& bytes) const { m_out(bytes); }

private:
    std::function<void(const std::string& bytes)> m_out;
};

class ScriptedConnection : public CConnectionInterface {
public:
    using Send = Reply;
    // Called with each command line (without its CR) and how to answer it.
    using Script = std::function<void(const std::string& line, const Send& send)>;

    explicit ScriptedConnection(Script script = {}, ConnectionSettings settings = ConnectionSettings("SCRIPT", 19200))
        : m_script(std::move(script)), m_settings(std::move(settings)) {}

    bool open(const std::string& text) override {
        opened.push_back(text);
        return !openFails;
    }
    void close() override { ++closes; }
    // The answer bytes that are due on the clock; none once the line dropped.
    int read(char* buffer, std::uint32_t count, int) override {
        std::lock_guard lock(m_mutex);
        if (m_dropped) return 0;
        const std::uint32_t now = clock.now();
        std::size_t n = 0;
        while (n < count && !m_out.empty() && static_cast<std::int32_t>(now - m_out.front().due) >= 0) {
            Pending& p = m_out.front();
            const std::size_t take = std::min<std::size_t>(count - n, p.bytes.size());
            p.bytes.copy(buffer + n, take);
            p.bytes.erase(0, take);
            n += take;
            if (p.bytes.empty()) m_out.pop_front();
        }
        return static_cast<int>(n);
    }
    // Command lines to the script; nothing goes out once the line dropped.
    int write(const char* data, std::int32_t count, int) override {
        if (dropped()) return 0;
        m_in.append(data, static_cast<std::size_t>(count));
        for (auto cr = m_in.find('\r'); cr != std::string::npos; cr = m_in.find('\r')) {
            std::string line = m_in.substr(0, cr);
            m_in.erase(0, cr + 1);
            if (!line.empty() && line.front() == '\n') line.erase(0, 1);
            lines.push_back(line);
            if (m_script) m_script(line, [this](const std::string& bytes) { send(bytes); });
        }
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return m_settings; }

    // Bytes from the instrument, due `lateMs` after now on the clock.
    void send(const std::string& bytes) {
        std::lock_guard lock(m_mutex);
        m_out.push_back({clock.now() + lateMs, bytes});
    }
    // The line goes (a pulled adapter): nothing more comes or goes out.
    void drop() {
        std::lock_guard lock(m_mutex);
        m_dropped = true;
    }
    bool dropped() {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }

    LineClock clock{};            // what "due" is counted on (the machine's by default)
    std::uint32_t lateMs = 0;     // how late each answer comes
    bool openFails = false;       // the port cannot be opened
    std::vector<std::string> lines;   // the command lines received
    std::vector<std::string> opened;  // the connection texts it was opened with
    int closes = 0;

private:
    struct Pending {
        std::uint32_t due;
        std::string bytes;
    };
    Script m_script;
    ConnectionSettings m_settings;
    std::string m_in;
    std::deque<Pending> m_out;
    bool m_dropped = false;
    std::mutex m_mutex;
};

}  // namespace framefakes
