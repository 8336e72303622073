/*
 * Turns cached parameter sets and one raw measurement into class values and Fm maxima through a
 * single FitEngine that the object keeps. `initFit` has to run first: it creates the engine and
 * fixes the class count, the channel count and the correction tables that the calculation reads.
 * `calcFM` then runs `fitSignals`, `yellowSubstanceShare`, `fmMatrix` and `fmMaxima` in this
 * order, handing on the fitted class values, the share and the matrix. The engine's class mask is
 * shared state: `fmMaxima` replaces it for the Fm fits and puts the set-up's mask back, on which
 * the next `fitSignals` relies.
 */
#include "devices/kit/AnalyserFit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "calc/CalcDataModel.h"
#include "calc/FitEngine.h"
#include "calc/ParameterSetReader.h"
#include "devices/kit/FmReceiver.h"
#include "model/DataEvent.h"
#include "services/AppDirs.h"
#include "services/UnitCatalogue.h"

namespace {

// The classic locale keeps the decimal point whatever the process locale is. Up to 15 significant
// digits are written without trailing zeros, so 0.25 gives "0.25".
std::string numberG15(double v) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(15) << v;
    return out.str();
}

void warnNotCached(const std::string& set, double time) {
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::initFit",
            "ParameterSet 'mnd/nqu_" + set + " für die den angeforderten Zeitraum nicht gecached': " +
                Variant(time).getAsString("null"));
}

}  // namespace

AnalyserFit::AnalyserFit() = default;
AnalyserFit::~AnalyserFit() = default;

bool AnalyserFit::initFit(const DataEvent& event) {
    return initFit(event.getDBPath(), event.getUnitType(), event.getUnitName(), event.getParamDateTime());
}

bool AnalyserFit::initFit(const std::string& dbPath, const std::string& unitType, const std::string& unitName,
                          double pst) {
    // Created once and reused by later calls. It exists even when the connection below fails, so
    // an existing engine does not prove that a set-up was loaded.
    if (!m_fit) {
        m_fit = std::make_unique<FitEngine>();
        fitInit(*m_fit);
    }
    CalcDataModel model;
    if (!model.connect(dbPath)) return false;
    const std::string code(units::fitSetsOf(unitType));
    const units::UnitType* analyser = units::find(code);
    // Fixes the layout for everything below: `classCount` gives 12 with two detectors and 8
    // otherwise, also for a code that is not found. It must therefore be set before `classCount`
    // is first called.
    m_nequira = analyser && analyser->twoDetectors;
    (void)model.load(code, unitName, 0, 0);
    // Reset first, so that without a cached measurement set the coefficient is 0 and
    // `transmissionFactor` gives exp(0) = 1, no correction.
    m_transCoeff = 0;
    m_fitChannelCount = 5;
    if (const DataTable* t = model.getCachedDaObDataParaSet(pst, code + "_measurement", 0, unitName)) {
        ParameterSetReader(*t).readInto("transcoeff", m_transCoeff);
    } else {
        warnNotCached("measurement", pst);
    }
    // Stays 0 without a common set, which also keeps yellow-substance mode off, as that needs bit
    // 0x80.
    unsigned capabilities = 0;
    if (const DataTable* t = model.getCachedDaObDataParaSet(pst, code + "_common", 0, unitName)) {
        const ParameterSetReader common(*t);
        common.readInto("sversion", m_softwareVersion);
        common.readInto("capabilities", capabilities);
        // With 5 channels the last entry of `kLedMap`, LED 5, is left out; bit 0x80 adds it as the
        // sixth. The 16 channels are 8 LEDs on each of two detectors and bypass the map.
        m_fitChannelCount = m_nequira ? 16 : (capabilities & 0x80u) ? 6 : 5;
    } else {
        warnNotCached("common", pst);
    }
    const DataTable* t = model.getCachedDaObDataParaSet(pst, code + "_fit", 0, unitName);
    if (!t) {
        warnNotCached("fit", pst);
        return true;  // the engine keeps what an earlier set loaded
    }
    const ParameterSetReader fit(*t);
    const int classes = classCount();
    // 192 is 16 channels times 12 classes, the largest layout. The deviations go to the engine
    // only, while the fingerprints stay in a member because `yellowSubstanceShare` needs them
    // again.
    double deviations[192] = {};
    for (int r = 0; r < m_fitChannelCount; ++r) {
        for (int c = 0; c < classes; ++c) {
            std::string suffix;
            if (m_nequira) {
                // Channel 9 and class 3 read "fingerprint_led1_class3_det1_m0" (9 % 8 = 1, 9 / 8 =
                // 1) into index 9 * 12 + 3 = 111.
                suffix = std::to_string(r % 8) + "_class" + std::to_string(c) + "_det" + std::to_string(r / 8) + "_m0";
            } else {
                // Row 3 is LED 6 in `kLedMap`, so class 2 reads "fingerprint_led6_class2" into
                // index 3 * 8 + 2 = 26.
                suffix = std::to_string(kLedMap[r]) + "_class" + std::to_string(c);
            }
            fit.readInto("fingerprint_led" + suffix, m_fingerprints[r * classes + c]);
            fit.readInto("stddev_led" + suffix, deviations[r * classes + c]);
        }
    }
    (void)fitSetFingerprints(*m_fit, m_fingerprints, m_fitChannelCount, classes);
    (void)fitSetDeviations(*m_fit, deviations, m_fitChannelCount, classes);
    m_yellowSubstanceMode = false;
    for (int c = 0; c < classes; ++c) {
        unsigned use = 0, ys = 0;
        fit.readInto("useforfit" + std::to_string(c), use);
        fit.readInto("isys" + std::to_string(c), ys);
        m_useForFit[c] = static_cast<std::int32_t>(use);
        m_isYellowSubstance[c] = static_cast<std::int32_t>(ys);
        // One class that is both fitted and marked as yellow substance is enough to switch the
        // mode on.
        if (use && ys && (capabilities & 0x80u)) m_yellowSubstanceMode = true;
    }
    (void)fitSetClassMask(*m_fit, m_useForFit, classes);
    // The mode selects the names of both offset tables, so this has to follow the class loop.
    const std::string prefix = m_yellowSubstanceMode ? "offset_ys_led" : "offset_led";
    const std::string fmPrefix = m_yellowSubstanceMode ? "fmoffset_ys_led" : "fmoffset_led";
    const int offsetCount = m_nequira ? 16 : 8;
    // Offsets are stored by LED, not by fit row: 8 are read even when 5 or 6 channels are fitted.
    // With two detectors entry 11 has the suffix "3_det1_m0".
    for (int ch = 0; ch < offsetCount; ++ch) {
        const std::string suffix =
            m_nequira ? std::to_string(ch % 8) + "_det" + std::to_string(ch / 8) + "_m0" : std::to_string(ch);
        fit.readInto(prefix + suffix, m_offsets[ch]);
        fit.readInto(fmPrefix + suffix, m_fmOffsets[ch]);
    }
    for (int l = 0; l < 8; ++l) {
        // Offset 0 and gradient 1 leave a transmission unchanged. Setting them first keeps the
        // calibration of an earlier set from lasting into this one.
        m_transOffsets[l] = 0;
        m_transGradients[l] = 1;
        fit.readInto("transoffset_led" + std::to_string(l), m_transOffsets[l]);
        fit.readInto("transgradient_led" + std::to_string(l), m_transGradients[l]);
    }
    return true;
}

double AnalyserFit::transmissionFactor(const Measurement& m, int led) const {
    // Expects the transmission as corrected by `fitSignals`. A value of 100 gives factor 1; with a
    // coefficient of 0.01 a value of 80 gives exp(0.2), about 1.22. LED 5 is exempt from the
    // correction.
    return led == 5 ? 1.0 : std::exp(m_transCoeff * (100.0 - m.transmission[led]));
}

void AnalyserFit::fitSignals(Measurement& m) {
    const int channels = m_fitChannelCount;
    const bool sixteen = channels == 16;
    for (int l = 0; l < 8; ++l) {
        // Must come before the signal loop, whose factors use these values. NaN becomes 100, hence
        // factor 1, without the calibration. The values are written back, so a second run on the
        // same measurement would correct them twice.
        m.transmission[l] = std::isnan(m.transmission[l]) ? 100.0 : (m.transmission[l] - m_transOffsets[l]) * m_transGradients[l];
    }
    for (int ch = 0; ch < 16; ++ch) m.fSignals[ch] = (m.fSignals[ch] - m_offsets[ch]) * transmissionFactor(m, ch % 8);
    double vector[16] = {};
    // Packs the signals from LED order into the engine's row order: 5 channels take the signals 2,
    // 3, 4, 6 and 7.
    for (int r = 0; r < channels; ++r) vector[r] = m.fSignals[sixteen ? r : kLedMap[r]];
    // The results overwrite the signals, so after a successful fit an index into `fSignals` means
    // a class and no longer a channel.
    if (fitSetMeasurement(*m_fit, vector, channels) && fitSolve(*m_fit, 3, 1)) {
        (void)fitGetResults(*m_fit, m.fSignals, classCount());
    }
}

void AnalyserFit::yellowSubstanceShare(const Measurement& m, double share[16], std::int32_t mask[12]) const {
    const int classes = classCount();
    const int channels = m_fitChannelCount;
    const bool sixteen = channels == 16;
    // Outside yellow-substance mode this copy is the whole result, and `share` keeps the zeros the
    // caller passed in.
    std::copy(m_useForFit, m_useForFit + classes, mask);
    if (!m_yellowSubstanceMode) return;
    for (int c = 0; c < classes; ++c) {
        if (!m_useForFit[c] || !m_isYellowSubstance[c]) continue;
        // The class leaves the Fm fit because its part is subtracted from the records instead.
        mask[c] = 0;
        for (int r = 0; r < channels; ++r) {
            const int led = sixteen ? r % 8 : kLedMap[r];
            const int pos = sixteen ? r : kLedMap[r];
            // Fingerprint times class value is the class's part of a transmission-corrected
            // signal. Dividing by the factor returns it to the scale of the Fm records, which get
            // no such correction: 2 * 3 / 1.2 = 5. Several classes add up.
            share[pos] += m_fingerprints[r * classes + c] * m.fSignals[c] / transmissionFactor(m, led);
        }
    }
}

std::vector<float> AnalyserFit::fmMatrix(const std::vector<float>& raw, std::size_t n, const double share[16]) const {
    const int channels = m_fitChannelCount;
    const bool sixteen = channels == 16;
    const int perRecord = sixteen ? 16 : 8;
    std::vector<float> matrix(n * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < n; ++i) {
        for (int r = 0; r < channels; ++r) {
            const int p = sixteen ? r : kLedMap[r];
            // With 8 values per record and 5 channels, record 2 and row 3 read raw[2 * 8 + 6] =
            // raw[22] and fill matrix[2 * 5 + 3] = matrix[13]. A raw value of -120 with offset 20
            // gives 100, and a share of 5 leaves 95.
            double v = -raw[i * static_cast<std::size_t>(perRecord) + static_cast<std::size_t>(p)] - m_fmOffsets[p];
            if (m_yellowSubstanceMode) v -= share[p];
            matrix[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(r)] = static_cast<float>(v);
        }
    }
    return matrix;
}

std::string AnalyserFit::fmMaxima(const Measurement& m, std::vector<float>& matrix, std::size_t n,
                                  const double share[16], std::int32_t mask[12]) {
    const int classes = classCount();
    const int channels = m_fitChannelCount;
    const bool sixteen = channels == 16;
    if (!m_fmDataMax) m_fmDataMax = std::make_unique<CFmDataMax>();
    double classMax[12] = {};
    double channelMax[16] = {};
    FmDataMaxParams input;
    // From 1000299 records on the first 999999 are left out, so at least 300 remain; shorter
    // blocks are used whole. Pointer and sample count have to move by the same number of records.
    const std::size_t skip = n >= 1000299 ? 999999 : 0;
    input.data = matrix.data() + skip * static_cast<std::size_t>(channels);
    input.sampleCount = static_cast<int>(n - skip);
    input.channelCount = channels;
    input.resultCount = classes;
    input.fit = m_fit.get();
    input.rate = static_cast<float>(m.fmHeaderValue);
    input.trimPercent = 10;
    // Milliseconds become seconds: 250 gives 0.25.
    input.windowTime = static_cast<float>(m.fmIntegrationMs / 1000.0);
    input.windowSpacing = 0.025f;
    input.results = classMax;
    input.channelMax = sixteen ? channelMax : nullptr;
    (void)fitSetClassMask(*m_fit, mask, classes);
    // The engine holds the Fm mask from here on. No path may leave before `m_useForFit` is set
    // again, or the next F fit would run without the yellow-substance classes.
    std::string part;
    if (m_fmDataMax->calculate(&input)) {
        part = "C18";
        for (int c = 0; c < classes; ++c) part += " " + numberG15(-classMax[c]);
        if (sixteen) {
            part += " C19";
            // `fmMatrix` took the share off every channel, so it is added back here: a maximum of
            // 95 with a share of 5 is written as 100.
            for (int ch = 0; ch < 16; ++ch) part += " " + numberG15(channelMax[ch] + share[ch]);
        }
    }
    (void)fitSetClassMask(*m_fit, m_useForFit, 12);
    return part;
}

std::string AnalyserFit::calcFM(Measurement& m, const std::vector<CommentEntry>& comments, int fmDump,
                                std::string* dumpError) {
    if (m.fmData.empty()) return {};
    // Frees the block on every exit from here on, exceptions included. The swap gives the memory
    // back, which `clear` need not do. A second call with the same measurement finds no data and
    // returns an empty text.
    struct Release {
        std::vector<unsigned char>& data;
        ~Release() { std::vector<unsigned char>().swap(data); }
    } release{m.fmData};
    if (!m_fit) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcFM", "Cannot calc fm result without fit instance");
        return {};
    }
    fitSignals(m);
    double share[16] = {};
    std::int32_t mask[12] = {};
    yellowSubstanceShare(m, share, mask);
    const int channels = m_fitChannelCount;
    const int perRecord = channels == 16 ? 16 : 8;
    // The integer division drops an incomplete last record: at 8 floats, 32 bytes, per record, 100
    // bytes give 3 records.
    const std::size_t n = m.fmData.size() / (static_cast<std::size_t>(perRecord) * sizeof(float));
    std::vector<float> raw(n * static_cast<std::size_t>(perRecord));
    // Copying avoids reading floats through a byte buffer, which the aliasing rules forbid.
    std::memcpy(raw.data(), m.fmData.data(), raw.size() * sizeof(float));
    // Runs before `fmMatrix`, so the file shows the values as received. A failed dump is reported,
    // but the calculation goes on.
    if (fmDump > 0) {
        std::string why;
        if (!writeFmDump(raw.data(), static_cast<int>(n), channels, comments, &why)) {
            ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcFM", "Fm dump not written: " + why);
            if (dumpError) *dumpError = why;
        }
    }
    std::vector<float> matrix = fmMatrix(raw, n, share);
    return fmMaxima(m, matrix, n, share, mask);
}

bool writeFmDump(const float* records, int recordCount, int channels, const std::vector<CommentEntry>& comments,
                 std::string* error) {
    // 5 or 6 fitted channels still mean 8 values per record.
    const int columns = channels == 16 ? 16 : 8;
    const std::string path = getUserDataDir() + (columns == 16 ? "nqu_fmdump.txt" : "mnd_fmdump.txt");
    std::ostringstream block;
    // The numbers follow the user's locale, for instance with a decimal comma. `std::locale("")`
    // throws when the environment names an unknown locale; the classic one then takes over.
    try {
        block.imbue(std::locale(""));
    } catch (const std::exception&) {
        block.imbue(std::locale::classic());
    }
    block << std::setprecision(6);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    (void)localtime_r(&now, &local);
    char stamp[32];
    (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    block << "\r\n" << stamp << "\r\n";
    for (const CommentEntry& c : comments) {
        if (c.name == "UNDEF" || c.value.isNull()) continue;
        const std::string text = c.value.getAsString("");
        if (!text.empty()) block << text << "\r\n";
    }
    for (int i = 0; i < recordCount; ++i) {
        for (int k = 0; k < columns; ++k) block << (k ? "\t" : "") << records[i * columns + k];
        block << "\r\n";
    }
    const std::string text = block.str();
    // The block is complete in memory by now, so a single write appends it at the end of the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    // LOCK_NB fails at once instead of holding up the measurement behind another writer. Closing
    // the descriptor releases the lock.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!ok && error) *error = path + ": in use by another writer";
    if (ok) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        // Success needs the full length written and flushed by `fsync`; a short write counts as a
        // failure.
        ok = written == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        if (!ok && error) *error = path + ": " + std::strerror(errno);
    }
    ::close(fd);
    return ok;
}
