#pragma once
// The calculator of the Hadrell probe: depth, concentrations of twelve classes by the fit
// over both detectors, and cell counts, into one row of "ResultHDRList". A measurement whose
// fit fails fails the event.

#include "devices/probe/HDRCalculation.h"
#include "calc/ZynResultModelCalculator.h"

class ZynResultModelCalculatorHDR : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorHDR();

protected:
    void beginEvent() override { m_calc.beginEvent(); }
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    HDRCalculation m_calc;
};
