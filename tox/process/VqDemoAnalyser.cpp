#include "tox/process/VqDemoAnalyser.h"

#include "comm/Base64.h"
#include "comm/DemoConnection.h"
#include "devices/kit/AnalyserDemo.h"
#include "services/NLSHelper.h"
#include "services/UnitCatalogue.h"
#include "tox/process/VqCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

namespace {

std::string group(const char* tag, const double (&values)[8], double scale) {
    std::string out = tag;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, " %.3f", -v * scale);
        out += buffer;
    }
    return out;
}

std::vector<std::string> split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token) tokens.push_back(token);
    return tokens;
}

// Fluorescence per LED of one unit of the test algae at full saturation (Fm): the print of
// the first algae class of the simulated analyser's fit set.
constexpr double kPrint[8] = {0.5, 0.6, 1.0, 0.9, 0.5, 0.2, 0.3, 0.2};
constexpr unsigned kCapabilities = 0x1000 | 0x0020 | 0x0001;  // Mendalor with transmission

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

VqDemoAnalyser::VqDemoAnalyser(unsigned serial)
    : m_memory(std::make_unique<AnalyserDemoProcessor>(std::string(units::kAnalyserFitCode))) {
    m_parameters[9] = std::to_string(serial);
    m_parameters[476] = std::to_string(kCapabilities);
    // The memory names this analyser.
    unsigned char* memory = m_memory->memory();
    memory[18] = static_cast<unsigned char>(serial >> 8);
    memory[19] = static_cast<unsigned char>(serial);
    memory[952] = static_cast<unsigned char>(kCapabilities >> 8);
    memory[953] = static_cast<unsigned char>(kCapabilities);
    m_parameters[13] = "40 44 120 131 118 60 125 127";
    m_parameters[477] = "57.5";
    m_parameters[39] = "10";
}

VqDemoAnalyser::~VqDemoAnalyser() = default;

void VqDemoAnalyser::loadCuvette(const std::string& type) {
    // A healthy culture's yield, and the inhibition a cuvette's toxin gives.
    constexpr double healthy = 0.68;
    double inhibition = 0.0;
    m_amplitude = 100.0;  // the test algae as the second algae measurement sets them
    if (startsWith(type, "probe_init")) {
        m_amplitude = 30.0;  // the sample's own algae
    } else if (type == "std_init1") {
        m_amplitude = 200.0;  // the stock culture
    } else if (startsWith(type, "std_ref1")) {
        inhibition = 0.30;
    } else if (startsWith(type, "std_ref2")) {
        inhibition = 0.95;
    } else if (startsWith(type, "probe_verd")) {
        // The sample's toxin: 15 % at dilution 1, less at each further dilution.
        const int dilution = std::max(1, std::atoi(type.c_str() + 10));
        inhibition = 0.15 / dilution;
    }
    m_yield = healthy * (1.0 - inhibition);
}

bool VqDemoAnalyser::open(const std::string& connectionText) {
    m_open = connectionText.find("name:DEMO") != std::string::npos;
    m_incoming.clear();
    m_outgoing.clear();
    return m_open;
}

int VqDemoAnalyser::read(char* buffer, std::uint32_t count, int) {
    if (!m_open || m_outgoing.empty() || count == 0) return 0;
    // One line per call, as a slow line would deliver it.
    std::size_t n = m_outgoing.find('\n');
    n = std::min<std::size_t>(n == std::string::npos ? m_outgoing.size() : n + 1, count);
    std::memcpy(buffer, m_outgoing.data(), n);
    m_outgoing.erase(0, n);
    return static_cast<int>(n);
}

int VqDemoAnalyser::write(const char* data, std::int32_t count, int) {
    if (!m_open || count <= 0) return 0;
    m_incoming.append(data, static_cast<std::size_t>(count));
    std::size_t end;
    while ((end = m_incoming.find_first_of("\r\n")) != std::string::npos) {
        std::string line = m_incoming.substr(0, end);
        m_incoming.erase(0, end + 1);
        // A checksum field " Pxx" at the end is no part of the command.
        if (line.size() > 4 && line[line.size() - 4] == ' ' && line[line.size() - 3] == 'P') line.resize(line.size() - 4);
        if (line.empty()) continue;
        for (const std::string& answerLine : answer(line)) m_outgoing += answerLine + "\r\n";
    }
    return count;
}

std::string VqDemoAnalyser::resultHead() {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "555 C1 %.6f", localOleNow());
    return buffer;
}

std::deque<std::string> VqDemoAnalyser::fmBlock() const {
    // The saturating flash: the signal rises within the first tenth and then stays.
    const double fm = m_amplitude * (1.0 + 0.001 * static_cast<double>(m_measurements % 3));
    std::vector<float> samples(static_cast<std::size_t>(kFmRecords) * 8);
    for (int r = 0; r < kFmRecords; ++r) {
        const double rise = std::min(1.0, (r + 1) / (0.1 * kFmRecords));
        for (int led = 0; led < 8; ++led)
            samples[static_cast<std::size_t>(r * 8 + led)] = static_cast<float>(-fm * kPrint[led] * rise);
    }
    std::vector<unsigned char> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    const std::vector<std::string> data = numberedBase64Lines("557 ", bytes);
    std::deque<std::string> lines(data.begin(), data.end());
    lines.push_back("307");
    return lines;
}

std::deque<std::string> VqDemoAnalyser::answer(const std::string& command) {
    const std::vector<std::string> t = split(command);
    if (t.empty()) return {};
    auto fromMemory = [this, &t] {
        // The parameter memory: its single parameters, its range and its block read.
        AnswerQueue answers;
        if (!m_memory->process(t, answers)) return std::deque<std::string>{"801"};
        std::deque<std::string> lines;
        for (std::string& a : answers) {
            while (!a.empty() && (a.back() == '\r' || a.back() == '\n')) a.pop_back();
            lines.push_back(a);
        }
        return lines;
    };
    const std::string& code = t[0];
    if (code == "000") return {"001"};
    if (code == "128") return {"129"};
    if (code == "138") return {"139"};
    if (code == "148") return {"149"};
    if (code == "500") return {};
    if (code == "134" && t.size() >= 2) {
        unsigned n = 0;
        try {
            n = static_cast<unsigned>(std::stoul(t[1]));
        } catch (...) {
            return {"801"};
        }
        if (t.size() >= 3) {
            std::string value = t[2];
            for (std::size_t i = 3; i < t.size(); ++i) value += " " + t[i];
            m_parameters[n] = value;
        }
        const auto found = m_parameters.find(n);
        if (found == m_parameters.end()) return fromMemory();
        return {"135 " + std::to_string(n) + " " + found->second};
    }
    if (code == "140" && t.size() == 6) {
        // Each measurement a little off the last, well inside what a parallel measurement allows.
        if (t[5] == "2") ++m_measurements;  // F0 begins a measurement
        const double jitter = 0.001 * static_cast<double>(m_measurements % 3);
        const double fm = m_amplitude * (1.0 + jitter);
        if (t[5] == "2") {
            return {resultHead() + " " + group("C7", kPrint, fm * (1.0 - m_yield * (1.0 + jitter)))};
        }
        if (t[5] == "3") {
            char announcement[48];
            std::snprintf(announcement, sizeof announcement, " C8 %d %.0f", kFmRecords, kFmRate);
            return {resultHead() + announcement};
        }
        if (t[5] == "1") return {resultHead() + " " + group("C4", kPrint, fm), "141"};
        if (t[5] == "4") {
            const double trans[8] = {92.0, 93.5, 94.0, 95.5, 96.0, 91.0, 95.0, 96.5};
            return {resultHead() + " " + group("C9", trans, 1.0)};
        }
    }
    if (code == "306") return fmBlock();
    return fromMemory();
}
