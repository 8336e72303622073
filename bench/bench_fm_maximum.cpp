// The Fm maximum over the largest Fm block an instrument sends (10,000 lines: 16,875 records of
// 8 floats, or 8,437 of 16), with 5, 8 or 16 of its channels, at each "fmintegration" from 0
// to the largest its parameter allows (65,535 ms), each at the rate that makes the windows
// longest and most numerous (2,000 samples; at 65,535 ms one window per sample), and at the
// default 250 ms also at a rate of 1000 as the simulated analyser sends it. The rows hold (the
// argument "missing"): 0 numbers only; 1 every third row missing (not-a-number); 2 every third
// row missing, as not-a-number of two bit patterns in turn; 3 every third row missing and an
// infinity of either sign every 250th row; 4 those infinities alone; 5 each channel held at one
// level (a saturated or constant channel), with one row in 1999 missing; 6 that with the
// infinities of 3; 7 the level alone. Then two levels in turn (a sensor stepping between two
// values): 8 alone, 9 with one row in 1999 missing, 10 with the infinities of 3 as well; and a
// level and its neighbour one unit in the last place apart, at random (a last digit that
// flickers): 11 alone, 12 with one row in 1999 missing, 13 with the infinities as well; and 14
// the Fm rise with one row in 1999 missing. At 0 ms no window holds a sample and the maximum
// gives none. Beside it, on the same block: the plain pass over the windows' values (their
// untrimmed means and the same fits), and one pass over the block.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "calc/FitEngine.h"
#include "devices/kit/FmReceiver.h"

namespace {

constexpr int kTrimPercent = 10;
constexpr float kSpacing = 0.025f;

struct Block {
    int channels = 0;
    int records = 0;
    std::vector<float> values;
};

// What the rows of a block hold: an Fm rise with noise, one level, two levels in turn or a
// level and its next float at random; missing rows (not-a-number) and infinities.
enum Missing {
    kNone,
    kEveryThirdRow,
    kTwoBitPatterns,
    kWithInfinities,
    kInfinities,
    kLevelSparselyMissing,
    kLevelWithInfinities,
    kLevel,
    kTwoLevels,
    kTwoLevelsSparselyMissing,
    kTwoLevelsWithInfinities,
    kFlickeringLevel,
    kFlickeringLevelSparselyMissing,
    kFlickeringLevelWithInfinities,
    kSparselyMissing,
    kMissingKinds
};

struct Rows {
    int levels = 0;         // 0 for the Fm rise with noise; 1; 2 in turn; 2 one float apart at random
    bool flickering = false;
    bool everyThirdMissing = false;
    bool sparselyMissing = false;
    bool infinities = false;
    bool twoBitPatterns = false;
};

Rows rowsOf(int missing) {
    switch (missing) {
        case kEveryThirdRow: return {0, false, true, false, false, false};
        case kTwoBitPatterns: return {0, false, true, false, false, true};
        case kWithInfinities: return {0, false, true, false, true, false};
        case kInfinities: return {0, false, false, false, true, false};
        case kLevelSparselyMissing: return {1, false, false, true, false, false};
        case kLevelWithInfinities: return {1, false, false, true, true, false};
        case kLevel: return {1, false, false, false, false, false};
        case kTwoLevels: return {2, false, false, false, false, false};
        case kTwoLevelsSparselyMissing: return {2, false, false, true, false, false};
        case kTwoLevelsWithInfinities: return {2, false, false, true, true, false};
        case kFlickeringLevel: return {2, true, false, false, false, false};
        case kFlickeringLevelSparselyMissing: return {2, true, false, true, false, false};
        case kFlickeringLevelWithInfinities: return {2, true, false, true, true, false};
        case kSparselyMissing: return {0, false, false, true, false, false};
        default: return {};
    }
}

// The largest block with `channels` of its channels (16 from records of 16 floats, fewer from
// records of 8): per channel the rows of `missing`.
const Block& block(int channels, int missing) {
    static Block blocks[17][kMissingKinds];
    Block& b = blocks[channels][missing];
    if (b.values.empty()) {
        const std::size_t recordFloats = channels == 16 ? 16 : 8;
        const Rows rows = rowsOf(missing);
        b.channels = channels;
        b.records = static_cast<int>(CFMReceiver::kMaxBlockBytes / (recordFloats * sizeof(float)));
        std::mt19937 rng(65535);
        std::normal_distribution<float> noise(0.0f, 4.0f);
        std::bernoulli_distribution flicker(0.5);
        b.values.resize(static_cast<std::size_t>(b.records) * static_cast<std::size_t>(channels));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (int r = 0; r < b.records; ++r) {
            const float rise = 200.0f * static_cast<float>(r) / static_cast<float>(b.records);
            for (int c = 0; c < channels; ++c) {
                float& v = b.values[static_cast<std::size_t>(r * channels + c)];
                v = 500.0f + 30.0f * static_cast<float>(c) + rise + noise(rng);
                if (rows.levels == 1) v = 65535.0f;
                if (rows.levels == 2) {
                    const float level = 500.0f + 30.0f * static_cast<float>(c);
                    const bool second = rows.flickering ? flicker(rng) : r % 2 == 1;
                    v = !second ? level : rows.flickering ? std::nextafter(level, inf) : level + 1.0f;
                }
                if ((rows.sparselyMissing && r % 1999 == 998) || (rows.everyThirdMissing && r % 3 == 2)) {
                    v = rows.twoBitPatterns && r % 2 ? -nan : nan;
                } else if (rows.infinities && r % 250 == 0) {
                    v = r % 500 ? -inf : inf;
                }
            }
        }
    }
    return b;
}

struct OneClassFit {
    explicit OneClassFit(int channels) {
        fitInit(fit);
        const std::vector<double> fingerprints(static_cast<std::size_t>(channels), 1.0);
        const std::vector<double> deviations(static_cast<std::size_t>(channels), 0.05);
        const std::int32_t mask[1] = {1};
        (void)fitSetFingerprints(fit, fingerprints.data(), channels, 1);
        (void)fitSetDeviations(fit, deviations.data(), channels, 1);
        (void)fitSetClassMask(fit, mask, 1);
    }
    FitEngine fit;
};

// Arguments: channels, "fmintegration" in ms, rate, what is missing (Missing).
void configurations(benchmark::internal::Benchmark* b) {
    for (int missing = kNone; missing < kMissingKinds; ++missing) {
        for (int channels : {5, 8, 16}) {
            for (auto [ms, rate] : {std::pair{0, 400}, {250, 1000}, {250, 80000}, {1000, 20000}, {5000, 4000},
                                    {10000, 2000}, {65535, 400}})
                b->Args({channels, ms, rate, missing});
        }
    }
    b->ArgNames({"channels", "fmintegration", "rate", "missing"})->Unit(benchmark::kMillisecond);
}

// The Fm maximum's parameters over the block, for the configuration of `state`.
FmDataMaxParams parameters(const benchmark::State& state, const Block& b, FitEngine& fit, double* results,
                           std::vector<double>& channelMax) {
    channelMax.assign(static_cast<std::size_t>(b.channels), 0.0);
    FmDataMaxParams p;
    p.data = b.values.data();
    p.sampleCount = b.records;
    p.channelCount = b.channels;
    p.resultCount = 1;
    p.fit = &fit;
    p.rate = static_cast<float>(state.range(2));
    p.trimPercent = kTrimPercent;
    p.windowTime = static_cast<float>(CFmDataMax::integrationMs(static_cast<double>(state.range(1))) / 1000.0);
    p.windowSpacing = kSpacing;
    p.results = results;
    p.channelMax = channelMax.data();
    return p;
}

const Block& blockOf(const benchmark::State& state) {
    return block(static_cast<int>(state.range(0)), static_cast<int>(state.range(3)));
}

void BM_FmMaximum(benchmark::State& state) {
    const Block& b = blockOf(state);
    OneClassFit fit(b.channels);
    double results[1] = {};
    std::vector<double> channelMax;
    FmDataMaxParams p = parameters(state, b, fit.fit, results, channelMax);
    // Without a window (0 ms) there is no maximum to give.
    const bool expected = !CFmDataMax::windows(p).empty();
    for (auto _ : state) {
        if (CFmDataMax().calculate(&p) != expected) state.SkipWithError("unexpected Fm maximum");
        benchmark::DoNotOptimize(results[0]);
    }
}
BENCHMARK(BM_FmMaximum)->Apply(configurations);

// The same windows, each channel's values summed in order without a trim, and the same fit
// per window.
void BM_PlainPassOverTheWindows(benchmark::State& state) {
    const Block& b = blockOf(state);
    OneClassFit fit(b.channels);
    double results[1] = {};
    std::vector<double> channelMax;
    const std::vector<FmWindow> windows = CFmDataMax::windows(parameters(state, b, fit.fit, results, channelMax));
    std::vector<double> means(static_cast<std::size_t>(b.channels));
    for (auto _ : state) {
        double largest = 0;
        for (const FmWindow& w : windows) {
            for (int c = 0; c < b.channels; ++c) {
                double sum = 0;
                for (int i = w.start; i < w.start + w.length; ++i) sum += b.values[static_cast<std::size_t>(i * b.channels + c)];
                means[static_cast<std::size_t>(c)] = sum / w.length;
            }
            (void)fitSetMeasurement(fit.fit, means.data(), b.channels);
            (void)fitSolve(fit.fit, 3, 1);
            (void)fitGetResults(fit.fit, results, 1);
            largest = std::max(largest, results[0]);
        }
        benchmark::DoNotOptimize(largest);
    }
}
BENCHMARK(BM_PlainPassOverTheWindows)->Apply(configurations);

// One pass over the block's values: what reading the block costs at the least.
void BM_PlainPassOverTheBlock(benchmark::State& state) {
    const Block& b = block(static_cast<int>(state.range(0)), kNone);
    for (auto _ : state) {
        double sum = 0;
        for (float v : b.values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPassOverTheBlock)->Arg(5)->Arg(8)->Arg(16)->ArgName("channels")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
