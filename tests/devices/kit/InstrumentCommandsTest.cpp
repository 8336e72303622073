// The kvf family's common codec from tables: the unit type the capability flags and the variant
// tell, the unit names of serial numbers, and the parameter-set list.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "devices/kit/InstrumentCommands.h"

using namespace instrcmd;

// In the table 0x2000 outranks both 0x1000 and the lowest bit: 0x3001 is still "wd". Without it
// the lowest bit makes an analyser, a laboratory one together with 0x1000 (0x1001) and an online
// one alone (0x0001). The second word only picks the type within the family, and there 0x8 wins
// over 0x4, so 0xC gives "wz".
TEST(InstrumentCommands, TheCapabilitiesAndTheVariantTellTheUnitType) {
    struct Case {
        std::uint32_t caps, caps2;
        const char* type;
        InstrumentFamily family;
    };
    const Case cases[] = {
        {0, 0, "kv", InstrumentFamily::Probe},          {0, 1, "hdr", InstrumentFamily::Probe},
        {0x1000, 0, "kv", InstrumentFamily::Probe},     {0x2000, 0, "wd", InstrumentFamily::Wendrik},
        {0x3001, 0, "wd", InstrumentFamily::Wendrik},   {0x2001, 0, "wd", InstrumentFamily::Wendrik},
        {0x6000, 0, "gw", InstrumentFamily::Gowrin},    {0x1001, 0, "mnd", InstrumentFamily::LabAnalyser},
        {0x1021, 0, "mnd", InstrumentFamily::LabAnalyser}, {4097, 2, "nqu", InstrumentFamily::LabAnalyser},
        {0x0001, 0, "yxo", InstrumentFamily::OnlineAnalyser}, {0x0035, 0x8, "wz", InstrumentFamily::OnlineAnalyser},
        {0x0001, 0x4, "brund", InstrumentFamily::OnlineAnalyser}, {0x0001, 0xC, "wz", InstrumentFamily::OnlineAnalyser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        EXPECT_EQ(unitTypeOf(c.caps, c.caps2), c.type);
        EXPECT_EQ(familyOf(c.caps), c.family);
    }
    // Without the variant: the family's first unit type.
    EXPECT_EQ(unitTypeOf(4097), "mnd");
    // With 0x8 in the second word the same flags gave "wz" above.
    EXPECT_EQ(unitTypeOf(0x0035), "yxo");
}

// The last two or three digits are split off and keep their leading zeros, while the front part is
// filled up to at least two digits and never cut: 5 becomes 00-05, 1000999 with three digits
// 1000-999. The largest 32-bit number checks that the serial stays unsigned.
TEST(InstrumentCommands, TheSerialNumberNamesTheUnit) {
    struct Case {
        const char* stem;
        std::uint32_t serial;
        int lastDigits;
        const char* name;
    };
    const Case cases[] = {
        {"KV", 1207, 2, "KV-12-07"},     {"HDR", 5, 2, "HDR-00-05"},       {"MND", 12345, 2, "MND-123-45"},
        {"BRUND", 5, 2, "BRUND-00-05"},  {"WD", 12345, 3, "WD-12-345"},    {"GW", 1000999, 3, "GW-1000-999"},
        {"KZEQ", 100, 2, "KZEQ-01-00"},  {"VQ", 4294967295u, 2, "VQ-42949672-95"},
    };
    for (const Case& c : cases) EXPECT_EQ(unitName(c.stem, c.serial, c.lastDigits), c.name);
}

TEST(InstrumentCommands, TheParameterSetListEndsAtItsEndOrAnUnknownCommand) {
    EXPECT_EQ(listParameterSets().line, "312");
    // The byte above 127 comes through unchanged; the name is not converted to another character
    // set.
    EXPECT_EQ(parameterSetEntry("315 See\xFC"), "See\xFC");
    EXPECT_EQ(parameterSetEntry("313 2"), std::nullopt);
    EXPECT_TRUE(endsParameterSetList("313 2"));
    EXPECT_TRUE(endsParameterSetList("801 Error: unknown Code"));
    // The bare code is not enough: 801 ends the list only with its error text.
    EXPECT_FALSE(endsParameterSetList("801"));
    EXPECT_FALSE(endsParameterSetList("315 Lake"));
}

// Down cuts 12.6 tenths to 12, Nearest takes 12.5 up to 13, and WholeSeconds drops the fraction of
// the second first, so 1.9 s gives 10. Values beyond int stop at its limits and NaN becomes 0,
// since C++ leaves converting such a double to int undefined.
TEST(InstrumentCommands, SecondsBecomeTenthsByTheirRounding) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        Tenths rounding;
        int tenths;
    };
    const Case cases[] = {
        {1.26, Tenths::Down, 12},        {1.25, Tenths::Nearest, 13},    {1.24, Tenths::Nearest, 12},
        {1.9, Tenths::WholeSeconds, 10}, {-0.04, Tenths::Nearest, 0},    {1e300, Tenths::Down, INT_MAX},
        {-inf, Tenths::Nearest, INT_MIN}, {std::nan(""), Tenths::WholeSeconds, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(tenths(c.seconds, c.rounding), c.tenths) << c.seconds;
    EXPECT_EQ(setMeasurementTime(tenths(2.0)).line, "134 39 20");
}

TEST(InstrumentCommands, NumbersEndTheirFieldAtABlank) {
    std::size_t end = 0;
    EXPECT_EQ(fieldNumbers<int>("135 13 -7 8", 10, &end), (std::vector<int>{135, 13, -7, 8}));
    // `end` is the position just behind the last number read, here the length of the whole text;
    // asking for more numbers than there are is no error.
    EXPECT_EQ(end, 11u);
    // A number glued to other characters, one out of range, or a sign on an unsigned ends the reading.
    EXPECT_EQ(fieldNumbers<double>("1.5 8..5 2", 3), (std::vector<double>{1.5}));
    EXPECT_EQ(fieldNumbers<int>("7 8C5", 3), (std::vector<int>{7}));
    EXPECT_EQ(fieldNumbers<int>("1 99999999999", 3), (std::vector<int>{1}));
    // strtoul would accept the sign and wrap the value round to a huge number; here nothing is
    // read.
    EXPECT_TRUE(fieldNumbers<unsigned>("-5", 1).empty());
    EXPECT_EQ(tagNumbers("555 C4 1 2 C9 3", " C4 ", 2), (std::vector<double>{1, 2}));
    // A tag with fewer numbers than asked for gives no value at all, not a shorter list.
    EXPECT_FALSE(tagNumbers("555 C4 1", " C4 ", 2).has_value());
}
