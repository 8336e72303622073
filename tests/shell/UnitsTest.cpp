// The shell's small pieces that need no window: error handler, version text, ini defaults,
// colour brightness, command routing, recent files.

#include <gtest/gtest.h>

#include <filesystem>

#include "ShellFixture.h"
#include "platform/Commands.h"
#include "platform/RecentFileList.h"
#include "shell/AppVersion.h"
#include "shell/MainFrame.h"
#include "shell/StartupSettings.h"
#include "shell/ui/AboutDlg.h"

// In these cases the third number decides how much is shown: 0 gives all four numbers, 3 gives
// three, and 1 gives two, so "2, 1, 1, 0" becomes 2.1. Commas and dots separate alike, and text
// without numbers gives 0.0.
TEST(AppVersion, VersionTextFromFileVersion) {
    struct Case {
        const char* fileVersion;
        const char* text;
    };
    for (const Case& c : {Case{"2, 1, 0, 5", "2.1.0.5"}, Case{"2, 1, 3, 1", "2.1.3"}, Case{"2, 1, 1, 0", "2.1"},
                          Case{"2.4.0.7", "2.4.0.7"}, Case{"2,1,0,5", "2.1.0.5"}, Case{"Version zwei", "0.0"},
                          Case{"", "0.0"}}) {
        EXPECT_EQ(versionTextFromFileVersion(c.fileVersion), c.text) << c.fileVersion;
    }
    EXPECT_EQ(versionTextFromFileVersion(programFileVersion()), "1.0");
}

// The low byte weighs about 0.3, the middle one 0.6 and the high one 0.1, with fractions cut off:
// 0.3 * 255 = 76.5 gives 76. The three single results add up to 254, yet white must give 255, so
// the channels have to be summed before the cut.
TEST(MainFrame, ColorBrightness) {
    EXPECT_EQ(getColorBrightness(0xffffff), 255);
    EXPECT_EQ(getColorBrightness(0x0000ff), 76);
    EXPECT_EQ(getColorBrightness(0x00ff00), 153);
    EXPECT_EQ(getColorBrightness(0xff0000), 25);
}

// The cells of a row are joined without a separator, so A and B give AB, and a row holding just an
// empty text adds no line.
TEST(AboutDialog, ClipboardTextHasRulesTitleAndOneLinePerRow) {
    EXPECT_EQ(formatDialogText("About Qel++", {{"Qel++ Version 1.0"}, {"A", "B"}, {""}}),
              "---------------------------\r\nAbout Qel++\r\n---------------------------\r\n"
              "Qel++ Version 1.0\r\nAB\r\n---------------------------\r\n");
}

class IniDefaultsTest : public ShellTest {
protected:
    std::string ini() const { return dataDir + "Qel++.ini"; }
};

TEST_F(IniDefaultsTest, FirstStartWritesDefaultsByUnitType) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> stored;
        std::string interval;
    };
    // A first start replaces a stored interval of 60 or abc by 5 but keeps 720 for kv; mnd and nqu
    // get 720 when none is stored. Each writeIni truncates the file, so no case inherits from the
    // one before.
    for (const Case& c : {Case{{}, "5"}, Case{{{"unittype", "mnd"}}, "720"}, Case{{{"unittype", "nqu"}}, "720"},
                          Case{{{"unittype", "kv"}, {"measurementinterval", "60"}}, "5"},
                          Case{{{"unittype", "kv"}, {"measurementinterval", "720"}}, "720"},
                          Case{{{"measurementinterval", "abc"}}, "5"}}) {
        writeIni(c.stored);
        {
            // The pool is destroyed before iniValue opens the file, so the checks below see what
            // really reached the disk.
            ZynParameterPool pool(ini());
            EXPECT_TRUE(writeIniDefaults(pool, 1.88));
        }
        EXPECT_EQ(iniValue("measurementinterval"), c.interval);
        EXPECT_EQ(iniValue("appVersion"), "1.88");
        EXPECT_EQ(iniValue("first"), "false");
        EXPECT_EQ(iniValue("isViewerMode"), "false");
        EXPECT_NE(iniValue("unittype"), "<missing>");
    }
}

TEST_F(IniDefaultsTest, LaterStartChangesNothingAndDoesNotWrite) {
    writeIni({{"appVersion", "1.88"}, {"unittype", "kv"}, {"isViewerMode", "false"}, {"first", "false"},
              {"measurementinterval", "60"}});
    // The file is dated back an hour because a rewrite right after writeIni could otherwise carry
    // the same time stamp and go unnoticed. The stamp is read back, as the file system may round
    // it.
    std::filesystem::last_write_time(ini(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    auto before = std::filesystem::last_write_time(ini());
    ZynParameterPool pool(ini());
    EXPECT_FALSE(writeIniDefaults(pool, 1.88));
    EXPECT_EQ(std::filesystem::last_write_time(ini()), before);
    EXPECT_EQ(iniValue("measurementinterval"), "60");
}

TEST_F(IniDefaultsTest, AutoSettingsSwitchAutostartOffInViewerModeAndAlwaysExist) {
    writeIni({{"autostart", "true"}, {"isViewerMode", "true"}});
    {
        ZynParameterPool pool(ini());
        AutoSettings s = loadAutoSettings(pool);
        EXPECT_FALSE(s.autostart);
    }
    EXPECT_EQ(iniValue("autostart"), "false");
    EXPECT_EQ(iniValue("autoarchive"), "true");
    EXPECT_EQ(iniValue("autoarchivetrigger"), "60");
    EXPECT_EQ(iniValue("autoarchivehold"), "30");
    // This replaces the whole file, so the viewer mode entry is gone and autostart must stay on.
    writeIni({{"autostart", "true"}});
    ZynParameterPool pool(ini());
    EXPECT_TRUE(loadAutoSettings(pool).autostart);
}

TEST(Commands, UpdateHandlerDecidesElseAHandlerAnywhereInTheChainEnables) {
    platform::CommandTarget view, frame;
    int ran = 0;
    frame.onCommandRange(100, 110, [&](platform::CommandId id) { ran = static_cast<int>(id); });
    view.onUpdate(105, [](platform::CommandState& s) { s.enable(false); });
    // The view is asked before the frame, and the null entry must be skipped. Command 105 lies in
    // the frame's range but stays disabled by the view's update handler; 107 reaches the frame
    // until the view gets a handler of its own.
    std::vector<platform::CommandTarget*> chain{&view, nullptr, &frame};
    auto state = [&](platform::CommandId id) {
        platform::CommandState s;
        s.id = id;
        platform::routeUpdate(chain, s);
        return s.enabled;
    };
    EXPECT_TRUE(state(101));
    EXPECT_FALSE(state(105));
    EXPECT_FALSE(state(200));
    EXPECT_TRUE(platform::routeCommand(chain, 107));
    EXPECT_EQ(ran, 107);
    EXPECT_FALSE(platform::routeCommand(chain, 200));
    view.onCommand(107, [&](platform::CommandId) { ran = -1; });
    EXPECT_TRUE(platform::routeCommand(chain, 107));
    EXPECT_EQ(ran, -1);
}

TEST(RecentFiles, NewestFirstNoDuplicatesFixedSize) {
    platform::RecentFileList list(3);
    // After a, b, c the list is c, b, a; adding a again moves it to the front, d pushes b out, and
    // the empty path is ignored, which leaves d, a, c.
    for (const char* p : {"a", "b", "c", "a", "d", ""}) list.add(p);
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"d", "a", "c"}));
    EXPECT_TRUE(list.remove("a"));
    EXPECT_FALSE(list.remove("A"));
    // Unlike repeated calls of add, assign keeps the given order: the second x is dropped and w no
    // longer fits into three places.
    list.assign({"x", "y", "x", "z", "w"});
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"x", "y", "z"}));
}
