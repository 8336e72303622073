#pragma once
// The fish-tank monitor's vocabulary as pure functions: the requests, the prefixes of their
// answers, the parsing of the serial number, the light-barrier state and counts and the
// inputs, the output commands, the measuring-period clock, the feeding schedule and the record
// line of one measuring period (written by the control, read by the importer). No I/O.
// Numbers are written and read in the C locale.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace jxcmd {

inline constexpr const char* kUnitType = "jx";
inline constexpr const char* kSettingsFile = "jx.xml";
inline constexpr const char* kExternalMap = "ExternalJXParameters";
inline constexpr const char* kDemoPort = "DEMO";

inline constexpr const char* kHello = "000";
inline constexpr const char* kHelloAnswer = "001";
inline constexpr const char* kFamilyQuery = "134 476";
inline constexpr const char* kFamilyAnswer = "135 476 ";
inline constexpr const char* kError = "801";
inline constexpr const char* kSerialQuery = "134 9";
inline constexpr const char* kSerialAnswer = "135 9 ";
inline constexpr const char* kStateQuery = "710 0";
inline constexpr const char* kStateAnswer = "711 0 ";
inline constexpr const char* kAnyLbAnswer = "711 ";
inline constexpr const char* kCountsQuery = "710 1";
inline constexpr const char* kCountsAnswer = "711 1 ";
inline constexpr const char* kInputsQuery = "724";
inline constexpr const char* kInputsAnswer = "725 -1 ";
inline constexpr const char* kInputsNotReady = "725 ";
inline constexpr const char* kGoodbye = "400";

// Output channels of "702 <channel> <0|1>".
enum Output : int { Red = 0, Yellow = 1, Green = 2, AlarmRelay = 3, HardwareRelay = 4, TankLight = 5, Feeder = 6, MainValve = 7 };
std::string output(int channel, bool on);
std::string heater(bool on);

// Hardware status bits.
inline constexpr int kFlowLow = 0x08;
inline constexpr int kDoorOpen = 0x20;
inline constexpr int kLevelHigh = 0x40;

// "KZEQ-%02u-%02u" of serial / 100 and serial % 100.
std::string unitName(std::uint32_t serial);
// The serial number of a "135 9 <serial>" line.
std::optional<std::uint32_t> parseSerial(const std::string& line);
// The unit type of another instrument of the family from its "135 476 <flags>" answer.
std::optional<std::string> familyUnitType(const std::string& line);

// The eight row words of the 32 hex digits after "711 0 ", each ORed with its ignore mask
// and normalised (rows 0 and 7: bit 0 set; rows 1 to 6: each pair follows its upper bit).
// False when a character is no hex digit; rows before it are updated already.
bool parseRowWords(const std::string& digits, const std::array<std::uint16_t, 8>& masks,
                   std::array<std::uint16_t, 8>& rows);

struct Counts {
    double elapsedMs = 0.0;
    std::array<std::uint32_t, 64> cells{};
};
// The text after "711 1 ": the elapsed time and 64 counts; nothing unless all were read.
std::optional<Counts> parseCounts(const std::string& text);
// Zeroes the counts of the cells the masks hide (bit 2*(7-j)+1 of the row's mask).
void clearIgnoredCounts(const std::array<std::uint16_t, 8>& masks, std::array<std::uint32_t, 64>& cells);

struct Inputs {
    int level = 0;        // field 30: non-zero level good
    int door = 0;         // field 33: non-zero door open
    int rawFlow = 0;      // field 36
    int rawTemperature = 0;  // field 37
};
// A whole "725 -1 ..." line (44 integers counting the code); nothing when fewer were read.
std::optional<Inputs> parseInputs(const std::string& line);

// The measuring period closed at `now` (OLE date): its stamp (moved to the full minute when
// within 5 s of one) and the length of the next period in ms (to the next full minute, never
// below 30 s).
struct PeriodClose {
    double stamp = 0.0;
    std::uint32_t nextLengthMs = 0;
};
PeriodClose closePeriod(double now);

// Seconds after today's midnight of the next feeding for the setting and the seconds of the
// day `d`.
int nextFeedingSecond(int feeding, int d);

// One measuring period (or an inputs-only record) as the record line carries it.
struct Record {
    double elapsedMs = 0.0;
    std::array<std::uint32_t, 64> counts{};
    double temperature = 0.0;
    double flowRate = 0.0;
    double heatingPercent = 0.0;
    double heatingIntegral = 0.0;
    bool withIntegral = false;
    int hardwareBits = 0;
    int fed = 0;
    int runMode = 0;
    std::uint32_t lastPeriodMs = 0;
    double coverage = 0.0;
};
// "555 C1000 ... C1009 ..." (C1004 last when heating is enabled).
std::string fullRecordLine(const Record& r);
// "555 C1002 <flow> C1005 <bits> C1007 <mode>".
std::string inputsRecordLine(double flowRate, int hardwareBits, int runMode);

// The values of a record line; absent fields keep their "absent" marks.
struct ParsedRecord {
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    std::array<std::uint32_t, 64> counts;
    double temperature, flowRate, heating, heatingIntegral, coverage;
    std::uint32_t hardwareStatus, feeding, runMode, ticks;
    ParsedRecord();
};
// True when at least one field code was read and no value failed.
bool parseRecordLine(const std::string& line, ParsedRecord& record);

// The local wall clock as an OLE date, to the millisecond.
double localOleNow();

}  // namespace jxcmd
