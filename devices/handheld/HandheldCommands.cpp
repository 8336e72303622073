/*
 * Builds the command lines sent to the two handhelds and turns their text answers into numbers.
 * Each parser first checks the answer's prefix, then reads the fields through a classic-locale
 * stream and rejects the answer as a whole when a field is garbled, so callers get a complete
 * value or nothing. The two family constants are the only data kept here; everything else works on
 * its arguments alone.
 */
#include "devices/handheld/HandheldCommands.h"

#include <cstdio>
#include <locale>
#include <sstream>

#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentCommands.h"

namespace hhcmd {

namespace {

const Family kWendrik{"wd", "WD", "wd.xml", "ExternalWDParameters", 40007, 40006, true};
const Family kGowrin{"gw", "GW", "gw.xml", "ExternalGWParameters", 40179, 40180, false};

// A stream over the answer that reads numbers in the classic conventions.
std::istringstream classic(const std::string& text) {
    // The locale is set before the first extraction, otherwise a decimal comma in the user's
    // locale would make "3.7" stop at the 3.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// Searching backwards from position 0 can match only at the start, so the rest of a long answer is
// not scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The number just read ended where its field does: "12a45" is garbled, not 12.
bool fieldEnded(std::istringstream& in) {
    // Call this after a successful read. A carriage return does not count as an end, so the line
    // ending must already be stripped from the answer.
    const int next = in.peek();
    return next == std::char_traits<char>::eof() || next == ' ' || next == '\t';
}

// "code v1 v2 v3" with the code and the first value fixed.
std::optional<Triple> triple(const std::string& answer, const char* prefix) {
    if (!startsWith(answer, prefix)) return std::nullopt;
    auto in = classic(answer);
    int code = 0;
    Triple t;
    // Text after the third value is ignored if a blank or tab separates it. Ranges are not checked
    // here; deviceClock deals with impossible values.
    if (!(in >> code >> t.a >> t.b >> t.c) || !fieldEnded(in)) return std::nullopt;
    return t;
}

}  // namespace

const Family& wendrik() { return kWendrik; }
const Family& gowrin() { return kGowrin; }

// The returned pointer refers to a constant with static lifetime, so callers may keep it and must
// not delete it.
const Family* familyOf(const std::string& unitCode) {
    if (unitCode == kWendrik.unitCode) return &kWendrik;
    if (unitCode == kGowrin.unitCode) return &kGowrin;
    return nullptr;
}

std::string connectionText(const std::string& port) { return "name:" + port + ";baudrate:19200"; }

std::string setDate(int year, int month, int day) {
    return "106 " + std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day);
}

std::string setTime(int hour, int minute, int second) {
    return "108 " + std::to_string(hour) + " " + std::to_string(minute) + " " + std::to_string(second);
}

std::string unitCodeOfDeviceType(const std::string& answer) {
    if (startsWith(answer, kUnknownRequest)) return "jx";
    const auto value = parameterValue(answer, 476);
    if (!value) return {};
    return instrcmd::unitTypeOfCapabilities(*value);
}

std::optional<std::uint32_t> parameterValue(const std::string& answer, unsigned parameter) {
    if (!startsWith(answer, "135 ")) return std::nullopt;
    auto in = classic(answer);
    unsigned code = 0, number = 0;
    long long value = 0;
    if (!(in >> code >> number >> value) || !fieldEnded(in) || number != parameter) return std::nullopt;
    // Both the signed and the unsigned spelling of a 32-bit word are accepted: "-1" and
    // "4294967295" give the same result, 0xFFFFFFFF.
    if (value < -2147483648LL || value > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<double> batteryVolts(const std::string& answer) {
    if (!startsWith(answer, kBatteryAnswer)) return std::nullopt;
    auto in = classic(answer);
    int code = 0, channel = 0;
    double volts = 0.0;
    if (!(in >> code >> channel >> volts) || !fieldEnded(in)) return std::nullopt;
    return volts;
}

std::optional<std::uint32_t> recordCount(const std::string& answer) {
    if (!startsWith(answer, kRecordCountAnswer)) return std::nullopt;
    auto in = classic(answer);
    long long code = 0, first = 0, count = 0;
    // The middle number must be readable but is dropped: "301 0 12" gives 12.
    if (!(in >> code >> first >> count) || !fieldEnded(in) || count < 0 || count > 0xFFFFFFFFLL) return std::nullopt;
    return static_cast<std::uint32_t>(count);
}

std::optional<Triple> dateOf(const std::string& answer) { return triple(answer, kDateAnswer); }
std::optional<Triple> timeOf(const std::string& answer) { return triple(answer, kTimeAnswer); }

double deviceClock(const Triple& date, const Triple& time) {
    double day = instrumentclock::oleDate(date.a, date.b, date.c);
    if (day < instrumentclock::kUnixEpoch) day = instrumentclock::kUnixEpoch;
    // An impossible time keeps the date and counts as midnight. With a valid one, 06:00:00 adds
    // 21600 / 86400 = 0.25 day.
    const bool timeValid = time.a >= 0 && time.a < 24 && time.b >= 0 && time.b < 60 && time.c >= 0 && time.c < 60;
    if (!timeValid) return day;
    return day + (time.a * 3600.0 + time.b * 60.0 + time.c) / 86400.0;
}

std::string unitName(const Family& family, std::uint32_t serial) {
    return instrcmd::unitName(family.namePrefix, serial, 1000);
}

}  // namespace hhcmd
