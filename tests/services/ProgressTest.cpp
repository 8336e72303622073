/*
 * Checks the progress texts and the display that drives a Qt progress dialog. The fixture builds a
 * dialog whose Cancel button clears the go-ahead flag in the ZynAppControler singleton, and run()
 * plays the long job: it sets that flag, then calls setPos until the steps are done or the flag is
 * gone. Job and button share nothing but the flag, so a cancel reaches the job only if setPos lets
 * Qt events through. The last test covers the busy cursor and a display whose dialog is deleted or
 * null.
 */
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "QtApp.h"
#include "ServicesFixture.h"
#include "services/AppControler.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "services/ui/MFCFortschrittsanzeige.h"

namespace {

TEST(ProgressTextsTest, TitlesAndStepTexts) {
    ZynLanguageFormatter texts;
    struct Case { int code; const char* title; } titles[] = {
        {0, "Parameter import"}, {3, "Calculation of measurement results"}, {8, "Parameter transfer"},
        {9, "Progress"}, {-1, "Progress"},
    };
    for (const auto& c : titles) EXPECT_EQ(ProgressTexts::stepTitle(c.code, texts), c.title) << c.code;
    EXPECT_EQ(ProgressTexts::stepText(4, 3, 10, texts), "Reading dataset 3 of 10.");
    EXPECT_EQ(ProgressTexts::stepText(2, 1, 2, texts), "1 of 2");
    EXPECT_EQ(ProgressTexts::stepText(6, 1, 2, texts), "Syncing parameters...");
    EXPECT_EQ(ProgressTexts::stepText(9, 1, 2, texts), "Progress");
    // Each %u takes the next of the two numbers: 7 fills the first, 8 the second. The third has no
    // number left and stays, as do %s and the lone % at the end.
    EXPECT_EQ(ProgressTexts::fillCounters("%u %s %u %u %", 7, 8), "7 %s 8 %u %");
}

// A progress dialog as the import shows it: bar 1001, text 1002, Cancel 2 clearing flag 0.
class ProgressDialogTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Qt needs a QApplication before the first widget is created.
        ensureQtApp();
        dialog = new QDialog;
        bar = new QProgressBar(dialog);
        bar->setObjectName("1001");
        label = new QLabel(dialog);
        label->setObjectName("1002");
        cancel = new QPushButton("Cancel", dialog);
        cancel->setObjectName("2");
        QObject::connect(cancel, &QPushButton::clicked, dialog, [this] {
            ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
            dialog->reject();
        });
        dialog->show();
    }
    void TearDown() override {
        // Deletes the child widgets too, and does nothing when a test has set the pointer to null.
        delete dialog;
        ZynAppControler::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        Singleton<ZynParameterPool>::destroyInstance();
        ServicesTest::TearDown();
    }
    // A run that goes on while the go-ahead flag is set; the number of steps it made.
    int run(FortschrittsanzeigeInterface& display, int steps) {
        ZynAppControler* app = ZynAppControler::getInstance();
        // Set anew for each run, so a flag cleared by an earlier cancel doesn't stop this one
        // before its first step.
        app->setFlag(ZynAppControler::FlagGoAhead);
        int done = 0;
        while (done < steps && app->getFlag(ZynAppControler::FlagGoAhead)) display.setPos(++done);
        return done;
    }
    QDialog* dialog = nullptr;
    QProgressBar* bar = nullptr;
    QLabel* label = nullptr;
    QPushButton* cancel = nullptr;
};

TEST_F(ProgressDialogTest, ShowsRangeTextsAndTitle) {
    MFCFortschrittsanzeige d(dialog, 1001, 1002);
    d.setRange(70000, 5);
    EXPECT_EQ(bar->maximum(), 70000);
    EXPECT_EQ(bar->value(), 5);
    d.stepBy(10);
    EXPECT_EQ(bar->value(), 15);
    d.setRange(100, 0);
    d.stepBy(10);
    d.resetPos();
    EXPECT_EQ(bar->value(), 0);
    d.setStepText(4, 3, 10);
    EXPECT_EQ(label->text(), "Reading dataset 3 of 10.");
    d.setStep(8);
    EXPECT_EQ(dialog->windowTitle(), "Parameter transfer");
    d.setTitle("Import");
    EXPECT_EQ(dialog->windowTitle(), "Import");
}

TEST_F(ProgressDialogTest, CancelRunsWhileTheWorkKeepsTheThreadBusy) {
    MFCFortschrittsanzeige d(dialog, 1001, 1002);
    d.setRange(1000, 0);
    // The click is only queued here. It needs event processing, and run() never goes back to the
    // event loop itself, so it can happen only inside setPos.
    QTimer::singleShot(0, cancel, [this] { cancel->click(); });
    int done = run(d, 1000);
    EXPECT_LT(done, 1000);
    EXPECT_FALSE(ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead));
    // The dialog has finished: later updates do nothing.
    int pos = bar->value();
    d.setPos(pos + 5);
    d.setText("late");
    EXPECT_EQ(bar->value(), pos);
    EXPECT_NE(label->text(), "late");
}

TEST_F(ProgressDialogTest, ADisabledCancelLetsNothingRun) {
    MFCFortschrittsanzeige d(dialog, 1001, 1002);
    d.setRange(100, 0);
    cancel->setEnabled(false);
    bool fired = false;
    QTimer::singleShot(0, dialog, [&] { fired = true; });
    EXPECT_EQ(run(d, 100), 100);
    // With Cancel disabled, setPos must not process events: all 100 steps pass while the queued
    // timer keeps waiting. The explicit processEvents below then fires it.
    EXPECT_FALSE(fired);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST_F(ProgressDialogTest, NestedBusyCursorAndAGoneDialog) {
    {
        MFCFortschrittsanzeige d(dialog, 1001, 1002);
        d.setBusy(true);
        // Calls nest: two with true need two with false before the override cursor goes.
        d.setBusy(true);
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        d.setBusy(false);
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        d.setBusy(false);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        d.setBusy(true);
        d.setBusy(true);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // restored once by the destructor

    MFCFortschrittsanzeige d(dialog, 1001, 1002);
    delete dialog;
    // Keeps TearDown from deleting the dialog a second time.
    dialog = nullptr;
    d.setPos(3);
    d.setText("x");
    d.stepBy(1);
    d.setStep(1);
    MFCFortschrittsanzeige none(nullptr, 1, 2);
    none.setRange(5, 0);
    none.setPos(1);
}

}  // namespace
