// The render thread: hand-over, newest snapshot wins, cooperative stop within its bound,
// and repeated start and stop while drawings run.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "views/graph/GraphTestSupport.h"
#include "views/graph/RenderThread.h"

using namespace graph;
using namespace graphtest;

namespace {

class RenderThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ensureQtApp(); }

    static std::unique_ptr<ZynViewDefDataSnapshot> snapshotOf(TableViewDef& v) {
        auto s = std::make_unique<ZynViewDefDataSnapshot>();
        s->takeSnapshot(&v);
        return s;
    }
    static TableViewDef series(int rows, int bg) {
        TableViewDef v;
        fillTimeSeries(v, rows, oleDate(50), [](int i) { return 50 + 40 * std::sin(i * 0.001); });
        v.bgColor = bg;
        return v;
    }
};

TEST_F(RenderThreadTest, DrawsTheHandedOverSnapshotAndInvalidates) {
    std::atomic<int> invalidations{0};
    XYRenderThread render("(%s - %s)", [&] { ++invalidations; });
    render.setSize(320, 200);
    render.start();
    TableViewDef v = series(100, int(rgb(0, 128, 0)));
    render.handOver(snapshotOf(v));
    ASSERT_TRUE(waitFor([&] { return render.drawingCount() >= 1 && invalidations >= 1; }));
    QImage picture = render.picture();
    EXPECT_EQ(picture.size(), QSize(320, 200));
    EXPECT_EQ(picture.pixel(0, 0) | 0xFF000000, qRgb(0, 128, 0));
    EXPECT_TRUE(render.mapping().valid);
    EXPECT_TRUE(render.hasTimeColumn());
    EXPECT_FALSE(render.profileMode());
    EXPECT_TRUE(render.stop());
    EXPECT_FALSE(render.isRunning());
}

TEST_F(RenderThreadTest, OnlyTheNewestOfTwoQuickSnapshotsIsDrawn) {
    XYRenderThread render;
    render.setSize(100, 80);
    TableViewDef first = series(10, int(rgb(255, 0, 0)));
    TableViewDef second = series(10, int(rgb(0, 0, 255)));
    // Both arrive before the thread wakes.
    render.handOver(snapshotOf(first));
    render.handOver(snapshotOf(second));
    render.start();
    ASSERT_TRUE(waitFor([&] { return render.drawingCount() >= 1; }));
    EXPECT_EQ(render.droppedCount(), 1u);
    EXPECT_EQ(render.picture().pixel(5, 5) | 0xFF000000, qRgb(0, 0, 255));
    render.stop();
    EXPECT_EQ(render.drawingCount(), 1u);
}

TEST_F(RenderThreadTest, StopEndsALongDrawingWhichIsNotShown) {
    XYRenderThread render;
    render.setSize(1600, 900);
    TableViewDef big = series(300000, 0xFFFFFF);
    auto snapshot = snapshotOf(big);
    render.start();
    render.handOver(std::move(snapshot));
    EXPECT_TRUE(render.stop(std::chrono::milliseconds(testsupport::kEventBoundMs)));
    EXPECT_EQ(render.drawingCount(), 0u);  // cut short, not drawn to its end
    // A new snapshot interrupts a drawing as well, and the thread restarts cleanly.
    render.start();
    render.handOver(snapshotOf(big));
    TableViewDef small = series(10, int(rgb(9, 9, 9)));
    render.handOver(snapshotOf(small));
    ASSERT_TRUE(waitFor([&] { return (render.picture().pixel(0, 0) | 0xFF000000) == qRgb(9, 9, 9); }));
}

TEST_F(RenderThreadTest, RepeatedStartAndStopNeitherRacesNorHangs) {
    // Outlives the render thread, which may still report an invalidation while it stops.
    std::atomic<int> invalidations{0};
    XYRenderThread render;
    render.setInvalidate([&] { ++invalidations; });
    TableViewDef v = series(50000, 0xFFFFFF);
    for (int i = 0; i < 150; ++i) {
        render.setSize(200 + i % 7, 150 + i % 5);
        render.start();
        render.handOver(snapshotOf(v));
        if (i % 3 == 0) render.handOver(snapshotOf(v));
        (void)render.mapping();
        (void)render.picture();
        ASSERT_TRUE(render.stop()) << "iteration " << i;
    }
    render.start();
    render.handOver(snapshotOf(v));
    EXPECT_TRUE(waitFor([&] { return render.drawingCount() >= 1; }));
}

// The thread draws only what changed, into two pictures in turn, and tells the view only
// that: each picture equals the whole drawing of its snapshot by a drawer that went the same
// way, and equals a new drawing outside the plot always, inside it as well while the time
// range has not moved (a moving range shifts the drawn curves by whole pixels). Steps: single
// rows, rows that change the Y scale, and the range moving by a second with them.
TEST_F(RenderThreadTest, PicturesDrawnInPartsEqualWholeDrawings) {
    constexpr int w = 640, h = 420;
    XYRenderThread render;
    render.setSize(w, h);
    render.start();
    auto value = [](int i) { return 40.0 + 30.0 * std::sin(i / 9.0); };
    TableViewDef v;
    fillTimeSeries(v, 300, oleDate(50), value);
    v.axes[AxisPrimY].autoscale = true;
    v.scalePixel = 2;
    v.model.to = v.model.from + 1.0;
    auto whole = [&](XYGraphDrawer& d, const ZynViewDefDataSnapshot& s, GraphMapping* map) {
        d.build(s);
        QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&img);
        EXPECT_TRUE(d.draw(p, GRect{0, 0, w, h}, s, {}, [&](const GraphMapping& m) {
            if (map) *map = m;
        }));
        return img;
    };
    struct Step {
        int add;
        int moveSeconds;
        double value;  // NaN: the curve's own
    };
    const std::vector<Step> steps{{0, 0, NaN}, {1, 0, NaN}, {1, 0, NaN}, {1, 0, 250.0}, {2, 0, NaN},
                                  {1, 1, NaN}, {1, 1, NaN}, {0, 1, NaN}, {2, 0, NaN}, {1, 0, 400.0}};
    bool moved = false;
    XYGraphDrawer going;
    std::shared_ptr<const ZynViewDefDataSnapshot> last;
    QImage shown;
    int next = 300;
    for (const Step& st : steps) {
        SCOPED_TRACE(next);
        v.model.from += st.moveSeconds / 86400.0;
        v.model.to += st.moveSeconds / 86400.0;
        std::vector<std::vector<double>> added;
        for (int i = 0; i < st.add; ++i, ++next)
            added.push_back({oleDate(50) + next / 1440.0, std::isnan(st.value) ? value(next) : st.value});
        v.model.follow(0, static_cast<int>(v.model.rows.size()), added);
        v.model.firstData.assign(v.model.rows.size(), false);
        auto snap = std::make_shared<ZynViewDefDataSnapshot>();
        snap->takeSnapshot(&v, last.get());
        last = snap;

        const std::uint64_t before = render.drawingCount();
        render.handOver(snap);
        ASSERT_TRUE(waitFor([&] { return render.drawingCount() > before; }));
        const QImage mine = render.picture();
        const QImage same = whole(going, *snap, nullptr);
        ASSERT_TRUE(samePixels(mine, same));
        // What the view repaints holds every pixel that changed.
        const QRegion changed = render.takeChanged();
        if (!shown.isNull()) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (shown.pixel(x, y) != mine.pixel(x, y)) {
                        ASSERT_TRUE(changed.contains(QPoint(x, y))) << x << "," << y;
                    }
        }
        shown = mine.copy();

        XYGraphDrawer fresh;
        GraphMapping map;
        const QImage theirs = whole(fresh, *snap, &map);
        moved = moved || st.moveSeconds != 0;
        if (!moved) {
            ASSERT_TRUE(samePixels(mine, theirs));
        } else {
            const QRect plot = map.plot.toQRect();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (!plot.contains(x, y)) {
                        ASSERT_EQ(mine.pixel(x, y), theirs.pixel(x, y)) << x << "," << y;
                    }
        }
    }
}

}  // namespace
