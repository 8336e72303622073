// The calibration dialogs' logic driven headless through whole calibrations by a scripted
// instrument behind the connection adapter: the commands sent, the values computed and the
// parameters written into the parameter model.

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/kit/ScriptedAdapter.h"
#include "comm/DemoSupport.h"
#include "DBCommon/Variant.h"
#include "devices/kit/CalibrationDialogue.h"
#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/CorrCalibration.h"
#include "devices/kit/FingerCalibration.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/OffsetCalibration.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/SensorCalibration.h"
#include "devices/kit/TempCalibration.h"
#include "devices/kit/TransCalibration.h"
#include "devices/kit/ImportDevice.h"
#include "import/KVFParameterModel.h"
#include "model/ModelTestSupport.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "services/ZynLanguageFormatter.h"
#include "support/ScriptedMessageBox.h"

using testsupport::ScriptedMessageBox;
using platform::MessageAnswer;

namespace {

// The clock of these tests: it stands still until a test moves it. Tests hand &testTick to a
// dialogue or model, so a time-out of a minute costs no real time. All tests share the variable,
// so a test that depends on it sets it before starting. It is 32 bits wide like a millisecond
// counter and may wrap to zero.
std::uint32_t g_now = 1000;
std::uint32_t testTick() { return g_now; }

// Looks for an exact match in everything sent so far, so it tells that a command went out at some
// time, not when or how often. Where the order matters the tests look at sent.back() or compare
// sent.size() instead.
bool sentLine(const ScriptedAdapter& a, const std::string& line) {
    return std::find(a.sent.begin(), a.sent.end(), line) != a.sent.end();
}

// Runs the model's timer until it is idle (bounded).
template <class Model>
void runUntilIdle(Model& model, int ticks = 500) {
    // State 0 means idle. The clock moves before each tick, so 500 ticks cover 50 simulated
    // seconds, enough to let a time-out strike. A model that never becomes idle just leaves the
    // loop without a failure, which is why callers check a result or the state afterwards.
    for (int i = 0; i < ticks && model.state() != 0; ++i) {
        g_now += 100;
        model.tick();
    }
}

// The parameter model filled from the simulated probe.
class CalibrationModelTest : public modeltest::ModelTest {
protected:
    // The steps build on each other: the opened demo connection becomes the device's handle, and
    // the importer reads through that device into the model. A failing ASSERT here makes
    // GoogleTest skip the test body, so no test works on a half-filled model. TearDown still runs.
    void SetUp() override {
        ModelTest::SetUp();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        demo = testsupport::makeKVDemo(testsupport::hastyTick);
        ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
        device.setHandle(demo.get());
        model = std::make_unique<KVFParameterModel>("kv");
        ASSERT_TRUE(importer.importFromDevice(&device, model.get(), nullptr, paramConfigText("kv")));
    }
    // The model goes first, while the singletons and the base fixture's surroundings are still
    // there. The demo connection is left to the fixture's destructor, where members go in reverse
    // order: the device, which holds a plain pointer to the connection, goes before it.
    void TearDown() override {
        model.reset();
        ZynAppControler::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }
    // Reads the model at the moment of the call. A test that compares with the value from before
    // an apply must therefore keep it in a local first, as the tests do with their original and
    // before.
    double param(const std::string& name) { return model->getParam(name, true).getAsDouble(-999.0); }

    std::unique_ptr<CDemoConnectionInterface> demo;
    CZynKavrelscopeDevice device;
    CKVFDeviceImporter importer;
    std::unique_ptr<KVFParameterModel> model;
};

}  // namespace

TEST(CalibrationSupportTest, AnswersAreReadLikeTheProbesNumberFormatWithoutEverThrowing) {
    // The last argument is how many numbers are wanted, not how many must be there. An integer
    // scan cuts 0.084952 to 0, and a text that ends early or runs into letters gives the numbers
    // read up to there, so callers have to look at the size.
    EXPECT_EQ(calib::scanIntegers("135 466 0.084952", 3), (std::vector<long>{135, 466, 0}));
    EXPECT_EQ(calib::scanIntegers("135 4 ", 3), (std::vector<long>{135, 4}));
    EXPECT_EQ(calib::scanNumbers("147 5 15,5", 3), (std::vector<double>{147, 5, 15.5}));
    EXPECT_EQ(calib::scanNumbers("147 5 abc", 3).size(), 2u);
    EXPECT_EQ(calib::scanNumbers("1e999 2", 2).size(), 2u);  // out of range: read, never thrown
    // Unlike the scans above, a field is all or nothing: three of the eight numbers wanted give an
    // empty optional, just as a missing field does. The blanks around C4 in the search text keep
    // it from matching inside a longer name such as C4x or C104.
    const auto c4 = calib::fieldNumbers("555 C1 4.5 C4 -1 -2 -3 -4 -5 -6 -7 -8 C5 3", " C4 ", 4, 8);
    ASSERT_TRUE(c4);
    EXPECT_EQ((*c4)[7], -8.0);
    EXPECT_FALSE(calib::fieldNumbers("555 C4 -1 -2 -3", " C4 ", 4, 8));
    EXPECT_FALSE(calib::fieldNumbers("555 C2 1", " C4 ", 4, 8));
}

// What a user types into a calibration's number field: the whole text must be one finite
// number, with a point or (as in German) a comma; anything else is refused with a message in
// the program's language that names the field.
TEST(CalibrationSupportTest, ATypedTextIsTakenOnlyWhenItIsANumberAndTheRefusalNamesTheField) {
    struct Case {
        const char* typed;
        std::optional<double> taken;
    };
    for (const Case& c : {Case{"abc", {}}, Case{"", {}}, Case{"   ", {}}, Case{"1,5", 1.5}, Case{"1.5", 1.5},
                          Case{"  2 ", 2.0}, Case{"-3,25", -3.25}, Case{"+4", 4.0}, Case{"nan", {}}, Case{"inf", {}},
                          Case{"-inf", {}}, Case{"1.2x", {}}, Case{"1.000,5", {}}, Case{"1e3", {}}, Case{"+-5", {}},
                          Case{"0x10", {}}}) {
        EXPECT_EQ(calib::userInput(c.typed), c.taken) << '"' << c.typed << '"';
        // Where the value is used, a blank field counts as nothing entered and is not refused.
        calib::TypedNumber field{"Concentration"};
        // The field starts with 7 so that its three results can be told apart. After "abc" it is
        // refused, entered() is 0 and value is still 7. After a blank text it is not refused, with
        // the same 0 and 7. After "1,5" both numbers are 1.5.
        field.setValue(7.0);
        field.setText(c.typed);
        const bool blank = std::string(c.typed).find_first_not_of(' ') == std::string::npos;
        EXPECT_EQ(field.refused, !c.taken && !blank) << c.typed;
        EXPECT_EQ(field.entered(), c.taken.value_or(0.0)) << c.typed;
        EXPECT_EQ(field.value, c.taken.value_or(7.0)) << c.typed;  // the last number stays
    }
    // The caption is passed as it stands in the dialog, with its colon, and the message quotes it
    // without.
    EXPECT_EQ(calib::notANumberText("Air pressure:"), "Please enter a number for \"Air pressure\".");
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    EXPECT_EQ(calib::notANumberText("Luftdruck:"), "Bitte geben Sie für \"Luftdruck\" eine Zahl ein.");
    // The language belongs to a singleton, so it is destroyed here; otherwise the tests that
    // follow and expect English texts would run in German.
    ZynLanguageFormatter::destroyInstance();
}

TEST(CalibrationSupportTest, ADialogueRowTimesOutOnceAndNotBeforeItsTimeAcrossTheTickWrap) {
    ScriptedAdapter probe;
    calib::CalibrationDialogue dialogue(&probe, &testTick);
    int timeouts = 0;
    std::vector<std::string> seen;
    auto run = [&](instrcmd::Command command, std::string prefix) {
        // The builder takes command and prefix by value, because the dialogue goes on working with
        // the row in later ticks, when run() has returned and its parameters are gone. Only the
        // prefix of the copy is replaced, so any command can be made to wait for any answer.
        DialogueRow row = calib::commandRow("await", [command, prefix] {
            instrcmd::Command c = command;
            c.answerPrefix = prefix;
            return c;
        }, 1000, DialogueTable::kEnd);
        row.onAnswer = [&](const std::string& l) {
            seen.push_back(l);
            return DialogueNext();
        };
        dialogue.setRows({row}, [&] { ++timeouts; });
        return dialogue.start();
    };
    // The start lies 256 ms before the wrap. After 900 ms the counter reads 644, less than at the
    // start, and only the unsigned difference still gives 900, below the row's limit of 1000. The
    // next 200 ms make it 1100 and the row times out.
    g_now = 0xFFFFFF00u;  // shortly before the counter wraps
    ASSERT_TRUE(run(instrcmd::prepareLeds(), "129"));
    g_now += 900;  // wrapped, 900 ms later
    dialogue.tick();
    EXPECT_EQ(timeouts, 0);
    g_now += 200;
    // The second tick at the same time shows that the time-out is reported once and not again on
    // each further tick.
    dialogue.tick();
    dialogue.tick();
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(dialogue.step(), 0);
    // The answer (in any case) ends the wait: no time-out follows; the lines pending before the
    // send are dropped, other lines are no answer.
    probe.pending = {"abc stale"};
    ASSERT_TRUE(run(instrcmd::tuneLeds(), "abc"));
    probe.pending = {"555 other", "ABC 1", "141"};
    dialogue.tick();
    EXPECT_EQ(seen, (std::vector<std::string>{"ABC 1"}));
    g_now += 5000;
    dialogue.tick();
    EXPECT_EQ(timeouts, 1);
}

TEST(TempCalibrationTest, TwoHeldPointsGiveOffsetAndGradientAndApplyWritesThem) {
    ScriptedAdapter probe;
    double temperature = 20.0;
    std::string offset = "0", gradient = "0.02";
    // A small probe with a memory for parameters 465 and 466. The exact comparisons come first and
    // answer the queries; a longer command with a value behind the number is a write.
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 1") return {"135 1 702"};
        if (c == "134 464") return {"135 464 1"};
        if (c == "142 1") return {"143 1"};
        if (c == "134 465") return {"135 465 " + offset};
        if (c == "134 466") return {"135 466 " + gradient};
        if (c == "146 1") return {"147 1 22.7"};
        if (c == "146 5") return {"147 5 " + instrcmd::number(temperature, 2)};
        // "134 465 " is eight characters long, so substr(8) is the value alone. Storing it does
        // not return yet: the general line further down sends the acknowledgement, and the next
        // query then reads the value written, which the check on reading back depends on.
        if (c.rfind("134 465 ", 0) == 0) offset = c.substr(8);
        if (c.rfind("134 466 ", 0) == 0) gradient = c.substr(8);
        if (c.rfind("134 46", 0) == 0) return {"135 " + c.substr(4)};
        return {};
    };
    KVFTempCalibModel model(&probe);
    model.init();
    EXPECT_EQ(model.currentGradient(), 0.02);
    model.tick();
    // The raw value is worked back from the temperature the probe reports: temperature / gradient
    // + offset. 20 / 0.02 + 0 gives 1000 digits, and the 30 degrees later give 1500.
    EXPECT_EQ(model.currentRaw(), 1000.0);
    ASSERT_TRUE(model.holdPoint(1, "20"));
    EXPECT_FALSE(model.applyEnabled());
    temperature = 30.0;
    model.tick();
    EXPECT_EQ(model.currentRaw(), 1500.0);
    // A refused text leaves point 2 open, so it can be held again with a proper number at the same
    // raw value.
    EXPECT_FALSE(model.holdPoint(2, "warm"));  // no number: not held
    ASSERT_TRUE(model.holdPoint(2, "45"));
    // The points are (1000 digits, 20 °C) and (1500 digits, 45 °C). The gradient is 25 / 500 =
    // 0.05, and the offset is where the line meets 0 °C: 1000 - 20 / 0.05 = 600.
    EXPECT_DOUBLE_EQ(model.newGradient(), 0.05);
    EXPECT_EQ(model.newOffset(), 600.0);
    EXPECT_EQ(model.hint(), "");
    ASSERT_TRUE(model.applyEnabled());
    model.apply();
    // The offset goes out as a whole number and the gradient with six decimals.
    EXPECT_TRUE(sentLine(probe, "134 465 600"));
    EXPECT_TRUE(sentLine(probe, "134 466 0.050000"));
    EXPECT_EQ(model.currentOffset(), 600.0);  // read back from the probe
    EXPECT_EQ(model.statusLine(), "Point 1: 1000.00 digits (20.00 °C)   -   Point 2: 1500.00 digits (45.00 °C)");
}

TEST(TempCalibrationTest, AMissingTemperatureIsAStateAndMinusOneDegreeIsATemperature) {
    ScriptedAdapter probe;
    std::string answer = "147 5 -1";
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 466") return {"135 466 0.05"};
        if (c == "134 465") return {"135 465 100"};
        if (c == "146 5") return {answer};
        return {};
    };
    KVFTempCalibModel model(&probe);
    model.init();
    struct Case {
        std::string answer;
        bool available;
        double raw;
    };
    // With gradient 0.05 and offset 100, -1 °C gives -1 / 0.05 + 100 = 80 digits, so -1 cannot
    // serve as a mark for a missing value. No number, the answer of another channel and an empty
    // line all count as missing, and the raw value then falls to 0 instead of keeping the 80 of
    // the case before.
    for (const Case& c : {Case{"147 5 -1", true, 80.0}, Case{"147 5 ???", false, 0.0}, Case{"147 4 20", false, 0.0},
                          Case{"", false, 0.0}}) {
        answer = c.answer;
        model.tick();
        EXPECT_EQ(model.temperature().has_value(), c.available) << c.answer;
        EXPECT_EQ(model.currentRaw(), c.raw) << c.answer;
    }
    // Equal raw values: no gradient, and Apply stays off; a small difference only warns.
    answer = "147 5 20";
    // 20 °C corresponds to 20 / 0.05 + 100 = 500 digits for both points, so the typed 5 degrees
    // are spread over no digits at all and no line can be drawn.
    model.tick();
    ASSERT_TRUE(model.holdPoint(1, "20"));
    ASSERT_TRUE(model.holdPoint(2, "25"));
    EXPECT_EQ(model.hint(), "Error: gradient is zero");
    EXPECT_FALSE(model.applyEnabled());
    // Now point 2 lies at 600 digits. 5 degrees over 100 digits is a usable gradient, so Apply is
    // on although the difference is below the recommended 10 degrees. Holding point 2 again
    // replaces its earlier values.
    answer = "147 5 25";
    model.tick();
    ASSERT_TRUE(model.holdPoint(2, "25"));
    EXPECT_EQ(model.hint(), "Warning: temperature difference should be at least 10 °C");
    EXPECT_TRUE(model.applyEnabled());
}

// The numbers a calibration dialog shows take the decimal sign of the program's language, not
// that of the system's locale: a German session on a C system shows "12,50", an English one on
// a system with a decimal comma "12.50". A typed number takes either sign in both.
TEST(TempCalibrationTest, TheShownNumbersFollowTheProgramsLanguageNotTheSystemsLocale) {
    // A system locale with a decimal comma, made by hand so that the test needs no German locale
    // installed. The std::locale built from it below owns the facet and deletes it, so the new
    // there has no delete.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    struct Case {
        const char* language;
        std::locale system;
        const char* status;
        const char* gradient;
        const char* written;
    };
    // Each row pairs a language with a system locale of the other decimal sign, so text formatted
    // by the locale would fail. The numbers come from (1000, 12.5) and (1500, 45): the gradient is
    // 32.5 / 500 = 0.065, and the offset 1000 - 12.5 / 0.065 = 807.69 is rounded to 808.
    const Case cases[] = {
        {"Deutsch", std::locale::classic(), "Punkt 1: 1000,00 Digits (12,50 °C)   -   Punkt 2: 1500,00 Digits (45,00 °C)",
         "0,065000", "Geschrieben: Offset 808, Steigung 0,065000"},
        {"English", std::locale(std::locale::classic(), new CommaPunct),
         "Point 1: 1000.00 digits (12.50 °C)   -   Point 2: 1500.00 digits (45.00 °C)", "0.065000",
         "Written: offset 808, gradient 0.065000"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        NumberFormats::setUserLocale(c.system);
        ScriptedAdapter probe;
        double temperature = 20.0;
        std::string offset = "0", gradient = "0.02";
        probe.respond = [&](const std::string& line) -> std::vector<std::string> {
            if (line == "134 465") return {"135 465 " + offset};
            if (line == "134 466") return {"135 466 " + gradient};
            if (line == "146 5") return {"147 5 " + instrcmd::number(temperature, 2)};
            if (line.rfind("134 465 ", 0) == 0) offset = line.substr(8);
            if (line.rfind("134 466 ", 0) == 0) gradient = line.substr(8);
            return {};
        };
        KVFTempCalibModel model(&probe);
        model.init();
        model.tick();
        // The typed signs are crossed as well: in both languages one point is entered with a comma
        // and the other with a point.
        ASSERT_TRUE(model.holdPoint(1, "12,5")) << c.language;
        temperature = 30.0;
        model.tick();
        ASSERT_TRUE(model.holdPoint(2, "45.0")) << c.language;
        EXPECT_EQ(model.statusLine(), c.status);
        EXPECT_EQ(model.newGradientText(), c.gradient);
        model.apply();
        EXPECT_TRUE(sentLine(probe, "134 466 0.065000")) << c.language;  // the instrument's C form
        EXPECT_EQ(model.hint(), c.written);
    }
    // The user locale and the language apply to the whole process, so both are put back for the
    // tests that follow.
    NumberFormats::setUserLocale(std::locale::classic());
    ZynLanguageFormatter::destroyInstance();
}

TEST(SensorCalibrationTest, TheProbesSensorsAndTheAccessLevelDecideTheRowsAndApplyCalibratesOne) {
    struct Case {
        std::string param476;
        int level;
        std::vector<bool> enabled;
    };
    // Row 5 is enabled in every case, so the same apply can be tried in each. Rows 1 to 3 go with
    // parameter 476 set to 1 at level 20000, while at level 20001 just rows 3 and 5 are left.
    for (const Case& c : {Case{"0", 10000, {true, true, true, true, true}}, Case{"1", 20000, {false, false, false, true, true}},
                          Case{"0", 20001, {false, false, true, false, true}}}) {
        ScriptedAdapter probe;
        probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
            if (cmd == "000") return {"001"};
            if (cmd == "134 1") return {"135 1 702"};
            if (cmd == "134 464") return {"135 464 1"};
            if (cmd == "134 476") return {"135 476 " + c.param476};
            if (cmd == "142 1" || cmd == "142 0") return {"143"};
            if (cmd == "208 1") return {"209"};
            // Query and calibration share the command 146 and differ in length: five characters,
            // as in "146 3", ask for a reading, while "146 5 12.340" carries a reference value.
            if (cmd.rfind("146 ", 0) == 0 && cmd.size() == 5) return {"147 " + cmd.substr(4) + " 12.5"};
            if (cmd.rfind("146 5 ", 0) == 0) return {"147 5 12.34"};
            return {};
        };
        CKVFSensorCalibrationModel model(&probe, c.level);
        model.init();
        for (int n = 1; n <= 5; ++n) EXPECT_EQ(model.rowEnabled(n), c.enabled[n - 1]) << n << " at " << c.level;
        // The polling goes round the sensors there are.
        std::vector<std::string> polls;
        // Six ticks are enough to go round all the sensors and start again. Parameter 476 set to 1
        // takes sensor 3 out of the round. Disabled rows are still polled: at level 20001 the
        // readings of 1, 2 and 4 go on.
        for (int i = 0; i < 6; ++i) {
            model.tick();
            polls.push_back(probe.sent.back());
        }
        const std::vector<std::string> expected =
            c.param476 == "1" ? std::vector<std::string>{"146 2", "146 4", "146 5", "146 1", "146 2", "146 4"}
                              : std::vector<std::string>{"146 2", "146 3", "146 4", "146 5", "146 1", "146 2"};
        EXPECT_EQ(polls, expected);
        EXPECT_EQ(model.currentText(4), "12.50 V");
        // The typed comma becomes a point with three decimals on the wire. The text then shows the
        // 12.34 answered for sensor 5, not the 12.5 of an ordinary poll.
        EXPECT_TRUE(model.apply(5, "12,34"));
        EXPECT_TRUE(sentLine(probe, "146 5 12.340"));
        EXPECT_EQ(model.currentText(5), "12.34 °C");
        EXPECT_EQ(probe.sent.back(), "146 5");  // the polling goes on from there
        // A required value that is no number is refused: nothing is sent, the reading stays.
        const std::size_t before = probe.sent.size();
        for (const char* typed : {"hot", "", "nan", "inf"}) EXPECT_FALSE(model.apply(5, typed)) << typed;
        EXPECT_EQ(probe.sent.size(), before);
        EXPECT_EQ(model.currentText(5), "12.34 °C");
    }
}

TEST_F(CalibrationModelTest, ACorrectionFactorDividesTheFingerprintAndTheFactoryDefaultPutsItBack) {
    // A second reading of the probe into a model of its own. Writing corrected fingerprints into
    // the first model leaves it alone, so it can give the original values back at the end.
    std::unique_ptr<KVFParameterModel> factory = readFactoryParameters(demo.get(), "kv", nullptr);
    ASSERT_TRUE(factory);
    const double original = param("fingerprint_led3_class2");
    KVFCorrCalibModel corr(model.get(), factory.get(), KVFCorrCalibModel::modeOf(185), true);
    EXPECT_EQ(corr.shownSlots(), (std::vector<int>{2, 3, 4, 6, 7}));  // no UV LED
    EXPECT_EQ(corr.classNames()[1], "Bluegreen");
    EXPECT_FALSE(corr.applyEnabled());
    corr.selectClass(2);
    corr.setFactorText("2");
    // The factor divides, so 2 halves the fingerprint. Until apply() this is only a preview: the
    // model still holds the original, which is why changing the class and back starts from the
    // same number.
    EXPECT_DOUBLE_EQ(corr.newFingerprint(3), original / 2);
    // Another class chosen takes the factor typed, and so does the first one again.
    corr.selectClass(1);
    EXPECT_DOUBLE_EQ(corr.newFingerprint(3), param("fingerprint_led3_class1") / 2);
    corr.selectClass(2);
    EXPECT_DOUBLE_EQ(corr.newFingerprint(3), original / 2);
    EXPECT_TRUE(corr.apply());
    EXPECT_TRUE(corr.applied());
    EXPECT_NEAR(param("fingerprint_led3_class2"), original / 2, 1e-12);
    EXPECT_DOUBLE_EQ(corr.current(3), original / 2);
    // A factor of 0 gives 0 rather than a division by zero.
    corr.setFactorText("0");
    EXPECT_EQ(corr.newFingerprint(3), 0.0);
    // A factor that is no number shows as 1 but is refused by Apply: nothing is written.
    for (const char* typed : {"x", "inf", "2 2"}) {
        corr.setFactorText(typed);
        EXPECT_DOUBLE_EQ(corr.newFingerprint(3), original / 2) << typed;
        EXPECT_FALSE(corr.apply()) << typed;
        EXPECT_NEAR(param("fingerprint_led3_class2"), original / 2, 1e-12) << typed;
    }
    // An empty factor counts as 1: Apply keeps the fingerprint as it is.
    corr.setFactorText("");
    EXPECT_TRUE(corr.apply());
    EXPECT_NEAR(param("fingerprint_led3_class2"), original / 2, 1e-12);
    corr.applyFactoryDefault();
    EXPECT_NEAR(param("fingerprint_led3_class2"), factory->getParam("fingerprint_led3_class2", true).getAsDouble(),
                1e-12);
    // A Hadrell names the second detector's slots.
    KVFCorrCalibModel hdr(nullptr, nullptr, KVFCorrCalibModel::modeOf(394), true);
    EXPECT_EQ(hdr.fingerprintName(11, 2), "fingerprint_led3_class2_det1_m0");
    EXPECT_EQ(hdr.shownSlots(), (std::vector<int>{0, 2, 3, 4, 6, 7}));
}

TEST_F(CalibrationModelTest, AnOffsetRunAveragesTenMeasurementsAndApplyWritesTheOffsetsOfTheWaterType) {
    ScriptedMessageBox messages({MessageAnswer::Ok});
    ScriptedAdapter probe;
    int measurements = 0;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        // LED 2 answers -2, -4 and so on to -20, so its average of 11 comes out only if all ten
        // measurements count once. The two surplus lines with -999 arrive with the tenth answer,
        // before the closing 141, and would ruin the average if they were taken.
        if (c == "140 0 0 1") {
            ++measurements;
            const std::string v = std::to_string(measurements * 2);
            std::vector<std::string> lines{"555 C1 45000 C4 -352 -0 -" + v + " -4 -5 -6 -7 -8 C5 15"};
            // Lines beyond the ten the table holds are not counted.
            if (measurements == 10) lines.insert(lines.end(), 2, "555 C1 45000 C4 -1 -0 -999 -999 -999 -999 -999 -999");
            lines.push_back("141");
            return lines;
        }
        return calibrationPreparation(c);
    };
    g_now = 1000;
    // The 1 selects distilled water, which shows in the title and in the parameter names:
    // offset_ys_led2 here, where a run with 0 uses names without the ys.
    CKVFOffsetCalibrationModel offsets(&probe, model.get(), CKVFOffsetCalibrationModel::variantOf(341), 1, false,
                                       &testTick);
    offsets.init();
    EXPECT_TRUE(offsets.isOlderProbe());
    EXPECT_FALSE(offsets.hasF0FmPhases());
    EXPECT_EQ(offsets.title(), "Calibration of offsets (distilled water)");
    ASSERT_TRUE(offsets.start());
    EXPECT_EQ(offsets.title(), "Calibration of offsets (distilled water) - Measure in progress");
    runUntilIdle(offsets);
    EXPECT_EQ(measurements, 10);
    EXPECT_TRUE(offsets.buttons().applyEnabled);
    EXPECT_EQ(offsets.dac(2), 180);
    EXPECT_EQ(messages.asked.front().text, "Please hold device into distilled water, then press OK.");
    // Older probe: LED 2 to 7 corrected by the transmission of column 0.
    const double t = (352.0 - param("trans_offset")) * param("trans_gradient");
    const double factor = std::exp((100.0 - t) * param("transcoeff"));
    EXPECT_NEAR(offsets.newOffset(2), 11.0 * factor, 1e-9);  // 2, 4, ..., 20 averaged
    EXPECT_NEAR(offsets.newOffset(7), 8.0 * factor, 1e-9);
    EXPECT_EQ(offsets.offsetParamName(2, ""), "offset_ys_led2");
    EXPECT_EQ(offsets.offsetParamName(0, ""), "");
    ASSERT_TRUE(offsets.apply());
    EXPECT_NEAR(param("offset_ys_led2"), offsets.newOffset(2), 1e-9);
    EXPECT_NEAR(param("offset_ys_led7"), offsets.newOffset(7), 1e-9);
}

TEST_F(CalibrationModelTest, AnOffsetRunThatTimesOutOrIsStoppedWritesNothing) {
    ScriptedMessageBox messages({MessageAnswer::Ok, MessageAnswer::Ok, MessageAnswer::Ok, MessageAnswer::Ok});
    const double before = param("offset_led2");
    ScriptedAdapter probe;
    bool silent = false;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        // Tested before anything else, so that once the measurement has begun no command is
        // answered any more. The one line sent carries no closing 141, and the run is left waiting
        // until its time-out.
        if (silent) return {};
        if (c == "140 0 0 1") {
            silent = true;  // one line, then the probe falls silent
            return {"555 C4 -1 -0 -2 -3 -4 -5 -6 -7"};
        }
        return calibrationPreparation(c);
    };
    g_now = 1000;
    CKVFOffsetCalibrationModel offsets(&probe, model.get(), 0, 0, false, &testTick);
    offsets.init();
    ASSERT_TRUE(offsets.start());
    runUntilIdle(offsets);
    EXPECT_EQ(offsets.state(), 0);
    // The start's prompt is asked first and the time-out's message last, hence back(). One
    // measurement of ten has been received by now, and it must not be enough to enable Apply.
    EXPECT_EQ(messages.asked.back().text, "Timeout while waiting for answer from device.");
    EXPECT_FALSE(offsets.buttons().applyEnabled);
    offsets.stop();
    EXPECT_EQ(probe.sent.back(), "000");
    EXPECT_EQ(param("offset_led2"), before);
    // A start the user cancels sends nothing.
    ScriptedMessageBox cancel({MessageAnswer::Cancel});
    const std::size_t sent = probe.sent.size();
    EXPECT_FALSE(offsets.start());
    EXPECT_EQ(probe.sent.size(), sent + 1);  // Stop's "000" only
}

TEST(OffsetCalibrationTest, ANewerProbeMeasuresF0FmAndFPhasesAndCorrectsByItsTransmission) {
    ScriptedMessageBox messages({MessageAnswer::Ok});
    // A probe with f0/fm phases and transmission per LED: no parameter model values beyond
    // what the run needs (all read as 0: no correction).
    ScriptedAdapter probe;
    std::vector<std::string> phases;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        // Collects the measuring commands only, so that their number can be checked apart from the
        // preparation.
        if (c.rfind("140 ", 0) == 0) phases.push_back(c);
        if (c == "140 0 0 1 0 2") return {"555 C7 -1 -1 -1 -1 -1 -1 -1 -1", "141"};
        if (c == "140 0 0 1 0 1") return {"555 C4 -3 -3 -3 -3 -3 -3 -3 -3", "141"};
        if (c == "150 1" || c == "150 0") return {"151"};
        return calibrationPreparation(c);
    };
    g_now = 1000;
    CKVFOffsetCalibrationModel offsets(&probe, nullptr, 2, 0, false, &testTick);
    offsets.init();  // without a model: f phase only
    EXPECT_FALSE(offsets.hasF0FmPhases());
    // Detector and LED come from the slot number: 9 is LED 1 and 10 is LED 2 of the second
    // detector. The prefix is the phase, and the ys again follows the water type. The second
    // object has neither adapter nor model, since building a name needs none.
    EXPECT_EQ(offsets.offsetParamName(9, "fm"), "fmoffset_led1_det1_m0");
    EXPECT_EQ(CKVFOffsetCalibrationModel(nullptr, nullptr, 1, 1, false).offsetParamName(10, "f0"),
              "f0offset_ys_led2_det1_m0");
    ASSERT_TRUE(offsets.start());
    runUntilIdle(offsets);
    // Ten commands for ten measurements mean that one phase was measured each time. The 3.0 then
    // shows that it was the C4 block and not the C7 block of -1, and that a coefficient read as 0
    // leaves the value as it is, because exp(0) is 1.
    EXPECT_EQ(phases.size(), 10u);
    EXPECT_EQ(offsets.newOffset(3), 3.0);
    EXPECT_FALSE(offsets.apply());  // no model: nothing to write (IDCANCEL)
}

TEST_F(CalibrationModelTest, AFingerprintRunStoresItsLinesAndApplyWritesTheClasssFactors) {
    ScriptedMessageBox messages({MessageAnswer::Ok});
    ScriptedAdapter probe;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "140 0 0 1") return {"555 C1 45000 C4 -352 -0 -24 -34 -44 -54 -64 -74 C5 15", "141"};
        return calibrationPreparation(c);
    };
    std::vector<std::string> stored;
    g_now = 1000;
    // Joins line and comment with a bar, so one search can check that the comment belongs to the
    // stored line and starts with the class and the concentration.
    KVFFingerCalibModel finger(&probe, model.get(), false, [&](const std::string& line, const std::string& comment) {
        stored.push_back(line + "|" + comment);
    }, &testTick);
    finger.init();
    EXPECT_EQ(finger.classNames().size(), 8u);
    EXPECT_EQ(finger.classNames()[1], "Bluegreen");
    // The class is checked before the concentration, so each refusal needs the one before it
    // settled. None of these attempts may leave the model in a running state, which the check for
    // state 0 confirms after the last.
    EXPECT_FALSE(finger.start());  // no class
    finger.selectClass(1);
    EXPECT_FALSE(finger.start());  // no concentration
    EXPECT_EQ(messages.asked.back().text, "Please first enter the known concentration!");
    // A concentration that is no number is refused by its field's name, also after a number.
    finger.setConcentrationCaption("Concentration");
    finger.setConcentrationText("10");
    // The field still keeps the earlier 10, but the text now shown is no number. Starting with the
    // old 10 would calibrate to a concentration the user no longer sees.
    finger.setConcentrationText("10 ug");
    EXPECT_FALSE(finger.start());
    EXPECT_EQ(messages.asked.back().text, "Please enter a number for \"Concentration\".");
    EXPECT_EQ(finger.state(), 0);
    finger.setConcentrationText("10");
    messages.asked.clear();
    // The later box answers the prompts from here on, so the start finds an Ok of its own.
    ScriptedMessageBox ok({MessageAnswer::Ok});
    ASSERT_TRUE(finger.start());
    runUntilIdle(finger);
    EXPECT_TRUE(finger.buttons().applyEnabled);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored[0].find("|Calibration Bluegreen 10.00 µg/l"), std::string::npos) << stored[0];
    const double t = (352.0 - param("trans_offset")) * param("trans_gradient");
    const double factor = std::exp((100.0 - t) * param("transcoeff"));
    // Column 2 reads 24. The offset is taken off first, then the transmission correction is
    // applied, and the division by the concentration of 10 gives the factor per µg/l. Leaving the
    // offset in would scale it along with the signal.
    EXPECT_NEAR(finger.newFactor(2), (24.0 - param("offset_led2")) * factor / 10.0, 1e-9);
    EXPECT_EQ(finger.newFactor(0), 0.0);  // the transmission channel has no factor
    ASSERT_TRUE(finger.apply());
    EXPECT_NEAR(param("fingerprint_led2_class1"), finger.newFactor(2), 1e-9);
    EXPECT_EQ(param("fingerprint_led0_class1"), 0.0);
}

TEST(TransCalibrationTest, TheContinuousMeasurementListsTransmissionsAndApplyWritesTheOffset) {
    ScriptedMessageBox messages({MessageAnswer::Ok});
    ScriptedAdapter probe;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 19") return {"135 19 10"};
        if (c == "134 21") return {"135 21 0.5"};
        if (c == "000") return {"001"};
        if (c == "208 1") return {"209"};
        if (c == "134 39" || c == "134 42" || c == "134 28") return {"135 " + c.substr(4) + " 10"};
        // One answer with three lines: the usual record, a line in the semicolon form with its
        // channel value in the fifth place, and a broken record that must neither enter the list
        // nor become the new offset.
        if (c == "140 1 1")
            return {"555 C1 45000 C4 -110 -0 -1 -1 -1 -1 -1 -1 C5 15", "; 45000 1 15 15 -210 0 0 0 0 0 0 0", "555 C4 -1"};
        if (c == "134 19 210.000000") return {"135 19 210"};
        return {};
    };
    KVFTransCalibModel trans(&probe);
    trans.init();
    EXPECT_EQ(trans.offsetText(), "10.0000");
    ASSERT_TRUE(trans.startOffset());
    trans.tick();
    // The new offset is the last good raw value, 210. With offset 10 and gradient 0.5 the list
    // shows (110 - 10) * 0.5 = 50 % and (210 - 10) * 0.5 = 100 %. It always has ten lines, the
    // newest at the bottom and a blank in each unused one.
    EXPECT_EQ(trans.newOffset(), 210.0);  // the broken third line is passed over
    EXPECT_EQ(trans.historyText(), " \n \n \n \n \n \n \n \n50.00 %\n100.00 %");
    ASSERT_TRUE(trans.applyOffset());
    // The script still answers 10 to a plain "134 19", so this 210 cannot stem from a new query.
    EXPECT_EQ(trans.transOffset(), 210.0);
    EXPECT_EQ(probe.sent.back(), "140 1 1");  // the measurement goes on
    // A C24 block serves as well as C4, and its first number is the channel. No value at all is an
    // empty optional, not 0, and a number in another field such as C6 must not be mistaken for it.
    EXPECT_EQ(KVFTransCalibModel::transmissionChannel("555 C24 7 1 2 3"), 7.0);
    EXPECT_FALSE(KVFTransCalibModel::transmissionChannel("555 C3 1"));
    EXPECT_EQ(KVFTransCalibModel::transmissionChannel("555 C6 4711 C24 7 1 2 3"), 7.0);  // the probe's identity
}

TEST(TransCalibrationTest, AMeasurementSilentForTheTimeOfParameters39_42And28Ends) {
    ScriptedMessageBox messages({MessageAnswer::Ok, MessageAnswer::Ok, MessageAnswer::Ok});
    ScriptedAdapter probe;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "000") return {"001"};
        if (c == "134 39") return {"135 39 30"};  // 3 s
        if (c == "134 42") return {"135 42 2"};   // 2 s
        if (c == "134 28") return {"135 28 1"};   // 1.6 s
        return {};  // the probe takes its time to start measuring
    };
    const std::string line = "555 C4 -100 0 0 0 0 0 0 0";
    g_now = 0xFFFFF000u;  // the silence is measured across the counter's wrap
    KVFTransCalibModel trans(&probe, &testTick);
    ASSERT_TRUE(trans.startGradient());
    // 3 s and 1.6 s make the 4600 ms; the 2 s of parameter 42 are not added on top.
    EXPECT_EQ(trans.silenceTimeoutMs(), 4600u);
    // Until the first line arrives the longer start limit applies, far above the 4600 ms. Exactly
    // the limit is still allowed; the check at the end of the test shows that one millisecond more
    // is too much.
    g_now += KVFTransCalibModel::kStartSilenceMs;
    trans.tick();
    EXPECT_EQ(trans.mode(), KVFTransCalibModel::Gradient);  // still starting
    probe.pending.push_back(line);
    trans.tick();
    g_now += 4600;
    trans.tick();
    EXPECT_EQ(trans.mode(), KVFTransCalibModel::Gradient);  // not yet
    // The line waits unread while 4000 ms pass, so the last line read is then 8600 ms old. The
    // tick must take in pending lines before it judges the silence, or it would end a measurement
    // that is still delivering.
    probe.pending.push_back(line);
    g_now += 4000;
    trans.tick();  // a line starts the silence anew
    g_now += 4601;
    trans.tick();
    EXPECT_EQ(trans.mode(), KVFTransCalibModel::Idle);
    EXPECT_EQ(messages.asked.back().text, "Error: probe does not respond!");

    // A probe that never starts measuring is given up after the start's minute.
    ASSERT_TRUE(trans.startGradient());
    g_now += KVFTransCalibModel::kStartSilenceMs + 1;
    trans.tick();
    EXPECT_EQ(trans.mode(), KVFTransCalibModel::Idle);
    // Two start prompts and two error messages: giving up is reported once per measurement.
    EXPECT_EQ(messages.asked.size(), 4u);
    EXPECT_EQ(messages.asked.back().text, "Error: probe does not respond!");
}

TEST(TransCalibrationTest, TenTransmissionMeasurementsGiveTheAnalysersGradientsPerLed) {
    ScriptedMessageBox messages({MessageAnswer::Ok});
    ScriptedAdapter probe;
    int runs = 0;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "140 0 0 1 0 4") {
            ++runs;
            // The second line has one number instead of eight and must not count as a measurement,
            // so the ten needed still take ten runs.
            return {"555 C9 -101 -102 -103 -104 -105 -106 -107 -108", "555 C9 -1"};
        }
        if (c == "134 4") return {"135 4 1024"};
        if (c == "134 597") return {"135 597 1 2 3 4 5 6 7 8"};
        return calibrationPreparation(c);
    };
    g_now = 1000;
    CSensorTransCalibModel trans(&probe, nullptr, false, &testTick);
    trans.init();
    ASSERT_TRUE(trans.start());
    runUntilIdle(trans);
    EXPECT_EQ(runs, 10);
    // 1024 is 0x400, the flag on which the LED values are taken from parameter 597. Its eight
    // numbers follow the slots, so slot 7 gets the last one.
    EXPECT_EQ(trans.dac(7), 8);  // flags 0x400: parameter 597
    // Slot 0 reads -101 in each run, so the average is 101 digits, and the gradient is what turns
    // these into 100 %.
    EXPECT_DOUBLE_EQ(trans.newGradient(0), 100.0 / 101.0);
    EXPECT_TRUE(trans.buttons().applyEnabled);
    // Apply is enabled by a complete run alone; with no model to write to, it reports failure.
    EXPECT_FALSE(trans.apply());  // without a model
}
