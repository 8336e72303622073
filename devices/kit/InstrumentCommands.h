#pragma once
// The command vocabulary the instruments of the kvf family share: the form of a command and
// its answer, identity and clock, parameters addressed by number, the data memory, and the
// reading of the answers. A family's codec adds its own commands (the probe's: probecmd::).
//
// A command is an even decimal code with its arguments separated by single blanks; the answer
// begins with the code plus one, "801" for a code the instrument does not know. Numbers are
// written with "." as the decimal point whatever the user's locale.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace instrcmd {

// A command line and the beginning of the answer to wait for ("" when none is awaited).
struct Command {
    std::string line;
    std::string answerPrefix;
};

inline constexpr std::string_view UnknownCommand = "801";

// Identity and clock.
Command hello();
// The parameters every identification asks for.
namespace param {
inline constexpr int Serial = 9;
inline constexpr int Capabilities = 476;   // the family flags
inline constexpr int Capabilities2 = 704;  // the variant within the family
}  // namespace param
Command readDate();
Command readTime();
Command setDate(const std::tm& t);  // "106 %Y %m %d", answered like a date read
Command setTime(const std::tm& t);  // "108 %H %M %S"

// Parameters: parameter n is the 16-bit word at byte 2n of the memory.
Command readParameter(int number);
Command readParameter(int number, int selector);
Command writeParameter(int number, std::int64_t value);
Command writeParameter(int number, double value);

// Parameter sets: the list is answered by lines "315 name", ended by "313" (or "801").
Command listParameterSets();
bool endsParameterSetList(std::string_view line);
// The name of an entry "315 name" as the instrument wrote it; nothing for another line.
std::optional<std::string> parameterSetEntry(std::string_view line);

// Data memory and blocks.
Command storedRecordCount();
Command recordTime(int index);
Command readRecords(int count, int first);
Command deleteDataMemory();
Command blockInfo();
Command readMemory(unsigned address, unsigned count);

bool isUnknownCommand(std::string_view line);
// Whether the line begins with the answer the command awaits.
bool isAnswerTo(std::string_view line, const Command& command);

// The values of a parameter answer "135 n v ..." to parameter n; nothing for another answer.
std::optional<std::vector<std::string>> parameterAnswerValues(std::string_view line, int number);
// The first value as a whole number, in full (no truncation, unsigned 32-bit kept).
std::optional<std::int64_t> parameterAnswerInteger(std::string_view line, int number);
// The value of a parameter answer "135 n v" to parameter n (the third number, unsigned).
std::optional<unsigned> parameterAnswer(std::string_view line, int number);
// The year, month and day of a date answer "101 y m d", the hour, minute and second of a time
// answer "103 h m s"; nothing for another line or fewer numbers.
std::optional<std::vector<unsigned>> dateAnswer(std::string_view line);
std::optional<std::vector<unsigned>> timeAnswer(std::string_view line);
// Instrument text (Windows-1252) to UTF-8 and back.
std::string fromDeviceText(std::string_view text);
std::string toDeviceText(std::string_view text);

// The unsigned whole numbers at the start of an answer, at most `wanted`, read in the C number
// format; each must end at a blank, a tab or the end of the line.
std::vector<unsigned> leadingNumbers(std::string_view line, std::size_t wanted);
// The value of "code parameter value": the third number; false when there are fewer.
bool answerValue(std::string_view line, unsigned& value);

// The instrument families the capability flags (parameter 476) tell: bit 0x2000 a handheld
// (with 0x4000 the Gowrin, else the Wendrik), bit 0x0001 an analyser (with 0x1000 a laboratory
// analyser, else an online analyser), neither a probe.
enum class InstrumentFamily { Probe, Wendrik, Gowrin, LabAnalyser, OnlineAnalyser };
InstrumentFamily familyOf(std::uint32_t capabilities);
// The unit type of the capability flags and the variant (parameter 704) within the family: "kv",
// or "hdr" with bit 0x1; "wd"; "gw"; "mnd", or "nqu" with bit 0x2; "yxo", or "wz" with bit 0x8,
// "brund" with bit 0x4. Without the variant: the family's first unit type.
std::string unitTypeOf(std::uint32_t capabilities, std::uint32_t capabilities2 = 0);
// The unit name of a serial number: the stem, then the serial number's hundreds and the rest in
// two digits ("KV-12-07" of 1207); with `lastDigits` 3 its thousands and the rest in three
// ("WD-12-345" of 12345). The first field is not cut.
std::string unitName(std::string_view stem, std::uint32_t serial, int lastDigits = 2);

// A number written the way commands carry it, with "." as the decimal point.
std::string number(double value, int decimals = 6);

}  // namespace instrcmd
