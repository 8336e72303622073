#pragma once
// Shared settings of the benchmarks that compare against raw SQLite in one run: one iteration
// per repetition, three repetitions, reported as their minimum and median.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace benchsupport {

inline void minAndMedian(benchmark::internal::Benchmark* b, int repetitions = 3) {
    b->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

inline void threeRuns(benchmark::internal::Benchmark* b) { minAndMedian(b, 3); }

// 10,000 and 100,000 measurements; with QELPP_BENCH_SCALE set also 1,000,000 (one repetition).
inline void sizesAndRepetitions(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    if (std::getenv("QELPP_BENCH_SCALE")) b->Arg(1000000);
    minAndMedian(b, std::getenv("QELPP_BENCH_SCALE") ? 1 : 3);
}

}  // namespace benchsupport
