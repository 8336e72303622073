/*
 * Turns the raw channels and the pressure of one measurement into result columns, in steps that
 * share one HDRCalcData. The concentration step takes the offsets off the 14 fit rows and solves
 * them; from that first result it may estimate a turbidity, correct the raw values with it and
 * solve again. It leaves the concentrations in the working data, where the cell-count step picks
 * them up, so it has to run before that step. The depth step needs nothing from the others.
 */
#include "devices/probe/HDRSubCalculators.h"

#include <algorithm>
#include <cmath>

#include "DBCommon/Logger.h"
#include "calc/SeawaterDepth.h"

bool ZynResultModelCalculatorHDRDepth::calc(HDRCalcData& data, ResultRow& row) {
    // A missing input is not a failure: the step still reports success.
    if (std::isnan(data.pressure) || std::isnan(data.airPressure) || std::isnan(data.salinity)) return true;
    row.emplace_back("depth", depthFromPressure(data.airPressure, data.salinity, data.pressure));
    return true;
}

bool ZynResultModelCalculatorHDRTrans::calc(HDRCalcData&, ResultRow&) { return true; }

std::vector<int> ZynResultModelCalculatorHDRConc::getUncompensatedChannels(const HDRCalcData& data) const {
    std::vector<int> channels;
    for (int n = 0; n < HDRCalcData::channels; ++n) {
        // Such a channel is left as it is by the correction: its offset becomes t * 0 and its
        // factor 0 * gain + 1.
        if (data.reflections[n] == 0.0 && data.mitigations[n] == 0.0) channels.push_back(n);
    }
    return channels;
}

std::vector<int> ZynResultModelCalculatorHDRConc::getTurbidityClasses(const HDRCalcData& data,
                                                                       const std::vector<int>& channels) const {
    std::vector<int> classes;
    for (int n : channels) {
        for (int c = 0; c < HDRCalcData::classes; ++c) {
            if (data.useForFit[c] == 0 || data.fingerprints[n / 8][n % 8][c] == 0.0) continue;
            // A class seen on several channels is entered once, so calcTurbidity does not add its
            // concentration twice.
            if (std::find(classes.begin(), classes.end(), c) == classes.end()) classes.push_back(c);
        }
    }
    return classes;
}

bool ZynResultModelCalculatorHDRConc::calcTurbidity(const HDRCalcData& data, const double* firstFit) {
    // Values of the measurement before are wiped first, so a return of false leaves the offsets
    // and the gain at 0.
    for (auto& detector : m_turbidityOffsets) {
        for (double& v : detector) v = 0.0;
    }
    m_turbidityGain = 0.0;
    if (!data.turbidityCorrection) return false;
    const std::vector<int> classes = getTurbidityClasses(data, getUncompensatedChannels(data));
    if (classes.empty()) return false;
    double t = 0.0;
    for (int c : classes) t += firstFit[c];
    // A negative sum is taken as no turbidity. The return is still true, and the second fit then
    // runs on the same rows as the first.
    if (t < 0.0) t = 0.0;
    // With t = 50 a reflection of 0.2 gives an offset of 10, and the gain below becomes 0.5.
    for (int n = 0; n < HDRCalcData::channels; ++n) m_turbidityOffsets[n / 8][n % 8] = t * data.reflections[n];
    m_turbidityGain = t / 100.0;
    return true;
}

namespace {

// Loads the 14 fit rows and solves; the results and the chi-square on success.
bool solveRows(FitEngine& fit, const double* rows, double* results, double& chiSquare) {
    // The outputs are written after a successful solve only, so on failure the caller's values
    // stay as they were.
    if (!fitSetMeasurement(fit, rows, HDRCalcData::fitRows) || !fitSolve(fit, 3, 1)) return false;
    fitGetResults(fit, results, HDRCalcData::classes);
    chiSquare = fitGetChiSquare(fit);
    return true;
}

}  // namespace

bool ZynResultModelCalculatorHDRConc::calc(HDRCalcData& data, ResultRow& row) {
    double vector[HDRCalcData::channels] = {};
    for (int d = 0; d < HDRCalcData::usedDetectors; ++d) {
        for (int k = 0; k < HDRCalcData::fitLedsPerDetector; ++k) {
            const int led = HDRCalcData::fitLedOrder[k];
            // Seven rows per detector, in the order of fitLedOrder: detector 1 with k = 2 is row
            // 9. The second fit must fill its rows in the same order.
            vector[d * 7 + k] = data.rawValues[HDRCalcData::channel(d, led)] - data.offsets[d][led];
        }
    }
    double f[HDRCalcData::classes] = {};
    double chiSquare = 0.0;
    if (!data.fitEngine || !solveRows(*data.fitEngine, vector, f, chiSquare)) {
        ZYN_LOG(LoggerInterface::DBG, "ZynResultModelCalculatorHDRConc::calc", "Cannot calculate f result");
        return false;
    }
    data.chiSquare = chiSquare;

    if (calcTurbidity(data, f)) {
        double compensated[HDRCalcData::channels] = {};
        for (int d = 0; d < HDRCalcData::usedDetectors; ++d) {
            for (int k = 0; k < HDRCalcData::fitLedsPerDetector; ++k) {
                const int led = HDRCalcData::fitLedOrder[k];
                const int n = HDRCalcData::channel(d, led);
                // Starts again from the raw value. Raw 115, offset 5, turbidity offset 10,
                // mitigation 0.4 and gain 0.5 give (115 - 5 - 10) * (0.2 + 1) = 120.
                compensated[d * 7 + k] = (data.rawValues[n] - data.offsets[d][led] - m_turbidityOffsets[d][led]) *
                                         (data.mitigations[n] * m_turbidityGain + 1.0);
            }
        }
        double second[HDRCalcData::classes] = {};
        // When the second solve fails, the concentrations and the chi-square of the first one
        // stand and the step still succeeds.
        if (solveRows(*data.fitEngine, compensated, second, chiSquare)) {
            std::copy(std::begin(second), std::end(second), std::begin(f));
            data.chiSquare = chiSquare;
        }
    }

    double sum = 0.0;
    for (int c = 0; c < HDRCalcData::classes; ++c) {
        // Yellow substance is fitted and gets its own column below, but does not enter the total.
        if (data.useForFit[c] != 0 && data.yellowSubstance[c] == 0) sum += f[c];
    }
    data.totalConcentration = sum * data.globalCorrFac;
    for (int c = 0; c < HDRCalcData::classes; ++c) {
        data.concentrations[c] = f[c] * data.globalCorrFac;
        row.emplace_back(indexedName("conc", c), data.concentrations[c]);
    }
    row.emplace_back("conctotal", data.totalConcentration);
    row.emplace_back("chisquare", data.chiSquare);
    for (int k = 0; k < 5; ++k) {
        if (!std::isnan(data.auxValues[k])) row.emplace_back(indexedName("auxdata", k), data.auxValues[k]);
    }
    return true;
}

bool ZynResultModelCalculatorHDRCellCounts::calc(HDRCalcData& data, ResultRow& row) {
    data.totalCellCount = 0.0;
    int counted = 0;
    for (int c = 0; c < HDRCalcData::classes; ++c) {
        // Skipped before the sum, as one NaN would make the whole total NaN.
        if (std::isnan(data.concentrations[c])) continue;
        // A concentration of 5 with a cell factor of 2000 gives a count of 10.
        data.cellCounts[c] = data.concentrations[c] * data.cellFactors[c] / 1000.0;
        if (data.yellowSubstance[c] == 0) {
            data.totalCellCount += data.cellCounts[c];
            ++counted;
        }
        row.emplace_back(indexedName("cellcount", c), data.cellCounts[c]);
    }
    if (counted > 0) row.emplace_back("cellcounttotal", data.totalCellCount);
    return true;
}
