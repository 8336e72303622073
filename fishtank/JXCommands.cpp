/*
 * Holds the text and time arithmetic of the fish-tank control, without any device access or state
 * of its own. One group builds command lines and reads the answers, rejecting those with missing
 * or malformed numbers. Another works out measuring periods and feeding times. The last writes a
 * measurement as a "555" line of C-coded fields and reads such a line back, with absent fields
 * marked. Numbers pass through the classic locale in both directions, so the decimal point does
 * not depend on the user's settings.
 */
#include "fishtank/JXCommands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <locale>
#include <sstream>

#include "devices/kit/InstrumentCommands.h"

namespace jxcmd {

namespace {

std::istringstream classicStream(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    return in;
}

// Six significant digits, a decimal point.
std::string number(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << v;
    return out.str();
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::string output(int channel, bool on) { return "702 " + std::to_string(channel) + (on ? " 1" : " 0"); }

std::string heater(bool on) { return on ? "720 10 1" : "720 10 0"; }

std::string unitName(std::uint32_t serial) {
    return instrcmd::unitName("KZEQ", serial);
}

std::optional<std::uint32_t> parseSerial(const std::string& line) {
    if (!startsWith(line, kSerialAnswer)) return std::nullopt;
    auto in = classicStream(line);
    unsigned long code = 0, selector = 0, serial = 0;
    // unsigned long may have 64 bits, so the limit is tested before the value is narrowed.
    if (!(in >> code >> selector >> serial) || serial > 0xFFFFFFFFul) return std::nullopt;
    return static_cast<std::uint32_t>(serial);
}

std::optional<std::string> familyUnitType(const std::string& line) {
    if (!startsWith(line, kFamilyAnswer)) return std::nullopt;
    auto in = classicStream(line);
    unsigned long code = 0, selector = 0, flags = 0;
    if (!(in >> code >> selector >> flags)) return std::nullopt;
    return instrcmd::unitTypeOfCapabilities(static_cast<std::uint32_t>(flags));
}

// Four hex digits make one row, and digits after the 32nd are ignored. Shorter input leaves the
// remaining rows as they were, and a bad digit returns false with the rows before it already
// written.
bool parseRowWords(const std::string& digits, const std::array<std::uint16_t, 8>& masks,
                   std::array<std::uint16_t, 8>& rows) {
    const std::size_t n = std::min<std::size_t>(digits.size(), 32);
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = digits[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return false;
        word = (word << 4) | static_cast<std::uint32_t>(v);
        if (i % 4 != 3) continue;
        const std::size_t row = i / 4;
        // Masked bits are forced to 1, so BitCount, which counts zero bits, does not count them.
        std::uint16_t w = static_cast<std::uint16_t>(word | masks[row]);
        word = 0;
        // The outer rows keep their single bits, except bit 0, which is set.
        if (row == 0 || row == 7) {
            w |= 1u;
        } else {
            std::uint16_t pairs = 0;
            for (int pair = 0; pair < 8; ++pair) {
                // The upper bit of a pair decides for both. 0x8001 becomes 0xC000: bit 15 fills
                // pair 7, while bit 0 alone is dropped because bit 1 is clear.
                if (w & (1u << (2 * pair + 1))) pairs |= static_cast<std::uint16_t>(3u << (2 * pair));
            }
            w = pairs;
        }
        rows[row] = w;
    }
    return true;
}

std::optional<Counts> parseCounts(const std::string& text) {
    auto in = classicStream(text);
    Counts c;
    if (!(in >> c.elapsedMs)) return std::nullopt;
    for (std::uint32_t& cell : c.cells) {
        unsigned long v = 0;
        if (!(in >> v) || v > 0xFFFFFFFFul) return std::nullopt;
        cell = static_cast<std::uint32_t>(v);
    }
    return c;
}

void clearIgnoredCounts(const std::array<std::uint16_t, 8>& masks, std::array<std::uint32_t, 64>& cells) {
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            // Cells run from the high end of the word: j = 0 tests bit 15 and j = 7 tests bit 1,
            // the upper bits that also decide the pairs in parseRowWords().
            if (masks[i] & (1u << (2 * (7 - j) + 1))) cells[i * 8 + j] = 0;
        }
    }
}

std::optional<Inputs> parseInputs(const std::string& line) {
    auto in = classicStream(line);
    // All 44 numbers have to be present, although only four are used; a shorter line gives no
    // result.
    int fields[44];
    for (int& f : fields) {
        if (!(in >> f)) return std::nullopt;
    }
    // fields[0] is the code; field k after it is fields[k].
    Inputs inputs;
    inputs.level = fields[30];
    inputs.door = fields[33];
    inputs.rawFlow = fields[36];
    inputs.rawTemperature = fields[37];
    return inputs;
}

// Pulls the stamp to the full minute when it lies within 5 seconds of it, and sizes the next
// period to end on a minute. 12:00:03 becomes 12:00:00 and 12:00:57 becomes 12:01:00, both with
// 60000 ms. 12:00:20 stays and gets 40000 ms.
PeriodClose closePeriod(double now) {
    PeriodClose c;
    c.stamp = now;
    // The seconds within the minute, to the millisecond: an OLE date carries no finer time.
    double s = std::round(std::fmod(now * 86400.0, 60.0) * 1000.0) / 1000.0;
    // Rounding can give 60.0 just before a full minute, which counts as second 0 of the next one.
    if (s >= 60.0) s = 0.0;
    if (s != 0.0) {
        if (s <= 5.0) {
            c.stamp -= s / 86400.0;
            s = 0.0;
        } else if (s >= 55.0) {
            c.stamp += (60.0 - s) / 86400.0;
            s = 0.0;
        }
    }
    std::uint32_t length = static_cast<std::uint32_t>(60.0 - s) * 1000u;
    // Avoids periods under half a minute by adding the following minute: at second 40 the 20000 ms
    // left become 80000.
    if (length < 30000u) length += 60000u;
    c.nextLengthMs = length;
    return c;
}

// Times are seconds from midnight, and results above 86400 lie on the next day. Plan 0 at 30000
// gives 108000, which is 06:00 tomorrow. A time equal to d is returned itself, so a caller that
// has just fed must pass a later d to get the next one.
int nextFeedingSecond(int feeding, int d) {
    switch (feeding) {
        case 0: return d <= 21600 ? 21600 : 108000;
        case 1: return d <= 43200 ? 43200 : 129600;
        case 2: return d <= 64800 ? 64800 : 151200;
        case 3: return d <= 43200 ? 43200 : 86400;
        case 4: return d <= 21600 ? 21600 : d <= 64800 ? 64800 : 108000;
        case 5: return d <= 28800 ? 28800 : d <= 57600 ? 57600 : 86400;
        default: return d <= 14400 ? 14400 : d <= 43200 ? 43200 : d <= 72000 ? 72000 : 100800;
    }
}

std::string fullRecordLine(const Record& r) {
    std::string line = "555 C1000 " + number(r.elapsedMs);
    for (std::uint32_t c : r.counts) line += " " + std::to_string(c);
    line += " C1001 " + number(r.temperature);
    line += " C1002 " + number(r.flowRate);
    line += " C1003 " + number(r.heatingPercent);
    line += " C1005 " + std::to_string(r.hardwareBits);
    line += " C1006 " + std::to_string(r.fed);
    line += " C1007 " + std::to_string(r.runMode);
    line += " C1008 " + std::to_string(r.lastPeriodMs);
    line += " C1009 " + number(r.coverage);
    if (r.withIntegral) line += " C1004 " + number(r.heatingIntegral);
    return line;
}

std::string inputsRecordLine(double flowRate, int hardwareBits, int runMode) {
    return "555 C1002 " + number(flowRate) + " C1005 " + std::to_string(hardwareBits) + " C1007 " +
           std::to_string(runMode);
}

// NaN and kAbsent tell a field that was not in the line from a real 0. NaN compares unequal even
// to itself, so it needs std::isnan.
ParsedRecord::ParsedRecord() {
    counts.fill(kAbsent);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    temperature = flowRate = heating = heatingIntegral = coverage = nan;
    hardwareStatus = feeding = runMode = ticks = kAbsent;
}

// Fields may come in any order, and a repeated one overwrites the earlier value. On failure r
// keeps what was read up to that point, so it should be used only after true.
bool parseRecordLine(const std::string& line, ParsedRecord& r) {
    r = ParsedRecord();
    auto in = classicStream(line);
    bool valid = false;
    bool failed = false;
    auto readUInt = [&](std::uint32_t& field) {
        unsigned long v = 0;
        if (in >> v && v <= 0xFFFFFFFFul) {
            field = static_cast<std::uint32_t>(v);
        } else {
            failed = true;
            // A value above 32 bits is read without a stream error, so the failure is set by hand.
            in.setstate(std::ios::failbit);
        }
    };
    auto readDouble = [&](double& field) {
        if (!(in >> field)) failed = true;
    };
    for (;;) {
        // Up to and including the next "C", at most 300 characters.
        int skipped = 0;
        char ch = 0;
        while (in.get(ch) && ch != 'C' && ++skipped < 300) {
        }
        // The end of the line leaves here too, with the fields read so far still valid.
        if (!in || ch != 'C') break;
        int code = 0;
        if (!(in >> code)) break;
        valid = true;
        switch (code) {
            case 1000: {
                // The elapsed time only has to be readable; it is not stored.
                double elapsed = 0.0;
                readDouble(elapsed);
                for (std::uint32_t& c : r.counts) {
                    if (failed) break;
                    readUInt(c);
                }
                break;
            }
            case 1001: readDouble(r.temperature); break;
            case 1002: readDouble(r.flowRate); break;
            case 1003: readDouble(r.heating); break;
            case 1004: readDouble(r.heatingIntegral); break;
            case 1005: readUInt(r.hardwareStatus); break;
            case 1006: readUInt(r.feeding); break;
            case 1007: readUInt(r.runMode); break;
            case 1008: readUInt(r.ticks); break;
            case 1009: readDouble(r.coverage); break;
            // The value of an unknown code is skipped by the search for the next "C", and the line
            // stays valid.
            default: break;
        }
        if (failed) break;
    }
    return valid && !failed;
}

double localOleNow() {
    // To the millisecond: two records within one second keep their own times.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    const std::time_t now = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff shifts UTC to local time, and 25569 is the OLE day of 1 January 1970. Noon UTC on
    // that day with an offset of 3600 gives 46800 / 86400 + 25569, about 25569.5417.
    return (static_cast<double>(ms) / 1000.0 + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

}  // namespace jxcmd
