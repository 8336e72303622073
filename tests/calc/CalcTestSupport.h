#pragma once
// Parameter-set tables and measurement values for the calculation tests.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "DBCommon/DataTable.h"
#include "calc/ResultRow.h"

namespace calctest {

// A parameter set as the model's cache hands it over: one row per parameter.
class ParameterSet {
public:
    ParameterSet() {
        m_table.setTableName("ParameterValueList");
        m_table.setColCount(2);
        m_table.setColName(0, "Name_CO_ParameterValue", 3);
        m_table.setColName(1, "Value", 3);
    }
    ParameterSet(std::initializer_list<std::pair<std::string, Variant>> values) : ParameterSet() {
        for (const auto& [name, value] : values) set(name, value);
    }
    ParameterSet& set(const std::string& name, const Variant& value) { return setNamed(Variant(name), value); }
    // A row whose name cell is not text (a number, or null), as a foreign file may hold it.
    ParameterSet& setNamed(const Variant& name, const Variant& value) {
        const int row = m_table.addDataSet();
        m_table.setValue(row, 0, name);
        m_table.setValue(row, 1, value);
        return *this;
    }
    const DataTable* get() const { return &m_table; }
    operator const DataTable*() const { return &m_table; }

private:
    DataTable m_table;
};

// The values of one measurement, keyed by list and column; anything else is missing.
class Values {
public:
    Values& set(const std::string& list, const std::string& column, double value) {
        m_values[{list, column}] = value;
        return *this;
    }
    MeasurementValueSource source() const {
        return [this](const std::string& list, const std::string& column, double dflt) {
            auto it = m_values.find({list, column});
            return it == m_values.end() ? dflt : it->second;
        };
    }

private:
    std::map<std::pair<std::string, std::string>, double> m_values;
};

// The value of a column of a row, or null when the row lacks it.
inline Variant column(const ResultRow& row, const std::string& name) {
    for (const auto& [n, v] : row) {
        if (n == name) return v;
    }
    return Variant();
}

inline bool hasColumn(const ResultRow& row, const std::string& name) {
    for (const auto& entry : row) {
        if (entry.first == name) return true;
    }
    return false;
}

}  // namespace calctest
