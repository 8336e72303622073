/*
 * Turns one measurement's raw LED signals into result columns: transmission, fitted class
 * concentrations, yields, cell counts and alarm flags. The calculators share one MNDCalcData and
 * hand values on through it while appending to the same row. Their order matters: the transmission
 * step fills trans for both concentration steps, and these supply the concentrations that the
 * yield, cell count and alarm steps read. NaN marks a value that is absent, and only a refused fit
 * makes a calculator return false.
 */
#include "calc/MNDSubCalculators.h"

#include <cmath>
#include <limits>

#include "DBCommon/Logger.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void debug(const char* function, const std::string& text) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(LoggerInterface::DBG)) log->log("MNDSubCalculators", 0, LoggerInterface::DBG, function, text);
}

std::string column(const char* prefix, int k, const char* suffix = "") { return indexedName(prefix, k, suffix); }

// The fit of one measurement vector; false when the engine refuses it.
bool fit(MNDCalcData& d, const double* values, double* results, double& chiSquare) {
    FitEngine& engine = *d.fitEngine;
    // Only the measurement is loaded here; fitSolve returns 0 unless the class mask, fingerprints
    // and deviations are already in the engine. Three passes run in weighting mode 1. On refusal,
    // results and chiSquare keep their old contents.
    if (!fitSetMeasurement(engine, values, d.ledCount) || !fitSolve(engine, 3, 1)) return false;
    fitGetResults(engine, results, MNDCalcData::classes);
    chiSquare = fitGetChiSquare(engine);
    return true;
}

// (F - offset), damped by the transmission except on LED 5.
double transmissionCorrected(const MNDCalcData& d, int led, double f, double offset) {
    if (led == 5) return f - offset;
    // At 100 percent transmission the factor is exp(0) = 1. With trans 80 and transCoeff 0.01 it
    // is exp(0.2), about 1.22.
    return (f - offset) * std::exp((100.0 - d.trans[led]) * d.transCoeff);
}

}  // namespace

bool ZynResultModelCalculatorMNDTrans::calc(MNDCalcData* d, ResultRow& row) {
    double sum = 0.0;
    int counted = 0;
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        const bool present = !std::isnan(d->rawTrans[j]);
        // A raw value of 52 with offset 2 and gradient 1.25 gives 62.5. A missing reading becomes
        // 100, which leaves the signal uncorrected later on, and gets no column.
        d->trans[j] = present ? (d->rawTrans[j] - d->transOffset[j]) * d->transGradient[j] : 100.0;
        if (d->trans[j] >= 100.0) d->trans[j] = 100.0;
        if (present) row.emplace_back(column("trans", j), Variant(d->trans[j]));
        // LEDs 0, 1 and 5 get their own column but stay out of the average.
        if (present && j != 0 && j != 1 && j != 5) {
            sum += d->trans[j];
            ++counted;
        }
    }
    d->transAverage = counted > 0 ? sum / counted : 100.0;
    if (d->transAverage >= 100.0) d->transAverage = 100.0;
    if (counted > 0) row.emplace_back("transaverage", Variant(d->transAverage));
    return true;
}

bool ZynResultModelCalculatorMNDConc::calc(MNDCalcData* d, ResultRow& row) {
    double values[6] = {};
    for (int p = 0; p < d->ledCount; ++p) {
        // The fit works by position p, not by LED number; ledOrder translates, so its order has to
        // match the fingerprint rows. The array holds six values, which bounds ledCount.
        const int led = MNDCalcData::ledOrder[p];
        if (d->turbidityCorrection) {
            double v = 100.0 - d->trans[led];
            if (v < 0.0) v = 0.0;
            // With v = 20, A = 0.01 and B = 0.5 the reflection is 4 + 10 = 14. At v = 0 it
            // vanishes and the mitigation factor is 1, leaving rawF minus offset.
            const double reflection = v * v * d->reflectionA[led] + v * d->reflectionB[led];
            const double corrected = reflection * d->fingerprintAverage[led] + d->offset[led];
            values[p] = (d->rawF[led] - corrected) * (v * d->mitigation[led] + 1.0);
        } else {
            values[p] = transmissionCorrected(*d, led, d->rawF[led], d->offset[led]);
        }
    }
    double results[MNDCalcData::classes] = {};
    if (!fit(*d, values, results, d->chiSquareF)) {
        debug("ZynResultModelCalculatorMNDConc::calc", "Cannot calculate f result");
        return false;
    }
    double total = 0.0;
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        if (d->inFit(k)) total += results[k];
        d->concF[k] = results[k] * d->globalCorrFac;
        row.emplace_back(column("conc", k, "_f"), Variant(d->concF[k]));
    }
    // The sum was taken over unscaled results of the classes in the fit, so the factor is applied
    // once here.
    d->concTotal = total * d->globalCorrFac;
    row.emplace_back("conctotal", Variant(d->concTotal));
    row.emplace_back("chisquare_f", Variant(d->chiSquareF));
    return true;
}

bool ZynResultModelCalculatorMNDConcX::calc(MNDCalcData* d, ResultRow& row) {
    // Index 7 decides for the whole F0 and Fm data. Without it the step succeeds, adds no columns
    // and leaves concF0 and concFm as they were.
    if (std::isnan(d->rawF0[7]) || std::isnan(d->rawConcFm[7])) return true;
    double values[6] = {};
    for (int p = 0; p < d->ledCount; ++p) {
        const int led = MNDCalcData::ledOrder[p];
        // The dark-adapted signal has an offset of its own.
        values[p] = transmissionCorrected(*d, led, d->rawF0[led], d->f0Offset[led]);
    }
    double results[MNDCalcData::classes] = {};
    const bool fitted = fit(*d, values, results, d->chiSquareF0);
    if (fitted) {
        for (int k = 0; k < MNDCalcData::classes; ++k) {
            d->concF0[k] = results[k] * d->globalCorrFac;
            row.emplace_back(column("conc", k, "_f0"), Variant(d->concF0[k]));
        }
        row.emplace_back("chisquare_f0", Variant(d->chiSquareF0));
    } else {
        debug("ZynResultModelCalculatorMNDConcX::calc", "Cannot calculate f0 result");
    }
    // Fm is not fitted here: its concentrations arrive in rawConcFm and are only scaled, so
    // chi-square is set to -1. These columns are written even when the F0 fit failed.
    d->chiSquareFm = -1.0;
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        d->concFm[k] = d->rawConcFm[k] * d->globalCorrFac;
        row.emplace_back(column("conc", k, "_fm"), Variant(d->concFm[k]));
    }
    row.emplace_back("chisquare_fm", Variant(d->chiSquareFm));
    return fitted;
}

bool ZynResultModelCalculatorMNDGenty::calc(MNDCalcData* d, ResultRow& row) {
    double active = 0.0;
    int counted = 0;
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        if (std::isnan(d->concF0[k]) || std::isnan(d->concFm[k])) {
            d->genty[k] = kNaN;
            continue;
        }
        ++counted;
        double g = 0.0;
        // Fm 10 and F0 4 give 0.6; F0 12 would give -0.2 and is clamped to 0. A zero Fm skips the
        // division and yields 0.
        if (d->concFm[k] != 0.0) g = std::min(1.0, std::max(0.0, (d->concFm[k] - d->concF0[k]) / d->concFm[k]));
        // Must precede the next line: a class below minFGenty still adds its share to the active
        // sum, whereas its NaN would spoil the sum.
        if (d->inFit(k)) active += d->concF[k] * g;
        if (d->minFGenty > d->concF[k]) g = kNaN;
        d->genty[k] = g;
        row.emplace_back(column("genty", k), Variant(g * 100.0));
    }
    d->concActive = active;
    if (counted > 0) {
        row.emplace_back("concactive", Variant(d->concActive));
        if (!std::isnan(d->concTotal)) {
            if (d->concTotal == 0.0) {
                d->gentyAverage = kNaN;  // no total: no average, not a division by zero
            } else {
                // The threshold applies to the total as well. An active 3 of a total 5 is kept as
                // 0.6 and written as 60.
                d->gentyAverage = d->concTotal >= d->minFGenty ? d->concActive / d->concTotal : kNaN;
            }
            row.emplace_back("gentyaverage", Variant(d->gentyAverage * 100.0));
        }
    }
    return true;
}

bool ZynResultModelCalculatorMNDCellCounts::calc(MNDCalcData* d, ResultRow& row) {
    double total = 0.0;
    int counted = 0;
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        if (!std::isnan(d->concF[k])) {
            d->cellCountF[k] = d->concF[k] * d->cellFactor[k] / 1000.0;
            row.emplace_back(column("cellcount", k, "_f"), Variant(d->cellCountF[k]));
            // Classes with a nonzero isys keep their own count column but are left out of the
            // total, which is built from the F counts alone.
            if (d->isys[k] == 0) {
                total += d->cellCountF[k];
                ++counted;
            }
        }
        if (!std::isnan(d->concF0[k])) {
            d->cellCountF0[k] = d->concF0[k] * d->cellFactor[k] / 1000.0;
            row.emplace_back(column("cellcount", k, "_f0"), Variant(d->cellCountF0[k]));
        }
        if (!std::isnan(d->concFm[k])) {
            d->cellCountFm[k] = d->concFm[k] * d->cellFactor[k] / 1000.0;
            row.emplace_back(column("cellcount", k, "_fm"), Variant(d->cellCountFm[k]));
        }
    }
    d->cellCountTotal = total;
    if (counted > 0) row.emplace_back("cellcounttotal", Variant(d->cellCountTotal));
    return true;
}

bool ZynResultModelCalculatorYXOAlarm::calc(MNDCalcData* d, ResultRow& row) {
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        if (d->alarmEnableClass[k] != 0) {
            // The limit itself already raises the alarm: limit 5 and concentration 5 give 1. A NaN
            // concentration compares false and gives 0.
            row.emplace_back(column("alarm", k), Variant(d->alarmLimitClass[k] <= d->concF[k] ? 1 : 0));
        }
    }
    if (d->alarmEnableTotal != 0) {
        row.emplace_back("alarmtotal", Variant(d->alarmLimitTotal <= d->concTotal ? 1 : 0));
    }
    return true;
}
