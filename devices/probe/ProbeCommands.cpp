#include "devices/probe/ProbeCommands.h"

#include <charconv>
#include <cstdio>

#include "comm/Connection.h"
#include "parameters/NumberText.h"
#include "services/Cp1252.h"

#include <clocale>
#include <sstream>

namespace probecmd {

namespace {

Command cmd(std::string line, std::string prefix) { return Command{std::move(line), std::move(prefix)}; }

std::string twoDigits(int v) {
    char t[16];
    std::snprintf(t, sizeof t, "%02d", v);
    return t;
}

// The shortest text that reads back as the same double, in the C format.
std::string shortest(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string number(double value, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : shortest(value);
}

Command hello() { return cmd("000", "001"); }
Command readDate() { return cmd("100", "101"); }
Command readTime() { return cmd("102", "103"); }
Command setDate(const std::tm& t) {
    return cmd("106 " + std::to_string(t.tm_year + 1900) + " " + twoDigits(t.tm_mon + 1) + " " + twoDigits(t.tm_mday), "101");
}
Command setTime(const std::tm& t) {
    return cmd("108 " + twoDigits(t.tm_hour) + " " + twoDigits(t.tm_min) + " " + twoDigits(t.tm_sec), "103");
}
Command listParameterSets() { return cmd("312", "315"); }
Command selectParameterSet(const std::string& name) { return cmd("134 1011 " + toDeviceText(name), ""); }
Command restart() { return cmd("134 0 0", ""); }

Command readParameter(int n) { return cmd("134 " + std::to_string(n), "135 " + std::to_string(n) + " "); }
Command readParameter(int n, int selector) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(selector), "135 " + std::to_string(n) + " ");
}
Command writeParameter(int n, std::int64_t v) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(v), "135 " + std::to_string(n));
}
Command writeParameter(int n, double v) { return cmd("134 " + std::to_string(n) + " " + shortest(v), "135 " + std::to_string(n)); }

Command measure(Measurement kind) {
    switch (kind) {
        case Measurement::Normal: return cmd("140", "555 ");
        case Measurement::RawSignals: return cmd("140 0 0 1", "555 ");
        case Measurement::CorrectedSignals: return cmd("140 0 0 1 0 1", "555 ");
        case Measurement::F0: return cmd("140 0 0 1 0 2", "555 ");
        case Measurement::Transmission: return cmd("140 0 0 1 0 4", "555 ");
        case Measurement::Continuous: return cmd("140 1 1", "");
        case Measurement::Fm: return cmd("140 1 0 1 0 3", "555 ");
    }
    return cmd("140", "555 ");
}
Command readFmBlock() { return cmd("306", "557 "); }
Command fmPhase(bool on) { return cmd(on ? "150 1" : "150 0", "151"); }
Command prepareCalibration(int step) {
    switch (step) {
        case 0: return cmd("128", "129");
        case 1: return cmd("138 1", "139");
        default: return cmd("148", "149");
    }
}
Command sensorCalibrationMode(bool on) { return cmd(on ? "142 1" : "142 0", "143"); }
Command transmissionOffsetMode() { return cmd("208 1", "209"); }
Command setAirPressure(double bar) { return cmd("116 1 " + number(bar), ""); }

Command readSensor(Sensor s) { return cmd("146 " + std::to_string(s), "147 " + std::to_string(s) + " "); }
Command calibrateSensor(Sensor s, double required) {
    return cmd("146 " + std::to_string(s) + " " + number(required, 3), "147 " + std::to_string(s));
}

Command storedRecordCount() { return cmd("300 0 0", "301"); }
Command recordTime(int index) { return cmd("300 1 " + std::to_string(index), ""); }
Command readRecords(int count, int first) { return cmd("300 " + std::to_string(count) + " " + std::to_string(first), "301 "); }
Command deleteDataMemory() { return cmd("302 0", "303"); }
Command deleteKvfFiles() { return cmd("310 1", "311"); }
Command blockInfo() { return cmd("170", "171"); }
Command readMemory(unsigned address, unsigned count) {
    char t[48];
    std::snprintf(t, sizeof t, "152 %04X %X", address, count);
    return cmd(t, "153 ");
}

bool isUnknownCommand(std::string_view line) { return line.substr(0, 3) == UnknownCommand; }
bool isResultLine(std::string_view line) { return line.substr(0, 4) == ResultLine || (!line.empty() && line[0] == ';'); }

std::optional<std::vector<std::string>> parameterAnswerValues(std::string_view line, int n) {
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        tokens.emplace_back(line.substr(start, end - start));
        pos = end;
    }
    if (tokens.size() < 2 || tokens[0] != "135" || tokens[1] != std::to_string(n)) return std::nullopt;
    return std::vector<std::string>(tokens.begin() + 2, tokens.end());
}

std::optional<std::int64_t> parameterAnswerInteger(std::string_view line, int n) {
    auto values = parameterAnswerValues(line, n);
    std::int64_t v = 0;
    if (!values || values->empty() || !numtext::parseInteger((*values)[0], v)) return std::nullopt;
    return v;
}

Family familyOf(bool capabilitiesUnknown, std::int64_t caps, std::int64_t caps2) {
    if (capabilitiesUnknown) return Family::FishTankMonitor;
    if (caps & 0x2000) return (caps & 0x4000) ? Family::Gowrin : Family::Wendrik;
    if (caps & 0x0001) return (caps & 0x1000) ? Family::LabAnalyser : Family::OnlineAnalyser;
    return (caps2 & 0x1) ? Family::Hadrell : Family::Kavrelscope;
}

bool supportsKvfFileDelete(std::int64_t level) { return level >= 262; }
bool supportsParameterSetList(std::int64_t level) { return level >= 265; }
bool parameterExists(int n, std::int64_t memorySize) {
    // The sample-temperature sensor flag is asked from a memory size of 463 on.
    if (n == SampleTempSensor) return memorySize >= TransmissionSensor;
    return n >= 0 && n <= memorySize;
}

std::vector<unsigned> leadingNumbers(std::string_view line, std::size_t wanted) {
    std::vector<unsigned> numbers;
    const char* p = line.data();
    const char* end = p + line.size();
    while (numbers.size() < wanted) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        unsigned v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc() || (next < end && *next != ' ' && *next != '\t' && *next != '\r')) break;
        numbers.push_back(v);
        p = next;
    }
    return numbers;
}

bool isAnswerTo(std::string_view line, const Command& command) { return line.starts_with(command.answerPrefix); }

std::optional<unsigned> parameterAnswer(std::string_view line, int n) {
    unsigned v = 0;
    if (!isAnswerTo(line, readParameter(n)) || !answerValue(line, v)) return std::nullopt;
    return v;
}

std::optional<double> sensorAnswer(std::string_view line, Sensor sensor) {
    if (!isAnswerTo(line, readSensor(sensor))) return std::nullopt;
    std::istringstream in{std::string(line)};
    in.imbue(std::locale::classic());
    unsigned code = 0, which = 0;
    double value = 0.0;
    if (!(in >> code >> which >> value)) return std::nullopt;
    return value;
}

namespace {
std::optional<std::vector<unsigned>> threeNumbers(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    std::vector<unsigned> n = leadingNumbers(line, 4);
    if (n.size() != 4) return std::nullopt;
    return std::vector<unsigned>(n.begin() + 1, n.end());
}
}  // namespace

std::optional<std::vector<unsigned>> dateAnswer(std::string_view line) { return threeNumbers(line, "101 "); }
std::optional<std::vector<unsigned>> timeAnswer(std::string_view line) { return threeNumbers(line, "103 "); }

std::string parameterSetNameAnswer(std::string_view line) {
    constexpr std::string_view prefix = "135 1011 ";
    return line.starts_with(prefix) && line.size() > prefix.size() ? std::string(line.substr(prefix.size())) : std::string();
}

std::optional<std::string> parameterSetListEntry(std::string_view line) {
    if (!line.starts_with("315 ")) return std::nullopt;
    return fromDeviceText(line.substr(4));
}

std::string fromDeviceText(std::string_view text) { return cp1252::toUtf8(text); }
std::string toDeviceText(std::string_view text) { return cp1252::fromUtf8(text); }

std::string connectionText(std::string& port) {
    if (const std::size_t at = port.find("name:"); at != std::string::npos) {
        // A whole connection text: used as it stands, its name is the port.
        const std::string text = port;
        port = port.substr(at + 5);
        port = port.substr(0, port.find(';'));
        return text;
    }
    return makeConnectionText(port, 19200);
}

bool answerValue(std::string_view line, unsigned& value) {
    std::vector<unsigned> n = leadingNumbers(line, 3);
    if (n.size() < 3) return false;
    value = n[2];
    return true;
}

}  // namespace probecmd
