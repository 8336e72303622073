#pragma once
// The Mendalor calculator: per measurement the transmission, the fingerprint fits of F and F0,
// the Fm concentrations of the instrument, the yield and the cell counts, one row of
// "ResultMNDList" with the parameter set the measurement was taken with.

#include "calc/MNDCalcData.h"
#include "calc/MNDSubCalculators.h"
#include "calc/ZynResultModelCalculator.h"

class ZynResultModelCalculatorMND : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorMND();

    const MNDCalcData& calcData() const { return m_data; }

protected:
    void beginEvent() override;
    void beginRun() override;
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    MNDCalcData m_data;
    ZynResultModelCalculatorMNDTrans m_trans;
    ZynResultModelCalculatorMNDConc m_conc;
    ZynResultModelCalculatorMNDConcX m_concX;
    ZynResultModelCalculatorMNDGenty m_genty;
    ZynResultModelCalculatorMNDCellCounts m_cellCounts;
    ZynResultModelCalculatorYXOAlarm m_alarm;
};
