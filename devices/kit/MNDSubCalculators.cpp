/*
 * Turns the raw signals of one measurement into result columns, with the working block carrying
 * everything from step to step. The transmission step has to come first, because both fits read
 * the percentages it leaves in trans. Each fit step only builds the corrected signals, placed by
 * fit position rather than LED number, and returns what the shared analyser routine makes of them.
 * Yield, cell counts and alarms go straight to those shared routines.
 */
#include "devices/kit/MNDSubCalculators.h"

#include <cmath>
#include <sstream>

#include "DBCommon/Logger.h"
#include "devices/kit/AnalyserSteps.h"

namespace {

using analyser::debug;

std::string column(const char* prefix, int k, const char* suffix = "") { return indexedName(prefix, k, suffix); }

// (F - offset), damped by the transmission except on LED 5.
double transmissionCorrected(const MNDCalcData& d, int led, double f, double offset) {
    if (led == 5) return f - offset;
    // With trans 80 and transCoeff 0.01 the factor is exp(0.2), about 1.22; at trans 100 it is 1
    // and only the offset counts.
    return (f - offset) * std::exp((100.0 - d.trans[led]) * d.transCoeff);
}

}  // namespace

bool ZynResultModelCalculatorMNDTrans::calc(MNDCalcData* d, ResultRow& row) {
    double sum = 0.0;
    int counted = 0;
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        const bool present = !std::isnan(d->rawTrans[j]);
        // NaN marks an LED without a reading: it counts as 100, which leaves its signal unscaled
        // later, and it gets no column.
        d->trans[j] = present ? (d->rawTrans[j] - d->transOffset[j]) * d->transGradient[j] : 100.0;
        if (d->trans[j] >= 100.0) d->trans[j] = 100.0;
        if (present) row.emplace_back(column("trans", j), Variant(d->trans[j]));
        // LEDs 0, 1 and 5 stay out of the average, which divides by the readings found: 80 and 90
        // alone give 85.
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

// The turbidity parameters of the fitted LEDs, as the debug log shows them.
static std::string turbidityParameters(const MNDCalcData& d) {
    std::ostringstream s;
    auto line = [&](const char* title, const double* values) {
        s << title;
        for (int p = 0; p < d.ledCount; ++p) s << " " << values[MNDCalcData::ledOrder[p]];
    };
    s << "\n" << "Parameters:";
    line("\n  reflections a:", d.reflectionA);
    line("\n  reflections b:", d.reflectionB);
    line("\n  mitigations:", d.mitigation);
    line("\n  averages:", d.fingerprintAverage);
    return s.str();
}

bool ZynResultModelCalculatorMNDConc::calc(MNDCalcData* d, ResultRow& row) {
    const char* const function = "ZynResultModelCalculatorMNDConc::calc";
    const bool debugging = d->turbidityCorrection && LoggerInterface::getInstance()->isEnabled(LoggerInterface::DBG);
    if (debugging) debug(function, turbidityParameters(*d));
    // Room for the six positions of ledOrder, so ledCount must not exceed 6.
    double values[6] = {};
    for (int p = 0; p < d->ledCount; ++p) {
        const int led = MNDCalcData::ledOrder[p];
        if (d->turbidityCorrection) {
            // Trans 80 gives v = 20; with a 0.001, b 0.01, average 50 and offset 10, reflection is
            // 0.6 and the corrected offset 40. Raw 100 and mitigation 0.005 then give 60 * 1.1 =
            // 66.
            double v = 100.0 - d->trans[led];
            if (v < 0.0) v = 0.0;
            const double reflection = v * v * d->reflectionA[led] + v * d->reflectionB[led];
            const double corrected = reflection * d->fingerprintAverage[led] + d->offset[led];
            values[p] = (d->rawF[led] - corrected) * (v * d->mitigation[led] + 1.0);
            if (debugging) {
                std::ostringstream s;
                s << "\n turbidity correction raw value led " << led << "\n   raw: " << d->rawF[led]
                  << ", simple offset: " << d->offset[led] << " corr. offs: " << corrected
                  << ", input (offset corr.):" << values[p] << ", reflection: " << reflection;
                debug(function, s.str());
            }
        } else {
            values[p] = transmissionCorrected(*d, led, d->rawF[led], d->offset[led]);
        }
    }
    return analyser::concFromF(*d, values, d->ledCount, row, function);
}

bool ZynResultModelCalculatorMNDConcX::calc(MNDCalcData* d, ResultRow& row) {
    // Index 7 alone decides whether F0 and the Fm concentrations exist; without them the step
    // succeeds and adds no columns.
    if (std::isnan(d->rawF0[7]) || std::isnan(d->rawConcFm[7])) return true;
    double values[6] = {};
    for (int p = 0; p < d->ledCount; ++p) {
        const int led = MNDCalcData::ledOrder[p];
        // The dark-adapted signal has an offset of its own.
        values[p] = transmissionCorrected(*d, led, d->rawF0[led], d->f0Offset[led]);
    }
    return analyser::concFromF0AndFm(*d, values, d->ledCount, row, "ZynResultModelCalculatorMNDConcX::calc");
}

bool ZynResultModelCalculatorMNDGenty::calc(MNDCalcData* d, ResultRow& row) { return analyser::genty(*d, row); }

bool ZynResultModelCalculatorMNDCellCounts::calc(MNDCalcData* d, ResultRow& row) {
    return analyser::cellCounts(*d, row);
}

bool ZynResultModelCalculatorYXOAlarm::calc(MNDCalcData* d, ResultRow& row) {
    analyser::alarms(*d, row);
    return true;
}
