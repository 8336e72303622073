#pragma once
// Internal to the measurement model: the shared store of loaded lists and small helpers.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/Variant.h"
#include "model/ZynModel.h"
#include "services/UnitCatalogue.h"

// What a store was loaded for.
struct CZynModel::StoreKey {
    std::string unitType;
    std::string unitName;
    double from = 0.0;
    double to = 0.0;
    int channel = 0;  // 0 unless the unit type has result channels

    bool operator==(const StoreKey& o) const {
        return unitType == o.unitType && unitName == o.unitName && from == o.from && to == o.to &&
               channel == o.channel;
    }
};

// The lists of one load: "MeasurementList" and the per-unit lists loaded on first use (a null
// entry for a list that could not be loaded), with the range of every column.
struct CZynModel::Store {
    StoreKey key;
    unsigned sourceLoad = 0;  // the data source's load count when this store was offered
    std::string unitTypeText;
    bool hasUsedParameterSets = false;
    // The MeasurementList rows flagged IsRecalculated; -1 until counted.
    int recalculatedRows = -1;
    std::map<std::string, std::unique_ptr<DataTable>> tables;
    DataTable* measured = nullptr;  // tables' "MeasurementList", once looked up
    std::map<std::string, std::vector<double>> minima;
    std::map<std::string, std::vector<double>> maxima;
    // The rows that hold each column's minimum and maximum.
    std::map<std::string, std::vector<int>> atMinimum;
    std::map<std::string, std::vector<int>> atMaximum;
};

namespace zynmodel {

// The range of every column of a table and the rows that hold its ends. A missing first value
// counts as 0, later values without a number as 0; NaN values are passed over.
void measureColumn(const DataTable& t, int c, double& lo, double& hi, int& atLo, int& atHi);
void measureColumns(const DataTable& t, std::vector<double>& lo, std::vector<double>& hi, std::vector<int>& atLo,
                    std::vector<int>& atHi);

}  // namespace zynmodel

namespace zynmodel {

inline constexpr double noValue = 999999.0;

// The unit types whose lists are split by result channel.
inline bool hasChannels(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    return unit && unit->resultChannels;
}

// A cell as a double: numbers as they are, a text that reads wholly as a number its value;
// null, other texts, bools and chars give the default.
inline double cellAsDouble(const Variant& v, double dflt) {
    switch (v.getType()) {
        case Variant::Int:
        case Variant::Double: return v.getAsDouble();
        case Variant::String: {
            double d = 0.0;
            return Variant::classicStrToDbl(v.textView(), d) ? d : dflt;
        }
        default: return dflt;
    }
}

// A cell of a table by row and column index; null outside the table.
inline Variant cellAt(const DataTable& t, int row, int col) {
    if (row < 0 || col < 0 || row >= t.getRowCount() || col >= t.getColCount()) return Variant();
    return t.cell(row, col);
}

// One log line of the model, named after its file.
void log(unsigned module, const std::string& function, const std::string& text);

// Logs and rethrows nothing: an absorbed exception dumped at WARN.
void dumpAbsorbed(const std::exception& e);

}  // namespace zynmodel
