#pragma once
// The command vocabulary of the laboratory analysers (Mendalor "mnd", Nequira "nqu"): the
// command lines of the identification and of a measurement's phases, the beginnings of the
// answers awaited, the reading of parameter answers and the family the flags tell. Pure
// functions, no I/O; numbers are read and written with "." whatever the user's locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "devices/kit/InstrumentCommands.h"

namespace mndcmd {

// The connection text of a port the user or a search names ("DEMO" the simulated analyser); a
// connection text stays as it is.
std::string connectionTextOf(const std::string& port);


inline constexpr std::string_view Hello = "000";
inline constexpr std::string_view HelloAnswer = "001";
using instrcmd::FmDataEnd;
using instrcmd::FmDataLine;
using instrcmd::MeasurementEnd;
using instrcmd::ResultLine;
using instrcmd::UnknownCommand;
inline constexpr std::string_view Ready = "149";

// Parameters read by number ("134 n", answered "135 n value").
enum Parameter : unsigned {
    Serial = 9,
    LedValues = 13,
    MeasurementTime = 39,
    Capabilities = 476,
    F0Brightness = 477,
    Capabilities2 = 704,
    ParameterSetName = 1011,
};

// The measurements of "140 1 0 1 0 k".
using instrcmd::Phase;

// The lines of the kit's commands (devices/kit/InstrumentCommands.h).
inline std::string readParameter(unsigned parameter) { return instrcmd::readParameter(static_cast<int>(parameter)).line; }
inline std::string parameterAnswerPrefix(unsigned parameter) {
    return instrcmd::readParameter(static_cast<int>(parameter)).answerPrefix;
}
inline std::string setMeasurementTime(int tenths) { return instrcmd::setMeasurementTime(tenths).line; }
inline std::string selectParameterSet(const std::string& name) { return instrcmd::selectParameterSet(name).line; }
inline std::string tuneLeds() { return instrcmd::tuneLeds().line; }
inline std::string tuneLedsConfirm() { return instrcmd::confirmLeds().line; }
inline std::string prepare() { return instrcmd::prepareLeds().line; }
inline std::string readFmData() { return instrcmd::readFmBlock().line; }
// The analyser's own: a measurement session, the parameter-set list, the F0 brightness.
inline std::string startSession(bool on) { return on ? "500 1" : "500 0"; }
std::string setF0Brightness(const std::string& value);

bool startsWith(std::string_view line, std::string_view prefix);

// "135 <parameter> <value>": the value as an unsigned integer, or (for the F0 brightness) a
// floating-point number. Nothing when the three numbers cannot be read.
struct ParameterAnswer {
    unsigned code = 0;
    unsigned parameter = 0;
    double value = 0;
};
std::optional<ParameterAnswer> parseParameterAnswer(std::string_view line, bool floating = false);

inline bool isAnalyser(const std::string& unitType) { return unitType == "mnd" || unitType == "nqu"; }

// "MND-12-34" / "NQU-12-34" from serial 1234 (more digits when needed).
std::string unitName(unsigned serial, bool nequira);

// Seconds of a setting into the tenths sent after "134 39 ", to the nearest tenth.
inline int tenthsOf(double seconds) { return instrcmd::tenths(seconds, instrcmd::Tenths::Nearest); }
// Repetitions trimmed at each end of the F average: 0 up to 3 repetitions, 1 up to 7, else 2.
int trimCountFor(int repetitions);
// The LED values after "135 13 ": nothing when the line does not hold ten numbers, else whether
// one of the 3rd, 4th, 5th, 7th or 8th LED reaches the limit (254 from software 190 on, else 199).
std::optional<bool> ledOverdriven(std::string_view line, int softwareVersion);

}  // namespace mndcmd
