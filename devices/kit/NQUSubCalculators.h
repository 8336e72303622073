#pragma once
// The steps of the Nequira/Wezzit/Brundel calculation of one measurement, run in this order
// on the calculator's working block: transmission, turbidity compensation of the F signals,
// concentrations from F, from F0 and Fm, yield, cell counts and (Wezzit) alarms. Each appends
// its columns to the row; only the two fits can fail.

#include "devices/kit/NQUCalcData.h"
#include "calc/ResultRow.h"

class ZynResultModelCalculatorNQUTrans {
public:
    virtual ~ZynResultModelCalculatorNQUTrans() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorNQUTurbCorr {
public:
    virtual ~ZynResultModelCalculatorNQUTurbCorr() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorNQUConc {
public:
    virtual ~ZynResultModelCalculatorNQUConc() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorNQUConcX {
public:
    virtual ~ZynResultModelCalculatorNQUConcX() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorNQUGenty {
public:
    virtual ~ZynResultModelCalculatorNQUGenty() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorNQUCellCounts {
public:
    virtual ~ZynResultModelCalculatorNQUCellCounts() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorWZAlarm {
public:
    virtual ~ZynResultModelCalculatorWZAlarm() = default;
    bool calc(NQUCalcData* data, ResultRow& row);
};

// The F (or F0) vector of the fits: per LED row (signal - offset), damped by the transmission
// except on LED 5.
void nquMeasurementVector(const NQUCalcData& d, const double* signal, const double* offset, double* values);
