// The panel's calibration page as widgets (offscreen): its buttons follow the simulated probe.

#include <gtest/gtest.h>

#include <QTabWidget>

#include "ProbeTestApp.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace {

// Drives the calibration page through a real panel window: its buttons stay disabled without a
// connection, and button 1800 becomes enabled once the simulated probe is connected and the page
// is the current tab.
class CalibrationWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }
    // Runs after the test body's locals are gone, so the panel is destroyed before the formatter.
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
    // Widgets are found by their id as decimal object name, 353 as "353"; an unknown id gives
    // null.
    static QWidget* byId(QWidget& parent, int id) { return parent.findChild<QWidget*>(QString::number(id)); }
};

}  // namespace

TEST_F(CalibrationWidgetTest, ThePanelsCalibrationPageFollowsTheSimulatedProbe) {
    testsupport::TempDir tmp;
    setUserDataDir(tmp.dirWithSlash());
    CKavrelscopeControl panel({.unitType = "kv", .ports = [](bool) { return std::vector<std::string>{}; }},
                              makeKavrelscopeControlWindow);
    QWidget& window = *panel.getWindow();
    QWidget* page = byId(window, 353);
    ASSERT_TRUE(page);
    for (int id : {1790, 1798, 1799, 1800, 1801, 1802, 1803}) {
        ASSERT_TRUE(byId(*page, id)) << id;
        EXPECT_FALSE(byId(*page, id)->isEnabled()) << id;
    }
    ASSERT_TRUE(panel.open(CKavrelscopeControl::kDemoConnection));
    // The connection is completed while events are processed, so a successful open() alone is not
    // enough.
    ASSERT_TRUE(spinUntil([&] { return panel.isConnected(-1); }));
    auto* tabs = window.findChild<QTabWidget*>();
    // Switching the tab is what changes the panel's active page; the test never sets it directly.
    tabs->setCurrentWidget(page);
    EXPECT_EQ(panel.getActivePage(), CKavrelscopeControl::CalibrationPage);
    EXPECT_TRUE(spinUntil([&] { return byId(*page, 1800)->isEnabled(); }));
    tabs->setCurrentIndex(0);
    EXPECT_EQ(panel.getActivePage(), CKavrelscopeControl::MainPage);
    ZynParameterPool::destroyInstance();
    resetApplicationDirs();
}
