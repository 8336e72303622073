/*
 * Gathers parameters and raw readings in one shared data block and runs a chain of sub-calculators
 * over it, which fill the result row. Parameters are loaded first, then each measurement is
 * calculated with them. The fit engine lives in the same block and outlasts single measurements.
 * It must exist before parameters are loaded, because loading writes fingerprints, deviations and
 * the class mask straight into it.
 */
#include "calc/ZynResultModelCalculatorMND.h"

#include <limits>

#include "DBCommon/DataTable.h"
#include "calc/CalcDataModel.h"
#include "calc/ParameterSetReader.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kRawList = "RawDataMNDList";

std::string notCached(const std::string& set) {
    return "ParameterSet '" + set + " für den angeforderten Zeitraum nicht gecached': ";
}

}  // namespace

ZynResultModelCalculatorMND::ZynResultModelCalculatorMND()
    : ZynResultModelCalculator({"MNDResultCalculator", "ZynResultModelCalculatorMND", "mnd", "ResultMNDList", 6,
                                errorCode(ImportError::ConcentrationCalculation)}) {}

// Creates the engine once and keeps it, so what was loaded into it is still there for later
// events.
void ZynResultModelCalculatorMND::beginEvent() {
    if (!m_data.fitEngine) {
        m_data.fitEngine = std::make_unique<FitEngine>();
        fitInit(*m_data.fitEngine);
    }
}

// Starting values for a run; the LED count stays at 5 unless the common set is found and says
// otherwise.
void ZynResultModelCalculatorMND::beginRun() {
    m_data.ledCount = 5;
    m_data.ysOffsets = false;
}

void ZynResultModelCalculatorMND::loadParameters(CalcDataModelInterface& model, double pst,
                                                 const std::string& unitName) {
    MNDCalcData& d = m_data;
    d.clearParameters();
    if (const DataTable* t = lookupSet(model, pst, "mnd_measurement", unitName, notCached("mnd_measurement"))) {
        ParameterSetReader(*t).readInto("transcoeff", d.transCoeff);
    }
    unsigned int capabilities = 0;
    if (const DataTable* t = lookupSet(model, pst, "mnd_common", unitName, notCached("mnd_common"))) {
        ParameterSetReader(*t).readInto("capabilities", capabilities);
        // Bit 0x80 decides: capabilities of 0x81 give 6 LEDs, 0x01 gives 5. Without the common set
        // the value stays 0, which also rules out the ys offsets further down.
        d.ledCount = (capabilities & 0x80u) ? 6 : 5;
    }
    if (const DataTable* t = lookupSet(model, pst, "mnd_process", unitName, notCached("mnd_process"))) {
        ParameterSetReader(*t).readInto("minfgenty", d.minFGenty);
    }
    const DataTable* fitTable = lookupSet(model, pst, "mnd_fit", unitName, notCached("mnd_fit"));
    // Leaving here also skips the offsets, cell factors and turbidity values, which stay as
    // clearParameters left them.
    if (!fitTable) return;  // the engine keeps the previous fingerprints and mask
    const ParameterSetReader fit(*fitTable);
    double fingerprints[6 * MNDCalcData::classes] = {};
    double deviations[6 * MNDCalcData::classes] = {};
    for (int p = 0; p < d.ledCount; ++p) {
        // Two numberings meet here: the matrices for the engine are filled by position p, while
        // the parameter names and fingerprintAverage go by LED number. Position 2 and class 3 land
        // at index 2 * classes + 3.
        const int led = MNDCalcData::ledOrder[p];
        for (int k = 0; k < MNDCalcData::classes; ++k) {
            const std::string suffix = std::to_string(led) + "_class" + std::to_string(k);
            fit.readInto("fingerprint_led" + suffix, fingerprints[p * MNDCalcData::classes + k]);
            fit.readInto("stddev_led" + suffix, deviations[p * MNDCalcData::classes + k]);
        }
        const double* f = &fingerprints[p * MNDCalcData::classes];
        // The mean of classes 0 to 3 and class 7; values of 0.8, 1.0, 1.2, 0.9 and 1.1 give 1.0.
        d.fingerprintAverage[led] = (f[0] + f[1] + f[2] + f[3] + f[7]) / 5.0;
    }
    FitEngine& engine = *d.fitEngine;
    (void)fitSetFingerprints(engine, fingerprints, d.ledCount, MNDCalcData::classes);
    (void)fitSetDeviations(engine, deviations, d.ledCount, MNDCalcData::classes);
    std::int32_t mask[MNDCalcData::classes] = {};
    // The call has to stand before the capability test: it also fills the class marks and the
    // mask, and with the order reversed a device without the bit would skip that.
    d.ysOffsets = readFitClassMarks(fit, MNDCalcData::classes, d.useForFit, d.isys, mask) && (capabilities & 0x80u);
    (void)fitSetClassMask(engine, mask, MNDCalcData::classes);
    const char* offsetPrefix = d.ysOffsets ? "offset_ys_led" : "offset_led";
    const char* f0OffsetPrefix = d.ysOffsets ? "f0offset_ys_led" : "f0offset_led";
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        fit.readInto(indexedName(offsetPrefix, j), d.offset[j]);
        fit.readInto(indexedName(f0OffsetPrefix, j), d.f0Offset[j]);
        // The default goes in before the read; the other way round it would overwrite the value
        // from the set. The cell factors and the global factor below follow the same order.
        d.transGradient[j] = 1.0;
        fit.readInto(indexedName("transoffset_led", j), d.transOffset[j]);
        fit.readInto(indexedName("transgradient_led", j), d.transGradient[j]);
        fit.readInto(indexedName("wavelength_led", j), d.wavelength[j]);
    }
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        d.cellFactor[k] = 1.0;
        fit.readInto(indexedName("cellfactor_class", k), d.cellFactor[k]);
    }
    d.globalCorrFac = 1.0;
    fit.readInto("global_corrfac", d.globalCorrFac);
    // Fetched directly, without the message the other sets get when they are missing: turbidity
    // data are optional.
    if (const DataTable* t = model.getCachedDaObDataParaSet(pst, "mnd_turbidity", 0, unitName)) {
        const ParameterSetReader turbidity(*t);
        int on = 0;
        turbidity.readInto("turbidity_correction", on);
        d.turbidityCorrection = on != 0;
        for (int j = 0; j < MNDCalcData::leds; ++j) {
            turbidity.readInto(indexedName("reflection_a_led", j), d.reflectionA[j]);
            turbidity.readInto(indexedName("reflection_b_led", j), d.reflectionB[j]);
            turbidity.readInto(indexedName("mitigation_led", j), d.mitigation[j]);
        }
    }
}

// Raw values are stored even without a parameter set, so calcData() shows them although no row is
// written.
ZynResultModelCalculator::Outcome ZynResultModelCalculatorMND::calculate(const MeasurementValueSource& source,
                                                                         bool hasParameterSet, ResultRow& row) {
    MNDCalcData& d = m_data;
    for (int k = 0; k < MNDCalcData::leds; ++k) {
        d.rawF[k] = source(kRawList, indexedName("led", k, "_f"), kNaN);
        d.rawF0[k] = source(kRawList, indexedName("led", k, "_f0"), kNaN);
        d.rawConcFm[k] = source(kRawList, indexedName("raw_conc", k, "_fm"), kNaN);
        d.rawTrans[k] = source(kRawList, indexedName("led", k, "_trans"), kNaN);
        // Cleared so that a fit that fails leaves no concentrations of the previous measurement
        // behind.
        d.concF0[k] = kNaN;
        d.concFm[k] = kNaN;
    }
    if (!hasParameterSet) return Outcome::NoRow;
    // The order matters because the steps share one data block. If either concentration step
    // fails, yield and cell counts are not run, and the row may be partly filled by then.
    m_trans.calc(&d, row);
    if (!m_conc.calc(&d, row)) return Outcome::Failed;
    if (!m_concX.calc(&d, row)) return Outcome::Failed;
    m_genty.calc(&d, row);
    m_cellCounts.calc(&d, row);
    return Outcome::Write;
}
