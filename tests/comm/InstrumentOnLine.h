#pragma once
// A simulated instrument behind the device end of a pseudo-terminal pair: each command line
// the peer receives goes to the simulation, and its answers go back on the line, paced at a
// byte rate when one is given. A hook sees each command first and may keep it unanswered.
// Empty lines (a line-start prefix of line ends) go to neither.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "comm/Connection.h"
#include "comm/PtyPair.h"

namespace testsupport {

class InstrumentOnLine {
public:
    // False: the command goes unanswered.
    using Hook = std::function<bool(const std::string& command)>;

    explicit InstrumentOnLine(std::unique_ptr<CConnectionInterface> instrument, double bytesPerSecond = 0.0,
                              Hook hook = {})
        : m_instrument(std::move(instrument)), m_bytesPerSecond(bytesPerSecond), m_hook(std::move(hook)) {}

    // The bytes put on the line so far.
    std::size_t sentBytes() const { return m_sent; }
    // The peer's script; the instrument must outlive the peer.
    ScriptedPeer::Script script() {
        return [this](const std::string& line, ScriptedPeer& peer) {
            // The empty lines of a line-start prefix are no command.
            if (line.empty() || (m_hook && !m_hook(line))) return;
            const std::string command = line + "\r";
            m_instrument->write(command.data(), static_cast<std::int32_t>(command.size()), 0);
            std::string out;
            char buf[512];
            for (int n; (n = m_instrument->read(buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
            if (m_bytesPerSecond <= 0.0) {
                peer.send(out);
                m_sent += out.size();
                return;
            }
            // In chunks of 64 bytes, each after the time the line takes for it.
            for (std::size_t at = 0; at < out.size(); at += 64) {
                const std::string chunk = out.substr(at, 64);
                peer.send(chunk);
                m_sent += chunk.size();
                std::this_thread::sleep_for(std::chrono::microseconds(
                    static_cast<long>(static_cast<double>(chunk.size()) / m_bytesPerSecond * 1e6)));
            }
        };
    }

private:
    std::unique_ptr<CConnectionInterface> m_instrument;
    double m_bytesPerSecond;
    Hook m_hook;
    std::atomic<std::size_t> m_sent{0};
};

}  // namespace testsupport
