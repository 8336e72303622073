#pragma once
// The tox test's dialogue with the Mendalor analyser as pure functions: the unit names,
// parameter answers, the LED overdrive check, the measuring times, and the assembly of one data
// line from the answers of a measurement (the trimmed mean of the F readings, the C3x groups,
// the negated value groups). No I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

namespace vqcmd {

// --- identification --------------------------------------------------------------------------
inline const char* const hello = "000";
inline const char* const helloAnswer = "001";
inline const char* const unknownRequest = "801";

// "134 n" reads parameter n; "134 n v" writes it.
std::string readParameter(unsigned n);
std::string writeParameter(unsigned n, const std::string& value);
// The value of an answer "135 n v" to parameter n, as text; none for another line.
std::optional<std::string> parameterAnswer(const std::string& line, unsigned n);
std::optional<std::uint32_t> unsignedParameterAnswer(const std::string& line, unsigned n);

// "MND-%02u-%02u" and "VQ-%02u-%02u" of a serial number.
std::string analyserName(unsigned serial);
std::string veqtalUnitName(unsigned serial);
// The tox-test name of an analyser name ("" unless it begins with "MND").
std::string veqtalNameOfAnalyser(const std::string& analyser);
// The analyser name of a tox-test unit name ("VQ-03-07" gives "MND-03-07"); `ok` false for a
// name that is no analyser name then.
std::string analyserNameOfVeqtal(const std::string& veqtal, bool* ok = nullptr);

// --- measurement -------------------------------------------------------------------------------
// A measurement session of the analyser: begun before the run, ended after it.
std::string session(bool on);
// Tenths of a second of a measuring time in seconds (1.26 gives 13), held within the range of
// int; not-a-number gives 0.
int tenths(double seconds);
// How many F readings the trimmed mean drops at each end: 0 up to 3 readings, 1 up to 7, else 2.
int trimClassOf(int fCount);
// Whether a "135 13 " answer (eight LED drive values) shows a fit LED (2, 3, 4, 6, 7) at or
// above the limit of the firmware; none when the line cannot be read.
std::optional<bool> ledOverdriven(const std::string& line, int firmwareVersion);
// The brightness as it goes back to the analyser ("57.5").
std::string brightnessText(double value);

// The eight values after `tag` (" C4 ") of a line; none unless all eight are there.
std::optional<std::vector<double>> readGroup(const std::string& line, const std::string& tag);
// The same group negated into `values`.
bool readNegatedGroup(const std::string& line, const std::string& tag, double* values);
// "C3" + d + the C1 values, a blank and the line's Cd group ("" for d >= 10 or without C1).
std::string buildC3Group(unsigned d, const std::string& line);

// The F readings of one F phase, averaged by a trimmed mean.
class FReadings {
public:
    // Takes the " C4 " group of an answer (lines without eight values are not taken).
    void add(const std::string& line);
    std::size_t count() const { return m_groups.size(); }
    // `line` with its C4 group replaced by the mean of the readings, dropping the `trimClass`
    // lowest and highest by their sums; the readings are emptied.
    std::string mean(const std::string& line, int trimClass);

private:
    std::vector<std::vector<double>> m_groups;
};

// The data line of a measurement: the first line that begins with "555 " at the head, the
// others after it in order, then " C36 " and the measurement flags.
std::string assembleDataLine(const std::vector<std::string>& lines, int measurementFlags);

// A number with 15 significant digits in the shortest form, "." as decimal point.
std::string numberText(double value);
// A number with as many digits as it takes to read back the same double.
std::string exactNumberText(double value);

}  // namespace vqcmd
