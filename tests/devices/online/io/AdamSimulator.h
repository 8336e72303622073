#pragma once
// ADAM-4000 modules on the device end of a pseudo-terminal pair, written from the modules'
// command set and independent of the program's driver. Bytes go out paced at the baud rate
// (one byte takes 10 bit times), so a driver that does not wait until its command has left
// the port, or that reads too early, misses the answer as it would on a real line.
//
// Modules: "4024" (four 4-20 mA outputs) and "4060" (four relays) by address. The simulator
// keeps every output's value and every command line it received.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class AdamSimulator {
public:
    struct Module {
        std::string name;           // "4024", "4060" or another four-character name
        double current[4] = {0, 0, 0, 0};
        bool relay[4] = {false, false, false, false};
        int trim[4] = {0, 0, 0, 0};
        std::vector<std::string> calibrations;  // "4mA:<ch>", "20mA:<ch>"
    };

    AdamSimulator(const std::string& path, int baud = 9600) : m_baud(baud) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) return;
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
        m_thread = std::thread([this] { run(); });
    }
    ~AdamSimulator() { stop(); }
    AdamSimulator(const AdamSimulator&) = delete;
    AdamSimulator& operator=(const AdamSimulator&) = delete;

    bool ok() const { return m_fd >= 0; }
    void addModule(unsigned address, const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_modules[address].name = name;
    }
    // Relay commands of that module are refused ("?") while set.
    void setRelayRefused(unsigned address, bool refused) {
        std::lock_guard lock(m_mutex);
        m_refuseRelays[address] = refused;
    }
    Module module(unsigned address) {
        std::lock_guard lock(m_mutex);
        return m_modules[address];
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clearLines() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    static int hex(const std::string& text, std::size_t at, std::size_t count) {
        if (text.size() < at + count) return -1;
        return static_cast<int>(std::strtol(text.substr(at, count).c_str(), nullptr, 16));
    }

    void sendPaced(const std::string& bytes) {
        const auto byteTime = std::chrono::microseconds(10'000'000 / m_baud);
        for (char c : bytes) {
            if (::write(m_fd, &c, 1) != 1) return;
            std::this_thread::sleep_for(byteTime);
        }
    }

    // The answer to one command line, empty for none.
    std::string answer(const std::string& line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
        if (line.size() < 4) return {};
        int address = hex(line, 1, 2);
        auto it = m_modules.find(static_cast<unsigned>(address));
        if (address < 0 || it == m_modules.end()) return {};
        Module& m = it->second;
        const std::string digits = line.substr(1, 2);
        if (line[0] == '$' && line.size() == 4 && line[3] == 'M') return "!" + digits + m.name + "\r";
        if (line[0] == '#' && line[3] == 'C' && m.name == "4024" && line.size() >= 5) {
            int ch = line[4] - '0';
            if (ch < 0 || ch > 3) return "?" + digits + "\r";
            m.current[ch] = std::strtod(line.c_str() + 5, nullptr);
            return "!" + digits + "\r";
        }
        if (line[0] == '#' && line.size() == 7 && line[3] == '1' && m.name == "4060") {
            int ch = line[4] - '0';
            if (m_refuseRelays[static_cast<unsigned>(address)] || ch < 0 || ch > 3) return "?" + digits + "\r";
            m.relay[ch] = line[6] == '1';
            return ">\r";
        }
        if (line[0] == '$' && line.size() == 8 && line.compare(3, 2, "3C") == 0) {
            int ch = line[5] - '0';
            int byte = hex(line, 6, 2);
            if (ch >= 0 && ch < 4) m.trim[ch] += byte >= 128 ? -(byte - 128) : byte;
            return "!" + digits + "\r";
        }
        if (line[0] == '$' && line.size() == 6 && line[4] == 'C') {
            m.calibrations.push_back(std::string(line[3] == '1' ? "20mA:" : "4mA:") + line[5]);
            return "!" + digits + "\r";
        }
        return {};
    }

    void run() {
        std::string pending;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (p.revents & (POLLHUP | POLLERR)) break;
            char buf[256];
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                std::string line = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                std::string reply = answer(line);
                if (!reply.empty()) sendPaced(reply);
            }
        }
    }

    int m_baud;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::map<unsigned, Module> m_modules;
    std::map<unsigned, bool> m_refuseRelays;
    std::vector<std::string> m_lines;
};

}  // namespace testsupport
