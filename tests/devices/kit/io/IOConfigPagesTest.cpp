// The analogue page over the Yxolind model and a real IO manager: what the user picks and
// types reaches "io.xml"; a half-typed number stores nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "devices/kit/io/IOConfigModel.h"
#include "devices/kit/io/ui/IOConfigPages.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

TEST(IOConfigPageWidget, ChoicesAndValuesAreStored) {
    testsupport::ensureQtApp("test_kit_io");
    testsupport::TempDir dir;
    CIOManager io(dir.file("io.xml"));
    io.setUnitType("yxo");
    CIOConfigModelYXO model(&io, nullptr, nullptr, 2, 0);
    CIOConfigPage page(&model, 2, true, 2);
    auto* sources = page.findChild<QListWidget*>("2204");
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->count(), 105);  // "(none)" and the 104 keys
    sources->setCurrentRow(3);
    EXPECT_EQ(model.getAOutSource(3), "conc2_f");
    auto* lower = page.findChild<QLineEdit*>("2217");
    ASSERT_NE(lower, nullptr);
    lower->clear();
    QTest::keyClicks(lower, "-");
    EXPECT_EQ(model.getAOutLowerBound(3), 0.0);
    QTest::keyClicks(lower, "2");
    EXPECT_EQ(model.getAOutLowerBound(3), -2.0);
    CIOManager reader(dir.file("io.xml"));
    reader.setUnitType("yxo");
    EXPECT_EQ(reader.getAOutChannel(3).lowerbound, -2.0);
}
