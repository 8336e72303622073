// Tick spacings and ranges of the graph axes, and the checked number formats of their labels.

#include <gtest/gtest.h>

#include <cmath>

#include "views/graph/NumberFormat.h"
#include "views/graph/TickSpacing.h"

using namespace graph;

namespace {

struct ValueCase {
    double lo, hi;
    double spacing, min, max;
};

TEST(TickSpacing, ValueAxisAimsAtFiveTicksAndSnapsTheRange) {
    const ValueCase cases[] = {
        {0.0, 7.3, 2.0, 0.0, 8.0},          // candidates 1, 2, 5 give 8, 4, 2 intervals
        {0.2, 1.2, 0.2, 0.2, 1.2},          // the widened range of 0.2 .. 0.2
        {-3.0, 12.0, 5.0, -5.0, 15.0},
        {0.0, 100.0, 20.0, 0.0, 100.0},
        {2.5, 3.5, 0.2, 2.4, 3.6},
        {1000.0, 1000.5, 0.1, 1000.0, 1000.5},
        {-0.004, -0.001, 0.0005, -0.004, -0.001},  // six intervals of 0.0005 beat three of 0.001
    };
    for (const auto& c : cases) {
        AxisScale s = chooseValueTickSpacing(c.lo, c.hi);
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        EXPECT_NEAR(s.spacing, c.spacing, 1e-12);
        EXPECT_NEAR(s.minimum, c.min, 1e-9);
        EXPECT_NEAR(s.maximum, c.max, 1e-9);
    }
}

TEST(TickSpacing, EmptyRangesAreWidened) {
    struct Case {
        double v;
        bool time;
        double min, max;
    } cases[] = {
        {3.0, false, 2.5, 3.5},
        {0.2, false, 0.2, 1.2},
        {-0.7, false, -1.2, -0.2},
        {45000.5, true, 45000.5 - 1.0 / 48, 45000.5 + 1.0 / 48},
        {0.0, true, 0.0, 1.0 / 48},  // the minimum stays at 0
    };
    for (const auto& c : cases) {
        AxisScale s = widenEmptyRange(c.v, c.v, c.time);
        EXPECT_DOUBLE_EQ(s.minimum, c.min) << c.v;
        EXPECT_DOUBLE_EQ(s.maximum, c.max) << c.v;
    }
    AxisScale kept = widenEmptyRange(1.0, 2.0, false);
    EXPECT_EQ(kept.minimum, 1.0);
    EXPECT_EQ(kept.maximum, 2.0);
}

TEST(TickSpacing, TimeAxisTicksAtRoundSteps) {
    const double start = 45300.0;
    struct Case {
        double spanSeconds;
        double stepSeconds;
    } cases[] = {
        {3 * 86400.0, 43200},      // 12 hours, six intervals
        {90.0, 60},                // only the minute lies below 90 s
        {600.0, 120},              // 5 intervals of 2 minutes beat 10 of one
        {7 * 86400.0, 86400},
        {86400.0, 14400 * 1.5},    // 6 hours
        {60 * 86400.0, 7 * 86400},
        {2.5 * 3600, 1800},
        // A minute or less: ticks in seconds (the candidates stopped at a minute before).
        {60.0, 10},
        {45.0, 10},
        {12.0, 2},
        {5.0, 1},
    };
    for (const auto& c : cases) {
        AxisScale s = chooseTimeTickSpacing(start, start + c.spanSeconds / 86400.0);
        EXPECT_NEAR(s.spacing * 86400.0, c.stepSeconds, 1e-6) << c.spanSeconds << " s";
        EXPECT_EQ(s.minimum, start);
    }
}

TEST(TickSpacing, LongAndInvertedTimeRanges) {
    // More than ten of the largest steps: the value rule on days, which snaps the range.
    AxisScale years = chooseTimeTickSpacing(45000.3, 46500.0);
    EXPECT_DOUBLE_EQ(years.spacing, 500.0);
    EXPECT_DOUBLE_EQ(years.minimum, 45000.0);
    EXPECT_DOUBLE_EQ(years.maximum, 46500.0);
    // An inverted range takes the largest step: no ticks between its ends.
    AxisScale inverted = chooseTimeTickSpacing(45001.0, 45000.0);
    EXPECT_DOUBLE_EQ(inverted.spacing, 90.0);
    // Not a number: end labels only.
    AxisScale nan = chooseValueTickSpacing(std::nan(""), 1.0);
    EXPECT_EQ(nan.spacing, 0.0);
}

TEST(NumberFormat, OneNumberConversionIsAcceptedOthersRefused) {
    struct Case {
        const char* format;
        double value;
        const char* expected;  // nullptr: refused
        const char* comma = nullptr;  // with a decimal comma
    } cases[] = {
        {"%.2lf", 3.14159, "3.14", "3,14"},
        {"%.2lf", 1200.0, "1200.00", "1200,00"},  // never grouped
        {"%.0Lf", 2.6, "3", "3"},  // a long double length is dropped, the value stays a double
        {"%.6lg", 0.000123456789, "0.000123457", "0,000123457"},
        {"%.3lg", 123456.0, "1.23e+05", "1,23e+05"},
        {"%u", 7.9, "7", "7"},
        {"%i", -2.5, "-3", "-3"},
        {"%5.1f m.", 2.25, "  2.2 m.", "  2,2 m."},  // the text around keeps its points
        {"%% %.1f%%", 50.0, "% 50.0%", "% 50,0%"},
        {"%+08.2f", 3.5, "+0003.50", "+0003,50"},
        {"%s", 1.0, nullptr},
        {"%c", 1.0, nullptr},
        {"%d %d", 1.0, nullptr},
        {"%*.2f", 1.0, nullptr},
        {"%n", 1.0, nullptr},
        {"no number", 1.0, nullptr},
        {"%.200f", 1.0, nullptr},
        {"%", 1.0, nullptr},
    };
    for (const auto& c : cases) {
        auto f = NumberFormat::parse(c.format);
        if (!c.expected) {
            EXPECT_FALSE(f.has_value()) << c.format;
            EXPECT_EQ(NumberFormat::parseOrDefault(c.format).format(1.5), "1.5") << c.format;
        } else {
            ASSERT_TRUE(f.has_value()) << c.format;
            EXPECT_EQ(f->format(c.value), c.expected) << c.format;
            EXPECT_EQ(f->format(c.value, ','), c.comma) << c.format;
        }
    }
}

TEST(NumberFormat, IntegerConversionsSurviveValuesBeyondTheirRange) {
    auto f = NumberFormat::parse("%d");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->format(1e30), "9200000000000000000");
    EXPECT_EQ(f->format(std::nan("")), "nan");
}

}  // namespace
