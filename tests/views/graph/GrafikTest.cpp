// Axes, graph ids, channels with their pixel-column drawing, and markers.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>

#include "views/graph/GraphTestSupport.h"
#include "views/graph/Grafik.h"
#include "views/graph/StampCreator.h"

using namespace graph;
using graphtest::countColour;

namespace {

// Qt can lay out text only while a QGuiApplication is alive, so the application is asked for
// before each test body runs.
class GrafikTest : public ::testing::Test {
protected:
    void SetUp() override { graphtest::ensureQtApp(); }
};

TEST_F(GrafikTest, AxesConvertBetweenValuesAndPixels) {
    // The expected pixels are offsets from the rectangle's own corner, not image positions: 2.5 of
    // 0 .. 10 over 100 pixels is 25, although left is 10. The vertical offset is counted from the
    // top, so 2.5 of 0 .. 100 gives 200 - 5 = 195.
    const GRect r{10, 20, 110, 220};  // 100 wide, 200 high
    struct Case {
        bool ascending;
        double v;
        int x;  // offset on the horizontal axis 0 .. 10
        int y;  // offset on the vertical axis 0 .. 100
    } cases[] = {
        {true, 2.5, 25, 195},
        {false, 2.5, 75, 5},
        {true, 0.0, 0, 200},
        {true, 10.0, 100, 180},
    };
    for (const auto& c : cases) {
        CXAchse x;
        x.setMin(0);
        x.setMax(10);
        // A descending axis mirrors the offset within the same length: 100 - 25 = 75 across, and 5
        // instead of 195 down.
        x.setAscending(c.ascending);
        CYAchse y;
        y.setMin(0);
        y.setMax(100);
        y.setAscending(c.ascending);
        EXPECT_EQ(x.valueToPixel(r, c.v), c.x) << c.v;
        EXPECT_EQ(y.valueToPixel(r, c.v), c.y) << c.v;
        EXPECT_DOUBLE_EQ(x.pixelToValue(r, c.x), c.v);
    }
    CYAchse y;
    y.setMin(0);
    y.setMax(100);
    // The inverse way on the vertical axis: (200 - 150) / 200 of 100 is 25.
    EXPECT_DOUBLE_EQ(y.pixelToValue(r, 150), 25.0);
    // Degenerate ranges and sizes.
    CXAchse flat;
    // With minimum equal to maximum, or a rectangle of no width, the scale would divide by zero;
    // both directions answer 0 instead.
    flat.setMin(3);
    flat.setMax(3);
    EXPECT_EQ(flat.valueToPixel(r, 7), 0);
    EXPECT_EQ(flat.pixelToValue(GRect{5, 5, 5, 50}, 3), 0.0);
    // Values that are not numbers or far out never reach an undefined conversion.
    CXAchse x;
    x.setMin(0);
    x.setMax(1);
    EXPECT_EQ(x.valueToPixel(r, std::nan("")), 0);
    // A huge value must keep its side: it ends as a large positive offset, so a line towards it
    // still leaves the plot in the right direction.
    EXPECT_GT(x.valueToPixel(r, 1e300), 1000000);
}

TEST_F(GrafikTest, VerticalAxisLabelFormatFollowsItsMaximum) {
    CYAchse y;
    y.setLabelFormat("%.4lf");
    // Setting the maximum replaces the format given before. 10000 itself still gets the fixed
    // format; anything above it switches to the short one.
    y.setMax(10000);
    EXPECT_EQ(y.getLabelFormat(), "%.2lf");
    y.setMax(10000.5);
    EXPECT_EQ(y.getLabelFormat(), "%.3lg");
    CXAchse x;
    // The horizontal axis keeps its format whatever the maximum.
    x.setLabelFormat("%.1lf");
    x.setMax(1e6);
    EXPECT_EQ(x.getLabelFormat(), "%.1lf");
    x.setLabelFormat("%s");  // refused: a string conversion would read a double as a pointer
    EXPECT_EQ(x.getLabelFormat(), "%.1lf");
}

TEST_F(GrafikTest, IdsAreTheFirstFreeOfTheirKind) {
    CGrafik g;
    AxisSetup s;
    GraphId x1 = g.addXAxis(s);
    GraphId y1 = g.addYAxis(s);
    GraphId x2 = g.addXAxis(s);
    // The parity of an id tells the kind of axis: X ids are even from 2, Y ids odd from 1, so both
    // count up without colliding. Channels start at 0x8000, and 0 is left to mean failure.
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(x2, 4);
    GraphId c1 = g.addChannel(x1, y1);
    GraphId c2 = g.addChannel(x2, y1);
    EXPECT_EQ(c1, 0x8000);
    EXPECT_EQ(c2, 0x8001);
    EXPECT_EQ(g.addChannel(6, y1), 0);   // absent X axis
    EXPECT_EQ(g.addChannel(x1, 3), 0);   // absent Y axis
    EXPECT_EQ(g.addChannel(x1, x2), 0);  // an X axis is no Y axis
    EXPECT_EQ(g.removeChannel(c1), 1);
    EXPECT_EQ(g.removeChannel(x1), 0);
    // The freed 0x8000 is handed out again although 0x8001 is still in use, so an id kept after
    // its removal may later name another channel.
    EXPECT_EQ(g.addChannel(x1, y1), 0x8000);
    // Each remove call accepts just its own kind of id and answers 0 for a foreign or absent one.
    EXPECT_EQ(g.removeAxis(c2), 0);
    EXPECT_EQ(g.removeAxis(x2 + 100), 0);

    // Id 0 addresses all channels at once, while a real id changes that channel alone.
    g.setChannelMode(0, true, false);
    EXPECT_TRUE(g.channel(0x8000)->isConnected());
    EXPECT_TRUE(g.channel(0x8001)->isConnected());
    g.setChannelMode(0x8001, false, false);
    EXPECT_TRUE(g.channel(0x8000)->isConnected());
    EXPECT_FALSE(g.channel(0x8001)->isConnected());

    g.setRect(0, 0, 100, 100);
    g.setAxisRange(x1, 0, 10);
    g.setAxisRange(y1, 0, 10);
    EXPECT_DOUBLE_EQ(g.pixelToValue(x1, QPoint(50, 0)), 5.0);
    // Pixel 20 from the top of 100 leaves 80 below it, which is 8 on a range of 0 .. 10.
    EXPECT_DOUBLE_EQ(g.pixelToValue(y1, QPoint(0, 20)), 8.0);
    // A channel has no scale of its own, so its id yields 0.
    EXPECT_EQ(g.pixelToValue(0x8000, QPoint(50, 50)), 0.0);
}

TEST_F(GrafikTest, MarkersAreCachedByFillSizeAndShape) {
    // The format of the painter's device decides whether cached markers can be used again.
    QImage target(50, 50, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&target);
    CStampCreator stamps;
    const QImage* a = nullptr;
    const QImage* b = nullptr;
    struct Case {
        int size;
        int pixels;
    } sizes[] = {{1, 3}, {2, 3}, {5, 7}, {6, 7}};
    // The picture's side is odd, so that a marker has a middle pixel to centre on its point; sizes
    // 1 and 2 share side 3, sizes 5 and 6 share side 7.
    for (const auto& c : sizes) {
        ASSERT_TRUE(stamps.getStamp(&p, rgb(255, 0, 0), c.size, 0, a, StampDiamond));
        EXPECT_EQ(a->width(), c.pixels);
        EXPECT_EQ(a->height(), c.pixels);
    }
    // A refused size also clears the output pointer, so the marker of the previous call can't be
    // drawn by mistake.
    EXPECT_FALSE(stamps.getStamp(&p, rgb(255, 0, 0), 0, 0, a, StampDiamond));
    EXPECT_EQ(a, nullptr);

    ASSERT_TRUE(stamps.getStamp(&p, rgb(0, 255, 0), 9, rgb(0, 0, 0), a, StampSquare));
    ASSERT_TRUE(stamps.getStamp(&p, rgb(0, 255, 0), 9, rgb(255, 255, 255), b, StampSquare));
    EXPECT_EQ(a, b);  // the outline colour is not part of the key
    EXPECT_EQ(a->pixel(5, 5), qRgb(0, 255, 0));
    // The corner is black because the first request drew the outline; the later request for white
    // got the finished picture back.
    EXPECT_EQ(a->pixel(0, 0), qRgb(0, 0, 0));
    const QImage* diamond = nullptr;
    ASSERT_TRUE(stamps.getStamp(&p, rgb(0, 255, 0), 9, 0, diamond, StampDiamond));
    EXPECT_EQ(qAlpha(diamond->pixel(0, 0)), 0);  // outside the polygon the picture stays

    // Another device format drops the cache.
    const std::size_t cached = stamps.cacheSize();
    EXPECT_GT(cached, 1u);
    QImage other(20, 20, QImage::Format_RGB16);
    QPainter p16(&other);
    // One entry remains, the square just made. The pointers fetched before belong to the dropped
    // cache and aren't read after this call.
    ASSERT_TRUE(stamps.getStamp(&p16, rgb(0, 255, 0), 9, 0, b, StampSquare));
    EXPECT_EQ(stamps.cacheSize(), 1u);
}

// Points of a connected channel drawn through the graph, against every segment drawn one by one.
void compareWithSegments(int penWidth, bool withMarkers) {
    // 20000 points over 200 pixels put 100 points into each pixel column, which is the case that
    // gathering by column has to handle.
    const int w = 200, h = 120;
    // The fixed seed repeats the same walk on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0.0, 1.0);
    std::vector<std::pair<double, double>> points;
    double v = 50;
    for (int i = 0; i < 20000; ++i) {
        v += step(rng);
        points.emplace_back(i, v);
    }

    CGrafik g;
    GraphId x = g.addXAxis(AxisSetup{});
    GraphId y = g.addYAxis(AxisSetup{});
    GraphId ch = g.addChannel(x, y);
    g.setAxisRange(x, 0, 20000);
    g.setAxisRange(y, -100, 200);
    g.setRect(0, 0, w, h);
    g.setChannelPen(ch, penWidth, rgb(0, 0, 255));
    CStampCreator stamps;

    QImage decimated(w, h, QImage::Format_ARGB32_Premultiplied);
    decimated.fill(Qt::white);
    // Copied while still blank, so both pictures start from the same white.
    QImage reference = decimated;
    const QImage* marker = nullptr;
    {
        QPainter p(&decimated);
        // Without markers the pointer stays null, which switches the marker off in the channel and
        // in the reference alike. The picture belongs to stamps, which must outlive both drawings.
        if (withMarkers) stamps.getStamp(&p, rgb(255, 0, 0), 4, 0, marker, StampDiamond);
        g.setChannelMode(ch, true, false);
        g.setChannelStamp(ch, marker);
        g.beginPoints(p);
        for (auto [px, py] : points) g.drawPoint(p, ch, px, py);
        // This has to come before the pixels are read: points gathered for a column may still wait
        // to be drawn.
        g.endPoints(p);
    }
    {
        // Point by point: the line, the previous marker again, the new marker.
        QPainter p(&reference);
        p.setClipRect(0, 0, w, h);
        p.setPen(QPen(QColor(0, 0, 255), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        auto stamp = [&](QPoint pt) {
            if (marker) p.drawImage(pt - QPoint(marker->width() / 2, marker->height() / 2), *marker);
        };
        QPoint last;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The same truncation as in the graph is needed for an exact comparison: point 150
            // falls on 200 * 150 / 20000 = 1.5, column 1, and the value 50 on row 120 - 60 = 60.
            QPoint pt(int(w * points[i].first / 20000), h - int(h * (points[i].second + 100) / 300));
            if (i) {
                p.drawLine(last, pt);
                // The new line runs over the previous marker, so that one is painted again on top.
                // If both points share a pixel, the new marker covers it anyway.
                if (last != pt) stamp(last);
            }
            stamp(pt);
            last = pt;
        }
    }
    // Lines alone come out the same; with markers the same pixels are painted, only the
    // stacking of lines and markers inside one pixel column differs.
    const QRgb white = qRgb(255, 255, 255);
    int differing = 0;
    int coverage = 0;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            differing += decimated.pixel(px, py) != reference.pixel(px, py);
            // Counts pixels painted in one picture but left white in the other, whatever colour
            // they got.
            coverage += (decimated.pixel(px, py) == white) != (reference.pixel(px, py) == white);
        }
    EXPECT_EQ(coverage, 0) << "pen " << penWidth;
    if (!withMarkers) {
        EXPECT_EQ(differing, 0) << "pen " << penWidth;
    }
}

TEST_F(GrafikTest, ColumnGatheringDrawsWhatEverySegmentDraws) {
    compareWithSegments(1, false);
    compareWithSegments(3, false);
    compareWithSegments(1, true);
}

TEST_F(GrafikTest, PointsLandOnTheirPixelsAndBreakWhereRestarted) {
    QImage img(101, 101, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    CGrafik g;
    GraphId x = g.addXAxis(AxisSetup{});
    GraphId y = g.addYAxis(AxisSetup{});
    GraphId ch = g.addChannel(x, y);
    g.setAxisRange(x, 0, 100);
    g.setAxisRange(y, 0, 100);
    // 100 pixels for a range of 100 make one value one pixel, so the value 50 lies on row 50.
    g.setRect(0, 0, 100, 100);
    g.setChannelPen(ch, 1, rgb(0, 0, 255));
    QPainter p(&img);
    g.setChannelMode(ch, true, false);
    g.beginPoints(p);
    g.drawPoint(p, ch, 10, 50);
    g.drawPoint(p, ch, 30, 50);
    // The restart holds for the next point alone: 60 isn't joined to 30, but 80 is joined to 60
    // without another mode call.
    g.setChannelMode(ch, true, true);  // a break
    g.drawPoint(p, ch, 60, 50);
    g.drawPoint(p, ch, 80, 50);
    g.drawPoint(p, ch, std::nan(""), 10);  // ignored
    g.endPoints(p);
    p.end();
    const QRgb blue = qRgb(0, 0, 255);
    EXPECT_EQ(img.pixel(20, 50), blue);
    EXPECT_EQ(img.pixel(70, 50), blue);
    EXPECT_NE(img.pixel(45, 50), blue);  // the gap of the break
    EXPECT_EQ(countColour(img, blue, QRect(0, 0, 101, 49)), 0);
}

TEST_F(GrafikTest, AxisDrawsFrameTicksLabelsAndGrid) {
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    CGrafik g;
    AxisSetup s;
    s.colour = 0;
    s.fontFace = "DejaVu Sans";
    s.fontHeight = 12;
    s.labelFormat = "%.0lf";
    s.title = "m";
    GraphId x = g.addXAxis(s);
    GraphId y = g.addYAxis(s);
    GraphId ch = g.addChannel(x, y);
    g.setAxisRange(x, 0, 10);
    g.setTickSpacing(x, 2);
    g.setAxisRange(y, 0, 100);
    g.setTickSpacing(y, 0);  // end labels only
    g.setChannelGrid(ch, rgb(192, 192, 192), 1, true);
    g.setRect(10, 10, 390, 290);
    QPainter p(&img);
    g.fitAxis(p, x);
    // Each fit takes room from the plot for its own labels, so only the rectangle returned by the
    // last one is the final plot.
    const GRect plot = g.fitAxis(p, y);
    g.drawAxis(p, ch);
    p.end();

    EXPECT_GT(plot.left, 10);      // room for the Y labels
    EXPECT_LT(plot.bottom, 290);   // room for the X labels
    const QRgb black = qRgb(0, 0, 0);
    const QRgb silver = qRgb(192, 192, 192);
    EXPECT_EQ(img.pixel(plot.left + 5, plot.top), black);  // frame
    // Grid lines at the ticks 2 .. 10 but not at the first one.
    for (int tick = 2; tick < 10; tick += 2) {
        // Multiplying before dividing keeps the column exact: 353 * 8 / 10 is 282, while 353 / 10
        // * 8 would give 280. The loop stops at 8 since tick 10 lies on the right edge of the
        // plot.
        int gx = plot.left + plot.width() * tick / 10;
        EXPECT_EQ(img.pixel(gx, (plot.top + plot.bottom) / 2), silver) << tick;
    }
    // Tick labels below the axis, and the end labels of the vertical axis left of it.
    for (int tick = 0; tick <= 10; tick += 2) {
        int tx = plot.left + plot.width() * tick / 10;
        EXPECT_GT(countColour(img, black, QRect(tx - 8, plot.bottom + 4, 16, 20)), 3) << tick;
    }
    // The rectangle ends two columns short of the axis, so its line isn't counted as label text.
    EXPECT_GT(countColour(img, black, QRect(10, plot.top - 12, plot.left - 12, 24)), 3);
    EXPECT_GT(countColour(img, black, QRect(10, plot.bottom - 12, plot.left - 12, 24)), 3);
    // With a spacing of 0 nothing may be written between the two end labels.
    EXPECT_EQ(countColour(img, black, QRect(10, plot.top + 20, plot.left - 12, plot.height() - 40)), 0);
}

}  // namespace
