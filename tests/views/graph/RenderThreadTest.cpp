// The render thread: hand-over, newest snapshot wins, cooperative stop within its bound,
// and repeated start and stop while drawings run.

#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <chrono>
#include <cmath>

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

TEST_F(RenderThreadTest, StopEndsALongDrawingWithinItsBound) {
    XYRenderThread render;
    render.setSize(1600, 900);
    TableViewDef big = series(300000, 0xFFFFFF);
    auto snapshot = snapshotOf(big);
    render.start();
    render.handOver(std::move(snapshot));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(render.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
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

}  // namespace
