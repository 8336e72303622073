#pragma once
// The steps that the Mendalor and the Nequira families share, over either working block
// (MNDCalcData or NQUCalcData): the fits of F and F0 with their result columns, the Fm
// concentrations of the instrument, the yield, the cell counts and the alarms.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "DBCommon/Logger.h"
#include "calc/FitEngine.h"
#include "calc/ParameterSetReader.h"
#include "calc/ResultRow.h"

namespace analyser {

inline void debug(const char* function, const std::string& text) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(LoggerInterface::DBG)) log->log("AnalyserSteps", 0, LoggerInterface::DBG, function, text);
}

// The classes' cell factors and the global correction factor of a fit set, 1 where it has none.
template <class Data>
void readCellFactors(Data& d, const ParameterSetReader& fit) {
    for (int k = 0; k < Data::classes; ++k) {
        d.cellFactor[k] = 1.0;
        fit.readInto(indexedName("cellfactor_class", k), d.cellFactor[k]);
    }
    d.globalCorrFac = 1.0;
    fit.readInto("global_corrfac", d.globalCorrFac);
}

// Fits one measurement vector of `count` rows with 3 passes and weighting 1; false when the
// engine refuses it.
template <class Data>
bool fit(Data& d, const double* values, int count, double* results, double& chiSquare) {
    FitEngine& engine = *d.fitEngine;
    if (!fitSetMeasurement(engine, values, count) || !fitSolve(engine, 3, 1)) return false;
    fitGetResults(engine, results, Data::classes);
    chiSquare = fitGetChiSquare(engine);
    return true;
}

// The concentrations from F: "conc<k>_f", "conctotal", "chisquare_f".
template <class Data>
bool concFromF(Data& d, const double* values, int count, ResultRow& row, const char* function) {
    double results[Data::classes] = {};
    if (!fit(d, values, count, results, d.chiSquareF)) {
        debug(function, "Cannot calculate f result");
        return false;
    }
    double total = 0.0;
    for (int k = 0; k < Data::classes; ++k) {
        if (d.inFit(k)) total += results[k];
        d.concF[k] = results[k] * d.globalCorrFac;
        row.emplace_back(indexedName("conc", k, "_f"), Variant(d.concF[k]));
    }
    d.concTotal = total * d.globalCorrFac;
    row.emplace_back("conctotal", Variant(d.concTotal));
    row.emplace_back("chisquare_f", Variant(d.chiSquareF));
    return true;
}

// The concentrations from F0 ("conc<k>_f0", "chisquare_f0") and the instrument's from Fm
// ("conc<k>_fm", "chisquare_fm" -1). False when the F0 fit failed.
template <class Data>
bool concFromF0AndFm(Data& d, const double* values, int count, ResultRow& row, const char* function) {
    double results[Data::classes] = {};
    const bool fitted = fit(d, values, count, results, d.chiSquareF0);
    if (fitted) {
        for (int k = 0; k < Data::classes; ++k) {
            d.concF0[k] = results[k] * d.globalCorrFac;
            row.emplace_back(indexedName("conc", k, "_f0"), Variant(d.concF0[k]));
        }
        row.emplace_back("chisquare_f0", Variant(d.chiSquareF0));
    } else {
        debug(function, "Cannot calculate f0 result");
    }
    d.chiSquareFm = -1.0;
    for (int k = 0; k < Data::classes; ++k) {
        d.concFm[k] = d.rawConcFm[k] * d.globalCorrFac;
        row.emplace_back(indexedName("conc", k, "_fm"), Variant(d.concFm[k]));
    }
    row.emplace_back("chisquare_fm", Variant(d.chiSquareFm));
    return fitted;
}

// (Fm - F0) / Fm limited to 0..1; 0 when Fm is 0.
inline double yield(double fm, double f0) {
    if (fm == 0.0) return 0.0;
    return std::min(1.0, std::max(0.0, (fm - f0) / fm));
}

// The yields "genty<k>" (percent), "concactive" and "gentyaverage".
template <class Data>
bool genty(Data& d, ResultRow& row) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    double active = 0.0;
    int counted = 0;
    for (int k = 0; k < Data::classes; ++k) {
        if (std::isnan(d.concF0[k]) || std::isnan(d.concFm[k])) {
            d.genty[k] = nan;
            continue;
        }
        ++counted;
        double g = yield(d.concFm[k], d.concF0[k]);
        if (d.inFit(k)) active += d.concF[k] * g;
        if (d.minFGenty > d.concF[k]) g = nan;
        d.genty[k] = g;
        row.emplace_back(indexedName("genty", k), Variant(g * 100.0));
    }
    d.concActive = active;
    if (counted > 0) {
        row.emplace_back("concactive", Variant(d.concActive));
        if (!std::isnan(d.concTotal)) {
            if (d.concTotal == 0.0) {
                d.gentyAverage = nan;  // no total: no average, not a division by zero
            } else {
                d.gentyAverage = d.concTotal >= d.minFGenty ? d.concActive / d.concTotal : nan;
            }
            row.emplace_back("gentyaverage", Variant(d.gentyAverage * 100.0));
        }
    }
    return true;
}

// The cell counts "cellcount<k>_f", "_f0", "_fm" and "cellcounttotal".
template <class Data>
bool cellCounts(Data& d, ResultRow& row) {
    double total = 0.0;
    int counted = 0;
    for (int k = 0; k < Data::classes; ++k) {
        if (!std::isnan(d.concF[k])) {
            d.cellCountF[k] = d.concF[k] * d.cellFactor[k] / 1000.0;
            row.emplace_back(indexedName("cellcount", k, "_f"), Variant(d.cellCountF[k]));
            if (d.isys[k] == 0) {
                total += d.cellCountF[k];
                ++counted;
            }
        }
        if (!std::isnan(d.concF0[k])) {
            d.cellCountF0[k] = d.concF0[k] * d.cellFactor[k] / 1000.0;
            row.emplace_back(indexedName("cellcount", k, "_f0"), Variant(d.cellCountF0[k]));
        }
        if (!std::isnan(d.concFm[k])) {
            d.cellCountFm[k] = d.concFm[k] * d.cellFactor[k] / 1000.0;
            row.emplace_back(indexedName("cellcount", k, "_fm"), Variant(d.cellCountFm[k]));
        }
    }
    d.cellCountTotal = total;
    if (counted > 0) row.emplace_back("cellcounttotal", Variant(d.cellCountTotal));
    return true;
}

// The class and total alarms "alarm<k>", "alarmtotal" (integers; a NaN concentration gives 0).
template <class Data>
void alarms(Data& d, ResultRow& row) {
    for (int k = 0; k < Data::classes; ++k) {
        if (d.alarmEnableClass[k] != 0) {
            row.emplace_back(indexedName("alarm", k), Variant(d.alarmLimitClass[k] <= d.concF[k] ? 1 : 0));
        }
    }
    if (d.alarmEnableTotal != 0) {
        row.emplace_back("alarmtotal", Variant(d.alarmLimitTotal <= d.concTotal ? 1 : 0));
    }
}

}  // namespace analyser
