// Fits of 10,000 generated measurements of 8 LEDs and 4 to 8 classes: the fit engine (three
// weighting passes with the removal of negative classes) against a plain weighted
// least-squares solve per measurement with Eigen's QR on the same data.

#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "calc/FitEngine.h"

namespace {

constexpr int kMeasurements = 10000;
constexpr int kLeds = 8;
constexpr int kMinClasses = 4;
constexpr int kMaxClasses = 8;
// Both ends count: 8 - 4 + 1 = 5 sets, where set s has kMinClasses + s classes.
constexpr int kSets = kMaxClasses - kMinClasses + 1;

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, kLeds, kMaxClasses>;
using Vector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kLeds, 1>;

// The value for LED r and class k is at r * classes + k in both vectors, the layout that the
// engine's loaders and the Eigen loop read.
struct FingerprintSet {
    int classes = 0;
    std::vector<double> fingerprints;  // row-major, kLeds x classes
    std::vector<double> deviations;
};

// Measurement m takes the kLeds values from m * kLeds on, and setOf[m] is the index in sets of the
// fingerprints it was mixed from. Fitting it with another set would give the wrong class count.
struct Data {
    FingerprintSet sets[kSets];
    std::vector<int> setOf;               // per measurement
    std::vector<double> measurements;     // kLeds per measurement
};

// One fingerprint set per class count; each measurement mixes its set's classes with
// concentrations of which some are 0, plus noise, so that negative classes occur.
const Data& data() {
    // Built once, on the first call, and shared by both benchmarks. The generator has a fixed seed
    // and all draws come from it in turn, so adding or reordering a draw changes all data after
    // it.
    static const Data d = [] {
        Data out;
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> fp(0.05, 1.0);
        std::uniform_real_distribution<double> dev(0.01, 0.08);
        std::uniform_real_distribution<double> conc(0.0, 20.0);
        std::bernoulli_distribution absent(0.25);
        std::normal_distribution<double> noise(0.0, 0.05);
        for (int s = 0; s < kSets; ++s) {
            FingerprintSet& set = out.sets[s];
            set.classes = kMinClasses + s;
            for (int i = 0; i < kLeds * set.classes; ++i) {
                set.fingerprints.push_back(fp(rng));
                set.deviations.push_back(dev(rng));
            }
        }
        for (int m = 0; m < kMeasurements; ++m) {
            // The sets take turns: measurement 7 uses set 2 with 6 classes. Each set gets 2,000 of
            // the 10,000 measurements, so no class count dominates the time.
            const int s = m % kSets;
            const FingerprintSet& set = out.sets[s];
            std::vector<double> c(static_cast<std::size_t>(set.classes));
            // About a quarter of the concentrations are 0. Noise can then push the fitted value of
            // such a class below zero, which gives the removal work to do.
            for (double& v : c) v = absent(rng) ? 0.0 : conc(rng);
            out.setOf.push_back(s);
            for (int r = 0; r < kLeds; ++r) {
                double y = noise(rng);
                // y already holds the noise; this adds row r of the fingerprints times the
                // concentrations.
                for (int k = 0; k < set.classes; ++k) y += set.fingerprints[static_cast<std::size_t>(r * set.classes + k)] * c[static_cast<std::size_t>(k)];
                out.measurements.push_back(y);
            }
        }
        return out;
    }();
    return d;
}

// One engine per set is loaded before the timed loop, so the time covers handing over a
// measurement, solving and reading the results, but not the loading of fingerprints, deviations
// and masks.
void BM_FitEngine(benchmark::State& state) {
    const Data& d = data();
    std::vector<FitEngine> engines(kSets);
    for (int s = 0; s < kSets; ++s) {
        const FingerprintSet& set = d.sets[s];
        const std::vector<std::int32_t> mask(static_cast<std::size_t>(set.classes), 1);
        fitInit(engines[static_cast<std::size_t>(s)]);
        if (!fitSetFingerprints(engines[static_cast<std::size_t>(s)], set.fingerprints.data(), kLeds, set.classes) ||
            !fitSetDeviations(engines[static_cast<std::size_t>(s)], set.deviations.data(), kLeds, set.classes) ||
            !fitSetClassMask(engines[static_cast<std::size_t>(s)], mask.data(), set.classes)) {
            state.SkipWithError("load failed");
            return;
        }
    }
    // Sized for the largest set. A smaller set fills only its first classes entries, so the loops
    // below must stop at that set's own count.
    double results[kMaxClasses];
    std::int64_t failed = 0;
    std::int64_t removed = 0;
    std::int64_t classes = 0;
    for (auto _ : state) {
        for (int m = 0; m < kMeasurements; ++m) {
            const int s = d.setOf[static_cast<std::size_t>(m)];
            FitEngine& fit = engines[static_cast<std::size_t>(s)];
            (void)fitSetMeasurement(fit, &d.measurements[static_cast<std::size_t>(m * kLeds)], kLeds);
            // Failures are only counted here and reported after the loop, so one failed fit does
            // not cut the run short.
            if (!fitSolve(fit, 3, 1)) ++failed;
            fitGetResults(fit, results, d.sets[s].classes);
            // An exact 0.0 is taken as the mark of a removed class, hence the comparison without a
            // tolerance.
            for (int k = 0; k < d.sets[s].classes; ++k) removed += results[k] == 0.0 ? 1 : 0;
            // Grows by 2,000 * (4 + 5 + 6 + 7 + 8) = 60,000 per iteration. removed grows over the
            // same iterations, so their ratio does not depend on how many are run.
            classes += d.sets[s].classes;
            benchmark::DoNotOptimize(results);
        }
    }
    if (failed) state.SkipWithError("a fit failed");
    // The share of classes that left the fit as negative.
    state.counters["removed"] = classes ? static_cast<double>(removed) / static_cast<double>(classes) : 0.0;
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

// The weighted matrices are prepared once per set, but the QR factorisation is repeated for each
// measurement inside the timed loop.
void BM_EigenWeightedLeastSquares(benchmark::State& state) {
    const Data& d = data();
    std::vector<Matrix> weighted(kSets);
    std::vector<Vector> weights(kSets);
    for (int s = 0; s < kSets; ++s) {
        const FingerprintSet& set = d.sets[s];
        Matrix a(kLeds, set.classes);
        Vector w(kLeds);
        for (int r = 0; r < kLeds; ++r) {
            double sum = 0.0;
            for (int k = 0; k < set.classes; ++k) {
                a(r, k) = set.fingerprints[static_cast<std::size_t>(r * set.classes + k)];
                const double dev = set.deviations[static_cast<std::size_t>(r * set.classes + k)];
                sum += dev * dev;
            }
            // An LED weighs less the larger its deviations over all classes: four deviations of
            // 0.05 sum to 0.01 in squares, giving a weight of 10. The generated deviations are at
            // least 0.01, so the divisor cannot be zero.
            w(r) = 1.0 / std::sqrt(sum);
        }
        // Scales row r of the fingerprints by w(r). The measurement must be scaled by the same
        // weights, which is why they are kept for the timed loop.
        weighted[static_cast<std::size_t>(s)] = w.asDiagonal() * a;
        weights[static_cast<std::size_t>(s)] = w;
    }
    for (auto _ : state) {
        for (int m = 0; m < kMeasurements; ++m) {
            const auto s = static_cast<std::size_t>(d.setOf[static_cast<std::size_t>(m)]);
            const Vector y = Eigen::Map<const Vector>(&d.measurements[static_cast<std::size_t>(m * kLeds)], kLeds);
            Vector b = weights[s].cwiseProduct(y);
            // One concentration per class of the set, 4 to 8 of them. Nothing is removed here, so
            // they may be negative.
            Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxClasses, 1> c =
                weighted[s].colPivHouseholderQr().solve(b);
            benchmark::DoNotOptimize(c.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kMeasurements);
}

}  // namespace

// No iteration count is fixed, so the library picks one; a single iteration is all 10,000 fits.
BENCHMARK(BM_FitEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenWeightedLeastSquares)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
