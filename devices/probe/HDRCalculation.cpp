/*
 * Loads the parameters and raw values of the calculation into the shared m_data and runs its four
 * steps on them. reloadParameters() starts from cleared data and reads up to three parameter sets,
 * with the fit set also passed on to the fit engine. readRawValues() then fills in one
 * measurement, and computeRow() hands the same data and result row to each step in turn. Values
 * are found by names built from LED, detector and class numbers, so these names must match the
 * stored ones exactly.
 */
#include "devices/probe/HDRCalculation.h"

#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"

namespace {

std::string detectorSuffix(int detector, bool model) {
    // Gives "_det1_m0" for detector 1 with the model part and "_det1" without it.
    return "_det" + std::to_string(detector) + (model ? "_m0" : "");
}

std::string ledName(const char* prefix, int led, int detector, bool model) {
    return prefix + std::to_string(led) + detectorSuffix(detector, model);
}

std::string ledClassName(const char* prefix, int led, int cls, int detector) {
    // For example "fingerprint_led3_class5_det1_m0".
    return prefix + std::to_string(led) + "_class" + std::to_string(cls) + detectorSuffix(detector, true);
}

// Builds the 14 x 12 fit matrix from a [detector][LED][class] array in fit row order.
void fitMatrix(const double (&source)[HDRCalcData::detectors][HDRCalcData::leds][HDRCalcData::classSlots],
               double (&matrix)[HDRCalcData::fitRows][HDRCalcData::classes]) {
    // Rows 0 to 6 belong to detector 0 and rows 7 to 13 to detector 1. Row 9 is detector 1 at
    // position 2 of the order, which is LED 3. Measured values must be given to the fit in this
    // same row order.
    for (int r = 0; r < HDRCalcData::fitRows; ++r) {
        const int detector = r / HDRCalcData::fitLedsPerDetector;
        const int led = HDRCalcData::fitLedOrder[r % HDRCalcData::fitLedsPerDetector];
        for (int c = 0; c < HDRCalcData::classes; ++c) matrix[r][c] = source[detector][led][c];
    }
}

}  // namespace

void HDRCalculation::beginEvent() {
    // An existing engine is kept, so repeated events do not lose what it was given.
    if (!m_data.fitEngine) m_data.fitEngine = std::make_unique<FitEngine>();
    m_data.channelsPerDetector = HDRCalcData::fitLedsPerDetector;
    m_data.ysOffsets = true;
}

void HDRCalculation::reloadParameters(const DataTable* measurementSet, const DataTable* fitSet,
                                      const DataTable* turbiditySet) {
    // Clearing first keeps values of an earlier set from surviving where the new one has none. A
    // null table leaves its fields at their defaults, which is NaN for air pressure and salinity.
    // The two settings below are made again because clearing has reset them.
    m_data.clearKeepingFitEngine();
    m_data.channelsPerDetector = HDRCalcData::fitLedsPerDetector;
    m_data.ysOffsets = true;
    if (measurementSet) {
        ParameterSetReader set(*measurementSet);
        set.readInto("transcoeff", m_data.transCoeff);
        set.readInto("airpressure", m_data.airPressure);
        set.readInto("salinity", m_data.salinity);
    }
    if (fitSet) readFitSet(*fitSet);
    m_data.turbidityCorrection = false;
    if (turbiditySet) readTurbiditySet(*turbiditySet);
}

void HDRCalculation::readFitSet(const DataTable& table) {
    ParameterSetReader set(table);
    HDRCalcData& d = m_data;
    // Read ahead of the rest, as the choice of offsets further down tests a bit of it.
    set.readInto("dataflags", d.dataFlags);
    for (int det = 0; det < HDRCalcData::usedDetectors; ++det) {
        for (int led = 0; led < HDRCalcData::leds; ++led) {
            for (int c = 0; c < HDRCalcData::classes; ++c) {
                set.readInto(ledClassName("fingerprint_led", led, c, det), d.fingerprints[det][led][c]);
                set.readInto(ledClassName("stddev_led", led, c, det), d.deviations[det][led][c]);
            }
        }
    }
    // Needed when parameters are loaded before beginEvent() has made an engine.
    if (!d.fitEngine) d.fitEngine = std::make_unique<FitEngine>();
    double matrix[HDRCalcData::fitRows][HDRCalcData::classes];
    fitMatrix(d.fingerprints, matrix);
    (void)fitSetFingerprints(*d.fitEngine, &matrix[0][0], HDRCalcData::fitRows, HDRCalcData::classes);
    // The same matrix is filled a second time, so the fingerprints have to be handed over before
    // this.
    fitMatrix(d.deviations, matrix);
    (void)fitSetDeviations(*d.fitEngine, &matrix[0][0], HDRCalcData::fitRows, HDRCalcData::classes);

    std::int32_t mask[HDRCalcData::classes];
    // The marks are read first on purpose: with the flag test in front, a cleared flag would skip
    // the call and leave the mask unfilled. Both conditions must hold for the other offsets to be
    // used.
    d.ysOffsets = readFitClassMarks(set, HDRCalcData::classes, d.useForFit, d.yellowSubstance, mask) &&
                  (d.dataFlags & HDRCalcData::ysOffsetsFlag);
    (void)fitSetClassMask(*d.fitEngine, mask, HDRCalcData::classes);

    for (int det = 0; det < HDRCalcData::usedDetectors; ++det) {
        for (int led = 0; led < HDRCalcData::leds; ++led) {
            // Depends on the ysOffsets just set: LED 3 of detector 0 is read from
            // "offset_ys_led3_det0_m0" or from "offset_led3_det0_m0".
            set.readInto(ledName(d.ysOffsets ? "offset_ys_led" : "offset_led", led, det, true), d.offsets[det][led]);
        }
    }
    for (int c = 0; c < HDRCalcData::classes; ++c) {
        // Clearing left the factor at 0, so the neutral 1 is set before the read.
        d.cellFactors[c] = 1.0;
        set.readInto(indexedName("cellfactor_class", c), d.cellFactors[c]);
    }
    d.globalCorrFac = 1.0;
    set.readInto("global_corrfac", d.globalCorrFac);
}

void HDRCalculation::readTurbiditySet(const DataTable& table) {
    ParameterSetReader set(table);
    set.readInto("turbidity_correction", m_data.turbidityCorrection);
    for (int n = 0; n < HDRCalcData::channels; ++n) {
        // The reverse of HDRCalcData::channel: channel 11 is LED 3 of detector 1.
        const int led = n % HDRCalcData::leds;
        const int det = n / HDRCalcData::leds;
        // A missing value becomes NaN, which cannot be mistaken for a stored 0.
        m_data.reflections[n] = set.getDouble(ledName("reflection_led", led, det, false)).value_or(HDRCalcData::nan);
        m_data.mitigations[n] = set.getDouble(ledName("mitigation_led", led, det, false)).value_or(HDRCalcData::nan);
    }
}

void HDRCalculation::readRawValues(const MeasurementValueSource& source) {
    const double nan = HDRCalcData::nan;
    for (int det = 0; det < HDRCalcData::usedDetectors; ++det) {
        for (int led = 0; led < HDRCalcData::leds; ++led) {
            // NaN is passed as the fallback for the source. "led3_det1" goes to channel 11.
            m_data.rawValues[HDRCalcData::channel(det, led)] =
                source(probelists::rawDataHDR, ledName("led", led, det, false), nan);
        }
    }
    for (int k = 0; k < 5; ++k) m_data.auxValues[k] = source(probelists::rawDataHDR, indexedName("raw_auxdata", k), nan);
    m_data.pressure = source(probelists::rawDataHDR, "pressure", nan);
}

bool HDRCalculation::computeRow(ResultRow& row) {
    bool ok = m_depth.calc(m_data, row);
    // The call stands before "&& ok" so that it runs even after an earlier step has failed; the
    // other way round, the first failure would skip the remaining steps and what they put in the
    // row. The result is true only if all four succeed.
    ok = m_trans.calc(m_data, row) && ok;
    ok = m_conc.calc(m_data, row) && ok;
    ok = m_cellCounts.calc(m_data, row) && ok;
    return ok;
}
