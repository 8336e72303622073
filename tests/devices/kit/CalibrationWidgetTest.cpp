// The calibration dialogs as widgets (offscreen): every control is found by its id and drives
// the dialog's model.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "devices/kit/ScriptedAdapter.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "services/ZynLanguageFormatter.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"

namespace {

// Drives each calibration dialog offscreen through its own controls and checks both what the
// dialog shows and what it sends. A test scripts `probe.respond` with replies, builds a dialog on
// that adapter, then clicks, types or calls `tick()`. Widgets are looked up by number, since each
// control carries its id as its object name. Commands collect in `probe.sent`, and the tests with
// a `ScriptedMessageBox` also read the messages the dialog raised.
template <class W = QWidget>
W* byId(QWidget& dialog, int id) {
    // Gives null when no child has this id or when the child is not a `W`. Tests use that to prove
    // a control is absent, so any id that is dereferenced must exist with the type asked for.
    return dialog.findChild<W*>(QString::number(id));
}


// GoogleTest builds a new fixture for each test, so `probe.sent` and `respond` never carry over.
// Dialogs are locals of the test body and are gone before the `probe` they point to.
class CalibrationWidgetTest : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is built.
    void SetUp() override { testsupport::ensureQtApp("test_device_kit"); }
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
    ScriptedAdapter probe;
};

}  // namespace

TEST_F(CalibrationWidgetTest, TheTemperatureDialogHoldsTwoPointsAndApplies) {
    // Captured by reference, so assigning `t` later changes the reading the next `tick()` gets.
    double t = 20.0;
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 466") return {"135 466 0.02"};
        if (c == "134 465") return {"135 465 0"};
        if (c == "146 5") return {"147 5 " + std::to_string(t)};
        return {};
    };
    KVFTempCalibDlg dialog(nullptr, &probe);
    EXPECT_EQ(dialog.objectName(), "358");
    dialog.tick();
    // 20 °C with slope 0.02 and offset 0 gives the raw value back: 20 / 0.02 = 1000.
    EXPECT_EQ(byId<QLineEdit>(dialog, 1443)->text(), "1000.00");
    // A field to type into looks unlike one that only shows.
    EXPECT_NE(byId<QLineEdit>(dialog, 1444)->palette().color(QPalette::Base),
              byId<QLineEdit>(dialog, 1443)->palette().color(QPalette::Base));
    byId<QLineEdit>(dialog, 1444)->setText("20");
    byId<QPushButton>(dialog, 1448)->click();
    // The same way back gives 30 / 0.02 = 1500 as the raw value of the second point.
    t = 30.0;
    dialog.tick();
    byId<QLineEdit>(dialog, 1445)->setText("45");
    byId<QPushButton>(dialog, 1449)->click();
    // The points (1000, 20 °C) and (1500, 45 °C) give a slope of 25 / 500 = 0.05, so the offset is
    // 1000 - 20 / 0.05 = 600.
    EXPECT_EQ(byId<QLineEdit>(dialog, 1446)->text(), "600");
    ASSERT_TRUE(byId<QPushButton>(dialog, 1136)->isEnabled());
    byId<QPushButton>(dialog, 1136)->click();
    // Counted from the end: three more commands follow the write of the offset.
    EXPECT_EQ(probe.sent[probe.sent.size() - 4], "134 465 600");
    EXPECT_NE(byId<QLabel>(dialog, 1805)->text().indexOf("Point 2: 1500.00"), -1);
}

TEST_F(CalibrationWidgetTest, TheSensorDialogShowsReadingsAndAppliesARow) {
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 1") return {"135 1 702"};
        if (c == "134 464") return {"135 464 1"};
        if (c == "134 476") return {"135 476 0"};
        if (c == "146 1") return {"147 1 22.75"};
        if (c == "146 4 13.000") return {"147 4 13"};
        return {};
    };
    CKVFSensorCalibrationDlg dialog(nullptr, 160, &probe, 0);
    dialog.tick();
    EXPECT_EQ(byId<QLineEdit>(dialog, 1200)->text(), QString::fromUtf8("22.75 °C"));
    // A required value with the focus makes its row's Apply the default: Enter applies it once.
    dialog.show();
    // Focus events are sent straight to the fields, so the test does not depend on a window system
    // granting focus.
    for (auto [edit, apply] : {std::pair{1199, 1795}, std::pair{1205, 1796}}) {
        QFocusEvent focus(QEvent::FocusIn);
        QApplication::sendEvent(byId(dialog, edit), &focus);
        EXPECT_TRUE(byId<QPushButton>(dialog, apply)->isDefault()) << apply;
    }
    // The default moved on to 1796 with the second field; were it still here, Enter would apply
    // the wrong row.
    EXPECT_FALSE(byId<QPushButton>(dialog, 1795)->isDefault());
    byId<QLineEdit>(dialog, 1205)->setText("13");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(byId(dialog, 1205), &enter);
    // The typed "13" goes out with three decimals. A count of 1 also rules out that the field and
    // the default button both act on the same Enter.
    EXPECT_EQ(std::count(probe.sent.begin(), probe.sent.end(), "146 4 13.000"), 1);
    EXPECT_EQ(byId<QLineEdit>(dialog, 1206)->text(), "13.00 V");
    EXPECT_TRUE(byId(dialog, 1797)->isEnabled());
    CKVFSensorCalibrationDlg one(nullptr, 213, nullptr, 0);
    // This dialog is never shown, so `isVisible()` would be false for every child. `isVisibleTo`
    // tells whether the control would appear together with its dialog.
    EXPECT_FALSE(byId(one, 1797)->isVisibleTo(&one));
    EXPECT_TRUE(byId(one, 1795)->isVisibleTo(&one));
}

// A field that takes a typed number refuses any other text with a message naming the field in
// the dialog's name, sends nothing for it and hands the field back with its text selected.
TEST_F(CalibrationWidgetTest, ATypedTextThatIsNoNumberIsRefusedByTheFieldsName) {
    probe.respond = [](const std::string& c) -> std::vector<std::string> {
        if (c == "134 1") return {"135 1 702"};
        return {};
    };
    KVFTempCalibDlg temperature(nullptr, &probe);
    CKVFSensorCalibrationDlg sensors(nullptr, 160, &probe, 0);
    struct Case {
        QDialog* dialog;
        int field;
        int button;
        const char* typed;
        const char* field_name;
    };
    // Covers letters, an empty field, a number followed by its unit, and "inf", which Qt's own
    // number parsing accepts.
    for (const Case& c : {Case{&temperature, 1444, 1448, "abc", "Point 1 [°C]"},
                          Case{&temperature, 1445, 1449, "", "Point 2 [°C]"},
                          Case{&sensors, 1205, 1796, "13 V", "Batt. voltage (Required value)"},
                          Case{&sensors, 1203, 1793, "inf", "Pressure (Required value)"}}) {
        // Made anew for each case, so exactly one message is expected every time.
        testsupport::ScriptedMessageBox messages;
        auto* field = byId<QLineEdit>(*c.dialog, c.field);
        field->setText(c.typed);
        // Taken just before the click, so only commands caused by the button would raise the
        // count.
        const std::size_t sent = probe.sent.size();
        byId<QPushButton>(*c.dialog, c.button)->click();
        ASSERT_EQ(messages.asked.size(), 1u) << c.field;
        EXPECT_EQ(messages.asked[0].text, std::string("Please enter a number for \"") + c.field_name + "\".");
        EXPECT_EQ(messages.asked[0].caption, c.dialog->windowTitle().toStdString());
        EXPECT_EQ(probe.sent.size(), sent) << c.field;
        EXPECT_EQ(field->selectedText(), field->text()) << c.field;
    }
    EXPECT_FALSE(byId(temperature, 1136)->isEnabled());  // no point held
}

TEST_F(CalibrationWidgetTest, TheCorrectionDialogShowsItsRowsWithoutAModel) {
    // Neither probe nor model is given; the controls must still be built.
    KVFCorrCalibDlg dialog(nullptr, 185, nullptr, nullptr, true);
    EXPECT_EQ(byId<QComboBox>(dialog, 1154)->count(), 0);
    for (int id : {1425, 1363, 1137, 1262, 1429, 1153, 1, 3, 2, 1647}) EXPECT_TRUE(byId(dialog, id)) << id;
    EXPECT_FALSE(byId(dialog, 1430));  // no UV row without a model's data flags
    EXPECT_FALSE(byId(dialog, 1)->isEnabled());
    EXPECT_EQ(dialog.result(0), 0);
    KVFCorrCalibDlg hdr(nullptr, 394, nullptr, nullptr, true);
    EXPECT_TRUE(byId(hdr, 2290));
}

TEST_F(CalibrationWidgetTest, TheOffsetDialogRunsFromStartToApplyThroughItsButtons) {
    testsupport::ScriptedMessageBox messages({platform::MessageAnswer::Ok});
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        // Matches by prefix, whatever arguments follow; everything else gets the replies of the
        // shared preparation script.
        if (c.rfind("140 0 0 1", 0) == 0) return {"555 C4 -1 -0 -2 -3 -4 -5 -6 -7", "141"};
        return calibrationPreparation(c);
    };
    CKVFOffsetCalibrationDlg dialog(nullptr, 341, &probe, nullptr, 0, false);
    EXPECT_EQ(dialog.windowTitle(), "Calibration of offsets (ultrafiltrated water)");
    EXPECT_FALSE(byId(dialog, 1872)->isVisibleTo(&dialog));
    byId<QPushButton>(dialog, 1234)->click();
    EXPECT_TRUE(byId(dialog, 1872)->isVisibleTo(&dialog));
    EXPECT_FALSE(byId(dialog, 2)->isEnabled());
    // While it measures the caption flashes and the cursor waits for the probe.
    EXPECT_TRUE(dialog.captionFlashing());
    EXPECT_TRUE(dialog.waitCursorShown());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(dialog.windowTitle().endsWith(" - Measure in progress"));
    // The bound of 300 ticks lets a measurement that never returns to state 0 fail the checks
    // below instead of hanging the test.
    for (int i = 0; i < 300 && dialog.model().state() != 0; ++i) dialog.tick();
    EXPECT_FALSE(dialog.captionFlashing());
    EXPECT_FALSE(dialog.waitCursorShown());
    // The override cursor belongs to the whole application, so one left behind would outlast this
    // dialog.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Calibration of offsets (ultrafiltrated water)");
    EXPECT_TRUE(byId(dialog, 1)->isEnabled());
    // The third C4 value, -2, shown with its sign turned.
    EXPECT_EQ(byId<QLineEdit>(dialog, 1219)->text(), "2.00");  // LED 2, new offset
    EXPECT_EQ(byId<QLineEdit>(dialog, 1222)->text(), "---");   // no UV LED
    // The measured offsets are what Apply writes: their fields take no typing and look so.
    QLineEdit* newOffset = byId<QLineEdit>(dialog, 1219);
    // `setText` works on a read-only field too, so only real key events can show that typing is
    // refused.
    for (char c : std::string("abc")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(newOffset, &key);
    }
    EXPECT_EQ(newOffset->text(), "2.00");
    for (int id : {1211, 1219, 1233}) {
        auto* field = byId<QLineEdit>(dialog, id);
        EXPECT_TRUE(field->isReadOnly()) << id;
        EXPECT_EQ(field->palette().color(QPalette::Base), field->palette().color(QPalette::Window)) << id;
    }
    byId<QPushButton>(dialog, 1697)->click();
    EXPECT_TRUE(byId(dialog, 1716)->isVisibleTo(&dialog));
}

TEST_F(CalibrationWidgetTest, TheFingerprintDialogAsksForAClassFirst) {
    testsupport::ScriptedMessageBox messages;
    KVFFingerCalibDlg dialog(nullptr, 359, &probe, nullptr, {});
    for (int id : {1154, 1153, 2256, 1233, 1145, 1362, 1530, 1139, 1155, 1234, 1872, 1, 2}) EXPECT_TRUE(byId(dialog, id)) << id;
    byId<QPushButton>(dialog, 1234)->click();
    // Must stop the test here, because `back()` on an empty list is undefined.
    ASSERT_FALSE(messages.asked.empty());
    EXPECT_EQ(messages.asked.back().text, "Please first select an algae class!");
    EXPECT_FALSE(byId(dialog, 1)->isEnabled());
}

TEST_F(CalibrationWidgetTest, TheTransmissionDialogsShowTheirValues) {
    testsupport::ScriptedMessageBox messages({platform::MessageAnswer::Ok});
    probe.respond = [&](const std::string& c) -> std::vector<std::string> {
        if (c == "134 19") return {"135 19 10"};
        if (c == "134 21") return {"135 21 0.5"};
        if (c == "000") return {"001"};
        if (c == "208 1") return {"209"};
        // `substr(4)` cuts off "134 ", so "134 39" is answered with "135 39 10".
        if (c == "134 39" || c == "134 42" || c == "134 28") return {"135 " + c.substr(4) + " 10"};
        if (c == "140 1 1") return {"555 C4 -110 -0 -1 -1 -1 -1 -1 -1"};
        return {};
    };
    KVFTransCalibDlg dialog(nullptr, &probe);
    EXPECT_EQ(byId<QLineEdit>(dialog, 1152)->text(), "0.5000");
    byId<QPushButton>(dialog, 1234)->click();
    dialog.tick();
    // The first C4 value, -110, with its sign turned and nothing subtracted yet.
    EXPECT_EQ(byId<QLineEdit>(dialog, 1148)->text(), "110.0000");
    // Agrees with (110 - 10) * 0.5 = 50, from the scripted 10 and the factor 0.5.
    EXPECT_TRUE(byId<QTextEdit>(dialog, 1348)->toPlainText().endsWith("50.00 %"));
    EXPECT_FALSE(byId(dialog, 108)->isEnabled());

    CSensorTransCalibDlg six(nullptr, 214, &probe, nullptr, false);
    EXPECT_FALSE(byId(six, 1856));  // 214 has no LEDs 0 and 1
    EXPECT_TRUE(byId(six, 1858));
    CSensorTransCalibDlg eight(nullptr, 221, &probe, nullptr, false);
    EXPECT_TRUE(byId(eight, 1856));
    // Here the control exists but stays hidden, unlike 1856 in the dialog for 214, which is not
    // created at all.
    EXPECT_FALSE(byId(eight, 1713)->isVisibleTo(&eight));
}
