// The analyser's codec from tables: parameter answers, unit names,
// measuring times, the LED limit.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/AnalyserSequence.h"

using namespace mndcmd;

// Reading stops at the first character that does not fit the number, so "250,5" read as floating
// gives 250, not 250.5. A missing number, a word or the negative -3 gives no value at all instead
// of 0.
TEST(AnalyserCommands, ParameterAnswersAreReadInTheCConvention) {
    struct Case {
        const char* line;
        bool floating;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"135 476 4097", false, true, 4097},  {"135 477 250.5", true, true, 250.5}, {"135 9 1234", false, true, 1234},
        {"135 477 250,5", true, true, 250},   {"135 9", false, false, 0},          {"135 9 x", false, false, 0},
        {"", false, false, 0},                {"135 9 -3", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto a = parseParameterAnswer(c.line, c.floating);
        // ASSERT ends the test on a mismatch, so the value below is never taken from an empty
        // result.
        ASSERT_EQ(a.has_value(), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(a->value, c.value);
        }
    }
}

// The last two digits of the serial number form the second group and the rest the first, each
// padded to two digits: 5 gives 00-05, while 12345 keeps three digits in front, 123-45.
TEST(AnalyserCommands, TheSerialNumberNamesTheUnit) {
    EXPECT_EQ(unitName(1234, false), "MND-12-34");
    EXPECT_EQ(unitName(1234, true), "NQU-12-34");
    EXPECT_EQ(unitName(5, false), "MND-00-05");
    EXPECT_EQ(unitName(12345, false), "MND-123-45");
}

TEST(AnalyserCommands, CommandLinesAndSettingsConversions) {
    EXPECT_EQ(readParameter(Capabilities), "134 476");
    EXPECT_EQ(parameterAnswerPrefix(Serial), "135 9 ");
    EXPECT_EQ(measure(Phase::F0).line, "140 1 0 1 0 2");
    EXPECT_EQ(measure(Phase::Transmission).line, "140 1 0 1 0 4");
    EXPECT_EQ(selectParameterSet("B"), "134 1011 B");
    EXPECT_EQ(setMeasurementTime(tenthsOf(6)), "134 39 60");
    // Tenths are rounded, not cut off: 1.26 s is 12.6 tenths and becomes 13, 0.04 s is 0.4 and
    // becomes 0.
    EXPECT_EQ(tenthsOf(1.26), 13);
    EXPECT_EQ(tenthsOf(0.04), 0);
    // The expected trim is one for every four full counts: 3 gives 0, 4 and 7 give 1, 8 gives 2.
    for (auto [fcnt, trim] : {std::pair{3, 0}, {4, 1}, {7, 1}, {8, 2}}) EXPECT_EQ(trimCountFor(fcnt), trim) << fcnt;
}

// "mnd.xml" may hold any number: measuring times and the interval of a series are held within
// the integers they become, and not-a-number counts as 0.
TEST(AnalyserCommands, TimesAndIntervalsBeyondTheIntegerRangeAreHeldWithinIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 3e8 is an ordinary finite time, but its 3e9 tenths exceed INT_MAX (2147483647).
    const std::pair<double, int> times[] = {{1e300, INT_MAX}, {-1e300, INT_MIN}, {inf, INT_MAX},
                                            {nan, 0},        {3e8, INT_MAX}, {-0.04, 0}};
    for (auto [seconds, tenths] : times) EXPECT_EQ(tenthsOf(seconds), tenths) << seconds;

    DeviceLink link({}, {}, {});
    const std::pair<double, std::uint32_t> intervals[] = {
        {1e30, std::numeric_limits<std::uint32_t>::max()}, {0.5, 30000u}, {nan, 0u}, {-3, 0u}, {inf, 0xFFFFFFFFu}};
    for (auto [minutes, ms] : intervals) {
        // The clock stands at 0, so the whole interval is still left after the start: 0.5 minutes
        // are 30000 ms. Negative intervals count as 0.
        AnalyserSequence sequence(link, [] { return std::uint32_t{0}; }, {});
        AnalyserSequence::Settings s;
        s.intervalMinutes = minutes;
        sequence.start(s);
        EXPECT_EQ(sequence.msUntilNext(), ms) << minutes;
    }
}

TEST(AnalyserCommands, OverdrivenLedsDependOnTheSoftwareVersion) {
    struct Case {
        const char* line;
        int version;
        // Empty means the line gives no verdict, which differs from false: too few values, or the
        // answer to another parameter.
        std::optional<bool> over;
    };
    // Before version 190 a value of 198 still passes and 199 is over; at 190 the same 199 passes.
    // The 255s in the first, second and sixth places do not count as overdriven.
    const Case cases[] = {
        {"135 13 10 20 198 198 198 0 198 198", 189, false}, {"135 13 10 20 198 198 199 0 198 198", 189, true},
        {"135 13 10 20 198 198 199 0 198 198", 190, false}, {"135 13 255 255 10 10 10 255 10 10", 189, false},
        {"135 13 10 20 30", 189, std::nullopt},            {"135 14 1 2 3 4 5 6 7 8", 189, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ledOverdriven(c.line, c.version), c.over) << c.line;
}
