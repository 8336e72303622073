// A known data set drawn off-screen: curve points, labels, title, legend, info bar, limit
// line, breaks, profiles and the autoscaled range, checked at their pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "views/graph/GraphDrawer.h"
#include "views/graph/GraphTestSupport.h"

using namespace graph;
using namespace graphtest;

namespace {

constexpr ColorRef kBlue = rgb(0, 0, 255);
constexpr ColorRef kRed = rgb(255, 0, 0);
constexpr ColorRef kGreen = rgb(0, 160, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb red = qRgb(255, 0, 0);
const QRgb green = qRgb(0, 160, 0);
const QRgb black = qRgb(0, 0, 0);
const QRgb white = qRgb(255, 255, 255);

struct Rendered {
    QImage image;
    GraphMapping map;
    bool done = false;

    // The pixel of a value pair, as the channels compute it.
    QPoint at(double x, double y) const {
        const GRect& r = map.plot;
        int dx = int(r.width() * (x - map.xMin) / (map.xMax - map.xMin));
        int dy = int(r.height() * (y - map.yMin) / (map.yMax - map.yMin));
        return QPoint(map.xAscending ? r.left + dx : r.right - dx, map.yAscending ? r.bottom - dy : r.top + dy);
    }
    QRgb pixel(QPoint p) const { return image.pixel(p) | 0xFF000000; }
};

class DrawerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }

    static Rendered render(GraphViewDefInterface& v, int w = 640, int h = 420) {
        ZynViewDefDataSnapshot s;
        s.takeSnapshot(&v);
        XYGraphDrawer drawer;
        drawer.build(s);
        Rendered out;
        out.image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        out.image.fill(qRgb(1, 2, 3));
        QPainter p(&out.image);
        out.done = drawer.draw(p, GRect{0, 0, w, h}, s, {}, [&](const GraphMapping& m) { out.map = m; });
        return out;
    }
};

TEST_F(DrawerTest, KnownCurveLandsOnItsPixelsWithAxesTitleAndLegend) {
    TableViewDef v;
    fillTimeSeries(v, 61, oleDate(100, 12), [](int i) { return double(i); }, int(kBlue));
    Rendered r = render(v);
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.map.valid);
    EXPECT_DOUBLE_EQ(r.map.xMin, v.model.from);
    EXPECT_DOUBLE_EQ(r.map.xMax, v.model.to);
    EXPECT_EQ(r.map.yMin, 0.0);
    EXPECT_EQ(r.map.yMax, 100.0);

    // Rows 0 and 60 lie on the plot's edges, which the clip leaves out.
    for (int i : {1, 7, 30, 45, 59}) {
        const double x = v.model.rows[i][0];
        EXPECT_EQ(r.pixel(r.at(x, i)), blue) << "row " << i;
    }
    EXPECT_EQ(r.pixel(r.at(v.model.rows[31][0], 93.0)), white);  // empty plot

    const GRect& plot = r.map.plot;
    const QImage& img = r.image;
    EXPECT_EQ(img.pixel(0, 0) | 0xFF000000, white);  // background everywhere
    // Labels below the plot (time and date lines) and left of it.
    EXPECT_GT(countColour(img, black, QRect(plot.left - 30, plot.bottom + 3, plot.width() + 60, 40)), 50);
    EXPECT_GT(countColour(img, black, QRect(0, plot.top - 10, plot.left - 2, plot.height() + 20)), 20);
    // Title and legend above the plot: text, and the swatch of the curve's colour.
    EXPECT_GT(countColour(img, black, QRect(plot.left, 0, plot.width(), 25)), 20);
    EXPECT_GT(countColour(img, blue, QRect(0, 0, img.width(), plot.top - 5)), 4);
}

TEST_F(DrawerTest, AutoscaledAxisTakesTheDataRange) {
    TableViewDef v;
    fillTimeSeries(v, 30, oleDate(5), [](int i) { return i == 4 ? NaN : 3.0 + 2 * i; });
    v.axes[AxisPrimY].autoscale = true;
    Rendered r = render(v);
    EXPECT_EQ(r.map.yMin, 0.0);  // 3 .. 61 snapped to four ticks of 20
    EXPECT_EQ(r.map.yMax, 80.0);
    EXPECT_EQ(r.pixel(r.at(v.model.rows[1][0], 5.0)), red);
    EXPECT_EQ(r.pixel(r.at(v.model.rows[28][0], 59.0)), red);
}

TEST_F(DrawerTest, MissingValuesAndNewSeriesBreakTheCurve) {
    TableViewDef v;
    fillTimeSeries(v, 6, oleDate(3), [](int i) { return i == 2 ? NaN : 50.0; }, int(kBlue));
    v.model.firstData[4] = true;
    Rendered r = render(v);
    auto between = [&](int a, int b) {
        double x = (v.model.rows[a][0] + v.model.rows[b][0]) / 2;
        return r.pixel(r.at(x, 50.0));
    };
    EXPECT_EQ(between(0, 1), blue);
    EXPECT_NE(between(1, 2), blue);  // row 2 has no value
    EXPECT_NE(between(2, 3), blue);
    EXPECT_EQ(between(3, 3), blue);
    EXPECT_NE(between(3, 4), blue);  // row 4 starts a new series
    EXPECT_EQ(between(4, 5), blue);
}

TEST_F(DrawerTest, InfoBarPaintsSegmentsOfItsMappedColours) {
    TableViewDef v;
    fillTimeSeries(v, 5, oleDate(20), [](int) { return 10.0; }, int(kBlue));
    v.model.to = v.model.from + 4 / 1440.0;
    v.infoColours = {int(kRed), int(kRed), int(kGreen), int(kGreen), -1};
    v.infoMapping = {int(kRed), int(kGreen)};
    v.infoBarPixel = 12;
    Rendered r = render(v);
    const GRect& plot = r.map.plot;
    const QRect strip(plot.left, 0, plot.width(), plot.top);
    auto columnOf = [&](int row) { return r.at(v.model.rows[row][0], 0).x(); };
    // Red from row 0 to row 2, green from row 2 to row 4, both in the strip above the plot.
    int redCount = countColour(r.image, red, strip);
    int greenCount = countColour(r.image, green, strip);
    EXPECT_GT(redCount, 12 * 50);
    EXPECT_GT(greenCount, 12 * 50);
    EXPECT_EQ(countColour(r.image, red, QRect(columnOf(2) + 2, 0, plot.right, plot.top)), 0);
    EXPECT_EQ(countColour(r.image, green, QRect(0, 0, columnOf(2) - 2, plot.top)), 0);
    EXPECT_EQ(countColour(r.image, green, QRect(columnOf(4) + 2, 0, plot.right, plot.top)), 0);

    // Without a time axis there is no info bar.
    v.columns[0].dateTime = false;
    v.columns[0].format = "%.1lf";
    Rendered plain = render(v);
    EXPECT_EQ(countColour(plain.image, red), 0);
}

TEST_F(DrawerTest, LimitLineDrawsLevelsOverTheTimeRange) {
    TableViewDef v;
    fillTimeSeries(v, 5, oleDate(40), [](int) { return NaN; });
    v.limitValues = {20, 20, 20, 70, 70};
    v.limitRgb = int(kGreen);
    v.limitText = "Alarm";
    Rendered r = render(v);
    auto x = [&](int row) { return v.model.rows[row][0]; };
    EXPECT_EQ(r.pixel(r.at((x(0) + x(1)) / 2, 20)), green);
    EXPECT_EQ(r.pixel(r.at((x(2) + x(3)) / 2 - 0.0001, 20)), green);
    EXPECT_EQ(r.pixel(r.at(x(3) + 0.0002, 70)), green);
    EXPECT_NE(r.pixel(r.at((x(0) + x(1)) / 2, 70)), green);
    EXPECT_NE(r.pixel(r.at(x(3) + 0.0002, 20)), green);
    // The limit is in the legend with its swatch.
    EXPECT_GT(countColour(r.image, green, QRect(0, 0, r.image.width(), r.map.plot.top - 5)), 4);
}

// A drawer that goes on from its last drawing paints the picture a new drawer paints of the
// same snapshot, whether it only adds rows (several to a pixel column, breaks, missing values,
// a cancelled drawing taken up again), draws everything because a range changed, or shows a
// limit line under the curves.
TEST_F(DrawerTest, DrawingOnFromTheLastPictureEqualsDrawingEveryRow) {
    struct Case {
        const char* name;
        bool limit;
        bool profile;
    };
    for (const Case& c : {Case{"curves", false, false}, Case{"limit", true, false}, Case{"profile", false, true}}) {
        SCOPED_TRACE(c.name);
        TableViewDef v;
        auto value = [](int i) { return i % 17 == 5 ? NaN : 40.0 + 30.0 * std::sin(i / 9.0) + 8 * (i % 3); };
        fillTimeSeries(v, 400, oleDate(50), value, int(kBlue));
        v.columns.push_back({"Extra", AxisPrimY, int(kRed), "µg/l", "%.2lf", false, false});
        v.axes[AxisPrimY].autoscale = true;
        v.scalePixel = 2;
        if (c.profile) {
            v.columns[0] = {"Depth", AxisPrimY, 0, "m", "%.1lf", false, true};
            v.columns[1].axis = v.columns[2].axis = AxisX;
            v.independentAxis = AxisPrimY;
            v.dependentAxis = AxisX;
            v.axes[AxisPrimY] = TableAxis{false, 0, 2000, 0, 0, 100, 0, true};
            v.axes[AxisX].autoscale = true;
        }
        v.model.to = v.model.from + 2.0;  // a fixed time range with room for the rows to come
        auto grow = [&](int from, int count, std::function<double(int)> f) {
            for (int i = from; i < from + count; ++i) {
                const double t = c.profile ? i * 0.5 : oleDate(50) + i / 1440.0;
                v.model.rows.push_back({t, f(i), i % 5 == 0 ? NaN : 20.0 + (i % 11)});
                v.model.firstData.push_back(i % 97 == 0);
                if (c.limit) v.limitValues.push_back(i % 150 < 70 ? 30.0 : 60.0);
            }
        };
        v.model.rows.clear();
        v.model.firstData.clear();
        grow(0, 400, value);
        if (c.limit) v.limitRgb = int(kGreen);

        XYGraphDrawer going;
        std::shared_ptr<ZynViewDefDataSnapshot> last;
        std::atomic<bool> cancelNow{false};
        struct Step {
            int add;
            bool jump;     // the new rows leave the autoscaled range
            bool cancel;   // the drawing is cancelled after its first row
            bool addsOnly;
        };
        std::vector<Step> steps = {{0, false, false, false}, {37, false, false, true}, {25, false, true, true},
                                   {0, false, false, true},  {3, true, false, false},  {2, false, false, true}};
        // Single rows, most of them into the pixel column of the row before.
        steps.insert(steps.begin() + 1, 14, Step{1, false, false, true});
        int rows = 400;
        for (const Step& st : steps) {
            SCOPED_TRACE(rows);
            const int before = static_cast<int>(v.model.rows.size());
            grow(rows, st.add, st.jump ? [](int) { return 250.0; } : std::function<double(int)>(value));
            rows += st.add;
            v.model.follow(0, before, std::vector<std::vector<double>>(v.model.rows.begin() + before, v.model.rows.end()));
            v.model.firstData.resize(v.model.rows.size());
            for (int i = 0; i < rows; ++i) v.model.firstData[static_cast<std::size_t>(i)] = i % 97 == 0;

            auto snap = std::make_shared<ZynViewDefDataSnapshot>();
            snap->takeSnapshot(&v, last.get());
            last = snap;
            going.build(*snap);
            QImage mine(640, 420, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&mine);
            if (st.cancel) {
                cancelNow = true;
                EXPECT_FALSE(going.draw(p, GRect{0, 0, 640, 420}, *snap, DrawCancel{&cancelNow, nullptr}));
                cancelNow = false;
                going.build(*snap);
            }
            ASSERT_TRUE(going.draw(p, GRect{0, 0, 640, 420}, *snap));
            p.end();
            EXPECT_EQ(going.curvesAddedFrom() > 0, st.addsOnly);

            const Rendered theirs = render(v);
            ASSERT_TRUE(theirs.done);
            ASSERT_TRUE(mine == theirs.image);
        }
        // The curves are there: the newest points of both columns are on the picture.
        QImage img(640, 420, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        GraphMapping map;
        ASSERT_TRUE(going.draw(p, GRect{0, 0, 640, 420}, *last, {}, [&](const GraphMapping& m) { map = m; }));
        EXPECT_GT(countColour(img, blue, map.plot.toQRect()), 200);
        EXPECT_GT(countColour(img, red, map.plot.toQRect()), 50);
    }
}

// A time range that moves on with the rows (the first ones leaving it) keeps the drawn curves
// and shifts them: the frame is that of a new drawing, every point lies within a pixel of
// where a new drawing puts it, and a move of more than half the plot draws everything anew.
TEST_F(DrawerTest, AMovingTimeRangeShiftsTheDrawnCurvesAndShowsEveryPoint) {
    TableViewDef v;
    auto value = [](int i) { return 50.0 + 35.0 * std::sin(i / 13.0); };
    fillTimeSeries(v, 600, oleDate(80), value, int(kBlue));
    v.scalePixel = 2;
    v.model.to = v.model.from + 1.0;
    int next = 600;
    XYGraphDrawer going;
    std::shared_ptr<ZynViewDefDataSnapshot> last;
    struct Step {
        int add;
        double move;  // days the range moves
        bool addsOnly;
    };
    std::vector<Step> steps{{0, 0.0, false}, {40, 0.6, false}};
    for (int i = 0; i < 8; ++i) steps.push_back({3, 7 / 1440.0, true});
    steps.push_back({2, 0.6, false});
    steps.push_back({1, 1 / 1440.0, true});
    for (const Step& st : steps) {
        SCOPED_TRACE(next);
        v.model.from += st.move;
        v.model.to += st.move;
        if (st.move > 0.5) next += static_cast<int>(st.move * 1440);  // the rows go on after a gap
        std::vector<std::vector<double>> added;
        for (int i = 0; i < st.add; ++i, ++next) added.push_back({oleDate(80) + next / 1440.0, value(next)});
        int drop = 0;
        while (drop < static_cast<int>(v.model.rows.size()) && v.model.rows[static_cast<std::size_t>(drop)][0] < v.model.from)
            ++drop;
        v.model.follow(drop, static_cast<int>(v.model.rows.size()) - drop, added);
        v.model.firstData.assign(v.model.rows.size(), false);

        auto snap = std::make_shared<ZynViewDefDataSnapshot>();
        snap->takeSnapshot(&v, last.get());
        last = snap;
        going.build(*snap);
        QImage mine(640, 420, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&mine);
        ASSERT_TRUE(going.draw(p, GRect{0, 0, 640, 420}, *snap));
        p.end();
        EXPECT_EQ(going.curvesAddedFrom() > 0, st.addsOnly);

        const Rendered theirs = render(v);
        ASSERT_TRUE(theirs.done);
        const QRect plot = theirs.map.plot.toQRect();
        if (!st.addsOnly) {
            EXPECT_TRUE(mine == theirs.image);
        }
        // The frame is that of the new drawing.
        for (int yy = 0; yy < mine.height(); ++yy) {
            for (int xx = 0; xx < mine.width(); ++xx) {
                if (plot.contains(xx, yy)) continue;
                ASSERT_EQ(mine.pixel(xx, yy), theirs.image.pixel(xx, yy)) << xx << "," << yy;
            }
        }
        for (const auto& row : v.model.rows) {
            const QPoint at = theirs.at(row[0], row[1]);
            int near = 0;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    if (plot.contains(at + QPoint(dx, dy)) && (mine.pixel(at + QPoint(dx, dy)) | 0xFF000000) == blue) ++near;
            ASSERT_GT(near, 0) << row[0] << " at " << at.x() << "," << at.y();
        }
    }
}

TEST_F(DrawerTest, ProfileDrawsValuesOverDepthOnAnInvertedAxis) {
    TableViewDef v;
    v.columns = {{"depth", AxisPrimY, 0, "m", "%.1lf", false, true}, {"Chl", AxisX, int(kBlue), "µg/l", "%.1lf", false, true}};
    v.independentAxis = AxisPrimY;
    v.dependentAxis = AxisX;
    v.axes[AxisPrimY].invDir = true;
    v.model.rows = {{10, 40}, {20, 50}, {30, NaN}, {40, 60}};
    v.model.firstData.assign(4, false);
    v.model.from = oleDate(1);
    v.model.to = oleDate(2);
    v.infoColours = {int(kRed), int(kRed), int(kRed), int(kRed)};
    v.infoMapping = {int(kRed)};
    Rendered r = render(v);
    EXPECT_FALSE(r.map.yAscending);
    EXPECT_EQ(r.pixel(r.at(40, 10)), blue);
    EXPECT_EQ(r.pixel(r.at(60, 40)), blue);
    EXPECT_LT(r.at(40, 10).y(), r.at(60, 40).y());  // depth grows downward
    // A missing value breaks the profile as it breaks a curve; it is not drawn at 0.
    EXPECT_NE(r.pixel(r.at(0, 30)), blue);
    EXPECT_NE(r.pixel(r.at(55, 30)), blue);
    EXPECT_EQ(countColour(r.image, red), 0);        // no info bar in a profile
}

TEST_F(DrawerTest, UnusableLabelFormatsAndDarkBackgrounds) {
    TableViewDef v;
    v.columns = {{"x", AxisX, 0, "s", "%s", false, true}, {"y", AxisPrimY, int(kRed), "", "%n", false, false}};
    v.model.rows = {{0, 10}, {50, 20}, {100, 30}};
    v.model.firstData.assign(3, false);
    v.axes[AxisX].autoscale = true;
    v.bgColor = 0;
    Rendered r = render(v);
    ASSERT_TRUE(r.done);
    const GRect& plot = r.map.plot;
    // White text on black; the X labels are drawn with the default format.
    EXPECT_EQ(r.pixel(QPoint(1, 1)), qRgb(0, 0, 0));
    EXPECT_GT(countColour(r.image, white, QRect(plot.left - 20, plot.bottom + 3, plot.width() + 40, 30)), 30);
    EXPECT_EQ(r.pixel(r.at(50, 20)), red);
}

// The labels of the value axes take the decimal sign of the program's language when the snapshot
// was taken, the time axis its date form; the axes' formats keep their meaning.
TEST_F(DrawerTest, AxisLabelsFollowTheLanguageOfTheProgram) {
    struct Case {
        const char* language;
        std::vector<std::string> x, y, time;
    };
    const Case cases[] = {
        {"English", {"2.5"}, {"1200.00"}, {"12:00:00", "04/09/2024"}},
        {"Deutsch", {"2,5"}, {"1200,00"}, {"12:00:00", "09.04.2024"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        TableViewDef v;
        v.columns = {{"depth", AxisX, 0, "m", "%.1f", false, true}, {"conc", AxisPrimY, int(kRed), "", "%.4lf"}};
        v.model.rows = {{0.5, 10}, {2.5, 600}, {4.5, 1100}};
        v.model.firstData.assign(3, false);
        v.axes[AxisX] = {false, 0.0, 5.0};
        v.axes[AxisPrimY] = {false, 0.0, 1200.0};
        ZynViewDefDataSnapshot s;
        s.takeSnapshot(&v);
        XYGraphDrawer drawer;
        drawer.build(s);
        QImage image(640, 420, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        ASSERT_TRUE(drawer.draw(p, GRect{0, 0, 640, 420}, s));
        ASSERT_NE(drawer.graph(), nullptr);
        CXAchse* x = drawer.graph()->xAxis(2);
        CYAchse* y = drawer.graph()->yAxis(1);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->labelLines(2.5), c.x);
        EXPECT_EQ(y->labelLines(1200.0), c.y);  // the value axis's own format for its range
        y->setTimeAxis(true);
        EXPECT_EQ(y->labelLines(oleDate(100, 12)), c.time);
    }
    ZynLanguageFormatter::destroyInstance();
    setDateLanguage("English");
}

TEST_F(DrawerTest, SnapshotWithoutModelDrawsNothing) {
    TableViewDef v;
    v.hasModel = false;
    Rendered r = render(v, 50, 50);
    EXPECT_FALSE(r.done);
    EXPECT_FALSE(r.map.valid);
    EXPECT_EQ(countColour(r.image, qRgb(1, 2, 3)), 50 * 50);
}

}  // namespace
