/*
 * Reads and writes the parameter sets of one unit through the named lists of the database facade.
 * A load looks the unit up in UnitList and keeps its name and CO unit name, which the list getters
 * then pass on as list parameters, partly with the date of the current set. Single values come
 * from a cache holding one table per parameter set name. getFormattedTitle fills that cache when a
 * load has marked it stale, then expands the title through getParameterValue. Without a successful
 * load, some methods return a fallback, while the list getters only log and still query.
 */
#include "model/ZynParameterModel.h"

#include <ctime>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/TitleFormat.h"

namespace {
// Returned by createCopy when no set was stored. Present-day dates stay far below it: 2024-01-01
// is day 45292.
constexpr double kFailed = 999999.0;
SQLiteDBFacade& facade() { return *SQLiteDBFacade::getInstance(); }
}  // namespace

ZynParameterModel::~ZynParameterModel() { clearParameterCache(); }

bool ZynParameterModel::check() {
    if (m_loaded) return true;
    ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::check", "Modeldaten wurde noch nicht initialisiert");
    return false;
}

// Looks the unit up and returns false when the database does not have it; a missing connection
// throws instead. The date of the current set is left as it was.
bool ZynParameterModel::load(std::string unitName) {
    m_unitName = std::move(unitName);
    // The old tables stay in the map until cachParamValues runs. getFormattedTitle reads this
    // flag, getParameterValue does not, so direct callers fill the cache themselves after a load.
    m_cacheValid = false;
    if (!getConnection()) YXO_THROW("ZynParameterModel::load", "Model wurde vor einen Datenbankverbindung geladen.");
    auto units = facade().getDataTable("UnitList", {Variant(""), Variant(""), Variant(true)});
    (void)units->load(getConnection());
    const int row = units->findRow("Name_Unit", Variant(m_unitName), 0);
    if (row == DataTable::notFound) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::load",
                "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + m_unitName);
        return false;
    }
    m_loaded = true;
    // Key for the three Co lists and for the set names that cachParamValues goes through.
    m_coUnitName = units->getAsString(row, "Name_CO_Unit", std::string());
    return true;
}

// Chooses the unit and the set date together; an empty name keeps the current unit.
bool ZynParameterModel::load(double date, std::string unitName) {
    m_cacheValid = false;
    if (!unitName.empty()) m_unitName = std::move(unitName);
    // The parameter is taken by value, so a copy is moved back into m_unitName, not the member
    // into itself.
    const bool found = load(m_unitName);
    if (!found) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::load",
                "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + m_unitName);
    }
    m_dateTime = date;
    return found;
}

// Asks for the sets in descending order with a limit of one, so row 0 is taken as the newest. An
// empty list and a model that is not loaded both give 0.0; a failing query throws.
double ZynParameterModel::getLatestParameterSetTime() {
    if (!check()) return 0.0;
    auto sets = facade().getDataTable("ParameterSetList", {Variant(m_unitName), Variant(), Variant("desc")});
    sets->setLimit(1);
    if (!sets->load(getConnection())) {
        YXO_THROW("ZynParameterModel::getLatestParameterSetTime",
                  "fehler beim laden der ParameterSetList für Unit: " + m_unitName);
    }
    return sets->getRowCount() == 1 ? sets->getAsDouble(0, "DateTime", 0.0) : 0.0;
}

// Shared path of the getters whose failure is an exception; the list name also goes into the
// reported origin. check() only writes its WARN line here and does not stop the query. The caller
// owns the returned table.
std::unique_ptr<DataTable> ZynParameterModel::loadOrThrow(const std::string& listName, const VariantList& params,
                                                          const std::string& failText) {
    auto list = facade().getDataTable(listName, params);
    (void)check();
    if (!list->load(getConnection())) YXO_THROW("ZynParameterModel::" + listName, failText);
    return list;
}

std::unique_ptr<DataTable> ZynParameterModel::getDaObParameterSetList() {
    return loadOrThrow("ParameterSetList", {Variant(m_unitName)}, "fehler beim laden von ParameterSet: " + m_unitName);
}

std::unique_ptr<DataTable> ZynParameterModel::getDaObCoParameterSetList() {
    return loadOrThrow("CoParameterSetList", {Variant(m_coUnitName)}, "fehler beim laden von ParameterSet: " + m_unitName);
}

// Unlike the getters built on loadOrThrow, a failed query gives a WARN line and nullptr, so
// callers must test the result.
std::unique_ptr<DataTable> ZynParameterModel::getDaObCoParameterTemplateList() {
    auto list = facade().getDataTable("CoParameterTemplateList", {Variant(m_coUnitName)});
    (void)check();
    if (list->load(getConnection())) return list;
    ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::getDaObCoParameterTemplateList",
            "fehler beim laden von ParameterSet: " + m_unitName);
    return nullptr;
}

// The set is picked by m_dateTime, so the date has to be set through load(date, unit) first.
std::unique_ptr<DataTable> ZynParameterModel::getDaObParameterValueList(std::string setName, int readLevel) {
    return loadOrThrow("ParameterValueList",
                       {Variant(m_unitName), Variant(m_dateTime), Variant(setName), Variant(readLevel)},
                       "fehler beim laden von ParameterSet:\tUnit:\t" + m_unitName + "\t:\tCoParameterSet:\t" + setName);
}

// Takes no date: these values hang on the CO unit name and not on a stored set.
std::unique_ptr<DataTable> ZynParameterModel::getDaObCoParameterValueList(std::string setName, int readLevel) {
    return loadOrThrow("CoParameterValueList", {Variant(m_coUnitName), Variant(setName), Variant(readLevel)},
                       "fehler beim laden von CoParameterValueList:\tUnit:\t" + m_unitName +
                           "\t:\tCoParameterSet:\t" + setName);
}

bool ZynParameterModel::save(DataTable* table) {
    if (!check() || !table) return false;
    return table->save(getConnection());
}

// Adds one ParameterSetList row dated now and returns that date, or kFailed. Parameter values are
// not written here.
double ZynParameterModel::createCopy(const std::string& name, bool withoutOrigin) {
    double result = kFailed;
    if (!check()) return result;
    const std::time_t utc = std::time(nullptr);
    struct tm local {};
    localtime_r(&utc, &local);
    // Local wall time as days since 1899-12-30; 25569 is the day number of 1970-01-01. Example:
    // UTC 1704067200 with an offset of 3600 s gives 19723.0417 + 25569 = 45292.0417, which is
    // 01:00 on 2024-01-01.
    const double now = static_cast<double>(utc + local.tm_gmtoff) / 86400.0 + 25569.0;

    auto sets = facade().getDataTable("ParameterSetList", {Variant(m_unitName)});
    const int row = sets->insertDataSet();
    // Links the new set to the one the model stands on.
    if (!withoutOrigin) sets->setValue(row, "DateTime_Orig", Variant(m_dateTime));
    sets->setValue(row, "Name", name.empty() ? Variant() : Variant(name));
    sets->setValue(row, "Name_Unit", Variant(m_unitName));
    sets->setValue(row, "DateTime", Variant(now));
    sets->setValue(row, "IsOrig", Variant(false));
    // The new set's own date: a set dated later (a clock set back) must not be answered.
    if (sets->save(getConnection())) result = now;
    return result;
}

void ZynParameterModel::clearParameterCache() { m_parameterCache.clear(); }

// Loads one value table for each set name of the CO unit, for the current unit and date. The map
// is emptied first because emplace keeps an existing entry and would leave the old table in place.
void ZynParameterModel::cachParamValues() {
    clearParameterCache();
    auto categories = facade().getDataTable("CoParameterSetList", {Variant(m_coUnitName)});
    (void)categories->load(getConnection());
    for (int r = 0; r < categories->getRowCount(); ++r) {
        const std::string setName = categories->getAsString(r, "Name_Co_ParameterSet", std::string());
        auto values = facade().getDataTable("ParameterValueList", {Variant(m_unitName), Variant(m_dateTime), Variant(setName)});
        if (!values->load(getConnection())) {
            YXO_THROW("ZynParameterModel::cachParamValues", "fehler beim laden von ParameterSet: " + setName);
        }
        m_parameterCache.emplace(setName, std::move(values));
    }
    // Reached only when every table has loaded. If a query throws after a load reset the flag, it
    // stays false and the next title fills the cache again.
    m_cacheValid = true;
}

std::string ZynParameterModel::getParameterValue(const std::string& setName, const std::string& parameterName,
                                                 const std::string& dflt) {
    // A date of 0.0 means that no set is chosen.
    if (!check() || m_dateTime == 0.0) return dflt;
    auto it = m_parameterCache.find(setName);
    if (it == m_parameterCache.end()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::getParameterValue",
                "ParameterSet konnten nicht gefunden werden: " + setName);
        return dflt;
    }
    if (!it->second) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::getParameterValue", "Leeres DataTable gecached: " + setName);
        return dflt;
    }
    const int row = it->second->findRow("Name_CO_ParameterValue", Variant(parameterName), 0);
    if (row == DataTable::notFound) return dflt;
    // The fallback here is the text "null" and not dflt; dflt covers a parameter that has no row.
    return it->second->getAsString(row, "Value", "null");
}

// The template is expanded even when the model is not usable, so its fixed text survives. Filling
// the cache can throw.
std::string ZynParameterModel::getFormattedTitle(const std::string& format, int) {
    const bool usable = check() && m_dateTime != 0.0;
    if (!usable) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterModel::getFormattedTitle", "Model nicht initialisiert");
    } else if (!m_cacheValid) {
        cachParamValues();
    }
    return expandTitleFields(
        format,
        [&](const std::string& setName, const std::string& name, const std::string& dflt) {
            // An unusable model gives empty text for a field, even if the template names a
            // default.
            return usable ? getParameterValue(setName, name, dflt) : std::string();
        },
        "ZynParameterModel::getFormattedTitle");
}
