#include "devices/labanalyser/AnalyserCommands.h"

#include <charconv>

#include "DBCommon/SaturatingCast.h"
#include "devices/kit/InstrumentCommands.h"

namespace mndcmd {

std::string connectionTextOf(const std::string& port) {
    if (port.find("name:") != std::string::npos) return port;
    return "name:" + port + ";baudrate:19200";
}


namespace {

// Reads blanks, then a number; false when none stands there.
template <typename T>
bool readNumber(std::string_view& text, T& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (text.empty()) return false;
    const char* begin = text.data();
    if (*begin == '+') ++begin;
    auto r = std::from_chars(begin, text.data() + text.size(), out);
    if (r.ec != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()));
    return true;
}

}  // namespace

std::string readParameter(unsigned parameter) { return "134 " + std::to_string(parameter); }
std::string parameterAnswerPrefix(unsigned parameter) { return "135 " + std::to_string(parameter) + " "; }
std::string setMeasurementTime(int tenths) { return "134 39 " + std::to_string(tenths); }
std::string measure(Phase phase) { return "140 1 0 1 0 " + std::to_string(static_cast<int>(phase)); }
std::string selectParameterSet(const std::string& name) { return "134 1011 " + name; }

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::optional<ParameterAnswer> parseParameterAnswer(std::string_view line, bool floating) {
    ParameterAnswer a;
    if (!readNumber(line, a.code) || !readNumber(line, a.parameter)) return std::nullopt;
    if (floating) {
        if (!readNumber(line, a.value)) return std::nullopt;
    } else {
        std::uint32_t v = 0;
        if (!readNumber(line, v)) return std::nullopt;
        a.value = v;
    }
    return a;
}

std::string unitName(unsigned serial, bool nequira) { return instrcmd::unitName(nequira ? "NQU" : "MND", serial); }

int tenthsOf(double seconds) { return saturatingCast<int>((seconds + 0.05) * 10); }

int trimCountFor(int repetitions) { return repetitions <= 3 ? 0 : repetitions <= 7 ? 1 : 2; }

std::optional<bool> ledOverdriven(std::string_view line, int softwareVersion) {
    long v[10];
    for (long& x : v)
        if (!readNumber(line, x)) return std::nullopt;
    if (v[0] != 135 || v[1] != 13) return std::nullopt;
    const long limit = softwareVersion >= 190 ? 254 : 199;
    for (int led : {2, 3, 4, 6, 7})
        if (v[2 + led] >= limit) return true;
    return false;
}

}  // namespace mndcmd
