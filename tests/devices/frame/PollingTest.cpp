// A page's poll: ticks on the event loop, a tick nested in a running one skipped (or run, for a
// poll that lets nested ticks run), a step run as a tick guarded like one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <stdexcept>

#include "devices/frame/Polling.h"

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Runs the event loop until `done` or 5 s.
template <class Done>
bool loopUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct Case {
    const char* name;
    Polling::NestedTicks nested;
    int nestedRuns;
};

class PollingTest : public ::testing::TestWithParam<Case> {};

TEST_P(PollingTest, ATickNestedInARunningOneIsSkippedUnlessThePollLetsItRun) {
    (void)app();
    Polling polling(5, GetParam().nested);
    int outer = 0, nested = 0;
    bool inside = false;
    polling.startPolling(polling.period(), [&] {
        if (inside) {
            ++nested;
            return;
        }
        ++outer;
        if (outer > 1) return;
        // A dialog's loop inside the first tick: the timer fires under it.
        inside = true;
        QElapsedTimer spell;
        spell.start();
        while (spell.elapsed() < 60) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        inside = false;
    });
    EXPECT_TRUE(polling.active());
    ASSERT_TRUE(loopUntil([&] { return outer >= 2; }));
    EXPECT_EQ(nested > 0 ? 1 : 0, GetParam().nestedRuns);
    polling.stop();
    EXPECT_FALSE(polling.active());
}

INSTANTIATE_TEST_SUITE_P(Polls, PollingTest,
                         ::testing::Values(Case{"NestedSkipped", Polling::NestedTicks::Skipped, 0},
                                           Case{"NestedRun", Polling::NestedTicks::Run, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Polling, AStepRunAsATickKeepsTheTimersTicksOutAndAThrowingTickLeavesTheGuard) {
    (void)app();
    Polling polling(5);
    int ticks = 0;
    bool throwing = true;
    polling.startPolling(5, [&] {
        ++ticks;
        if (throwing) throw std::runtime_error("broken line");
    });
    // The throwing tick leaves the poll: the next tick runs.
    EXPECT_THROW(polling.runAsTick([&] { ++ticks; throw std::runtime_error("step"); }), std::runtime_error);
    EXPECT_FALSE(polling.insideTick());
    throwing = false;
    int before = ticks;
    polling.runAsTick([&] {
        EXPECT_TRUE(polling.insideTick());
        before = ticks;
        QElapsedTimer spell;
        spell.start();
        while (spell.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(ticks, before);  // no timer tick under the step
    });
    EXPECT_TRUE(loopUntil([&] { return ticks > before; }));
    // A new period applies to the running poll.
    polling.setPeriod(1000);
    EXPECT_EQ(polling.period(), 1000);
}

}  // namespace
