/*
 * Turns the raw values of a two-detector analyser into one result row per measurement, with a
 * second fit for the pigment distribution. loadParameters fills m_data and the fit engine,
 * calculate runs the standard steps, then arms the engine with a changed fingerprint and mask,
 * repeats the fits of F, F0 and Fm, and restores the standard state. The repeated fits overwrite
 * some concentrations before the cell counts and alarms are calculated. A phycocyanin ratio found
 * on channel 1 travels through the event to a measurement on channel 2. With debug logging on,
 * each measurement also writes a line to a dump file opened in beginRun and closed in endRun.
 */
#include "devices/kit/ZynResultModelCalculatorNQU.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>
#include <locale>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "devices/kit/AnalyserSteps.h"
#include "calc/CalcDataModel.h"
#include "calc/ParameterSetReader.h"
#include "model/DataEvent.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kRows = NQUCalcData::rows;
constexpr int kLeds = NQUCalcData::leds;
constexpr int kClasses = NQUCalcData::classes;
// Key under which the event carries the ratio from a channel 1 measurement to the next one;
// calculate reads it and endMeasurement writes it.
const char* const kRatioKey = "channel1freepcratio";
const char* const kClassName = "ZynResultModelCalculatorNQU";
const char* const kRearmFunction = "cpd_rearm_fit";  // the log lines of the re-fit's arming

std::string notCached(const std::string& set) {
    return "ParameterSet '" + set + " für den angeforderten Zeitraum nicht gecached': ";
}

// "led<l>_<kind>_det<d>" of LED row r, e.g. "led0_f_det0".
std::string rowColumn(const char* prefix, int r, const char* infix, const char* suffix = "") {
    // Rows run through the LEDs of detector 0 first, then those of detector 1, so row kLeds is LED
    // 0 on detector 1. With the infix "_class2_det" and the suffix "_m0", row 0 becomes
    // "fingerprint_led0_class2_det0_m0".
    return prefix + std::to_string(r % kLeds) + infix + std::to_string(r / kLeds) + suffix;
}

// A number stored as a double and truncated into `field`; left as it is when the set lacks it.
template <class Field>
void readWhole(const ParameterSetReader& set, const std::string& name, Field& field) {
    double v = 0.0;
    // Truncation goes towards zero: 2.9 is stored as 2. The field is assigned just when the read
    // succeeds, so a default set earlier survives.
    if (set.readInto(name, v)) field = static_cast<Field>(std::trunc(v));
}

// A number as the log lines show it.
std::string num(double v) { return Variant(v).getAsString("n/a"); }

std::string joined(const double* values, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? ", " : "") + num(values[i]);
    return s;
}

bool debugEnabled() { return LoggerInterface::getInstance()->isEnabled(LoggerInterface::DBG); }

// The measurement time as the dump shows it: UTC wall clock, clamped to 1970..2038.
std::string dumpTime(double t) {
    t = std::min(std::max(t, 25569.0), 50406.0);
    // Days since 1970 become seconds, and the added 0.5 rounds to the nearest second before the
    // cast cuts off the fraction: 25569.5 gives 43200, shown as 12:00:00.
    const auto seconds = static_cast<std::time_t>((t - 25569.0) * 86400.0 + 0.5);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The user's own number format for the dump; the classic one when the system has none.
std::locale userLocale() {
    try {
        return std::locale("");
    } catch (const std::exception&) {
        return std::locale::classic();
    }
}

}  // namespace

ZynResultModelCalculatorNQU::ZynResultModelCalculatorNQU()
    : ZynResultModelCalculator({"NQUResultCalculator", kClassName, acceptedUnitTypes(), firstResultList(), 6,
                                errorCode(ImportError::ConcentrationCalculation)}) {}

const std::vector<std::string>& ZynResultModelCalculatorNQU::acceptedUnitTypes() {
    static const std::vector<std::string> codes = analyserUnitTypes(units::AnalyserResults::TwoDetector);
    return codes;
}

std::string ZynResultModelCalculatorNQU::firstResultList() {
    return "Result" + std::string(units::find(acceptedUnitTypes().front())->listCode) + "List";
}

void ZynResultModelCalculatorNQU::setUnitNames(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    // Another unit type leaves the names as they are.
    if (!unit || unit->analyserResults != units::AnalyserResults::TwoDetector) return;
    const std::string list(unit->listCode);
    // From here on m_unitType, the flags, the set names and the result list belong together; the
    // early return above leaves all of them on the previous unit. The initialisers of m_names
    // follow the field order of its type.
    m_unitType = unitType;
    m_alarms = unit->alarmSet;
    m_channel = unit->resultChannels;
    const std::string& c = unitType;
    m_names = {c + "_measurement", c + "_common",  c + "_process", c + "_fit", c + "_turbidity",
               c + "_pigmentdistribution", c + "_alarm", "RawData" + list + "List", "Result" + list + "List"};
    setResultList(m_names.resultList);
}

void ZynResultModelCalculatorNQU::log(std::uint32_t module, const char* function, const std::string& text) const {
    LoggerInterface* logger = LoggerInterface::getInstance();
    // Callers have already built the text when the level is tested here, so this test saves the
    // output but not the formatting.
    if (logger->isEnabled(module)) {
        logger->log(kClassName, 0, module, std::string(kClassName) + "::" + function, text);
    }
}

// Guards the uses of the dump stream: it exists from beginRun to endRun, and the level is asked
// anew at each call because it may change during a run.
bool ZynResultModelCalculatorNQU::dumping() const { return m_data.psiiDump && debugEnabled(); }

void ZynResultModelCalculatorNQU::beginEvent() {
    // The engine is initialised once and reused, so what was last set in it stays in force until a
    // fit set or a re-fit replaces it.
    if (!m_data.fitEngine) {
        m_data.fitEngine = std::make_unique<FitEngine>();
        fitInit(*m_data.fitEngine);
    }
}

void ZynResultModelCalculatorNQU::beginRun() {
    m_data.ysOffsets = false;
    if (!m_data.psiiDump) {
        m_data.psiiDump = std::make_unique<std::ostringstream>();
        // The locale belongs to the stream, so the numbers of the whole run use the user's decimal
        // sign; emptying the stream between measurements does not change it.
        m_data.psiiDump->imbue(userLocale());
    }
    if (debugEnabled() && currentEvent()) {
        // Appended beside the database; a file that cannot be opened means no dump.
        const std::filesystem::path db(currentEvent()->getDBPath());
        // Binary mode keeps the "\r\n" of endMeasurement as written on every platform, and append
        // mode keeps the lines of earlier runs.
        m_dumpFile.open(db.parent_path() / "PSIIdump.txt", std::ios::out | std::ios::app | std::ios::binary);
    }
}

void ZynResultModelCalculatorNQU::endRun() {
    if (m_dumpFile.is_open()) m_dumpFile.close();
    // Drops the error state that a failed open leaves behind, so that the next run starts with a
    // usable stream object.
    m_dumpFile.clear();
    m_data.psiiDump.reset();
}

// The order of the sets matters: the common set supplies the capability bits for the fit set, and
// the pigment distribution set copies a column of the fingerprints that the fit set has just
// loaded.
void ZynResultModelCalculatorNQU::loadParameters(CalcDataModelInterface& model, double pst,
                                                 const std::string& unitName) {
    NQUCalcData& d = m_data;
    const Names& n = m_names;
    d.clearParameters();
    if (const DataTable* t = lookupSet(model, pst, n.measurementSet, unitName, notCached(n.measurementSet))) {
        ParameterSetReader(*t).readInto("transcoeff", d.transCoeff);
    }
    unsigned int capabilities = 0;
    // The same text for every unit type.
    if (const DataTable* t = lookupSet(model, pst, n.commonSet, unitName, notCached("nqu_common"))) {
        ParameterSetReader(*t).readInto("capabilities", capabilities);
    }
    if (const DataTable* t = lookupSet(model, pst, n.processSet, unitName, notCached(n.processSet))) {
        ParameterSetReader(*t).readInto("minfgenty", d.minFGenty);
    }
    if (const DataTable* t = lookupSet(model, pst, n.fitSet, unitName, notCached(n.fitSet))) {
        loadFitSet(ParameterSetReader(*t), capabilities);
    }
    // The pigment distribution and alarm sets are asked from the cache directly, so their absence
    // passes without the text the other sets give.
    if (const DataTable* t = model.getCachedDaObDataParaSet(pst, n.pigmentDistributionSet, 0, unitName)) {
        loadPigmentDistributionSet(ParameterSetReader(*t));
    }
    if (m_alarms) {
        if (const DataTable* t = model.getCachedDaObDataParaSet(pst, n.alarmSet, 0, unitName)) {
            loadAlarmSet(ParameterSetReader(*t));
        }
    }
    if (const DataTable* t = lookupSet(model, pst, n.turbiditySet, unitName, notCached(n.turbiditySet))) {
        loadTurbiditySet(ParameterSetReader(*t));
    }
}

void ZynResultModelCalculatorNQU::loadFitSet(const ParameterSetReader& fit, unsigned int capabilities) {
    NQUCalcData& d = m_data;
    for (int l = 0; l < kLeds; ++l) {
        unsigned int wavelength = 0;
        if (!fit.readInto(indexedName("wavelength_led", l), wavelength)) continue;
        // LED numbers are kept counting from 1, which is why users subtract 1 and test with
        // validLed first: index 4 at 610 nm is stored as 5. If two LEDs share the wavelength, the
        // later one counts.
        if (wavelength == 610) d.led610 = l + 1;
        if (wavelength == 700) d.led700 = l + 1;
    }
    // A deviation that the set lacks is 0, like a missing fingerprint.
    double deviation[kRows][kClasses] = {};
    for (int r = 0; r < kRows; ++r) {
        for (int k = 0; k < kClasses; ++k) {
            const std::string cls = "_class" + std::to_string(k);
            fit.readInto(rowColumn("fingerprint_led", r, (cls + "_det").c_str(), "_m0"), d.fingerprint[r][k]);
            fit.readInto(rowColumn("stddev_led", r, (cls + "_det").c_str(), "_m0"), deviation[r][k]);
        }
    }
    FitEngine& engine = *d.fitEngine;
    (void)fitSetFingerprints(engine, &d.fingerprint[0][0], kRows, kClasses);
    (void)fitSetDeviations(engine, &deviation[0][0], kRows, kClasses);
    unsigned int useForFit[kClasses] = {};
    unsigned int isys[kClasses] = {};
    // Fills useForFit, isys and d.fitMask together. The marks are copied into m_data because
    // restoreStandardFit rebuilds the mask from useForFit after each pigment re-fit.
    const bool fittedYellow = readFitClassMarks(fit, kClasses, useForFit, isys, d.fitMask);
    for (int k = 0; k < kClasses; ++k) {
        d.useForFit[k] = static_cast<std::int32_t>(useForFit[k]);
        d.isys[k] = static_cast<std::int32_t>(isys[k]);
    }
    // The separate offsets need both a fitted class marked as yellow and capability bit 0x80;
    // otherwise the plain "offset_led" names are read below.
    d.ysOffsets = fittedYellow && (capabilities & 0x80u);
    (void)fitSetClassMask(engine, d.fitMask, kClasses);
    const char* offset = d.ysOffsets ? "offset_ys_led" : "offset_led";
    const char* f0Offset = d.ysOffsets ? "f0offset_ys_led" : "f0offset_led";
    for (int r = 0; r < kRows; ++r) {
        fit.readInto(rowColumn(offset, r, "_det", "_m0"), d.offset[r]);
        fit.readInto(rowColumn(f0Offset, r, "_det", "_m0"), d.f0Offset[r]);
    }
    for (int l = 0; l < kLeds; ++l) {
        // Offset 0 and gradient 1 are put in first, so they stand for an LED whose coefficients
        // the set lacks.
        d.transOffset[l] = 0.0;
        d.transGradient[l] = 1.0;
        fit.readInto(indexedName("transoffset_led", l), d.transOffset[l]);
        fit.readInto(indexedName("transgradient_led", l), d.transGradient[l]);
    }
    analyser::readCellFactors(d, fit);
}

void ZynResultModelCalculatorNQU::loadPigmentDistributionSet(const ParameterSetReader& set) {
    NQUCalcData& d = m_data;
    set.readInto("cyano_pigment_distribution", d.cyanoPigmentDistribution);
    set.readInto("min_amount_cyano_percent", d.minAmountCyanoPercent);
    set.readInto("min_fmf0_signal_difference", d.minFmF0SignalDifference);
    // The class indices count from 1; validClass has to accept one before index - 1 may be used as
    // a column.
    readWhole(set, "cyano_index", d.cyanoIndex);
    readWhole(set, "cyanopsii_index", d.cyanoPsiiIndex);
    readWhole(set, "unbound_phycocyanin_index", d.unboundPhycocyaninIndex);
    readWhole(set, "pcps_index", d.pcPsIndex);
    if (NQUCalcData::validClass(d.cyanoPsiiIndex)) {
        // Keeps the standard column aside, since armFlexibleFingerprint may overwrite it in
        // d.fingerprint. restoreStandardFit copies it back and the flexible column is scaled from
        // it.
        for (int r = 0; r < kRows; ++r) d.cyanoPsiiStdFingerprint[r] = d.fingerprint[r][d.cyanoPsiiIndex - 1];
    }
}

void ZynResultModelCalculatorNQU::loadAlarmSet(const ParameterSetReader& set) {
    NQUCalcData& d = m_data;
    set.readInto("alarm_limit_total", d.alarmLimitTotal);
    readWhole(set, "alarm_enable_total", d.alarmEnableTotal);
    for (int k = 0; k < kClasses; ++k) {
        set.readInto(indexedName("alarm_limit_class", k), d.alarmLimitClass[k]);
        readWhole(set, indexedName("alarm_enable_class", k), d.alarmEnableClass[k]);
    }
    readWhole(set, "alarm_enable_freepc", d.alarmEnableFreePc);
    readWhole(set, "min_amount_unboundpc", d.minAmountUnboundPc);
}

void ZynResultModelCalculatorNQU::loadTurbiditySet(const ParameterSetReader& set) {
    NQUCalcData& d = m_data;
    d.turbidityOffset = 0.0;
    set.readInto("turbidity_offset", d.turbidityOffset);
    d.turbidityGradient = 0.0;
    set.readInto("turbidity_gradient", d.turbidityGradient);
    for (int r = 0; r < kRows; ++r) {
        // NaN marks a row without coefficients, which a 0 could not be told apart from a stored 0.
        d.turbidityCompensationA[r] = kNaN;
        d.turbidityCompensationB[r] = kNaN;
        set.readInto(rowColumn("turbidity_compensation_a_led", r, "_det"), d.turbidityCompensationA[r]);
        set.readInto(rowColumn("turbidity_compensation_b_led", r, "_det"), d.turbidityCompensationB[r]);
    }
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorNQU::calculate(const MeasurementValueSource& source,
                                                                         bool hasParameterSet, ResultRow& row) {
    NQUCalcData& d = m_data;
    if (d.psiiDump) {
        // str empties the text and clear resets the error flags; both are needed to reuse the
        // stream for the next measurement.
        d.psiiDump->str("");
        d.psiiDump->clear();
    }
    // Starts the measurement's dump line; the re-fits append tab-separated fields and
    // endMeasurement ends it.
    if (dumping()) *d.psiiDump << dumpTime(currentTime());

    const std::string& raw = m_names.rawDataList;
    for (int r = 0; r < kRows; ++r) {
        d.rawF[r] = source(raw, rowColumn("led", r, "_f_det"), kNaN);
        d.rawF0[r] = source(raw, rowColumn("led", r, "_f0_det"), kNaN);
        d.rawFm[r] = source(raw, rowColumn("led", r, "_fm_det"), kNaN);
    }
    for (int k = 0; k < kClasses; ++k) {
        d.rawConcFm[k] = source(raw, indexedName("raw_conc", k, "_fm"), kNaN);
        // Cleared because m_data outlives the measurement: without F0 or Fm data the steps must
        // not find the previous concentrations.
        d.concF0[k] = kNaN;
        d.concFm[k] = kNaN;
    }
    for (int l = 0; l < kLeds; ++l) d.rawTrans[l] = source(raw, indexedName("led", l, "_trans"), kNaN);
    const double channel = m_channel ? source(raw, "raw_channel", kNaN) : kNaN;
    // The channel of the free-phycocyanin alarm.
    d.channel = (m_alarms && !std::isnan(channel)) ? static_cast<std::int32_t>(std::trunc(channel)) : -1;
    // Reset for each measurement so that a ratio from an earlier one is not handed on. A channel 2
    // measurement fetches the stored ratio; an entry that is not a number becomes NaN and leads to
    // no comparison.
    m_channel1FreePcRatio = kNaN;
    if (d.alarmEnableFreePc != 0 && d.channel == 2 && currentEvent()) {
        m_channel1FreePcRatio = Variant(currentEvent()->getValue(kRatioKey)).getAsDouble(kNaN);
    }
    // -1 means not judged; cpd_calcpd sets 0 or 1 when it can compare the two channels.
    d.freePcAlarm = -1;
    if (!hasParameterSet) return Outcome::NoRow;

    // A failing step fails the event; the following steps still run.
    bool ok = m_trans.calc(&d, row);
    // The step stands left of the && so that it runs after an earlier failure too.
    ok = m_turbCorr.calc(&d, row) && ok;
    ok = m_conc.calc(&d, row) && ok;
    ok = m_concX.calc(&d, row) && ok;
    ok = m_genty.calc(&d, row) && ok;
    (void)cpd_rearm_fit(false);
    // The three re-fits must stay between the arming and the restoring call, since they use the
    // changed fingerprints and mask. F0 comes before Fm because the Fm step calculates a yield
    // from both.
    ok = cpd_calcpd(row) && ok;
    ok = cpd_calcpd_f0(row) && ok;
    ok = cpd_calcpd_fm_genty(row) && ok;
    (void)cpd_rearm_fit(true);
    // Placed after the re-fits so that cell counts and alarms work with the overwritten
    // concentrations.
    ok = m_cellCounts.calc(&d, row) && ok;
    if (m_alarms) ok = m_alarm.calc(&d, row) && ok;
    if (m_channel) row.emplace_back("channel", Variant(channel));
    return ok ? Outcome::Write : Outcome::Failed;
}

void ZynResultModelCalculatorNQU::endMeasurement() {
    NQUCalcData& d = m_data;
    d.freePcAlarm = -1;
    if (d.alarmEnableFreePc != 0 && currentEvent()) {
        // A ratio is stored after channel 1 alone. Any other measurement overwrites the entry, so
        // a ratio serves the directly following measurement: channel 1 stores 0.30, channel 2
        // compares with it, and its own end removes it.
        const bool handOver = d.channel == 1 && !std::isnan(m_channel1FreePcRatio);
        currentEvent()->setValue(kRatioKey, handOver ? Variant(m_channel1FreePcRatio).getAsString() : "");
    }
    if (dumping() && m_dumpFile.is_open()) {
        *d.psiiDump << "\r\n";
        // Written and flushed per measurement, so completed lines are on their way to the file
        // even if the run ends early.
        m_dumpFile << d.psiiDump->str();
        m_dumpFile.flush();
    }
}

// --- pigment-distribution re-fit ---

bool ZynResultModelCalculatorNQU::cpd_rearm_fit(bool restore) {
    if (restore) return restoreStandardFit();
    // The mask is changed whether or not the flexible fingerprint is wanted; without it the re-fit
    // runs with the standard column. The return value tells which of the two was armed.
    const bool valid = flexibleFingerprintWanted();
    armFlexibleFingerprint(valid);
    maskForPigmentRefit();
    return valid;
}

bool ZynResultModelCalculatorNQU::restoreStandardFit() {
    NQUCalcData& d = m_data;
    FitEngine& engine = *d.fitEngine;
    // The standard fits of the following measurements get the set's mask back, also when
    // there is no cyano-PSII column to restore.
    const bool psii = NQUCalcData::validClass(d.cyanoPsiiIndex);
    if (psii) {
        // Puts back just the one column that the arming may have replaced, then sends the whole
        // matrix, as the engine takes the fingerprints in one piece.
        const int c = d.cyanoPsiiIndex - 1;
        for (int r = 0; r < kRows; ++r) d.fingerprint[r][c] = d.cyanoPsiiStdFingerprint[r];
        (void)fitSetFingerprints(engine, &d.fingerprint[0][0], kRows, kClasses);
    } else {
        log(LoggerInterface::WARN, kRearmFunction, "cannot restore cyano-psII fingerprint: class is not set");
    }
    // Undoes maskForPigmentRefit; without this the next measurement's standard fits would run with
    // the classes of the re-fit.
    for (int k = 0; k < kClasses; ++k) d.fitMask[k] = d.useForFit[k];
    (void)fitSetClassMask(engine, d.fitMask, kClasses);
    return psii;
}

bool ZynResultModelCalculatorNQU::flexibleFingerprintWanted() {
    NQUCalcData& d = m_data;
    const char* const function = kRearmFunction;
    // May be -1 when no class is set; it is used as an index just inside the validClass branch.
    const int y = d.cyanoIndex - 1;
    bool valid = false;
    if (d.cyanoPigmentDistribution) {
        if (NQUCalcData::validClass(d.cyanoIndex)) {
            if (std::isnan(d.minAmountCyanoPercent)) {
                valid = true;
                log(LoggerInterface::WARN, function,
                    "CPD is enabled but minimum cyano conc. is not set; assuming valid concentration.");
            } else {
                // The cyano share must lie above the minimum: with a total of 50 and 10 percent
                // the limit is 5, so 5.1 passes and 5 does not. A NaN on either side also counts
                // as not reached.
                valid = d.concTotal * d.minAmountCyanoPercent / 100.0 < d.concF[y];
                if (!valid) log(LoggerInterface::DBG, function, "minimum cyano conc. NOT reached");
            }
            // Asked just with the free-phycocyanin alarm off, because that is the case in which
            // the flexible column is built from Fm - F0.
            if (valid && d.alarmEnableFreePc == 0) valid = signalDifferenceReached();
        } else {
            log(LoggerInterface::WARN, function, "CPD is enabled but cyano class is not set.");
        }
    } else {
        log(LoggerInterface::DBG, function, "CPD is disabled, flexi cyano-psII not calculated.");
    }
    // Without a valid cyano-PSII class there is no column to replace, so arming stops here before
    // the class is used as an index.
    if (valid && !NQUCalcData::validClass(d.cyanoPsiiIndex)) {
        valid = false;
        log(LoggerInterface::WARN, function, "CPD is enabled but cyano-psII class is not set.");
    }
    if (valid && d.alarmEnableFreePc == 0) {
        // Equal Fm and F0 at 610 nm give no variable fluorescence to scale by: no flexible column.
        const int L = d.led610 - 1;
        const double variable = d.rawFm[L] - d.rawF0[L];
        if (variable == 0.0 || !std::isfinite(d.cyanoPsiiStdFingerprint[L] / variable)) valid = false;
    }
    return valid;
}

bool ZynResultModelCalculatorNQU::signalDifferenceReached() {
    NQUCalcData& d = m_data;
    const char* const function = kRearmFunction;
    // Calculated before led610 is tested but used as an index just in the branches after that
    // test.
    const int L = d.led610 - 1;
    // Row 7 of F0 and class 7 of the Fm concentrations stand for the presence of all F0 and Fm
    // data; the F0 and Fm re-fits use the same test.
    if (std::isnan(d.rawF0[7]) || std::isnan(d.rawConcFm[7])) {
        log(LoggerInterface::WARN, function, "CPD is enabled but no fm/f0 data is available.");
    } else if (!NQUCalcData::validLed(d.led610)) {
        log(LoggerInterface::WARN, function, "CPD is enabled but cannot determine 610nm LED.");
    } else if (std::isnan(d.minFmF0SignalDifference)) {
        log(LoggerInterface::WARN, function,
            "CPD is enabled but minimum fm-f0 signal difference is not set; assuming valid signal "
            "difference.");
        return true;
    } else if (d.rawFm[L] - (d.rawF0[L] - d.f0Offset[L]) > d.minFmF0SignalDifference) {
        // The offset is taken off F0 alone: Fm 120, F0 30 and offset 10 give 120 - 20 = 100, which
        // has to exceed the minimum; an equal value is not enough.
        return true;
    } else {
        const std::string led = std::to_string(d.led610);
        log(LoggerInterface::DBG, function,
            "minimum fm-f0 signal difference NOT reached. fm[LED" + led + ",det1] is " + num(d.rawFm[L]) +
                ", f0[" + led + ",det1] is " + num(d.rawF0[L] - d.f0Offset[L]));
        log(LoggerInterface::DBG, function, "f0 is [" + joined(d.rawF0, kRows));
        log(LoggerInterface::DBG, function, "f0 offset is [" + joined(d.f0Offset, kRows));
        log(LoggerInterface::DBG, function, "fm is [" + joined(d.rawFm, kRows));
    }
    return false;
}

void ZynResultModelCalculatorNQU::armFlexibleFingerprint(bool valid) {
    NQUCalcData& d = m_data;
    const int c = d.cyanoPsiiIndex - 1;
    if (valid) {
        // With the free-phycocyanin alarm enabled the column is left as it stands, and the matrix
        // is sent to the engine unchanged.
        if (d.alarmEnableFreePc == 0) {
            const int L = d.led610 - 1;
            // Scales the measured Fm - F0 so that the 610 nm row of the first detector equals its
            // standard value. With a standard of 0.5 and a difference of 200 the factor is 0.0025;
            // a row with a difference of 80 becomes 0.2.
            const double factor = d.cyanoPsiiStdFingerprint[L] / (d.rawFm[L] - d.rawF0[L]);
            for (int r = 0; r < kRows; ++r) d.fingerprint[r][c] = (d.rawFm[r] - d.rawF0[r]) * factor;
            if (NQUCalcData::validLed(d.led700)) {
                // The 700 nm LED has one row per detector, kLeds apart, and both are taken out of
                // the flexible column.
                d.fingerprint[d.led700 - 1][c] = 0.0;
                d.fingerprint[d.led700 - 1 + kLeds][c] = 0.0;
            }
        }
        double column[kRows];
        for (int r = 0; r < kRows; ++r) column[r] = d.fingerprint[r][c];
        if (dumping()) {
            *d.psiiDump << "\tcyano-psII flexi fp";
            for (double v : column) *d.psiiDump << '\t' << v;
        }
        (void)fitSetFingerprints(*d.fitEngine, &d.fingerprint[0][0], kRows, kClasses);
        log(LoggerInterface::DBG, kRearmFunction,
            "flexi cyano-psII IS calculated. FP_flexi = [" + joined(column, kRows) + "]");
    } else {
        log(LoggerInterface::DBG, kRearmFunction, "flexi cyano-psII NOT calculated.");
        if (dumping()) {
            *d.psiiDump << "\tcyano-psII std. fp";
            for (int r = 0; r < kRows; ++r) {
                *d.psiiDump << '\t';
                // The tab is written even without a valid class, so the fields that follow keep
                // their position in the line.
                if (NQUCalcData::validClass(d.cyanoPsiiIndex)) *d.psiiDump << d.fingerprint[r][c];
            }
        }
    }
}

void ZynResultModelCalculatorNQU::maskForPigmentRefit() {
    NQUCalcData& d = m_data;
    // The re-fit replaces the cyano class by its parts: with cyano 3, cyano-PSII 5 and pc@ps 6,
    // entries 4 and 5 of the mask become 1 and entry 2 becomes 0. The other classes keep their
    // marks. The cyano entry is cleared last and so wins if two indices coincide.
    if (NQUCalcData::validClass(d.cyanoPsiiIndex)) d.fitMask[d.cyanoPsiiIndex - 1] = 1;
    if (NQUCalcData::validClass(d.pcPsIndex)) {
        d.fitMask[d.pcPsIndex - 1] = 1;
    } else {
        log(LoggerInterface::WARN, kRearmFunction, "CPD is enabled but pc@ps class is not set.");
    }
    if (NQUCalcData::validClass(d.cyanoIndex)) d.fitMask[d.cyanoIndex - 1] = 0;
    (void)fitSetClassMask(*d.fitEngine, d.fitMask, kClasses);
    std::string mask;
    for (int k = 0; k < kClasses; ++k) mask += (k ? ", " : "") + std::to_string(d.fitMask[k]);
    log(LoggerInterface::DBG, kRearmFunction, "used classes for CPD calculation = [" + mask + "]");
}

bool ZynResultModelCalculatorNQU::refit(const double* values, const char* function, const char* failure,
                                        const char* dumpLabel, double* results) {
    NQUCalcData& d = m_data;
    FitEngine& engine = *d.fitEngine;
    // If the engine refuses the values, the solve is not tried. On failure results stays untouched
    // and the callers return before overwriting, so the concentrations of the standard fit remain.
    if (!fitSetMeasurement(engine, values, kRows) || !fitSolve(engine, 3, 1)) {
        log(LoggerInterface::DBG, failure, "Cannot calculate result");
        return false;
    }
    fitGetResults(engine, results, kClasses);
    log(LoggerInterface::DBG, function, "CPD chisquare: " + num(fitGetChiSquare(engine)));
    if (dumping()) {
        *d.psiiDump << '\t' << dumpLabel;
        for (int k = 0; k < kClasses; ++k) *d.psiiDump << '\t' << results[k];
    }
    return true;
}

void ZynResultModelCalculatorNQU::overwrite(int cls, const char* logText, const char* suffix, double* conc,
                                            const double* results, ResultRow& row, const char* function) {
    // A class that is not configured is skipped silently, which lets the callers pass the indices
    // untested.
    if (!NQUCalcData::validClass(cls)) return;
    const int k = cls - 1;
    log(LoggerInterface::DBG, function, logText + num(conc[k]) + " new " + num(results[k]));
    // The log shows the fit's own value, while the stored one includes the correction factor: a
    // result of 2.0 with a factor of 1.5 is kept as 3.0 and goes into the row like that.
    conc[k] = results[k] * m_data.globalCorrFac;
    row.emplace_back(indexedName("conc", k, suffix), Variant(conc[k]));
}

bool ZynResultModelCalculatorNQU::cpd_calcpd(ResultRow& row) {
    NQUCalcData& d = m_data;
    const char* const function = "cpd_calcpd";
    double values[kRows];
    nquMeasurementVector(d, d.rawF, d.offset, values);
    double res[kClasses] = {};
    // Returning here also skips the channel comparison, so freePcAlarm stays at -1.
    if (!refit(values, function, function, "f result", res)) return false;
    overwrite(d.cyanoPsiiIndex, "CPD cyano-psII overwrite: old ", "_f", d.concF, res, row, function);
    overwrite(d.pcPsIndex, "CPD pc@ps overwrite: old ", "_f", d.concF, res, row, function);
    overwrite(d.unboundPhycocyaninIndex, "CPD unbound PC overwrite: old ", "_f", d.concF, res, row, function);

    const int c = d.cyanoPsiiIndex - 1;
    const int u = d.unboundPhycocyaninIndex - 1;
    if (d.alarmEnableFreePc != 0 && NQUCalcData::validClass(d.cyanoPsiiIndex) &&
        NQUCalcData::validClass(d.unboundPhycocyaninIndex) && d.concF[c] != 0.0 && (d.channel == 1 || d.channel == 2)) {
        // Unbound phycocyanin per cyano-PSII, formed from the concentrations just overwritten; the
        // condition above keeps the divisor from being 0.
        const double ratio = d.concF[u] / d.concF[c];
        if (d.channel == 1) {
            // Too little unbound phycocyanin gives no reference: with a minimum of 1 and a
            // concentration of 0.8 the ratio stays NaN, nothing is handed over and channel 2 is
            // not judged.
            if (d.minAmountUnboundPc <= d.concF[u]) m_channel1FreePcRatio = ratio;
        } else if (!std::isnan(m_channel1FreePcRatio)) {
            // The alarm needs a rise from channel 1 to channel 2: 0.30 followed by 0.36 gives 1,
            // while an equal or lower ratio gives 0.
            d.freePcAlarm = ratio > m_channel1FreePcRatio ? 1 : 0;
        }
    }
    return true;
}

bool ZynResultModelCalculatorNQU::cpd_calcpd_f0(ResultRow& row) {
    NQUCalcData& d = m_data;
    const char* const function = "cpd_calcpd_f0";
    // Missing F0 or Fm data is no failure: the step adds nothing and the event can still succeed.
    if (std::isnan(d.rawF0[7]) || std::isnan(d.rawConcFm[7])) return true;
    double values[kRows];
    nquMeasurementVector(d, d.rawF0, d.offset, values);  // the F offset, as the instrument's re-fit does
    double res[kClasses] = {};
    if (!refit(values, function, function, "f0 result", res)) return false;
    overwrite(d.cyanoPsiiIndex, "CPD cyano-psII F0 overwrite: old ", "_f0", d.concF0, res, row, function);
    overwrite(d.pcPsIndex, "CPD pc@ps F0 overwrite: old ", "_f0", d.concF0, res, row, function);
    overwrite(d.unboundPhycocyaninIndex, "CPD unbound PC F0 overwrite: old ", "_f0", d.concF0, res, row, function);
    return true;
}

bool ZynResultModelCalculatorNQU::cpd_calcpd_fm_genty(ResultRow& row) {
    NQUCalcData& d = m_data;
    const char* const function = "cpd_calcpd_fm_genty";
    if (std::isnan(d.rawF0[7]) || std::isnan(d.rawConcFm[7])) return true;
    double res[kClasses] = {};
    // The Fm values go to the engine as they were read, without the nquMeasurementVector step that
    // F and F0 pass through.
    if (!refit(d.rawFm, function, "cpd_calcpd_fm_fenty", "fm result", res)) return false;
    overwrite(d.cyanoPsiiIndex, "CPD cyano-psII Fm overwrite: old ", "_fm", d.concFm, res, row, function);
    overwrite(d.pcPsIndex, "CPD pc@ps Fm overwrite: old ", "_fm", d.concFm, res, row, function);
    if (NQUCalcData::validClass(d.unboundPhycocyaninIndex)) {
        log(LoggerInterface::DBG, function,
            "CPD unbound PC unused: new " + num(res[d.unboundPhycocyaninIndex - 1]));
    }
    overwrite(d.unboundPhycocyaninIndex, "CPD unbound PC Fm overwrite: old ", "_fm", d.concFm, res, row, function);
    if (NQUCalcData::validClass(d.cyanoPsiiIndex)) {
        const int c = d.cyanoPsiiIndex - 1;
        // Needs the concentrations of both re-fits, so cpd_calcpd_f0 has to run first. The yield
        // is kept as a fraction and put into the row as a percentage: 0.45 becomes 45.
        d.genty[c] = analyser::yield(d.concFm[c], d.concF0[c]);
        row.emplace_back(indexedName("genty", c), Variant(d.genty[c] * 100.0));
    }
    return true;
}
