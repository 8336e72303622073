// The tox test's dialogue with the analyser as pure functions, from tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tox/process/VqCommands.h"

namespace {

// Calls the vqcmd functions with fixed strings and numbers and compares what they return, so no
// device, clock or database is needed. Most tests loop over a table and print the failing case.
// The trimmed-mean test is a round trip: fLine writes result lines, FReadings collects and
// averages them, and readGroup parses the averaged line back into numbers. FReadings is the one
// object here that keeps state: add gathers readings and mean uses them up.
TEST(VqCommandsTest, SerialNumbersGiveTheUnitNames) {
    // The last two digits of the serial number form the second part, the rest the first, padded to
    // two digits: 307 splits into 03 and 07, 12345 into 123 and 45.
    const std::vector<std::tuple<unsigned, std::string, std::string>> cases = {
        {307, "MND-03-07", "VQ-03-07"}, {12345, "MND-123-45", "VQ-123-45"}, {5, "MND-00-05", "VQ-00-05"}};
    for (const auto& [serial, analyser, veqtal] : cases) {
        EXPECT_EQ(vqcmd::analyserName(serial), analyser);
        EXPECT_EQ(vqcmd::veqtalUnitName(serial), veqtal);
        EXPECT_EQ(vqcmd::veqtalNameOfAnalyser(analyser), veqtal);
    }
    EXPECT_EQ(vqcmd::veqtalNameOfAnalyser("mnd-03-07"), "");
    EXPECT_EQ(vqcmd::veqtalNameOfAnalyser(""), "");
    bool ok = false;
    EXPECT_EQ(vqcmd::analyserNameOfVeqtal("VQ-03-07", &ok), "MND-03-07");
    EXPECT_TRUE(ok);
    // A name that is already the analyser's passes unchanged with ok true. An unknown one also
    // comes back unchanged, so only ok tells the two apart.
    EXPECT_EQ(vqcmd::analyserNameOfVeqtal("MND-03-07", &ok), "MND-03-07");
    EXPECT_TRUE(ok);
    EXPECT_EQ(vqcmd::analyserNameOfVeqtal("XY-1", &ok), "XY-1");
    EXPECT_FALSE(ok);
}

TEST(VqCommandsTest, ParameterAnswersAreReadOnlyForTheirParameter) {
    EXPECT_EQ(vqcmd::readParameter(476), "134 476");
    EXPECT_EQ(vqcmd::writeParameter(477, "57.5"), "134 477 57.5");
    EXPECT_EQ(vqcmd::unsignedParameterAnswer("135 476 4129", 476), 4129u);
    EXPECT_EQ(vqcmd::unsignedParameterAnswer("135 476 4129\r", 476), 4129u);
    // 4760 begins with 476, so comparing only the start of the answer would accept another
    // parameter's value.
    EXPECT_FALSE(vqcmd::unsignedParameterAnswer("135 4760 1", 476));
    EXPECT_FALSE(vqcmd::unsignedParameterAnswer("135 9 x", 9));
    EXPECT_FALSE(vqcmd::unsignedParameterAnswer("135 9 -4", 9));
    EXPECT_FALSE(vqcmd::unsignedParameterAnswer("135 9", 9));
    EXPECT_EQ(vqcmd::parameterAnswer("135 477 57.5", 477), "57.5");
}

TEST(VqCommandsTest, LedOverdriveLooksAtTheFitLedsOnly) {
    struct Case {
        const char* line;
        int firmware;
        std::optional<bool> overdriven;
    };
    // A usable answer is 135 13 and eight values. Reaching the limit already counts as overdriven:
    // 254 does at firmware 190, 253 does not. An unusable answer gives nullopt, which must stay
    // distinct from false.
    const std::vector<Case> cases = {
        {"135 13 10 20 30 40 50 255 60 70", 200, false},   // LED 5 is not looked at
        {"135 13 10 20 30 40 50 60 70 199", 189, true},    // old firmware: limit 199
        {"135 13 10 20 30 40 50 60 70 253", 190, false},   // new firmware: limit 254
        {"135 13 10 20 254 40 50 60 70 80", 190, true},
        {"135 13 10 20 30 40 50 60 70", 190, std::nullopt},  // nine values
        {"135 12 10 20 30 40 50 60 70 80", 190, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(vqcmd::ledOverdriven(c.line, c.firmware), c.overdriven) << c.line;
}

TEST(VqCommandsTest, MeasuringTimesAndTrimClasses) {
    EXPECT_EQ(vqcmd::tenths(1.26), 13);
    EXPECT_EQ(vqcmd::tenths(1.24), 12);
    EXPECT_EQ(vqcmd::tenths(0.0), 0);
    // A setting of any size stays within int; not-a-number is 0.
    EXPECT_EQ(vqcmd::tenths(1e300), std::numeric_limits<int>::max());
    // Converting a double outside the range of int is undefined in C++, so the value has to be
    // limited before the cast.
    EXPECT_EQ(vqcmd::tenths(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(vqcmd::tenths(std::nan("")), 0);
    const std::vector<std::pair<int, int>> trims = {{1, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {20, 2}};
    for (const auto& [count, trim] : trims) EXPECT_EQ(vqcmd::trimClassOf(count), trim) << count;
    EXPECT_EQ(vqcmd::brightnessText(57.5), "57.5");
    EXPECT_EQ(vqcmd::brightnessText(12.3456789), "12.3457");
    // Seven seconds as a fraction of a day. Six significant digits, as in brightnessText, would
    // shorten this to 46000.5 and lose them; the text must read back as the identical double.
    const double time = 46000.5 + 7.0 / 86400.0;
    EXPECT_EQ(std::stod(vqcmd::exactNumberText(time)), time);
}

// The eight values rise by one from v, so fLine(5) carries 5 to 12 and a mean's last value must be
// its first plus 7.
std::string fLine(double v) {
    std::string line = "555 C1 46000.5 C4";
    for (int i = 0; i < 8; ++i) line += " " + vqcmd::numberText(v + i);
    return line + " C5 21.5";
}

TEST(VqCommandsTest, TheTrimmedMeanDropsTheLowestAndHighestReadings) {
    struct Case {
        std::vector<double> readings;  // first value of each reading (the others follow it)
        int trimClass;
        double mean;  // of the first values kept
    };
    const std::vector<Case> cases = {
        {{5, 3, 4, 6}, 0, 4.5},               // no trimming: all four
        {{5, 3, 4, 6, 100}, 1, 5.0},          // drops 3 and 100
        {{9, 1, 5, 5, 7, 100, 0, 6}, 2, 5.75},  // drops 0, 1 and 9, 100
        {{5, 3, 4, 6}, 2, 4.5},               // too few for two: one at each end
        {{5, 3}, 1, 4.0},                     // two readings: no middle to keep, both count
        {{7}, 2, 7.0},
    };
    for (const Case& c : cases) {
        vqcmd::FReadings readings;
        for (double v : c.readings) readings.add(fLine(v));
        // fLine(0) only lends its text: its own values 0 to 7 are replaced, not averaged in. The
        // single reading 7 therefore gives 7.0, not 3.5.
        const std::string mean = readings.mean(fLine(0), c.trimClass);
        const auto values = vqcmd::readGroup(mean, " C4 ");
        ASSERT_TRUE(values) << mean;
        EXPECT_DOUBLE_EQ((*values)[0], c.mean) << c.trimClass;
        EXPECT_DOUBLE_EQ((*values)[7], c.mean + 7.0);
        EXPECT_NE(mean.find(" C5 21.5"), std::string::npos) << mean;  // the rest of the line stays
        EXPECT_EQ(readings.count(), 0u);
    }
    vqcmd::FReadings readings;
    readings.add("555 C1 1 C4 1 2 3");  // fewer than eight values: not taken
    EXPECT_EQ(readings.count(), 0u);
    readings.add(fLine(1));
    // A line without the group comes back unchanged, but the collected reading is still dropped,
    // so it cannot leak into the next mean.
    EXPECT_EQ(readings.mean("555 no group", 0), "555 no group");
    EXPECT_EQ(readings.count(), 0u);
}

TEST(VqCommandsTest, GroupsOfTheResultLines) {
    const std::string f0 = "555 C1 46000.25 C7 -1 -2 -3 -4 -5 -6 -7 -8 C5 20";
    EXPECT_EQ(vqcmd::buildC3Group(7, f0), "C37 46000.25 C7 -1 -2 -3 -4 -5 -6 -7 -8");
    EXPECT_EQ(vqcmd::buildC3Group(10, f0), "");
    EXPECT_EQ(vqcmd::buildC3Group(7, "555 C7 1 2 3 4 5 6 7 8"), "");
    EXPECT_EQ(vqcmd::buildC3Group(9, f0), "");
    double values[8];
    EXPECT_TRUE(vqcmd::readNegatedGroup(f0, " C7 ", values));
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[7], 8.0);
    EXPECT_FALSE(vqcmd::readNegatedGroup("555 C9 1 2 3 4 5 6 7", " C9 ", values));
    // std::string::find reports an empty tag at position 0, so it needs refusing explicitly.
    EXPECT_FALSE(vqcmd::readNegatedGroup(f0, "", values));
    // A malformed number, or one glued to the next field, is refused, not read as two.
    for (const char* bad : {"555 C9 1 2 3 4 5 6 7 8..5 C5 1", "555 C9 1 2 3 4 5 6 7 8C5 1"}) {
        EXPECT_FALSE(vqcmd::readNegatedGroup(bad, " C9 ", values)) << bad;
        vqcmd::FReadings readings;
        // Offset 4 is just past "555 ", so this turns C9 into C4, the group FReadings takes.
        readings.add(std::string(bad).replace(4, 2, "C4"));
        EXPECT_EQ(readings.count(), 0u) << bad;
    }
}

TEST(VqCommandsTest, TheDataLineHasTheFResultAtItsHead) {
    EXPECT_EQ(vqcmd::assembleDataLine({"C37 1 C7 2", "555 C1 3 C4 4", "C39 5 C9 6"}, 1),
              "555 C1 3 C4 4 C37 1 C7 2 C39 5 C9 6 C36 1");
    // Without a 555 line the head is empty, and the separating space stays in front.
    EXPECT_EQ(vqcmd::assembleDataLine({"C37 1 C7 2"}, 0), " C37 1 C7 2 C36 0");
}

}  // namespace
