// The logic of the probe-clock and air-pressure dialogs against a scripted adapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "ProbeTestApp.h"
#include "devices/probe/AirpressureCalibration.h"
#include "devices/probe/ui/AirpressureDialog.h"
#include "support/ScriptedMessageBox.h"
#include "devices/probe/SetDeviceTime.h"
#include "devices/kit/ScriptedAdapter.h"
#include "platform/ui/ModalDialog.h"
#include "services/ZynLanguageFormatter.h"

namespace {

// The probe of the air-pressure dialog: every measurement reads 0.95 bar.
std::vector<std::string> airpressureProbe(const std::string& c) {
    if (c == "208 1") return {"209"};
    if (c == "142 1" || c == "142 0") return {"143"};
    if (c == "134 39") return {"135 39 3"};
    if (c == "134 39 1" || c == "134 39 3") return {"135 39 " + c.substr(7)};
    if (c == "140 0 0 1") return {"555 C1 45000.5 C2 0.95 C3 20", "141"};
    return {};
}

// The air-pressure dialog shown on that probe, its field and Apply, the messages it shows.
struct AirpressureDialogOnProbe {
    static bool answering(ScriptedAdapter& probe) {
        ensureQtApp();
        probe.respond = airpressureProbe;
        return true;
    }
    testsupport::ScriptedMessageBox messages;
    ScriptedAdapter probe;
    bool answers = answering(probe);
    CKVFAirpressureCalibration dialog{nullptr, &probe, false};
    QLineEdit* value = dialog.findChild<QLineEdit*>("1204");
    QPushButton* apply = dialog.findChild<QPushButton*>("1");
};

// A pressure of 1e300 mbar, typed out in full.
const std::string kHugePressure = "1" + std::string(300, '0');

std::tm at(int year, int month, int day, int h, int m, int s) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

}  // namespace

TEST(SetDeviceTimeTest, ThePollShowsTheProbesClockAndIgnoresADateWhileTheTimeIsAwaited) {
    ScriptedAdapter probe;
    probe.respond = [](const std::string& c) -> std::vector<std::string> {
        if (c == "100") return {"101 2026 3 5"};
        if (c == "102") return {"101 2026 3 5", "103 7 8 9"};
        return {};
    };
    CSetDeviceTimeModel model(&probe, [] { return at(2026, 3, 5, 10, 0, 0); });
    EXPECT_EQ(model.getDeviceTimeText(), "???");
    model.tick();  // asks the date
    model.tick();  // reads it and asks the time
    EXPECT_EQ(model.getPollState(), 3);
    model.tick();
    EXPECT_EQ(model.getPollState(), 0);
    EXPECT_EQ(model.getDeviceTimeText(), CSetDeviceTimeModel::format(at(2026, 3, 5, 7, 8, 9)));
    EXPECT_EQ(model.getPcTimeText(), CSetDeviceTimeModel::format(at(2026, 3, 5, 10, 0, 0)));
    EXPECT_EQ(probe.sent, (std::vector<std::string>{"100", "102"}));
}

TEST(SetDeviceTimeTest, SynchronizeSetsThePcTimePlusOneSecondAndChecksTheDate) {
    struct Case {
        const char* dateBack;
        bool ok;
        std::size_t commands;
    };
    for (const Case& c : {Case{"101 2026 01 02", true, 3}, Case{"101 2025 12 31", false, 9}}) {
        ScriptedAdapter probe;
        probe.respond = [&](const std::string& cmd) -> std::vector<std::string> {
            if (cmd.rfind("106 ", 0) == 0) return {"101 "};
            if (cmd.rfind("108 ", 0) == 0) return {"103 "};
            if (cmd == "100") return {c.dateBack};
            return {};
        };
        CSetDeviceTimeModel model(&probe, [] { return at(2026, 1, 1, 23, 59, 59); });
        EXPECT_EQ(model.synchronize(), c.ok);
        ASSERT_EQ(probe.sent.size(), c.commands);
        EXPECT_EQ(probe.sent[0], "106 2026 01 02");
        EXPECT_EQ(probe.sent[1], "108 00 00 00");
    }
    CSetDeviceTimeModel none(nullptr);
    EXPECT_FALSE(none.synchronize());
}

TEST(AirpressureCalibrationTest, TheProbesReadingIsShownInMbarAndTheAppliedValueSentInBar) {
    ScriptedAdapter probe;
    probe.respond = airpressureProbe;
    CKVFAirpressureModel model(&probe, false);
    model.start();
    EXPECT_EQ(probe.sent, (std::vector<std::string>{"208 1", "142 1", "134 39", "134 39 1", "140 0 0 1"}));
    model.tick();
    EXPECT_EQ(model.getShownText(), "950.00");
    EXPECT_EQ(probe.sent.back(), "140 0 0 1");  // the finished measurement starts the next
    EXPECT_EQ(probe.sent.size(), 6u);

    EXPECT_TRUE(model.apply("1013,25"));
    EXPECT_DOUBLE_EQ(model.getAirpressure(), 1013.25);
    EXPECT_EQ(probe.sent.back(), "116 1 1.013250");
    model.restore();
    EXPECT_EQ(probe.sent.back(), "134 39 3");

    // With the decimal comma of the program's language the reading shows with it.
    ScriptedAdapter german;
    german.respond = airpressureProbe;
    CKVFAirpressureModel comma(&german, true);
    comma.start();
    comma.tick();
    EXPECT_EQ(comma.getShownText(), "950,00");

    // Cancel ends the probe's measurement; without a parameter 39 nothing is restored.
    ScriptedAdapter silent;
    CKVFAirpressureModel other(&silent, true);
    other.start();
    other.cancel();
    EXPECT_EQ(silent.sent.back(), "142 0");
    other.restore();
    EXPECT_EQ(silent.sent.back(), "142 0");
}

// What the user types as the air pressure in mbar: only a number above 0 that the command carries
// is taken and sent (in bar); any other text sends nothing and keeps the value, so that the dialog
// refuses it and stays open.
TEST(AirpressureCalibrationTest, OnlyATypedNumberIsTakenAndSent) {
    struct Case {
        const char* typed;
        const char* sent;  // null: refused
    };
    for (const Case& c : {Case{"abc", nullptr}, Case{"", nullptr}, Case{"1013,25", "116 1 1.013250"},
                          Case{"1013.25", "116 1 1.013250"}, Case{"  950 ", "116 1 0.950000"}, Case{"nan", nullptr},
                          Case{"inf", nullptr}, Case{"1013 mbar", nullptr}, Case{"1.013,25", nullptr},
                          Case{"1,013", nullptr}, Case{"1.013", "116 1 0.001013"},
                          Case{"0", nullptr}, Case{"-5", nullptr},
                          // The command carries millionths of a bar: 0.0005 mbar and less would go as 0.
                          Case{"0,0004", nullptr}, Case{"0.0005", nullptr}, Case{"0.000501", "116 1 0.000001"},
                          // ... in at most 15 digits: 10^12 mbar and more would go with digits not
                          // the typed value's (1e300 mbar made a command of 311 characters).
                          Case{"999999999999,999", "116 1 999999999.999999"}, Case{"1000000000000", nullptr},
                          Case{"999999999999.9999", nullptr}, Case{kHugePressure.c_str(), nullptr}}) {
        ScriptedAdapter probe;
        CKVFAirpressureModel model(&probe, true);
        EXPECT_EQ(model.apply(c.typed), c.sent != nullptr) << c.typed;
        EXPECT_EQ(probe.sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}) << c.typed;
        if (!c.sent) {
            EXPECT_DOUBLE_EQ(model.getAirpressure(), 1000.0) << c.typed;
        }
    }
}

// Apply with a text that is no number, or a pressure at or below 0 mbar or one the command would
// carry as 0 bar or with more digits than it carries, says what the field wants, sends nothing
// and keeps the dialog open and reading; a number then closes it with OK.
TEST(AirpressureCalibrationTest, TheDialogRefusesATextThatIsNoPressureAndStaysOpen) {
    AirpressureDialogOnProbe shown;
    auto [messages, probe, dialog, value, apply] = std::tie(shown.messages, shown.probe, shown.dialog, shown.value, shown.apply);
    dialog.show();
    ASSERT_TRUE(value && apply);
    const std::size_t before = probe.sent.size();
    struct Refused {
        QString typed;
        const char* message;
    };
    const Refused refused[] = {
        {"abc", "Please enter a number for \"Air pressure\"."},
        {"-5", "Please enter a number above 0 for \"Air pressure\"."},
        // A thousand to an English reader, not 1.013 mbar sent as 0.001013 bar.
        {"1,013", "Air pressure: \"1,013\" would be read with a thousands separator. Please write it as 1013, or as "
                  "1.013 if a decimal number was meant."},
        {"0,0004", "Please enter for \"Air pressure\" more than 0.0005 mbar: the probe takes the air pressure in "
                   "millionths of a bar."},
        {QString::fromStdString(kHugePressure),
         "Please enter for \"Air pressure\" less than 1000000000000 mbar: the probe takes the air pressure in "
         "millionths of a bar, in at most 15 digits."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.typed.toStdString());
        const std::size_t asked = messages.asked.size();
        value->setText(r.typed);
        apply->click();
        ASSERT_EQ(messages.asked.size(), asked + 1);
        EXPECT_EQ(messages.asked.back().text, r.message);
        EXPECT_EQ(messages.asked.back().caption, "Air Pressure");
        EXPECT_EQ(probe.sent.size(), before);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
    }
    dialog.tick();
    EXPECT_EQ(value->text().toStdString(), "950.00");  // the reading goes on
    value->setText("1013,25");
    apply->click();
    EXPECT_EQ(messages.asked.size(), std::size(refused));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(probe.sent.back(), "116 1 1.013250");
    EXPECT_DOUBLE_EQ(dialog.model().getAirpressure(), 1013.25);
}

// The probe's reading fills the field every half second until the user types there; what was
// typed then stays through the readings and is what Apply sends. Emptied, the field takes the
// next reading again.
TEST(AirpressureCalibrationTest, WhatTheUserTypesIsNotReplacedByTheProbesReading) {
    ScriptedAdapter probe;
    probe.respond = airpressureProbe;
    CKVFAirpressureModel model(&probe, false);
    model.start();
    model.tick();
    EXPECT_EQ(model.fieldText(), "950.00");
    model.typed("1013");
    model.tick();
    EXPECT_EQ(model.fieldText(), "1013");
    EXPECT_EQ(model.getShownText(), "950.00");
    model.typed("");
    EXPECT_EQ(model.fieldText(), "");
    model.tick();
    EXPECT_EQ(model.fieldText(), "950.00");

    // In the dialog: keys typed into the field, a reading, Apply.
    AirpressureDialogOnProbe shown;
    auto [messages, dialogProbe, dialog, value, apply] =
        std::tie(shown.messages, shown.probe, shown.dialog, shown.value, shown.apply);
    dialog.show();
    ASSERT_TRUE(value && apply);
    dialog.tick();
    EXPECT_EQ(value->text().toStdString(), "950.00");
    value->selectAll();
    for (char c : std::string("1013,25")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(value, &press);
    }
    dialog.tick();
    EXPECT_EQ(value->text().toStdString(), "1013,25");
    apply->click();
    EXPECT_TRUE(messages.asked.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialogProbe.sent.back(), "116 1 1.013250");
}

// The dialog as the panel runs it shows the probe's reading with the decimal sign of the
// program's language, whatever the system's: "950,00" in German, where "975,5" typed is taken.
TEST(AirpressureCalibrationTest, InGermanTheReadingShowsWithADecimalComma) {
    ensureQtApp();
    struct Answer : platform::ModalAnswererInterface {
        Answer() : previous(platform::setModalAnswerer(this)) {}
        ~Answer() override { platform::setModalAnswerer(previous); }
        int answer(QDialog& d) override {
            auto& dialog = static_cast<CKVFAirpressureCalibration&>(d);
            dialog.tick();
            auto* value = dialog.findChild<QLineEdit*>("1204");
            shown = value->text().toStdString();
            value->setText("975,5");
            dialog.findChild<QPushButton*>("1")->click();
            return dialog.result();
        }
        platform::ModalAnswererInterface* previous;
        std::string shown;
    } answer;
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    ScriptedAdapter probe;
    probe.respond = airpressureProbe;
    double airpressure = 0.0;
    const int result = runAirpressureDialog(nullptr, probe, airpressure);
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(answer.shown, "950,00");
    EXPECT_DOUBLE_EQ(airpressure, 975.5);
    EXPECT_NE(std::find(probe.sent.begin(), probe.sent.end(), "116 1 0.975500"), probe.sent.end());
}
