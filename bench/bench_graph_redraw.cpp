// Redrawing an XY graph of 1,000,000 points into a 1,600 x 900 picture, as the render thread
// does it (the curve gathered per pixel column, markers on), against drawing the same points
// one by one (a line per segment and a marker per point) in the same run. Also the copy of
// the data that the GUI thread takes for every redraw.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <random>

#include "views/graph/GraphDrawer.h"
#include "views/graph/GraphTestSupport.h"

namespace {

constexpr int kPoints = 1000000;
constexpr int kWidth = 1600;
constexpr int kHeight = 900;

// A day of readings: a slow drift with noise, like a probe's concentration.
graphtest::TableViewDef& source() {
    static graphtest::TableViewDef v = [] {
        graphtest::ensureQtApp();
        graphtest::TableViewDef d;
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 1.5);
        graphtest::fillTimeSeries(d, kPoints, 45300.0, [&](int i) {
            return 40.0 + 25.0 * std::sin(i * 6.283 / kPoints * 3) + noise(rng);
        });
        // Spread over one day.
        for (int i = 0; i < kPoints; ++i) d.model.rows[static_cast<std::size_t>(i)][0] = 45300.0 + i / double(kPoints);
        d.model.to = 45301.0;
        d.axes[graph::AxisPrimY].autoscale = true;
        return d;
    }();
    return v;
}

graph::ZynViewDefDataSnapshot& snapshot() {
    static graph::ZynViewDefDataSnapshot s;
    static bool taken = false;
    if (!taken) {
        s.takeSnapshot(&source());
        taken = true;
    }
    return s;
}

void BM_RedrawPerPixelColumn(benchmark::State& state) {
    graph::ZynViewDefDataSnapshot& s = snapshot();
    graph::XYGraphDrawer drawer;
    drawer.build(s);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        bool done = drawer.draw(p, graph::GRect{0, 0, kWidth, kHeight}, s);
        benchmark::DoNotOptimize(done);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RedrawPerPixelColumn)->Unit(benchmark::kMillisecond);

void BM_RedrawEveryPoint(benchmark::State& state) {
    graph::ZynViewDefDataSnapshot& s = snapshot();
    // The plot rectangle and ranges of the real drawing, so both draw the same points.
    graph::XYGraphDrawer drawer;
    drawer.build(s);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    graph::GraphMapping map;
    {
        QPainter p(&image);
        drawer.draw(p, graph::GRect{0, 0, kWidth, kHeight}, s, {}, [&](const graph::GraphMapping& m) { map = m; });
    }
    graph::CStampCreator stamps;
    const QImage* marker = nullptr;
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        if (!marker) stamps.getStamp(&p, s.getColumnRgb(1), s.getScalePixel() + 3, 0, marker, graph::StampDiamond);
        p.setClipRect(map.plot.toQRect());
        p.setPen(QPen(graph::toQColor(s.getColumnRgb(1)), s.getScalePixel()));
        const double w = map.plot.width(), h = map.plot.height();
        QPoint last;
        for (int row = 0; row < kPoints; ++row) {
            const double x = s.getDoubleValue(row, 0, false, 0), y = s.getDoubleValue(row, 1, false, 0);
            const QPoint pt(map.plot.left + int(w * (x - map.xMin) / (map.xMax - map.xMin)),
                            map.plot.bottom - int(h * (y - map.yMin) / (map.yMax - map.yMin)));
            if (row) {
                p.drawLine(last, pt);
                if (last != pt) p.drawImage(last - QPoint(marker->width() / 2, marker->height() / 2), *marker);
            }
            p.drawImage(pt - QPoint(marker->width() / 2, marker->height() / 2), *marker);
            last = pt;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_RedrawEveryPoint)->Unit(benchmark::kMillisecond);

void BM_TakeSnapshot(benchmark::State& state) {
    graphtest::TableViewDef& v = source();
    for (auto _ : state) {
        graph::ZynViewDefDataSnapshot s;
        s.takeSnapshot(&v);
        benchmark::DoNotOptimize(s.getNumMeasurements());
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TakeSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
