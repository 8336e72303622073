#include "tox/process/VqDemoAnalyser.h"

#include "tox/process/VqCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

namespace {

std::string group(const char* tag, const double (&values)[8], double scale) {
    std::string out = tag;
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, " %.1f", -v * scale);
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

// Fluorescence per LED of a healthy algae suspension (F), before the saturating flash.
constexpr double kF[8] = {310.0, 420.0, 655.0, 702.0, 590.0, 120.0, 480.0, 515.0};

}  // namespace

VqDemoAnalyser::VqDemoAnalyser(TickSource tick, unsigned serial) : m_tick(tick) {
    m_parameters[9] = std::to_string(serial);
    m_parameters[476] = std::to_string(0x1000 | 0x0020 | 0x0001);  // Mendalor with transmission
    m_parameters[13] = "40 44 120 131 118 60 125 127";
    m_parameters[477] = "57.5";
    m_parameters[39] = "10";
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
    std::snprintf(buffer, sizeof buffer, "555 C1 %.6f", vqcmd::localOleNow());
    return buffer;
}

std::deque<std::string> VqDemoAnalyser::answer(const std::string& command) {
    const std::vector<std::string> t = split(command);
    if (t.empty()) return {};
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
        if (found == m_parameters.end()) return {"801"};
        return {"135 " + std::to_string(n) + " " + found->second};
    }
    if (code == "140" && t.size() == 6) {
        // The yield falls a little from one measurement to the next, as under a toxin.
        const double drift = 1.0 + 0.01 * static_cast<double>(m_measurements % 7);
        if (t[5] == "2") {  // F0
            ++m_measurements;
            return {resultHead() + " " + group("C7", kF, 0.98 * drift)};
        }
        if (t[5] == "3") return {resultHead() + " C8 2 1.5"};
        if (t[5] == "1") return {resultHead() + " " + group("C4", kF, drift), "141"};
        if (t[5] == "4") {
            const double trans[8] = {92.0, 93.5, 94.0, 95.5, 96.0, 91.0, 95.0, 96.5};
            return {resultHead() + " " + group("C9", trans, 1.0)};
        }
    }
    if (code == "306") {
        return {"557 AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "307"};
    }
    return {"801"};
}
