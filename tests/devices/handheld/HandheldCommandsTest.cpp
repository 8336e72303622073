// The handhelds' codec from tables: the device-type word, answers read in the classic numeric
// conventions under a German locale, the unit names and the clock lines.

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "devices/handheld/HandheldCommands.h"
#include "devices/kit/InstrumentClock.h"

using namespace hhcmd;

TEST(HandheldCommandsTest, TheDeviceTypeWordNamesTheFamily) {
    struct Case {
        const char* answer;
        const char* code;
    };
    const Case cases[] = {
        {"135 476 8192", "wd"},  {"135 476 24576", "gw"},          {"135 476 4097", "mnd"},
        {"135 476 1", "yxo"},    {"135 476 0", "kv"},              {"801 Error: unknown Code", "jx"},
        {"135 476 x", ""},       {"135 9 8192", ""},               {"147 4 3.6", ""},
        {"135 476 4294967295", "gw"}, {"135 476 8#92", ""},      {"135 476 24576 ", "gw"},
    };
    for (const Case& c : cases) EXPECT_EQ(unitCodeOfDeviceType(c.answer), c.code) << c.answer;
}

TEST(HandheldCommandsTest, AnswersAreReadWithAPointWhateverTheUserLocale) {
    // The user's locale writes a decimal comma; the handheld never does.
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
    }
    EXPECT_DOUBLE_EQ(batteryVolts("147 4 3.61").value(), 3.61);
    EXPECT_FALSE(batteryVolts("147 5 3.61").has_value());
    EXPECT_FALSE(batteryVolts("147 4 ").has_value());
    EXPECT_EQ(recordCount("301 0 1234").value(), 1234u);
    EXPECT_FALSE(recordCount("301 0 -3").has_value());
    EXPECT_EQ(parameterValue("135 9 1000999", 9).value(), 1000999u);
    EXPECT_EQ(parameterValue("135 4 -5", 4).value(), static_cast<std::uint32_t>(-5));
    EXPECT_FALSE(parameterValue("135 4 7", 9).has_value());
    // A number cut short by noise is no number.
    EXPECT_FALSE(parameterValue("135 9 12a45", 9).has_value());
    EXPECT_FALSE(batteryVolts("147 4 3.6\xff").has_value());
    EXPECT_FALSE(recordCount("301 0 12;4").has_value());
    EXPECT_FALSE(timeOf("103 9 7 3x").has_value());
    EXPECT_EQ(dateOf("101 2024 5 3")->a, 2024);
    EXPECT_EQ(timeOf("103 9 7 30")->c, 30);
    EXPECT_FALSE(timeOf("101 9 7 30").has_value());
    std::locale::global(std::locale::classic());
}

TEST(HandheldCommandsTest, UnitNamesKeepTheWholeThousandsField) {
    EXPECT_EQ(unitName(wendrik(), 12345), "WD-12-345");
    EXPECT_EQ(unitName(wendrik(), 5), "WD-00-005");
    EXPECT_EQ(unitName(gowrin(), 1000999), "GW-1000-999");
    EXPECT_EQ(familyOf("gw"), &gowrin());
    EXPECT_EQ(familyOf("kv"), nullptr);
    EXPECT_EQ(connectionText("/dev/ttyUSB0"), "name:/dev/ttyUSB0;baudrate:19200");
}

TEST(HandheldCommandsTest, TheClockLinesAndTheDeviceClock) {
    EXPECT_EQ(setDate(2024, 5, 3), "106 2024 5 3");
    EXPECT_EQ(setTime(9, 7, 30), "108 9 7 30");
    // A date before 1970 (or none) is taken as 1 January 1970, the time of day still added.
    EXPECT_DOUBLE_EQ(deviceClock({1960, 1, 1}, {12, 0, 0}), instrumentclock::kUnixEpoch + 0.5);
    EXPECT_DOUBLE_EQ(deviceClock({2024, 13, 40}, {0, 0, 0}), instrumentclock::kUnixEpoch);
    EXPECT_DOUBLE_EQ(deviceClock({2024, 5, 3}, {6, 0, 0}), instrumentclock::oleDate(2024, 5, 3, 6, 0, 0));
}
