/*
 * Turns the raw rows of two handheld unit types into result rows when a data event asks for it.
 * reload filters the event and opens the database; run then walks the raw rows of the event's time
 * range, gets name and value pairs from the derived class's resultOf and writes them in one
 * transaction. The "wd" calculator copies and scales the raw values. The "gw" calculator computes
 * concentrations from four LED signals with a calibration it keeps between rows, and falls back to
 * the raw result columns where that fails.
 */
#include "devices/handheld/HandheldCalculators.h"

#include <climits>
#include <cmath>
#include <new>
#include <optional>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/CalcDataModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ImportTransferFlag.h"
#include "services/Fortschrittsanzeige.h"

namespace {

constexpr int kCancelledCode = errorCode(ImportError::CalculationAborted);
constexpr int kFailedCode = errorCode(ImportError::RawDataCalculation);
constexpr int kStepTitle = 3;        // "Calculation of measurement results"
constexpr int kStepTextDataset = 5;  // "Calculating dataset %u of %u."
const char* const kCancelled = "Berechnung vom Benutzer abgebrochen.";
const char* const kNoRowForTime = "Es konnte kein Eintrag für die angeforderte Zeit gefunden werden: ";


// The cell value divided by `divisor`; unchanged when it is not numeric.
Variant scaled(const Variant& v, double divisor) {
    // NaN as the default tells a cell without a number from a real 0.
    const double d = v.getAsDouble(std::nan(""));
    return std::isnan(d) ? v : Variant(d / divisor);
}

std::string timeText(double time) { return Variant(time).getAsString("null"); }

}  // namespace

HandheldResultCalculator::HandheldResultCalculator(std::string name, std::string className, std::string unitType,
                                                   std::string resultList)
    : m_name(std::move(name)),
      m_className(std::move(className)),
      m_unitType(std::move(unitType)),
      m_resultList(std::move(resultList)) {}

HandheldResultCalculator::~HandheldResultCalculator() = default;

// Files the entry under the derived class's name, which is why the caller hands over its own line
// and function.
void HandheldResultCalculator::logLine(std::uint32_t module, int line, const std::string& function,
                                       const std::string& text) const {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(module)) log->log(m_className, line, module, function, text);
}

// Marks the event with addHandledBy once it is dealt with, so that a second delivery is not
// calculated again. Events of another unit type are left untouched for their own calculator.
void HandheldResultCalculator::reload(DataEvent* event) {
    if (!event) return;
    DataEvent& e = *event;
    const std::string function = m_className + "::reload";
    if (e.getUnitType() != m_unitType) return;
    // Comes before the check for handled events, so a cancel is reported even for an event that is
    // already marked.
    if (!ImportTransferFlag::isSet()) {
        logLine(LoggerInterface::STD, __LINE__, function, kCancelled);
        e.addHandledBy(m_name);
        e.reportError(kCancelledCode);
        return;
    }
    if (e.isHandledBy(m_name) || !e.hasFlags(DataEvent::TimeRange)) return;
    // A begin time of 0 gives no range to calculate, so the event counts as done without opening
    // the database.
    if (e.getBeginTime() == 0.0) {
        e.addHandledBy(m_name);
        return;
    }
    const std::string path = e.getDBPath();
    CZynImportModel writer;
    if (!writer.connect(path)) {
        logLine(LoggerInterface::WARN, __LINE__, function, "kann datenbank nicht öffenen: " + path);
        e.addHandledBy(m_name);
        return;
    }
    std::unique_ptr<CalcDataModel> model;
    // Calculators that work from the raw rows alone skip this second connection, and run then
    // passes a null model to resultOf.
    if (needsMeasurementModel()) {
        try {
            model = std::make_unique<CalcDataModel>();
        } catch (const std::bad_alloc&) {
            logLine(LoggerInterface::WARN, __LINE__, function, "Out of memory");
            return;
        }
        // The flag is asked again, so a cancel during the connect stops before the load.
        if (!model->connect(path) || !ImportTransferFlag::isSet()) {
            logLine(LoggerInterface::WARN, __LINE__, function, "Kann Datenbank nicht öffenen: " + path);
            e.addHandledBy(m_name);
            return;
        }
        model->load(m_unitType, e.getUnitName(), e.getBeginTime(), e.getEndTime());
    }
    run(e, writer, model.get());
    // Set after a failed run too: the error is in the event, and the same event is not tried
    // again.
    e.addHandledBy(m_name);
}

// All or nothing: either every result of the range is committed or none is. Exceptions from
// resultOf and from the writer are turned into an error code on the event.
void HandheldResultCalculator::run(DataEvent& e, CZynImportModel& writer, CalcDataModelInterface* model) {
    const std::string function = m_className + "::reload";
    const std::string unitName = e.getUnitName();
    const std::string path = e.getDBPath();
    std::unique_ptr<DataTable> raw = writer.getRawDataDaOb(unitName, e.getBeginTime(), e.getEndTime());
    // A null table counts as no rows, and the run then commits without having written anything.
    const int n = raw ? raw->getRowCount() : 0;
    // A single row is too short to show progress for, so the display stays null below two rows.
    FortschrittsanzeigeInterface* progress =
        (e.hasFlags(DataEvent::ShowProgress) && n > 1) ? e.getProgressDisplay() : nullptr;

    // Starts as true, so that an exception before the transaction has begun counts as a failure.
    bool failed = true;
    beginRun();
    std::optional<ImportRun> results;  // rolls back unless committed
    try {
        // The new ImportRun is tested for whether its transaction began. The throw is caught at
        // the end of this same try and leads to the common failure path.
        if (!results.emplace(writer)) {
            logLine(LoggerInterface::ERR, __LINE__, function,
                    "Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: " + path);
            YXO_THROW(function, "Es konnte keinen gültige Transaktion auf der Datenbank gestartet werden: " + path);
        }
        failed = false;
        if (progress) {
            progress->setRange(static_cast<unsigned>(n), 0);
            progress->setStep(kStepTitle);
        }
        NamedValueList pairs;
        for (int i = 0; i < n; ++i) {
            // Asked before each row, so a cancel takes effect between two rows, and the rows
            // already added are rolled back.
            if (!ImportTransferFlag::isSet()) {
                failed = true;
                logLine(LoggerInterface::STD, __LINE__, function, kCancelled);
                e.reportError(kCancelledCode);
                break;
            }
            if (progress) {
                progress->setPos(i + 1);
                progress->setStepText(kStepTextDataset, static_cast<unsigned>(i + 1), static_cast<unsigned>(n));
            }
            const double t = raw->getValue(i, "datetime").getAsDouble();
            pairs.clear();
            // False means that this row has no result, which is no failure: the others are still
            // stored.
            if (!resultOf(*raw, i, model, unitName, pairs)) continue;
            // A row the database refuses fails the event: the run is all or nothing.
            if (!writer.addData(unitName, t, m_resultList, pairs)) {
                failed = true;
                break;
            }
        }
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        // Destroying the run performs the rollback before the error is logged and reported.
        results.reset();
        logLine(LoggerInterface::WARN, __LINE__, function,
                "fehler bei der Berechnung der Results für unit : " + unitName + ",unittyp: " + e.getUnitType());
        e.reportError(kFailedCode);
    } else {
        try {
            (void)results->commit();  // the calculators' own writes start no further dispatch
        } catch (const std::exception&) {
            e.reportError(kFailedCode);
        }
    }
    if (progress) progress->resetPos();
}

// --- Wendrik

ZynResultModelCalculatorWD::ZynResultModelCalculatorWD()
    : HandheldResultCalculator("WDResultCalculator", "ZynResultModelCalculatorWD", "wd", "ResultWDList") {}

// Returns a reference to m_result, which the next call overwrites, so callers copy it. A time
// without a row throws, and run then rolls back the whole event.
const NamedValueList& ZynResultModelCalculatorWD::getWDResult(const DataTable& raw, double time) {
    m_result.clear();
    const int row = raw.findRow("DateTime", Variant(time), 0);
    if (row == DataTable::notFound) {
        const std::string text = kNoRowForTime + timeText(time);
        logLine(LoggerInterface::ERR, __LINE__, "ZynResultModelCalculatorWD::getWDResult", text);
        YXO_THROW("ZynResultModelCalculatorWD::getWDResult", text);
    }
    m_result.emplace_back("depth", raw.getValue(row, "raw_depth"));
    m_result.emplace_back("turb", raw.getValue(row, "raw_turb"));
    m_result.emplace_back("conc0", raw.getValue(row, "raw_conc0"));
    // Cell counts are stored in thousands: a raw 12500 becomes 12.5, and an empty cell stays
    // empty.
    m_result.emplace_back("cellcount0", scaled(raw.getValue(row, "raw_cellcount0"), 1000.0));
    m_result.emplace_back("conctotal", raw.getValue(row, "raw_conctotal"));
    m_result.emplace_back("cellcounttotal", scaled(raw.getValue(row, "raw_cellcounttotal"), 1000.0));
    m_result.emplace_back("longitude", raw.getValue(row, "raw_longitude"));
    m_result.emplace_back("latitude", raw.getValue(row, "raw_latitude"));
    return m_result;
}

bool ZynResultModelCalculatorWD::resultOf(const DataTable& raw, int row, CalcDataModelInterface*, const std::string&,
                                          NamedValueList& pairs) {
    pairs = getWDResult(raw, raw.getValue(row, "datetime").getAsDouble());
    return true;
}

// --- Gowrin

void GWCalibration::apply(const std::string& set, const DataTable& values) {
    // A name that is not in the table leaves `out` as it was, so the default of the field
    // survives.
    auto read = [&values](const std::string& name, double& out) {
        const int row = values.findRow("Name_CO_ParameterValue", Variant(name), 0);
        if (row != DataTable::notFound) out = values.getValue(row, "Value").getAsDouble();
    };
    // Cuts the fraction off, so 12.9 becomes 12. Unlike read, a missing name gives 0 here and not
    // the former value.
    auto readInt = [&read](const std::string& name, int& out) {
        double v = 0.0;
        read(name, v);
        out = static_cast<int>(std::trunc(v));
    };
    const auto digit = [](int d) { return std::to_string(d); };
    // Fills only the fields of the named set, so one calibration is built up by three calls, and
    // an unknown name changes nothing.
    if (set == "gw_calib") {
        for (int i = 0; i < 4; ++i) {
            readInt("calib_gowrin_background_black_led_" + digit(i), black[i]);
            readInt("calib_gowrin_background_white_led_" + digit(i), white[i]);
        }
        // Only LEDs 0 to 2 have correction coefficients. LED 3 supplies the reflection signal by
        // which they are corrected.
        for (int i = 0; i < 3; ++i) {
            read("corr_reflektioncoeff_a_led" + digit(i), reflA[i]);
            read("corr_reflektioncoeff_b_led" + digit(i), reflB[i]);
            read("corr_layercoeff_a_led" + digit(i), layerA[i]);
            read("corr_layercoeff_b_led" + digit(i), layerB[i]);
        }
    } else if (set == "gw_fit") {
        for (int k = 0; k < 3; ++k) {
            // The index order is class first and LED second, the reverse of the order in the
            // parameter name.
            for (int m = 0; m < 3; ++m) readInt("fingerprint_led" + digit(m) + "_class" + digit(k), fingerprint[k][m]);
        }
        read("global_corrfac", globalCorr);
        read("maxconc", maxConc);
    } else if (set == "gw_cellcount") {
        for (int k = 0; k < 3; ++k) {
            read("cellcountfactor_class" + digit(k), cellFactor[k]);
            cellFactor[k] = std::trunc(cellFactor[k]);
        }
    }
}

ZynResultModelCalculatorGW::ZynResultModelCalculatorGW()
    : HandheldResultCalculator("GWResultCalculator", "ZynResultModelCalculatorGW", "gw", "ResultGWList") {}

// Multiplies in 64 bits, so a large signal does not overflow, and cuts toward zero: 2 percent of
// 999 is 19.
int ZynResultModelCalculatorGW::percentOf(int a, int p) {
    return static_cast<int>(static_cast<long long>(a) * p / 100);
}

// Returns -1 when black and white are equal and there is no scale; calculate turns that into "no
// value". Below black it gives 0, above white more than 100. With x 600, black 100 and white 1100
// the result is 50.
int ZynResultModelCalculatorGW::reflectancePercent(int x, int black, int white) {
    if (white == black) return -1;
    const long long r = (static_cast<long long>(x) - black) * 100 / (static_cast<long long>(white) - black);
    return r < 0 ? 0 : static_cast<int>(r);
}

// Divides by e^(l*a) + l*b. With l = 0 the divisor is 1 and x stays the same; with l = 1000, a = 0
// and b = 0.001 it is 2, so 500 becomes 250. The shortened e and the float step before the cut
// belong to the result: a finer calculation could differ by one.
int ZynResultModelCalculatorGW::reflectionCorrection(int x, int l, double a, double b) {
    const double divisor = std::pow(2.71828182, l * a) + l * b;
    if (divisor == 0.0) return x;
    return static_cast<int>(static_cast<float>(x / divisor));
}

// Computes x / (b - a*x) in single precision, so the correction grows with the signal. With x =
// 1000, a = 0.0005 and b = 1 the divisor is 0.5 and the result 2000. A divisor of 0 leaves x
// unchanged.
int ZynResultModelCalculatorGW::layerCorrection(int x, double a, double b) {
    const float product = static_cast<float>(x * static_cast<float>(a));
    const float divisor = static_cast<float>(static_cast<float>(b) - product);
    if (divisor == 0.0f) return x;
    return static_cast<int>(static_cast<float>(x / divisor));
}

// The arguments are the matrix row by row: a b c, d e f, g h i. The products are formed in long
// double because three int factors can exceed the int range.
double ZynResultModelCalculatorGW::determinant(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    using L = long double;
    return static_cast<double>(L(a) * e * i + L(b) * f * g + L(c) * d * h - L(c) * e * g - L(b) * d * i -
                               L(a) * f * h);
}

bool ZynResultModelCalculatorGW::isInvalid(const GWMeasurement& m, const GWCalibration& c) {
    // The limit applies only when it lies between 0 and 100. concTotal is in hundredths, so a
    // maxConc of 50 rejects totals above 5000.
    if (c.maxConc > 0.0 && c.maxConc < 100.0 && m.concTotal > c.maxConc * 100.0) return true;
    for (int v : m.led) {
        if (v > 1500000) return true;
    }
    return false;
}

// When the smallest class is negative, it is set to 0 and the other two are scaled down or up by
// the percentages that best reproduce the signals `s`. The search runs first in steps of 10, then
// in steps of 1. Without a negative class nothing changes.
void ZynResultModelCalculatorGW::correctNegativeClass(const int s[3], int conc[3], const int fp[3][3]) {
    int idx = 0;
    for (int k = 1; k < 3; ++k) {
        if (conc[k] < conc[idx]) idx = k;
    }
    if (conc[idx] >= 0) return;
    conc[idx] = 0;
    // For each class set to 0, the two that remain.
    static const int pairs[3][2] = {{1, 2}, {0, 2}, {1, 0}};
    const int a = pairs[idx][0], b = pairs[idx][1];
    if (conc[a] < 0) conc[a] = 0;
    if (conc[b] < 0) conc[b] = 0;
    auto error = [&](int p, int q) {
        long long sum = 0;
        for (int r = 0; r < 3; ++r) {
            // The difference between the signal that both classes would give on LED r and the
            // measured one. Dividing by 100 before squaring makes differences below 100 count as
            // 0.
            const long long e =
                (static_cast<long long>(percentOf(conc[a], p)) * fp[a][r] +
                 static_cast<long long>(percentOf(conc[b], q)) * fp[b][r] - s[r]) / 100;
            sum += e * e;
        }
        return sum;
    };
    long long best = LLONG_MAX;
    int bestP = 0, bestQ = 0;
    for (int p = 110; p >= 0; p -= 10) {
        for (int q = 110; q >= 0; q -= 10) {
            const long long err = error(p, q);
            // The strict comparison keeps the first of equal errors, and as both loops run
            // downward, that is the pair with the higher percentages.
            if (err < best) best = err, bestP = p, bestQ = q;
        }
    }
    // Puts the centre of the fine search at 100, so that it runs from 110 down to 90 and not up to
    // 120.
    if (bestP == 110) bestP = 100;
    if (bestQ == 110) bestQ = 100;
    const int coarseP = bestP, coarseQ = bestQ;
    // Covers 10 percent on either side of the coarse value, but nothing below 0: 40 is searched
    // from 50 to 30, and 0 from 10 to 0.
    for (int p = coarseP + 10; p >= std::max(0, coarseP - 10); --p) {
        for (int q = coarseQ + 10; q >= std::max(0, coarseQ - 10); --q) {
            const long long err = error(p, q);
            if (err < best) best = err, bestP = p, bestQ = q;
        }
    }
    conc[a] = percentOf(conc[a], bestP);
    conc[b] = percentOf(conc[b], bestQ);
}

bool ZynResultModelCalculatorGW::readLedSignals(const DataTable& raw, double time, GWMeasurement& m) {
    const int row = raw.findRow("DateTime", Variant(time), 0);
    if (row == DataTable::notFound) return false;
    for (int i = 0; i < 4; ++i) {
        // A signal that is missing or not a number reads as -1.
        m.led[i] = static_cast<int>(std::trunc(raw.getValue(row, "led" + std::to_string(i)).getAsDouble(-1.0)));
    }
    return true;
}

// Returns false when the fingerprints give no unique split or isInvalid rejects the values; `m` is
// then partly filled, and resultOf takes the raw result columns instead. The steps build on each
// other: background, reflection, layer, class split, negative class, global factor.
bool ZynResultModelCalculatorGW::calculate(GWMeasurement& m, const GWCalibration& c) {
    int s[4];
    for (int i = 0; i < 4; ++i) s[i] = m.led[i] - c.black[i];
    for (int i = 0; i < 3; ++i) s[i] = std::max(s[i], 0);
    // A reflection signal under 2 percent of white counts as none, and the reflection correction
    // then changes nothing. With white at 5000 the limit is 100, so 99 becomes 0.
    if (s[3] < percentOf(c.white[3], 2)) s[3] = 0;
    for (int i = 0; i < 3; ++i) s[i] = reflectionCorrection(s[i], s[3], c.reflA[i], c.reflB[i]);
    const auto& f = c.fingerprint;
    // The layer correction applies only above 100 times one fingerprint value per LED: class 1 for
    // LED 0, class 0 for LED 1, class 2 for LED 2. It compares the signal after the reflection
    // correction, so the order must stay.
    if (s[0] > f[1][0] * 100) s[0] = layerCorrection(s[0], c.layerA[0], c.layerB[0]);
    if (s[1] > f[0][1] * 100) s[1] = layerCorrection(s[1], c.layerA[1], c.layerB[1]);
    if (s[2] > f[2][2] * 100) s[2] = layerCorrection(s[2], c.layerA[2], c.layerB[2]);

    // Columns in the order F1, F0, F2; a singular matrix has no class split.
    const double d = determinant(f[1][0], f[0][0], f[2][0], f[1][1], f[0][1], f[2][1], f[1][2], f[0][2], f[2][2]);
    if (d == 0.0) return false;
    // Cramer's rule: the column of the wanted class is replaced by the signals and the determinant
    // divided by `d`. Class 0 stands in the second column, class 2 in the third and class 1 in the
    // first.
    m.conc[0] = static_cast<int>(determinant(f[1][0], s[0], f[2][0], f[1][1], s[1], f[2][1], f[1][2], s[2], f[2][2]) / d);
    m.conc[2] = static_cast<int>(determinant(f[1][0], f[0][0], s[0], f[1][1], f[0][1], s[1], f[1][2], f[0][2], s[2]) / d);
    m.conc[1] = static_cast<int>(determinant(s[0], f[0][0], f[2][0], s[1], f[0][1], f[2][1], s[2], f[0][2], f[2][2]) / d);
    // Must run before the global factor, because it compares concentrations times fingerprints
    // with the signals, and scaled concentrations would no longer match them.
    correctNegativeClass(s, m.conc, f);

    // The factor is a whole percentage: 105.7 counts as 105, and a concentration of 200 becomes
    // 210.
    const int g = static_cast<int>(std::trunc(c.globalCorr));
    for (int& v : m.conc) v = static_cast<int>(static_cast<long long>(g) * v / 100);
    m.concTotal = m.conc[0] + m.conc[2] + m.conc[1];
    // Takes the raw LED value, since reflectancePercent subtracts the background itself and s[3]
    // may have been set to 0.
    m.reflect = reflectancePercent(m.led[3], c.black[3], c.white[3]);
    m.hasReflect = m.reflect >= 0;
    if (isInvalid(m, c)) return false;
    // Both values are in hundredths: a concentration of 250 and a factor of 200 give 2.5 * 2 = 5.
    for (int k = 0; k < 3; ++k) m.cellCount[k] = (m.conc[k] / 100.0) * (c.cellFactor[k] / 100.0);
    m.cellCountTotal = m.cellCount[0] + m.cellCount[2] + m.cellCount[1];
    return true;
}

// Turns the hundredths of the calculation into units, so 250 is stored as 2.5. A missing row costs
// only the position columns and is no error, as the measured values come from `m`.
const NamedValueList& ZynResultModelCalculatorGW::getGWResultFromCalculation(const DataTable& raw, double time,
                                                                              const GWMeasurement& m) {
    m_calcResult.clear();
    m_calcResult.emplace_back("reflect", m.hasReflect ? Variant(m.reflect) : Variant());
    for (int k = 0; k < 3; ++k) m_calcResult.emplace_back("conc" + std::to_string(k), Variant(m.conc[k] / 100.0));
    m_calcResult.emplace_back("conctotal", Variant(m.concTotal / 100.0));
    for (int k = 0; k < 3; ++k) m_calcResult.emplace_back("cellcount" + std::to_string(k), Variant(m.cellCount[k]));
    m_calcResult.emplace_back("cellcounttotal", Variant(m.cellCountTotal));
    const int row = raw.findRow("DateTime", Variant(time), 0);
    if (row == DataTable::notFound) {
        logLine(LoggerInterface::WARN, __LINE__, "ZynResultModelCalculatorGW::getGWResultFromCalculation",
                kNoRowForTime + timeText(time));
        return m_calcResult;
    }
    m_calcResult.emplace_back("longitude", raw.getValue(row, "raw_longitude"));
    m_calcResult.emplace_back("latitude", raw.getValue(row, "raw_latitude"));
    return m_calcResult;
}

// The fallback when the LED signals cannot be used: takes the concentrations and cell counts from
// the raw_ columns. A missing row throws here and fails the whole event.
const NamedValueList& ZynResultModelCalculatorGW::getWDResult(const DataTable& raw, double time) {
    m_deviceResult.clear();
    const int row = raw.findRow("DateTime", Variant(time), 0);
    if (row == DataTable::notFound) {
        const std::string text = kNoRowForTime + timeText(time);
        logLine(LoggerInterface::ERR, __LINE__, "ZynResultModelCalculatorGW::getWDResult", text);
        YXO_THROW("ZynResultModelCalculatorGW::getWDResult", text);
    }
    // A cell without a number and a cell holding -1 both count as no value.
    const auto readsMinusOne = [&](const char* col) { return raw.getValue(row, col).getAsDouble(-1.0) == -1.0; };
    m_deviceResult.emplace_back("reflect", readsMinusOne("raw_reflect") ? Variant() : raw.getValue(row, "raw_reflect"));
    // One missing class empties all four concentration values, because a total without one of its
    // parts would mislead. The cell counts are not affected.
    const bool noConc = readsMinusOne("raw_conc0") || readsMinusOne("raw_conc1") || readsMinusOne("raw_conc2");
    for (const char* col : {"conc0", "conc1", "conc2", "conctotal"}) {
        m_deviceResult.emplace_back(col, noConc ? Variant() : raw.getValue(row, std::string("raw_") + col));
    }
    for (const char* col : {"cellcount0", "cellcount1", "cellcount2", "cellcounttotal"}) {
        // Divided by 100 here, not by 1000 as for the "wd" unit: 1250 becomes 12.5.
        m_deviceResult.emplace_back(col, scaled(raw.getValue(row, std::string("raw_") + col), 100.0));
    }
    m_deviceResult.emplace_back("longitude", raw.getValue(row, "raw_longitude"));
    m_deviceResult.emplace_back("latitude", raw.getValue(row, "raw_latitude"));
    return m_deviceResult;
}

// Uses the model without a check, so this calculator needs needsMeasurementModel to be true.
bool ZynResultModelCalculatorGW::resultOf(const DataTable& raw, int row, CalcDataModelInterface* model,
                                          const std::string& unitName, NamedValueList& pairs) {
    const double t = raw.getValue(row, "datetime").getAsDouble();
    const double T = raw.getValue(row, "DateTime").getAsDouble();
    const double p = model->getParameterSetTimeUsed(T);
    // Rows measured under the same parameter set share the calibration, which is read again only
    // when the set's time changes.
    if (p > 0.0 && p != m_lastSetTime) {
        m_lastSetTime = p;
        // Starts from the defaults, so nothing of the former calibration remains when one of the
        // sets is not cached.
        m_calibration = GWCalibration{};
        for (const char* set : {"gw_calib", "gw_fit", "gw_cellcount"}) {
            const DataTable* values = model->getCachedDaObDataParaSet(p, set, 0, unitName);
            if (values) {
                m_calibration.apply(set, *values);
            } else {
                logLine(LoggerInterface::WARN, __LINE__, "ZynResultModelCalculatorGW::reload",
                        std::string("ParameterSet '") + set + " für den angeforderten Zeitraum nicht gecached': " +
                            timeText(p));
            }
        }
    }
    // Without a parameter set for this time the row gets no result at all, not even the fallback,
    // and run goes on with the next.
    if (p <= 0.0) return false;
    GWMeasurement m;
    if (readLedSignals(raw, t, m) && calculate(m, m_calibration)) {
        pairs = getGWResultFromCalculation(raw, t, m);
    } else {
        pairs = getWDResult(raw, t);
    }
    return true;
}

// Registers functions, not objects: a calculator is created when its function is called. Both
// belong to the Results stage, under the numbers 10 and 20.
void registerHandheldCalculators() {
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, 10}, [](const CalculatorContext&) -> CZynModelCalculatorInterface* {
            return new ZynResultModelCalculatorWD();
        });
    ZynModelSessionHandler::setCalculatorFactory(
        {CalculatorStage::Results, 20}, [](const CalculatorContext&) -> CZynModelCalculatorInterface* {
            return new ZynResultModelCalculatorGW();
        });
}
