/*
 * Turns the F, transmission and Fm readings of a measurement into a text record of results by
 * fitting them to stored fingerprints of 8 or 12 classes. initFit() loads the parameter sets for
 * the event's time into m_data and prepares the fit engine; calcFM() then works on the readings
 * held in the same m_data. The engine has to exist before an evaluation gives a record. An
 * evaluation overwrites the F and transmission values in place and drops the Fm block, so it needs
 * fresh readings each time.
 */
#include "devices/online/OnlineFit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "calc/FitEngine.h"
#include "calc/ParameterSetReader.h"
#include "devices/kit/FmReceiver.h"
#include "model/DataEvent.h"
#include "model/ZynModel.h"

namespace {

constexpr const char* kInitFit = "YXOControl::initFit";
constexpr const char* kCalcFm = "YXOControl::calcFM";

std::string number(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 15);
    return std::string(text, r.ptr);
}

std::string timeText(double t) { return std::isnan(t) ? "null" : Variant(t).getAsString("null"); }

// "_det<d>_m0" of a two-detector name.
std::string det(int channel) { return "_det" + std::to_string(channel / 8) + "_m0"; }

}  // namespace

OnlineFit::OnlineFit(std::string unitType) : m_unitType(std::move(unitType)) {}

OnlineFit::~OnlineFit() = default;

// False means that the engine could not be made or the database not opened. A missing parameter
// set is only logged and the call still succeeds.
bool OnlineFit::initFit(const DataEvent& event) {
    // The engine is made once and reused; later calls only replace its fingerprints, deviations
    // and mask.
    if (!m_data.fitEngine) {
        m_data.fitEngine.reset(new (std::nothrow) FitEngine());
        if (!m_data.fitEngine) return false;
        fitInit(*m_data.fitEngine);
    }
    CZynModel model;
    if (!model.connect(event.getDBPath())) return false;
    (void)model.load(event.getUnitType(), event.getUnitName(), 0.0, 0.0, false);
    const double t = event.getParamDateTime();
    // An unknown unit type is read as "yxo", which also selects the layout with 8 classes and one
    // detector.
    const std::string u = m_unitType == "wz" || m_unitType == "brund" ? m_unitType : "yxo";
    const bool two = u != "yxo";
    const int classes = two ? 12 : 8;
    auto fetch = [&](const char* suffix) { return model.getCachedDaObDataParaSet(t, u + suffix, 0, event.getUnitName()); };
    FitData& d = m_data;

    // Both values are reset first, so a missing set leaves no transmission correction and five
    // channels rather than the values of an earlier call.
    d.transCoeff = 0.0;
    d.fitChannelCount = 5;
    if (DataTable* set = fetch("_measurement")) {
        ParameterSetReader(*set).readInto("transcoeff", d.transCoeff);
    } else {
        ZYN_LOG(LoggerInterface::WARN, kInitFit,
                "ParameterSet 'yxo/wz/brund_measurement für die den angeforderten Zeitraum nicht gecached': " + timeText(t));
    }
    unsigned capabilities = 0;
    if (DataTable* set = fetch("_common")) {
        const ParameterSetReader common(*set);
        common.readInto("sversion", m_softwareVersion);
        common.readInto("capabilities", capabilities);
        // Two detectors give 16 channels. Otherwise bit 0x80 adds a sixth, and the same bit is
        // needed below for the yellow substance mode.
        d.fitChannelCount = two ? 16 : (capabilities & 0x80) ? 6 : 5;
    } else {
        ZYN_LOG(LoggerInterface::WARN, kInitFit,
                "ParameterSet 'yxo/wz/brund_common für die den angeforderten Zeitraum nicht gecached': " + timeText(t));
    }
    DataTable* fitSet = fetch("_fit");
    if (!fitSet) {
        ZYN_LOG(LoggerInterface::WARN, kInitFit,
                "ParameterSet 'yxo_fit/wz/brund für die den angeforderten Zeitraum nicht gecached': " + timeText(t));
        // The fingerprints, offsets and class mask in m_data stay as they were before the call.
        return true;
    }
    const ParameterSetReader fit(*fitSet);
    // A deviation without its row counts as 1: every fingerprint weighs alike.
    std::vector<double> deviations(static_cast<std::size_t>(d.fitChannelCount * classes), 1.0);
    for (int r = 0; r < d.fitChannelCount; ++r) {
        for (int k = 0; k < classes; ++k) {
            std::string suffix;
            // Row 10, class 3 of a two-detector unit reads "_led2_class3_det1_m0": the LED is the
            // row modulo 8, the detector the row divided by 8.
            if (two) suffix = "_led" + std::to_string(r % 8) + "_class" + std::to_string(k) + det(r);
            else suffix = "_led" + std::to_string(kYxoFitLeds[r]) + "_class" + std::to_string(k);
            // The table is stored row by row with `classes` entries each, so row 2, class 3 of 8
            // lies at index 19. evaluateFm() has to index it with the same class count.
            fit.readInto("fingerprint" + suffix, d.fingerprints[r * classes + k]);
            fit.readInto("stddev" + suffix, deviations[static_cast<std::size_t>(r * classes + k)]);
        }
    }
    (void)fitSetFingerprints(*d.fitEngine, d.fingerprints, d.fitChannelCount, classes);
    (void)fitSetDeviations(*d.fitEngine, deviations.data(), d.fitChannelCount, classes);
    d.yellowSubstanceMode = false;
    for (int k = 0; k < classes; ++k) {
        // Starting from zero for each class, a class without its rows is left out of the fit.
        unsigned use = 0, ys = 0;
        fit.readInto("useforfit" + std::to_string(k), use);
        fit.readInto("isys" + std::to_string(k), ys);
        d.useForFit[k] = static_cast<std::int32_t>(use);
        d.isYellowSubstance[k] = static_cast<std::int32_t>(ys);
        // One class that is both used and marked is enough, provided the unit has bit 0x80.
        if (use && ys && (capabilities & 0x80)) d.yellowSubstanceMode = true;
    }
    (void)fitSetClassMask(*d.fitEngine, d.useForFit, classes);
    // The mode must be settled before this point, because it decides which offsets are read:
    // "offset_ys_led3" or "offset_led3".
    const std::string ys = d.yellowSubstanceMode ? "_ys" : "";
    for (int j = 0; j < (two ? 16 : 8); ++j) {
        const std::string led = "_led" + std::to_string(two ? j % 8 : j) + (two ? det(j) : "");
        fit.readInto("offset" + ys + led, d.fOffsets[j]);
        fit.readInto("fmoffset" + ys + led, d.fmOffsets[j]);
    }
    for (int j = 0; j < 8; ++j) {
        // An offset of 0 and a gradient of 1 leave a transmission value unchanged when its rows
        // are missing.
        d.transOffsets[j] = 0.0;
        d.transGradients[j] = 1.0;
        fit.readInto("transoffset_led" + std::to_string(j), d.transOffsets[j]);
        fit.readInto("transgradient_led" + std::to_string(j), d.transGradients[j]);
    }
    return true;
}

std::string OnlineFit::calcFM(double fmIntegrationMs,
                              const std::function<void(const float* data, int records, int channels)>& fmDump) {
    FitData& d = m_data;
    // Without Fm data there is nothing to evaluate, and the F and transmission values stay
    // untouched.
    if (d.fmData.empty()) return {};
    std::string record;
    try {
        record = evaluateFm(fmIntegrationMs, fmDump);
    } catch (const std::bad_alloc&) {
        ZYN_LOG(LoggerInterface::WARN, kCalcFm, "out of memory");
        record.clear();
    }
    // This also runs after a failed allocation, since the exception is caught above. Shrinking
    // gives the memory of the block back, which clearing alone would not.
    d.fmData.clear();
    d.fmData.shrink_to_fit();
    return record;
}

std::string OnlineFit::evaluateFm(double fmIntegrationMs,
                                  const std::function<void(const float* data, int records, int channels)>& fmDump) {
    FitData& d = m_data;
    std::string record;
    const int c = classCount();
    if (!d.fitEngine) {
        ZYN_LOG(LoggerInterface::WARN, kCalcFm, "Cannot calc fm result without fit instance");
    } else {
        FitEngine& engine = *d.fitEngine;
        for (int p = 0; p < 8; ++p) {
            // NaN marks a missing transmission; taken as 100 it makes the correction factor below
            // exp(0) = 1.
            d.transValues[p] = std::isnan(d.transValues[p]) ? 100.0 : (d.transValues[p] - d.transOffsets[p]) * d.transGradients[p];
        }
        for (int p = 0; p < 16; ++p) {
            const int led = p % 8;
            // LED 5 gets no transmission correction, only its offset. For the others a coefficient
            // of 0.01 at a transmission of 80 gives exp(0.2), so the signal is raised by about 22
            // percent.
            if (led == 5) d.fValues[p] -= d.fOffsets[p];
            else d.fValues[p] = (d.fValues[p] - d.fOffsets[p]) * std::exp(d.transCoeff * (100.0 - d.transValues[led]));
        }
        double m[16] = {};
        for (int r = 0; r < d.fitChannelCount; ++r) m[r] = d.fValues[channelOfRow(r)];
        // On success the class results replace the channel signals in fValues, so from here on the
        // array is indexed by class. The measurement must therefore be copied to `m` first.
        if (fitSetMeasurement(engine, m, d.fitChannelCount) && fitSolve(engine, 3, 1)) (void)fitGetResults(engine, d.fValues, c);
        double ys[16] = {};
        std::int32_t mask[12] = {};
        for (int k = 0; k < c; ++k) mask[k] = d.useForFit[k];
        if (d.yellowSubstanceMode) {
            for (int k = 0; k < c; ++k) {
                if (!d.useForFit[k] || !d.isYellowSubstance[k]) continue;
                // A yellow substance class is taken out of the Fm fit, since its share is
                // subtracted from the signals instead.
                mask[k] = 0;
                for (int r = 0; r < d.fitChannelCount; ++r) {
                    const int ch = channelOfRow(r);
                    // The share is the fingerprint times the fitted result, brought back to the
                    // uncorrected level because the Fm samples are not corrected for transmission:
                    // 2 times 5 gives 10, and divided by exp(0.2) about 8.2.
                    double v = d.fingerprints[r * c + k] * d.fValues[k];
                    if (ch % 8 != 5) v /= std::exp(d.transCoeff * (100.0 - d.transValues[ch % 8]));
                    ys[ch] += v;
                }
            }
        }
        // Units with five or six fitted channels still deliver eight floats per record. A record
        // then takes 32 bytes, and an incomplete one at the end is dropped: 100 bytes give 3
        // records.
        const int stride = d.fitChannelCount == 16 ? 16 : 8;
        const int n = static_cast<int>(d.fmData.size() / (stride * sizeof(float)));
        std::vector<float> raw(static_cast<std::size_t>(n) * static_cast<std::size_t>(stride));
        std::memcpy(raw.data(), d.fmData.data(), raw.size() * sizeof(float));
        if (fmDump) fmDump(raw.data(), n, stride);
        std::vector<float> matrix(static_cast<std::size_t>(n) * static_cast<std::size_t>(d.fitChannelCount));
        for (int i = 0; i < n; ++i) {
            for (int r = 0; r < d.fitChannelCount; ++r) {
                const int ch = channelOfRow(r);
                // The raw samples have the opposite sign: -120 with an offset of 20 becomes 100.
                double v = -raw[static_cast<std::size_t>(i * stride + ch)] - d.fmOffsets[ch];
                if (d.yellowSubstanceMode) v -= ys[ch];
                matrix[static_cast<std::size_t>(i * d.fitChannelCount + r)] = static_cast<float>(v);
            }
        }
        constexpr int kSkipped = 999999;
        // Very long blocks lose their first 999999 records. At the threshold of 1000299 exactly
        // 300 remain; anything shorter is used whole.
        const bool skip = n >= 1000299;
        double results[12] = {};
        double maxima[16] = {};
        FmDataMaxParams request;
        request.data = matrix.data() + (skip ? static_cast<std::size_t>(kSkipped) * static_cast<std::size_t>(d.fitChannelCount) : 0);
        request.sampleCount = skip ? n - kSkipped : n;
        request.channelCount = d.fitChannelCount;
        request.resultCount = c;
        request.fit = &engine;
        request.rate = static_cast<float>(d.fmHeaderValue);
        request.trimPercent = 10.0F;
        // The window is passed on in seconds: 80 ms becomes 0.08.
        request.windowTime = static_cast<float>(fmIntegrationMs / 1000.0);
        request.windowSpacing = 0.025F;
        request.results = results;
        request.channelMax = d.fitChannelCount == 16 ? maxima : nullptr;
        (void)fitSetClassMask(engine, mask, c);
        CFmDataMax fmMax;
        // If the calculation fails the record stays empty. The reduced class mask is in force only
        // around this call; the normal one is put back afterwards for the next F fit.
        if (fmMax.calculate(&request)) {
            record = "C18";
            for (int k = 0; k < c; ++k) record += " " + number(-results[k]);
            if (d.fitChannelCount == 16) {
                record += " C19";
                // The yellow substance share was taken off every sample, so it is added again to
                // report the whole signal; without that mode it is zero.
                for (int ch = 0; ch < 16; ++ch) record += " " + number(maxima[ch] + ys[ch]);
            }
        }
        (void)fitSetClassMask(engine, d.useForFit, 12);
    }
    return record;
}
