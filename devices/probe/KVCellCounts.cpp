/*
 * Scales concentrations to cell counts in three stages: the fit set gives factors and class marks,
 * the stored concentrations are read under those marks, and the counts and their total become a
 * row. The same parameters must serve the reading and the counting, since both go by useForFit.
 * NaN stands for an unknown value all the way and turns into null only in the row.
 */
#include "devices/probe/KVCellCounts.h"

#include <cmath>
#include <limits>

#include "DBCommon/Logger.h"
#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"

void KVCellCountParams::apply(const DataTable* fitSet) {
    if (!fitSet) return;
    ParameterSetReader set(*fitSet);
    for (int c = 0; c < classCount; ++c) {
        // Reset before reading, so a class the new set no longer uses does not keep its old factor
        // or marks.
        cellFactor[c] = 1.0;
        useForFit[c] = false;
        yellowSubstance[c] = false;
        if (!set.getBool(indexedName("useforfit", c), false)) continue;
        useForFit[c] = true;
        const std::string factorName = indexedName("cellfactor_class", c);
        if (!set.has(factorName)) {
            ZYN_LOG(LoggerInterface::WARN, "ZynResultModelCalculatorKVCellCounts::reload",
                    "Es konnte kein Umrechnungsfaktor ermittelt werden für : " + factorName);
        } else {
            cellFactor[c] = set.getDouble(factorName, 1.0);
        }
        yellowSubstance[c] = set.getBool(indexedName("isys", c), false);
    }
}

std::array<double, KVCellCountParams::classCount> readKVConcentrations(const KVCellCountParams& params,
                                                                       const MeasurementValueSource& source) {
    std::array<double, KVCellCountParams::classCount> conc{};
    for (int c = 0; c < KVCellCountParams::classCount; ++c) {
        // An unused class stays at 0 rather than NaN.
        if (params.useForFit[c])
            conc[c] = source(probelists::resultKV, indexedName("conc", c), std::numeric_limits<double>::quiet_NaN());
    }
    return conc;
}

KVCellCountResult kvCellCounts(const KVCellCountParams& params,
                               const std::array<double, KVCellCountParams::classCount>& concentrations) {
    KVCellCountResult r;
    for (int c = 0; c < KVCellCountParams::classCount; ++c) {
        if (!params.useForFit[c]) continue;
        // A concentration of 2.5 with a factor of 4000 gives 10. NaN passes through the product
        // and into the total, unless the class is yellow substance.
        r.cellCount[c] = concentrations[c] * params.cellFactor[c] / 1000.0;
        if (!params.yellowSubstance[c]) r.total += r.cellCount[c];
    }
    return r;
}

ResultRow KVCellCountResult::toRow() const {
    ResultRow row;
    row.reserve(cellCount.size() + 1);
    // An unknown count is stored as null, not as a number.
    auto value = [](double v) { return std::isnan(v) ? Variant() : Variant(v); };
    // All nine columns are written, whether or not the class is used.
    for (int c = 0; c < KVCellCountParams::classCount; ++c) row.emplace_back(indexedName("cellcount", c), value(cellCount[c]));
    row.emplace_back("cellcounttotal", value(total));
    return row;
}
