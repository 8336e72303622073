/*
 * Calculates the tox-test results: initial measurements take over analyser values, controls add
 * the mean and difference of two parallels, and references and dilutions add the inhibition
 * against the control mean. Each calcMeasurement() loads its tables through a CalcRun, collects
 * values in a local set and replaces m_results only at the end, so a failure keeps the former
 * results. writeValues() later copies them into the result row, whose columns have the same names
 * as the keys. Second parallels and inhibitions read earlier results from that row, so those must
 * be stored first.
 */
#include "tox/VQCalculators.h"

#include <memory>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "model/DataEvent.h"
#include "model/ZynModelSessionHandler.h"

namespace {

// writeValues() recognises the dilution of a type by this list; a factor missing here would leave
// "probe_gvalue" unset for its measurements.
constexpr int kDilutions[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};

// One calculation: the lists it loads and its warnings, which end with the identification.
class CalcRun {
public:
    // Keeps a reference to the calculator, so a run must not outlive the calcMeasurement() call
    // that creates it. The identification is built once here, as nearly all warnings end with it.
    CalcRun(VQCalculator& calc, std::string function, const std::string& vqUnit, double vqTime,
            const std::string& mndUnit, double mndTime)
        : m_calc(calc),
          m_function(std::move(function)),
          m_vqUnit(vqUnit),
          m_vqTime(vqTime),
          m_mndUnit(mndUnit),
          m_mndTime(mndTime),
          m_ident(vqIdentification(vqUnit, vqTime, mndUnit, mndTime)) {}

    // The result is false in every case, so a caller can log and leave in one statement: return
    // run.fail(...).
    bool fail(const std::string& text) {
        ZYN_LOG(LoggerInterface::WARN, m_function, text);
        return false;
    }
    bool failWithIdent(const std::string& text, const std::string& suffix = {}) {
        return fail(text + ": VQ-Gerät=" + m_ident + suffix);
    }
    bool failWithType(const std::string& text) {
        return fail(text + " : VQ-Gerät=" + m_ident + "; Messungstyp=" + m_calc.getMeasurementType());
    }
    const std::string& ident() const { return m_ident; }

    // A list of the unit and time, loaded; null after the warnings of a failed load or a
    // row count other than one (`exactlyOne`) or below one.
    std::unique_ptr<DataTable> load(const std::string& list, const std::string& unit, const Variant& time,
                                    bool exactlyOne) {
        // The time is passed as a Variant because loadHmax() hands on a value read from another
        // table without converting it.
        auto t = SQLiteDBFacade::getInstance()->getDataTable(list, {Variant(unit), time});
        if (!t->load(m_calc.connection())) {
            failWithIdent("beim laden des Datenobjektes '" + list + "' ist ein Fehler aufgetreten");
            return nullptr;
        }
        const int rows = t->getRowCount();
        if (exactlyOne ? rows != 1 : rows < 1) {
            failWithIdent("Fehlerhafte anzahl der geladenen Daten von '" + list + "'",
                          "; Anzahl geladener Daten=" + std::to_string(rows));
            return nullptr;
        }
        return t;
    }
    std::unique_ptr<DataTable> loadMnd() {
        // The connection is checked only in this loader, so a calculation has to call loadMnd()
        // before the other loads.
        if (!m_calc.connection()) {
            fail("es steht keine gültige DBConnection zur Verfügung");
            return nullptr;
        }
        return load("ResultMNDList", m_mndUnit, Variant(m_mndTime), true);
    }
    std::unique_ptr<DataTable> loadVq() { return load("ResultVEQTALList", m_vqUnit, Variant(m_vqTime), true); }

    // "hmax" of the parameter set the tox-test measurement used.
    bool loadHmax(double& hmax) {
        // Works in two steps: the fitting row of the measurement tells which parameter set
        // applies, and the parameter values are then looked up by the time of that set, not by the
        // measurement's time. Both lists may have several rows; of the fittings, row 0 decides.
        auto fitting = load("FittingList", m_vqUnit, Variant(m_vqTime), false);
        if (!fitting) return false;
        // The set recorded as used wins; "DateTime_ParameterSet" is the fallback when that field
        // is null.
        Variant setTime = fitting->getValue(0, "DateTime_ParameterSet_used");
        if (setTime.isNull()) setTime = Variant(fitting->getAsDouble(0, "DateTime_ParameterSet"));
        fitting.reset();
        auto values = load("ParameterValueList", m_vqUnit, setTime, false);
        if (!values) return false;
        const int row = values->findRow("Name_CO_ParameterValue", Variant("hmax"), 0);
        if (row == DataTable::notFound || values->isNull(row, "Value")) {
            return failWithIdent("Paramter 'hmax' konnten nicht gefunden werden oder ist 'null' ");
        }
        hmax = values->getAsDouble(row, "Value");
        // A field that is not null can still read as NoDouble; letting that marker through would
        // turn it into a divisor in inhibition().
        if (hmax == Variant::NoDouble) return failWithIdent("Externe VQ-Paramter 'hmax' steht nicht zur Verfügung. ");
        return true;
    }

    // The inhibition against the mean control yield; false after C14/C15.
    bool inhibition(double gentyAverage, double genty, double hmax, double& out) {
        // Both values are divisors below, so an exact zero is refused with its own warning instead
        // of yielding infinity or NaN.
        if (gentyAverage == 0.0) {
            return failWithIdent("Rechnung konnten wegen einer Division durch '0' (dblGentyAve) nicht durchgeführt werden ");
        }
        if (hmax == 0.0) {
            return failWithIdent("Rechnung konnten wegen einer Division durch '0' (dblHmax) nicht durchgeführt werden ");
        }
        // The relative loss of yield in percent, scaled by 100 / hmax. With a mean of 0.5, a yield
        // of 0.4 and hmax 80 this is 0.2 * 125 = 25; with hmax 100 it would be 20. With positive
        // inputs, a yield above the control mean gives a negative inhibition, which is kept as it
        // is.
        out = (gentyAverage - genty) / gentyAverage * (10000.0 / hmax);
        return true;
    }

private:
    VQCalculator& m_calc;
    std::string m_function;
    std::string m_vqUnit;
    double m_vqTime;
    std::string m_mndUnit;
    double m_mndTime;
    std::string m_ident;
};

// The own values of an inhibition family (references and dilutions) up to the pair step.
struct InhibitionInputs {
    // The loaded tables stay here after the inputs are read, because ownInhibitionValues() and
    // firstParallel() still take values from them.
    std::unique_ptr<DataTable> mnd, vq;
    double genty = 0.0;
    double inhibition = 0.0;
};

bool inhibitionInputs(CalcRun& run, const std::string& type, InhibitionInputs& in) {
    in.mnd = run.loadMnd();
    if (!in.mnd) return false;
    in.vq = run.loadVq();
    if (!in.vq) return false;
    // This mean is filed by the control calculator together with the second control, "std_ctr2".
    // Until that result is in the row, references and dilutions cannot be calculated and end with
    // the warning below.
    const Variant average = in.vq->getValue(0, "std_ctrresult_genty_average");
    const Variant genty = in.mnd->getValue(0, "genty0");
    if (average.isNull()) {
        return run.failWithIdent(
            "Berechnung kann nicht durchgeführt werden da der VQResultWert 'std_ctrresult_genty_average' fehlt");
    }
    if (genty.isNull()) {
        return run.failWithIdent("Berechnung kann nicht durchgeführt werden da der VQResultWert '" + type +
                                 "_genty' fehlt");
    }
    double hmax = 0.0;
    // Loaded after both null checks, so a measurement without its yields fails before the two
    // parameter lists are read.
    if (!run.loadHmax(hmax)) return false;
    in.genty = genty.getAsDouble();
    return run.inhibition(average.getAsDouble(), in.genty, hmax, in.inhibition);
}

// Needs inputs for which inhibitionInputs() returned true, since the analyser table is
// dereferenced without a check.
ParamSet ownInhibitionValues(const std::string& type, const InhibitionInputs& in) {
    ParamSet r;
    r.set(type + "_conc", in.mnd->getValue(0, "conc0_f"));
    r.set(type + "_trans", in.mnd->getValue(0, "transaverage"));
    r.set(type + "_inhib", Variant(in.inhibition));
    r.set(type + "_genty", in.mnd->getValue(0, "genty0"));
    return r;
}

// The first parallel's yield and inhibition from the result row; false after their warnings.
bool firstParallel(CalcRun& run, const DataTable& vq, const std::string& first, double& genty, double& inhib) {
    // The first parallel is not recalculated. For "std_ref1_1" the columns "std_ref1_0_genty" and
    // "std_ref1_0_inhib" are read, so "std_ref1_0" must have been stored before.
    const Variant g = vq.getValue(0, first + "_genty");
    if (g.isNull()) return run.failWithType("Genty der ersten Prallelmessung konnte nicht ermittelt werden.");
    const Variant i = vq.getValue(0, first + "_inhib");
    if (i.isNull()) return run.failWithType("Hemmung der ersten Prallelmessung konnte nicht ermittelt werden.");
    genty = g.getAsDouble();
    inhib = i.getAsDouble();
    return true;
}

// Sets the values of keys into row 0; false at the first key missing from the result set.
template <typename Take>
bool setAll(DataTable& row, const std::vector<std::string>& keys, Take take) {
    // All values are fetched before the first one is set, so a missing key leaves the row
    // untouched by this call.
    std::vector<Variant> values(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!take(keys[i], values[i])) return false;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) row.setValue(0, keys[i], values[i]);
    return true;
}

// The analyser's values an initial measurement takes over as they are: concentration,
// transmission and, when asked for, the yield.
ParamSet takenOver(const DataTable& mnd, const std::string& type, bool genty) {
    ParamSet r;
    r.set(type + "_conc", mnd.getValue(0, "conc0_f"));
    r.set(type + "_trans", mnd.getValue(0, "transaverage"));
    if (genty) r.set(type + "_genty", mnd.getValue(0, "genty0"));
    return r;
}

template <typename Take>
bool writeTakenOver(DataTable& row, const std::string& type, bool genty, Take take) {
    // Concentration and transmission are already set when the yield turns out to be missing; the
    // false result then makes reload() leave without saving.
    if (!setAll(row, {type + "_conc", type + "_trans"}, take)) return false;
    return !genty || setAll(row, {type + "_genty"}, take);
}

}  // namespace

// --- initial standards ----------------------------------------------------------------------------

VQCalculator_std_init1::VQCalculator_std_init1() : VQFamilyCalculator("std_init", "VQCalculator_std_init1", false) {}

// The algae volume is extra information from the result row: if that row cannot be loaded, a
// warning is logged, the volume stays null and the calculation still succeeds. Only a missing
// analyser row makes it fail.
bool VQCalculator_std_init1::calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit,
                                             double mndTime) {
    const std::string& t = m_measurementType;
    CalcRun run(*this, calcFunction(), vqUnit, vqTime, mndUnit, mndTime);
    auto mnd = run.loadMnd();
    if (!mnd) return false;
    ParamSet r = takenOver(*mnd, t, true);
    Variant volume;
    auto vq = SQLiteDBFacade::getInstance()->getDataTable("ResultVEQTALList", {Variant(vqUnit), Variant(vqTime)});
    if (vq->load(m_connection) && vq->getRowCount() == 1) {
        volume = vq->getValue(0, t + "_algaevolume");
    } else {
        run.failWithIdent("Es konnten keinen Daten für DaOb 'ResultVEQTALList' ermittelt werden");
    }
    r.set(t + "_algaevolume", volume);
    m_results = r;
    return true;
}

// The algae volume is not written, as it was read from this same row.
bool VQCalculator_std_init1::writeValues(DataTable& row, DataEvent& event) {
    const std::string& t = m_measurementType;
    auto take = [&](const std::string& k, Variant& v) { return this->take(k, v, event); };
    return writeTakenOver(row, t, true, take);
}

// --- initial probes -------------------------------------------------------------------------------

VQCalculator_probe_init1::VQCalculator_probe_init1()
    : VQFamilyCalculator("probe_init", "VQCalculator_probe_init1", false) {}

bool VQCalculator_probe_init1::calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit,
                                               double mndTime) {
    const std::string& t = m_measurementType;
    CalcRun run(*this, calcFunction(), vqUnit, vqTime, mndUnit, mndTime);
    auto mnd = run.loadMnd();
    if (!mnd) return false;
    // Of the initial probes only "probe_init1" carries a yield; "probe_init2" has concentration
    // and transmission alone.
    m_results = takenOver(*mnd, t, t == "probe_init1");
    return true;
}

bool VQCalculator_probe_init1::writeValues(DataTable& row, DataEvent& event) {
    const std::string& t = m_measurementType;
    auto take = [&](const std::string& k, Variant& v) { return this->take(k, v, event); };
    // The condition must agree with the one in calcMeasurement(): asking for a yield that was not
    // calculated would be reported as a missing key and block the save.
    return writeTakenOver(row, t, t == "probe_init1", take);
}

// --- controls -------------------------------------------------------------------------------------

VQCalculator_std_ctr1::VQCalculator_std_ctr1() : VQFamilyCalculator("std_ctr", "VQCalculator_std_ctr1", false) {}

// Calculates one control and, for the second one, also the pair. The result row is loaded for the
// first control too, so without that row neither can be calculated.
bool VQCalculator_std_ctr1::calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit,
                                            double mndTime) {
    const std::string& t = m_measurementType;
    CalcRun run(*this, calcFunction(), vqUnit, vqTime, mndUnit, mndTime);
    auto mnd = run.loadMnd();
    if (!mnd) return false;
    auto vq = run.loadVq();
    if (!vq) return false;
    const Variant genty = mnd->getValue(0, "genty0");
    if (genty.isNull()) {
        return run.failWithIdent("Berechnung kann nicht durchgeführt werden da der VQResultWert '" + t + "_genty' fehlt");
    }
    ParamSet r;
    r.set(t + "_conc", mnd->getValue(0, "conc0_f"));
    r.set(t + "_genty", genty);
    // 7 is the length of "std_ctr": "std_ctr2" splits into the prefix "std_ctr" and the index "2".
    const std::string prefix = t.substr(0, 7);
    const std::string index = t.size() > 7 ? t.substr(7) : std::string();
    if (Variant(index).getAsInt() == 2) {
        const Variant first = vq->getValue(0, prefix + "1_genty");
        if (first.isNull()) return run.failWithType("Genty der ersten Prallelmessung konnte nicht ermittelt werden.");
        const double g1 = first.getAsDouble();
        const double g2 = genty.getAsDouble();
        // Yields of 0.4 and 0.5 give a mean of 0.45 and a difference of 0.1 / 0.5 = 20 percent.
        // The mean goes to "std_ctrresult_genty_average", the value inhibitionInputs() compares
        // later yields with.
        r.set(prefix + "result_genty_average", Variant((g2 + g1) / 2.0));
        r.set(prefix + "result_genty_diff", vqNumber(calcRelativeDifference(g1, g2)));
    }
    // These two entries are no columns of the row; writeValues() uses them to tell whether pair
    // results exist and how their names begin.
    r.set("index", Variant(index));
    r.set("praefix", Variant(prefix));
    m_results = r;
    return true;
}

bool VQCalculator_std_ctr1::writeValues(DataTable& row, DataEvent& event) {
    const std::string& t = m_measurementType;
    auto take = [&](const std::string& k, Variant& v) { return this->take(k, v, event); };
    Variant conc, genty, index, prefix;
    if (!take(t + "_conc", conc) || !take(t + "_genty", genty) || !take("index", index)) return false;
    row.setValue(0, t + "_conc", conc);
    row.setValue(0, t + "_genty", genty);
    // The pair keys exist only for the second control; taking them for the first would log a
    // missing key and prevent its save.
    if (index.getAsInt() != 2) return true;
    if (!take("praefix", prefix)) return false;
    const std::string p = prefix.getAsString();
    return setAll(row, {p + "result_genty_average", p + "result_genty_diff"}, take);
}

// --- references and dilutions -------------------------------------------------------------------

VQInhibitionCalculator::VQInhibitionCalculator(std::string prefix, std::string className, bool dilution)
    : VQFamilyCalculator(prefix, std::move(className), true), m_prefixLength(prefix.size()), m_dilution(dilution) {}

// Serves references and dilutions alike. The own inhibition is calculated for every measurement; a
// type ending in "_1" is additionally paired with the stored "_0" measurement of the same group.
// Missing first values fail the whole calculation, including the own values.
bool VQInhibitionCalculator::calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit,
                                             double mndTime) {
    const std::string& t = m_measurementType;
    CalcRun run(*this, calcFunction(), vqUnit, vqTime, mndUnit, mndTime);
    InhibitionInputs in;
    if (!inhibitionInputs(run, t, in)) return false;
    ParamSet r = ownInhibitionValues(t, in);
    // "std_ref" + reference + "_" + parallel, "probe_verd" + dilution + "_" + replicate.
    Variant index(0);
    Variant prefixValue{std::string()};
    // For "probe_verd12_1" the family prefix has 10 characters, so the rest is "12_1", the group
    // "12", the pair prefix "probe_verd12" and the index "1".
    const std::string rest = t.size() > m_prefixLength ? t.substr(m_prefixLength) : std::string();
    const std::size_t bar = rest.find('_');
    // A name without an underscore after the family prefix keeps index 0 and an empty prefix, and
    // so gets its own values but no pair results.
    if (bar != std::string::npos) {
        const std::string group = rest.substr(0, bar);
        const std::string prefix = t.substr(0, m_prefixLength) + group;
        index = Variant(rest.substr(bar + 1));
        if (!index.isNumeric()) return run.failWithType("Fehlerhafte kennung für eine 'probe'-Messung");
        prefixValue = Variant(prefix);
        // Parallels count from 0 here, so 1 is the second one; the controls count from 1 and pair
        // at 2.
        if (index.getAsInt() == 1) {
            double g1 = 0.0, i1 = 0.0;
            if (!firstParallel(run, *in.vq, prefix + "_0", g1, i1)) return false;
            // The group of a dilution is stored as its factor below and must therefore be a
            // number. For references it is just part of the name.
            if (m_dilution && !Variant(group).isNumeric()) {
                return run.failWithType("Der GValue konnte nicht ermittlet werden.");
            }
            // Inhibitions of 20 and 30 average to 25. The difference is taken between the yields,
            // not the inhibitions: 0.4 and 0.32 differ by 0.08 / 0.4 = 20 percent.
            r.set(prefix + "result_inhib_average", Variant((i1 + in.inhibition) / 2.0));
            r.set(prefix + "result_genty_diff", vqNumber(calcRelativeDifference(g1, in.genty)));
            if (m_dilution) r.set(prefix + "result_gvalue", Variant(group));
        }
    }
    r.set("index", index);
    r.set("praefix", prefixValue);
    m_results = r;
    return true;
}

// Sets the measurement's own values for either parallel and the pair values for the second one. A
// false result from any step makes reload() drop the changed row unsaved.
bool VQInhibitionCalculator::writeValues(DataTable& row, DataEvent& event) {
    const std::string& t = m_measurementType;
    auto take = [&](const std::string& k, Variant& v) { return this->take(k, v, event); };
    Variant index, prefix;
    if (!take("index", index)) return false;
    if (!setAll(row, {t + "_conc", t + "_trans", t + "_genty", t + "_inhib"}, take)) return false;
    if (m_dilution) {
        // The dilution factor of the measurement, for both replicates.
        for (int d : kDilutions) {
            const std::string group = "probe_verd" + std::to_string(d);
            // The underscore in the comparison keeps "probe_verd12_0" from matching dilution 1,
            // which comes earlier in the list.
            if (t.starts_with(group + "_")) {
                row.setValue(0, group + "result_gvalue", Variant(d));
                // This column is shared by all dilutions, so it holds the factor of the one
                // written last, whereas the column above belongs to a single dilution.
                row.setValue(0, "probe_gvalue", Variant(d));
                break;
            }
        }
    }
    // calcMeasurement() creates pair results for index 1 alone, so the first parallel is finished
    // here.
    if (index.getAsInt() != 1) return true;
    if (!take("praefix", prefix)) return false;
    const std::string p = prefix.getAsString();
    std::vector<std::string> pair = {p + "result_inhib_average", p + "result_genty_diff"};
    if (m_dilution) pair.push_back(p + "result_gvalue");
    return setAll(row, pair, take);
}

VQCalculator_std_ref1_0::VQCalculator_std_ref1_0() : VQInhibitionCalculator("std_ref", "VQCalculator_std_ref1_0", false) {}

VQCalculator_probe_verd1_0::VQCalculator_probe_verd1_0()
    : VQInhibitionCalculator("probe_verd", "VQCalculator_probe_verd1_0", true) {}

// --- registration ---------------------------------------------------------------------------------

namespace {
// Each call creates a new calculator and hands it out as a raw pointer; the context is not used.
template <class Calculator>
ZynModelSessionHandler::CalculatorFactory factory() {
    return [](const CalculatorContext&) -> CZynModelCalculatorInterface* { return new Calculator(); };
}
}  // namespace

// The tox test's results hear an event after the instruments' of algae (places 100 to 140).
void registerToxCalculators() {
    // One object per family is enough, because reload() takes the exact type from the event. The
    // family prefixes exclude one another, so at most one of these calculators works on a given
    // event, whatever their places.
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 100}, factory<VQCalculator_probe_init1>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 110}, factory<VQCalculator_probe_verd1_0>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 120}, factory<VQCalculator_std_init1>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 130}, factory<VQCalculator_std_ctr1>());
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Results, 140}, factory<VQCalculator_std_ref1_0>());
}
