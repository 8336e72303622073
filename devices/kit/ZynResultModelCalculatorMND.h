#pragma once
// The analysers' one-detector calculator (the Mendalor's and the Yxolind's): per measurement the
// transmission, the fingerprint fits of F and F0 (after the eternal-fingerprint correction), the
// Fm concentrations of the instrument, the yield and the cell counts; a unit type with an alarm
// set adds its alarms, one whose lists are split by channel the channel. One row of the
// unit's result list with the parameter set the measurement was taken with.

#include <string>
#include <vector>

#include "devices/kit/MNDCalcData.h"
#include "devices/kit/MNDSubCalculators.h"
#include "calc/ZynResultModelCalculator.h"

class ParameterSetReader;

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
    static const std::vector<std::string>& acceptedUnitTypes();

    // The unit's names, chosen per event from its unit type.
    struct Names {
        std::string measurementSet, commonSet, processSet, fitSet, alarmSet, turbiditySet, rawDataList;
    };

    // The steps of loadParameters: the sets after the common ones.
    void loadFitSet(const ParameterSetReader& fit, unsigned int capabilities);
    void loadAlarmSet(const ParameterSetReader& alarm);
    void loadTurbiditySet(const ParameterSetReader& turbidity);
    void correctByEternalFingerprints();

    MNDCalcData m_data;
    Names m_names;
    bool m_alarms = false;   // its "<code>_alarm" set and the alarms in the row
    bool m_channel = false;  // the sample channel in the row
    ZynResultModelCalculatorMNDTrans m_trans;
    ZynResultModelCalculatorMNDConc m_conc;
    ZynResultModelCalculatorMNDConcX m_concX;
    ZynResultModelCalculatorMNDGenty m_genty;
    ZynResultModelCalculatorMNDCellCounts m_cellCounts;
    ZynResultModelCalculatorYXOAlarm m_alarm;
};
