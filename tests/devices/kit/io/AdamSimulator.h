#pragma once
// ADAM-4000 modules on the device end of a pseudo-terminal pair, written from the modules'
// command set and independent of the program's driver. Bytes go out paced at the baud rate
// (one byte takes 10 bit times), so a driver that does not wait until its command has left
// the port, or that reads too early, misses the answer as it would on a real line.
//
// Modules: "4024" (four 4-20 mA outputs) and "4060" (four relays) by address. The simulator
// keeps every output's value and every command line it received.

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/PtyPair.h"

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

    AdamSimulator(const std::string& path, int baud = 9600)
        : m_baud(baud), m_peer(path, [this](const std::string& line, ScriptedPeer& peer) {
              // Each byte at its time from the first: a late wake-up does not delay the rest.
              const auto byteTime = std::chrono::microseconds(10'000'000 / m_baud);
              auto due = std::chrono::steady_clock::now();
              for (char c : answer(line)) {
                  peer.send(std::string(1, c));
                  due += byteTime;
                  std::this_thread::sleep_until(due);
              }
          }) {}
    AdamSimulator(const AdamSimulator&) = delete;
    AdamSimulator& operator=(const AdamSimulator&) = delete;

    bool ok() const { return m_peer.ok(); }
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
private:
    static int hex(const std::string& text, std::size_t at, std::size_t count) {
        if (text.size() < at + count) return -1;
        return static_cast<int>(std::strtol(text.substr(at, count).c_str(), nullptr, 16));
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

    int m_baud;
    std::mutex m_mutex;
    std::map<unsigned, Module> m_modules;
    std::map<unsigned, bool> m_refuseRelays;
    std::vector<std::string> m_lines;
    ScriptedPeer m_peer;  // last: its thread starts once everything above exists
};

}  // namespace testsupport
