// The import model and the measurement model at scale: 100,000 and 1,000,000 Kavrelscope
// measurements with their result list of 28 values written through the import model into a new
// file, then loaded into the measurement model and sorted by one column. Reported per
// measurement, so the two sizes can be compared: import_us and load_us the wall time, heap_B the heap
// the loaded model holds (malloc statistics and the tables' mapped cell blocks); heap_MB in all.
// Takes minutes and a few GB of disk and memory at 1,000,000: built with the others, run by hand.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "MeasurementBenchDb.h"
#include "model/ZynModel.h"

namespace {

using namespace benchdb;

testsupport::TempDir& folder() {
    static testsupport::TempDir dir;
    static const bool ready = (setUpProcess(dir), true);
    (void)ready;
    return dir;
}

std::string fileFor(int count) { return folder().file("scale-" + std::to_string(count) + ".qdb"); }

// Argument: the number of measurements. Leaves the file for the load.
void BM_ImportMeasurements(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = fileFor(count);
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
        if (!writeMeasurements(path, count)) state.SkipWithError("import failed");
    }
    state.counters["import_us"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_LoadMeasurements(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = fileFor(count);
    if (!std::filesystem::exists(path) && !writeMeasurements(path, count)) {
        state.SkipWithError("seeding failed");
        return;
    }
    const double to = timeOf(count);
    double heap = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto model = std::make_unique<CZynModel>();
        if (!model->connect(path) || model->load("kv", "KV-1", kFrom, to, false) != count) {
            state.SkipWithError("load failed");
            break;
        }
        model->setSort("ResultKVList", "conc3", false, true);
        heap = static_cast<double>(heapInUse() - before);
        benchmark::DoNotOptimize(model->getDataAsDouble(0, "ResultKVList", "conc3", true, 0));
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.counters["load_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_MB"] = heap / 1e6;
    state.counters["heap_B"] = heap / count;
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_ImportMeasurements)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LoadMeasurements)->Arg(100000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
