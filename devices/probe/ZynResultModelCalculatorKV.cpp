/*
 * Four calculators for "kv" measurements, giving transmission, depth, concentrations and cell
 * counts, with a result list for each. They share one pattern: loadParameters() looks up the sets
 * valid for the given time and unit and keeps them in a member, and calculate() combines that
 * member with the measured values into a row. Without a parameter set, all four return NoRow and
 * leave the row alone. The arithmetic itself lies in the helper functions and classes they call.
 */
#include "devices/probe/ZynResultModelCalculatorKV.h"

#include "devices/probe/ProbeListNames.h"

namespace {

using namespace probelists;

// The warning of a set that the model has no table for; the time follows.
std::string notCached(const std::string& set) {
    return "ParameterSet '" + set + " für die den angeforderten Zeitraum nicht gecached': ";
}

}  // namespace

ZynResultModelCalculatorKVTrans::ZynResultModelCalculatorKVTrans()
    : ZynResultModelCalculator({"KVResultCalculatorTrans", "ZynResultModelCalculatorKVTrans", {"kv"}, resultKVTrans, 4,
                                errorCode(ImportError::TransmissionCalculation)}) {}

void ZynResultModelCalculatorKVTrans::loadParameters(CalcDataModelInterface& model, double pst,
                                                     const std::string& unitName) {
    const DataTable* fit = lookupSet(model, pst, kvFitSet, unitName, notCached(kvFitSet));
    const DataTable* measurement = lookupSet(model, pst, kvMeasurementSet, unitName, notCached(kvMeasurementSet));
    // Replaces the parameters as a whole, so nothing of an earlier set remains.
    m_params = KVTransParams::read(fit, measurement);
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorKVTrans::calculate(const MeasurementValueSource& source,
                                                                             bool hasParameterSet, ResultRow& row) {
    if (!hasParameterSet) return Outcome::NoRow;
    std::optional<ResultRow> trans = kvTransmissionRow(m_params, readKVTransmissionRaw(source));
    // Without a transmission row for these raw values nothing is written, and the event is not
    // reported as failed.
    if (!trans) return Outcome::NoRow;
    row = std::move(*trans);
    return Outcome::Write;
}

ZynResultModelCalculatorKVDepth::ZynResultModelCalculatorKVDepth()
    : ZynResultModelCalculator({"KVResultCalculatorDepth", "ZynResultModelCalculatorKVDepth", {"kv"}, resultKVDepth, 5,
                                errorCode(ImportError::DepthCalculation)}) {}

void ZynResultModelCalculatorKVDepth::loadParameters(CalcDataModelInterface& model, double pst,
                                                     const std::string& unitName) {
    // The measurement set alone feeds the depth parameters.
    m_params.apply(lookupSet(model, pst, kvMeasurementSet, unitName, notCached(kvMeasurementSet)));
    // Nothing of the fit set enters the depth; an unknown set still fails the run.
    (void)lookupSet(model, pst, kvFitSet, unitName, notCached(kvFitSet));
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorKVDepth::calculate(const MeasurementValueSource& source,
                                                                             bool hasParameterSet, ResultRow& row) {
    if (!hasParameterSet) return Outcome::NoRow;
    // Depth has no failure path of its own: once a parameter set is there, a row is written.
    row = kvDepthRow(kvDepth(m_params, KVDepthInput::read(source)));
    return Outcome::Write;
}

ZynResultModelCalculatorKVConc::ZynResultModelCalculatorKVConc()
    : ZynResultModelCalculator({"KVResultCalculatorConc", "ZynResultModelCalculatorKVConc", {"kv"}, resultKV, 6,
                                errorCode(ImportError::ConcentrationCalculation)}) {}

void ZynResultModelCalculatorKVConc::loadParameters(CalcDataModelInterface& model, double pst,
                                                    const std::string& unitName) {
    const DataTable* measurement = lookupSet(model, pst, kvMeasurementSet, unitName, notCached(kvMeasurementSet));
    const DataTable* fit = lookupSet(model, pst, kvFitSet, unitName, notCached(kvFitSet));
    const DataTable* turbidity = lookupSet(model, pst, kvTurbiditySet, unitName, notCached(kvTurbiditySet));
    // The three sets go in together, so the fit works with measurement, fit and turbidity values
    // looked up for the same time and unit.
    m_calc.applyParameterSets(measurement, fit, turbidity);
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorKVConc::calculate(const MeasurementValueSource& source,
                                                                            bool hasParameterSet, ResultRow& row) {
    if (!hasParameterSet) return Outcome::NoRow;
    // The input is read once and used twice, for the fit and for the row, so the stored row
    // belongs to exactly the values that were fitted.
    const KVConcInput input = m_calc.readInput(source);
    const std::optional<KVConcResult> result = m_calc.compute(input);
    if (!result) return Outcome::NoRow;  // a failed fit keeps the measurement's stored result
    row = KVConcCalculation::makeRow(input, *result);
    return Outcome::Write;
}

ZynResultModelCalculatorKVCellCounts::ZynResultModelCalculatorKVCellCounts()
    : ZynResultModelCalculator({"KVResultCalculatorCellCounts", "ZynResultModelCalculatorKVCellCounts", {"kv"},
                                resultKVCellCount, 7, errorCode(ImportError::CellCountCalculation)}) {}

void ZynResultModelCalculatorKVCellCounts::loadParameters(CalcDataModelInterface& model, double pst,
                                                          const std::string& unitName) {
    // The cell counts need nothing but the fit set, so neither the measurement nor the turbidity
    // set is looked up.
    m_params.apply(lookupSet(model, pst, kvFitSet, unitName, notCached(kvFitSet)));
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorKVCellCounts::calculate(
    const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) {
    if (!hasParameterSet) return Outcome::NoRow;
    // The concentrations are taken from the source and not fitted here. The same parameters serve
    // for reading them and for the counts, so both steps follow one fit set.
    row = kvCellCounts(m_params, readKVConcentrations(m_params, source)).toRow();
    return Outcome::Write;
}
