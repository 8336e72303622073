#pragma once
// The simulated online analyser on the device end of a pseudo-terminal, on a thread of its
// own, with the faults a line in the field shows: garbled lines between the answers, a silent
// analyser, a command it does not answer. A clock the test drives (FakeClock) gives the
// control and the analyser their time, so that minutes pass without waiting.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "comm/DemoConnection.h"
#include "comm/PtyPair.h"
#include "devices/online/OnlineDemoConnection.h"

namespace onlinetest {

// The clock of the control and the analyser: moved on by the test only.
struct FakeClock {
    static std::atomic<std::uint32_t>& now() {
        static std::atomic<std::uint32_t> ms{1000};
        return ms;
    }
    static std::uint32_t tick() { return now().load(); }
    static void advance(std::uint32_t ms) { now() += ms; }
};

class SimulatedAnalyserPeer {
public:
    // With a traffic, what it handles and sends is counted there (testsupport::SettledLine).
    SimulatedAnalyserPeer(const std::string& path, const std::string& unitType, TickSource tick,
                          std::shared_ptr<testsupport::LineTraffic> traffic = nullptr)
        : m_analyser(COnlineDemoConnectionFactory(unitType, tick, 0, false).create()) {
        if (!m_analyser || !m_analyser->open("name:DEMO")) return;
        m_peer = std::make_unique<testsupport::ScriptedPeer>(
            path, [this](const std::string& command, testsupport::ScriptedPeer& peer) { answer(command, peer); },
            std::move(traffic));
        m_peer->forgetLines();
    }
    SimulatedAnalyserPeer(const SimulatedAnalyserPeer&) = delete;
    SimulatedAnalyserPeer& operator=(const SimulatedAnalyserPeer&) = delete;

    bool ok() const { return m_peer && m_peer->ok(); }
    // Nothing is answered while set.
    std::atomic<bool> silent{false};
    // Every n-th answer is preceded by a garbled line (0: none).
    std::atomic<int> garbleEvery{0};
    // A command line that begins with this is not answered (the analyser hangs on it).
    void dropCommand(const std::string& prefix) {
        std::lock_guard lock(m_mutex);
        m_dropped = prefix;
    }

private:
    void answer(const std::string& command, testsupport::ScriptedPeer& peer) {
        if (command.empty() || silent) return;
        {
            std::lock_guard lock(m_mutex);
            if (!m_dropped.empty() && command.starts_with(m_dropped)) return;
        }
        const std::string line = command + "\r";
        (void)m_analyser->write(line.data(), static_cast<std::int32_t>(line.size()), 0);
        char buffer[512];
        std::string out;
        for (int n; (n = m_analyser->read(buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        const int every = garbleEvery;
        if (every > 0 && ++m_answers % every == 0) out = "\x7f#5\x01 C4 zz garbled 1.2.3\r" + out;
        if (!out.empty()) peer.send(out);
    }

    std::unique_ptr<CDemoConnectionInterface> m_analyser;
    std::mutex m_mutex;
    std::string m_dropped;
    long m_answers = 0;
    // Last: its thread ends before the analyser goes.
    std::unique_ptr<testsupport::ScriptedPeer> m_peer;
};

}  // namespace onlinetest
