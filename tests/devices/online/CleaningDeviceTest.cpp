// The cleaning unit and the pump on a real link: the simulated analyser, and a scripted
// instrument on a pseudo-terminal pair for the retry and the answers it must pass over.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "comm/Connection.h"
#include "comm/DemoConnection.h"
#include "comm/PtyPair.h"
#include "devices/frame/DeviceLink.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineDemoConnection.h"
#include "support/TempDir.h"

using testsupport::waitFor;

namespace {

std::atomic<std::uint32_t> fakeNow{1000};
std::uint32_t fakeTick() { return fakeNow; }

// A link on the simulated analyser (piston travel 200 ms), or on a serial line.
std::unique_ptr<DeviceLink> demoLink(int travelMs = 200) {
    auto link = std::make_unique<DeviceLink>(
        [travelMs](const std::string& text, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
            serial = nullptr;
            if (text.find("name:DEMO") != std::string::npos)
                return std::unique_ptr<CConnectionInterface>(COnlineDemoConnectionFactory("yxo", nullptr, travelMs).create());
            auto line = std::make_unique<RS232Connection>();
            serial = line.get();
            return line;
        },
        [](bool) { return std::vector<std::string>{}; }, nullptr);
    return link;
}

int waitForStatus(CCleaningDevice& unit, int boundMs = testsupport::kEventBoundMs) {
    int status = CCleaningDevice::kPending;
    waitFor([&] { return (status = unit.getStatus()) != CCleaningDevice::kPending; }, boundMs);
    return status;
}

}  // namespace

TEST(CleaningDeviceTest, ThePistonOfTheSimulatedAnalyserMovesAndReportsItsPosition) {
    auto link = demoLink();
    ASSERT_TRUE(link->open("name:DEMO;baudrate:19200"));
    CCleaningDevice unit(link.get(), 71000, 1);
    EXPECT_EQ(unit.getStatus(), 1);  // taken to be up, nothing sent

    EXPECT_TRUE(unit.lowerPiston(true));
    EXPECT_EQ(unit.getStatus(), CCleaningDevice::kPending);
    EXPECT_FALSE(unit.raisePiston());  // refused while pending
    EXPECT_EQ(waitForStatus(unit), 0);
    EXPECT_GE(unit.getLastDuration(), 150u);
    EXPECT_LT(unit.getLastDuration(), 5000u);

    EXPECT_TRUE(unit.raisePiston());
    EXPECT_TRUE(unit.lowerPiston(true));  // a lowering replaces the pending raise at once
    EXPECT_EQ(waitForStatus(unit), 0);
    EXPECT_TRUE(unit.raisePiston());
    EXPECT_EQ(waitForStatus(unit), 1);
}

TEST(CleaningDeviceTest, ATimeOutAnswerIsRetriedOnceAndOtherLinesArePassedOver) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    std::atomic<int> raises{0};
    std::atomic<bool> answerNow{false};
    testsupport::ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, testsupport::ScriptedPeer& p) {
        if (line == "504 1") {
            ++raises;
            p.send("501 1\r505 4\r");
        } else if (line == "504 0") {
            answerNow = true;
        }
    });
    auto link = demoLink();
    ASSERT_TRUE(link->open(makeConnectionText(pair.programEnd(), 19200)));
    CCleaningDevice unit(link.get(), 71000, 1);
    ASSERT_TRUE(unit.raisePiston());
    // The first "505 4" sends the command again; the second completes it with status 4.
    EXPECT_EQ(waitForStatus(unit), 4);
    EXPECT_EQ(raises.load(), 2);

    // The unit's time: from the send to the answer, on its own clock.
    CCleaningDevice timed(link.get(), 71000, 1, &fakeTick);
    fakeNow = 1000;
    ASSERT_TRUE(timed.lowerPiston(true));
    ASSERT_TRUE(waitFor([&] { return answerNow.load(); }));
    fakeNow = 1000 + 12300;
    peer.send("505 9\r");
    EXPECT_EQ(waitForStatus(timed), 4);  // an unknown status reads as a time-out
    EXPECT_EQ(timed.getLastDuration(), 12300u);
}

TEST(CleaningDeviceTest, ThePumpSwitchesAndKeepsItsRunTime) {
    auto link = demoLink();
    CPumpDevice withoutLink(nullptr, &fakeTick);
    EXPECT_FALSE(withoutLink.switchOn());
    ASSERT_TRUE(link->open("name:DEMO;baudrate:19200"));
    CPumpDevice pump(link.get(), &fakeTick);
    EXPECT_TRUE(pump.switchOff());  // off without on: no run time
    EXPECT_EQ(pump.getLastRunTime(), 0u);
    fakeNow = 5000;
    EXPECT_TRUE(pump.switchOn());
    fakeNow = 7500;
    EXPECT_TRUE(pump.switchOff());
    EXPECT_EQ(pump.getLastRunTime(), 2500u);
}

TEST(CleaningDeviceTest, ACommandWhoseAnswerNeverComesIsGivenUpAndThePistonMovesAgain) {
    auto link = demoLink(600000);  // the answer would take ten minutes
    ASSERT_TRUE(link->open("name:DEMO;baudrate:19200"));
    CCleaningDevice unit(link.get(), 71000, 1);
    EXPECT_TRUE(unit.lowerPiston(true));
    EXPECT_EQ(unit.getStatus(), CCleaningDevice::kPending);
    EXPECT_FALSE(unit.raisePiston());
    unit.abandon();
    EXPECT_EQ(unit.getStatus(), 4);
    EXPECT_TRUE(unit.raisePiston());
    EXPECT_EQ(unit.getStatus(), CCleaningDevice::kPending);
}
