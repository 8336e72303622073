#pragma once
// Looks parameters up in one parameter set: the rows of a cached set table, each a name in
// "Name_CO_ParameterValue" and its value in "Value". The first row of a name counts.
//
// An absent parameter gives no value; a present one that does not convert raises
// YXOLiteException, which fails the calculation that asked for it.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class DataTable;

class ParameterSetReader {
public:
    explicit ParameterSetReader(const DataTable& set);

    bool has(const std::string& name) const { return m_rows.count(std::string_view(name)) > 0; }
    std::optional<double> getDouble(const std::string& name) const;
    std::optional<unsigned int> getUInt(const std::string& name) const;
    std::optional<int> getInt(const std::string& name) const;
    std::optional<bool> getBool(const std::string& name) const;
    // The value, or dflt when it is absent or does not convert.
    double getDouble(const std::string& name, double dflt) const;
    bool getBool(const std::string& name, bool dflt) const;

    // Assigns the parameter to `field` when present and leaves the field as it is otherwise.
    template <typename T>
    bool readInto(const std::string& name, T& field) const {
        std::optional<T> v = get(name, static_cast<T*>(nullptr));
        if (v) field = *v;
        return v.has_value();
    }

private:
    int row(const std::string& name) const;
    std::optional<double> get(const std::string& n, double*) const { return getDouble(n); }
    std::optional<unsigned int> get(const std::string& n, unsigned int*) const { return getUInt(n); }
    std::optional<int> get(const std::string& n, int*) const { return getInt(n); }
    std::optional<bool> get(const std::string& n, bool*) const { return getBool(n); }

    const DataTable& m_set;
    int m_valueCol = -1;
    // The names point into the set's cells, which the reader's set keeps.
    std::unordered_map<std::string_view, int> m_rows;
    std::deque<std::string> m_otherNames;
};

// Reads "useforfit" and "isys" of the classes 0 to count - 1 (0 when absent) into the arrays
// and the fit mask. True when a class is both fitted and yellow substance.
bool readFitClassMarks(const ParameterSetReader& set, int count, unsigned int* useForFit, unsigned int* yellow,
                       std::int32_t* mask);
