#pragma once
// Cell counts of the eight algae classes of a Kavrelscope measurement from the concentrations
// written before: concentration * cell factor / 1000 per class used for the fit, and the
// total over those that are not yellow substance. A class the fit does not use counts 0; an
// unknown (null) concentration gives an unknown count, and so does a total it enters.

#include <array>

#include "calc/ResultRow.h"

class DataTable;

struct KVCellCountParams {
    static constexpr int classCount = 8;

    std::array<double, classCount> cellFactor{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    std::array<bool, classCount> useForFit{};
    std::array<bool, classCount> yellowSubstance{};

    // Reads "useforfit", "cellfactor_class" and "isys" of "kv_fit"; a null set keeps the
    // values held. A class used for the fit without a cell factor gets 1.0 and a warning.
    void apply(const DataTable* fitSet);
};

// "conc0" to "conc7" of "ResultKVList" for the classes used for the fit (NaN when missing or
// null), 0 for the others.
std::array<double, KVCellCountParams::classCount> readKVConcentrations(const KVCellCountParams& params,
                                                                       const MeasurementValueSource& source);

struct KVCellCountResult {
    std::array<double, KVCellCountParams::classCount> cellCount{};
    double total = 0.0;

    // The row for "ResultKVCellCountList": "cellcount0" to "cellcount7", "cellcounttotal"; an
    // unknown (NaN) count as null.
    ResultRow toRow() const;
};

KVCellCountResult kvCellCounts(const KVCellCountParams& params,
                               const std::array<double, KVCellCountParams::classCount>& concentrations);
