/*
 * Turns the raw values of a one-detector analyser into one result row per measurement. selectUnit
 * derives the names of the parameter sets and lists, loadParameters fills m_data and the fit
 * engine from those sets, and calculate reads the raw values into m_data and hands it to the
 * sub-calculators, which add their columns to the row. m_data is the shared state and outlives a
 * single measurement, so loading has to precede calculating and per-measurement fields are reset
 * at each calculation. The fit engine is created once and keeps its fingerprints and class mask
 * until they are set again.
 */
#include "devices/kit/ZynResultModelCalculatorMND.h"

#include <cmath>
#include <limits>
#include <vector>

#include "DBCommon/DataTable.h"
#include "calc/CalcDataModel.h"
#include "calc/EternalFPInterface.h"
#include "calc/ParameterSetReader.h"
#include "devices/kit/AnalyserSteps.h"

namespace {

// Fallback handed to the source for raw values; being NaN it carries through arithmetic, so a
// result built on a missing value does not look like a real 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string notCached(const std::string& set) {
    return "ParameterSet '" + set + " für den angeforderten Zeitraum nicht gecached': ";
}

}  // namespace

ZynResultModelCalculatorMND::ZynResultModelCalculatorMND()
    : ZynResultModelCalculator({"MNDResultCalculator", "ZynResultModelCalculatorMND", acceptedUnitTypes(), "", 6,
                                errorCode(ImportError::ConcentrationCalculation)}) {
    // Fills the names and the result list for the first accepted type before any event has chosen
    // one. Inside a constructor the virtual call runs this class's own version.
    selectUnit(acceptedUnitTypes().front());
}

const std::vector<std::string>& ZynResultModelCalculatorMND::acceptedUnitTypes() {
    // Built at the first call and kept for the life of the program, so the returned reference
    // stays valid. Callers use front(), which needs at least one entry.
    static const std::vector<std::string> codes = analyserUnitTypes(units::AnalyserResults::OneDetector);
    return codes;
}

void ZynResultModelCalculatorMND::selectUnit(const std::string& unitType) {
    // A unit type of another calculator is read as the first of this one's.
    const units::UnitType* unit = units::find(unitType);
    if (!unit || unit->analyserResults != units::AnalyserResults::OneDetector) unit = units::find(acceptedUnitTypes().front());
    m_alarms = unit->alarmSet;
    m_channel = unit->resultChannels;
    const std::string code(unit->code);
    // Parameter sets are named after the unit code, the raw and result lists after the list code:
    // code "abc" with list code "Xyz" gives "abc_fit" and "RawDataXyzList". The initialisers
    // follow the field order of Names.
    const std::string list(unit->listCode);
    m_names = {code + "_measurement", code + "_common", code + "_process", code + "_fit",
               code + "_alarm",       code + "_turbidity", "RawData" + list + "List"};
    setResultList("Result" + list + "List");
}

void ZynResultModelCalculatorMND::beginEvent() {
    // Creating the engine just once lets its fingerprints survive from event to event, which
    // loadParameters counts on when a fit set is missing.
    if (!m_data.fitEngine) {
        m_data.fitEngine = std::make_unique<FitEngine>();
        fitInit(*m_data.fitEngine);
    }
}

void ZynResultModelCalculatorMND::beginRun() {
    m_data.ledCount = 5;
    m_data.ysOffsets = false;
}

// The common set is read before the fit set because loadFitSet needs the LED count and the
// capability bits from it. The alarm and turbidity sets are asked from the cache directly, without
// a text for their absence.
void ZynResultModelCalculatorMND::loadParameters(CalcDataModelInterface& model, double pst,
                                                 const std::string& unitName) {
    MNDCalcData& d = m_data;
    d.clearParameters();
    const Names& n = m_names;
    if (const DataTable* t = lookupSet(model, pst, n.measurementSet, unitName, notCached(n.measurementSet))) {
        ParameterSetReader(*t).readInto("transcoeff", d.transCoeff);
    }
    unsigned int capabilities = 0;
    // The same text for both unit types.
    if (const DataTable* t = lookupSet(model, pst, n.commonSet, unitName, notCached("mnd_common"))) {
        ParameterSetReader(*t).readInto("capabilities", capabilities);
        // Bit 0x80 decides between six and five LEDs: 0x81 gives 6, 0x7F gives 5.
        d.ledCount = (capabilities & 0x80u) ? 6 : 5;
    }
    if (const DataTable* t = lookupSet(model, pst, n.processSet, unitName, notCached(n.processSet))) {
        ParameterSetReader(*t).readInto("minfgenty", d.minFGenty);
    }
    const DataTable* fitTable = lookupSet(model, pst, n.fitSet, unitName, notCached(n.fitSet));
    // Leaving here also skips the alarm and turbidity sets, whose fields stay as clearParameters
    // left them.
    if (!fitTable) return;  // the engine keeps the previous fingerprints and mask
    loadFitSet(ParameterSetReader(*fitTable), capabilities);
    if (m_alarms) {
        if (const DataTable* t = model.getCachedDaObDataParaSet(pst, n.alarmSet, 0, unitName)) {
            loadAlarmSet(ParameterSetReader(*t));
        }
    }
    if (const DataTable* t = model.getCachedDaObDataParaSet(pst, n.turbiditySet, 0, unitName)) {
        loadTurbiditySet(ParameterSetReader(*t));
    }
}

void ZynResultModelCalculatorMND::loadFitSet(const ParameterSetReader& fit, unsigned int capabilities) {
    MNDCalcData& d = m_data;
    // One row per fitted LED in the sequence of ledOrder, one column per class. The arrays hold
    // six rows, the largest LED count loadParameters sets; an entry the set lacks stays 0.
    double fingerprints[6 * MNDCalcData::classes] = {};
    double deviations[6 * MNDCalcData::classes] = {};
    for (int p = 0; p < d.ledCount; ++p) {
        const int led = MNDCalcData::ledOrder[p];
        for (int k = 0; k < MNDCalcData::classes; ++k) {
            const std::string suffix = std::to_string(led) + "_class" + std::to_string(k);
            fit.readInto("fingerprint_led" + suffix, fingerprints[p * MNDCalcData::classes + k]);
            fit.readInto("stddev_led" + suffix, deviations[p * MNDCalcData::classes + k]);
        }
        const double* f = &fingerprints[p * MNDCalcData::classes];
        // Mean over classes 0 to 3 and 7, stored under the LED's own number and not its row p.
        // Values 1, 2, 3, 4 and 5 give 3.
        d.fingerprintAverage[led] = (f[0] + f[1] + f[2] + f[3] + f[7]) / 5.0;
    }
    FitEngine& engine = *d.fitEngine;
    (void)fitSetFingerprints(engine, fingerprints, d.ledCount, MNDCalcData::classes);
    (void)fitSetDeviations(engine, deviations, d.ledCount, MNDCalcData::classes);
    std::int32_t mask[MNDCalcData::classes] = {};
    // readFitClassMarks stands left of the && so that it runs whatever the capabilities are: it
    // also fills useForFit, isys and the mask needed below.
    d.ysOffsets = readFitClassMarks(fit, MNDCalcData::classes, d.useForFit, d.isys, mask) && (capabilities & 0x80u);
    (void)fitSetClassMask(engine, mask, MNDCalcData::classes);
    const char* offsetPrefix = d.ysOffsets ? "offset_ys_led" : "offset_led";
    const char* f0OffsetPrefix = d.ysOffsets ? "f0offset_ys_led" : "f0offset_led";
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        fit.readInto(indexedName(offsetPrefix, j), d.offset[j]);
        fit.readInto(indexedName(f0OffsetPrefix, j), d.f0Offset[j]);
        // Set before the read so that a set without a gradient leaves the factor at 1.
        d.transGradient[j] = 1.0;
        fit.readInto(indexedName("transoffset_led", j), d.transOffset[j]);
        fit.readInto(indexedName("transgradient_led", j), d.transGradient[j]);
        fit.readInto(indexedName("wavelength_led", j), d.wavelength[j]);
    }
    analyser::readCellFactors(d, fit);
}

void ZynResultModelCalculatorMND::loadAlarmSet(const ParameterSetReader& alarm) {
    MNDCalcData& d = m_data;
    // The enable flags are stored as numbers and truncated.
    auto flag = [&alarm](const std::string& name) {
        // A flag the set lacks reads as 0; a stored 1.7 becomes 1 and 0.9 becomes 0.
        double v = 0.0;
        alarm.readInto(name, v);
        return static_cast<std::int32_t>(v);
    };
    alarm.readInto("alarm_limit_total", d.alarmLimitTotal);
    d.alarmEnableTotal = flag("alarm_enable_total");
    for (int k = 0; k < MNDCalcData::classes; ++k) {
        alarm.readInto(indexedName("alarm_limit_class", k), d.alarmLimitClass[k]);
        d.alarmEnableClass[k] = flag(indexedName("alarm_enable_class", k));
    }
}

void ZynResultModelCalculatorMND::loadTurbiditySet(const ParameterSetReader& turbidity) {
    MNDCalcData& d = m_data;
    int on = 0;
    turbidity.readInto("turbidity_correction", on);
    d.turbidityCorrection = on != 0;
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        turbidity.readInto(indexedName("reflection_a_led", j), d.reflectionA[j]);
        turbidity.readInto(indexedName("reflection_b_led", j), d.reflectionB[j]);
        turbidity.readInto(indexedName("mitigation_led", j), d.mitigation[j]);
    }
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorMND::calculate(const MeasurementValueSource& source,
                                                                         bool hasParameterSet, ResultRow& row) {
    MNDCalcData& d = m_data;
    const std::string& raw = m_names.rawDataList;
    for (int k = 0; k < MNDCalcData::leds; ++k) {
        d.rawF[k] = source(raw, indexedName("led", k, "_f"), kNaN);
        d.rawF0[k] = source(raw, indexedName("led", k, "_f0"), kNaN);
        d.rawConcFm[k] = source(raw, indexedName("raw_conc", k, "_fm"), kNaN);
        d.rawTrans[k] = source(raw, indexedName("led", k, "_trans"), kNaN);
        // m_data still holds the previous measurement, so the concentrations are reset here;
        // otherwise a step that does not write them would leave old values standing.
        d.concF0[k] = kNaN;
        d.concFm[k] = kNaN;
    }
    // Has to come before the steps below, which work on the corrected F and F0. The raw values
    // were read afresh above, so the factors are applied once per measurement.
    correctByEternalFingerprints();
    if (!hasParameterSet) return Outcome::NoRow;
    // A failed fit fails the event; the steps after it still run as the frame's rows are dropped.
    bool ok = m_trans.calc(&d, row);
    // calc stands left of the && so that it runs even after an earlier failure. The yield, cell
    // count and alarm steps have no say in the outcome.
    ok = m_conc.calc(&d, row) && ok;
    ok = m_concX.calc(&d, row) && ok;
    m_genty.calc(&d, row);
    m_cellCounts.calc(&d, row);
    if (m_alarms) m_alarm.calc(&d, row);
    if (m_channel) row.emplace_back("channel", Variant(source(raw, "raw_channel", kNaN)));
    return ok ? Outcome::Write : Outcome::Failed;
}

void ZynResultModelCalculatorMND::correctByEternalFingerprints() {
    EternalFPInterface* store = getEternalFP();
    if (!store) return;
    MNDCalcData& d = m_data;
    // The two lists run in parallel because LEDs without a wavelength are left out: wavelengths
    // 470, 0 and 525 give LEDs 0 and 2, so the second factor belongs to LED 2.
    std::vector<int> leds;
    std::vector<unsigned> wavelengths;
    for (int j = 0; j < MNDCalcData::leds; ++j) {
        if (d.wavelength[j] == 0) continue;
        leds.push_back(j);
        wavelengths.push_back(d.wavelength[j]);
    }
    const std::vector<double> factors = store->getCorrectionFactors("", wavelengths);
    // A single value is an error code (or a single LED): nothing is corrected.
    if (factors.size() <= 1 || factors.size() != wavelengths.size()) return;
    for (std::size_t i = 0; i < leds.size(); ++i) {
        const int led = leds[i];
        if (!std::isnan(d.rawF[led])) d.rawF[led] *= factors[i];
        if (!std::isnan(d.rawF0[led])) d.rawF0[led] *= factors[i];
    }
}
