/*
 * Runs the two port dialogs as real Qt widgets against a FakeSearch with two ports. The dialogs
 * work from the event loop, so the tests either call exec or process events themselves, with ten
 * seconds as the limit. Controls are found by their object names, and their contents are checked
 * together with the dialog's result and the fake's records.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "FakeSearch.h"
#include "comm/ui/ComPortDialogs.h"
#include "services/QtApp.h"
#include "services/ZynLanguageFormatter.h"

using testsupport::FakeSearch;

namespace {

// The object name is the control's number as text. findChild gives null when the name or the type
// W does not fit.
template <class W>
W* child(QWidget* parent, const char* id) {
    return parent->findChild<W*>(QString::fromLatin1(id));
}

class ComPortWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is built.
        ensureQtApp();
        search.ports = {"/dev/ttyS0", "/dev/ttyUSB0"};
        search.instrumentPort = "/dev/ttyUSB0";
        search.pollsToIdentify = 2;
    }
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
    FakeSearch search;
};

TEST_F(ComPortWidgetTest, SearchDialogFindsThePortAndCloses) {
    search.unopenable = "/dev/ttyS0";
    CSearchComport dlg(nullptr, &search);
    EXPECT_EQ(dlg.windowTitle(), "Device Search");
    // done(99) would make exec return 99, so a search that does not finish fails the next check
    // instead of hanging.
    QTimer::singleShot(10000, &dlg, [&] { dlg.done(99); });  // a bound, not a wait
    int result = dlg.exec();
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(dlg.getFoundPort(), "/dev/ttyUSB0");
    EXPECT_EQ(child<QLineEdit>(&dlg, "1811")->text(), "/dev/ttyUSB0");
    EXPECT_EQ(child<QLabel>(&dlg, "1804")->text(), "Status: connected");
}

TEST_F(ComPortWidgetTest, ConnectDialogShowsPortsAndSearchesOnRequest) {
    // Set before the dialog is built, because its title is already expected in German.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    search.stored = "/dev/ttyUSB0";
    // The search begins at the list's first port; the instrument answers there.
    search.instrumentPort = "/dev/ttyS0";
    auto dlg = std::make_unique<CConnectComport>(nullptr, &search);
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("COM-Port verbinden"));
    auto* combo = child<QComboBox>(dlg.get(), "1839");
    auto* button = child<QPushButton>(dlg.get(), "1812");
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "/dev/ttyUSB0");
    EXPECT_TRUE(button->isEnabled());
    dlg->show();
    button->click();
    EXPECT_FALSE(button->isEnabled());
    QElapsedTimer clock;
    clock.start();
    while (!button->isEnabled() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(search.stored, "/dev/ttyS0");
    EXPECT_EQ(child<QLabel>(dlg.get(), "1837")->text(), "Status: verbunden");
    // Destroying the dialog must release its registration with the fake, counted in removals.
    dlg.reset();
    EXPECT_EQ(search.removals, 1);
}

}  // namespace
