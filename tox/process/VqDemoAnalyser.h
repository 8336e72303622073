#pragma once
// The simulated Mendalor analyser of the tox test ("name:DEMO"): answers the identification
// (a transmission-measuring Mendalor with serial number 307), keeps the parameters the tox
// test reads and writes, and answers every measurement of a cycle (F0, Fm with its data
// block, F, transmission) at once with plausible values that change a little from one
// measurement to the next.

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "comm/Connection.h"
#include "services/Timer.h"

class VqDemoAnalyser : public CConnectionInterface {
public:
    explicit VqDemoAnalyser(TickSource tick = nullptr, unsigned serial = 307);

    bool open(const std::string& connectionText) override;
    void close() override { m_open = false; }
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override {}
    ConnectionSettings getSettings() override { return ConnectionSettings("DEMO", 19200); }

    // The answer lines to one command line (without its line end).
    std::deque<std::string> answer(const std::string& command);

private:
    std::string resultHead();

    TickSource m_tick;
    bool m_open = false;
    std::map<unsigned, std::string> m_parameters;
    std::string m_incoming;
    std::string m_outgoing;
    unsigned m_measurements = 0;
};
