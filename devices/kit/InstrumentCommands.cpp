#include "devices/kit/InstrumentCommands.h"

#include <charconv>
#include <cstdio>

#include "parameters/NumberText.h"
#include "services/Cp1252.h"

namespace instrcmd {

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

std::optional<std::vector<unsigned>> threeNumbers(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    std::vector<unsigned> n = leadingNumbers(line, 4);
    if (n.size() != 4) return std::nullopt;
    return std::vector<unsigned>(n.begin() + 1, n.end());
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

Command readParameter(int n) { return cmd("134 " + std::to_string(n), "135 " + std::to_string(n) + " "); }
Command readParameter(int n, int selector) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(selector), "135 " + std::to_string(n) + " ");
}
Command writeParameter(int n, std::int64_t v) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(v), "135 " + std::to_string(n));
}
Command writeParameter(int n, double v) { return cmd("134 " + std::to_string(n) + " " + shortest(v), "135 " + std::to_string(n)); }

Command listParameterSets() { return cmd("312", "315"); }
bool endsParameterSetList(std::string_view line) { return line.starts_with("313 ") || line.starts_with("801 "); }
std::optional<std::string> parameterSetEntry(std::string_view line) {
    constexpr std::string_view entry = "315 ";
    if (!line.starts_with(entry)) return std::nullopt;
    return std::string(line.substr(entry.size()));
}

Command storedRecordCount() { return cmd("300 0 0", "301"); }
Command recordTime(int index) { return cmd("300 1 " + std::to_string(index), ""); }
Command readRecords(int count, int first) { return cmd("300 " + std::to_string(count) + " " + std::to_string(first), "301 "); }
Command deleteDataMemory() { return cmd("302 0", "303"); }
Command blockInfo() { return cmd("170", "171"); }
Command readMemory(unsigned address, unsigned count) {
    char t[48];
    std::snprintf(t, sizeof t, "152 %04X %X", address, count);
    return cmd(t, "153 ");
}

InstrumentFamily familyOf(std::uint32_t caps) {
    if (caps & 0x2000) return (caps & 0x4000) ? InstrumentFamily::Gowrin : InstrumentFamily::Wendrik;
    if (caps & 0x0001) return (caps & 0x1000) ? InstrumentFamily::LabAnalyser : InstrumentFamily::OnlineAnalyser;
    return InstrumentFamily::Probe;
}

std::string unitTypeOf(std::uint32_t caps, std::uint32_t caps2) {
    switch (familyOf(caps)) {
        case InstrumentFamily::Wendrik: return "wd";
        case InstrumentFamily::Gowrin: return "gw";
        case InstrumentFamily::LabAnalyser: return (caps2 & 0x2) ? "nqu" : "mnd";
        case InstrumentFamily::OnlineAnalyser: return (caps2 & 0x8) ? "wz" : (caps2 & 0x4) ? "brund" : "yxo";
        case InstrumentFamily::Probe: break;
    }
    return (caps2 & 0x1) ? "hdr" : "kv";
}

std::string unitName(std::string_view stem, std::uint32_t serial, int lastDigits) {
    const std::uint32_t split = lastDigits == 3 ? 1000u : 100u;
    char text[64];
    std::snprintf(text, sizeof text, lastDigits == 3 ? "%.*s-%02u-%03u" : "%.*s-%02u-%02u", static_cast<int>(stem.size()),
                  stem.data(), serial / split, serial % split);
    return text;
}

bool isUnknownCommand(std::string_view line) { return line.substr(0, 3) == UnknownCommand; }

bool isAnswerTo(std::string_view line, const Command& command) { return line.starts_with(command.answerPrefix); }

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

std::optional<unsigned> parameterAnswer(std::string_view line, int n) {
    unsigned v = 0;
    if (!isAnswerTo(line, readParameter(n)) || !answerValue(line, v)) return std::nullopt;
    return v;
}

std::optional<std::vector<unsigned>> dateAnswer(std::string_view line) { return threeNumbers(line, "101 "); }
std::optional<std::vector<unsigned>> timeAnswer(std::string_view line) { return threeNumbers(line, "103 "); }

std::string fromDeviceText(std::string_view text) { return cp1252::toUtf8(text); }
std::string toDeviceText(std::string_view text) { return cp1252::fromUtf8(text); }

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

bool answerValue(std::string_view line, unsigned& value) {
    std::vector<unsigned> n = leadingNumbers(line, 3);
    if (n.size() < 3) return false;
    value = n[2];
    return true;
}

}  // namespace instrcmd
