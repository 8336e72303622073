/*
 * Fits a measurement as a non-negative mix of fingerprint columns by weighted least squares. After
 * fitInit, four setters copy the inputs into the caller's FitEngine record and each raises a flag
 * bit; fitSolve works only once all four are up. Each pass derives a sigma per row from the
 * previous pass's coefficients, solves the normal equations and drops negative classes. The record
 * holds all state, its arrays are used from index 1, and functions returning int give 0 for
 * failure.
 */
#include "calc/FitEngine.h"

#include <cmath>
#include <utility>

namespace {

// One bit per input: 1 class mask, 2 measurement, 4 fingerprints, 8 deviations.
constexpr int kAllInputs = 1 | 2 | 4 | 8;
// An absolute limit that does not follow the matrix's scale: with unchanged sigmas, fingerprints
// 1000 times smaller make the pivots a million times smaller.
constexpr double kSingularPivot = 1e-7;

// Solves normal[1..n][1..n] * x = rhs[1..n] in place by Gauss-Jordan elimination with full
// pivoting; rhs then holds x and normal its inverse. Ties of the pivot search go to the last
// candidate in row order.
int fitGaussJordan(FitEngine& f, int n) {
    int ipiv[FitEngine::maxClasses + 1] = {};
    int indxr[FitEngine::maxClasses + 1] = {};
    int indxc[FitEngine::maxClasses + 1] = {};
    int irow = 1;
    int icol = 1;
    for (int s = 1; s <= n; ++s) {
        double largest = 0.0;
        for (int r = 1; r <= n; ++r) {
            if (ipiv[r] == 1) continue;
            for (int c = 1; c <= n; ++c) {
                if (ipiv[c] != 0) continue;
                // Starting from 0 with "at least" means that even an all-zero remainder picks a
                // pivot, which the check below then rejects as singular.
                if (std::fabs(f.normal[r][c]) - largest >= 0.0) {
                    largest = std::fabs(f.normal[r][c]);
                    irow = r;
                    icol = c;
                }
            }
        }
        // The row swap below moves the pivot onto the diagonal, so this one mark covers both row
        // and column icol.
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 1; l <= n; ++l) std::swap(f.normal[irow][l], f.normal[icol][l]);
            std::swap(f.rhs[irow], f.rhs[icol]);
        }
        indxr[s] = irow;
        indxc[s] = icol;
        if (std::fabs(f.normal[icol][icol]) < kSingularPivot) return 0;
        const double inv = 1.0 / f.normal[icol][icol];
        // Writing 1 before scaling builds the inverse in the same storage. For n = 1 with normal 4
        // and rhs 8, the cell ends as 0.25 and rhs as 2.
        f.normal[icol][icol] = 1.0;
        for (int l = 1; l <= n; ++l) f.normal[icol][l] *= inv;
        f.rhs[icol] *= inv;
        for (int r = 1; r <= n; ++r) {
            if (r == icol) continue;
            const double d = f.normal[r][icol];
            f.normal[r][icol] = 0.0;
            for (int l = 1; l <= n; ++l) f.normal[r][l] -= f.normal[icol][l] * d;
            f.rhs[r] -= f.rhs[icol] * d;
        }
    }
    // The row swaps left the inverse's columns permuted, so they are swapped back in reverse
    // order. The solution in rhs is already in place.
    for (int s = n; s >= 1; --s) {
        if (indxr[s] == indxc[s]) continue;
        for (int r = 1; r <= n; ++r) std::swap(f.normal[r][indxr[s]], f.normal[r][indxc[s]]);
    }
    return 1;
}

void fitCopyRow(FitEngine& f, double row, int count) {
    const auto i = static_cast<int>(std::floor(row));
    for (int j = 1; j <= count; ++j) f.basisRow[j] = f.fingerprints[i][j];
}

// The weight of a row: 1 / sigma^2. A sigma of 0 has no finite weight: when every row's
// sigma is 0 the rows are weighted equally (the limit of equal sigmas), otherwise such a row
// is left out, so that neither case ends in a non-finite solution.
double rowWeight(const FitEngine& f, int i, bool allSigmasZero) {
    // A sigma of 0.5 gives weight 4.
    if (f.sigma[i] != 0.0) return 1.0 / (f.sigma[i] * f.sigma[i]);
    return allSigmasZero ? 1.0 : 0.0;
}

// One weighted linear least-squares solve over the m rows and the n active classes.
int fitLinear(FitEngine& f, int m, int n) {
    // The system is numbered by position in active, while basisRow and coefficients go by class
    // number. With classes 2 and 5 active, normal[1][2] pairs class 2 with class 5.
    for (int j = 1; j <= n; ++j) {
        f.rhs[j] = 0.0;
        for (int k = 1; k <= n; ++k) f.normal[j][k] = 0.0;
    }
    bool allSigmasZero = true;
    for (int i = 1; i <= m; ++i) {
        if (f.sigma[i] != 0.0) allSigmasZero = false;
    }
    for (int i = 1; i <= m; ++i) {
        fitCopyRow(f, f.rowIndex[i], FitEngine::maxClasses);
        const double w = rowWeight(f, i, allSigmasZero);
        for (int j = 1; j <= n; ++j) {
            const double h = f.basisRow[f.active[j]] * w;
            // Only the lower triangle is summed; the loop after this one mirrors it, as the
            // elimination needs the full matrix.
            for (int k = 1; k <= j; ++k) f.normal[j][k] += h * f.basisRow[f.active[k]];
            f.rhs[j] += f.measurement[i] * h;
        }
    }
    for (int i = 2; i <= n; ++i) {
        for (int j = 1; j < i; ++j) f.normal[j][i] = f.normal[i][j];
    }
    if (!fitGaussJordan(f, n)) return 0;
    for (int i = 1; i <= n; ++i) f.coefficients[f.active[i]] = f.rhs[i];

    double chi = 0.0;
    for (int i = 1; i <= m; ++i) {
        double fitted = 0.0;
        for (int j = 1; j <= n; ++j) fitted += f.coefficients[f.active[j]] * f.fingerprints[i][f.active[j]];
        const double residual = f.measurement[i] - fitted;
        if (f.sigma[i] != 0.0) {
            const double t = residual / f.sigma[i];
            chi += t * t;
        } else {
            chi += residual * residual * rowWeight(f, i, allSigmasZero);
        }
    }
    f.chiSquare = chi;
    return 1;
}

// The active-set loop: solve, then drop every class whose coefficient equals the most
// negative one to 1e-4, until no coefficient is negative.
int fitNonNegative(FitEngine& f, int m, int& n) {
    // n is the caller's count, so a dropped class stays out in later passes too. Each further
    // round has fewer classes, and with none left the solve succeeds with all coefficients 0.
    for (;;) {
        if (!fitLinear(f, m, n)) return 0;
        double minimum = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (f.coefficients[f.active[j]] < minimum) minimum = f.coefficients[f.active[j]];
        }
        if (minimum >= 0.0) return 1;
        // A minimum of -0.00231 falls in bucket -24. A coefficient of -0.00235 shares it and goes
        // too, while -0.00155 is in bucket -16 and gets another solve.
        const double bucket = std::floor(minimum * 10000.0);
        // Runs from the end, so the class swapped into position i has already been checked.
        for (int i = n; i >= 1; --i) {
            if (std::floor(f.coefficients[f.active[i]] * 10000.0) != bucket) continue;
            f.coefficients[f.active[i]] = 0.0;
            std::swap(f.active[i], f.active[n]);
            --n;
        }
    }
}

// Clears the whole matrix and copies rows x columns values (row-major) from row 1, column 1;
// false without a change for a size beyond the record.
bool loadMatrix(double (&m)[FitEngine::maxRows + 1][FitEngine::maxClasses + 1], const double* values, int rows,
                int columns) {
    if (rows < 0 || columns < 0 || rows > FitEngine::maxRows || columns > FitEngine::maxClasses) return false;
    for (auto& row : m) {
        for (double& v : row) v = 0.0;
    }
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= columns; ++j) m[i][j] = *values++;
    }
    return true;
}

void clearRhs(FitEngine& f) {
    for (double& v : f.rhs) v = 0.0;
}

}  // namespace

// Leaves the arrays alone: with the flags down, all four setters must run before a solve, and each
// of them fills its whole array.
void fitInit(FitEngine& fit) {
    fit.flags = 0;
    fit.rowCount = 0;
    fit.weightingMode = 1;
}

int fitSetClassMask(FitEngine& fit, const std::int32_t* mask, int count) {
    if (count < 0 || count > FitEngine::maxClasses) return 0;
    // Classes beyond the given count are switched off.
    for (int j = 1; j <= FitEngine::maxClasses; ++j) fit.classMask[j] = j <= count ? mask[j - 1] : 0;
    fit.flags |= 1;
    return 1;
}

int fitSetMeasurement(FitEngine& fit, const double* values, int count) {
    if (count < 0 || count > FitEngine::maxRows) return 0;
    // This count alone decides how many rows the solve uses.
    fit.rowCount = count;
    for (int i = 1; i <= FitEngine::maxRows; ++i) fit.measurement[i] = i <= count ? values[i - 1] : 0.0;
    fit.flags |= 2;
    return 1;
}

int fitSetFingerprints(FitEngine& fit, const double* values, int rows, int columns) {
    if (!loadMatrix(fit.fingerprints, values, rows, columns)) return 0;
    for (auto& z : fit.zeroRow) z = 0;
    for (int i = 1; i <= rows; ++i) {
        bool allZero = true;
        for (int j = 1; j <= columns; ++j) {
            if (fit.fingerprints[i][j] != 0.0) allZero = false;
        }
        // Marks rows in which no class has a signal, for fitSolve to treat specially.
        fit.zeroRow[i] = allZero ? 1 : 0;
    }
    fit.flags |= 4;
    return 1;
}

int fitSetDeviations(FitEngine& fit, const double* values, int rows, int columns) {
    if (!loadMatrix(fit.deviations, values, rows, columns)) return 0;
    fit.flags |= 8;
    return 1;
}

int fitSolve(FitEngine& fit, int passes, int mode) {
    fit.weightingMode = mode;
    if (fit.flags != kAllInputs) {
        clearRhs(fit);
        return 0;
    }
    const int m = fit.rowCount;
    for (int i = 1; i <= m; ++i) {
        // No mix of classes can explain such a row, so its value is zeroed to keep it out of
        // chi-square. This changes the stored measurement, which stays so until it is set again.
        if (fit.zeroRow[i] == 1) fit.measurement[i] = 0.0;
    }
    for (int i = 1; i <= m; ++i) fit.rowIndex[i] = i;

    int n = 0;
    for (int j = 1; j <= FitEngine::maxClasses; ++j) {
        fit.coefficients[j] = 0.0;
        if (fit.classMask[j] != 0) {
            fit.active[++n] = j;
            // Starting at 1 lets the first pass form its sigmas from the unscaled deviations.
            fit.coefficients[j] = 1.0;
        }
    }

    int ok = 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 1; i <= m; ++i) {
            double a = 0.0;
            double b = 0.0;
            for (int k = 1; k <= n; ++k) {
                const int cls = fit.active[k];
                const double d = fit.deviations[i][cls];
                const double c = fit.coefficients[cls];
                if (mode == 0) {
                    a += d;
                    b += c;
                } else if (mode == 1) {
                    a += (d * c) * (d * c);
                } else {
                    a += d * c;
                }
            }
            // Deviations 3 and 4 with both coefficients 1 give 7 / 2 = 3.5 in mode 0, the root of
            // 25 = 5 in mode 1, and 7 in any other mode.
            fit.sigma[i] = mode == 0 ? a / b : mode == 1 ? std::sqrt(a) : a;
        }
        // Has to follow the sigmas, which need the previous pass's coefficients, and precede the
        // solve, which writes active classes only. After a failed pass no further solve is tried.
        for (int j = 1; j <= FitEngine::maxClasses; ++j) fit.coefficients[j] = 0.0;
        if (ok == 1) ok = fitNonNegative(fit, m, n);
    }
    if (ok == 1) return 1;
    clearRhs(fit);
    return 0;
}

double fitGetChiSquare(const FitEngine& fit) { return fit.chiSquare; }

// Shifts the classes to a zero-based array, so class 1 lands in out[0]. Surplus places are set to
// 0 and do not count in the returned number.
int fitGetResults(const FitEngine& fit, double* out, int count) {
    if (count <= 0) return 0;
    const int copied = count < FitEngine::maxClasses ? count : FitEngine::maxClasses;
    for (int j = 0; j < copied; ++j) out[j] = fit.coefficients[j + 1];
    for (int j = copied; j < count; ++j) out[j] = 0.0;
    return copied;
}
