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
Command readDate();
Command readTime();
Command setDate(const std::tm& t);  // "106 %Y %m %d", answered like a date read
Command setTime(const std::tm& t);  // "108 %H %M %S"

// Parameters: parameter n is the 16-bit word at byte 2n of the memory.
Command readParameter(int number);
Command readParameter(int number, int selector);
Command writeParameter(int number, std::int64_t value);
Command writeParameter(int number, double value);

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

// A number written the way commands carry it, with "." as the decimal point.
std::string number(double value, int decimals = 6);

}  // namespace instrcmd
