// The IO configuration model and its source lists, over a real IO manager and "io.xml"; the
// options pages' logic over the IO manager's device search on simulated modules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DBCommon/TextHelpers.h"
#include "devices/frame/FrameFakes.h"
#include "comm/FakeDevice.h"
#include "comm/PtyPair.h"
#include "devices/kit/io/AdamSimulator.h"
#include "devices/kit/io/ModuleTiming.h"
#include "devices/kit/io/IOConfigModel.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/io/OptionPageModels.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

// Tests the logic beneath the IO option pages, with no widgets involved. A model checks a chosen
// source, data filter or bound, stores it through the IO manager in "io.xml" and calls update() on
// its registered clients. Some tests open a second manager on the same file, so that they see what
// reached the disk and not what the first one holds in memory. The page models load their state
// from the parameter pool, the port list and the active device, are edited through public members
// and store on apply(). The pool and the language formatter are singletons, so tests that change
// them put them back.
class Client : public CIOConfigClientInterface {
public:
    // Keeps a reference to the log, so the log has to be declared before its clients and outlive
    // them.
    Client(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    // One entry per call: the log shows both the order of the clients and whether one was called
    // twice.
    void update() override { m_log.push_back(m_name); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

}  // namespace

TEST(IOSourceLists, EachUnitTypeOffersItsOwnKeys) {
    EXPECT_EQ(ioconfig::yxoAnalogueSources().size(), 104u);
    EXPECT_EQ(ioconfig::wzAnalogueSources().size(), 144u);
    EXPECT_EQ(ioconfig::jxAnalogueSources().size(), 21u);

    // The null manager is enough here, as the lists follow from the unit type and the two numbers
    // alone. The first number is the count of channels: 2 gives channel0 and channel1.
    CIOConfigModelWZ brundel(nullptr, nullptr, nullptr, 2, 2);
    EXPECT_EQ(brundel.getDOutSources(), (std::vector<std::string>{"sample_channel0", "sample_channel1"}));
    EXPECT_EQ(brundel.getAOutDataFilters(), (std::vector<std::string>{"", "channel0", "channel1"}));

    CIOConfigModelYXO yxo(nullptr, nullptr, nullptr, 1, 0);
    // Builds the expected list in order, since the vectors are compared element by element:
    // "watchdog", alarm0 to alarm7, "alarmtotal", then one sample source for the single channel,
    // 11 entries in all.
    std::vector<std::string> relays = {"watchdog"};
    for (int i = 0; i < 8; ++i) relays.push_back("alarm" + std::to_string(i));
    relays.insert(relays.end(), {"alarmtotal", "sample_channel0"});
    EXPECT_EQ(yxo.getDOutSources(), relays);
    EXPECT_EQ(yxo.getDOutDataFilters(), (std::vector<std::string>{"", "channel0"}));

    // Same unit type as above, but with 1 as the last number: the four channels are then not
    // offered as filters, and one empty entry remains.
    CIOConfigModelYXO kind1(nullptr, nullptr, nullptr, 4, 1);
    EXPECT_EQ(kind1.getAOutDataFilters(), (std::vector<std::string>{""}));
    CIOConfigModelYXO many(nullptr, nullptr, nullptr, 12, 2);
    EXPECT_EQ(many.getDOutSources().size(), 8u);
    CIOConfigModelJX jx(nullptr, nullptr, nullptr);
    // Both lists are really empty, without even the empty entry the other unit types have for
    // filters.
    EXPECT_TRUE(jx.getDOutSources().empty());
    EXPECT_TRUE(jx.getDOutDataFilters().empty());
}

class IOConfigModelFile : public ::testing::Test {
protected:
    // Records are kept per unit type, so it is set before a test touches a channel; a test for
    // another type sets it again.
    void SetUp() override { io.setUnitType("wz"); }
    testsupport::TempDir dir;
    // Declared after dir, because its initializer asks dir for the path.
    CIOManager io{dir.file("io.xml")};
};

// Runs in a fixed order: a channel has no record until a source is set, and bounds and filters are
// refused until then.
TEST_F(IOConfigModelFile, ChoicesAreCheckedAndStoredForTheUnitType) {
    CIOConfigModelWZ model(&io, nullptr, nullptr, 2, 0);
    std::vector<std::string> log;
    Client first(log, "first"), second(log, "second");
    model.addClient(&first);
    model.addClient(&second);
    // A second registration of the same client must not count: the log below holds "first" once
    // per change.
    model.addClient(&first);

    // A channel without a record reads as NaN, which equals nothing, hence isnan.
    EXPECT_TRUE(std::isnan(model.getAOutLowerBound(3)));
    EXPECT_FALSE(model.setAOutLowerBound(3, 1.0));   // no record yet
    EXPECT_FALSE(model.setAOutDataFilter(3, ""));
    EXPECT_FALSE(model.setAOutSource(3, "led0_trans"));  // a Yxolind key only
    EXPECT_TRUE(log.empty());
    // Setting the source creates the record, with the bounds 0 and 1 that are read below.
    EXPECT_TRUE(model.setAOutSource(3, "conc11_f"));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(model.getAOutLowerBound(3), 0.0);
    EXPECT_EQ(model.getAOutUpperBound(3), 1.0);
    EXPECT_TRUE(model.setAOutUpperBound(3, 50.0));
    EXPECT_TRUE(model.setAOutDataFilter(3, "channel1"));
    // The model was built for two channels, so channel1 is the last filter it takes, and the
    // refused one leaves "channel1" in place.
    EXPECT_FALSE(model.setAOutDataFilter(3, "channel2"));
    EXPECT_EQ(model.getAOutDataFilter(3), "channel1");

    // No save was asked for: the new manager finds 50 because each accepted change is written at
    // once.
    CIOManager reader(dir.file("io.xml"));
    reader.setUnitType("wz");
    EXPECT_EQ(reader.getAOutChannel(3).upperbound, 50.0);

    // One sample source drives one relay.
    EXPECT_TRUE(model.setDOutSource(0, "sample_channel0"));
    // Taken for relay 1, the source is withdrawn from relay 0, so one call changes two relays.
    EXPECT_TRUE(model.setDOutSource(1, "sample_channel0"));
    EXPECT_EQ(model.getDOutSource(0), "");
    EXPECT_TRUE(model.setDOutSource(1, ""));
    EXPECT_EQ(model.getDOutSource(1), "");

    model.removeClient(&second);
    // Drops the entries of the changes above, so that the log shows who is told about the next one
    // only.
    log.clear();
    EXPECT_TRUE(model.setDOutSource(2, "alarm11"));
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    // Without IO manager nothing is read or stored.
    CIOConfigModel none(nullptr, nullptr, nullptr);
    EXPECT_FALSE(none.setAOutSource(0, ""));
    EXPECT_TRUE(std::isnan(none.getAOutUpperBound(0)));
    EXPECT_EQ(none.getSourceText("conc0_f"), "");
}

// An output is driven over a rising range only, and the IO manager takes no other channel from
// "io.xml": values at 4 mA and 20 mA that do not rise are refused by both fields' names before
// they reach the file, which stays as it was.
TEST_F(IOConfigModelFile, ValuesThatDoNotRiseAreRefusedByTheirFieldsNamesAndNotStored) {
    struct Case {
        const char* language;
        const char* lower;
        const char* upper;
        const char* refusal;  // empty: taken
        // Stays false where the two values do not rise: that text names both fields, but the
        // refusal points at the lower one.
        bool upperField;      // the field a refusal of one field names
    };
    // A decimal comma and a decimal point are both read under English: "-2,5" and "1.5" give -2.5
    // and 1.5, which rise. Equal values such as 100 and 100 do not.
    const Case cases[] = {
        {"English", "0", "100", "", false},
        {"English", "-2,5", "1.5", "", false},
        {"English", "100", "100", "Please enter for \"Channel 1 (4mA)\" a number below that of \"Channel 1 (20mA)\".", false},
        {"English", "100", "5", "Please enter for \"Channel 1 (4mA)\" a number below that of \"Channel 1 (20mA)\".", false},
        {"English", "5x", "1", "Please enter a number for \"Channel 1 (4mA)\".", false},
        {"English", "5", "", "Please enter a number for \"Channel 1 (20mA)\".", true},
        {"Deutsch", "7", "7",
         "Bitte geben Sie für \"Kanal 1 (4mA)\" eine Zahl ein, die kleiner ist als die von \"Kanal 1 (20mA)\".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.lower + " / " + c.upper);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        const bool english = std::string(c.language) == "English";
        // Works on the typed texts and needs no model. The field names are put into the message as
        // given, so they have to be in the active language already.
        const ioconfig::BoundsRefusal refusal = ioconfig::refuseBounds(
            c.lower, c.upper, english ? "Channel 1 (4mA)" : "Kanal 1 (4mA)", english ? "Channel 1 (20mA)" : "Kanal 1 (20mA)");
        EXPECT_EQ(refusal.text, c.refusal);
        EXPECT_EQ(refusal.upper, c.upperField);
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");

    CIOConfigModelWZ model(&io, nullptr, nullptr, 2, 0);
    ASSERT_TRUE(model.setAOutSource(0, "conc0_f"));
    ASSERT_TRUE(model.setAOutBounds(0, 10.0, 20.0));
    // Taken after 10 and 20 are stored, so that the comparison below shows that no refused call
    // rewrote the file.
    const std::string before = readFile(dir.file("io.xml"));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(model.setAOutBounds(0, 20.0, 20.0));
    EXPECT_FALSE(model.setAOutBounds(0, 30.0, 20.0));
    EXPECT_FALSE(model.setAOutBounds(0, nan, 20.0));
    // Minus infinity does lie below 20, so this is refused for not being finite, not for failing
    // to rise.
    EXPECT_FALSE(model.setAOutBounds(0, -inf, 20.0));
    // A single bound is checked against the stored other one: 20 is not below the stored 20, and
    // -5 is not above the stored 10.
    EXPECT_FALSE(model.setAOutLowerBound(0, 20.0));
    EXPECT_FALSE(model.setAOutUpperBound(0, -5.0));
    EXPECT_EQ(model.getAOutLowerBound(0), 10.0);
    EXPECT_EQ(model.getAOutUpperBound(0), 20.0);
    EXPECT_EQ(readFile(dir.file("io.xml")), before);
    // Both at once: a range beyond the one stored, either way.
    EXPECT_TRUE(model.setAOutBounds(0, 100.0, 200.0));
    // The order matters: -1 lies below the stored 200, and then 0.5 lies above -1. With the upper
    // bound first, 0.5 would meet the stored 100 and be refused.
    EXPECT_TRUE(model.setAOutLowerBound(0, -1.0));
    EXPECT_TRUE(model.setAOutUpperBound(0, 0.5));
    CIOManager reader(dir.file("io.xml"));
    reader.setUnitType("wz");
    EXPECT_EQ(reader.getAOutChannel(0).lowerbound, -1.0);
    EXPECT_EQ(reader.getAOutChannel(0).upperbound, 0.5);
}

TEST_F(IOConfigModelFile, TheFishTankModelRefusesEveryDataFilter) {
    io.setUnitType("jx");
    CIOConfigModelJX model(&io, nullptr, nullptr);
    // Creates the record first, so that the refusal of the filter comes from the empty filter list
    // and not from a missing record.
    ASSERT_TRUE(model.setAOutSource(0, "activity"));
    EXPECT_FALSE(model.setAOutDataFilter(0, ""));
    EXPECT_FALSE(model.setDOutSource(0, "watchdog"));
}

class PageModels : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops an instance left by an earlier test, so that getInstance() opens the file in this
        // test's folder.
        ZynParameterPool::destroyInstance();
        ini = ZynParameterPool::getInstance(dir.file("Qel++.ini"));
    }
    void TearDown() override { ZynParameterPool::destroyInstance(); }
    testsupport::TempDir dir;
    // Owned by the pool and gone after TearDown(); tests only borrow it.
    ZynParameterPool* ini = nullptr;
};

// The device search over a fixed list of ports.
class PortsOf : public CIOManager {
public:
    PortsOf(const std::string& path, std::vector<std::string> ports) : CIOManager(path), m_list(std::move(ports)) {}
    // Hands out a pointer to the member, so the list is valid as long as this manager lives. The
    // flag makes no difference to a fixed list.
    const std::vector<std::string>* getPortList(bool) override { return &m_list; }

private:
    std::vector<std::string> m_list;
};

TEST_F(PageModels, TheModuleSearchFindsThePortWhereModulesAnswer) {
    testsupport::PtyPair silent, modules;
    ASSERT_TRUE(silent.ok() && modules.ok());
    testsupport::AdamSimulator sim(modules.deviceEnd());
    sim.addModule(0, "4024");
    // The answering port is last, so the search has to get past a path that does not exist and a
    // line where nobody answers.
    PortsOf io(dir.file("io.xml"), {dir.file("missing"), silent.programEnd(), modules.programEnd()});
    io.setModuleTiming(testsupport::briskModuleTiming());
    // A stored port that is not in the list: the page falls back to entry 0.
    ini->setParam("ioport", Variant(std::string("gone")));
    CIOModulesPageModel page(&io, *ini);
    page.activate();
    EXPECT_EQ(page.moduleIndex(), 0);
    // The three ports follow one leading entry, so the modules' port, third in the list, is entry
    // 3 below.
    EXPECT_EQ(page.entries().size(), 4u);
    page.startSearch(false);
    EXPECT_FALSE(page.canSearch());
    // The search advances by tick() and canSearch() turns true again at its end; the limit of 200
    // keeps a search that hangs from blocking the test.
    for (int i = 0; i < 200 && !page.canSearch(); ++i) page.tick();
    ASSERT_TRUE(page.canSearch());
    EXPECT_EQ(page.moduleIndex(), 3);
    EXPECT_EQ(page.status(false), "Status: connected");
    // Apply connects the port found: its module's answer may come late on a loaded machine,
    // as in the search, and Apply is pressed again.
    EXPECT_TRUE(testsupport::connectUntilFound(io, 4, 0, testsupport::kEventBoundMs, [&] { return page.apply(); }));
    EXPECT_EQ(ini->getParam("ioport").getAsString(""), modules.programEnd());
    // The default "x" tells an empty value that was stored from a missing one.
    EXPECT_EQ(ini->getParam("mcuport").getAsString("x"), "");
}

TEST_F(PageModels, TextResultSettingsGoToTheActiveDevice) {
    framefakes::FakeActiveDevice devices;
    testsupport::FakeDevice device;
    devices.unitType = "yxo";
    devices.device = &device;
    // "Gone view" is not among the views offered for "yxo", so refresh() finds no index for it and
    // gives -1.
    device.textResults = {"/srv/results", "Gone view", 30};
    PortsOf io(dir.file("io.xml"), {"/dev/ttyS0", "/dev/ttyUSB0"});
    ini->setParam("unittype", Variant(std::string("yxo")));
    ini->setParam("logport", Variant(std::string("/dev/ttyUSB0")));
    // Supplies the view names by unit type; viewIndex counts into this list, so 1 stands for
    // "Export B".
    CTextResultsPageModel page(&devices, &io, *ini, [](const std::string& unit) {
        return unit == "yxo" ? std::vector<std::string>{"Export A", "Export B"} : std::vector<std::string>{};
    });
    page.refresh();
    EXPECT_EQ(page.folder, "/srv/results");
    EXPECT_EQ(page.maxAge, 30u);
    EXPECT_EQ(page.viewIndex, -1);
    // Entry 0 is no port, so "/dev/ttyUSB0", second in the list, has index 2; choosing 0 below
    // stores an empty port.
    EXPECT_EQ(page.portIndex, 2);
    page.viewIndex = 1;
    page.maxAge = 7;
    page.portIndex = 0;
    EXPECT_TRUE(page.apply());
    EXPECT_EQ(device.textResults.view, "Export B");
    EXPECT_EQ(device.textResults.maxAge, 7);
    EXPECT_EQ(ini->getParam("logport").getAsString("x"), "");
}

// The maximum age of the daily files is a whole number of days: any other text is refused by
// the field's name, and nothing of the page is stored ("7,5" and "7.5" were taken as 75).
TEST_F(PageModels, AMaximumAgeThatIsNoWholeNumberOfDaysIsRefusedByItsFieldsName) {
    framefakes::FakeActiveDevice devices;
    testsupport::FakeDevice device;
    devices.unitType = "yxo";
    devices.device = &device;
    device.textResults = {"/srv/results", "", 30};
    ini->setParam("unittype", Variant(std::string("yxo")));
    ini->setParam("logport", Variant(std::string("/dev/ttyUSB0")));
    PortsOf io(dir.file("io.xml"), {"/dev/ttyS0", "/dev/ttyUSB0"});
    CTextResultsPageModel page(&devices, &io, *ini, [](const std::string&) { return std::vector<std::string>{}; });
    page.refresh();
    EXPECT_EQ(page.maxAgeText(), "30");
    struct Case {
        const char* language;
        const char* typed;
        const char* refusal;  // empty: taken
        // The age on the device after apply(): 30, as set up, when the text is refused.
        int stored;
    };
    // The taken texts come last: " 14 " leaves 14 on the device and empties the log port, so a
    // refused case after it would no longer find the 30 and the port it expects. 2147483648 is one
    // more than a 32-bit int holds, and blanks around a number do no harm.
    const Case cases[] = {
        {"English", "7,5", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"English", "7.5", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"English", "-1", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"English", "", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"English", "1.000", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"English", "2147483648", "Please enter a whole number of days for \"Max. age of files\".", 30},
        {"Deutsch", "7,5", "Bitte geben Sie für \"Maximales Alter der Dateien\" eine ganze Zahl von Tagen ein.", 30},
        {"English", " 14 ", "", 14},
        {"English", "0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " \"" + c.typed + "\"");
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        // Changes a second setting in each round, so that a refused apply() that stored part of
        // the page would show in "logport".
        page.portIndex = 0;
        page.setMaxAgeText(c.typed);
        const bool refused = *c.refusal != 0;
        EXPECT_EQ(page.apply(), !refused);
        EXPECT_EQ(page.refusal(), c.refusal);
        EXPECT_EQ(device.textResults.maxAge, c.stored);
        if (refused) {
            // Shown again as typed; the log port stays as it was.
            EXPECT_EQ(page.maxAgeText(), c.typed);
            EXPECT_EQ(ini->getParam("logport").getAsString(""), "/dev/ttyUSB0");
            // Gives the next case its 30 even if the check above has failed.
            device.textResults.maxAge = 30;
        }
    }
    // The formatter outlives this test, and later ones expect English texts.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}
