// The handheld controls against their simulated handhelds and a scripted handheld on a socat
// pseudo-terminal pair: identification, polling, the clock, a lost line and the settings file.

#include <atomic>
#include <chrono>
#include <cstdio>

#include "HandheldTestSupport.h"
#include "comm/Connection.h"
#include "devices/kit/InstrumentClock.h"
#include "platform/Tick.h"
#include "services/ZynDeviceSetting.h"

using namespace handheldtest;
using testsupport::LinkedPty;
using testsupport::PtyPair;
using testsupport::ScriptedPeer;

TEST_F(HandheldTest, TheSimulatedHandheldsAreIdentifiedAndPolled) {
    struct Case {
        const hhcmd::Family& family;
        const char* unitName;
        const char* datasets;
        const char* title;
    };
    const Case cases[] = {
        {hhcmd::wendrik(), "WD-12-345", "Datasets in Wendrik: 24", "Wendrik control [WD-12-345]"},
        {hhcmd::gowrin(), "GW-1000-999", "Datasets in Gowrin: 24", "Gowrin Control [GW-1000-999]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitName);
        setUnitType(c.family.unitCode);
        observer = ObserverLog();
        make(c.family);
        EXPECT_TRUE(page().view().getBatteryText().empty());  // nothing shown before the identification
        page().choosePort("DEMO");
        ASSERT_TRUE(polled());
        EXPECT_EQ(control->getUnitName(), c.unitName);
        EXPECT_EQ(page().view().getDatasetsText(), c.datasets);
        EXPECT_EQ(page().view().getTitle(), c.title);
        EXPECT_EQ(page().view().getStatusText(), "Status: connected");
        EXPECT_GE(page().status().battery, 3.6);
        EXPECT_GT(page().status().deviceClock, 25569.0);
        ASSERT_FALSE(observer.voltages.empty());
        EXPECT_TRUE(observer.reported(2, ""));
        EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), c.unitName);
        // The simulated handheld is never remembered as the port, but the port box shows it.
        EXPECT_EQ(control->getComPort(), "");
        EXPECT_EQ(page().getPortList().back(), "DEMO");
        control.reset();
    }
}

TEST_F(HandheldTest, TheDeviceTypeWordDecidesAndAnotherFamilyIsReportedWithItsPort) {
    struct Case {
        const char* deviceType;
        const char* unitType;
        const char* unitName;  // "" for another family
    };
    const Case cases[] = {
        {"8192", "wd", "WD-12-345"}, {"24576", "gw", ""}, {"4097", "mnd", ""}, {"0", "kv", ""}, {"801", "jx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitType);
        PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        ScriptedHandheld handheld;
        handheld.deviceType = c.deviceType;
        ScriptedPeer peer(pair.deviceEnd(), handheld.script());
        observer = ObserverLog();
        make();
        page().choosePort(pair.programEnd());
        if (*c.unitName) {
            ASSERT_TRUE(polled());
            EXPECT_EQ(control->getUnitName(), c.unitName);
            EXPECT_EQ(page().status().records, 7u);
            EXPECT_EQ(page().status().parameter4, 0);
            EXPECT_FALSE(control->hasFeature(1));  // option word read, not negative
            // A handheld found becomes the remembered port.
            EXPECT_EQ(control->getComPort(), pair.programEnd());
        } else {
            ASSERT_TRUE(spin([&] { return observer.reported(0, c.unitType); }));
            EXPECT_EQ(observer.reports.back().unitText, pair.programEnd());
            EXPECT_EQ(control->getConnectionState(), 3);
            EXPECT_FALSE(page().isConnected());
            EXPECT_FALSE(sent(peer, "134 9"));
        }
        control.reset();
    }
}

TEST_F(HandheldTest, ASilentHandheldGetsASecondHelloAndTheSearchGoesOn) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedHandheld handheld;
    handheld.answersHello = false;
    ScriptedPeer peer(pair.deviceEnd(), handheld.script());
    // On the test clock, whose time passes only while the program waits (and as the test's
    // waits move it on).
    make(hhcmd::wendrik(), testClock);
    // The window stays responsive while the handheld is searched: the connection returns at
    // once, not after the 1.6 s wait for the hello.
    const std::uint32_t before = framefakes::TestClock::now();
    page().choosePort(pair.programEnd());
    EXPECT_LT(framefakes::TestClock::now() - before, 1600u);
    ASSERT_TRUE(spin([&] {
        int hellos = 0;
        for (const std::string& l : peer.lines()) hellos += l == "000";
        return hellos >= 3;  // the first, the retry, then the next round of the search
    }));
    EXPECT_FALSE(page().isConnected());
    EXPECT_EQ(control->getConnectionState(), 1);
    EXPECT_FALSE(sent(peer, "134 476"));
    // No feature is offered before the handheld is identified.
    EXPECT_FALSE(control->hasFeature(1));
}

TEST_F(HandheldTest, GarbledAnswersDuringTheIdentificationNeverNameAWrongUnit) {
    struct Case {
        int garbled;  // answers garbled per query, -1 all
        bool identified;
    };
    for (const Case c : {Case{3, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.garbled);
        PtyPair pair;
        ASSERT_TRUE(pair.ok()) << "socat";
        ScriptedHandheld handheld;
        handheld.garbled = c.garbled;
        ScriptedPeer peer(pair.deviceEnd(), handheld.script());
        observer = ObserverLog();
        iniStore()->setParam("unitname", Variant(""));
        // Eight times as fast: each wait for an answer ends after 60 ms.
        make(hhcmd::wendrik(), eightfoldClock);
        page().choosePort(pair.programEnd());
        if (c.identified) {
            ASSERT_TRUE(polled());
            EXPECT_GE(timesSent(peer, "134 9"), 4);  // three garbled answers waited out
        } else {
            ASSERT_TRUE(spin([&] { return timesSent(peer, "134 476") >= 4; }));
            EXPECT_FALSE(page().isConnected());
            EXPECT_FALSE(sent(peer, "134 9"));
            EXPECT_EQ(iniStore()->getParam("unitname").getAsString(""), "");
        }
        EXPECT_EQ(control->getUnitName(), c.identified ? "WD-12-345" : "");
        for (const Report& r : observer.reports) EXPECT_TRUE(r.unitText.empty() || r.unitText == "WD-12-345") << r.unitText;
        control.reset();
    }
}

// In a German session on any system the battery shows with a comma; the clock is set to the PC's.
TEST_F(HandheldTest, TheBatteryShowsInTheProgramsLanguageAndTheClockIsSetToThePCsTime) {
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    PtyPair pair;
    ASSERT_TRUE(pair.ok()) << "socat";
    ScriptedPeer peer(pair.deviceEnd(), ScriptedHandheld().script());
    make();
    page().choosePort(pair.programEnd());
    ASSERT_TRUE(polled());
    EXPECT_EQ(page().view().getBatteryText(), "3,61");
    ASSERT_TRUE(page().isControlEnabled(CHandheldPage::SyncClock));
    (void)page().onCommand(CHandheldPage::SyncClock);
    ASSERT_TRUE(spin([&] { return sent(peer, "108 "); }));
    std::string date, time;
    for (const std::string& l : peer.lines()) {
        if (l.rfind("106 ", 0) == 0) date = l;
        if (l.rfind("108 ", 0) == 0) time = l;
    }
    const std::tm now = instrumentclock::localNow(1);
    EXPECT_EQ(date, hhcmd::setDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday));
    int h = -1, m = -1, s = -1;
    ASSERT_EQ(std::sscanf(time.c_str(), "108 %d %d %d", &h, &m, &s), 3);
    EXPECT_NEAR(h * 3600 + m * 60 + s, now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec, 5);
    // The polling goes on after the clock was set.
    const std::size_t before = peer.lines().size();
    ASSERT_TRUE(spin([&] { return peer.lines().size() > before + 3; }));
}

TEST_F(HandheldTest, ALostLineShowsAndTheHandheldIsTakenBackWhenItReturns) {
    LinkedPty line(tmp.file("hh-line"), tmp.file("hh-device"));
    ASSERT_TRUE(line.start()) << "socat";
    ScriptedHandheld handheld;
    handheld.optionWord = "4294967295";  // a Wendrik whose option word reads negative
    auto peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), handheld.script());
    make();
    page().choosePort(line.programEnd());
    ASSERT_TRUE(polled());
    EXPECT_TRUE(control->hasFeature(1));

    peer.reset();
    line.stop();  // the adapter is pulled
    ASSERT_TRUE(spin([&] { return !control->isConnected(-1); }));
    EXPECT_EQ(page().view().getStatusText(), "Status: unconnected");
    EXPECT_EQ(control->getWatchedPort(), line.programEnd());
    EXPECT_TRUE(page().view().getBatteryText().empty());
    EXPECT_FALSE(control->hasFeature(1));

    ASSERT_TRUE(line.start()) << "socat";
    peer = std::make_unique<ScriptedPeer>(line.deviceEnd(), handheld.script());
    ASSERT_TRUE(polled());
    EXPECT_EQ(control->getUnitName(), "WD-12-345");
    EXPECT_EQ(control->getWatchedPort(), "");
}

TEST_F(HandheldTest, TheSettingsFileKeepsTheCommentOptionAndTheTextResults) {
    // An old "autocomment" becomes "commentonmstart" of the family's map.
    {
        ZynDeviceSetting old(resolveUserFile(getUserDataDir() + "gw.xml"), nullptr);
        old.setSingleParameter("autocomment", Variant(1));
        ASSERT_TRUE(old.save());
    }
    make(hhcmd::gowrin());
    EXPECT_TRUE(page().isCheckBoxSet(CHandheldPage::CommentOnStart));
    {
        ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "gw.xml"), nullptr);
        EXPECT_FALSE(file.hasSingleParameter("autocomment"));
        EXPECT_TRUE(file.getVarKeyDataMapParam("ExternalGWParameters").get("commentonmstart", true).getAsBool(false));
    }
    EXPECT_TRUE(control->textResultsRole()->setTextResultSettings({"/tmp/results/gw", "Standard", 30}));
    const TextResultSettings back = control->getTextResultSettings();
    EXPECT_EQ(back.path, "/tmp/results/gw");
    EXPECT_EQ(back.view, "Standard");
    EXPECT_EQ(back.maxAge, 30);
    // The option cleared in the window is written at once.
    page().setCheckBox(CHandheldPage::CommentOnStart, false);
    ZynDeviceSetting file(resolveUserFile(getUserDataDir() + "gw.xml"), nullptr);
    EXPECT_FALSE(file.getVarKeyDataMapParam("ExternalGWParameters").get("commentonmstart", true).getAsBool(true));
    // The Gowrin offers no feature.
    EXPECT_FALSE(control->hasFeature(1));
}
