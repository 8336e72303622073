#pragma once
// The handhelds' codec (Wendrik "wd", Gowrin "gw"): what tells the two twins apart, the
// command lines, and the answers read with the classic numeric conventions (a point as
// decimal separator, no grouping) whatever the user's locale. No I/O.

#include <cstdint>
#include <optional>
#include <string>

namespace hhcmd {

// What differs between the two handheld controls.
struct Family {
    const char* unitCode;        // "wd" / "gw"
    const char* namePrefix;      // "WD" / "GW"
    const char* settingsFile;    // "wd.xml" / "gw.xml"
    const char* externalMap;     // key-value map of the settings file
    std::uint32_t captionId;     // the window's caption
    std::uint32_t recordTextId;  // "Datasets in ...: %u"
    bool hasOptionQuery;         // the Wendrik reads parameter 4 after naming the unit
};
const Family& wendrik();
const Family& gowrin();
// The family of a unit code, null for any other code.
const Family* familyOf(const std::string& unitCode);

// The connection text of a port: the handhelds always run at 19200 baud.
std::string connectionText(const std::string& port);
// The name of the simulated handheld's port.
inline constexpr const char* kDemoPort = "DEMO";

// --- command lines -------------------------------------------------------------------------------
inline constexpr const char* kHello = "000";
inline constexpr const char* kHelloAnswer = "001";
inline constexpr const char* kDeviceTypeQuery = "134 476";
inline constexpr const char* kSerialQuery = "134 9";
inline constexpr const char* kOptionQuery = "134 4";
inline constexpr const char* kBatteryQuery = "146 4";
inline constexpr const char* kRecordCountQuery = "300 0 0";
inline constexpr const char* kDateQuery = "100";
inline constexpr const char* kTimeQuery = "102";
inline constexpr const char* kMeasure = "140 0 0 1";
// Answer prefixes.
inline constexpr const char* kUnknownRequest = "801";
inline constexpr const char* kDeviceTypeAnswer = "135 476 ";
inline constexpr const char* kSerialAnswer = "135 9 ";
inline constexpr const char* kOptionAnswer = "135 4 ";
inline constexpr const char* kBatteryAnswer = "147 4 ";
inline constexpr const char* kRecordCountAnswer = "301 ";
inline constexpr const char* kDateAnswer = "101 ";
inline constexpr const char* kTimeAnswer = "103 ";
inline constexpr const char* kResultLine = "555 ";
inline constexpr const char* kMeasurementDone = "141";

// "106 y m d" and "108 h m s".
std::string setDate(int year, int month, int day);
std::string setTime(int hour, int minute, int second);

// --- answers -------------------------------------------------------------------------------------
// The unit code of the device-type answer ("801 ..." or "135 476 v"): "wd", "gw", "mnd", "yxo",
// "kv" or "jx"; empty when the answer is neither or its numbers cannot be read.
std::string unitCodeOfDeviceType(const std::string& answer);
// The value of "135 <parameter> <value>" as an unsigned 32-bit number.
std::optional<std::uint32_t> parameterValue(const std::string& answer, unsigned parameter);
// The voltage of "147 4 <volts>".
std::optional<double> batteryVolts(const std::string& answer);
// The count of "301 <a> <count>".
std::optional<std::uint32_t> recordCount(const std::string& answer);
struct Triple {
    int a = 0, b = 0, c = 0;
};
// "101 y m d" and "103 h m s".
std::optional<Triple> dateOf(const std::string& answer);
std::optional<Triple> timeOf(const std::string& answer);
// The device clock (OLE date) of a date and time answer; a date before 1970 or an impossible
// one counts as 1 January 1970.
double deviceClock(const Triple& date, const Triple& time);

// "WD-%02u-%03u" / "GW-%02u-%03u" of a serial number (the first field is not cut).
std::string unitName(const Family& family, std::uint32_t serial);

}  // namespace hhcmd
