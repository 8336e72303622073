#pragma once
// The simulated Mendalor analyser of the tox test ("name:DEMO"): answers the identification
// (a transmission-measuring Mendalor with serial number 307), keeps the parameters the tox
// test reads and writes, serves the simulated laboratory analyser's parameter memory (with
// its fit set of four algae classes), and answers every measurement of a cycle (F0, Fm with
// its data block, F, transmission) at once. What it measures follows the cuvette the task
// puts in: the test algae at the concentration the task asks for, with the yield a healthy
// culture, the low and the high reference toxin or a diluted sample leave them.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "comm/Connection.h"

class AnalyserDemoProcessor;

class VqDemoAnalyser : public CConnectionInterface {
public:
    explicit VqDemoAnalyser(unsigned serial = 307);
    ~VqDemoAnalyser() override;

    bool open(const std::string& connectionText) override;
    void close() override { m_open = false; }
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override {}
    ConnectionSettings getSettings() override { return ConnectionSettings("DEMO", 19200); }

    // The answer lines to one command line (without its line end).
    std::deque<std::string> answer(const std::string& command);

    // The cuvette of the next measurements, by the tox-test measurement type of its task.
    void loadCuvette(const std::string& measurementType);
    double yield() const { return m_yield; }

    static constexpr int kFmRecords = 400;
    static constexpr double kFmRate = 1000.0;

private:
    std::string resultHead();
    std::deque<std::string> fmBlock() const;

    std::unique_ptr<AnalyserDemoProcessor> m_memory;
    double m_amplitude = 100.0;  // concentration of the test algae
    double m_yield = 0.68;

    bool m_open = false;
    std::map<unsigned, std::string> m_parameters;
    std::string m_incoming;
    std::string m_outgoing;
    unsigned m_measurements = 0;
};
