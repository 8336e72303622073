/*
 * Computes transmission, corrects the F signals for turbidity and feeds all sixteen rows to the
 * shared fit routines, which fill the result row. The working block is the only state the steps
 * share. Transmission comes first, since the turbidity step and both fits read trans; the
 * turbidity step rewrites rawF in place, so it must run before the fit from F and only once per
 * measurement. It leaves rawF0 alone.
 */
#include "devices/kit/NQUSubCalculators.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "DBCommon/Logger.h"
#include "devices/kit/AnalyserSteps.h"

// Both detectors share one transmission per LED: rows 3 and 11 are both scaled by trans[3]. LED 5
// gets the offset only.
void nquMeasurementVector(const NQUCalcData& d, const double* signal, const double* offset, double* values) {
    for (int r = 0; r < NQUCalcData::rows; ++r) {
        const int led = r % NQUCalcData::leds;
        const double v = signal[r] - offset[r];
        values[r] = led == 5 ? v : v * std::exp((100.0 - d.trans[led]) * d.transCoeff);
    }
}

bool ZynResultModelCalculatorNQUTrans::calc(NQUCalcData* d, ResultRow& row) {
    double sum = 0.0;
    for (int j = 0; j < NQUCalcData::leds; ++j) {
        // A missing reading becomes 100 and still gets its column and its place in the average.
        d->trans[j] = std::isnan(d->rawTrans[j]) ? 100.0 : (d->rawTrans[j] - d->transOffset[j]) * d->transGradient[j];
        if (d->trans[j] >= 100.0) d->trans[j] = 100.0;
        row.emplace_back(indexedName("trans", j), Variant(d->trans[j]));
        if (j != 5) sum += d->trans[j];
    }
    // The divisor is fixed because every LED but 5 is counted: six at 80 and one missing give 580
    // / 7, about 82.9.
    d->transAverage = sum / 7.0;
    if (d->transAverage >= 100.0) d->transAverage = 100.0;
    row.emplace_back("transaverage", Variant(d->transAverage));
    return true;
}

bool ZynResultModelCalculatorNQUTurbCorr::calc(NQUCalcData* d, ResultRow&) {
    // A zero-based index into rows and trans, unlike the 1-based led700 field of the block.
    constexpr int led700 = 1;
    std::ostringstream note;
    double turbidity = 0.0;
    if (std::isnan(d->turbidityOffset) || std::isnan(d->turbidityGradient)) {
        note << "\n  turbidity set to 0.0 (offset or gradient not defiend)";
    } else {
        turbidity = (d->rawF[led700] - d->turbidityOffset) * d->turbidityGradient;
        note << "\n  700nm det 1: " << d->rawF[led700] << ", offset: " << d->turbidityOffset
             << ", gradient: " << d->turbidityGradient << "\n  turbidity set to " << turbidity;
        if (turbidity < 0.0) {
            // Below zero the subtraction further down would turn into an addition.
            turbidity = 0.0;
            note << " (corrected to 0.0)";
        }
    }
    for (int r = 0; r < NQUCalcData::rows; ++r) {
        const int led = r % NQUCalcData::leds;
        const double a = d->turbidityCompensationA[r];
        // The reference LED keeps its raw value on both detectors, and a NaN or zero coefficient
        // switches the correction off for that row.
        if (led == led700 || std::isnan(a) || a == 0.0) continue;
        const double old = d->rawF[r];
        // With a = 20 and turbidity 10 the row loses 2.
        d->rawF[r] = old - a / 100.0 * turbidity;
        note << "\n  linear offset correction for turbidity for LED " << led << " det. " << r / NQUCalcData::leds
             << "\n    " << old << " -> " << d->rawF[r];
    }
    // Transmission 100 gives absorption 0, and 10 gives 1.
    const double absorption700 = -std::log10(d->trans[led700] / 100.0);
    note << "\n  IFE/abs. correction\n  absorption 700nm: " << absorption700;
    for (int r = 0; r < NQUCalcData::rows; ++r) {
        const int led = r % NQUCalcData::leds;
        const double b = d->turbidityCompensationB[r];
        if (led == led700 || std::isnan(b) || b == 0.0) continue;
        const double absorption = -std::log10(d->trans[led] / 100.0);
        const double old = d->rawF[r];
        // Works on the value already reduced above, so the two loops cannot be swapped.
        // Absorptions 0.3 and 0.1 with b = 2 give 10^0.2, a factor of about 1.58.
        d->rawF[r] = old * std::pow(10.0, (absorption + absorption700) / b);
        note << "\n  IFE/abs. correction for LED " << led << " det. " << r / NQUCalcData::leds << " with absorption "
             << absorption << "\n    " << old << " -> " << d->rawF[r];
    }
    analyser::debug("NQU turbidity compensation", note.str());
    return true;
}

bool ZynResultModelCalculatorNQUConc::calc(NQUCalcData* d, ResultRow& row) {
    double values[NQUCalcData::rows] = {};
    nquMeasurementVector(*d, d->rawF, d->offset, values);
    return analyser::concFromF(*d, values, NQUCalcData::rows, row, "ZynResultModelCalculatorNQUConc::calc");
}

bool ZynResultModelCalculatorNQUConcX::calc(NQUCalcData* d, ResultRow& row) {
    // Without F0 or Fm concentrations, judged by index 7, the step is skipped as a success.
    if (std::isnan(d->rawF0[7]) || std::isnan(d->rawConcFm[7])) return true;
    double values[NQUCalcData::rows] = {};
    nquMeasurementVector(*d, d->rawF0, d->f0Offset, values);
    return analyser::concFromF0AndFm(*d, values, NQUCalcData::rows, row, "ZynResultModelCalculatorNQUConcX::calc");
}

bool ZynResultModelCalculatorNQUGenty::calc(NQUCalcData* d, ResultRow& row) { return analyser::genty(*d, row); }

bool ZynResultModelCalculatorNQUCellCounts::calc(NQUCalcData* d, ResultRow& row) {
    return analyser::cellCounts(*d, row);
}

bool ZynResultModelCalculatorWZAlarm::calc(NQUCalcData* d, ResultRow& row) {
    analyser::alarms(*d, row);
    // The initial -1, like anything else but 0 and 1, leaves the column out.
    if (d->freePcAlarm == 0 || d->freePcAlarm == 1) row.emplace_back("alarmfreepc", Variant(d->freePcAlarm));
    return true;
}
