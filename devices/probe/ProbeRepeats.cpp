#include "devices/probe/ProbeRepeats.h"

#include <algorithm>
#include <charconv>

#include "comm/LineCodec.h"
#include "platform/Tick.h"

std::optional<double> ProbeRepeats::lineTime(const std::string& line) {
    std::size_t at = line.rfind("C1 ", 0) == 0 ? 0 : line.find(" C1 ");
    if (at == std::string::npos) return std::nullopt;
    at += line[at] == ' ' ? 4 : 3;
    const char* end = line.data() + line.size();
    const char* field = line.data() + at;
    double days = 0.0;
    const auto [next, ec] = std::from_chars(field, end, days, std::chars_format::fixed);
    // The whole field must be the number: a damaged digit or sign makes it unreadable.
    if (ec != std::errc() || (next != end && *next != ' ') || !(days > 0.0)) return std::nullopt;
    return days;
}

bool ProbeRepeats::repeats(const std::string& line, const std::string& damaged) {
    // Where the damaged line's time can be read, its repeat has that time: a newer line of the
    // same second may look much like it, but is another line.
    if (const std::optional<double> time = lineTime(linecodec::splitChecksum(damaged).payload)) {
        const std::optional<double> lineAt = lineTime(line);
        if (!lineAt || *lineAt != *time) return false;
    }
    return linecodec::isRepeatOf(line, damaged);
}

void ProbeRepeats::damaged(std::string received, std::uint32_t tick) { m_owed.push_back({std::move(received), tick, 0}); }

void ProbeRepeats::sound(const std::string& line) {
    const auto settled = std::find_if(m_owed.begin(), m_owed.end(), [&](const Owed& o) { return repeats(line, o.received); });
    if (settled != m_owed.end()) {
        m_owed.erase(settled);
        return;
    }
    for (Owed& o : m_owed) ++o.linesAfter;
}

std::vector<std::string> ProbeRepeats::overdue(std::uint32_t now) {
    std::vector<std::string> lines;
    std::erase_if(m_owed, [&](Owed& o) {
        if (o.linesAfter < kLinesAfter || platform::ticksSince(o.tick, now) < kWaitMs) return false;
        lines.push_back(std::move(o.received));
        return true;
    });
    return lines;
}

std::vector<std::string> ProbeRepeats::takeAll() {
    std::vector<std::string> lines;
    for (Owed& o : m_owed) lines.push_back(std::move(o.received));
    m_owed.clear();
    return lines;
}
