/*
 * Tests the weighted fit that explains a measurement, one value per LED, as a sum of class
 * fingerprints times coefficients. Each problem is loaded into a FitEngine, solved with a number
 * of passes and a weighting mode, and then read back as coefficients and chi-square. Expected
 * values come from known mixtures, from hand-worked systems or from a separate Eigen solution. The
 * engine's own arrays count from 1, while the inputs and the copied results count from 0, hence
 * the shifted indices where a test looks inside.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "calc/FitEngine.h"

namespace {

// Relative for values above 1, absolute below; see expectNear().
constexpr double kRelTol = 1e-9;

// A fit problem: fingerprints and deviations row-major (rows x classes), measurement, mask.
struct Problem {
    int rows = 0;
    int classes = 0;
    std::vector<double> fingerprints;
    std::vector<double> deviations;
    std::vector<double> measurement;
    // One entry per class: 1 lets the class take part in the fit, 0 keeps it out.
    std::vector<std::int32_t> mask;

    // With 3 classes, f(1, 2) reads element 1 * 3 + 2 = 5.
    double f(int r, int c) const { return fingerprints[static_cast<std::size_t>(r * classes + c)]; }
    double d(int r, int c) const { return deviations[static_cast<std::size_t>(r * classes + c)]; }
};

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// calling test runs on with a partly loaded engine.
void load(FitEngine& fit, const Problem& p) {
    fitInit(fit);
    ASSERT_EQ(fitSetFingerprints(fit, p.fingerprints.data(), p.rows, p.classes), 1);
    ASSERT_EQ(fitSetDeviations(fit, p.deviations.data(), p.rows, p.classes), 1);
    ASSERT_EQ(fitSetClassMask(fit, p.mask.data(), p.classes), 1);
    ASSERT_EQ(fitSetMeasurement(fit, p.measurement.data(), p.rows), 1);
}

std::vector<double> results(const FitEngine& fit, int count) {
    std::vector<double> out(static_cast<std::size_t>(count));
    fitGetResults(fit, out.data(), count);
    return out;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double relTol) {
    ASSERT_EQ(got.size(), want.size());
    // A wanted 10 may be off by 10 * relTol, a wanted 0 by relTol itself.
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], relTol * std::max(1.0, std::fabs(want[i]))) << "class " << i;
    }
}

// Random fingerprints of a few LEDs and classes, a non-negative mixture and its measurement.
Problem mixture(std::mt19937& rng, int rows, int classes, const std::vector<double>& conc, double noise) {
    // Both ranges start above zero, so no row of a fresh mixture lacks signal or has a zero sigma;
    // tests that need such rows overwrite them.
    std::uniform_real_distribution<double> fp(0.05, 1.0);
    std::uniform_real_distribution<double> dev(0.01, 0.1);
    std::normal_distribution<double> err(0.0, noise);
    Problem p;
    p.rows = rows;
    p.classes = classes;
    for (int i = 0; i < rows * classes; ++i) {
        // Fingerprints and deviations are drawn in turn from the caller's generator. Changing the
        // order or number of draws changes the data of this problem and of those made after it.
        p.fingerprints.push_back(fp(rng));
        p.deviations.push_back(dev(rng));
    }
    for (int r = 0; r < rows; ++r) {
        double y = 0.0;
        for (int c = 0; c < classes; ++c) y += p.f(r, c) * conc[static_cast<std::size_t>(c)];
        p.measurement.push_back(y + (noise > 0.0 ? err(rng) : 0.0));
    }
    p.mask.assign(static_cast<std::size_t>(classes), 1);
    return p;
}

// Independent reference: the same reweighted passes (mode 1) as a plain weighted least
// squares with Eigen's QR, for data whose solution stays non-negative.
std::vector<double> eigenReweighted(const Problem& p, int passes, double& chiSquare) {
    Eigen::MatrixXd a(p.rows, p.classes);
    Eigen::VectorXd y(p.rows);
    for (int r = 0; r < p.rows; ++r) {
        y(r) = p.measurement[static_cast<std::size_t>(r)];
        for (int c = 0; c < p.classes; ++c) a(r, c) = p.f(r, c);
    }
    // The first pass has no earlier result to weight with, so it takes every coefficient as 1:
    // sigma is then the root of the summed squared deviations of the row.
    Eigen::VectorXd coeff = Eigen::VectorXd::Ones(p.classes);
    Eigen::VectorXd sigma(p.rows);
    for (int pass = 0; pass < passes; ++pass) {
        for (int r = 0; r < p.rows; ++r) {
            double s = 0.0;
            for (int c = 0; c < p.classes; ++c) s += std::pow(p.d(r, c) * coeff(c), 2);
            sigma(r) = std::sqrt(s);
        }
        // Scaling row and measurement by 1 / sigma turns the weighted problem into a plain one.
        // This divides by sigma, so the reference cannot be used for rows whose deviations are all
        // zero.
        Eigen::VectorXd w = sigma.cwiseInverse();
        coeff = (w.asDiagonal() * a).colPivHouseholderQr().solve(w.asDiagonal() * y);
    }
    // Uses the sigma of the last pass, which was built from the coefficients before the final
    // solve. Recomputing sigma here would no longer match the engine's chi-square.
    chiSquare = ((y - a * coeff).cwiseQuotient(sigma)).squaredNorm();
    return {coeff.data(), coeff.data() + coeff.size()};
}

TEST(FitEngine, RecoversKnownMixtures) {
    struct Case {
        int rows;
        std::vector<double> conc;
    };
    // The third case has as many classes as rows, 8 each, and so no spare equation. The zeros
    // check classes that are present in the fit but absent from the mixture.
    const Case cases[] = {
        {6, {1.5, 0.0, 3.25, 0.75}},
        {8, {10.0, 2.0, 0.5, 7.0, 1.0}},
        {8, {0.2, 4.0, 4.0, 1.0, 0.0, 2.5, 3.0, 0.9}},
        {14, {1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5}},
    };
    std::mt19937 rng(42);
    for (const Case& c : cases) {
        // Without noise the true mixture fits every row exactly, so the weights do not matter and
        // chi-square has to vanish.
        const Problem p = mixture(rng, c.rows, static_cast<int>(c.conc.size()), c.conc, 0.0);
        FitEngine fit;
        load(fit, p);
        ASSERT_EQ(fitSolve(fit, 3, 1), 1);
        expectNear(results(fit, p.classes), c.conc, kRelTol);
        EXPECT_LT(fitGetChiSquare(fit), 1e-12);
    }
}

TEST(FitEngine, WeightingPassesMatchAnIndependentWeightedLeastSquares) {
    std::mt19937 rng(7);
    for (int passes : {1, 2, 3}) {
        for (int classes : {4, 6, 8}) {
            std::vector<double> conc;
            // Concentrations of 5 and more against noise of 0.02 keep the solution positive. The
            // reference never removes a class, so a negative one would make the two differ.
            for (int c = 0; c < classes; ++c) conc.push_back(5.0 + c);
            // Gives 10, 11 or 12 rows for 4, 6 or 8 classes. The surplus rows together with the
            // noise leave residuals, and only then do the weights influence the result.
            const Problem p = mixture(rng, 8 + classes / 2, classes, conc, 0.02);
            FitEngine fit;
            load(fit, p);
            ASSERT_EQ(fitSolve(fit, passes, 1), 1);
            double chi = 0.0;
            const std::vector<double> want = eigenReweighted(p, passes, chi);
            expectNear(results(fit, classes), want, kRelTol);
            EXPECT_NEAR(fitGetChiSquare(fit), chi, kRelTol * std::max(1.0, chi));
        }
    }
}

TEST(FitEngine, SigmaOfEachWeightingMode) {
    // 3 LEDs, 2 classes; the second pass weights with the first pass's coefficients.
    Problem p;
    p.rows = 3;
    p.classes = 2;
    p.fingerprints = {1.0, 0.5, 0.2, 1.0, 0.7, 0.7};
    p.deviations = {0.1, 0.3, 0.2, 0.4, 0.5, 0.05};
    p.measurement = {2.0, 1.5, 2.2};
    p.mask = {1, 1};
    // A separate one-pass fit supplies the coefficients that the two-pass fit has used for its
    // final sigma.
    for (int mode : {0, 1, 2}) {
        FitEngine first;
        load(first, p);
        ASSERT_EQ(fitSolve(first, 1, mode), 1);
        const std::vector<double> c = results(first, 2);
        // A coefficient of 0 would drop its class from the sums below and hide a wrong formula.
        ASSERT_GT(c[0], 0.0);
        ASSERT_GT(c[1], 0.0);

        FitEngine fit;
        load(fit, p);
        ASSERT_EQ(fitSolve(fit, 2, mode), 1);
        EXPECT_EQ(fit.weightingMode, mode);
        for (int r = 0; r < 3; ++r) {
            const double d0 = p.d(r, 0), d1 = p.d(r, 1);
            // Mode 0 divides the summed deviations by the summed coefficients, mode 1 adds the
            // products in quadrature, mode 2 adds them directly. For deviations 0.1 and 0.3 and
            // coefficients 1 and 2 that would be 0.133, 0.608 and 0.7.
            const double want = mode == 0   ? (d0 + d1) / (c[0] + c[1])
                                : mode == 1 ? std::sqrt(d0 * c[0] * d0 * c[0] + d1 * c[1] * d1 * c[1])
                                            : d0 * c[0] + d1 * c[1];
            EXPECT_NEAR(fit.sigma[r + 1], want, 1e-12) << "mode " << mode << " row " << r;
        }
    }
}

TEST(FitEngine, EquallyNegativeClassesLeaveTogether) {
    // The full solution is (-1, -1, 6). Removing class 2 alone would leave class 1 positive
    // (0.199, 4.672); both leave together, so class 3 is fitted alone: 375 / 78.
    Problem p;
    p.rows = 4;
    p.classes = 3;
    p.fingerprints = {4, 0, 6, 0, 5, 1, 1, 5, 4, 5, 3, 5};
    // Equal deviations give every row the same sigma, so the weights cancel out and the result can
    // be worked out by hand.
    p.deviations.assign(12, 1.0);
    p.measurement = {32, 1, 18, 22};
    p.mask = {1, 1, 1};
    FitEngine fit;
    load(fit, p);
    ASSERT_EQ(fitSolve(fit, 1, 1), 1);
    // Class 3 alone: (6*32 + 1*1 + 4*18 + 5*22) / (36 + 1 + 16 + 25) = 375 / 78.
    expectNear(results(fit, 3), {0.0, 0.0, 375.0 / 78.0}, 1e-12);
}

TEST(FitEngine, NegativeClassStaysOutOfLaterPasses) {
    std::mt19937 rng(3);
    Problem p = mixture(rng, 8, 5, {3.0, 2.0, 0.0, 4.0, 1.0}, 0.0);
    // Pull the measurement so that class 3 would come out clearly negative.
    // Class 3 has no deviation, so the weights do not depend on whether it takes part.
    for (int r = 0; r < p.rows; ++r) {
        // The mixture holds none of class 3 (index 2), so taking away twice its fingerprint makes
        // -2 its exact coefficient.
        p.measurement[static_cast<std::size_t>(r)] -= 2.0 * p.f(r, 2);
        p.deviations[static_cast<std::size_t>(r * 5 + 2)] = 0.0;
    }
    FitEngine fit;
    load(fit, p);
    ASSERT_EQ(fitSolve(fit, 3, 1), 1);
    const std::vector<double> c = results(fit, 5);
    // Exactly 0, not just close to it: a removed class must leave no rounding residue.
    EXPECT_EQ(c[2], 0.0);
    for (double v : c) EXPECT_GE(v, 0.0);

    // The same as a fit that never had class 3.
    Problem without = p;
    without.mask = {1, 1, 0, 1, 1};
    FitEngine ref;
    load(ref, without);
    ASSERT_EQ(fitSolve(ref, 3, 1), 1);
    expectNear(c, results(ref, 5), 1e-12);
}

TEST(FitEngine, ZeroFingerprintRowForcesItsMeasurementToZero) {
    std::mt19937 rng(11);
    Problem p = mixture(rng, 6, 3, {1.0, 2.0, 3.0}, 0.0);
    // Row index 4 loses all signal, so no coefficients can explain its measurement of 99. The
    // other five rows still determine the three classes.
    for (int c = 0; c < 3; ++c) p.fingerprints[static_cast<std::size_t>(4 * 3 + c)] = 0.0;
    p.measurement[4] = 99.0;
    FitEngine fit;
    load(fit, p);
    ASSERT_EQ(fitSolve(fit, 3, 1), 1);
    // Element 5 is row index 4. Unless the engine cleared the 99, it would remain as a residual
    // and spoil the chi-square checked below.
    EXPECT_EQ(fit.measurement[5], 0.0);
    expectNear(results(fit, 3), {1.0, 2.0, 3.0}, kRelTol);
    EXPECT_LT(fitGetChiSquare(fit), 1e-12);
}

TEST(FitEngine, ZeroSigmasGiveFiniteResults) {
    std::mt19937 rng(5);
    struct Case {
        const char* name;
        bool allDeviationsZero;
        bool blankMeasurement;
    };
    const Case cases[] = {
        {"one deviation row of zeros", false, false},
        {"no deviations at all", true, false},
        {"blank measurement (all coefficients 0 after the first pass)", false, true},
    };
    for (const Case& c : cases) {
        Problem p = mixture(rng, 8, 4, {2.0, 1.0, 0.5, 3.0}, 0.0);
        if (c.allDeviationsZero) p.deviations.assign(p.deviations.size(), 0.0);
        // Row index 2 has no deviation in any of the cases, so its sigma is 0 from the first pass
        // on and 1 / sigma would be infinite.
        for (int k = 0; k < 4; ++k) p.deviations[static_cast<std::size_t>(2 * 4 + k)] = 0.0;
        // With all coefficients 0 after the first pass, the sigma of every row becomes 0 in the
        // second.
        if (c.blankMeasurement) p.measurement.assign(p.measurement.size(), 0.0);
        FitEngine fit;
        load(fit, p);
        ASSERT_EQ(fitSolve(fit, 3, 1), 1) << c.name;
        const std::vector<double> want =
            c.blankMeasurement ? std::vector<double>{0, 0, 0, 0} : std::vector<double>{2.0, 1.0, 0.5, 3.0};
        // The data are exact, so the true mixture is expected whatever finite weight replaces the
        // infinite one.
        expectNear(results(fit, 4), want, kRelTol);
        EXPECT_TRUE(std::isfinite(fitGetChiSquare(fit))) << c.name;
    }
}

TEST(FitEngine, SingularSystemsFail) {
    struct Case {
        const char* name;
        std::vector<double> fingerprints;
    };
    // The columns of the third system are independent, so it has a solution on paper, but it must
    // be refused like the truly singular ones.
    const Case cases[] = {
        {"two equal classes", {1, 1, 0.5, 0.5, 0.2, 0.2}},
        {"a class without signal", {1, 0, 0.5, 0, 0.2, 0}},
        {"pivot below 1e-7", {1, 1e-5, 0.5, 0, 0.2, 0}},
    };
    for (const Case& c : cases) {
        Problem p;
        p.rows = 3;
        p.classes = 2;
        p.fingerprints = c.fingerprints;
        p.deviations.assign(6, 0.1);
        p.measurement = {1.0, 0.5, 0.2};
        p.mask = {1, 1};
        FitEngine fit;
        load(fit, p);
        EXPECT_EQ(fitSolve(fit, 3, 1), 0) << c.name;
        // A failed solve must not leave half-eliminated numbers behind that could pass for
        // results.
        for (double v : fit.rhs) EXPECT_EQ(v, 0.0) << c.name;
    }
}

TEST(FitEngine, NoClassEnabledSucceedsWithZeros) {
    std::mt19937 rng(1);
    Problem p = mixture(rng, 5, 3, {1.0, 1.0, 1.0}, 0.0);
    p.mask = {0, 0, 0};
    FitEngine fit;
    load(fit, p);
    ASSERT_EQ(fitSolve(fit, 3, 1), 1);
    // Tolerance 0 asks for exact zeros. An empty selection counts as a successful fit, unlike a
    // singular system.
    expectNear(results(fit, 3), {0.0, 0.0, 0.0}, 0.0);
}

TEST(FitEngine, SolveNeedsAllFourInputs) {
    const double row[2] = {1.0, 1.0};
    const std::int32_t mask[2] = {1, 1};
    FitEngine fit;
    fitInit(fit);
    EXPECT_EQ(fitSolve(fit, 3, 1), 0);
    ASSERT_EQ(fitSetFingerprints(fit, row, 1, 2), 1);
    ASSERT_EQ(fitSetDeviations(fit, row, 1, 2), 1);
    ASSERT_EQ(fitSetClassMask(fit, mask, 2), 1);
    // The measurement is still missing. The failed call must also keep the flags of the three
    // inputs already loaded, as the next check shows.
    EXPECT_EQ(fitSolve(fit, 3, 1), 0);
    EXPECT_EQ(fit.flags, 1 | 4 | 8);
}

TEST(FitEngine, OversizedLoadsAreRefusedAndChangeNothing) {
    // Large enough for every refused size below, so even a load that wrongly went ahead would not
    // read past the end.
    std::vector<double> big(25 * 21, 1.0);
    std::vector<std::int32_t> mask(21, 1);
    FitEngine fit;
    fitInit(fit);
    EXPECT_EQ(fitSetFingerprints(fit, big.data(), 25, 2), 0);
    EXPECT_EQ(fitSetFingerprints(fit, big.data(), 2, 21), 0);
    EXPECT_EQ(fitSetDeviations(fit, big.data(), 25, 2), 0);
    EXPECT_EQ(fitSetMeasurement(fit, big.data(), 25), 0);
    EXPECT_EQ(fitSetClassMask(fit, mask.data(), 21), 0);
    EXPECT_EQ(fitSetMeasurement(fit, big.data(), -1), 0);
    // The flags, the row count and the first cell show that the size is checked before anything is
    // stored.
    EXPECT_EQ(fit.flags, 0);
    EXPECT_EQ(fit.rowCount, 0);
    EXPECT_EQ(fit.fingerprints[1][1], 0.0);
}

TEST(FitEngine, GetResultsCopiesAtMostTwentyAndZeroesTheRest) {
    FitEngine fit;
    // Fills the coefficients directly, without a solve, so that each value names its own 1-based
    // position.
    for (int j = 1; j <= 20; ++j) fit.coefficients[j] = j;
    // The -1 marks untouched elements: asking for 8 must leave out[8] alone, while asking for 25
    // copies 20 and writes zeros to the last five.
    std::vector<double> out(25, -1.0);
    EXPECT_EQ(fitGetResults(fit, out.data(), 8), 8);
    EXPECT_EQ(out[7], 8.0);
    EXPECT_EQ(out[8], -1.0);
    EXPECT_EQ(fitGetResults(fit, out.data(), 25), 20);
    EXPECT_EQ(out[19], 20.0);
    for (int j = 20; j < 25; ++j) EXPECT_EQ(out[static_cast<std::size_t>(j)], 0.0);
}

}  // namespace
