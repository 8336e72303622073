/*
 * Composes command lines for the laboratory analysers and reads their answers, leaving number
 * parsing and shared commands to instrcmd; an answer that does not fit gives an empty optional.
 */
#include "devices/labanalyser/AnalyserCommands.h"

#include "devices/kit/InstrumentCommands.h"

namespace mndcmd {

std::string connectionTextOf(const std::string& port) {
    // Text with "name:" anywhere counts as a connection text. A bare "COM3" becomes
    // "name:COM3;baudrate:19200".
    if (port.find("name:") != std::string::npos) return port;
    return "name:" + port + ";baudrate:19200";
}


std::string setF0Brightness(const std::string& value) { return instrcmd::writeParameter(F0Brightness, value).line; }

bool startsWith(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

std::optional<ParameterAnswer> parseParameterAnswer(std::string_view line, bool floating) {
    using instrcmd::NumberRead;
    using instrcmd::takeNumber;
    ParameterAnswer a;
    // Each call takes its number off the front of line, so the order of the calls is the order of
    // the fields.
    if (takeNumber(line, a.code) != NumberRead::Value || takeNumber(line, a.parameter) != NumberRead::Value)
        return std::nullopt;
    if (floating) return takeNumber(line, a.value) == NumberRead::Value ? std::optional(a) : std::nullopt;
    std::uint32_t v = 0;
    if (takeNumber(line, v) != NumberRead::Value) return std::nullopt;
    a.value = v;
    return a;
}

std::string unitName(unsigned serial, bool nequira) { return instrcmd::unitName(nequira ? "NQU" : "MND", serial); }

int trimCountFor(int repetitions) { return repetitions <= 3 ? 0 : repetitions <= 7 ? 1 : 2; }

std::optional<bool> ledOverdriven(std::string_view line, int softwareVersion) {
    const std::vector<long> v = instrcmd::fieldNumbers<long>(line, 10);
    if (v.size() < 10 || v[0] != 135 || v[1] != 13) return std::nullopt;
    const long limit = softwareVersion >= 190 ? 254 : 199;
    // Fields 0 and 1 are code and parameter, so LED 2 is v[4] and LED 7 is v[9]. LEDs 0, 1 and 5
    // are not checked.
    for (int led : {2, 3, 4, 6, 7})
        if (v[2 + led] >= limit) return true;
    return false;
}

}  // namespace mndcmd
