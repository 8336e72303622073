#pragma once
// The command vocabulary of the probes and the other instruments of the kvf family: every
// command line the program sends, the beginning of the answer it awaits, the parameters it
// addresses by number, and the reading of the answers that several users share.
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

namespace probecmd {

// A command line and the beginning of the answer to wait for ("" when none is awaited).
struct Command {
    std::string line;
    std::string answerPrefix;
};

inline constexpr std::string_view UnknownCommand = "801";
inline constexpr std::string_view ResultLine = "555 ";
inline constexpr std::string_view MeasurementEnd = "141";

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
    LedDacsAlternative = 597,
    Capabilities2 = 704,
    AirPressureFromFirstData = 932,
    ParameterSetName = 1011,
};

// Sensors of "146 n".
enum Sensor : int { FluorescenceTemperature = 1, LedTemperature = 2, Pressure = 3, BatteryVoltage = 4, SampleTemperature = 5 };

// The measurements of "140".
enum class Measurement {
    Normal,           // "140": result lines until "141"
    RawSignals,       // "140 0 0 1": one calibration measurement with raw signals
    CorrectedSignals, // "140 0 0 1 0 1"
    F0,               // "140 0 0 1 0 2"
    Transmission,     // "140 0 0 1 0 4"
    Continuous,       // "140 1 1", sent without waiting
    Fm,               // "140 1 0 1 0 3": followed by its raw block
};

// Identity, clock and session.
Command hello();
Command readDate();
Command readTime();
Command setDate(const std::tm& t);  // "106 %Y %m %d", answered like a date read
Command setTime(const std::tm& t);  // "108 %H %M %S"
Command listParameterSets();        // lines "315 name", then "313" or "801"
Command selectParameterSet(const std::string& name);
Command restart();                  // after a parameter image was written

// Parameters.
Command readParameter(int number);
Command readParameter(int number, int selector);
Command writeParameter(int number, std::int64_t value);
Command writeParameter(int number, double value);

// Measurement and calibration.
Command measure(Measurement kind);
Command readFmBlock();  // numbered "557 " lines, then "307"
Command fmPhase(bool on);
Command prepareCalibration(int step);  // step 0 "128", 1 "138 1", 2 "148"
Command sensorCalibrationMode(bool on);
Command transmissionOffsetMode();
Command setAirPressure(double bar);  // no answer

// Sensors.
Command readSensor(Sensor sensor);
Command calibrateSensor(Sensor sensor, double requiredValue);

// Data memory and blocks.
Command storedRecordCount();
Command recordTime(int index);
Command readRecords(int count, int first);
Command deleteDataMemory();
Command deleteKvfFiles();
Command blockInfo();
Command readMemory(unsigned address, unsigned count);

bool isUnknownCommand(std::string_view line);
// A result line of either form ("555 " with tagged fields, or ";" and twelve numbers).
bool isResultLine(std::string_view line);

// The values of a parameter answer "135 n v ..." to parameter n; nothing for another answer.
std::optional<std::vector<std::string>> parameterAnswerValues(std::string_view line, int number);
// The first value as a whole number, in full (no truncation, unsigned 32-bit kept).
std::optional<std::int64_t> parameterAnswerInteger(std::string_view line, int number);

// Whether the line begins with the answer the command awaits.
bool isAnswerTo(std::string_view line, const Command& command);
// The value of a parameter answer "135 n v" to parameter n (the third number, unsigned).
std::optional<unsigned> parameterAnswer(std::string_view line, int number);
// The value of a sensor answer "147 s v" (in the C number format).
std::optional<double> sensorAnswer(std::string_view line, Sensor sensor);
// The year, month and day of a date answer "101 y m d", the hour, minute and second of a time
// answer "103 h m s"; nothing for another line or fewer numbers.
std::optional<std::vector<unsigned>> dateAnswer(std::string_view line);
std::optional<std::vector<unsigned>> timeAnswer(std::string_view line);
// The name of the parameter set in an answer "135 1011 name" ("" for another "135" answer).
std::string parameterSetNameAnswer(std::string_view line);
// An entry "315 name" of the parameter-set list, in UTF-8; nothing for another line.
std::optional<std::string> parameterSetListEntry(std::string_view line);
// Instrument text (Windows-1252) to UTF-8 and back.
std::string fromDeviceText(std::string_view text);
std::string toDeviceText(std::string_view text);
// The connection text of a port at the probes' 19200 baud; a whole connection text given as
// the port is taken as it stands. `port` gets the port's name.
std::string connectionText(std::string& port);

// The unsigned whole numbers at the start of an answer, at most `wanted`, read in the C number
// format; each must end at a blank, a tab or the end of the line.
std::vector<unsigned> leadingNumbers(std::string_view line, std::size_t wanted);
// The value of "code parameter value": the third number; false when there are fewer.
bool answerValue(std::string_view line, unsigned& value);

// The instrument family from the answers to parameters 476 and 704.
enum class Family { Kavrelscope, Hadrell, Wendrik, Gowrin, LabAnalyser, OnlineAnalyser, FishTankMonitor };
Family familyOf(bool capabilitiesUnknown, std::int64_t capabilities, std::int64_t capabilities2);
// Firmware levels: deleting kvf files from 262 on, the parameter-set list from 265 on.
bool supportsKvfFileDelete(std::int64_t firmwareLevel);
bool supportsParameterSetList(std::int64_t firmwareLevel);
// A parameter exists in an instrument of this memory size (464 already from size 463 on).
bool parameterExists(int number, std::int64_t memorySize);

// A number written the way commands carry it, with "." as the decimal point.
std::string number(double value, int decimals = 6);

}  // namespace probecmd
