#pragma once
// The command vocabulary of the laboratory analysers (Mendalor "mnd", Nequira "nqu"): the
// command lines of the identification and of a measurement's phases, the beginnings of the
// answers awaited, the reading of parameter answers and the family the flags tell. Pure
// functions, no I/O; numbers are read and written with "." whatever the user's locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mndcmd {

// The connection text of a port the user or a search names ("DEMO" the simulated analyser); a
// connection text stays as it is.
std::string connectionTextOf(const std::string& port);


inline constexpr std::string_view Hello = "000";
inline constexpr std::string_view HelloAnswer = "001";
inline constexpr std::string_view UnknownCommand = "801";
inline constexpr std::string_view ResultLine = "555 ";
inline constexpr std::string_view FmDataLine = "557 ";
inline constexpr std::string_view FmDataEnd = "307";
inline constexpr std::string_view MeasurementEnd = "141";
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
enum class Phase { F = 1, F0 = 2, Fm = 3, Transmission = 4 };

std::string readParameter(unsigned parameter);                    // "134 476"
std::string parameterAnswerPrefix(unsigned parameter);            // "135 476 "
std::string setMeasurementTime(int tenths);                       // "134 39 60"
std::string measure(Phase phase);                                 // "140 1 0 1 0 2"
std::string selectParameterSet(const std::string& name);          // "134 1011 B"
inline std::string startSession(bool on) { return on ? "500 1" : "500 0"; }
inline const char* tuneLeds() { return "128"; }
inline const char* tuneLedsConfirm() { return "138 1"; }
inline const char* prepare() { return "148"; }
inline const char* readFmData() { return "306"; }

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

// Seconds of a setting into the tenths sent after "134 39 " (held within the range of int;
// not-a-number gives 0).
int tenthsOf(double seconds);
// Repetitions trimmed at each end of the F average: 0 up to 3 repetitions, 1 up to 7, else 2.
int trimCountFor(int repetitions);
// The LED values after "135 13 ": nothing when the line does not hold ten numbers, else whether
// one of the 3rd, 4th, 5th, 7th or 8th LED reaches the limit (254 from software 190 on, else 199).
std::optional<bool> ledOverdriven(std::string_view line, int softwareVersion);

}  // namespace mndcmd
