// A page's poll: ticks on the event loop, and a step run as a tick kept apart from the timer's
// ticks both ways, also when one throws.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <stdexcept>

#include "devices/frame/FrameFakes.h"
#include "devices/frame/Polling.h"

namespace {

using framefakes::loopUntil;

QCoreApplication& app() { return framefakes::coreApp(); }

// A dialog's loop: the events of a short spell.
void spell(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(Polling, AStepRunAsATickAndTheTimersTicksKeepOutOfEachOther) {
    (void)app();
    Polling polling(5);
    int ticks = 0, steps = 0;
    bool nestStep = false;
    polling.startPolling(polling.period(), [&] {
        ++ticks;
        if (!nestStep) return;
        // Another timer's tick inside this one runs the page's step: it waits for its own turn.
        nestStep = false;
        polling.runAsTick([&] { ++steps; });
    });
    EXPECT_TRUE(polling.active());
    nestStep = true;
    ASSERT_TRUE(loopUntil([&] { return ticks >= 2; }));
    EXPECT_EQ(steps, 0);

    // No timer tick under a step, also when the step opens a dialog's loop.
    polling.runAsTick([&] {
        EXPECT_TRUE(polling.insideTick());
        const int before = ticks;
        spell(50);
        EXPECT_EQ(ticks, before);
        ++steps;
    });
    EXPECT_EQ(steps, 1);
    const int after = ticks;
    EXPECT_TRUE(loopUntil([&] { return ticks > after; }));

    // A step that throws leaves the poll: the next one runs.
    EXPECT_THROW(polling.runAsTick([] { throw std::runtime_error("broken line"); }), std::runtime_error);
    EXPECT_FALSE(polling.insideTick());
    polling.runAsTick([&] { ++steps; });
    EXPECT_EQ(steps, 2);

    polling.setPeriod(1000);
    EXPECT_EQ(polling.period(), 1000);
    polling.stop();
    EXPECT_FALSE(polling.active());
}

}  // namespace
