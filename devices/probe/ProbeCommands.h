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

using instrcmd::anyAnswer;
using instrcmd::anyLine;
using instrcmd::hasCodeAndValues;
using instrcmd::isAnswerWithValues;
using instrcmd::isBareAnswer;
using instrcmd::calibrateSensor;
using instrcmd::confirmLeds;
using instrcmd::echoAnswer;
using instrcmd::fmPhase;
using instrcmd::isResultLine;
using instrcmd::measure;
using instrcmd::Measurement;
using instrcmd::MeasurementEnd;
using instrcmd::Parameter;
using instrcmd::prepareLeds;
using instrcmd::readFmBlock;
using instrcmd::readSensor;
using instrcmd::restart;
using instrcmd::ResultLine;
using instrcmd::Sensor;
using instrcmd::sensorAnswer;
using instrcmd::sensorCalibrationMode;
using instrcmd::setMeasurementTime;
using instrcmd::transmissionOffsetMode;
using instrcmd::tuneLeds;
using enum instrcmd::Parameter;
using enum instrcmd::Sensor;

// Parameter sets.
Command selectParameterSet(const std::string& name);  // the name in UTF-8

Command setAirPressure(double bar);  // no answer

// The kvf files.
Command deleteKvfFiles();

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
