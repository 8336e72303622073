/*
 * Turns the raw values of an "hdr" measurement into a result row through one HDRCalculation.
 * loadParameters() puts the measurement, fit and turbidity sets into it, and calculate() reads the
 * raw values into the same object before computing, so a row rests on the sets loaded last.
 */
#include "devices/probe/ZynResultModelCalculatorHDR.h"

#include "devices/probe/ProbeListNames.h"

ZynResultModelCalculatorHDR::ZynResultModelCalculatorHDR()
    : ZynResultModelCalculator(
          {"KVResultCalculator", "ZynResultModelCalculatorHDR", {"hdr"}, probelists::resultHDR, 6,
           errorCode(ImportError::ConcentrationCalculation)}) {}

void ZynResultModelCalculatorHDR::loadParameters(CalcDataModelInterface& model, double pst,
                                                 const std::string& unitName) {
    using namespace probelists;
    const DataTable* measurement = lookupSet(model, pst, hdrMeasurementSet, unitName,
                                             "ParameterSet 'hdr_measurement' für den angeforderten Zeitraum nicht gecached': ");
    const DataTable* fit =
        lookupSet(model, pst, hdrFitSet, unitName, "ParameterSet 'hdr_fit' für den angeforderten Zeitraum nicht gecached': ");
    const DataTable* turbidity = lookupSet(model, pst, hdrTurbiditySet, unitName,
                                           "ParameterSet 'hdr_turbidity' für den angeforderten Zeitraum nicht gecached: ");
    m_calc.reloadParameters(measurement, fit, turbidity);
}

ZynResultModelCalculator::Outcome ZynResultModelCalculatorHDR::calculate(const MeasurementValueSource& source,
                                                                         bool hasParameterSet, ResultRow& row) {
    m_calc.readRawValues(source);  // also without a parameter set
    // The row stays untouched, though the calculation has already taken in the raw values.
    if (!hasParameterSet) return Outcome::NoRow;
    // A failed computation is reported as Failed and not as NoRow, so it does not pass as a
    // measurement without a result.
    return m_calc.computeRow(row) ? Outcome::Write : Outcome::Failed;
}
