#include <filesystem>

#include "QtApp.h"
#include "ServicesFixture.h"
#include "services/FileMatcher.h"
#include "services/MfcParamSchemaLoader.h"
#include "services/TimedOnlineDeviceObserver.h"
#include "services/ui/ManualEnumerator.h"
#include "support/CaptureStdout.h"

namespace {

using SmallServicesTest = ServicesTest;

TEST_F(SmallServicesTest, ParamSchemaByUnitCode) {
    MfcParamSchemaLoader::registerParamConfig(399, "layout of wz\r\nline 2");
    MfcParamSchemaLoader::registerParamConfig(196, "mnd");
    MfcParamSchemaLoader* loader = MfcParamSchemaLoader::getInstance();
    EXPECT_EQ(loader->getParamSchema("brund", ""), "layout of wz\r\nline 2");
    EXPECT_EQ(loader->getParamSchema("wz", ""), loader->getParamSchema("brund", ""));
    EXPECT_EQ(loader->getParamSchema("mnd", ""), "mnd");
    testsupport::CaptureStdout cap;
    EXPECT_EQ(loader->getParamSchema("vq", ""), "");
    EXPECT_EQ(loader->getParamSchema("kv", ""), "");
    std::string out = cap.text();
    EXPECT_NE(out.find("unbekannter unittype:vq"), std::string::npos);
    EXPECT_NE(out.find("Parameterkonfigdatei konnte nicht gelesen werden."), std::string::npos);
    MfcParamSchemaLoader::destroyInstance();
    MfcParamSchemaLoader::clearParamConfigs();
}

TEST_F(SmallServicesTest, FileMatcherListsMatchingEntries) {
    put(programDir + "b.pdf", "");
    put(programDir + "a.pdf", "");
    put(programDir + "c.txt", "");
    std::filesystem::create_directories(programDir + "d.pdf");
    CMFCFileMatcher m;
    EXPECT_EQ(m.match(programDir + "*.pdf"),
              (std::vector<std::string>{programDir + "a.pdf", programDir + "b.pdf", programDir + "d.pdf"}));
    EXPECT_TRUE(m.match(programDir + "*.xyz").empty());
}

TEST_F(SmallServicesTest, ManualsGetIdsAndOpenThroughTheDesktop) {
    for (int i = 0; i < 11; ++i) put(programDir + "Manual" + std::to_string(10 + i) + ".pdf", "%PDF");
    put(programDir + "Upper.PDF", "%PDF");
    put(programDir + "readme.txt", "");
    std::vector<std::string> opened;
    CMFCManualEnumerator m(33488, 33496, programDir, [&](const std::string& p) {
        opened.push_back(p);
        return true;
    });
    auto list = m.getManuals();
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list.front(), std::make_pair(33488u, std::string("Manual10.pdf")));
    EXPECT_EQ(list.back().first, 33496u);
    EXPECT_EQ(m.getManualName(33489), "Manual11.pdf");
    EXPECT_EQ(m.getManualName(1), "");
    EXPECT_EQ(m.openManual(33488), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{programDir + "Manual10.pdf"}));
    EXPECT_EQ(m.openManual(33497), 1);
    std::filesystem::remove(programDir + "Manual11.pdf");
    EXPECT_EQ(m.openManual(33489), 2);

    // Without a viewer (the offscreen desktop has none) the open reports 3.
    ensureQtApp();
    CMFCManualEnumerator real(33488, 33496, programDir);
    EXPECT_EQ(real.openManual(33488), 3);
}

std::uint32_t g_tick = 0;
std::uint32_t fakeTick() { return g_tick; }

struct Recorder : CZynOnlineDeviceObserverInterface {
    void onDeviceMessage(int, const std::string&, const std::string& text) override { messages.push_back(text); }
    void onDeviceInfo(DeviceInfo* info) override { infos.push_back(info->render(*info)); }
    void onConnectionState(CZynMFCOnlineDeviceInterface*, int state, const std::string&, const std::string&) override {
        states.push_back(state);
    }
    std::vector<std::string> messages, infos;
    std::vector<int> states;
};

TEST(TimedObserverTest, SilenceGivesOneEmptyDeviceInfo) {
    g_tick = 4294966000u;  // wraps during the test
    Recorder r;
    CTimedOnlineDeviceObserver t(&r, &fakeTick);
    for (int i = 0; i < 5; ++i) {
        g_tick += 1000;
        t.onDeviceMessage(0, "wd", "WD-1");
        t.checkSilence();
    }
    EXPECT_TRUE(r.infos.empty());
    g_tick += 3100;
    t.checkSilence();
    ASSERT_EQ(r.infos.size(), 1u);
    EXPECT_EQ(r.infos[0], "");
    g_tick += 2900;
    t.checkSilence();
    EXPECT_EQ(r.infos.size(), 1u);
    g_tick += 200;
    t.onConnectionState(nullptr, 1, "wd", "");  // does not count as a sign of life
    t.checkSilence();
    EXPECT_EQ(r.infos.size(), 2u);
    EXPECT_EQ(r.states, (std::vector<int>{1}));
    EXPECT_EQ(r.messages.size(), 5u);

    CTimedOnlineDeviceObserver alone(nullptr, &fakeTick);
    alone.onDeviceMessage(0, "wd", "x");
    g_tick += 5000;
    alone.checkSilence();
}

TEST(DeviceInfoTest, RendersOnlyTheGivenValues) {
    std::string status = "measuring";
    std::string note = "calibrated";
    std::string empty;
    struct Case { DeviceInfo info; const char* text; } cases[] = {
        {DeviceInfo(), ""},
        {DeviceInfo(12.34, 45361.5), " 12.3V 12:00:00"},
        {DeviceInfo(&status), " [measuring]"},
        {DeviceInfo(&empty), ""},
        {DeviceInfo(120.0), " 120l/h (2l/min)"},
        {DeviceInfo(1234.0), " 1.23e+03l/h (20.6l/min)"},
        {DeviceInfo(45361.0, &note), " 03/10/24: calibrated"},
        {DeviceInfo(-1.0, 0.0, &status), " [measuring]"},
    };
    for (auto& c : cases) EXPECT_EQ(c.info.render(c.info), c.text) << c.text;
    DeviceInfo copy = cases[1].info;
    EXPECT_EQ(copy.render(copy), " 12.3V 12:00:00");
}

}  // namespace
