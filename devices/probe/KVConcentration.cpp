/*
 * Computes class concentrations from LED readings with a linear fit whose matrices come from the
 * parameter sets. Applying a fit set loads the fingerprints, deviations and class mask into the
 * engine and sets the channel count, on which reading the input, correcting the channels and
 * solving all depend; so the sets come before readInput and compute. A measurement then goes
 * through readInput, compute, which calls channelValues, and makeRow. Parameters and engine
 * contents stay in place between measurements.
 */
#include "devices/probe/KVConcentration.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "DBCommon/Logger.h"
#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"

namespace {

const char* const kFunction = "ZynResultModelCalculatorKVConc::reload";

// Appends each number as one character, so both must lie between 0 and 9: LED 5 and class 3 give
// "fingerprint_led5_class3" for the prefix "fingerprint_led".
std::string ledClassName(const char* prefix, int led, int cls) {
    return std::string(prefix) + char('0' + led) + "_class" + char('0' + cls);
}


// Picks five classes: 0 to 3 and 7. applyFitSet divides their sum by a fixed 5.0, so a change here
// needs one there too.
bool countsForAverage(int cls) { return cls <= 3 || cls == 7; }

// Builds log text in the classic locale, so decimals have a point whatever the global locale is.
class NumberText {
public:
    NumberText() { m_os.imbue(std::locale::classic()); }
    template <typename T>
    NumberText& operator<<(const T& v) {
        m_os << v;
        return *this;
    }
    std::string str() const { return m_os.str(); }

private:
    std::ostringstream m_os;
};

}  // namespace

void KVConcCalculation::beginRun() {
    m_params = KVConcParams{};
    // The engine itself is not cleared; this flag keeps compute from solving with the matrices of
    // an earlier run.
    m_fitLoaded = false;
}

void KVConcCalculation::applyParameterSets(const DataTable* measurementSet, const DataTable* fitSet,
                                           const DataTable* turbiditySet) {
    if (measurementSet) ParameterSetReader(*measurementSet).readInto("transcoeff", m_params.transCoeff);
    if (fitSet) applyFitSet(ParameterSetReader(*fitSet));
    if (turbiditySet) applyTurbiditySet(ParameterSetReader(*turbiditySet));
}

void KVConcCalculation::applyFitSet(const ParameterSetReader& set) {
    KVConcParams& p = m_params;
    set.readInto("dataflags", p.dataFlags);
    p.channelCount = (p.dataFlags & KVConcParams::sixChannelsFlag) ? 6 : 5;

    // The matrices are indexed by the row i, averages by the LED number: row 3 belongs to LED 6.
    // With five channels the sixth matrix row is neither read nor handed to the engine.
    for (int i = 0; i < p.channelCount; ++i) {
        const int led = KVConcParams::channelLeds[i];
        // Cleared first because the fingerprints are added up in place; otherwise a reload would
        // add to the old average.
        p.averages[led] = 0.0;
        for (int k = 0; k < KVConcParams::classCount; ++k) {
            set.readInto(ledClassName("fingerprint_led", led, k), p.fingerprints[i][k]);
            set.readInto(ledClassName("stddev_led", led, k), p.deviations[i][k]);
            if (countsForAverage(k)) p.averages[led] += p.fingerprints[i][k];
        }
        p.averages[led] /= 5.0;
    }
    (void)fitSetFingerprints(m_fit, &p.fingerprints[0][0], p.channelCount, KVConcParams::classCount);
    (void)fitSetDeviations(m_fit, &p.deviations[0][0], p.channelCount, KVConcParams::classCount);

    // Both flags are needed: 0x50 allows the yellow-substance offsets, 0x40 alone does not.
    const bool ysAllowed = (p.dataFlags & KVConcParams::ysOffsetsFlag) && (p.dataFlags & KVConcParams::sixChannelsFlag);
    std::int32_t mask[KVConcParams::classCount];
    // The call stands left of && on purpose of order: it fills classMask, ysMarks and mask, which
    // are needed even when ysAllowed is false and a swapped condition would skip it.
    p.ysOffsets = readFitClassMarks(set, KVConcParams::classCount, p.classMask, p.ysMarks, mask) && ysAllowed;
    (void)fitSetClassMask(m_fit, mask, KVConcParams::classCount);

    for (int j = 0; j < KVConcParams::ledCount; ++j) {
        // Which names are read hangs on ysOffsets, so this has to follow the class marks: LED 2
        // takes "offset_ys_led2" or "offset_led2".
        set.readInto(indexedName(p.ysOffsets ? "offset_ys_led" : "offset_led", j), p.offsets[j]);
    }
    p.globalCorrFac = 1.0;
    set.readInto("global_corrfac", p.globalCorrFac);
    m_fitLoaded = true;
}

void KVConcCalculation::applyTurbiditySet(const ParameterSetReader& set) {
    KVConcParams& p = m_params;
    // This and the resets below come before the reads, so no turbidity value of an earlier set is
    // carried into the new one.
    p.turbiditySwitch = 0;
    set.readInto("turbidity_correction", p.turbiditySwitch);
    p.polyA = p.polyB = p.polyC = 0.0;
    set.readInto("ftu_poly_a", p.polyA);
    set.readInto("ftu_poly_b", p.polyB);
    set.readInto("ftu_poly_c", p.polyC);
    for (int j = 0; j < KVConcParams::ledCount; ++j) {
        p.reflections[j] = 0.0;
        set.readInto(indexedName("reflection_led", j), p.reflections[j]);
        p.mitigations[j] = 0.0;
        set.readInto(indexedName("mitigation_led", j), p.mitigations[j]);
    }
}

KVConcInput KVConcCalculation::readInput(const MeasurementValueSource& source) const {
    const double nan = KVConcInput::nan;
    KVConcInput in;
    in.trans = source(probelists::resultKV, "trans", nan);
    in.depth = source(probelists::resultKV, "depth", nan);
    // Reads the LEDs of the current channel count; with five channels LED 5 keeps its 0.
    for (int i = 0; i < m_params.channelCount; ++i) {
        const int led = KVConcParams::channelLeds[i];
        in.leds[led] = source(probelists::rawDataKV, indexedName("led", led), 0.0);
    }
    in.longitude = source(probelists::rawDataKV, "raw_longitude", nan);
    in.latitude = source(probelists::rawDataKV, "raw_latitude", nan);
    for (int k = 0; k < 5; ++k) in.auxData[k] = source(probelists::rawDataKV, indexedName("raw_auxdata", k), nan);
    return in;
}

double KVConcCalculation::turbidity(double trans) const {
    // A quadratic in the capped transmission. With a = 0.01, b = -2 and c = 100, a transmission of
    // 90 gives 81 - 180 + 100 = 1, and 104 is taken as 100 and gives 0.
    const double t = trans > 100.0 ? 100.0 : trans;
    return m_params.polyA * t * t + m_params.polyB * t + m_params.polyC;
}

// Uses one of two corrections for all channels: turbidity when it is switched on and a
// transmission exists, otherwise attenuation. The array out needs room for channelCount values, at
// most maxChannels.
int KVConcCalculation::channelValues(const KVConcInput& input, double* out) const {
    const KVConcParams& p = m_params;
    const bool hasTrans = !std::isnan(input.trans);
    // A missing transmission counts as 100, which makes the attenuation factor exp(0) = 1, so just
    // the channel offset is taken off.
    const double t = hasTrans ? input.trans : 100.0;
    const bool correctTurbidity = hasTrans && p.turbiditySwitch != 0;
    const double turb = correctTurbidity ? turbidity(t) : 0.0;

    LoggerInterface* log = LoggerInterface::getInstance();
    // The texts are put together only when they will be logged, as this runs for every
    // measurement.
    const bool debug = correctTurbidity && log->isEnabled(LoggerInterface::DBG);
    if (debug) {
        NumberText text;
        text << "\nParameters:" << "\n  ftu_poly_a: " << p.polyA << "\n  ftu_poly_b: " << p.polyB
             << "\n  ftu_poly_c: " << p.polyC << "\n  reflections:";
        for (int i = 0; i < p.channelCount; ++i) text << " " << p.reflections[KVConcParams::channelLeds[i]];
        text << "\n  mitigations:";
        for (int i = 0; i < p.channelCount; ++i) text << " " << p.mitigations[KVConcParams::channelLeds[i]];
        text << "\n  averages:";
        for (int i = 0; i < p.channelCount; ++i) text << " " << p.averages[KVConcParams::channelLeds[i]];
        text << "\n  trans: " << t << " -> turbidity: " << turb;
        log->log(__FILE__, __LINE__, LoggerInterface::DBG, kFunction, text.str());
    }

    for (int i = 0; i < p.channelCount; ++i) {
        const int led = KVConcParams::channelLeds[i];
        const double raw = input.leds[led];
        if (correctTurbidity) {
            // Turbidity 2, average 10, reflection 0.5 and channel offset 3 give an offset of 13; a
            // mitigation of 0.1 gives the factor 1.2. A raw value of 113 then becomes (113 - 13) *
            // 1.2 = 120.
            const double ftuOffset = turb * p.averages[led] * p.reflections[led] + p.offsets[led];
            const double ftuReflection = p.mitigations[led] * turb + 1.0;
            out[i] = (raw - ftuOffset) * ftuReflection;
            if (debug) {
                NumberText text;
                text << "\n turbidity correction raw value led " << led << "\n   raw: " << raw
                     << ", ftuoffs (incl. simple offset): " << ftuOffset << ", fturefl: " << ftuReflection
                     << ", newraw: " << out[i];
                log->log(__FILE__, __LINE__, LoggerInterface::DBG, kFunction, text.str());
            }
        } else {
            // With a transmission of 80 and a coefficient of 0.01 the factor is exp(0.2), about
            // 1.22: raw 110 with offset 10 becomes about 122.
            out[i] = std::exp((100.0 - t) * p.transCoeff) * (raw - p.offsets[led]);
        }
    }
    return p.channelCount;
}

std::optional<KVConcResult> KVConcCalculation::compute(const KVConcInput& input) {
    if (!m_fitLoaded) return std::nullopt;
    double values[KVConcParams::maxChannels];
    const int n = channelValues(input, values);
    // The values must be in the channel order of the loaded matrices, which channelValues keeps.
    // Solving is not tried when loading them fails.
    if (!fitSetMeasurement(m_fit, values, n) || !fitSolve(m_fit, 3, 1)) {
        ZYN_LOG(LoggerInterface::DBG, kFunction,
                "Während der Berechnung ist ein Fehler in der Libfit-berechnung aufgetreten");
        return std::nullopt;
    }
    double fitted[KVConcParams::classCount];
    fitGetResults(m_fit, fitted, KVConcParams::classCount);

    KVConcResult r;
    double sum = 0.0;
    for (int k = 0; k < KVConcParams::classCount; ++k) {
        r.conc[k] = m_params.globalCorrFac * fitted[k];
        // Classes outside the fit and yellow substance stay out of the total. With a factor of 2,
        // fitted values 3 and 4 for algae and 1 for yellow substance give concentrations 6, 8 and
        // 2 and a total of 14.
        if (m_params.classMask[k] != 0 && m_params.ysMarks[k] == 0) sum += fitted[k];
    }
    r.total = m_params.globalCorrFac * sum;
    r.chiSquare = fitGetChiSquare(m_fit);
    return r;
}

ResultRow KVConcCalculation::makeRow(const KVConcInput& input, const KVConcResult& result) {
    ResultRow row;
    // Enough for the fullest row, which has 19 columns.
    row.reserve(20);
    if (!std::isnan(input.depth)) row.emplace_back("depth", input.depth);
    for (int k = 0; k < KVConcParams::classCount; ++k) row.emplace_back(indexedName("conc", k), result.conc[k]);
    row.emplace_back("conctotal", result.total);
    if (!std::isnan(input.trans)) row.emplace_back("trans", input.trans);
    row.emplace_back("chisquare", result.chiSquare);
    // A position is written as a pair or not at all.
    if (!std::isnan(input.longitude) && !std::isnan(input.latitude)) {
        row.emplace_back("longitude", input.longitude);
        row.emplace_back("latitude", input.latitude);
    }
    for (int k = 0; k < 5; ++k) {
        // A missing auxiliary value gets no column, and the others keep their own numbers.
        if (!std::isnan(input.auxData[k])) row.emplace_back(indexedName("auxdata", k), input.auxData[k]);
    }
    return row;
}
