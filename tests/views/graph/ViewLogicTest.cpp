// The XY view's command logic and the pages of the axis scaling sheet, without a window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "DBCommon/YXOLiteException.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "views/graph/AxisScaling.h"
#include "views/graph/GraphTestSupport.h"
#include "views/graph/XYViewModel.h"

using namespace graph;
using namespace graphtest;

namespace {

// The model is built on the render object and is given a pointer to v. It is therefore declared
// last, so it is built after both and destroyed before them. No window takes part: the tests call
// the model directly and read its effects from v.
class ViewLogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        // Eleven rows with the values 0, 10 .. 100; the history test relies on rows[10] being the
        // last one.
        fillTimeSeries(v, 11, oleDate(60), [](int i) { return 10.0 * i; });
        v.axes[AxisPrimY].autoscale = true;
        model.setViewDef(&v);
    }
    // Draws once so that the read-out and the rubber band have a mapping.
    void drawOnce() {
        // The drawing happens on the render thread, so the helper has to wait for the count. Until
        // one drawing is done there is no mapping from pixels to values.
        render.setSize(500, 300);
        render.start();
        model.handOverSnapshot();
        ASSERT_TRUE(waitFor([&] { return render.drawingCount() >= 1; }));
    }

    TableViewDef v;
    XYRenderThread render;
    XYViewModel model{render};
};

// Zooming in takes a quarter of the current width off each end, zooming out adds a quarter to each
// end. From 0 .. 8 the quarter is 2, giving 2 .. 6; then it is 1, giving 3 .. 5; zooming out from
// there adds 0.5, giving 2.5 .. 5.5. Out is thus not the inverse of in: the width goes 8, 4, 2, 3.
TEST_F(ViewLogicTest, ZoomTimeHalvesAndGrowsTheRange) {
    v.model.from = 0.0;
    v.model.to = 8.0;
    // Switched on first, so that the check further down shows that zooming clears it.
    v.axes[AxisX].autoscale = true;
    model.zoomTime(true);
    model.zoomTime(true);
    ASSERT_EQ(v.model.loads.size(), 2u);
    EXPECT_DOUBLE_EQ(v.model.loads[0].from, 2.0);
    EXPECT_DOUBLE_EQ(v.model.loads[0].to, 6.0);
    EXPECT_DOUBLE_EQ(v.model.loads[1].from, 3.0);
    EXPECT_DOUBLE_EQ(v.model.loads[1].to, 5.0);
    model.zoomTime(false);
    EXPECT_DOUBLE_EQ(v.model.loads[2].from, 2.5);
    EXPECT_DOUBLE_EQ(v.model.loads[2].to, 5.5);
    EXPECT_TRUE(v.model.loads[2].store);
    EXPECT_EQ(v.model.loads[2].unitType, "kv");
    EXPECT_FALSE(v.getAxisAutoscale(AxisX));  // the time axis stops autoscaling
    EXPECT_TRUE(model.canZoomTime());
    // With a view definition set, zooming needs a date/time X column.
    v.columns[0].dateTime = false;
    EXPECT_FALSE(model.canZoomTime());

    // Without a view definition the document's model zooms.
    TableModel doc;
    // A width of 4 has a quarter of 1, so zooming in starts at 11.
    doc.from = 10;
    doc.to = 14;
    model.setViewDef(nullptr);
    model.setDocumentModel(&doc);
    EXPECT_TRUE(model.canZoomTime());
    model.zoomTime(true);
    ASSERT_EQ(doc.loads.size(), 1u);
    EXPECT_DOUBLE_EQ(doc.loads[0].from, 11.0);
}

// An axis is offered when the drag is long enough along it: 50 pixels suffice, while the 9 pixels
// between 10 and 19 do not. If neither axis qualifies there is no choice and the band is dropped.
TEST_F(ViewLogicTest, RubberBandOffersTheAxesItSpans) {
    struct Case {
        QRect dragged;
        bool offered, x, y;
    } cases[] = {
        {QRect(QPoint(10, 10), QPoint(60, 15)), true, true, false},   // 5 pixels high: X only
        {QRect(QPoint(60, 60), QPoint(10, 10)), true, true, true},    // dragged up and left
        {QRect(QPoint(10, 10), QPoint(15, 80)), true, false, true},
        {QRect(QPoint(10, 10), QPoint(19, 19)), false, false, false},
    };
    for (const auto& c : cases) {
        auto choice = model.trackRubberBand(c.dragged);
        ASSERT_EQ(choice.has_value(), c.offered);
        if (!choice) {
            EXPECT_TRUE(model.rubberBand().isNull());
            continue;
        }
        // xOnly and yOnly each offer scaling that axis alone, so in the case where both axes
        // qualify all three flags are set.
        EXPECT_EQ(choice->xOnly, c.x);
        EXPECT_EQ(choice->yOnly, c.y);
        EXPECT_EQ(choice->both, c.x && c.y);
        // The kept band is ordered: the drag from (60, 60) back to (10, 10) also has its top left
        // at (10, 10).
        EXPECT_EQ(model.rubberBand().topLeft(), QPoint(10, 10));
    }
}

TEST_F(ViewLogicTest, RubberBandSetsRangesAndReloadsATimeAxis) {
    drawOnce();
    const GraphMapping map = render.mapping();
    // Pixel rows grow downwards while values grow upwards, so b, the lower right corner, carries
    // the smaller Y value and the later time.
    const QPoint a(map.plot.left + 100, map.plot.top + 50);
    const QPoint b(map.plot.left + 300, map.plot.top + 150);
    // Passed from b to a, as if dragged up and left, to show that the ranges come out ordered all
    // the same.
    model.trackRubberBand(QRect(b, a));
    model.applyRubberBand(true, true);
    // Y: a value axis, ordered, no longer autoscaled.
    EXPECT_DOUBLE_EQ(v.axes[AxisPrimY].min, map.yValue(b));
    EXPECT_DOUBLE_EQ(v.axes[AxisPrimY].max, map.yValue(a));
    EXPECT_FALSE(v.axes[AxisPrimY].autoscale);
    // X: the time axis reloads the model for the range.
    ASSERT_EQ(v.model.loads.size(), 1u);
    EXPECT_DOUBLE_EQ(v.model.loads[0].from, map.xValue(a));
    EXPECT_DOUBLE_EQ(v.model.loads[0].to, map.xValue(b));
    EXPECT_TRUE(model.rubberBand().isNull());
}

TEST_F(ViewLogicTest, ReadoutFormatsBothAxesAndSetsTheCursorTime) {
    // Each value with the decimal sign of the program's language; the unit as it stands.
    struct Case {
        double value;
        const char* unit;
        const char* english;
        const char* german;
    };
    // Ordinary positive values get two decimals. Zero, negative and tiny values are written with
    // up to 20 significant digits and no padding, hence -2.5 rather than -2.50, and the digits of
    // the double nearest to 1e-120. The blank before the unit stays even when the unit is empty.
    const Case cases[] = {
        {12.5, "m", "12.50 m", "12,50 m"},
        {586.36, "µg/l", "586.36 µg/l", "586,36 µg/l"},
        {1200.0, "rel. u.", "1200.00 rel. u.", "1200,00 rel. u."},
        {0.0, "m", "0 m", "0 m"},
        {-2.5, "m", "-2.5 m", "-2,5 m"},
        {1e-120, "", "9.9999999999999997861e-121 ", "9,9999999999999997861e-121 "},
    };
    for (const char* language : {"English", "Deutsch"}) {
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(language));
        for (const Case& c : cases) {
            EXPECT_EQ(XYViewModel::formatReadoutValue(c.value, c.unit),
                      std::string(language) == "Deutsch" ? c.german : c.english)
                << language << " " << c.value;
        }
    }
    // The language is shared by the whole process and the loop ends in German; the expectations
    // that follow are in English.
    ZynLanguageFormatter::destroyInstance();
    setDateLanguage("English");

    // Nothing drawn yet: both values are 0.
    EXPECT_EQ(model.readout(QPoint(5, 5)), formatOleDate(0.0, "%x %X") + "     0 µg/l");
    // -1 stands for no cursor time; a read-out without a drawing leaves it so.
    EXPECT_EQ(model.cursorTime(), -1.0);
    drawOnce();
    const GraphMapping map = render.mapping();
    const QPoint p(map.plot.left + map.plot.width() / 2, map.plot.top + map.plot.height() / 2);
    const std::string text = model.readout(p);
    // Besides returning the text, readout() stores the time under the pointer, which historyTime()
    // works from.
    EXPECT_DOUBLE_EQ(model.cursorTime(), map.xValue(p));
    EXPECT_EQ(text, formatOleDate(map.xValue(p), "%x %X") + "     " +
                        XYViewModel::formatReadoutValue(map.yValue(p), "µg/l"));

    // In German: the German date and the value with a decimal comma.
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    // The middle of the plot has a positive value of ordinary size, so the two-decimal form
    // applies.
    char value[64];
    std::snprintf(value, sizeof value, "%.2f", map.yValue(p));
    std::string comma = value;
    std::replace(comma.begin(), comma.end(), '.', ',');
    // Makes sure the expected text does contain a decimal comma, so that the next comparison tests
    // the decimal sign.
    EXPECT_NE(comma.find(','), std::string::npos);
    EXPECT_EQ(model.readout(p), formatOleDate(map.xValue(p), "%d.%m.%Y %H:%M:%S") + "     " + comma + " µg/l");
    ZynLanguageFormatter::destroyInstance();
    setDateLanguage("English");
}

TEST_F(ViewLogicTest, HistoryTakesTheNearestRowAndMenusFollowTheState) {
    EXPECT_FALSE(model.historyTime().has_value());  // no cursor time yet
    drawOnce();
    const GraphMapping map = render.mapping();
    // Called for its side effect of setting the cursor time. The pointer is a pixel beside the
    // measurement, yet historyTime() returns the row's own time.
    model.readout(QPoint(map.plot.left + 1, map.plot.top + 10));  // over the first measurement
    ASSERT_TRUE(model.historyTime().has_value());
    EXPECT_DOUBLE_EQ(*model.historyTime(), v.model.rows[0][0]);
    model.readout(QPoint(map.plot.right - 1, map.plot.top + 10));
    EXPECT_DOUBLE_EQ(*model.historyTime(), v.model.rows[10][0]);

    auto menu = model.contextMenu(20000);
    EXPECT_TRUE(menu.autoscaleChecked);
    EXPECT_TRUE(menu.historyEnabled);
    EXPECT_TRUE(menu.historyShown);
    EXPECT_FALSE(menu.defaultScalingEnabled);  // no saved state yet
    // The state is the same as above and just the access level differs: the basic level hides the
    // history entry.
    EXPECT_FALSE(model.contextMenu(kAccessBasic).historyShown);

    model.ensureSavedState();
    // Saving alone does not enable default scaling; the current state must also differ from the
    // saved one. Switching autoscale off makes that difference, and restoring removes it again.
    EXPECT_FALSE(model.contextMenu(20000).defaultScalingEnabled);
    model.toggleAutoscaleY();
    menu = model.contextMenu(20000);
    EXPECT_FALSE(menu.autoscaleChecked);
    EXPECT_TRUE(menu.defaultScalingEnabled);
    model.defaultScaling();
    EXPECT_TRUE(v.getAxisAutoscale(AxisPrimY));
    EXPECT_FALSE(model.contextMenu(20000).defaultScalingEnabled);
}

TEST(AxisScaling, PagesFollowTheAxesThatCarryColumns) {
    TableViewDef v;
    fillTimeSeries(v, 3, oleDate(1), [](int i) { return i; });
    auto pages = scalingPages(v);
    ASSERT_EQ(pages.size(), 2u);  // nothing on the secondary Y axis
    EXPECT_EQ(pages[0].axis, AxisX);
    EXPECT_TRUE(pages[0].timeAxis);
    EXPECT_EQ(pages[1].axis, AxisPrimY);
    EXPECT_FALSE(pages[1].timeAxis);
    EXPECT_EQ(axisTitleId(AxisX), str::XAxis);
    EXPECT_EQ(axisTitleId(AxisSecY), str::SecondaryYAxis);
    EXPECT_EQ(axisTitleId(7), str::UndefinedAxis);
}

TEST(AxisScaling, ValuePageReadsAndWritesRangeLimitsAndMasks) {
    TableViewDef v;
    fillTimeSeries(v, 3, oleDate(1), [](int i) { return i; });
    // The last four numbers are the lower limit and its mask, then the upper limit and its mask.
    // In a mask bit 1 means "higher than" and bit 2 "lower than", so the lower mask 2 sets
    // lowerLowerThan and the upper mask 1 sets upperHigherThan.
    v.axes[AxisPrimY] = TableAxis{false, 1, 9, 2, 2, 80, 1};
    int updates = 0;
    AxisScalingPageModel page(&v, AxisPrimY, [&] { ++updates; });
    page.init();
    EXPECT_EQ(page.minimum, 1);
    EXPECT_EQ(page.maximum, 9);
    EXPECT_EQ(page.lowerLimit, 2);
    EXPECT_FALSE(page.lowerHigherThan);
    EXPECT_TRUE(page.lowerLowerThan);
    EXPECT_TRUE(page.upperHigherThan);
    EXPECT_FALSE(page.upperLowerThan);

    // Both bits together give mask 3, and clearing the one upper flag gives mask 0.
    page.lowerHigherThan = true;  // both: pinned to the limit
    page.upperHigherThan = false;
    page.minimum = 5;
    page.maximum = 3;  // accepted as entered
    page.apply();
    EXPECT_EQ(v.axes[AxisPrimY].lowerMask, 3);
    EXPECT_EQ(v.axes[AxisPrimY].upperMask, 0);
    EXPECT_EQ(v.axes[AxisPrimY].min, 5);
    EXPECT_EQ(v.axes[AxisPrimY].max, 3);
    EXPECT_EQ(updates, 1);

    // Without a callback apply() has nobody to notify, so the count stays at 1.
    AxisScalingPageModel noDocument(&v, AxisPrimY);
    noDocument.init();
    noDocument.apply();
    EXPECT_EQ(updates, 1);

    // The two flags cover masks 0 to 3; init() throws on 4 instead of dropping the unknown bit.
    v.axes[AxisPrimY].upperMask = 4;
    AxisScalingPageModel broken(&v, AxisPrimY);
    EXPECT_THROW(broken.init(), YXOLiteException);
}

TEST(AxisScaling, TimePageOrdersTheRangeAndReloadsTheDocument) {
    TableViewDef v;
    fillTimeSeries(v, 3, oleDate(1), [](int i) { return i; });
    TimeAxisPageModel page(&v, AxisX, &v.model);
    page.init();
    EXPECT_DOUBLE_EQ(page.first, v.model.from);
    EXPECT_DOUBLE_EQ(page.last, v.model.to);
    // Entered backwards: unlike the value page, apply() swaps the ends. The ordered range goes
    // back into the page's own fields, into the axis and into a single reload of the model.
    page.first = oleDate(9);
    page.last = oleDate(4);
    EXPECT_TRUE(page.apply());
    EXPECT_DOUBLE_EQ(page.first, oleDate(4));
    EXPECT_DOUBLE_EQ(page.last, oleDate(9));
    EXPECT_DOUBLE_EQ(v.axes[AxisX].min, oleDate(4));
    ASSERT_EQ(v.model.loads.size(), 1u);
    EXPECT_DOUBLE_EQ(v.model.loads[0].from, oleDate(4));
    EXPECT_TRUE(v.model.loads[0].store);
}

}  // namespace
