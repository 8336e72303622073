#pragma once
// The analysers' two-detector calculator (the Nequira's, the Wezzit's and the Brundel's): per
// measurement the transmission, the turbidity compensation, the fingerprint fits of F and F0
// over sixteen LED rows, the Fm concentrations of the instrument, the yield, the
// pigment-distribution re-fit of the cyanobacteria classes, the cell counts and (a unit type
// with an alarm set) the alarms; one row of the unit's result list with the parameter set the
// measurement was taken with.
//
// A unit with an alarm set (the Wezzit) hands the free-phycocyanin ratio of a channel-1
// measurement to the next measurement of the same event through the event's value
// "channel1freepcratio". While the DBG log module is enabled each measurement leaves a line in "PSIIdump.txt" beside the
// database.

#include <fstream>
#include <string>
#include <vector>

#include "devices/kit/NQUCalcData.h"
#include "devices/kit/NQUSubCalculators.h"
#include "calc/ZynResultModelCalculator.h"

class ParameterSetReader;

class ZynResultModelCalculatorNQU : public ZynResultModelCalculator {
public:
    ZynResultModelCalculatorNQU();

    const NQUCalcData& calcData() const { return m_data; }

    void setUnitNames(const std::string& unitType);

    // The pigment-distribution re-fit: arm (false) or restore (true) the fit engine, and the
    // re-fits of F, F0 and Fm with the cyano-PSII yield. The fits return false when they fail.
    bool cpd_rearm_fit(bool restore);
    bool cpd_calcpd(ResultRow& row);
    bool cpd_calcpd_f0(ResultRow& row);
    bool cpd_calcpd_fm_genty(ResultRow& row);

protected:
    void selectUnit(const std::string& unitType) override { setUnitNames(unitType); }
    void beginEvent() override;
    void beginRun() override;
    void loadParameters(CalcDataModelInterface& model, double pst, const std::string& unitName) override;
    Outcome calculate(const MeasurementValueSource& source, bool hasParameterSet, ResultRow& row) override;
    void endMeasurement() override;
    void endRun() override;

private:
    struct Names {
        std::string measurementSet, commonSet, processSet, fitSet, turbiditySet, pigmentDistributionSet, alarmSet,
            rawDataList, resultList;
    };

    static const std::vector<std::string>& acceptedUnitTypes();
    static std::string firstResultList();

    // The steps of loadParameters: the sets after the common ones.
    void loadFitSet(const ParameterSetReader& fit, unsigned int capabilities);
    void loadPigmentDistributionSet(const ParameterSetReader& set);
    void loadAlarmSet(const ParameterSetReader& set);
    void loadTurbiditySet(const ParameterSetReader& set);
    // The steps of cpd_rearm_fit: whether the measurement gets a flexible cyano-PSII
    // fingerprint (and, with the free-phycocyanin alarm off, whether its Fm-F0 signal at 610 nm
    // is large enough), the column armed or logged as the standard one, and the classes of the
    // re-fit; restoring the set's fingerprint and mask.
    bool flexibleFingerprintWanted();
    bool signalDifferenceReached();
    void armFlexibleFingerprint(bool valid);
    void maskForPigmentRefit();
    bool restoreStandardFit();
    bool refit(const double* values, const char* function, const char* failure, const char* dumpLabel,
               double* results);
    void overwrite(int cls, const char* logText, const char* suffix, double* conc, const double* results,
                   ResultRow& row, const char* function);
    bool dumping() const;
    void log(std::uint32_t module, const char* function, const std::string& text) const;

    NQUCalcData m_data;
    Names m_names;
    std::string m_unitType;
    bool m_alarms = false;   // its "<code>_alarm" set, the alarms and the free-phycocyanin channel
    bool m_channel = false;  // the sample channel in the row
    double m_channel1FreePcRatio = 0.0;
    std::ofstream m_dumpFile;
    ZynResultModelCalculatorNQUTrans m_trans;
    ZynResultModelCalculatorNQUTurbCorr m_turbCorr;
    ZynResultModelCalculatorNQUConc m_conc;
    ZynResultModelCalculatorNQUConcX m_concX;
    ZynResultModelCalculatorNQUGenty m_genty;
    ZynResultModelCalculatorNQUCellCounts m_cellCounts;
    ZynResultModelCalculatorWZAlarm m_alarm;
};
