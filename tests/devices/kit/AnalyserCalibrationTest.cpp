// The fingerprint calibration over a scripted analyser channel (factors from the offsets, the
// known concentration and the transmission; Apply into the parameter model; the time-out; its
// result lines stored in the document's database), and the Fm calculation's edges and its dump
// file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "devices/kit/AnalyserFit.h"
#include "devices/kit/AnalyserFingerCalib.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "import/KVFParameterModel.h"
#include "model/ModelTestSupport.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

namespace {

// An analyser behind the dialog's channel: fixed answers per command line.
class ScriptedChannel : public CLegacyConnectionAdapterInterface {
public:
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> sent;
    std::deque<std::string> pending;

    bool query(const std::string&, const std::string&, std::string&, std::uint32_t, bool) override { return false; }
    void readAnswer(std::string& line, bool decimalComma) override {
        if (pending.empty()) return;
        line = pending.front();
        pending.pop_front();
        if (decimalComma)
            for (char& c : line)
                if (c == '.') c = ',';
    }
    void sendCommand(const std::string& command, int) override {
        sent.push_back(command);
        if (auto it = answers.find(command); it != answers.end())
            for (const std::string& a : it->second) pending.push_back(a);
    }
    CConnectionInterface* getProtocol() override { return nullptr; }
};

// The dialog's clock.
std::uint32_t now = 1000;

class Window : public MNDFingerCalib::Client {
public:
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string&) override { return true; }
    void changed() override {}
    std::vector<std::string> messages;
};

class AnalyserCalibrationTest : public modeltest::ModelTest {
protected:
    void TearDown() override {
        ZynLanguageFormatter::destroyInstance();
        ModelTest::TearDown();
    }
    // The analyser's answers to a run of one F measurement and the transmission.
    static std::map<std::string, std::vector<std::string>> fingerprintRun() {
        return {{"000", {"001"}},
                {"128", {"129"}},
                {"138 1", {"139"}},
                {"148", {"149"}},
                {"134 39 50", {"135 39 50"}},
                {"140 0 0 1 0 1", {"555 C1 45000.5 C4 -110 -210 -310 -410 -510 -610 -710 -810", "141"}},
                {"134 476", {"135 476 4145"}},
                {"140 0 0 1 0 4", {"555 C1 45000.6 C9 -90 -90 -90 -90 -90 -90 -90 -90"}}};
    }
    // A Mendalor parameter set: fingerprints of class 1, offsets, times, transmission calibration.
    void fillModel(KVFParameterModel& model) {
        NamedValueList values;
        values.emplace_back("capabilities", Variant(std::int32_t{0x1031}));
        values.emplace_back("algaename1", Variant(std::string("Bluegreen")));
        values.emplace_back("isys1", Variant(std::int32_t{0}));
        values.emplace_back("mtime_f", Variant(5.0));
        values.emplace_back("fadaptation", Variant(std::int32_t{2}));
        values.emplace_back("mtime_trans", Variant(5.0));
        values.emplace_back("transcoeff", Variant(0.01));
        for (int l = 0; l < 8; ++l) {
            const std::string led = std::to_string(l);
            values.emplace_back("fingerprint_led" + led + "_class1", Variant(1.0));
            values.emplace_back("offset_led" + led, Variant(10.0));
            values.emplace_back("transoffset_led" + led, Variant(0.0));
            values.emplace_back("transgradient_led" + led, Variant(1.0));
            values.emplace_back("wavelength_led" + led, Variant(std::int32_t{l == 5 ? 370 : 400 + 30 * l}));
        }
        ASSERT_GT(model.addDataParaSet("MND-12-34", 45000.0, values, ParamSet(), true), 0.0);
    }
};

}  // namespace

TEST_F(AnalyserCalibrationTest, AFingerprintRunDividesTheCorrectedSignalsByTheConcentrationAndApplies) {
    KVFParameterModel model("mnd");
    ASSERT_NO_FATAL_FAILURE(fillModel(model));
    ScriptedChannel channel;
    channel.answers = fingerprintRun();
    Window window;
    MNDFingerCalib calib(359, -1, [] { return now; });
    ASSERT_TRUE(calib.init(&channel, &model, nullptr, &window));
    EXPECT_EQ(calib.variant(), 0);
    EXPECT_EQ(calib.classNames().at(1), "Bluegreen");
    EXPECT_EQ(calib.ledLabel(5), "UV LED");
    calib.selectClass(1);
    EXPECT_DOUBLE_EQ(calib.oldFactors()[2], 1.0);
    // A typed concentration that is no number is refused by the field's name; nothing is sent.
    calib.setConcentrationCaption("Known concentration");
    calib.setKnownConcentrationText("inf");
    calib.start();
    EXPECT_EQ(calib.step(), 0);
    EXPECT_EQ(window.messages, (std::vector<std::string>{"Please enter a number for \"Known concentration\"."}));
    EXPECT_TRUE(channel.sent.empty());
    window.messages.clear();
    calib.setKnownConcentrationText(" 2,0 ");
    calib.start();
    ASSERT_EQ(calib.step(), 1);
    for (int tick = 0; tick < 50 && calib.step() != 0; ++tick) {
        now += 100;
        calib.onTimer();
    }
    ASSERT_EQ(calib.step(), 0) << "sent: " << channel.sent.size();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(calib.applyEnabled());
    // (F - offset) / concentration, times exp(0.01 * (100 - 90)) for the transmission.
    const double e = std::exp(0.1);
    for (int l = 0; l < 8; ++l) EXPECT_NEAR(calib.newFactors()[l], (100.0 * (l + 1)) / 2.0 * e, 1e-9) << l;
    EXPECT_EQ(channel.sent, (std::vector<std::string>{"000", "128", "138 1", "148", "134 39 50", "140 0 0 1 0 1", "134 476",
                                                     "134 39 50", "140 0 0 1 0 4"}));
    EXPECT_EQ(calib.apply(), MNDFingerCalib::Applied);
    EXPECT_NEAR(model.getParam("fingerprint_led3_class1", true).getAsDouble(0), 200.0 * e, 1e-6);
    // Another class afterwards: the factors belong to the previous one, Apply is off.
    calib.selectClass(0);
    EXPECT_FALSE(calib.applyEnabled());
}

// In a German session (the system's locale C) the dialog shows its numbers with a decimal
// comma: the concentration in its question, the mean transmission and the factors.
TEST_F(AnalyserCalibrationTest, InGermanTheDialogShowsItsNumbersWithADecimalComma) {
    testsupport::ensureQtApp("test_device_kit");
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    KVFParameterModel model("mnd");
    ASSERT_NO_FATAL_FAILURE(fillModel(model));
    ScriptedChannel channel;
    channel.answers = fingerprintRun();
    MNDFingerCalib calib(359, -1, [] { return now; });
    ASSERT_TRUE(calib.init(&channel, &model, nullptr, nullptr));
    MNDFingerCalibDialog dialog(nullptr, calib);
    calib.setClient(&dialog);
    testsupport::ScriptedMessageBox messages({platform::MessageAnswer::Ok});
    dialog.findChild<QComboBox*>("1154")->setCurrentIndex(1);
    dialog.findChild<QLineEdit*>("1153")->setText("2.5");
    dialog.findChild<QPushButton*>("1234")->click();
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_NE(messages.asked[0].text.find("2,50 µg/l"), std::string::npos) << messages.asked[0].text;
    for (int tick = 0; tick < 50 && calib.step() != 0; ++tick) {
        now += 100;
        calib.onTimer();
    }
    ASSERT_EQ(calib.step(), 0);
    EXPECT_EQ(dialog.findChild<QLabel*>("1155")->text().toStdString(), "90,000");
    // LED 2: (310 - 10) / 2.5 x exp(0.1)
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1139")->text().toStdString(), "132,621");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("1530")->text().toStdString(), "1");
}

TEST_F(AnalyserCalibrationTest, AResultLineTheDatabaseRefusedLeavesNoTraceInTheTimesOfTheNextOnes) {
    KVFParameterModel model("mnd");
    ASSERT_NO_FATAL_FAILURE(fillModel(model));
    const std::string path = newDatabase();
    // Every run's F measurement answers the same time.
    ScriptedChannel channel;
    channel.answers = fingerprintRun();
    Window window;
    CKVFDeviceImporter importer;
    MNDFingerCalib calib(359, -1, [] { return now; });
    calib.setDatabasePath(path);
    ASSERT_TRUE(calib.init(&channel, &model, &importer, &window));
    calib.selectClass(1);
    calib.setKnownConcentration(2.0);
    auto run = [&] {
        calib.start();
        ASSERT_EQ(calib.step(), 1);
        for (int tick = 0; tick < 50 && calib.step() != 0; ++tick) {
            now += 100;
            calib.onTimer();
        }
        ASSERT_EQ(calib.step(), 0);
    };
    const std::string measurements = "select DateTime from T_Measurement";
    // The first run's line is refused: no row, and the calibration goes on.
    execElsewhere(path, "CREATE TRIGGER refuse BEFORE INSERT ON T_Measurement BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_TRUE(calib.applyEnabled());
    EXPECT_EQ(count(path, measurements), 0);
    // The next run's line is the first of its time: it keeps its time, not one 0.1 s later.
    execElsewhere(path, "DROP TRIGGER refuse");
    ASSERT_NO_FATAL_FAILURE(run());
    ASSERT_EQ(count(path, measurements), 1);
    EXPECT_EQ(count(path, measurements + " where DateTime = ?", {Variant(45000.5)}), 1) << scalar(path, measurements);
    // A line of the same time once more: a tenth of a second after the stored one.
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(count(path, measurements + " where DateTime > ? and DateTime < ?", {Variant(45000.5), Variant(45000.5 + 0.2 / 86400.0)}), 1);
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(AnalyserCalibrationTest, AnAnalyserThatDoesNotAnswerTimesOutAndANonSensorModelEndsTheDialog) {
    KVFParameterModel model("mnd");
    ASSERT_NO_FATAL_FAILURE(fillModel(model));
    ScriptedChannel channel;  // answers nothing
    Window window;
    MNDFingerCalib calib(359, -1, [] { return now; });
    ASSERT_TRUE(calib.init(&channel, &model, nullptr, &window));
    calib.start();  // no class yet
    ASSERT_EQ(window.messages.size(), 1u);
    calib.selectClass(1);
    calib.start();  // no concentration yet
    ASSERT_EQ(window.messages.size(), 2u);
    calib.setKnownConcentration(1.0);
    calib.start();
    ASSERT_EQ(calib.step(), 1);
    now += 400;  // past the 300 ms of "000"
    calib.onTimer();
    EXPECT_EQ(calib.step(), 0);
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_FALSE(calib.applyEnabled());
    EXPECT_FALSE(calib.startShown());  // the measuring layout stays until Stop
    calib.stop();
    EXPECT_TRUE(calib.startShown());

    NamedValueList values{{"capabilities", Variant(std::int32_t{0x1000})}};
    KVFParameterModel other("mnd");
    ASSERT_GT(other.addDataParaSet("MND-12-34", 45000.0, values, ParamSet(), true), 0.0);
    MNDFingerCalib refused(359);
    EXPECT_FALSE(refused.init(&channel, &other, nullptr, &window));
    EXPECT_FALSE(MNDFingerCalib(359).init(&channel, nullptr, nullptr, &window));
}

TEST_F(AnalyserCalibrationTest, TheFmCalculationNeedsDataAndAFitAndItsDumpIsReportedWhenItCannotBeWritten) {
    AnalyserFit fit;
    AnalyserFit::Measurement m;
    m.transmission[0] = std::nan("");
    // Without Fm data nothing changes, not even the transmission.
    EXPECT_EQ(fit.calcFM(m, {}, 1), "");
    EXPECT_TRUE(std::isnan(m.transmission[0]));
    // Without a fit the data are released all the same.
    m.fmData.assign(64, 0);
    EXPECT_EQ(fit.calcFM(m, {}, 1), "");
    EXPECT_TRUE(m.fmData.empty());
    EXPECT_FALSE(fit.initFit(tmp.file("missing") + "/none.qdb", "mnd", "MND-12-34", 0));

    // The dump: one block per call; 8 columns for a Mendalor, comments without "UNDEF" and empty ones.
    const float records[16] = {1.5f, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, -5, -6, -7, -8};
    const std::vector<CommentEntry> comments = {{"comment0", false, Variant(std::string("Lake A"))},
                                                {"UNDEF", false, Variant(std::string("hidden"))},
                                                {"comment1", false, Variant()},
                                                {"comment2", false, Variant(std::string(""))}};
    std::string why;
    ASSERT_TRUE(writeFmDump(records, 2, 5, comments, &why)) << why;
    std::ifstream in(getUserDataDir() + "mnd_fmdump.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    EXPECT_EQ(dump.rfind("\r\n", 0), 0u);
    EXPECT_NE(dump.find("\r\nLake A\r\n1.5\t2\t3\t4\t5\t6\t7\t8\r\n-1\t-2\t-3\t-4\t-5\t-6\t-7\t-8\r\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("hidden"), std::string::npos);
    // A dump that cannot be written (its name is taken by a folder) says why.
    ASSERT_EQ(::mkdir((getUserDataDir() + "nqu_fmdump.txt").c_str(), 0755), 0);
    EXPECT_FALSE(writeFmDump(records, 1, 16, comments, &why));
    EXPECT_NE(why.find("nqu_fmdump.txt"), std::string::npos);
}

TEST_F(AnalyserCalibrationTest, SerNotifyTakesTheWaitingAnswersButNeverTimesOut) {
    KVFParameterModel model("mnd");
    ASSERT_NO_FATAL_FAILURE(fillModel(model));
    ScriptedChannel channel;
    channel.answers = {{"000", {"001"}}};  // then silent
    Window window;
    MNDFingerCalib calib(359, -1, [] { return now; });
    ASSERT_TRUE(calib.init(&channel, &model, nullptr, &window));
    calib.selectClass(1);
    calib.setKnownConcentration(1.0);
    calib.start();
    ASSERT_EQ(calib.step(), 1);
    now += 400;  // past the time-out of "000", but its answer is waiting
    calib.onSerNotify();
    EXPECT_EQ(calib.step(), 2);
    EXPECT_EQ(channel.sent.back(), "128");
    now += 400000;  // far past the time-out of "128"
    calib.onSerNotify();
    EXPECT_EQ(calib.step(), 2);
    EXPECT_TRUE(window.messages.empty());
    calib.onTimer();
    EXPECT_EQ(calib.step(), 0);
    EXPECT_EQ(window.messages.size(), 1u);
}
