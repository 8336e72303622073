#pragma once
// The command vocabulary of the probes: the kvf family's common commands (devices/kit), and
// the probe's own: its parameters by number, measurements and calibrations, sensors, parameter
// sets, the kvf files, the firmware levels, and the reading of their answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/kit/InstrumentCommands.h"

namespace probecmd {

// The common vocabulary.
using instrcmd::answerValue;
using instrcmd::blockInfo;
using instrcmd::Command;
using instrcmd::dateAnswer;
using instrcmd::deleteDataMemory;
using instrcmd::fromDeviceText;
using instrcmd::hello;
using instrcmd::isAnswerTo;
using instrcmd::isUnknownCommand;
using instrcmd::leadingNumbers;
using instrcmd::listParameterSets;
using instrcmd::number;
using instrcmd::parameterAnswer;
using instrcmd::parameterAnswerInteger;
using instrcmd::parameterAnswerValues;
using instrcmd::parameterSetEntry;
using instrcmd::readDate;
using instrcmd::readMemory;
using instrcmd::readParameter;
using instrcmd::readRecords;
using instrcmd::readTime;
using instrcmd::recordTime;
using instrcmd::setDate;
using instrcmd::setTime;
using instrcmd::storedRecordCount;
using instrcmd::timeAnswer;
using instrcmd::toDeviceText;
using instrcmd::UnknownCommand;
using instrcmd::writeParameter;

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

// Parameter sets.
Command selectParameterSet(const std::string& name);
Command restart();                  // after a parameter image was written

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

// The kvf files.
Command deleteKvfFiles();

// A result line of either form ("555 " with tagged fields, or ";" and twelve numbers).
bool isResultLine(std::string_view line);

// The value of a sensor answer "147 s v" (in the C number format).
std::optional<double> sensorAnswer(std::string_view line, Sensor sensor);
// The name of the parameter set in an answer "135 1011 name" ("" for another "135" answer).
std::string parameterSetNameAnswer(std::string_view line);
// The connection text of a port at the probes' 19200 baud; a whole connection text given as
// the port is taken as it stands. `port` gets the port's name.
std::string connectionText(std::string& port);

// Firmware levels: deleting kvf files from 262 on, the parameter-set list from 265 on.
bool supportsKvfFileDelete(std::int64_t firmwareLevel);
bool supportsParameterSetList(std::int64_t firmwareLevel);
// A parameter exists in an instrument of this memory size (464 already from size 463 on).
bool parameterExists(int number, std::int64_t memorySize);

}  // namespace probecmd
