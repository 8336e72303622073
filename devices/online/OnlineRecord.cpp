/*
 * Stateless helpers that turn an answer or a cycle's records into values and text; composing and
 * joining records is left to mndrecord.
 */
#include "devices/online/OnlineRecord.h"

#include <charconv>
#include <cmath>

#include "services/NLSHelper.h"

namespace onlinerecord {

std::string measurementRecord(unsigned kind, const std::string& answer, bool twoDetectors) {
    return mndrecord::composePhaseRecord(kind, answer, twoDetectors);
}

std::optional<double> humiditySignal(const std::string& answer) {
    const auto at = answer.find(" C2 ");
    if (at == std::string::npos) return std::nullopt;
    std::size_t p = at + 4;
    while (p < answer.size() && answer[p] == ' ') ++p;
    const char* begin = answer.data() + p;
    // std::from_chars accepts no leading plus, so "+12" would otherwise end in the 0 fallback.
    if (p < answer.size() && *begin == '+') ++begin;
    double v = 0.0;
    const auto r = std::from_chars(begin, answer.data() + answer.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

std::string measurementLine(const std::vector<Record>& records, int errorFlags, int channel, bool brundel,
                            double sampleTime) {
    std::string line = mndrecord::joinRecord(records, errorFlags);
    // Channels count from 0 in the program, so channel 0 is written as " C40 1".
    line += " C40 " + std::to_string(channel + 1);
    if (brundel) {
        char text[64];
        const auto r = std::to_chars(text, text + sizeof text, sampleTime, std::chars_format::fixed, 6);
        line += " C41 " + std::string(text, r.ptr);
    }
    return line;
}

// Adding 0.5 before the floor rounds to the nearest of the day's 86400 seconds.
double recordTime() { return std::floor(localOleNow() * 86400.0 + 0.5) / 86400.0; }

}  // namespace onlinerecord
