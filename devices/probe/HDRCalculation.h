#pragma once
// The calculation of the Hadrell probe: depth, class concentrations by the fit over both
// detectors, and cell counts, into one row of "ResultHDRList". The frame calls beginEvent
// once per event, reloadParameters whenever the parameter-set time changes, and per
// measurement readRawValues and, with a parameter set, computeRow.

#include "devices/probe/HDRCalcData.h"
#include "devices/probe/HDRSubCalculators.h"
#include "calc/ResultRow.h"

class DataTable;

class HDRCalculation {
public:
    // Creates the fit engine when there is none; channels per detector 7, yellow-substance
    // offsets on. The rest of the working data is kept until the first reload.
    void beginEvent();
    // Clears the working data and reads the three sets; a null set leaves its values cleared
    // (and the fit engine with the matrices it was given last).
    void reloadParameters(const DataTable* measurementSet, const DataTable* fitSet, const DataTable* turbiditySet);
    // The sixteen channels, the auxiliary values and the pressure; NaN when missing.
    void readRawValues(const MeasurementValueSource& source);
    // Runs the four steps in order, all of them even after one failed; false when one failed.
    bool computeRow(ResultRow& row);

    HDRCalcData& data() { return m_data; }
    const HDRCalcData& data() const { return m_data; }

private:
    void readFitSet(const DataTable& set);
    void readTurbiditySet(const DataTable& set);

    HDRCalcData m_data;
    ZynResultModelCalculatorHDRDepth m_depth;
    ZynResultModelCalculatorHDRTrans m_trans;
    ZynResultModelCalculatorHDRConc m_conc;
    ZynResultModelCalculatorHDRCellCounts m_cellCounts;
};
