#pragma once
// The Mendalor/Yxolind calculator: per measurement the transmission, the fingerprint fits of F
// and F0 (after the eternal-fingerprint correction), the Fm concentrations of the instrument,
// the yield and the cell counts; a Yxolind row adds its alarms and channel. One row of the
// unit's result list with the parameter set the measurement was taken with.

#include <string>

#include "calc/MNDCalcData.h"
#include "calc/MNDSubCalculators.h"
#include "calc/ZynResultModelCalculator.h"

class ZynResultModelCalculatorMND : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorMND();

    const MNDCalcData& calcData() const { return m_data; }

protected:
    void selectUnit(const std::string& unitType) override;
    void beginEvent() override;
    void beginRun() override;
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;

private:
    // The unit's names, chosen per event from its unit type.
    struct Names {
        std::string measurementSet, commonSet, processSet, fitSet, alarmSet, turbiditySet, rawDataList;
    };

    void correctByEternalFingerprints();

    MNDCalcData m_data;
    Names m_names;
    bool m_yxolind = false;
    ZynResultModelCalculatorMNDTrans m_trans;
    ZynResultModelCalculatorMNDConc m_conc;
    ZynResultModelCalculatorMNDConcX m_concX;
    ZynResultModelCalculatorMNDGenty m_genty;
    ZynResultModelCalculatorMNDCellCounts m_cellCounts;
    ZynResultModelCalculatorYXOAlarm m_alarm;
};
