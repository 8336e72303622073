/*
 * Drives the timers from a hand-set tick value, so elapsed times are exact. Tests change g_now and
 * the timers read it through fakeTick. The day clock is instead given its ticks as an argument and
 * has to be reset first, as its starting point is shared state.
 */
#include "services/Timer.h"

#include <gtest/gtest.h>

namespace {

std::uint32_t g_now = 0;
std::uint32_t fakeTick() { return g_now; }

TEST(TimerTest, StopwatchAndCountdown) {
    g_now = 1000;
    CWin32Timer t(&fakeTick);
    EXPECT_EQ(t.stop(), 0u);
    t.start();
    g_now = 1250;
    EXPECT_EQ(t.stop(), 250u);
    EXPECT_EQ(t.stop(), 0u);

    t.startCountdown(1000);
    g_now += 400;
    EXPECT_EQ(t.getRemaining(), 600u);
    g_now += 600;
    EXPECT_EQ(t.getRemaining(), 0u);
    g_now -= 500;  // the countdown has ended: the clock is not looked at again
    EXPECT_EQ(t.getRemaining(), 0u);
}

TEST(TimerTest, IntervalsAcrossTheWrapOfTheTickCounter) {
    g_now = 4294967000u;
    CTimer t(&fakeTick);
    t.startCountdown(1000);
    g_now = 500;
    // 296 ticks up to the wrap at 4294967296, plus 500 after it.
    EXPECT_EQ(t.getRemaining(), 204u);  // 796 ms elapsed
    t.start();
    g_now = 4294967000u;
    // A second start replaces the first, so counting begins anew here.
    t.start();
    g_now = 500;
    EXPECT_EQ(t.stop(), 796u);
}

TEST(TimerTest, DayClockStartsAt1970AndAdvancesWithTheTicks) {
    resetMonotonicDayClock();
    EXPECT_DOUBLE_EQ(monotonicDayClockAt(4000000000u), 25569.0);
    // Six hours of ticks are a quarter of a day.
    EXPECT_DOUBLE_EQ(monotonicDayClockAt(4000000000u + 6u * 3600u * 1000u), 25569.25);
    resetMonotonicDayClock();
    double a = monotonicDayClock();
    EXPECT_GE(monotonicDayClock(), a);
}

}  // namespace
