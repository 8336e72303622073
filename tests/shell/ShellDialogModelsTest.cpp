// The logic of the autostart countdown and of the alarm log's entries.

#include <gtest/gtest.h>

#include "shell/ShellDialogModels.h"

// tick() returns true on the tenth call alone; ticks 11 and 12 give false and leave remaining() at
// 0.
TEST(ShellDialogModels, TheCountdownStartsOnceOnTheTenthTickUnlessCancelled) {
    CAutostartCountdown countdown;
    std::vector<int> due;
    for (int tick = 1; tick <= 12; ++tick) {
        if (countdown.tick()) due.push_back(tick);
    }
    EXPECT_EQ(due, std::vector<int>{10});
    EXPECT_EQ(countdown.remaining(), 0u);

    // The cancel comes before the tick of the same number: with cancelAt 9, eight ticks have run,
    // and ticks 9 to 12 must not start anything.
    for (int cancelAt = 1; cancelAt <= 9; ++cancelAt) {
        CAutostartCountdown c;
        bool started = false;
        for (int tick = 1; tick <= 12; ++tick) {
            if (tick == cancelAt) c.cancel();
            started = started || c.tick();
        }
        EXPECT_FALSE(started) << cancelAt;
    }
}

TEST(ShellDialogModels, AlarmLogEntriesAreSeparatedAndColoured) {
    const double when = 45000.5;  // 1923-03-13 12:00
    CAlerterLog log(false);
    // A leading "BLUE" is a colour mark: it sets the colour and is cut from the text.
    CAlerterLog::Entry first = log.add("BLUEDone", nullptr, when);
    EXPECT_EQ(first.colour, CAlerterLog::Blue);
    EXPECT_EQ(first.text.find("\r\n\r\n"), std::string::npos);
    EXPECT_NE(first.text.find("\r\nDone"), std::string::npos);
    EXPECT_EQ(first.text.find("BLUE"), std::string::npos);
    std::string detail = "pump 2";
    CAlerterLog::Entry second = log.add("Alarm", &detail, when);
    EXPECT_EQ(second.colour, CAlerterLog::Red);
    // An entry after an unacknowledged one begins with an empty line; the first entry, and the
    // first after acknowledge(), has none.
    EXPECT_EQ(second.text.rfind("\r\n\r\n", 0), 0u);
    EXPECT_NE(second.text.find("Alarm: pump 2"), std::string::npos);
    EXPECT_EQ(log.add("End of alarm", nullptr, when).colour, CAlerterLog::Blue);
    log.acknowledge();
    EXPECT_EQ(log.add("Again", nullptr, when).text.find("\r\n\r\n"), std::string::npos);

    // A log made with true keeps its entries black, with or without the mark.
    CAlerterLog titled(true);
    EXPECT_EQ(titled.add("Alarm", nullptr, when).colour, CAlerterLog::Black);
    EXPECT_EQ(titled.add("BLUEx", nullptr, 0.0).colour, CAlerterLog::Black);
}

TEST(ShellDialogModels, PlaceholdersAreFilledInOrder) {
    // Each call fills the first placeholder left: the inner one gives "wd" (%s), the outer one
    // then puts in COM3.
    EXPECT_EQ(fillPlaceholder(fillPlaceholder("\"%s\" (%s)", "wd"), "COM3"), "\"wd\" (COM3)");
    EXPECT_EQ(fillPlaceholder("in %u seconds", "10"), "in 10 seconds");
    // A percent sign followed by a space is no placeholder, so the text comes back unchanged.
    EXPECT_EQ(fillPlaceholder("100% sure", "x"), "100% sure");
}
