// The test dialogs and the hardware error window offscreen, on the simulated analyser.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include "OnlineTestSupport.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "devices/online/ui/UnitTestDialogs.h"
#include "devices/online/ui/YXOControlWindow.h"
#include "support/ScriptedMessageBox.h"

using namespace onlinetest;

namespace {

// Stands in for a pump: each switch call succeeds and is only counted, so a test can tell a button
// press that reached the device from one the dialog ignored. The fixed run time of 1500 ms is what
// the dialog later shows as "1.5s".
class FakePump : public CPumpDeviceInterface {
public:
    bool switchOn() override { return ++ons, true; }
    bool switchOff() override { return ++offs, true; }
    std::uint32_t getLastRunTime() override { return 1500; }
    int ons = 0, offs = 0;
};

class UnitTestDialogsTest : public OnlineTest {};

// The id is the label's Qt object name. A label with that name must exist in the dialog, as the
// found pointer is used unchecked.
QString textOf(QWidget& dialog, const char* id) { return dialog.findChild<QLabel*>(id)->text(); }

}  // namespace

TEST_F(UnitTestDialogsTest, TheCleaningTestShowsTheMovementAndAsksBeforeLeavingThePistonDown) {
    // The piston travels, and the dialog counts, on a clock twice as fast as the real one.
    auto control = makeControl("yxo", &testsupport::fasterClock<2>);
    ASSERT_TRUE(control->open(YXOControl::kDemoConnection));
    ASSERT_TRUE(spin([&] { return control->isConnected(-1); }));
    // The control is in this step while it runs the cleaning test itself; here the dialog is made
    // directly, so the step is set by hand.
    control->setStep(YXOControl::kModal);
    // The dialog must count on the same clock as the control. The "3." seconds expected below are
    // seconds of that clock, so about half as much real time passes.
    CTestCleaning dialog(nullptr, control->cleaningDevice(), &testsupport::fasterClock<2>);
    dialog.show();
    dialog.model().tick();
    dialog.refresh();
    EXPECT_EQ(textOf(dialog, "2232"), "");  // nothing pressed: no time

    dialog.findChild<QPushButton*>("2231")->click();
    EXPECT_EQ(textOf(dialog, "1647"), "Start moving down...");
    // The result is added as a second line below the start text, so the line break tells that the
    // movement has ended.
    ASSERT_TRUE(spin([&] { return textOf(dialog, "1647").contains("\n"); }));
    EXPECT_EQ(textOf(dialog, "1647"), "Start moving down...\nCleaning piston has reached lower position.");
    // Only the whole seconds are compared, because the fraction depends on when the end of the
    // movement is noticed.
    EXPECT_TRUE(textOf(dialog, "2232").startsWith("(time needed: 3."));

    // Cancel with the piston down asks to raise it; Yes raises it and the dialog stays.
    testsupport::ScriptedMessageBox box({platform::MessageAnswer::Yes, platform::MessageAnswer::Cancel});
    dialog.findChild<QPushButton*>("2")->click();
    ASSERT_EQ(box.asked.size(), 1u);
    EXPECT_EQ(box.asked[0].text, "Piston is in wrong position!\nMove up now?");
    EXPECT_TRUE(dialog.isVisible());
    // The raising has begun but not ended. The next click relies on this: it must meet a moving
    // piston to get the other question.
    EXPECT_EQ(control->cleaningDevice()->getStatus(), CCleaningDevice::kPending);
    // While it moves, Cancel asks again; a Cancel keeps the dialog open.
    dialog.findChild<QPushButton*>("2")->click();
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[1].text, "Are you sure?\nTest in progress!");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(UnitTestDialogsTest, ThePumpTestSwitchesOnceAndAlwaysOffOnClosing) {
    FakePump pump;
    CTestPump dialog(nullptr, &pump);
    dialog.show();
    EXPECT_EQ(textOf(dialog, "2232"), "running: 0.0s");
    dialog.findChild<QPushButton*>("2234")->click();  // stop without start: nothing
    EXPECT_EQ(pump.offs, 0);
    dialog.findChild<QPushButton*>("2233")->click();
    dialog.findChild<QPushButton*>("2233")->click();  // a second start while running: nothing
    EXPECT_EQ(pump.ons, 1);
    dialog.findChild<QPushButton*>("2234")->click();
    EXPECT_EQ(pump.offs, 1);
    // The 1500 ms of FakePump::getLastRunTime, shown in seconds with one decimal.
    EXPECT_EQ(textOf(dialog, "2232"), "stopped after 1.5s");  // the last run, no longer running
    dialog.findChild<QPushButton*>("2")->click();
    // One call came from Stop and one from closing: the dialog switches off on closing even when
    // the pump is already stopped.
    EXPECT_EQ(pump.offs, 2);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(UnitTestDialogsTest, TheFlowThroughNoticeIsWideEnoughForItsTitle) {
    CSkipActivityForced notice(nullptr);
    notice.show();
    // The frame draws the title in a bold font beside its buttons.
    QFont title = notice.font();
    title.setBold(true);
    // The 100 pixels leave room for the frame's buttons. The width is printed if the check fails.
    EXPECT_GT(notice.width(), QFontMetrics(title).horizontalAdvance(notice.windowTitle()) + 100) << notice.width();
}

TEST_F(UnitTestDialogsTest, TheHardwareErrorWindowShowsOnlyTheLatestFaultWithItsTime) {
    CHardwareError window(nullptr);
    window.showErrorType(7);
    // Only the end is compared, since the message begins with the time of the fault.
    EXPECT_TRUE(window.messageText().endsWith("\nError: an unknown error condition has occured during cleaning."));
    window.showError(33553, 33559);
    EXPECT_EQ(window.windowTitle(), "Test cleaning");
    EXPECT_TRUE(window.messageText().endsWith("\nHumidity detected in sensor.\nPlease check sensor."));
    // The second fault replaced the text of the first instead of being added below it.
    EXPECT_FALSE(window.messageText().contains("unknown"));
    // The first dash at index 4 means four characters stand before it, as in a date that begins
    // with a four-digit year.
    EXPECT_EQ(window.messageText().indexOf('-'), 4);  // the date first
    window.showErrorType(2);
    EXPECT_EQ(window.windowTitle(), "Hardware Error");
    window.findChild<QPushButton*>("1")->click();
    EXPECT_FALSE(window.isVisible());
    // The window was only hidden by its button, so the same object must show itself again for a
    // new fault, without a call of show() here.
    window.showErrorType(3);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.messageText().endsWith("\nError: cannot determine piston position."));
}

TEST_F(UnitTestDialogsTest, TheAlertWindowIsMadeOnceKeepsEveryMessageAndShowsNoticesInBlue) {
    auto control = makeControl("yxo");
    YXOControlWindow window(nullptr, control.get());
    // Makes the window the receiver of the control's alerts. It is taken out again at the end of
    // the test, because the window is destroyed before the control, which would otherwise keep a
    // pointer to it.
    control->setClient(&window);
    ASSERT_TRUE(control->cycle().showAlert(33563));  // an alarm of the results
    QWidget* alerts = window.alerts();
    ASSERT_NE(alerts, nullptr);
    EXPECT_TRUE(alerts->isVisible());
    ASSERT_TRUE(control->cycle().showAlert(40227));  // the restart after a valve failure: a notice
    EXPECT_EQ(window.alerts(), alerts);
    auto* text = alerts->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    QTextDocument* document = text->document();
    // Each message is one text block. This has to hold before the two blocks are read below.
    ASSERT_EQ(document->blockCount(), 2);
    const QTextBlock alarm = document->firstBlock();
    const QTextBlock notice = alarm.next();
    EXPECT_TRUE(alarm.text().endsWith("F-Concentration above limit!"));
    EXPECT_TRUE(notice.text().endsWith("Measurement restarted after temporary multichannel unit failure."));
    // The colour appears as character formatting, checked below, and not as a word in the message.
    EXPECT_FALSE(notice.text().contains("BLUE"));
    EXPECT_EQ(alarm.begin().fragment().charFormat().foreground().color(), QColor("red"));
    EXPECT_EQ(notice.begin().fragment().charFormat().foreground().color(), QColor("blue"));
    // Closed by the user, it goes; the next alert makes a new one.
    alerts->close();
    // Carries out the pending deferred deletion at once, as the test does not return to an event
    // loop that would do it. Only then can alerts() be expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.alerts(), nullptr);
    ASSERT_TRUE(control->cycle().showAlert(33688));
    ASSERT_NE(window.alerts(), nullptr);
    // The new window starts empty: it holds the one new message and not the two shown before.
    EXPECT_EQ(window.alerts()->findChild<QPlainTextEdit*>()->document()->blockCount(), 1);
    control->setClient(nullptr);
}

TEST_F(UnitTestDialogsTest, TheDialogsSpeakTheActiveLanguage) {
    FakePump pump;
    struct Case {
        const char* language;
        std::vector<QString> cleaning, pumpTest, hardware, notice;  // title, then the buttons
    } cases[] = {
        {"English", {"Test cleaning", "Up", "Down", "Cancel"}, {"Test pump", "Start", "Stop", "Cancel"}, {"Hardware Error", "OK"},
         {"Aktivity measurement not possible", "OK"}},
        {"Deutsch", {"Reinigungstest", "Hoch", "Runter", "Abbrechen"}, {"Pumpentest", "Start", "Stop", "Abbrechen"},
         {"Hardwarefehler", "OK"}, {"Aktivitätsmessung nicht möglich", "OK"}},
    };
    // Returns the window title first and then the button texts in the order of the ids, the order
    // of the lists in Case, so that one comparison covers a whole dialog.
    const auto buttons = [](QWidget& dialog, std::initializer_list<const char*> ids) {
        std::vector<QString> texts = {dialog.windowTitle()};
        for (const char* id : ids) texts.push_back(dialog.findChild<QPushButton*>(id)->text());
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language is set before the dialogs are made, and each pass makes new ones, so their
        // texts come from the language under test.
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        // No button is pressed here, so the dialog can do without a cleaning device.
        CTestCleaning cleaning(nullptr, nullptr);
        EXPECT_EQ(buttons(cleaning, {"2230", "2231", "2"}), c.cleaning);
        CTestPump pumpTest(nullptr, &pump);
        EXPECT_EQ(buttons(pumpTest, {"2233", "2234", "2"}), c.pumpTest);
        CHardwareError hardware(nullptr);
        EXPECT_EQ(buttons(hardware, {"1"}), c.hardware);
        CSkipActivityForced notice(nullptr);
        EXPECT_EQ(buttons(notice, {"1"}), c.notice);
        const QLabel* text = notice.findChild<QLabel*>();
        ASSERT_NE(text, nullptr);
        // The std::string makes this a comparison of the characters; two const char pointers would
        // be compared by address.
        EXPECT_TRUE(text->text().endsWith(c.language == std::string("Deutsch") ? "Die Aktivität wird nicht gemessen."
                                                                               : "Activity will not be measured."));
    }
}

TEST_F(UnitTestDialogsTest, AHiddenControlWindowHandsTheActivationBackToTheMainWindow) {
    QWidget mainWindow;
    QWidget* controlWindow = nullptr;
    auto control = std::make_unique<YXOControl>(
        DeviceControlContext{.unitType = "yxo", .parent = &mainWindow, .observer = &observer, .activeDevice = &activeDevice,
                             .ports = [](bool) { return std::vector<std::string>{}; }},
        [&](QWidget* parent, YXOControl&) {
            // Qt::Window makes it a window of its own despite its parent, so that it can be the
            // active window.
            controlWindow = new QWidget(parent, Qt::Window);
            return YXOControl::Window{makeDeviceWindow(controlWindow), nullptr};
        });
    ASSERT_NE(controlWindow, nullptr);
    mainWindow.show();
    controlWindow->show();
    QApplication::setActiveWindow(controlWindow);
    ASSERT_EQ(QApplication::activeWindow(), controlWindow);
    control->activateMainFrameIfHidden();  // shown: it keeps the activation
    EXPECT_EQ(QApplication::activeWindow(), controlWindow);
    controlWindow->hide();
    // The condition is never true, so this handles events for the full 200 ms; its result does not
    // matter.
    spin([] { return false; }, 200);  // the window system has done with both windows
    // Activates the hidden window on purpose: this is the state in which the control has to pass
    // the activation on.
    QApplication::setActiveWindow(controlWindow);
    ASSERT_EQ(QApplication::activeWindow(), controlWindow);
    control->activateMainFrameIfHidden();
    // The change of activation may need events to be handled, so it is waited for and not read at
    // once.
    EXPECT_TRUE(spin([&] { return QApplication::activeWindow() == &mainWindow; }));
    control.reset();
}
