#pragma once
// The result import of the tox-test process: the data line of a measurement is written as a
// Mendalor measurement of the analyser, tied to the request's tox-test measurement type and
// sample (`VeqtalMappingModel`) in the same transaction, committed, and announced to the
// calculators. A failed tie rolls the whole measurement back.

#include <string>

#include "DBCommon/Variant.h"

class DeviceSettingInterface;
class ResultRecorder;
class ZynImportModelInterface;

namespace vqimport {

// The raw-data row of the Mendalor list for a data line ("555 C1 t C4 ... C37 t C7 ... C36 n");
// `time` becomes the measurement time. Empty when the line holds no F group.
NamedValueList rawDataRow(const std::string& dataLine, double time);

// What became of a measurement's data line.
enum class Stored {
    Yes,
    Busy,  // another writer held the file: the import did not begin, or its commit was refused
    No,    // the line or the database refused it
};

// Writes, ties and publishes through the recorder's import road; `comments` (fields with a
// value) go with the analyser measurement, which refers to the analyser's parameter set of
// `parameterSetTime` (none for 0). `request` gets "unitMND", "datetimeMND" and "unitVEQTAL".
Stored importMeasurement(ZynImportModelInterface& model, ResultRecorder& recorder, const std::string& analyserName,
                       const std::string& dataLine, double time, ParamSet& request,
                       DeviceSettingInterface* vqSettings = nullptr, const NamedValueList& comments = {},
                       double parameterSetTime = 0.0);

}  // namespace vqimport
