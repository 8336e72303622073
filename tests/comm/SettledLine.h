#pragma once
// The program's serial line to a scripted peer whose answers take no time on the program's
// clocks: each read waits first (at most the event bound) until the traffic is settled, so that
// no wait of the program, counted in polls or in milliseconds, runs out on an answer still on
// its way. A busy machine holds the peer's thread and socat, where a real instrument's answer
// waits at the port; a wait for an answer that never comes still runs out as it would.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "comm/Connection.h"
#include "comm/PtyPair.h"

namespace testsupport {

class SettledLine : public CConnectionInterface {
public:
    explicit SettledLine(std::shared_ptr<LineTraffic> traffic) : m_traffic(std::move(traffic)) {
        m_traffic->port = [line = &m_line] { return line->descriptor(); };
    }
    ~SettledLine() override { m_traffic->port = nullptr; }
    SettledLine(const SettledLine&) = delete;
    SettledLine& operator=(const SettledLine&) = delete;

    bool open(const std::string& text) override { return m_line.open(text); }
    void close() override { m_line.close(); }
    int read(char* buffer, std::uint32_t count, int timeoutMs) override {
        (void)waitFor([this] { return m_traffic->settled(); });
        const int n = m_line.read(buffer, count, timeoutMs);
        if (n > 0) m_traffic->read += static_cast<std::size_t>(n);
        return n;
    }
    bool waitReadable(int timeoutMs) override { return m_line.waitReadable(timeoutMs); }
    int write(const char* data, std::int32_t count, int timeoutMs) override {
        const int n = m_line.write(data, count, timeoutMs);
        if (n > 0) m_traffic->written += static_cast<std::size_t>(std::count(data, data + n, '\r'));
        return n;
    }
    void flush() override { m_line.flush(); }
    ConnectionSettings getSettings() override { return m_line.getSettings(); }
    // The serial line inside, for a link that watches it.
    RS232Connection& serial() { return m_line; }

private:
    std::shared_ptr<LineTraffic> m_traffic;
    RS232Connection m_line;
};

}  // namespace testsupport
