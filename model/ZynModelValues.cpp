// The measurement model: cell values, sorting, used parameter values, column ranges and
// column descriptions.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynModel.h"
#include "model/ZynModelStore.h"
#include "services/UnitCatalogue.h"

using zynmodel::cellAsDouble;
using zynmodel::cellAt;

// Turns a sorted position into a table row. With the order {2, 0, 1}, position 0 gives row 2,
// while position 5 lies outside and gives 5 itself, so callers still need a bounds check on the
// table.
int CZynModel::rowOf(unsigned row, bool sorted) const {
    if (sorted && row < m_sortOrder.size()) return m_sortOrder[row];
    return static_cast<int>(row);
}

double CZynModel::getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                  double dflt) {
    DataTable* table = selectData(list);
    if (!table || row >= static_cast<unsigned>(table->getRowCount())) return dflt;
    // Only logged: the read goes on, and rowOf then treats the position as a plain row number.
    if (sorted && row >= m_sortOrder.size()) {
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::getDataAsDouble",
                "Model::getDataAsDouble wurde vor Model::selectData aufgerufen");
    }
    // An index outside the table gives a null cell, which cellAsDouble turns into dflt.
    return cellAsDouble(cellAt(*table, rowOf(row, sorted), table->getColIndex(column, true)), dflt);
}

std::string CZynModel::getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                       const std::string& dflt) {
    DataTable* table = selectData(list);
    // A missing list or a row past the end gives an empty string; dflt is passed on only for the
    // conversion of a cell.
    if (!table || row >= static_cast<unsigned>(table->getRowCount())) return std::string();
    return cellAt(*table, rowOf(row, sorted), table->getColIndex(column, true)).getAsString(dflt);
}

void CZynModel::setSort(const std::string& list, const std::string& column, bool descending, bool numeric) {
    // The criteria are kept in members so that applySort can run again without arguments.
    m_sortList = list;
    m_sortColumn = column;
    m_sortDescending = descending;
    m_sortNumeric = numeric;
    applySort();
    notifyObservers(0);
}

// Reorders m_sortOrder in place and leaves it as it is when no sort list is set or the list cannot
// be had. The sorts are stable and start from the current order, so rows with equal keys keep
// their earlier sequence: sorting by one column and then by another leaves the first as
// tie-breaker.
void CZynModel::applySort() {
    if (m_sortList.empty()) return;
    DataTable* table = nullptr;
    try {
        table = selectData(m_sortList);
    } catch (const YXOLiteException&) {
        table = nullptr;
    }
    if (!table) return;
    const int col = table->getColIndex(m_sortColumn, true);
    const int rows = table->getRowCount();
    // Keys by row, read once; rows without a value (NaN included) sort as the default.
    if (m_sortNumeric) {
        // The sign follows the direction so that rows without a value end up last either way: 3,
        // null, 1 becomes 1, 3, null ascending and 3, 1, null descending.
        const double missing = m_sortDescending ? -std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::infinity();
        std::vector<double> keys(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            const double v = cellAsDouble(cellAt(*table, r, col), missing);
            // NaN compares false with everything, which would break the strict ordering
            // std::stable_sort requires.
            keys[static_cast<std::size_t>(r)] = std::isnan(v) ? missing : v;
        }
        // The sort list may have fewer rows than m_sortOrder has entries, so a row beyond the keys
        // counts as missing.
        auto key = [&](int r) { return r >= 0 && r < rows ? keys[static_cast<std::size_t>(r)] : missing; };
        if (m_sortDescending) {
            std::stable_sort(m_sortOrder.begin(), m_sortOrder.end(), [&](int a, int b) { return key(a) > key(b); });
        } else {
            std::stable_sort(m_sortOrder.begin(), m_sortOrder.end(), [&](int a, int b) { return key(a) < key(b); });
        }
        return;
    }
    // Text keys compare character by character, so "10" sorts before "9". Empty cells come first
    // ascending and last descending, unlike missing values in the numeric sort.
    std::vector<std::string> keys(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) keys[static_cast<std::size_t>(r)] = cellAt(*table, r, col).getAsString(std::string());
    // Static because the lambda below returns a reference, which must not point to a temporary.
    static const std::string empty;
    auto key = [&](int r) -> const std::string& { return r >= 0 && r < rows ? keys[static_cast<std::size_t>(r)] : empty; };
    if (m_sortDescending) {
        std::stable_sort(m_sortOrder.begin(), m_sortOrder.end(), [&](int a, int b) { return key(a) > key(b); });
    } else {
        std::stable_sort(m_sortOrder.begin(), m_sortOrder.end(), [&](int a, int b) { return key(a) < key(b); });
    }
}

std::unique_ptr<DataTable> CZynModel::loadFittingsOfRange() {
    auto fittings = newList("FittingList", {Variant(m_unitName), Variant(m_selectFrom), Variant(), Variant(m_unitName),
                                            Variant(m_selectTo)});
    // A null result is taken by buildUsedParameterValues as no fittings, which leaves each
    // measurement's value at NAN.
    if (!fittings->load(getConnection())) return nullptr;
    const units::UnitType* unit = units::find(m_unitType);
    if (unit && unit->depthFilterFittings && m_dataFilter) m_dataFilter->apply("FittingList", fittings.get(), selectData("MeasurementList"));
    return fittings;
}

// Joins three lists: a measurement's time leads through its fitting to the time of a parameter
// set, and that set holds the named value. A measurement at 10.0 fitted with the set of 7.0, where
// the parameter is 2.5, gets 2.5. Results stand in table order, one per measurement, so readers
// have to go through rowOf.
void CZynModel::buildUsedParameterValues(const std::string& name) {
    // Emptied before the first early return, so a failed build leaves no values of another
    // parameter behind.
    m_usedParameterValues.clear();
    m_usedParameterName = name;
    m_usedParameterExternName.clear();
    if (!getConnection() || !m_facade) return;

    std::map<double, double> setOfMeasurement;
    if (auto fittings = loadFittingsOfRange()) {
        for (int r = 0; r < fittings->getRowCount(); ++r) {
            const double m = fittings->getAsDouble(r, "DateTime_Measurement", NAN);
            const double s = fittings->getAsDouble(r, "DateTime_ParameterSet", NAN);
            // emplace keeps the first entry, so the first fitting listed for a measurement time
            // decides which set is used.
            if (!std::isnan(m) && !std::isnan(s)) setOfMeasurement.emplace(m, s);
        }
    }
    DataTable* list = measurements();
    if (!list) return;
    std::map<double, double> valueOfSet;
    const int timeCol = list->getColIndex("DateTime", true);
    for (int r = 0; r < list->getRowCount(); ++r) {
        // Every row gets its entry before any continue, which keeps the vector as long as the
        // list; the getters compare that length with m_sortOrder.
        m_usedParameterValues.push_back(NAN);
        auto fitting = setOfMeasurement.find(cellAsDouble(cellAt(*list, r, timeCol), NAN));
        if (fitting == setOfMeasurement.end()) continue;
        const double setTime = fitting->second;
        // Each parameter set is loaded once, however many measurements use it: 1000 measurements
        // on 3 sets cause 3 loads.
        if (auto known = valueOfSet.find(setTime); known != valueOfSet.end()) {
            m_usedParameterValues.back() = known->second;
            continue;
        }
        double value = NAN;
        if (auto values = loadList("ParameterValueList", {Variant(m_unitName), Variant(setTime)})) {
            const int nameCol = values->getColIndex("Name_CO_ParameterValue", true);
            const int row = nameCol < 0 ? DataTable::notFound : values->findRow(nameCol, Variant(name), 0);
            if (row != DataTable::notFound) {
                value = values->getAsDouble(row, "Value", NAN);
                // The name comes from the first set that supplies a non-empty one; later sets do
                // not replace it.
                if (m_usedParameterExternName.empty()) {
                    m_usedParameterExternName = values->getAsString(row, "Name_Extern_Co_ParameterValue", std::string());
                }
            }
        }
        // NAN is remembered too, so a set lacking the parameter is not loaded again for the next
        // measurement.
        valueOfSet.emplace(setTime, value);
        m_usedParameterValues.back() = value;
    }
}

// Values are built on demand and reused while the parameter name and the number of rows stay the
// same. A measurement without a value gives NAN; dflt is returned only for a row out of range or
// when the build does not match the sort order.
double CZynModel::getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) {
    if (m_usedParameterValues.empty() || m_usedParameterExternName.empty() || m_usedParameterName != name ||
        m_usedParameterValues.size() != m_sortOrder.size()) {
        buildUsedParameterValues(name);
    }
    // Checked again because the build can stop early or find another number of rows, and the
    // vector is indexed without a bounds check below.
    if (row >= m_usedParameterValues.size() || m_usedParameterValues.size() != m_sortOrder.size()) return dflt;
    return m_usedParameterValues[static_cast<std::size_t>(rowOf(row, sorted))];
}

std::string CZynModel::getUsedParameterExternName(const std::string& name) {
    // The same tests as in getUsedParameterValue, so whichever getter is called first fills the
    // values for both.
    if (m_usedParameterValues.empty() || m_usedParameterExternName.empty() || m_usedParameterName != name ||
        m_usedParameterValues.size() != m_sortOrder.size()) {
        buildUsedParameterValues(name);
    }
    return m_usedParameterExternName;
}

bool CZynModel::isFirstData(unsigned row, bool sorted) {
    DataTable* list = selectData("MeasurementList");
    if (!list || row >= static_cast<unsigned>(list->getRowCount())) return false;
    return cellAt(*list, rowOf(row, sorted), list->getColIndex("FirstDataFlag", true)).getAsInt(0) != 0;
}

bool CZynModel::isRecalculated(unsigned row, bool sorted) {
    // Tested against the sort order before selectData, so a row out of range does not cause a list
    // to be loaded.
    if (row >= m_sortOrder.size()) return false;
    DataTable* list = selectData("MeasurementList");
    if (!list) return false;
    return cellAt(*list, rowOf(row, sorted), list->getColIndex("IsRecalculated", true)).getAsInt(0) != 0;
}

namespace {
// A list without recorded ranges, a negative column and a column past the end all read as 0.0,
// which callers cannot tell from a real 0.
double rangeValue(const std::map<std::string, std::vector<double>>& ranges, const std::string& list, int col) {
    auto it = ranges.find(list);
    if (it == ranges.end() || col < 0 || static_cast<std::size_t>(col) >= it->second.size()) return 0.0;
    return it->second[static_cast<std::size_t>(col)];
}
}  // namespace

double CZynModel::getColumnValueA(const std::string& list, const std::string& column) {
    if (!m_store || m_store->tables.empty()) return 0.0;
    // Comes before the range is read, because a list is loaded on first use and has no range until
    // then.
    DataTable* table = selectData(list);
    if (!table) return 0.0;
    // Gives the column's minimum. A table without columns skips the lookup by name and uses index
    // 0.
    return rangeValue(m_store->minima, list, table->getColCount() > 0 ? table->getColIndex(column) : 0);
}

double CZynModel::getColumnValueB(const std::string& list, const std::string& column) {
    if (!m_store || m_store->tables.empty()) return 0.0;
    DataTable* table = selectData(list);
    if (!table) return 0.0;
    // The maximum, found by the same path as the minimum in getColumnValueA.
    return rangeValue(m_store->maxima, list, table->getColCount() > 0 ? table->getColIndex(column) : 0);
}

// --- column descriptions ----------------------------------------------------------------------

void CZynModel::deleteHelper() {
    // The descriptions are derived from the property list, so the two are dropped together.
    m_viewPropertyCache.reset();
    m_descriptions.clear();
}

// Holds one list at a time. Asking for another type or unit type replaces it, so a pointer
// returned earlier is valid only until such a call or deleteHelper.
DataTable* CZynModel::getViewPropertyList(int viewPropertyType, const std::string& unitType) {
    if (!m_viewPropertyCache || m_viewPropertyType != viewPropertyType || m_viewPropertyUnitType != unitType) {
        deleteHelper();
        m_viewPropertyType = viewPropertyType;
        m_viewPropertyUnitType = unitType;
        if (!getConnection() || !m_facade) return nullptr;
        auto list = newList("CoViewPropertyList", {Variant(viewPropertyType), Variant(unitType)});
        (void)list->load(getConnection());
        // Stored whatever the load returned, so a failed load is not repeated on each call;
        // getDataDesc reports the empty list.
        m_viewPropertyCache = std::move(list);
    }
    return m_viewPropertyCache.get();
}

std::string CZynModel::getColumnDimension(double time, const std::string& column, const std::string& dflt) {
    const units::UnitType* unit = units::find(m_unitType);
    if (!unit || !unit->dimensionSets) return dflt;
    // rfind with position 0 tests for a prefix: only columns starting with "conc" or "cellcount"
    // can have their own dimension.
    if (column.rfind("conc", 0) != 0 && column.rfind("cellcount", 0) != 0) return dflt;
    std::string base = column;
    const std::size_t underscore = base.rfind('_');
    // Drops the last part of the name if it begins with "_f", so "conc_fit" becomes "conc" and the
    // parameter looked up is "conc_dim".
    if (underscore != std::string::npos && base.compare(underscore, 2, "_f") == 0) base.resize(underscore);
    std::string value = getParameterValue(time, m_unitType + "_dimension", base + "_dim", dflt);
    return value.empty() ? dflt : value;
}

// Caches the time that getDataDesc needs for each column, until the connection, the unit or the
// last data time changes. The connection is kept only for comparison and is not dereferenced.
double CZynModel::descriptionTime() {
    DescriptionTime& d = m_descriptionTime;
    const void* connection = getConnection();
    if (!d.valid || d.connection != connection || d.unitName != m_unitName || d.lastDataTime != m_lastDataTime) {
        // Fetched before the key fields are stored, so if this throws, the old key still
        // mismatches and the next call tries again.
        d.time = getMaxParameterSetDateForLastMeasurementDate();
        d.connection = connection;
        d.unitName = m_unitName;
        d.lastDataTime = m_lastDataTime;
        d.valid = true;
    }
    return d.time;
}

DataColumnDesc CZynModel::getDataDesc(const std::string& column, int viewPropertyType, const std::string& unitType) {
    DataColumnDesc desc;
    if (!getConnection() || !m_facade) return desc;
    // Must precede the search in m_descriptions, because switching to another list clears that
    // cache.
    DataTable* list = getViewPropertyList(viewPropertyType, unitType);
    if (!list) return desc;
    const double time = descriptionTime();
    // The key holds everything the texts depend on, including time and unit, so a change of either
    // misses the cache instead of returning old titles.
    DescriptionKey key{column, viewPropertyType, unitType, time, getConnection(), m_unitType, m_unitName};
    if (auto known = m_descriptions.find(key); known != m_descriptions.end()) return known->second;
    if (list->getRowCount() == 0) {
        YXO_THROW("CZynModel::getDataDesc", "Es konnten keine Einträge im DeviceDiscriptor ermittelt werden.");
    }
    const int row = list->findRow("Name", Variant(column), 0);
    if (row == DataTable::notFound) {
        // Prints the whole list before throwing, so the column names that do exist can be compared
        // with the unknown one.
        std::cout << list->dump() << std::endl;
        YXO_THROW("CZynModel::getDataDesc", "Unbekannte ViewDiscriptor-Spalte '" + column + "'");
    }
    const std::string none;
    desc.shortName = getFormattedTitle(list->getAsString(row, "Name_short", none), -1, time);
    desc.longName = getFormattedTitle(list->getAsString(row, "Name_long", none), -1, time);
    desc.formatText = list->getAsString(row, "Format", none);
    desc.dataType = list->getAsString(row, "Name_DataType", "null");
    desc.isDateTime = list->getAsBool(row, "IsDateTime", false);
    // 999999 marks a colour that is not set; 0 cannot serve for that, as it is an ordinary RGB
    // value.
    desc.rgb = list->isNull(row, "RGB") ? 999999 : list->getValue(row, "RGB").getAsInt(0);
    desc.infoText = list->getAsString(row, "Text", none);
    desc.daObName = list->getAsString(row, "DaObName", none);
    desc.sortMark = desc.isDateTime ? 1 : 0;
    // The listed unit is only the default; a dimension set for the unit type takes precedence.
    desc.unitText = getColumnDimension(time, column, list->getAsString(row, "Unit", none));
    // Reached only on success, so a column that made this method throw is looked up afresh next
    // time.
    m_descriptions.emplace(std::move(key), desc);
    return desc;
}
