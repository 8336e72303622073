// The device information the main frame shows, and the observer that reports a silent device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/frame/DeviceInfo.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "services/ZynLanguageFormatter.h"

namespace {

// Checks how device information is rendered as status text and when a silent device is reported.
// The observer under test reads its time from a hand-set tick, so seconds of silence pass without
// waiting, and it passes what it gets on to a recorder whose lists the test compares. The
// rendering tests need no clock: they build values directly and compare the whole text, leading
// blank included.
std::uint32_t g_tick = 0;
std::uint32_t fakeTick() { return g_tick; }

struct Recorder : CZynOnlineDeviceObserverInterface {
    void onDeviceMessage(int, const std::string&, const std::string& text) override { messages.push_back(text); }
    // Rendered during the call, so only the text is kept, not the pointer; info must not be null
    // here.
    void onDeviceInfo(DeviceInfo* info) override { infos.push_back(info->render(*info)); }
    void onConnectionState(CZynMFCOnlineDeviceInterface*, int state, const std::string&, const std::string&) override {
        states.push_back(state);
    }
    std::vector<std::string> messages, infos;
    std::vector<int> states;
};

TEST(TimedObserverTest, SilenceGivesOneEmptyDeviceInfo) {
    // 1296 ticks before the 32-bit wrap: the second step of the loop goes from 4294967000 to 704,
    // so elapsed time must come from an unsigned difference.
    g_tick = 4294966000u;  // wraps during the test
    Recorder r;
    CTimedOnlineDeviceObserver t(&r, &fakeTick);
    for (int i = 0; i < 5; ++i) {
        g_tick += 1000;
        t.onDeviceMessage(0, "wd", "WD-1");
        t.checkSilence();
    }
    EXPECT_TRUE(r.infos.empty());
    // 3100 ticks after the last message one empty info is due.
    g_tick += 3100;
    t.checkSilence();
    ASSERT_EQ(r.infos.size(), 1u);
    EXPECT_EQ(r.infos[0], "");
    // Only 2900 since that report, though 6000 since the last message: the wait restarts with each
    // report.
    g_tick += 2900;
    t.checkSilence();
    EXPECT_EQ(r.infos.size(), 1u);
    // Now 3100 since the first report, so a second is due; had the connection state restarted the
    // wait, it would not come.
    g_tick += 200;
    t.onConnectionState(nullptr, 1, "wd", "");  // does not count as a sign of life
    t.checkSilence();
    EXPECT_EQ(r.infos.size(), 2u);
    EXPECT_EQ(r.states, (std::vector<int>{1}));
    EXPECT_EQ(r.messages.size(), 5u);

    // With no observer to forward to, both the message and the overdue silence must pass without a
    // crash.
    CTimedOnlineDeviceObserver alone(nullptr, &fakeTick);
    alone.onDeviceMessage(0, "wd", "x");
    g_tick += 5000;
    alone.checkSilence();
}

TEST(DeviceInfoTest, RendersOnlyTheGivenValues) {
    std::string status = "measuring";
    std::string note = "calibrated";
    std::string empty;
    // Day 45361 is 10 March 2024 and the fraction .5 is noon; 120 l/h divided by 60 gives 2.0
    // l/min. A negative voltage, a zero time and an empty string add no text.
    struct Case { DeviceInfo info; const char* text; } cases[] = {
        {DeviceInfo(), ""},
        {DeviceInfo(12.34, 45361.5), " 12.3 V 12:00:00"},
        {DeviceInfo(&status), " [measuring]"},
        {DeviceInfo(&empty), ""},
        {DeviceInfo(120.0), " 120.0 l/h (2.0 l/min)"},
        {DeviceInfo(51600.0), " 51600.0 l/h (860.0 l/min)"},  // fixed notation, whatever the size
        {DeviceInfo(45361.0, &note), " 03/10/2024: calibrated"},  // the language's short date
        {DeviceInfo(-1.0, 0.0, &status), " [measuring]"},
    };
    for (auto& c : cases) EXPECT_EQ(c.info.render(c.info), c.text) << c.text;
    DeviceInfo copy = cases[1].info;
    EXPECT_EQ(copy.render(copy), " 12.3 V 12:00:00");
}

// The status bar's numbers take the decimal sign of the program's language, whatever the
// system's locale (the tests' process has the C locale).
TEST(DeviceInfoTest, NumbersTakeTheDecimalSignOfTheProgramsLanguage) {
    std::string status = "measuring";
    // Built once, before any language is set: the same objects must give both texts, so the
    // decimal sign is chosen when rendering.
    DeviceInfo battery(12.5, 45361.5, &status), flow(120.0);
    struct Case {
        const char* language;
        const char* battery;
        const char* flow;
    };
    for (const Case& c : {Case{"Deutsch", " 12,5 V 12:00:00 [measuring]", " 120,0 l/h (2,0 l/min)"},
                          Case{"English", " 12.5 V 12:00:00 [measuring]", " 120.0 l/h (2.0 l/min)"}}) {
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        EXPECT_EQ(battery.render(battery), c.battery);
        EXPECT_EQ(flow.render(flow), c.flow);
    }
    ZynLanguageFormatter::destroyInstance();
}

}  // namespace
