// The external parameters: their defaults, how they read, and how "yxo.xml" keeps them and
// the text result settings.

#include <gtest/gtest.h>

#include <climits>

#include "OnlineTestSupport.h"
#include "devices/online/ExternalParameters.h"
#include "services/ZynDeviceSetting.h"

// complete() reports whether it had to add anything: true for the empty map here, false for the
// second call on the map it has already filled.
TEST(ExternalParametersTest, CompletingAnEmptyMapGivesEveryKeyItsDefault) {
    ParamSet map;
    EXPECT_TRUE(onlineparams::complete(map));
    EXPECT_EQ(map.size(), 103u);
    EXPECT_EQ(onlineparams::defaults().size(), 103u);
    EXPECT_EQ(map.get("conc7_dim").getAsString(""), "r.u.");
    EXPECT_EQ(map.get("cellcount11_dim").getAsString(""), "r.u.");
    EXPECT_EQ(map.get("conc9_dim").getAsString(""), "FTU");
    EXPECT_EQ(map.get("conc10_dim").getAsString("x"), "");
    EXPECT_TRUE(map.contains("alarm_limit_class11"));
    EXPECT_TRUE(map.contains("calib_factor_bpc_led7_det1"));
    EXPECT_DOUBLE_EQ(map.get("min_amount_cyano_percent").getAsDouble(0), 80.0);
    // A present key keeps its value, whatever its type; a complete map is left alone.
    map.set("pumpmode", Variant("7"));
    EXPECT_FALSE(onlineparams::complete(map));
    EXPECT_EQ(map.get("pumpmode").getAsString(""), "7");
}

TEST(ExternalParametersTest, StoredValuesReadIntoTheOptions) {
    ParamSet map;
    onlineparams::complete(map);
    // Each row replaces one key of a complete map and checks the member it is read into. Values
    // may be converted on the way: 15 in minterval_m becomes 15 * 60 * 1000 = 900000, and 6 in
    // mtime_f0 becomes 60. A mode outside its range falls back, as pumpmode 7 does to 0 and
    // valvemode 0 to 1. The unit type matters too: channelcnt 1 gives 2 channels for "brund" but 1
    // for "yxo". 99999999 minutes would be about 6e12 ms, hence the limit at INT_MAX.
    struct Case {
        const char* key;
        Variant value;
        const char* unitType;
        std::function<bool(const onlineparams::Options&)> check;
    } cases[] = {
        {"pumpmode", 7, "yxo", [](auto& o) { return o.pumpMode == 0; }},
        {"pumpmode", 1, "yxo", [](auto& o) { return o.pumpMode == 1; }},
        {"valvemode", 0, "yxo", [](auto& o) { return o.valveMode == 1; }},
        {"valvemode", 2, "yxo", [](auto& o) { return o.valveMode == 2; }},
        {"minterval_m", 15, "yxo", [](auto& o) { return o.measureInterval == 900000; }},
        {"mtime_f0", 6, "yxo", [](auto& o) { return o.mtimeF0 == 60; }},
        {"channelcnt", 1, "brund", [](auto& o) { return o.channelCount == 2; }},
        {"channelcnt", 1, "yxo", [](auto& o) { return o.channelCount == 1; }},
        {"cleaninterval", 3, "yxo", [](auto& o) { return o.cleanInterval == 3.0; }},
        {"continuous", Variant("TRUE"), "yxo", [](auto& o) { return o.continuous; }},
        {"continuous", Variant("false"), "yxo", [](auto& o) { return !o.continuous; }},
        {"alarm_confirm", Variant("maybe"), "yxo", [](auto& o) { return o.alarmConfirm; }},
        {"fcnt", Variant("abc"), "yxo", [](auto& o) { return o.fCount == 0; }},
        // Times and intervals beyond the range of int are held within it.
        {"minterval_m", Variant("99999999"), "yxo", [](auto& o) { return o.measureInterval == INT_MAX; }},
        {"minterval_m", Variant("-99999999"), "yxo", [](auto& o) { return o.measureInterval == INT_MIN; }},
        {"mtime_f", Variant("2147483647"), "yxo", [](auto& o) { return o.mtimeF == INT_MAX; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.unitType);
        // A fresh copy per row keeps one row's value out of the next, and keeps all the other keys
        // present, without which read() would return false.
        ParamSet m = map;
        m.set(c.key, c.value);
        onlineparams::Options o;
        // Unreadable or out-of-range values still count as read, so the result is true for rows
        // such as "abc" too.
        EXPECT_TRUE(onlineparams::read(m, o, c.unitType));
        EXPECT_TRUE(c.check(o));
    }
    // A missing key leaves its member and makes the result false.
    ParamSet partial;
    partial.set("fcnt", Variant(8));
    onlineparams::Options o;
    // Set beforehand so that a member left alone can be told from one that read() has written.
    o.pumpMode = 2;
    EXPECT_FALSE(onlineparams::read(partial, o, "yxo"));
    EXPECT_EQ(o.fCount, 8);
    EXPECT_EQ(o.pumpMode, 2);
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class OnlineSettingsTest : public onlinetest::OnlineTest {};

TEST_F(OnlineSettingsTest, ANewSettingsFileGetsEveryDefaultAndAStoredOneIsNotWrittenAgain) {
    auto control = makeControl("yxo");
    // A separate settings object reads the file itself, so the checks see what reached the disk
    // and not what the control holds in memory.
    ZynDeviceSetting written(dataFile("yxo.xml"), nullptr);
    ASSERT_TRUE(written.hasVarKeyDataMapParam("ExternalYXOParameters"));
    EXPECT_EQ(written.getVarKeyDataMapParam("ExternalYXOParameters").size(), 103u);
    EXPECT_TRUE(control->page().isParamImportPending());
    // Destroyed first because a plain assignment would build the new control while the old one
    // still lives, with both on the same file.
    control.reset();
    const auto before = std::filesystem::last_write_time(dataFile("yxo.xml"));
    // With the old backup gone, a new one would betray a save even if the rewrite came too quickly
    // to change the file's time stamp.
    std::filesystem::remove(dataFile("yxo.xml.bak"));
    control = makeControl("yxo");
    EXPECT_FALSE(std::filesystem::exists(dataFile("yxo.xml.bak")));
    EXPECT_EQ(std::filesystem::last_write_time(dataFile("yxo.xml")), before);
    // Read from the file now: the defaults are in the members.
    EXPECT_TRUE(control->page().options().continuous);
    EXPECT_EQ(control->page().options().mtimeF, 50);
}

TEST_F(OnlineSettingsTest, TogglingAnOptionWritesItIntoTheMapAndNotifiesTheActiveDevice) {
    auto control = makeControl("yxo");
    control.reset();
    control = makeControl("yxo");  // reads the written map
    // Cleared after both controls are built, so that only notifications from the toggle are
    // counted.
    activeDevice.notifications = 0;
    ASSERT_TRUE(control->page().options().continuous);
    EXPECT_TRUE(control->page().toggleOption(1854));
    EXPECT_FALSE(control->page().options().continuous);
    EXPECT_GE(activeDevice.notifications, 1);
    ZynDeviceSetting stored(dataFile("yxo.xml"), nullptr);
    // The fallback -1 keeps a missing key apart from a stored "off", which reads as 0. The control
    // is still alive here, so the toggle itself must have saved.
    EXPECT_EQ(stored.getVarKeyDataMapParam("ExternalYXOParameters").get("continuous").getAsInt(-1), 0);
    // "Log FM data" is offered only once the file sets "fmdump"; choosing it flips and saves.
    EXPECT_EQ(control->page().fmDump(), -1);
    // Still "1" although continuous was switched off above: the two options are independent.
    EXPECT_EQ(control->optionsRole()->getOption("activity"), "1");
    EXPECT_TRUE(control->optionsRole()->setOption("activity", "0"));
    EXPECT_TRUE(control->optionsRole()->setOption("activity", "0"));  // already off: nothing to toggle, still a success
    EXPECT_EQ(control->optionsRole()->getOption("activity"), "0");
}

TEST_F(OnlineSettingsTest, TheTextResultSettingsLiveInTheSettingsFile) {
    {
        // The block ends before the control is built, so the 30 can reach it only through the
        // file.
        ZynDeviceSetting file(dataFile("yxo.xml"), nullptr);
        file.setSingleParameter("textresultmaxage", Variant(30));
        ASSERT_TRUE(file.save());
    }
    auto control = makeControl("yxo");
    TextResultSettings s = control->getTextResultSettings();
    EXPECT_EQ(s.path, "");
    EXPECT_EQ(s.view, "");
    EXPECT_EQ(s.maxAge, 30);
    s = {"/data/results", "Results", 14};
    EXPECT_TRUE(control->textResultsRole()->setTextResultSettings(s));
    // Rebuilding the control shows that the settings come back from the file and not from the old
    // object's memory.
    control.reset();
    control = makeControl("yxo");
    const TextResultSettings back = control->getTextResultSettings();
    EXPECT_EQ(back.path, "/data/results");
    EXPECT_EQ(back.view, "Results");
    EXPECT_EQ(back.maxAge, 14);
    {
        ZynDeviceSetting file(dataFile("yxo.xml"), nullptr);
        // Text that is no number replaces the stored 14; it reads as 0 and does not bring back the
        // earlier value.
        file.setSingleParameter("textresultmaxage", Variant("abc"));
        ASSERT_TRUE(file.save());
    }
    control.reset();
    control = makeControl("yxo");
    EXPECT_EQ(control->getTextResultSettings().maxAge, 0);
}
