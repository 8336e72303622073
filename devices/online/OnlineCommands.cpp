/*
 * Builds the command lines for an online analyser and reads its answer lines; nothing here keeps
 * state, so calls may come in any order. Parameter answers pass through parameterText, which
 * checks the code and the parameter number and strips the line end, before parameterAnswer or
 * parameterNumber turns the rest into a number. A line of another kind gives an empty optional, so
 * a caller can try one line against several readers.
 */
#include "devices/online/OnlineCommands.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "comm/Connection.h"
#include "devices/kit/InstrumentCommands.h"

namespace onlinecmd {

std::string connectionText(const std::string& port) { return makeConnectionText(port, kBaudRate); }

std::string readParameter(unsigned parameter) { return "134 " + std::to_string(parameter); }

std::string lineText(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> parameterText(const std::string& line, unsigned parameter) {
    // The blank after the number belongs to the prefix: without it, parameter 47 would also take
    // the answer "135 476 5".
    const std::string prefix = "135 " + std::to_string(parameter) + " ";
    if (!line.starts_with(prefix)) return std::nullopt;
    return lineText(std::string_view(line).substr(prefix.size()));
}

std::optional<std::int64_t> parameterAnswer(const std::string& line, unsigned parameter) {
    const auto text = parameterText(line, parameter);
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::int64_t value = 0;
    // Takes the leading whole number and ignores what follows, so "12.7" gives 12; text without a
    // leading number, or one beyond 64 bits, gives none.
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::optional<double> parameterNumber(const std::string& line, unsigned parameter) {
    const auto text = parameterText(line, parameter);
    if (!text) return std::nullopt;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin != end && *begin == ' ') ++begin;
    // std::from_chars accepts no leading plus sign, so it is skipped here.
    if (begin != end && *begin == '+') ++begin;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Only a blank or the end may follow the number: "1.5 V" gives 1.5, while "1,5" stops at the
    // comma and gives none.
    if (ec != std::errc() || (ptr != end && *ptr != ' ')) return std::nullopt;
    return value;
}

std::string selectParameterSet(const std::string& name) { return instrcmd::selectParameterSet(name).line; }
std::string setF0Brightness(const std::string& value) { return instrcmd::writeParameter(F0Brightness, value).line; }

std::string readHumidity() { return instrcmd::readSensor(instrcmd::Humidity).line; }
std::string humidityAnswerPrefix() { return instrcmd::anyAnswer(instrcmd::readSensor(instrcmd::Humidity)).answerPrefix + " "; }
std::optional<long long> humidityAnswer(const std::string& line) {
    std::istringstream in(line);
    unsigned code = 0, sensor = 0;
    long long value = 0;
    if (!(in >> code >> sensor >> value) || code != 147 || sensor != instrcmd::Humidity) return std::nullopt;
    return value;
}

std::string shutter(const std::string& period, const std::string& second) { return "166 " + period + " " + second; }

bool isUnknownCommand(const std::string& line) { return line.starts_with("801"); }

std::optional<std::string> parameterSetListEntry(const std::string& line) {
    const auto name = instrcmd::parameterSetEntry(line);
    if (!name) return std::nullopt;
    return lineText(*name);
}

bool endsParameterSetList(const std::string& line) { return instrcmd::endsParameterSetList(line); }

std::string unitTypeOf(std::uint32_t features, std::uint32_t variant) {
    switch (instrcmd::familyOf(features)) {
        case instrcmd::InstrumentFamily::Probe: return {};
        case instrcmd::InstrumentFamily::OnlineAnalyser: return instrcmd::unitTypeOf(features, variant);
        default: return instrcmd::unitTypeOf(features);
    }
}

std::string unitName(std::uint32_t variant, std::uint32_t serial) {
    // 0x8 is tested first, so a variant with both bits set, such as 0xC, is named WZ.
    return instrcmd::unitName((variant & 0x8) ? "WZ" : (variant & 0x4) ? "BRUND" : "YXO", serial);
}

std::optional<int> cleaningStatus(const std::string& line) {
    if (!line.starts_with(kCleaningAnswer)) return std::nullopt;
    int code = 0, status = 0;
    char tail = 0;
    const int read = std::sscanf(line.c_str(), "%d %d%c", &code, &status, &tail);
    // "505 2" reads two items and "505 2\r" three, with the line end as tail; both give 2. "505
    // 2x" and a bare "505 " give 4.
    if (read < 2 || code != 505 || (read == 3 && tail != '\r' && tail != '\n' && tail != ' ')) return 4;
    return (status >= 0 && status <= 3) ? status : 4;
}

std::uint32_t cleaningStatusTextId(int status) {
    switch (status) {
        case 0: return 33547;
        case 1: return 33548;
        case 2: return 33549;
        case 3: return 33550;
        case 4: return 33551;
        default: return 33552;
    }
}

}  // namespace onlinecmd
