// The measurement model: catalogues, parameter values and titles, parameter-set times and the
// times of a unit's measurements.

#include <algorithm>
#include <limits>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ExceptionDump.h"
#include "model/TitleFormat.h"
#include "model/ZynModel.h"
#include "services/UnitCatalogue.h"
#include "model/ZynModelStore.h"

// --- catalogues -------------------------------------------------------------------------------

std::unique_ptr<DataTable> CZynModel::getDaObUnits(const std::string& text, bool byCode, const std::string& filter) {
    // The text fills the first list parameter when searching by code and the second otherwise; the
    // filter is the third in both cases.
    VariantList params = byCode ? VariantList{Variant(text), Variant(""), Variant(filter)}
                                : VariantList{Variant(""), Variant(text), Variant(filter)};
    // Without a facade no list can be created, and the null pointer leads to the exception below
    // instead of an empty result.
    auto units = m_facade ? newList("UnitList", params) : nullptr;
    if (!units) YXO_THROW("CZynModel::getDaObUnits", "Datenobjekt nicht initialisiert");
    (void)units->load(getConnection());
    return units;
}

std::unique_ptr<DataTable> CZynModel::getDaObDeviceTypes(bool onlyUsed) {
    auto types = m_facade ? newList("CoUnitList", {Variant(onlyUsed)}) : nullptr;
    if (!types) YXO_THROW("CZynModel::getDaObDeviceTypes", "Datenobjekt nicht initialisiert");
    (void)types->load(getConnection());
    return types;
}

// Counts by loading the whole list, so it throws under the same conditions as getDaObDeviceTypes.
int CZynModel::getNumDeviceTypes(bool onlyUsed) { return getDaObDeviceTypes(onlyUsed)->getRowCount(); }

// The unit type is passed as the code to search for, with an empty filter.
int CZynModel::getNumUnits(const std::string& unitType) { return getDaObUnits(unitType, true, "")->getRowCount(); }

// --- parameter values and titles --------------------------------------------------------------

std::string CZynModel::getFormattedTitle(const std::string& title, int, double parameterSetTime) {
    // The callback is asked for a category, a name and a default and answers from the parameter
    // set of the given time. The index argument has no influence on the title.
    return expandTitleFields(
        title,
        [&](const std::string& category, const std::string& name, const std::string& dflt) {
            return getParameterValue(parameterSetTime, category, name, dflt);
        },
        "CZynModel::getFormattedTitle");
}

// Keeps the value tables of one parameter set at a time, one per category. The returned pointer
// belongs to the cache and dies when another time or unit is requested or the cache is cleared, so
// callers must not hold it across such calls.
DataTable* CZynModel::getCachedDaObDataParaSet(double parameterSetTime, const std::string& category, int,
                                               const std::string& unitName) {
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    // Tested before the unit type, so a request without a set time gets null even for a type that
    // has no parameter sets.
    if (parameterSetTime == zynmodel::noValue) return nullptr;
    const units::UnitType* type = units::find(m_unitType);
    if (!type || !type->parameterSets) {
        YXO_THROW("CZynModel::getCachedDaObDataParaSet", "Gerätetyp noch nicht nicht Implementiert");
    }
    // The cache is keyed by the time as requested, not as resolved. A request for 0.0 loads the
    // newest set but is remembered as 0.0, so the next request for 0.0 on the same unit runs no
    // query.
    if (parameterSetTime != m_parameterCacheTime || unit != m_parameterCacheUnitName) {
        m_parameterCacheUnitName = unit;
        ladeCoParameterValueMap(findParameterSetTime(parameterSetTime, unit), unit);
        m_parameterCacheTime = parameterSetTime;
    }
    auto it = m_parameterCache.find(category);
    // The load stores a table for each category the catalogue lists for the unit type, so a miss
    // means the category is not listed there; that is an exception, not a null result.
    if (it == m_parameterCache.end()) {
        YXO_THROW("CZynModel::getCachedDaObDataParaSet", "DataTable nicht gecacht:" + category);
    }
    return it->second.get();
}

// Expects a time already resolved by findParameterSetTime, since it goes into the value query
// unchanged. The old tables are dropped first, which invalidates pointers handed out earlier.
void CZynModel::ladeCoParameterValueMap(double parameterSetTime, const std::string& unitName) {
    clearParameterCache();
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    auto categories = newList("CoParameterSetList", {Variant(m_unitType)});
    (void)categories->load(getConnection());
    for (int r = 0; r < categories->getRowCount(); ++r) {
        const std::string category = categories->getAsString(r, "Name_Co_ParameterSet", std::string());
        auto values = newList("ParameterValueList", {Variant(unit), Variant(parameterSetTime), Variant(category)});
        // One category that cannot be loaded aborts the whole load with an exception.
        if (!values->load(getConnection())) {
            YXO_THROW("CZynModel::ladeCoParameterValueMap", "fehler beim laden von ParameterSet: " + category);
        }
        m_parameterCache.emplace(category, std::move(values));
    }
}

void CZynModel::clearParameterCache() {
    // The cached descriptions go together with the parameter values, so they have to be built
    // again after every change of the cached set.
    m_parameterCache.clear();
    m_descriptions.clear();
}

// Gives the default when the model has no unit, the time stands for no set, or the name is not in
// the category. An unknown category still throws from getCachedDaObDataParaSet.
std::string CZynModel::getParameterValue(double parameterSetTime, const std::string& category,
                                         const std::string& name, const std::string& dflt) {
    if (m_unitName.empty()) return dflt;
    DataTable* values = getCachedDaObDataParaSet(parameterSetTime, category, 0, m_unitName);
    if (!values) return dflt;
    const int row = values->findRow("Name_CO_ParameterValue", Variant(name), 0);
    if (row == DataTable::notFound) return dflt;
    // For a row that exists, the fallback is the text "null" and not the caller's default.
    return values->getAsString(row, "Value", "null");
}

std::vector<double> CZynModel::getDaObParameterSet(const std::string& unitName) {
    std::vector<double> times;
    if (!getConnection() || !m_facade) return times;
    auto sets = loadList("ParameterSetList", {Variant(unitName)});
    // The pointer is tested in the loop condition because loadList may give no list; the result is
    // then empty, as it is without a connection.
    for (int r = 0; sets && r < sets->getRowCount(); ++r) times.push_back(sets->getAsDouble(r, "DateTime", 0.0));
    return times;
}

// --- parameter-set times ----------------------------------------------------------------------

double CZynModel::findParameterSetTime(double time, const std::string& unitName) {
    // Only 0.0 and 999999 ask for the newest set. Any other time, say 45000.5, comes back as it
    // is, without a check that such a set exists.
    if (time != 0.0 && time != zynmodel::noValue) return time;
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    // Descending order with a limit of one row leaves just the newest set. If the unit has none,
    // the time passed in is returned, so 0.0 stays 0.0.
    auto sets = newList("ParameterSetList", {Variant(unit), Variant(), Variant("desc")});
    sets->setLimit(1);
    (void)sets->load(getConnection());
    return sets->getRowCount() == 1 ? sets->getAsDouble(0, "DateTime", time) : time;
}

// 0.0 forces the lookup, and is also the answer for a unit without parameter sets.
double CZynModel::getLatestParameterSetTime(const std::string& unitName) { return findParameterSetTime(0.0, unitName); }

// The set of the one fitting that the list gives for `measurementTime`; 999999 otherwise.
double CZynModel::parameterSetTimeOfFitting(double measurementTime, const std::string& unitName, bool quietWarning) {
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    auto fittings = newList("FittingList", {Variant(unit), Variant(measurementTime)});
    (void)fittings->load(getConnection());
    // The answer must be unambiguous: no row and two or more rows both lead to the log entry and
    // 999999.
    if (fittings->getRowCount() == 1) {
        // A set chosen through setParameterSetTimeUsed takes precedence over the set stored with
        // the fitting.
        if (!fittings->isNull(0, "DateTime_ParameterSet_used")) {
            return fittings->getAsDouble(0, "DateTime_ParameterSet_used", zynmodel::noValue);
        }
        return fittings->getAsDouble(0, "DateTime_ParameterSet", zynmodel::noValue);
    }
    const std::string text =
        "Inkonsistenter Datenbestand: Es konnte kein eindeutiger ParameterSet zur Measurement ermittelt werden. "
        "Anzahl Fittingeinträge:" +
        std::to_string(fittings->getRowCount());
    // Both branches log the same text; the quiet caller gets it at debug level, the other as a
    // warning.
    if (quietWarning) {
        ZYN_LOG(LoggerInterface::DBG, "CZynModel::getMaxParameterSetDateForLastMeasurementDate", text);
    } else {
        ZYN_LOG(LoggerInterface::WARN, "CZynModel::getParameterSetTime", text);
    }
    return zynmodel::noValue;
}

double CZynModel::getParameterSetTime(double measurementTime, const std::string& unitName) {
    return parameterSetTimeOfFitting(measurementTime, unitName, false);
}

double CZynModel::getMaxParameterSetDateForLastMeasurementDate() {
    // The last data time goes into the FittingList query with its sign reversed, for example
    // -45000.5 for 45000.5, unlike the positive time a caller gives to getParameterSetTime.
    return parameterSetTimeOfFitting(-m_lastDataTime, m_unitName, true);
}

double CZynModel::getParameterSetTimeUsed(double measurementTime) {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // times.
    if (!(measurementTime > 0.0)) return 0.0;
    auto fittings = newList("FittingList", {Variant(m_unitName), Variant(measurementTime)});
    // Takes the first fitting instead of demanding exactly one as parameterSetTimeOfFitting does,
    // and answers 0.0 without logging when there is none.
    fittings->setLimit(1);
    if (!fittings->load(getConnection()) || fittings->getRowCount() == 0) return 0.0;
    if (!fittings->isNull(0, "DateTime_ParameterSet_used")) return fittings->getAsDouble(0, "DateTime_ParameterSet_used", 0.0);
    return fittings->getAsDouble(0, "DateTime_ParameterSet", 0.0);
}

bool CZynModel::setParameterSetTimeUsed(double parameterSetTime) {
    if (!getConnection() || !m_facade) return false;
    auto fittings = loadFittingsOfRange();
    if (!fittings) return false;
    // 0.0 withdraws the choice: the column becomes null, and the readers above fall back to
    // DateTime_ParameterSet. The value is written to every fitting that loadFittingsOfRange
    // returns.
    const Variant used = parameterSetTime == 0.0 ? Variant() : Variant(parameterSetTime);
    for (int r = 0; r < fittings->getRowCount(); ++r) fittings->setValue(r, "DateTime_ParameterSet_used", used);
    try {
        // A database exception is dumped and becomes false, so callers need to handle only the
        // return value.
        return fittings->save(getConnection());
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
        return false;
    }
}

// --- times of a unit's measurements -----------------------------------------------------------

double CZynModel::getMeasurementTime(const std::string& unitName, const std::string& order) {
    // 25569.0 is the answer when there is no measurement; moveToSession tests for exactly this
    // value, so the two must change together.
    return measurementTime(unitName, order, Variant(""), Variant(""), 25569.0);
}

double CZynModel::getNewestMeasurementTimeIn(const std::string& unitName, double from, double to) {
    // Here NaN means no measurement. Callers must test for it as such, because NaN compares
    // unequal even to itself.
    return measurementTime(unitName, "desc", Variant(from), Variant(to), std::numeric_limits<double>::quiet_NaN());
}

double CZynModel::measurementTime(const std::string& unitName, const std::string& order, const Variant& from,
                                  const Variant& to, double none) {
    const std::string unit = unitName.empty() ? m_unitName : unitName;
    if (unit.empty() || !getConnection() || !m_facade) return none;
    // Only the spellings "DESC" and "desc" sort descending; any other text, even "Desc", gives
    // ascending order.
    const std::string direction = order == "DESC" || order == "desc" ? "DESC" : "ASC";
    auto list = newList("MeasurementList", {Variant(unit), from, to, Variant(direction)});
    // One row is enough: the sort direction decides whether it is the newest or the oldest
    // measurement within the limits.
    list->setLimit(1);
    (void)list->load(getConnection());
    return list->getRowCount() == 1 ? list->getAsDouble(0, "DateTime", none) : none;
}

double CZynModel::getNewestMeasurementTime(const std::string& unitName) { return getMeasurementTime(unitName, "desc"); }

double CZynModel::getOldestMeasurementTime(const std::string& unitName) { return getMeasurementTime(unitName, "asc"); }
