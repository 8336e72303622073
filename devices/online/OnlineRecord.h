#pragma once
// The records of one measurement cycle of an online analyser and the measurement line made of
// them: the F0, Fm and transmission records ("C37 ...", "C38 ...", "C39 ..."), the medium F
// (the F series averaged into the last F answer), the humidity signal of an answer, and the
// joined line with the status parts " C36 " (error flags), " C40 " (sample channel from 1) and
// for a Brundel " C41 " (the time the sample was pulled in). Pure functions on texts; numbers
// in the "C" convention.

#include <optional>
#include <string>
#include <vector>

#include "devices/kit/AnalyserRecord.h"

namespace onlinerecord {

using Record = mndrecord::ResultPart;

// The record of an F0 (7), Fm (8) or transmission (9) answer; empty when a needed part is
// missing. `twoDetectors` (Wezzit, Brundel) appends the " C10k" part.
std::string measurementRecord(unsigned kind, const std::string& answer, bool twoDetectors);

// The first number after " C2 " (the humidity signal, negative: humidity in the sensor); 0
// when it cannot be read; none without the part.
std::optional<double> humiditySignal(const std::string& answer);

// The eight numbers after `tag`, negated; false when there are fewer.
inline bool parseTagValues(const std::string& answer, const std::string& tag, double* out) {
    return mndrecord::readBlockNegated(answer, tag, out);
}

// The measurement line of the cycle's records.
std::string measurementLine(const std::vector<Record>& records, int errorFlags, int channel, bool brundel,
                            double sampleTime);

// The current local time as an OLE date, in whole seconds.
double recordTime();

}  // namespace onlinerecord
