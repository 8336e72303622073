/*
 * Answers a result calculator's reads for one unit and time range by loading the facade's lists
 * when they are first asked for and keeping them in memory. load() fixes the unit, the range and
 * the measurement times and has to come first, because value lookups turn a measurement's index
 * into a list row by comparing times. Parameter categories pass through two stores: a map in the
 * model for one unit and set time, and a process-wide one that is tied to a change stamp of the
 * tables behind it. Database errors while reading are mostly thrown, while absent values come back
 * as the caller's default or 0.
 */
#include "calc/CalcDataModel.h"

#include <cmath>
#include <map>
#include <tuple>

#include "DBCommon/DataTable.h"
#include "DBCommon/KeptWhileUnchanged.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "services/UnitCatalogue.h"

namespace {

// Also the header's starting value of m_parameterCacheTime. As a request for this time returns
// before the cache is looked at, the first real request differs from it and sets the cache's unit
// and time.
constexpr double kNoSet = 999999.0;
const std::string kMeasurementList = "MeasurementList";

// A unit type that the catalogue does not know counts as having no parameter sets.
bool hasParameterSets(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    return unit && unit->parameterSets;
}

// The categories of parameter sets read for the calculations of one file (unit, set time,
// category), kept across models while no row of the tables they are read from changed.
using CategoryKey = std::tuple<std::string, double, std::string>;
using KeptCategories = KeptWhileUnchanged<std::map<CategoryKey, std::shared_ptr<const DataTable>>>;

// One store for the whole process, built on first use, so a new model can take over categories
// that an earlier one read.
KeptCategories& keptCategories() {
    static KeptCategories kept;
    return kept;
}

// Names the tables whose changes make kept categories stale. If the parameter value query comes to
// read a further table, it has to be added here, or old values would outlive a change to it.
SQLiteDBConnection::ChangeStamp categoryStamp(SQLiteDBConnection& c) {
    return c.changeStamp({"T_Unit", "T_ParameterSet", "T_ParameterValue", "T_Co_Unit", "T_Co_ParameterSet",
                          "T_Co_ParameterValue", "T_Co_ValueType"});
}

}  // namespace

CalcDataModel::CalcDataModel() : m_facade(SQLiteDBFacade::getInstance()) {}

// Defined here because the header only forward-declares DataTable, and destroying a unique_ptr to
// it needs the complete type.
CalcDataModel::~CalcDataModel() = default;

// The two m_last pointers point into m_lists and must be reset along with it. The parameter cache
// and the category list stay, since they carry their own unit, time and unit type to be compared
// on use.
void CalcDataModel::clearData() {
    m_times.clear();
    m_lists.clear();
    m_lastListName = nullptr;
    m_lastList = nullptr;
    m_setTimeUsed.clear();
    m_fittingsLoaded = false;
}

int CalcDataModel::load(const std::string& unitType, const std::string& unitName, double from, double to) {
    clearData();
    m_unitType = unitType;
    m_unitName = unitName;
    m_from = from;
    m_to = to;
    SQLiteDBConnection* c = m_base.getConnection();
    // The old data is already gone here, so a load without a connection or name leaves an empty
    // model whose value lookups return their default.
    if (!c || unitType.empty() || unitName.empty()) return 0;
    auto list = m_facade->getDataTable(kMeasurementList, {Variant(unitName), Variant(from), Variant(to), Variant("asc")});
    if (!list->load(c)) {
        YXO_THROW("CalcDataModel::load", "MeasurementList konnte nicht geladen werden: " + list->getLastDBError());
    }
    const int timeCol = list->getColIndex("DateTime");
    m_times.reserve(static_cast<std::size_t>(list->getRowCount()));
    for (int r = 0; r < list->getRowCount(); ++r) m_times.push_back(list->getAsDouble(r, timeCol));
    return getNumMeasurements();
}

CalcDataModel::LoadedList* CalcDataModel::selectData(const std::string& name) {
    // Repeated reads of one list skip the map search. Both pointers stay valid while further lists
    // are added, because std::map does not move its elements.
    if (m_lastList && *m_lastListName == name) return m_lastList;
    auto it = m_lists.find(name);
    if (it == m_lists.end()) {
        LoadedList loaded;
        SQLiteDBConnection* c = m_base.getConnection();
        // Without a connection or measurements the entry is still stored, with a null table, and
        // is not tried again until the next load().
        if (c && !m_times.empty()) {
            loaded.table = m_facade->getDataTable(name, {Variant(m_unitName), Variant(m_from), Variant(m_to), Variant(true)});
            if (!loaded.table->load(c)) {
                YXO_THROW("CalcDataModel::selectData", name + " konnte nicht geladen werden: " + loaded.table->getLastDBError());
            }
            // Rows belong to measurements by their time, also when a measurement has none.
            std::unordered_map<double, int> rowOfTime;
            const int timeCol = loaded.table->getColIndex("DateTime");
            for (int r = 0; r < loaded.table->getRowCount(); ++r) {
                // When a time occurs twice in the list, emplace keeps the first row.
                rowOfTime.emplace(loaded.table->getAsDouble(r, timeCol), r);
            }
            loaded.rowOf.reserve(m_times.size());
            for (double t : m_times) {
                auto found = rowOfTime.find(t);
                // Times match only when the doubles are equal. Measurements at 10, 20 and 30 with
                // list rows at 10 and 30 give rowOf 0, -1, 1.
                loaded.rowOf.push_back(found == rowOfTime.end() ? -1 : found->second);
            }
            for (int col = 0; col < loaded.table->getColCount(); ++col) {
                loaded.columns.emplace(loaded.table->getColName(col), col);
            }
        }
        it = m_lists.emplace(name, std::move(loaded)).first;
    }
    m_lastListName = &it->first;
    m_lastList = &it->second;
    return m_lastList;
}

double CalcDataModel::getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool,
                                      double dflt) {
    // The index is unsigned, so a negative number passed by a caller becomes a huge one and ends
    // here too.
    if (row >= m_times.size()) return dflt;
    if (list == kMeasurementList && column == "DateTime") return m_times[row];
    LoadedList* l = selectData(list);
    // Must come before rowOf is indexed, which is empty when no table was loaded.
    if (!l->table) return dflt;
    const int r = l->rowOf[row];
    auto col = l->columns.find(column);
    if (r < 0 || col == l->columns.end()) return dflt;
    const Variant& v = l->table->cell(r, col->second);
    return v.isNull() ? dflt : v.getAsDouble(dflt);
}

// Fills the map from measurement time to set time for the whole range at once. The flag is set
// first, so an empty result also counts as loaded and is not queried again for each measurement.
void CalcDataModel::loadFittings() {
    m_fittingsLoaded = true;
    SQLiteDBConnection* c = m_base.getConnection();
    if (!c || m_times.empty()) return;
    auto list = m_facade->getDataTable(
        "FittingList", {Variant(m_unitName), Variant(m_from), Variant(), Variant(m_unitName), Variant(m_to)});
    if (!list->load(c)) {
        YXO_THROW("CalcDataModel::loadFittings", "FittingList konnte nicht geladen werden: " + list->getLastDBError());
    }
    const int timeCol = list->getColIndex("DateTime_Measurement");
    const int usedCol = list->getColIndex("DateTime_ParameterSet_used");
    const int setCol = list->getColIndex("DateTime_ParameterSet");
    for (int r = 0; r < list->getRowCount(); ++r) {
        const int from = list->isNull(r, usedCol) ? setCol : usedCol;
        m_setTimeUsed.emplace(list->getAsDouble(r, timeCol), list->getAsDouble(r, from, 0.0));
    }
}

double CalcDataModel::getParameterSetTimeUsed(double measurementTime) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times.
    if (!(measurementTime > 0.0)) return 0.0;
    double t = 0.0;
    // Times inside the loaded range are served from the map. Any other time costs a query of its
    // own for a single row, whose result is not kept.
    if (measurementTime >= m_from && measurementTime <= m_to) {
        if (!m_fittingsLoaded) loadFittings();
        auto it = m_setTimeUsed.find(measurementTime);
        t = it == m_setTimeUsed.end() ? 0.0 : it->second;
    } else if (SQLiteDBConnection* c = m_base.getConnection()) {
        auto list = m_facade->getDataTable("FittingList", {Variant(m_unitName), Variant(measurementTime)});
        list->setLimit(1);
        if (list->load(c) && list->getRowCount() > 0) {
            const char* col = list->isNull(0, "DateTime_ParameterSet_used") ? "DateTime_ParameterSet"
                                                                            : "DateTime_ParameterSet_used";
            t = list->getAsDouble(0, col, 0.0);
        }
    }
    return t > 0.0 ? t : 0.0;
}

// The list is read once per unit type. The members are replaced only after a successful load, so a
// throw leaves the previous list with its matching type.
bool CalcDataModel::hasCategory(const std::string& category) {
    if (!m_categories || m_categoriesUnitType != m_unitType) {
        auto categories = m_facade->getDataTable("CoParameterSetList", {Variant(m_unitType)});
        if (!categories->load(m_base.getConnection())) {
            YXO_THROW("CalcDataModel::ladeCoParameterValueMap",
                      "fehler beim laden von ParameterSet: " + categories->getLastDBError());
        }
        m_categories = std::move(categories);
        m_categoriesUnitType = m_unitType;
    }
    const int col = m_categories->getColIndex("Name_Co_ParameterSet");
    for (int r = 0; r < m_categories->getRowCount(); ++r) {
        if (m_categories->getAsString(r, col) == category) return true;
    }
    return false;
}

std::unique_ptr<DataTable> CalcDataModel::loadParameterCategory(double time, const std::string& unitName,
                                                                const std::string& category) {
    // Time 0 selects the unit's newest set.
    auto values = m_facade->getDataTable("ParameterValueList", {Variant(unitName), Variant(time), Variant(category)});
    if (!values->load(m_base.getConnection())) {
        YXO_THROW("CalcDataModel::ladeCoParameterValueMap", "fehler beim laden von ParameterSet: " + category);
    }
    // No rows can mean that the set holds no values for a known category, which returns an empty
    // table, or that the unit type lacks the category, which throws.
    if (values->getRowCount() == 0 && !hasCategory(category)) {
        YXO_THROW("CalcDataModel::getCachedDaObDataParaSet", "DataTable nicht gecacht:" + category);
    }
    return values;
}

const DataTable* CalcDataModel::getCachedDaObDataParaSet(double time, const std::string& category, int,
                                                         const std::string& unitName) {
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    // Comes before the unit type check, so this time yields null even for a type without parameter
    // sets.
    if (time == kNoSet) return nullptr;
    if (!hasParameterSets(m_unitType)) {
        YXO_THROW("CalcDataModel::getCachedDaObDataParaSet", "Gerätetyp noch nicht nicht Implementiert");
    }
    // The model's map holds one unit and set time only. Changing either drops the tables, so a
    // caller must not keep a returned pointer across a request for another unit or time.
    if (time != m_parameterCacheTime || unit != m_parameterCacheUnitName) {
        m_parameterCache.clear();
        m_parameterCacheUnitName = unit;
        m_parameterCacheTime = time;
    }
    // A category is read when it is first asked for: a calculator needs few of the set's.
    auto it = m_parameterCache.find(category);
    if (it == m_parameterCache.end()) {
        std::shared_ptr<const DataTable> values;
        SQLiteDBConnection* c = m_base.getConnection();
        const CategoryKey key{unit, time, category};
        SQLiteDBConnection::ChangeStamp stamp;
        if (c) {
            // Taken before the values are read: with a later stamp, a write in between could file
            // old values as current.
            stamp = categoryStamp(*c);
            keptCategories().read(*c, stamp, [&](auto& tables) {
                if (auto kept = tables.find(key); kept != tables.end()) values = kept->second;
            });
        }
        if (!values) {
            values = loadParameterCategory(time, unit, category);
            if (c) {
                keptCategories().keep(*c, stamp, [&](auto& tables) {
                    // Bounds the store to 64 tables by emptying it before the next one goes in.
                    // Models still using a dropped table keep it alive through their own
                    // shared_ptr.
                    if (tables.size() >= 64) tables.clear();
                    tables.insert_or_assign(key, values);
                });
            }
        }
        it = m_parameterCache.emplace(category, std::move(values)).first;
    }
    return it->second.get();
}

bool CalcDataModel::setParameterSetTimeUsed(double time) {
    SQLiteDBConnection* c = m_base.getConnection();
    if (!c || m_unitName.empty()) return false;
    auto list = m_facade->getDataTable(
        "FittingList", {Variant(m_unitName), Variant(m_from), Variant(), Variant(m_unitName), Variant(m_to)});
    if (!list->load(c)) return false;
    const int usedCol = list->getColIndex("DateTime_ParameterSet_used");
    // Time 0 is stored as null, which makes loadFittings() fall back to the measurement's own set.
    for (int r = 0; r < list->getRowCount(); ++r) list->setValue(r, usedCol, time == 0.0 ? Variant() : Variant(time));
    // Dropped before saving, so the next question for a set time reads the database again whether
    // or not the save succeeds.
    m_setTimeUsed.clear();
    m_fittingsLoaded = false;
    return list->save(c);
}
