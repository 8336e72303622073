#pragma once
// The fingerprint fit: splits a vector of LED values into non-negative contributions of up to
// 20 algae classes by a weighted linear least-squares fit, repeated over a number of passes
// with weights recomputed from the previous pass; classes with negative contributions leave
// the fit (active-set rule).
//
// A plain record with free entry points that take it first. All arrays are 1-based (index 0
// is never read). Inputs stay loaded until they are loaded again; a failed load changes
// nothing. No entry point allocates.

#include <cstdint>

struct FitEngine {
    static constexpr int maxRows = 24;
    static constexpr int maxClasses = 20;

    // Loaded inputs: bit 1 class mask, 2 measurement, 4 fingerprints, 8 deviations.
    std::int32_t flags = 0;
    std::int32_t rowCount = 0;
    std::int32_t zeroRow[maxRows + 1] = {};
    double fingerprints[maxRows + 1][maxClasses + 1] = {};
    double deviations[maxRows + 1][maxClasses + 1] = {};
    std::int32_t classMask[maxClasses + 1] = {};
    double normal[maxClasses + 1][maxClasses + 1] = {};
    double rhs[maxClasses + 1] = {};
    double basisRow[maxClasses + 1] = {};
    double rowIndex[maxRows + 1] = {};
    double measurement[maxRows + 1] = {};
    double sigma[maxRows + 1] = {};
    double coefficients[maxClasses + 1] = {};
    std::int32_t active[maxClasses + 1] = {};
    double chiSquare = 0.0;
    std::int32_t weightingMode = 1;
};

// flags := 0, rowCount := 0, weightingMode := 1.
void fitInit(FitEngine& fit);

// One flag per class (count <= 20); the classes above count are switched off. 1 or 0.
[[nodiscard]] int fitSetClassMask(FitEngine& fit, const std::int32_t* mask, int count);
// One value per row (count <= 24). 1 or 0.
[[nodiscard]] int fitSetMeasurement(FitEngine& fit, const double* values, int count);
// Row-major, one row per LED (rows <= 24), one column per class (columns <= 20). 1 or 0.
[[nodiscard]] int fitSetFingerprints(FitEngine& fit, const double* values, int rows, int columns);
// The standard deviations of the fingerprints, laid out like them. 1 or 0.
[[nodiscard]] int fitSetDeviations(FitEngine& fit, const double* values, int rows, int columns);

// Runs the fit over `passes` passes with weighting mode 0 (sum of deviations over sum of
// coefficients), 1 (root of the sum of squared deviation times coefficient) or any other
// (sum of deviation times coefficient). 1 on success; 0 when an input is missing or the
// normal equations are singular (pivot below 1e-7).
[[nodiscard]] int fitSolve(FitEngine& fit, int passes, int mode);

double fitGetChiSquare(const FitEngine& fit);

// Copies at most `count` (and at most 20) coefficients; entries past 20 are set to 0.
// Returns the number copied.
int fitGetResults(const FitEngine& fit, double* out, int count);
