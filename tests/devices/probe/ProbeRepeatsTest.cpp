// Which sound line of the probe repeats a damaged one, and when a repeat counts as not coming.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm/LineCodec.h"
#include "devices/probe/ProbeRepeats.h"

namespace {

// A line's text with the checksum field of `sentAs` (the text the probe computed it over).
std::string withFieldOf(const std::string& text, const std::string& sentAs) {
    char field[8];
    std::snprintf(field, sizeof field, " P%02X", linecodec::byteSum(sentAs));
    return text + field;
}

}  // namespace

// The time field, where the damaged line's can be read, must be the repeat's: a newer line whose
// text is as near to the damaged one as its repeat would be is another line.
TEST(ProbeRepeatsTest, ASoundLineRepeatsADamagedOneOnlyWithItsTime) {
    const std::string sent = "555 C1 45000.50 C2 1.23 C3 20.5";
    const std::string newer = "555 C1 45000.51 C2 1.22 C3 20.5";  // the same byte sum
    ASSERT_EQ(linecodec::byteSum(sent), linecodec::byteSum(newer));
    struct Case {
        std::string damaged;
        std::string sound;
        bool repeat;
    } cases[] = {
        {withFieldOf(sent, sent + "x"), sent, true},                        // the field hit
        {withFieldOf("555 C1 45000.50 C2 1.2# C3 20.5", sent), sent, true},  // a value hit
        {withFieldOf("555 C1 45000.50 C2 1.2# C3 20.5", sent), newer, false},
        {withFieldOf("555 C1 4500#.50 C2 1.23 C3 20.5", sent), sent, true},  // no time to read
        {withFieldOf("555 C1 45000.57 C2 1.23 C3 20.5", sent), sent, false},  // a time hit reads wrong
    };
    for (const Case& c : cases) EXPECT_EQ(ProbeRepeats::repeats(c.sound, c.damaged), c.repeat) << c.damaged << " / " << c.sound;
    EXPECT_EQ(ProbeRepeats::lineTime("555 C1 45000.5 C2 1"), 45000.5);
    EXPECT_EQ(ProbeRepeats::lineTime("555 C1 45000.5x C2 1"), std::nullopt);
    EXPECT_EQ(ProbeRepeats::lineTime("555 C2 1"), std::nullopt);
}

// While the measurement goes on, a damaged line's repeat counts as not coming only after both
// kLinesAfter further lines and kWaitMs; its repeat settles it, a newer line does not.
TEST(ProbeRepeatsTest, ARepeatCountsAsNotComingAfterTenLinesAndTenSeconds) {
    const std::string damaged = "555 C1 45000.5 C2 1 P00";
    struct Case {
        unsigned linesAfter;
        std::uint32_t ms;
        bool overdue;
    } cases[] = {
        {ProbeRepeats::kLinesAfter - 1, 10 * ProbeRepeats::kWaitMs, false},
        {10 * ProbeRepeats::kLinesAfter, ProbeRepeats::kWaitMs - 1, false},
        {ProbeRepeats::kLinesAfter, ProbeRepeats::kWaitMs, true},
    };
    for (const Case& c : cases) {
        ProbeRepeats repeats;
        repeats.damaged(damaged, 0xFFFFF000u);  // the tick count wraps meanwhile
        for (unsigned i = 0; i < c.linesAfter; ++i) repeats.sound("555 C1 45001." + std::to_string(i) + " C2 1");
        EXPECT_EQ(repeats.overdue(0xFFFFF000u + c.ms), c.overdue ? std::vector<std::string>{damaged} : std::vector<std::string>{})
            << c.linesAfter << " lines, " << c.ms << " ms";
        EXPECT_EQ(repeats.owed(), !c.overdue);
    }
    ProbeRepeats repeats;
    repeats.damaged(damaged, 0);
    repeats.damaged("555 C1 45000.6 C2 2 P00", 0);
    repeats.sound("555 C1 45000.5 C2 1");
    EXPECT_EQ(repeats.takeAll(), std::vector<std::string>{"555 C1 45000.6 C2 2 P00"});
    EXPECT_FALSE(repeats.owed());
}
