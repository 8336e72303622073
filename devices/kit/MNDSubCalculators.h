#pragma once
// The steps of the Mendalor/Yxolind calculation of one measurement, run in this order on the
// calculator's working block: transmission, concentrations from F, from F0 and Fm, yield, cell
// counts and (Yxolind) alarms. Each appends its columns to the row; only the two fits can fail.

#include "devices/kit/MNDCalcData.h"
#include "calc/ResultRow.h"

class ZynResultModelCalculatorMNDTrans {
public:
    virtual ~ZynResultModelCalculatorMNDTrans() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorMNDConc {
public:
    virtual ~ZynResultModelCalculatorMNDConc() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorMNDConcX {
public:
    virtual ~ZynResultModelCalculatorMNDConcX() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorMNDGenty {
public:
    virtual ~ZynResultModelCalculatorMNDGenty() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorMNDCellCounts {
public:
    virtual ~ZynResultModelCalculatorMNDCellCounts() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};

class ZynResultModelCalculatorYXOAlarm {
public:
    virtual ~ZynResultModelCalculatorYXOAlarm() = default;
    bool calc(MNDCalcData* data, ResultRow& row);
};
