#pragma once
// The protocol of the online analysers (Yxolind, Wezzit, Brundel) as pure functions: the
// connection text, the command lines, the answers they await and how those read, the unit
// type and name an identification gives, and the cleaning unit's status. No I/O.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace onlinecmd {

constexpr std::uint32_t kBaudRate = 19200;

// "name:<port>;baudrate:19200": the analysers always talk at 19200 baud on a plain line.
std::string connectionText(const std::string& port);

inline const char* const kPing = "000";
inline const char* const kPong = "001";
inline const char* const kPumpOn = "500 1";
inline const char* const kPumpOff = "500 0";
inline const char* const kRaisePiston = "504 1";
inline const char* const kLowerPiston = "504 0";
inline const char* const kCleaningAnswer = "505 ";
inline const char* const kCleaningRetry = "505 4";

// The instrument parameters the control reads.
enum Parameter : unsigned {
    Serial = 9,
    Variant = 704,       // 0x8 Wezzit, 0x4 Brundel
    Features = 476,      // family and features
    F0Brightness = 477,
    ActiveSetName = 1011,
};

// "134 <n>"
std::string readParameter(unsigned parameter);
// The value of a "135 <n> <value>" answer to parameter n; none for any other line.
std::optional<std::int64_t> parameterAnswer(const std::string& line, unsigned parameter);
// The value of a "135 <n> <value>" answer read as a floating-point number (classic notation).
std::optional<double> parameterNumber(const std::string& line, unsigned parameter);
// The text after "135 <n> " ("" for any other line).
std::optional<std::string> parameterText(const std::string& line, unsigned parameter);
// The text of an answer without its line ends.
std::string lineText(std::string_view text);
// The active parameter set chosen by its name; the F0 brightness (parameter 477) as text.
std::string selectParameterSet(const std::string& name);
std::string setF0Brightness(const std::string& value);
// The humidity sensor read ("146 7"), the beginning of its answer and its value read as a whole
// number; none for another line.
std::string readHumidity();
std::string humidityAnswerPrefix();
std::optional<long long> humidityAnswer(const std::string& line);
// The Brundel's shutter: "166 <period> <second>" (the second may be empty), no answer.
std::string shutter(const std::string& period, const std::string& second);
// "801 ...": the instrument does not know the command.
bool isUnknownCommand(const std::string& line);
// A "315 <name>" line of the parameter-set list; "313 " (or "801 ") ends it.
std::optional<std::string> parameterSetListEntry(const std::string& line);
bool endsParameterSetList(const std::string& line);

// Feature bits of parameter 476.
enum Feature : std::uint32_t {
    OnlineAnalyser = 0x0001,
    CleaningUnit = 0x0004,
    ActivityMeasurable = 0x0010,
    TransmissionMeasurable = 0x0020,
    HumidityCheck = 0x0100,
    LabAnalyser = 0x1000,
    Handheld = 0x2000,
    GowrinHandheld = 0x4000,
};

// The unit type of an instrument with the features (476) and variant (704) as the online
// analysers read it: "gw", "wd", "mnd", or for an online analyser "yxo", "wz" or "brund"; ""
// for a probe, whose flags these analysers do not take for an answer.
std::string unitTypeOf(std::uint32_t features, std::uint32_t variant);
// "YXO-%02u-%02u", "WZ-..." or "BRUND-..." of the serial number.
std::string unitName(std::uint32_t variant, std::uint32_t serial);

// The status of a "505 <n>" cleaning answer: 0 to 3 as sent, 4 for any other or unreadable
// number; none for a line that is no cleaning answer.
std::optional<int> cleaningStatus(const std::string& line);
// The text id of a cleaning status (0 lower, 1 upper, 2 light, 3 position, 4 time-out, other
// unknown) as the hardware error window shows it.
std::uint32_t cleaningStatusTextId(int status);
constexpr std::uint32_t kHumidityTextId = 33553;

}  // namespace onlinecmd
