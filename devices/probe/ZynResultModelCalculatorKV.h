#pragma once
// The four calculators of the Kavrelscope probe. They fill the one result row of a
// measurement in turn and are registered in this order: transmission ("trans"), depth
// ("depth"), concentrations (reads both), cell counts (reads the concentrations). The
// transmission calculator holds the other three as its followers, so that the four write a
// measurement's row in one transaction.

#include "devices/probe/KVCellCounts.h"
#include "devices/probe/KVConcentration.h"
#include "devices/probe/KVDepth.h"
#include "devices/probe/KVTransmission.h"
#include "calc/ZynResultModelCalculator.h"

class ZynResultModelCalculatorKVTrans : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorKVTrans();

protected:
    void beginRun() override { m_params = KVTransParams{}; }
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    KVTransParams m_params;
};

class ZynResultModelCalculatorKVDepth : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorKVDepth();

protected:
    void beginRun() override { m_params = KVDepthParams{}; }
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    KVDepthParams m_params;
};

class ZynResultModelCalculatorKVConc : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorKVConc();

protected:
    void beginRun() override { m_calc.beginRun(); }
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    KVConcCalculation m_calc;
};

class ZynResultModelCalculatorKVCellCounts : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorKVCellCounts();

protected:
    void beginRun() override { m_params = KVCellCountParams{}; }
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    KVCellCountParams m_params;
};
