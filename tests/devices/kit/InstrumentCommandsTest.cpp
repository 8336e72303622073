#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "devices/kit/InstrumentCommands.h"

namespace {

using namespace instrcmd;

TEST(InstrumentCommandsTest, SecondsBecomeTenthsByTheirRounding) {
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

TEST(InstrumentCommandsTest, NumbersEndTheirFieldAtABlank) {
    std::size_t end = 0;
    EXPECT_EQ(fieldNumbers<int>("135 13 -7 8", 10, &end), (std::vector<int>{135, 13, -7, 8}));
    EXPECT_EQ(end, 11u);
    // A number glued to other characters, one out of range, or a sign on an unsigned ends the reading.
    EXPECT_EQ(fieldNumbers<double>("1.5 8..5 2", 3), (std::vector<double>{1.5}));
    EXPECT_EQ(fieldNumbers<int>("7 8C5", 3), (std::vector<int>{7}));
    EXPECT_EQ(fieldNumbers<int>("1 99999999999", 3), (std::vector<int>{1}));
    EXPECT_TRUE(fieldNumbers<unsigned>("-5", 1).empty());
    EXPECT_EQ(tagNumbers("555 C4 1 2 C9 3", " C4 ", 2), (std::vector<double>{1, 2}));
    EXPECT_FALSE(tagNumbers("555 C4 1", " C4 ", 2).has_value());
}

TEST(InstrumentCommandsTest, CapabilitiesNameTheUnitTypeAndTheSerialTheUnit) {
    const std::pair<std::uint32_t, const char*> types[] = {
        {0x6000, "gw"}, {0x2001, "wd"}, {0x1001, "mnd"}, {0x0001, "yxo"}, {0x1000, "kv"}, {0, "kv"}};
    for (const auto& [caps, type] : types) EXPECT_EQ(unitTypeOfCapabilities(caps), type) << caps;
    EXPECT_EQ(unitName("KV", 1234), "KV-12-34");
    EXPECT_EQ(unitName("MND", 5), "MND-00-05");
    EXPECT_EQ(unitName("WD", 1234, 1000), "WD-01-234");
}

}  // namespace
