// The probe panel's widgets offscreen: the warm-up window's texts and place, and the panel
// window showing the main page and handing its buttons to it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "DBCommon/Logger.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "devices/probe/ui/WarmupWindow.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"
#include "ProbeTestApp.h"

TEST(WarmupWindowTest, TheTextFollowsTheProbesResultSettingsAndTheWindowIsCentred) {
    ensureQtApp();
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    CWarmupWindow window(&parent);
    const QString initial = window.infoText();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.objectName(), "186");
    struct Case {
        bool sends, stores;
        QString text;
    };
    const QString noSend = QString::fromStdString(instrumentText(33541));
    const QString noStore = QString::fromStdString(instrumentText(33542));
    ASSERT_EQ(noSend.left(8), "Warning!");
    for (const Case& c : {Case{true, false, initial}, Case{true, true, initial}, Case{false, true, noSend},
                          Case{false, false, noSend + noStore}}) {
        window.setInfoText(c.sends, c.stores);
        EXPECT_EQ(window.infoText(), c.text);
    }
    const QRect p = parent.frameGeometry();
    EXPECT_EQ(window.x(), p.left() + (p.width() - window.width()) / 2);
    // The longest text is not cut: the window grows with it.
    QCoreApplication::processEvents();
    auto* label = window.findChild<QLabel*>("1914");
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GE(window.width(), window.fontMetrics().horizontalAdvance(window.windowTitle()));
}

TEST(WarmupWindowTest, GermanTextsComeFromTheStringTables) {
    ensureQtApp();
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    {
        CWarmupWindow window(nullptr);
        EXPECT_EQ(window.windowTitle().toStdString(), "LED-Initialisierung");
        EXPECT_EQ(window.findChild<QPushButton*>("2")->text().toStdString(), "Schließen");
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

// The panel with its window, without ports, its settings in a folder of its own.
class ProbeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        setUserDataDir(tmp.dirWithSlash());
        control = std::make_unique<CKavrelscopeControl>(
            DeviceControlContext{.unitType = "kv", .ports = [](bool) { return std::vector<std::string>{}; }},
            makeKavrelscopeControlWindow);
        window = control->getWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        control.reset();
        endPanelServices();
    }

    testsupport::TempDir tmp;
    std::unique_ptr<CKavrelscopeControl> control;
    QWidget* window = nullptr;
};

TEST_F(ProbeWindowTest, TheWindowShowsThePageAndItsCheckBoxesReachTheSettings) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Kavrelscope");
    // Without a probe: only the port controls work.
    control->getMainPage()->onTimer();
    auto* read = window->findChild<QPushButton*>("1015");
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->isEnabled());
    EXPECT_TRUE(window->findChild<QWidget*>("1012")->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>("1804")->text(), "Status: unconnected");
    EXPECT_EQ(window->findChild<QLabel*>("1824")->text().toStdString(), "1000.00 mbar");
    // A check box of the window is the page's and is kept in "kv.xml".
    auto* comment = window->findChild<QCheckBox*>("1827");
    ASSERT_NE(comment, nullptr);
    EXPECT_FALSE(control->getMainPage()->isCheckBoxSet(1827));
    control->getMainPage()->setCheckBox(1827, true);
    EXPECT_TRUE(comment->isChecked());
    control.reset();
    ZynDeviceSetting kv(tmp.file("kv.xml"), nullptr);
    EXPECT_EQ(kv.getVarKeyDataMapParam("ExternalKVParameters").get("commentonmstart").getAsInt(0), 1);
    EXPECT_EQ(kv.getVarKeyDataMapParam("ExternalKVParameters").get("conc9_dim").getAsString(""), "FTU");
}

// A long status (results kept in a file of a deep folder) never widens the shown panel: the
// window asks for the same width whatever the text's length and keeps its own, the status shows
// cut in its middle and whole in its tooltip.
TEST_F(ProbeWindowTest, ALongStatusTextDoesNotWidenThePanel) {
    // The page's cycle stands still: the status keeps the texts set here.
    control->getMainPage()->setTimerInterval(24 * 60 * 60 * 1000);
    control->getMainPage()->onTimer();
    auto* status = window->findChild<QLabel*>("1804");
    ASSERT_NE(status, nullptr);
    // The layouts pass a change of size up one level per round of posted events.
    const auto settle = [] {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    };
    window->show();
    settle();
    const int shortMinimum = window->minimumSizeHint().width();
    const int shownWidth = window->width();
    const auto notice = [](int depth) {
        QString path;
        for (int i = 0; i < depth; ++i) path += QStringLiteral("/a-folder-of-the-lab-%1").arg(i);
        return QStringLiteral("Status: connected - 3 result(s) not stored, kept in ") + path +
               QStringLiteral("/kv.qdb.refused.txt");
    };
    int longHint = 0;
    for (int depth : {4, 40, 400}) {
        SCOPED_TRACE(depth);
        const QString text = notice(depth);
        status->setText(text);
        settle();
        EXPECT_EQ(window->minimumSizeHint().width(), shortMinimum);
        if (depth == 4) longHint = window->sizeHint().width();
        EXPECT_EQ(window->sizeHint().width(), longHint);
        EXPECT_LT(longHint, status->fontMetrics().horizontalAdvance(text));
        EXPECT_EQ(window->width(), shownWidth);
    }
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), status->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(status, &help);
    EXPECT_EQ(status->toolTip(), notice(400));
    window->hide();
}
