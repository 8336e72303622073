// Redrawing an XY graph of 1,000,000 points into a 1,600 x 900 picture, as the render thread
// does it (the curve gathered per pixel column, markers on), against drawing the same points
// one by one (a line per segment and a marker per point) in the same run. Each redraw draws
// changed data: two copies of the day's data, the second with every value 10 higher, one
// after the other, so neither the curves nor the frame of the drawing before can be kept.
// Also the copy of the data that the GUI thread takes for every redraw, and the drawing of
// one live line.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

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

// The copy of the day's data (0), or of the day with every value 10 higher (1): another
// series with another Y range.
graph::ZynViewDefDataSnapshot& snapshot(int which = 0) {
    static graph::ZynViewDefDataSnapshot s[2];
    static bool taken = false;
    if (!taken) {
        graphtest::TableViewDef& v = source();
        s[0].takeSnapshot(&v);
        std::vector<double> values;
        values.reserve(v.model.rows.size());
        for (auto& row : v.model.rows) {
            values.push_back(row[1]);
            row[1] += 10.0;
        }
        s[1].takeSnapshot(&v);
        for (std::size_t i = 0; i < values.size(); ++i) v.model.rows[i][1] = values[i];
        taken = true;
    }
    return s[which];
}

void BM_RedrawPerPixelColumn(benchmark::State& state) {
    graph::XYGraphDrawer drawer;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    {
        // Both copies taken before the timing; their Y ranges differ, so the frame is drawn anew too.
        double top[2] = {};
        for (int which : {0, 1}) {
            drawer.build(snapshot(which));
            QPainter p(&image);
            drawer.draw(p, graph::GRect{0, 0, kWidth, kHeight}, snapshot(which), {},
                        [&](const graph::GraphMapping& m) { top[which] = m.yMax; });
        }
        if (top[0] == top[1]) state.SkipWithError("both copies have the same Y range");
    }
    int which = 0;
    for (auto _ : state) {
        graph::ZynViewDefDataSnapshot& s = snapshot(which);
        which = 1 - which;
        drawer.build(s);
        QPainter p(&image);
        const bool done = drawer.draw(p, graph::GRect{0, 0, kWidth, kHeight}, s);
        // Every row drawn anew: nothing of the drawing before was kept.
        if (!done || drawer.curvesAddedFrom() != 0) state.SkipWithError("the redraw kept rows of the drawing before");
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

// One live line: a row more and the day's time range a second on, drawn as the render thread
// does it (the graph brought up to date, the changed parts composed into the picture); the
// snapshot is taken outside the timing.
void BM_LiveLineFrame(benchmark::State& state) {
    graphtest::ensureQtApp();
    graphtest::TableViewDef v;
    int next = 10000;
    auto value = [](int i) { return 40.0 + 25.0 * std::sin(i / 300.0) + (i % 7); };
    graphtest::fillTimeSeries(v, next, 45300.0, value);
    for (int i = 0; i < next; ++i) v.model.rows[static_cast<std::size_t>(i)][0] = 45300.0 + i / 86400.0;
    v.model.from = 45300.0;
    v.model.to = 45301.0;
    v.axes[graph::AxisPrimY].autoscale = true;
    std::shared_ptr<graph::ZynViewDefDataSnapshot> last;
    graph::XYGraphDrawer drawer;
    QImage picture(1200, 700, QImage::Format_ARGB32_Premultiplied);
    auto take = [&] {
        v.model.from += 1 / 86400.0;
        v.model.to += 1 / 86400.0;
        v.model.follow(0, next, {{45300.0 + next / 86400.0, value(next)}});
        v.model.firstData.assign(v.model.rows.size(), false);
        ++next;
        auto snap = std::make_shared<graph::ZynViewDefDataSnapshot>();
        snap->takeSnapshot(&v, last.get());
        last = snap;
    };
    auto draw = [&] {
        drawer.build(*last);
        if (!drawer.update(graph::GRect{0, 0, picture.width(), picture.height()}, *last)) std::abort();
        QPainter p(&picture);
        drawer.compose(p, drawer.takeChanged());
    };
    take();
    draw();
    for (auto _ : state) {
        state.PauseTiming();  // the table's copy of its rows is no part of the program
        take();
        state.ResumeTiming();
        draw();
    }
}
BENCHMARK(BM_LiveLineFrame)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
