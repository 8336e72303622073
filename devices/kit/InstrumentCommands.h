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
#include <utility>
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
// Whether the line begins with the code (three digits) and a blank: a line that carries values.
bool hasCodeAndValues(std::string_view line, std::string_view code);
// Whether the line is an answer of the command's code that carries values ("301 " to "300 0 0").
bool isAnswerWithValues(std::string_view line, const Command& command);
// Whether the line is the command's code with nothing after it but blanks ("135 "): the
// instrument's answer to a parameter it does not have.
bool isBareAnswer(std::string_view line, const Command& command);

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

// The unsigned whole numbers at the start of an answer, at most `wanted` (fieldNumbers below).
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

// --- parameters, sensors and measurements shared by the kvf instruments ---------------------

// Parameters addressed by number: parameter n is the 16-bit word at byte 2n of the memory.
enum Parameter : int {
    MemorySize = 1,        // in words; parameters above it do not exist
    Flags = 4,             // bit 0x400 chooses parameter 597 for the LED DAC values
    FirmwareLevel = 6,     // version times 100
    Serial = 9,
    LedDacs = 13,          // eight values
    TransmissionOffset = 19,
    TransmissionGradient = 21,
    MeasurementTime = 39,  // tenths of a second
    ClassName = 122,       // with the class index 0 or 1
    TransmissionSensor = 463,
    SampleTempSensor = 464,
    SampleTempOffset = 465,
    SampleTempGradient = 466,
    Capabilities = 476,
    F0Brightness = 477,
    LedDacsAlternative = 597,
    Capabilities2 = 704,
    AirPressureFromFirstData = 932,
    ParameterSetName = 1011,
};

// Sensors of "146 n".
enum Sensor : int {
    FluorescenceTemperature = 1,
    LedTemperature = 2,
    Pressure = 3,
    BatteryVoltage = 4,
    SampleTemperature = 5,
    Humidity = 7,
};

// A parameter written as the text given (a number already in the form the instrument takes);
// the answer "135 n value" tells what the instrument holds now.
Command writeParameter(int number, std::string_view value);
// The measuring time of the next measurement, in tenths of a second (parameter 39).
Command setMeasurementTime(int tenths);
// The active parameter set chosen by its name, as the instrument spells it.
Command selectParameterSet(std::string_view name);
// The instrument starts again on its parameters (after a parameter image was written).
Command restart();

// How a time in seconds becomes the instrument's tenths of a second: the tenths begun dropped
// (Down: 1.26 s gives 12), to the nearest tenth (Nearest: 1.25 s gives 13), or of the whole
// seconds only (WholeSeconds: 1.9 s gives 10). Held within the range of int; not-a-number
// gives 0.
enum class Tenths { Down, Nearest, WholeSeconds };
int tenths(double seconds, Tenths rounding = Tenths::Down);

// The lines of a measurement: result lines ("555 " with tagged fields), the end of the
// measurement, the lines of the Fm data block and its end.
inline constexpr std::string_view ResultLine = "555 ";
inline constexpr std::string_view ResultCode = "555";
inline constexpr std::string_view MeasurementEnd = "141";
inline constexpr std::string_view FmDataLine = "557 ";
inline constexpr std::string_view FmDataEnd = "307";
// A line a calibration measurement may send between its results, passed over ("551", "553").
bool isInterimLine(std::string_view line);

// The measurements of "140".
enum class Measurement {
    Normal,            // "140": result lines until "141"
    RawSignals,        // "140 0 0 1": one calibration measurement with raw signals
    CorrectedSignals,  // "140 0 0 1 0 1"
    F0,                // "140 0 0 1 0 2"
    Transmission,      // "140 0 0 1 0 4"
    Continuous,        // "140 1 1", sent without waiting
    Fm,                // "140 1 0 1 0 3": followed by its raw block
};
Command measure(Measurement kind);
// The phases of an analyser's measurement, each measured with "140 1 0 1 0 k".
enum class Phase { F = 1, F0 = 2, Fm = 3, Transmission = 4 };
Command measure(Phase phase);
Command readFmBlock();  // numbered "557 " lines, then "307"
Command fmPhase(bool on);

// The three exchanges that prepare the LEDs before a calibration or an analyser's
// measurement, in this order.
Command tuneLeds();
Command confirmLeds();
Command prepareLeds();
Command sensorCalibrationMode(bool on);
Command transmissionOffsetMode();

Command readSensor(Sensor sensor);
Command calibrateSensor(Sensor sensor, double requiredValue);

// The command awaiting any answer of its code ("143" for "142 1"), the answer that repeats its
// arguments ("143 1" for "142 1", "147 5" for "146 5"), or any line at all.
Command anyAnswer(Command command);
Command echoAnswer(Command command);
Command anyLine(Command command);

// A result line of either form ("555 " with tagged fields, or ";" and twelve numbers).
bool isResultLine(std::string_view line);
// The value of a sensor answer "147 s v" (in the C number format).
std::optional<double> sensorAnswer(std::string_view line, Sensor sensor);
// The address and size of the parameter memory from a block-information answer "171 a s"
// (hexadecimal); nothing for another line.
std::optional<std::pair<unsigned, unsigned>> blockInfoAnswer(std::string_view line);
// The block number of a memory answer "153 n base64"; nothing for another line.
std::optional<unsigned> memoryAnswerNumber(std::string_view line);

// --- the numbers of instrument lines -----------------------------------------------------------
//
// A number stands after blanks, in the C format: a sign may come first, then digits (for a
// floating-point number also a point and an exponent); "inf", "nan" or "+-5" are no numbers.

// What reading one number found.
enum class NumberRead { None, Value, OutOfRange };
// Reads one number from the start of `text`: `text` then begins after it (after the blanks in
// front of it when none was read). A number too large or too small for the type is read past
// and reported as OutOfRange: a floating-point value becomes 0 with the number's sign, a whole
// one stays as it was.
template <typename T>
NumberRead takeNumber(std::string_view& text, T& value);

// Up to `max` numbers from the start of `text`, each ending its field at a blank, a line end or
// the end of the text ("8..5" or "8C5" is no number, nor one out of range); `end` (when given)
// gets the position after the last one read.
template <typename T>
std::vector<T> fieldNumbers(std::string_view text, std::size_t max, std::size_t* end = nullptr);
// The `count` numbers after the first `tag` (" C4 "); nothing when the tag is missing or fewer
// numbers follow it.
std::optional<std::vector<double>> tagNumbers(std::string_view line, std::string_view tag, std::size_t count);

#define QELPP_INSTRCMD_NUMBERS(T)                                               \
    extern template NumberRead takeNumber<T>(std::string_view&, T&);           \
    extern template std::vector<T> fieldNumbers<T>(std::string_view, std::size_t, std::size_t*);
QELPP_INSTRCMD_NUMBERS(int)
QELPP_INSTRCMD_NUMBERS(unsigned)
QELPP_INSTRCMD_NUMBERS(long)
QELPP_INSTRCMD_NUMBERS(long long)
QELPP_INSTRCMD_NUMBERS(unsigned long long)
QELPP_INSTRCMD_NUMBERS(double)
#undef QELPP_INSTRCMD_NUMBERS

}  // namespace instrcmd
