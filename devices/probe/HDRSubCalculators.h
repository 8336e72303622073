#pragma once
// The four steps of the Hadrell calculation of one measurement. Each reads the working data,
// may store results in it for the later steps, appends its columns to the row and returns
// true on success.

#include <vector>

#include "devices/probe/HDRCalcData.h"
#include "calc/ResultRow.h"

// "depth" from the pressure, the air-pressure parameter and the salinity; no column when
// one of them is missing.
class ZynResultModelCalculatorHDRDepth {
public:
    bool calc(HDRCalcData& data, ResultRow& row);
};

// The probe writes no transmission.
class ZynResultModelCalculatorHDRTrans {
public:
    bool calc(HDRCalcData& data, ResultRow& row);
};

// The fit of the 14 fit rows with an optional turbidity compensation: "conc0" to "conc11",
// "conctotal", "chisquare" and the "auxdata" columns. False when the first fit fails.
class ZynResultModelCalculatorHDRConc {
public:
    bool calc(HDRCalcData& data, ResultRow& row);

    // The channels whose reflection and mitigation are both exactly 0.
    std::vector<int> getUncompensatedChannels(const HDRCalcData& data) const;
    // The fitted classes with a non-zero fingerprint on an uncompensated channel, in order
    // of discovery.
    std::vector<int> getTurbidityClasses(const HDRCalcData& data, const std::vector<int>& channels) const;
    // Sets the turbidity offsets and gain from the first fit's results; false when there is
    // no turbidity compensation to make.
    bool calcTurbidity(const HDRCalcData& data, const double* firstFit);

    double turbidityOffset(int channel) const { return m_turbidityOffsets[channel / 8][channel % 8]; }
    double turbidityGain() const { return m_turbidityGain; }

private:
    double m_turbidityOffsets[HDRCalcData::detectors][HDRCalcData::leds] = {};
    double m_turbidityGain = 0.0;
};

// "cellcount0" to "cellcount11" for the classes with a concentration, and "cellcounttotal"
// when a class that is not yellow substance counted.
class ZynResultModelCalculatorHDRCellCounts {
public:
    bool calc(HDRCalcData& data, ResultRow& row);
};
