/*
 * Builds the text lines an instrument is sent, each paired with the prefix that its answer is
 * known by, and reads the values back out of answer lines. Nothing is sent or received here: a
 * caller sends the line of a Command, tests what comes back against that Command, and then hands
 * the line to the matching reader. The readers check the code themselves and give an empty
 * optional where a line does not fit. Numbers mostly pass through fieldNumbers and takeNumber near
 * the end. The table behind unitTypeOf is the only state kept.
 */
#include "devices/kit/InstrumentCommands.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <type_traits>
#include <vector>

#include "DBCommon/SaturatingCast.h"
#include "DBCommon/YXOLiteException.h"
#include "parameters/NumberText.h"
#include "resources/UnitFiles.h"
#include "services/Cp1252.h"
#include "services/UnitCatalogue.h"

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
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no check.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// The answer code is itself the first of the four numbers and is dropped: "101 2024 5 17" gives
// 2024, 5 and 17. With fewer numbers there is no result; further fields are ignored. Ranges are
// not checked, so a month of 13 comes through.
std::optional<std::vector<unsigned>> threeNumbers(std::string_view line, std::string_view prefix) {
    if (!line.starts_with(prefix)) return std::nullopt;
    std::vector<unsigned> n = leadingNumbers(line, 4);
    if (n.size() != 4) return std::nullopt;
    return std::vector<unsigned>(n.begin() + 1, n.end());
}

}  // namespace

std::string number(double value, int decimals) {
    // The largest double has 309 digits before the point, which still leaves room for a sign and
    // dozens of decimals. Should the text not fit, the shortest form is used and `decimals` no
    // longer applies.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : shortest(value);
}

Command hello() { return cmd("000", "001"); }
Command readDate() { return cmd("100", "101"); }
Command readTime() { return cmd("102", "103"); }
Command setDate(const std::tm& t) {
    // std::tm counts years from 1900 and months from 0, so 17 May 2024 is held as 124, 4, 17 and
    // goes out as "106 2024 05 17". The answer expected has the same code as that of readDate.
    return cmd("106 " + std::to_string(t.tm_year + 1900) + " " + twoDigits(t.tm_mon + 1) + " " + twoDigits(t.tm_mday), "101");
}
Command setTime(const std::tm& t) {
    return cmd("108 " + twoDigits(t.tm_hour) + " " + twoDigits(t.tm_min) + " " + twoDigits(t.tm_sec), "103");
}

// The space ending the prefix closes the parameter number: without it the answer "135 10 5" would
// pass as one for parameter 1.
Command readParameter(int n) { return cmd("134 " + std::to_string(n), "135 " + std::to_string(n) + " "); }
Command readParameter(int n, int selector) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(selector), "135 " + std::to_string(n) + " ");
}
// Unlike in readParameter, the prefix ends with the number itself, so an answer that stops there
// and repeats no value matches too.
Command writeParameter(int n, std::int64_t v) {
    return cmd("134 " + std::to_string(n) + " " + std::to_string(v), "135 " + std::to_string(n));
}
Command writeParameter(int n, double v) { return cmd("134 " + std::to_string(n) + " " + shortest(v), "135 " + std::to_string(n)); }

Command listParameterSets() { return cmd("312", "315"); }
bool endsParameterSetList(std::string_view line) { return line.starts_with("313 ") || line.starts_with("801 "); }
// All that follows the code is the entry, inner spaces included. A line of just "315 " gives an
// empty text, which is not the same as no entry.
std::optional<std::string> parameterSetEntry(std::string_view line) {
    constexpr std::string_view entry = "315 ";
    if (!line.starts_with(entry)) return std::nullopt;
    return std::string(line.substr(entry.size()));
}

Command storedRecordCount() { return cmd("300 0 0", "301"); }
// With an empty prefix isAnswerTo accepts whichever line comes next; the same holds for the other
// commands built with "".
Command recordTime(int index) { return cmd("300 1 " + std::to_string(index), ""); }
Command readRecords(int count, int first) { return cmd("300 " + std::to_string(count) + " " + std::to_string(first), "301 "); }
Command deleteDataMemory() { return cmd("302 0", "303"); }
Command blockInfo() { return cmd("170", "171"); }
Command readMemory(unsigned address, unsigned count) {
    char t[48];
    // Both numbers are hexadecimal, the address padded to at least four digits: address 416 and
    // count 32 give "152 01A0 20".
    std::snprintf(t, sizeof t, "152 %04X %X", address, count);
    return cmd(t, "153 ");
}

// The order of the tests matters: once 0x2000 is set, the bits 0x0001 and 0x1000 are not looked
// at. So 0x6001 is a Gowrin, 0x1001 a LabAnalyser, and 0x1000 alone a Probe.
InstrumentFamily familyOf(std::uint32_t caps) {
    if (caps & 0x2000) return (caps & 0x4000) ? InstrumentFamily::Gowrin : InstrumentFamily::Wendrik;
    if (caps & 0x0001) return (caps & 0x1000) ? InstrumentFamily::LabAnalyser : InstrumentFamily::OnlineAnalyser;
    return InstrumentFamily::Probe;
}

namespace {

// How the instruments of a unit type name it (resources/units/<code>/identity.txt): the bits of
// the capability flags and of the variant under their masks.
struct UnitIdentity {
    std::string code;
    // A pair left at 0 places no condition, since any flags under a mask of 0 give 0. A value with
    // a bit outside its mask can never match.
    std::uint32_t mask = 0, value = 0, variantMask = 0, variant = 0;
};

std::uint32_t hexField(const resources::UnitRecord& r, const std::string& text) {
    std::size_t end = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &end, 16);
    } catch (const std::exception&) {
        // Text that is no number, or too large for stoul, ends up in the same error as text with
        // something left over after its digits.
        end = 0;
    }
    // stoul stops quietly at the first character that is not hexadecimal, so the whole text must
    // have been used. Where unsigned long has 64 bits, the upper limit keeps the cast below from
    // cutting bits off.
    if (end == 0 || end != text.size() || v > 0xFFFFFFFFul) {
        YXO_THROW("instrcmd::unitTypeOf", r.where + ": not a mask: " + text);
    }
    return static_cast<std::uint32_t>(v);
}

std::vector<UnitIdentity> readIdentities() {
    constexpr const char* kFile = "identity.txt";
    std::vector<UnitIdentity> out;
    for (const units::UnitType& unit : units::all()) {
        const std::string code(unit.code);
        const std::vector<resources::UnitRecord> records = resources::unitRecords(code, kFile);
        // A unit without records is left out: with both masks at 0 it would match every instrument
        // and hide the units after it.
        if (records.empty()) continue;
        UnitIdentity id{code};
        for (const resources::UnitRecord& r : records) {
            if (r.fields.size() != 3 || (r.fields[0] != "capabilities" && r.fields[0] != "variant"))
                YXO_THROW("instrcmd::unitTypeOf", r.where + ": expected capabilities or variant, a mask and a value");
            // The two kinds of record may come in either order, and a later one of the same kind
            // replaces the earlier.
            const bool flags = r.fields[0] == "capabilities";
            (flags ? id.mask : id.variantMask) = hexField(r, r.fields[1]);
            (flags ? id.value : id.variant) = hexField(r, r.fields[2]);
        }
        out.push_back(std::move(id));
    }
    return out;
}

}  // namespace

std::string unitTypeOf(std::uint32_t caps, std::uint32_t caps2) {
    // Read on the first call and kept until the program ends. If reading throws, the table stays
    // unset and the next call tries again.
    static const std::vector<UnitIdentity> identities = readIdentities();
    for (const UnitIdentity& id : identities) {
        // The first match wins, so the order of units::all() decides between identities that
        // overlap. With mask 0x3000 and value 0x2000, flags of 0x2001 match and 0x3001 do not.
        if ((caps & id.mask) == id.value && (caps2 & id.variantMask) == id.variant) return id.code;
    }
    return std::string(units::kDefaultCode);
}

std::string unitName(std::string_view stem, std::uint32_t serial, int lastDigits) {
    // Serial 12345 ends in "-12-345" with three last digits and in "-123-45" otherwise; any
    // `lastDigits` but 3 counts as two.
    const std::uint32_t split = lastDigits == 3 ? 1000u : 100u;
    char text[64];
    std::snprintf(text, sizeof text, lastDigits == 3 ? "%.*s-%02u-%03u" : "%.*s-%02u-%02u", static_cast<int>(stem.size()),
                  stem.data(), serial / split, serial % split);
    return text;
}

bool isUnknownCommand(std::string_view line) { return line.substr(0, 3) == UnknownCommand; }

bool isAnswerTo(std::string_view line, const Command& command) { return line.starts_with(command.answerPrefix); }

// Only the first three characters of `code` count, so a full prefix such as "135 7 " may be
// passed. A space must follow the code: "135" and "1357" fail, while "135 " passes with nothing
// behind it.
bool hasCodeAndValues(std::string_view line, std::string_view code) {
    code = code.substr(0, 3);
    return line.starts_with(code) && line.size() > code.size() && line[code.size()] == ' ';
}

bool isAnswerWithValues(std::string_view line, const Command& command) {
    return hasCodeAndValues(line, command.answerPrefix);
}

// "139" and "139  " are bare; "139 1" and "1390" are not.
bool isBareAnswer(std::string_view line, const Command& command) {
    const std::string_view code = std::string_view(command.answerPrefix).substr(0, 3);
    return line.starts_with(code) && line.find_first_not_of(' ', code.size()) == std::string_view::npos;
}

// Splits at runs of spaces and compares the code and number as text, so "135 07" is no answer for
// parameter 7. An answer without values, "135 7", gives an empty list; a line for something else
// gives no list at all.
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

// Reads unsigned numbers only: "135 7 42" gives 42 for parameter 7, but "135 7 -4" gives nothing.
// parameterAnswerInteger is the one for signed values.
std::optional<unsigned> parameterAnswer(std::string_view line, int n) {
    unsigned v = 0;
    if (!isAnswerTo(line, readParameter(n)) || !answerValue(line, v)) return std::nullopt;
    return v;
}

std::optional<std::vector<unsigned>> dateAnswer(std::string_view line) { return threeNumbers(line, "101 "); }
std::optional<std::vector<unsigned>> timeAnswer(std::string_view line) { return threeNumbers(line, "103 "); }

std::string fromDeviceText(std::string_view text) { return cp1252::toUtf8(text); }
std::string toDeviceText(std::string_view text) { return cp1252::fromUtf8(text); }

std::vector<unsigned> leadingNumbers(std::string_view line, std::size_t wanted) { return fieldNumbers<unsigned>(line, wanted); }

// The value is the third number, after the code and the parameter's number. `value` stays
// untouched on failure.
bool answerValue(std::string_view line, unsigned& value) {
    std::vector<unsigned> n = leadingNumbers(line, 3);
    if (n.size() < 3) return false;
    value = n[2];
    return true;
}

// --- parameters, sensors and measurements -----------------------------------------------------

Command writeParameter(int n, std::string_view value) {
    return cmd("134 " + std::to_string(n) + " " + std::string(value), "135 " + std::to_string(n) + " ");
}
Command setMeasurementTime(int tenths) { return writeParameter(MeasurementTime, std::to_string(tenths)); }
Command selectParameterSet(std::string_view name) { return cmd("134 1011 " + std::string(name), ""); }
Command restart() { return cmd("134 0 0", ""); }

// For 1.26 seconds Down gives 12, Nearest 13 (1.31 cut off) and WholeSeconds 10. Not-a-number is
// answered with 0 first, as it has no whole value to convert.
int tenths(double seconds, Tenths rounding) {
    if (std::isnan(seconds)) return 0;
    switch (rounding) {
        case Tenths::Down: break;
        case Tenths::Nearest: seconds += 0.05; break;
        case Tenths::WholeSeconds: seconds = std::trunc(seconds); break;
    }
    return saturatingCast<int>(std::trunc(seconds * 10.0));
}

bool isInterimLine(std::string_view line) { return line.starts_with("551") || line.starts_with("553"); }

Command measure(Measurement kind) {
    switch (kind) {
        case Measurement::Normal: return cmd("140", std::string(ResultLine));
        case Measurement::RawSignals: return cmd("140 0 0 1", std::string(ResultLine));
        case Measurement::CorrectedSignals: return cmd("140 0 0 1 0 1", std::string(ResultLine));
        case Measurement::F0: return cmd("140 0 0 1 0 2", std::string(ResultLine));
        case Measurement::Transmission: return cmd("140 0 0 1 0 4", std::string(ResultLine));
        // Has no prefix of its own, so isAnswerTo takes any line as its answer.
        case Measurement::Continuous: return cmd("140 1 1", "");
        case Measurement::Fm: return measure(Phase::Fm);
    }
    // Reached by a kind the switch does not name, which is then measured like Normal.
    return cmd("140", std::string(ResultLine));
}
Command measure(Phase phase) { return cmd("140 1 0 1 0 " + std::to_string(static_cast<int>(phase)), std::string(ResultLine)); }
Command readFmBlock() { return cmd("306", std::string(FmDataLine)); }
Command fmPhase(bool on) { return cmd(on ? "150 1" : "150 0", "151"); }

Command tuneLeds() { return cmd("128", "129"); }
Command confirmLeds() { return cmd("138 1", "139"); }
Command prepareLeds() { return cmd("148", "149"); }
Command sensorCalibrationMode(bool on) { return cmd(on ? "142 1" : "142 0", "143"); }
Command transmissionOffsetMode() { return cmd("208 1", "209"); }

Command readSensor(Sensor s) { return cmd("146 " + std::to_string(s), "147 " + std::to_string(s) + " "); }
// The required value goes out with three fixed decimals, 0.5 as "0.500".
Command calibrateSensor(Sensor s, double required) {
    return cmd("146 " + std::to_string(s) + " " + number(required, 3), "147 " + std::to_string(s));
}

// Loosens the match to the code alone: "135 7 " becomes "135", so an answer for another parameter
// passes too. The command is a copy; the caller's stays as it was.
Command anyAnswer(Command command) {
    command.answerPrefix = command.answerPrefix.substr(0, 3);
    return command;
}

// Tightens the match instead: the answer must repeat the arguments as sent. "146 2 0.500" with
// prefix "147 2" then expects "147 2 0.500"; a line without arguments expects only the code.
Command echoAnswer(Command command) {
    const std::size_t arguments = command.line.find(' ');
    command.answerPrefix = command.answerPrefix.substr(0, 3) +
                           (arguments == std::string::npos ? std::string() : command.line.substr(arguments));
    return command;
}

Command anyLine(Command command) {
    command.answerPrefix.clear();
    return command;
}

bool isResultLine(std::string_view line) { return line.starts_with(ResultLine) || line.starts_with(';'); }

std::optional<double> sensorAnswer(std::string_view line, Sensor sensor) {
    if (!isAnswerTo(line, readSensor(sensor))) return std::nullopt;
    std::istringstream in{std::string(line)};
    // A new stream takes the program's global locale, under which a decimal point might not be
    // read as one.
    in.imbue(std::locale::classic());
    unsigned code = 0, which = 0;
    double value = 0.0;
    if (!(in >> code >> which >> value)) return std::nullopt;
    return value;
}

std::optional<std::pair<unsigned, unsigned>> blockInfoAnswer(std::string_view line) {
    unsigned address = 0, size = 0;
    const std::string text(line);
    // sscanf needs a terminated text, hence the copy. The prefix is tested with its space because
    // a space in the format also matches none, so "1711A0 20" would otherwise be read. Both
    // numbers are hexadecimal: "171 1A0 20" gives 416 and 32.
    if (!line.starts_with(blockInfo().answerPrefix + " ") || std::sscanf(text.c_str(), "171 %X %X", &address, &size) != 2)
        return std::nullopt;
    return std::make_pair(address, size);
}

std::optional<unsigned> memoryAnswerNumber(std::string_view line) {
    unsigned number = 0;
    const std::string text(line);
    // The arguments of readMemory do not enter its prefix, so zeros do here. Unlike the block
    // info, this number is decimal.
    if (!line.starts_with(readMemory(0, 0).answerPrefix) || std::sscanf(text.c_str(), "153 %u ", &number) != 1)
        return std::nullopt;
    return number;
}

// --- the numbers of instrument lines ---------------------------------------------------------------

namespace {

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes one number off the front of `text`. On None `value` is unchanged and `text` has lost only
// its leading blanks. On OutOfRange the digits are consumed as well; a floating value becomes 0, a
// whole one keeps what it held.
template <typename T>
NumberRead takeNumber(std::string_view& text, T& value) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    // from_chars accepts no plus sign, so the sign is removed here and a minus is put back or
    // applied later.
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    const bool floating = std::is_floating_point_v<T>;
    // Also keeps out "inf" and "nan", which from_chars would read as floating numbers, and a
    // second sign as in "+-5".
    if (digits.empty() || !(digit(digits.front()) || (floating && digits.front() == '.'))) return NumberRead::None;
    if (negative && std::is_unsigned_v<T>) return NumberRead::None;
    // A whole number reads with its sign, so that its smallest value reads too.
    const char* from = negative && !floating ? digits.data() - 1 : digits.data();
    T read{};
    const auto [next, ec] = std::from_chars(from, digits.data() + digits.size(), read);
    // A lone "." passes the test above but holds no digit.
    if (ec == std::errc::invalid_argument) return NumberRead::None;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    if constexpr (std::is_floating_point_v<T>) {
        if (ec != std::errc()) read = 0;
        value = negative ? -read : read;
    } else if (ec == std::errc()) {
        value = read;
    }
    return ec == std::errc() ? NumberRead::Value : NumberRead::OutOfRange;
}

// Reads numbers that stand as whole fields and stops at the first that does not: "12 34x 5" gives
// only 12. `end`, if given, receives the offset just behind the last number accepted, 2 in this
// example, or 0 if there was none.
template <typename T>
std::vector<T> fieldNumbers(std::string_view text, std::size_t max, std::size_t* end) {
    std::vector<T> numbers;
    std::string_view rest = text;
    std::size_t used = 0;
    while (numbers.size() < max) {
        T value{};
        if (takeNumber(rest, value) != NumberRead::Value || (!rest.empty() && !blank(rest.front()))) break;
        numbers.push_back(value);
        used = text.size() - rest.size();
    }
    if (end) *end = used;
    return numbers;
}

// The template bodies are visible only in this source file, so a number type used elsewhere must
// be listed here or the program will not link.
#define QELPP_INSTRCMD_NUMBERS(T)                                  \
    template NumberRead takeNumber<T>(std::string_view&, T&);     \
    template std::vector<T> fieldNumbers<T>(std::string_view, std::size_t, std::size_t*);
QELPP_INSTRCMD_NUMBERS(int)
QELPP_INSTRCMD_NUMBERS(unsigned)
QELPP_INSTRCMD_NUMBERS(long)
QELPP_INSTRCMD_NUMBERS(long long)
QELPP_INSTRCMD_NUMBERS(unsigned long long)
QELPP_INSTRCMD_NUMBERS(double)
#undef QELPP_INSTRCMD_NUMBERS

std::optional<std::vector<double>> tagNumbers(std::string_view line, std::string_view tag, std::size_t count) {
    // Only the first place where the tag occurs is tried, even if too few numbers follow it there.
    // Numbers beyond `count` are ignored.
    const std::size_t at = line.find(tag);
    if (at == std::string_view::npos) return std::nullopt;
    std::vector<double> values = fieldNumbers<double>(line.substr(at + tag.size()), count);
    if (values.size() < count) return std::nullopt;
    return values;
}

}  // namespace instrcmd
