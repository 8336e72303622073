// The copy of its data that an XY view takes on the GUI thread for every redraw, from the
// document's model of 100,000 probe measurements through the view definition of the unit's
// first "xy" description, against reading the same cells from the model directly in the same
// run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

#include "MeasurementBenchDb.h"
#include "model/ZynModel.h"
#include "services/AppControler.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewDescriptor.h"
#include "views/ZynViewDef.h"
#include "views/graph/DocumentGraphSource.h"
#include "views/graph/ViewDefDataSnapshot.h"

namespace {

using namespace benchdb;

struct Loaded {
    Environment environment;
    std::unique_ptr<CZynModel> model;
    std::unique_ptr<graph::DocumentViewDefSource> viewDef;

    Loaded() {
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        ZynAppControler::destroyInstance();
        ZynAppControler::getInstance();
        ProgramViews::destroyInstance();
        ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), nullptr);
        model = std::make_unique<CZynModel>();
        if (!model->connect(environment.path) || model->load("kv", "KV-1", kFrom, kTo, false) != kMeasurements) {
            std::abort();
        }
        const auto names = programViewDescriptor()->getViews("kv", "xy");
        if (names.empty()) std::abort();
        viewDef = std::make_unique<graph::DocumentViewDefSource>(model.get(), nullptr);
        viewDef->applyDescription(names.front());
        if (viewDef->getColumnCount() < 2) std::abort();
        // The first copy loads the lists the view reads; the timed ones find them loaded.
        graph::ZynViewDefDataSnapshot warm;
        warm.takeSnapshot(viewDef.get());
    }
};

Loaded& loaded() {
    static Loaded l;
    return l;
}

void BM_SnapshotOfDocumentViewDef(benchmark::State& state) {
    Loaded& l = loaded();
    for (auto _ : state) {
        graph::ZynViewDefDataSnapshot s;
        s.takeSnapshot(l.viewDef.get());
        benchmark::DoNotOptimize(s.getNumMeasurements());
    }
    state.counters["columns"] = l.viewDef->getColumnCount();
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}
BENCHMARK(BM_SnapshotOfDocumentViewDef)->Unit(benchmark::kMillisecond);

// The same cells read from the model's lists, without the view definition in between.
void BM_ModelCellsDirect(benchmark::State& state) {
    Loaded& l = loaded();
    CZynViewDef& v = l.viewDef->viewDef();
    std::vector<std::pair<std::string, std::string>> cells;
    const auto& columns = v.getViewDescription()->getColumns();
    for (std::size_t c = 0; c < v.columnDescriptions().size() && c < columns.size(); ++c) {
        cells.emplace_back(v.columnDescriptions()[c].daObName, columns[c].name);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values(static_cast<std::size_t>(kMeasurements) * cells.size());
    for (auto _ : state) {
        std::size_t i = 0;
        for (unsigned row = 0; row < static_cast<unsigned>(kMeasurements); ++row) {
            for (const auto& [list, column] : cells) values[i++] = l.model->getDataAsDouble(row, list, column, false, nan);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}
BENCHMARK(BM_ModelCellsDirect)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
