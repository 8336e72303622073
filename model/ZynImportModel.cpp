/*
 * Writes imported measurements, with their rows, comments, fittings and parameter sets, into a
 * database as one transaction. begin reserves the file with the session manager and opens a
 * savepoint, the add methods write through tables from the facade, and commit or rollback ends the
 * savepoint and gives the reservation back. m_importing marks that this model owns the savepoint.
 * Successful writes of measurements and parameter sets also note times and unit, from which commit
 * builds its DataEvent. Unit types come from a cache shared by the models of the process.
 */
#include "model/ZynImportModel.h"

#include <map>
#include <optional>

#include "DBCommon/DataTable.h"
#include "DBCommon/KeptWhileUnchanged.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/units/UnitDataLists.h"
#include "model/ExceptionDump.h"
#include "model/ZynDBSessionManager.h"
#include "services/UnitCatalogue.h"

namespace {
constexpr int kSqliteMisuse = 21;  // SQLite's result when the savepoint to release is gone

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

[[noreturn]] void noImplementation(const char* function, const std::string& listName) {
    YXO_THROW(function, "No implementation for import dataobject:'" + listName + "'");
}

// The units of a file (name and type, as "UnitList" reads them), kept across models while no
// row of their tables changed.
class KeptUnits {
public:
    // The unit's type when the kept rows of the file still stand; `read` gets the stamp a
    // list read now is to be kept with.
    std::optional<std::string> typeOf(SQLiteDBConnection& c, const std::string& unitName,
                                      SQLiteDBConnection::ChangeStamp& read) {
        // The stamp is taken before the caller reads the list. A change made between the two then
        // leaves the kept list outdated, never wrongly current.
        read = c.changeStamp({"T_Unit", "T_Co_Unit"});
        std::optional<std::string> type;
        m_kept.read(c, read, [&](const Types& types) {
            if (!types) return;
            if (auto it = types->find(unitName); it != types->end()) type = it->second;
        });
        // Empty can mean that nothing current is kept or that the kept list lacks the unit, so
        // callers read "UnitList" before they take a unit as missing.
        return type;
    }
    void keep(SQLiteDBConnection& c, const DataTable& units, const SQLiteDBConnection::ChangeStamp& read) {
        m_kept.keep(c, read, [&](Types& kept) {
            std::map<std::string, std::string> types;
            const int name = units.getColIndex("Name_Unit", true);
            const int type = units.getColIndex("Name_CO_Unit", true);
            // If either column is missing, the loop does not run and an empty map is kept. emplace
            // leaves an earlier entry alone, which matches the search from row 0 in lookUp: a name
            // found twice gets the same type on both ways.
            for (int r = 0; name >= 0 && type >= 0 && r < units.getRowCount(); ++r) {
                types.emplace(units.getAsString(r, name), units.getAsString(r, type, ""));  // the first row counts
            }
            kept = std::move(types);
        });
    }
    // The unit's type, kept or read from "UnitList" (and then kept): nullopt when the file has
    // no such unit, and also when the list could not be read (`readable` false then).
    std::optional<std::string> lookUp(SQLiteDBFacade& f, SQLiteDBConnection& c, const std::string& unitName,
                                      bool& readable) {
        SQLiteDBConnection::ChangeStamp read;
        readable = true;
        if (std::optional<std::string> type = typeOf(c, unitName, read)) return type;
        auto units = f.getDataTable("UnitList");
        readable = units->load(&c);
        if (!readable) return std::nullopt;
        // The list is kept even when it lacks the unit asked for, since other units may be looked
        // up next.
        keep(c, *units, read);
        const int row = units->findRow("Name_Unit", Variant(unitName), 0);
        if (row == DataTable::notFound) return std::nullopt;
        return units->getAsString(row, "Name_CO_Unit", "");
    }

private:
    using Types = std::optional<std::map<std::string, std::string>>;
    // An entry not yet filled holds no map, which typeOf tests before it searches.
    KeptWhileUnchanged<Types> m_kept;
};

KeptUnits& keptUnits() {
    // One cache for all import models of the process, created on first use.
    static KeptUnits kept;
    return kept;
}
}  // namespace

CZynImportModel::CZynImportModel() {
    m_facade = SQLiteDBFacade::getInstance();
    if (!m_facade) YXO_THROW("CZynImportModel::CZynImportModel", "DBFacade konnte nicht initialisiert werden.");
    // Each model gets its own id, so two models in one process compete for a file's reservation
    // like any other two sessions.
    m_sessionId = ZynDBSessionManager::getInstance()->newSessionId();
}

CZynImportModel::~CZynImportModel() {
    // A model destroyed during an import discards what was not committed. Exceptions are caught
    // because one that leaves a destructor ends the program.
    if (!m_importing) return;
    try {
        rollback();
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::ERR, "CZynImportModel::~CZynImportModel", e.what());
    }
}

void CZynImportModel::reset() {
    // Clears only what an import gathers; the session id, the last error and the prepared tables
    // stay.
    m_fresh = FreshMeasurement{};
    m_parameterSetTime = noTime;
    m_firstTime = noTime;
    m_lastTime = noTime;
    m_unitName.clear();
}

void CZynImportModel::recordMeasurement(double time, const std::string& unitName) {
    // The first time has to replace noTime explicitly, while the test for m_lastTime relies on
    // noTime lying below real times. Times 5, 3 and 8 give the range 3 to 8. The unit is simply
    // the last one recorded, so one event names one unit.
    if (m_firstTime == noTime) m_firstTime = time;
    if (time < m_firstTime) m_firstTime = time;
    if (time > m_lastTime) m_lastTime = time;
    m_unitName = unitName;
}

void CZynImportModel::recordParameterSet(double time, const std::string& unitName) {
    m_parameterSetTime = time;
    m_unitName = unitName;
}

void CZynImportModel::absorb(const YXOLiteException& e) {
    m_lastError = e.what();
    dumpAbsorbedException(e);
}

bool CZynImportModel::saveAbsorbing(DataTable& table) {
    // An exception while saving becomes false, so a row that fails does not end the import by
    // itself. m_lastError is set only for an exception; a plain false from save leaves it as it
    // was.
    try {
        return table.save(getConnection());
    } catch (const YXOLiteException& e) {
        absorb(e);
        return false;
    }
}

bool CZynImportModel::canWrite(const char* function) {
    SQLiteDBConnection* c = getConnection();
    // Without a running import the writers are let through too, and their rows are then not
    // covered by a savepoint of this model.
    if (!c || !m_facade) return false;
    if (m_importing && !c->savepointOpen()) {
        // The database ended the import's transaction (a trigger's rollback, an I/O error):
        // nothing more may be written outside it.
        m_lastError = "Die Import-Transaktion wurde von der Datenbank zurückgesetzt.";
        ZYN_LOG(LoggerInterface::WARN, function, m_lastError);
        return false;
    }
    return true;
}

std::string CZynImportModel::dbPath() {
    // Needs a connection; changeReservation tests for one before it calls this.
    return getConnection()->getConnectionParams().get("db").getAsString(std::string());
}

bool CZynImportModel::ensureUnit(const std::string& unitType, const std::string& unitName) {
    if (!canWrite("CZynImportModel::ensureUnit")) return false;
    SQLiteDBConnection::ChangeStamp read;
    // Only the name is checked here and in the search below: a unit that exists with another type
    // is left as it is and counts as present.
    if (keptUnits().typeOf(*getConnection(), unitName, read)) return true;
    auto units = m_facade->getDataTable("UnitList");
    // A list that cannot be read (a file locked by another writer) says nothing about the
    // unit: it is not added then.
    try {
        if (!units->load(getConnection())) {
            m_lastError = units->getLastDBError();
            return false;
        }
    } catch (const YXOLiteException& e) {
        absorb(e);
        return false;
    }
    // Kept with the stamp from before the load. The row inserted below changes the unit table, so
    // the next lookup reads the list again.
    keptUnits().keep(*getConnection(), *units, read);
    if (units->findRow("Name_Unit", Variant(unitName), 0) != DataTable::notFound) return true;
    int row = units->insertDataSet();
    units->setValue(row, "Name_Unit", Variant(unitName));
    units->setValue(row, "Name_CO_Unit", Variant(unitType));
    return saveAbsorbing(*units);
}

bool CZynImportModel::isFresh(const std::string& unitName, double time, bool fitting) const {
    // Only the measurement added last is remembered: after adding A and then B, rows for A are
    // looked up in the database again. Comparing the times exactly is enough, because callers pass
    // the same value they gave to addMeasurement; a different one merely costs a query.
    if (!m_importing || !m_fresh.valid || m_fresh.time != time || m_fresh.unitName != unitName) return false;
    return fitting ? !m_fresh.fittingWritten : !m_fresh.rowWritten;
}

void CZynImportModel::noteWritten(const std::string& unitName, double time, bool fitting) {
    // Result and comment rows share one flag. Once a result row is written, the comment row of the
    // same measurement takes the loading way.
    if (!m_fresh.valid || m_fresh.time != time || m_fresh.unitName != unitName) return;
    (fitting ? m_fresh.fittingWritten : m_fresh.rowWritten) = true;
}

DataTable& CZynImportModel::insertTable(const std::string& listName, const VariantList& params) {
    std::unique_ptr<DataTable>& kept = m_insertTables[listName];
    // The parameters count only when the table is created. Later calls for other units and times
    // reuse it, which works because these tables are never loaded, only filled with new rows.
    if (!kept) kept = m_facade->getDataTable(listName, params);
    // Rows of the previous call have to go, or they would still be in the table at the next save.
    // The returned table is therefore good only until the next call with the same list name.
    kept->clearRows();
    return *kept;
}

bool CZynImportModel::hasMeasurement(const std::string& unitName, double time) {
    // The bounds of the measurement list with the time as both: a bound of "0" or "999999.9"
    // is none.
    const std::string text = Variant(time).getAsString();
    const bool hasStart = !text.empty() && text != "0";
    const bool hasEnd = !text.empty() && text != "999999.9";
    // With both bounds the query tests for exactly this time. For time 0 the lower bound drops
    // out, so a measurement of the unit at or before 0 matches as well.
    std::string sql = "select 1 from T_Measurement m, T_Unit u where u.ID_Unit = m.ID_Unit and u.Name = ?";
    VariantList params{Variant(unitName)};
    if (hasStart) {
        sql += " and m.DateTime >= ?";
        params.emplace_back(time);
    }
    if (hasEnd) {
        sql += " and m.DateTime <= ?";
        params.emplace_back(time);
    }
    // The table is kept between calls because the lookup runs for each measurement; clear empties
    // it before the new SQL is set.
    if (!m_measurementLookup) m_measurementLookup = m_facade->getEmptyDataTable();
    DataTable& lookup = *m_measurementLookup;
    lookup.clear();
    lookup.setSQL(sql);
    lookup.setSQLParams(std::move(params));
    lookup.setColCount(1);
    // A failed load reads as no measurement found; addMeasurement then tries the insert, and its
    // save decides.
    return lookup.load(getConnection()) && lookup.getRowCount() > 0;
}

// Returns 1 when the measurement was added, 2 when the unit already has one at this time, and 0 on
// failure.
int CZynImportModel::addMeasurement(const std::string& unitName, double time, double timeDiff, bool firstDataFlag) {
    if (!canWrite("CZynImportModel::addMeasurement")) return 0;
    // Dropped before the lookup, so after a result of 2 or 0 later writes check the database. A
    // measurement that already existed may hold rows that must be updated, not added twice.
    m_fresh.valid = false;
    if (hasMeasurement(unitName, time)) return 2;
    DataTable& list = insertTable("MeasurementList", {Variant(unitName), Variant(time), Variant(time)});
    int row = list.insertDataSet();
    list.setValue(row, list.getColIndex("Name_Unit"), Variant(unitName));
    list.setValue(row, list.getColIndex("DateTime"), Variant(time));
    list.setValue(row, list.getColIndex("TimeDiff"), Variant(timeDiff));
    list.setValue(row, list.getColIndex("FirstDataFlag"), Variant(firstDataFlag));
    if (!saveAbsorbing(list)) return 0;
    recordMeasurement(time, unitName);
    // Outside an import nothing is marked as fresh, so later writes look for existing rows first.
    if (m_importing) {
        m_fresh = FreshMeasurement{};
        m_fresh.valid = true;
        m_fresh.unitName = unitName;
        m_fresh.time = time;
    }
    return 1;
}

bool CZynImportModel::writeRow(const std::string& unitName, double time, const std::string& listName,
                               const NamedValueList& values, bool updateExisting) {
    std::unique_ptr<DataTable> loaded;
    DataTable* list = nullptr;
    int row = DataTable::notFound;
    // A measurement this import has just created holds no row of the list yet: a row to
    // update cannot exist, and the list's empty table serves as for added rows.
    const bool fresh = updateExisting && isFresh(unitName, time, false);
    if (updateExisting && !fresh) {
        loaded = m_facade->getDataTable(listName, {Variant(unitName), Variant(time)});
        list = loaded.get();
        (void)list->load(getConnection());
        // The first row loaded is the one updated; if the load brings none, a row is inserted
        // below.
        if (list->getRowCount() > 0) row = 0;
    } else {
        // Rows that are only added: one empty table of the list serves every row.
        list = &insertTable(listName, {Variant(unitName), Variant(time)});
    }
    if (row == DataTable::notFound) row = list->insertDataSet();
    list->setValue(row, list->getColIndex("Name_Unit"), Variant(unitName));
    list->setValue(row, list->getColIndex("DateTime"), Variant(time));
    // Only the columns named in values are set, so on an update the others keep what was loaded.
    for (const auto& [column, value] : values) list->setValue(row, list->getColIndex(column), value);
    const bool saved = saveAbsorbing(*list);
    // Noted even when the save failed: the next write then loads the list and does not assume that
    // no row exists.
    if (updateExisting) noteWritten(unitName, time, false);
    return saved;
}

bool CZynImportModel::addData(const std::string& unitName, double time, const std::string& listName,
                              NamedValueList values) {
    if (!canWrite("CZynImportModel::addData")) return false;
    // The start of the name decides: "Result" updates, "RawData" adds, and any other name throws
    // to the caller.
    const bool result = startsWith(listName, "Result");
    if (!result && !startsWith(listName, "RawData")) noImplementation("CZynImportModel::addData", listName);
    // A measurement has one result row, which a second write overwrites; raw rows are added.
    return writeRow(unitName, time, listName, values, result);
}

bool CZynImportModel::addComments(const std::string& unitName, double time, const std::string& listName,
                                  NamedValueList values) {
    if (!canWrite("CZynImportModel::addComments")) return false;
    bool known = false;
    // Sets without a comment list are passed over, so an empty list name is never accepted.
    for (const auto& set : unitlists::unitListSets()) known = known || (!set.commentList.empty() && listName == set.commentList);
    if (!known) noImplementation("CZynImportModel::addComments", listName);
    return writeRow(unitName, time, listName, values, true);
}

bool CZynImportModel::addFitting(const std::string& unitName, double measurementTime, double parameterSetTime,
                                 const std::string& parameterSetUnit, double usedParameterSetTime) {
    if (!canWrite("CZynImportModel::addFitting")) return false;
    // A measurement has at most one fitting, and it is never replaced here; one this import
    // has just created has none.
    const bool fresh = isFresh(unitName, measurementTime, true);
    std::unique_ptr<DataTable> loaded;
    DataTable* list = nullptr;
    if (fresh) {
        list = &insertTable("FittingList", {Variant(unitName), Variant(measurementTime)});
    } else {
        loaded = m_facade->getDataTable("FittingList", {Variant(unitName), Variant(measurementTime)});
        if (!loaded) return false;
        list = loaded.get();
        // An existing fitting gives false without setting m_lastError. A load that fails does not
        // stop the insert.
        if (list->load(getConnection()) && list->getRowCount() > 0) return false;
    }
    // Must follow the isFresh call above, which it would otherwise turn false. Coming before the
    // save, it makes a second attempt check the database even if this save fails.
    noteWritten(unitName, measurementTime, true);
    int row = list->insertDataSet();
    list->setValue(row, "DateTime_Measurement", Variant(measurementTime));
    list->setValue(row, "Name_Unit_Measurement", Variant(unitName));
    // An empty unit means that the parameter set belongs to the measurement's own unit.
    list->setValue(row, "Name_Unit_ParameterSet", Variant(parameterSetUnit.empty() ? unitName : parameterSetUnit));
    list->setValue(row, "DateTime_ParameterSet", Variant(parameterSetTime));
    // A time of 0 stands for no used parameter set, and the column is not set.
    if (usedParameterSetTime != 0.0) list->setValue(row, "DateTime_ParameterSet_used", Variant(usedParameterSetTime));
    return saveAbsorbing(*list);
}

// Returns the time of the parameter set the data are to refer to, or -1 on failure. Without
// replaceExisting a set already at this time comes first, then the newest older set if its values
// are equal, and only then a new one. If equal values are stored at time 10 and the import brings
// time 12, nothing is written and 10 is returned.
double CZynImportModel::addDataParaSet(const std::string& unitName, double time, NamedValueList values,
                                       ParamSet attributes, bool replaceExisting) {
    const char* fn = "CZynImportModel::addDataParaSet";
    if (!canWrite(fn)) return -1.0;
    bool ok = false;
    double resultTime = time;
    try {
        auto sets = m_facade->getDataTable("ParameterSetList", {Variant(unitName), Variant(time)});
        ok = sets->load(getConnection());
        // This way out passes over recordParameterSet, so the event does not name the set.
        if (!replaceExisting && sets->getRowCount() > 0) {
            // The unit already has a set of this time: the data refer to it; nothing is written.
            return sets->getAsDouble(0, "DateTime", time);
        }
        int row = DataTable::notFound;
        double found = noEqualSet;
        if (replaceExisting) {
            // A single loaded row is replaced without comparing its time; otherwise the time
            // decides, and without a match a set is added.
            row = sets->getRowCount() == 1 ? 0 : sets->findRow("DateTime", Variant(time), 0);
        } else {
            found = haveEqualParameterValuesInExistingParameterSet(unitName, time, values, true);
        }
        if (found != noEqualSet) {
            resultTime = found;
            ZYN_LOG(LoggerInterface::STD, fn, "alter ParameterSatz wird beibehalten.");
        } else {
            const bool updateValues = row != DataTable::notFound;
            if (!updateValues) row = sets->insertDataSet();
            sets->setValue(row, "Name_Unit", Variant(unitName));
            sets->setValue(row, "DateTime", Variant(time));
            sets->setValue(row, "Name", attributes.get("Name"));
            sets->setValue(row, "IsOrig", attributes.get("IsOrig"));
            // The set is saved before its values, which carry the same unit and time. ok still
            // holds the result of the load, so after a failed load neither table is saved.
            ok = ok && sets->save(nullptr);

            auto valueList = m_facade->getDataTable("ParameterValueList", {Variant(unitName), Variant(time)});
            if (!valueList) YXO_THROW(fn, "Dataobject 'ParameterValueList' could not be initialized.");
            if (updateValues) (void)valueList->load(getConnection());
            for (const auto& [name, value] : values) {
                // When a set is replaced, values it already has are overwritten and new names are
                // added; stored values that the import does not name stay.
                int r = updateValues ? valueList->findRow("Name_CO_ParameterValue", Variant(name), 0) : DataTable::notFound;
                if (r == DataTable::notFound) r = valueList->insertDataSet();
                valueList->setValue(r, "Name_Unit", Variant(unitName));
                valueList->setValue(r, "DateTime", Variant(time));
                valueList->setValue(r, "Name_CO_ParameterValue", Variant(name));
                valueList->setValue(r, "Value", value);
            }
            ok = ok && valueList->save(getConnection());
            if (ok) ZYN_LOG(LoggerInterface::STD, fn, "neuer ParameterSatz angelegt.");
        }
    } catch (const YXOLiteException& e) {
        // Nothing is undone here: a set saved before its values failed remains in the transaction
        // until rollback.
        absorb(e);
        return -1.0;
    }
    if (!ok) return -1.0;
    // An older set that is reused is recorded with its own time, so the event points to the set in
    // use.
    recordParameterSet(resultTime, unitName);
    return resultTime;
}

double CZynImportModel::haveEqualParameterValuesInExistingParameterSet(const std::string& unitName, double time,
                                                                      NamedValueList values, bool onlyOlder) {
    if (!onlyOlder) {
        YXO_THROW("CZynImportModel::haveEqualParameterValuesInExistingParameterSet",
                  "Funktionalität noch nicht implementiert");
    }
    if (!getConnection()) return 0.0;
    auto newest = m_facade->getDataTable("ParameterValueList", {Variant(unitName)});
    if (!newest->load(getConnection()) || newest->getRowCount() == 0) return noEqualSet;
    // The list is requested by unit alone, and the time of row 0 is taken for all its rows.
    const double newestTime = newest->getAsDouble(0, "DateTime");
    // The stored set must be strictly older and have as many values as given. The equal count is
    // what lets the loop check one direction only: 12 stored against 11 given would otherwise pass
    // with one value unnoticed.
    if (!(newestTime < time) || static_cast<std::size_t>(newest->getRowCount()) != values.size()) return noEqualSet;
    for (const auto& [name, value] : values) {
        int r = newest->findRow("Name_CO_ParameterValue", Variant(name), 0);
        if (r == DataTable::notFound) return noEqualSet;
        // Both sides are compared as text, so numbers are equal when they print alike. A null that
        // is not numeric reads as "null", which makes two nulls equal.
        const bool equal = newest->isNumeric(r, "Value")
                               ? newest->getAsString(r, "Value") == value.getAsString("null")
                               : newest->getAsString(r, "Value", "null") == value.getAsString("null");
        if (!equal) return noEqualSet;
    }
    return newestTime;
}

bool CZynImportModel::changeReservation(bool reserve, const char* function) {
    if (!getConnection()) return false;
    const std::string path = dbPath();
    ZynDBSessionManager* sessions = ZynDBSessionManager::getInstance();
    // Releasing succeeds when nobody holds the file, so false on either way means that another
    // session has it.
    if (reserve ? sessions->reserveTransaction(path, m_sessionId) : sessions->releaseTransaction(path, m_sessionId)) {
        return true;
    }
    ZYN_LOG(LoggerInterface::WARN, function,
            "Datenbank wird bereits von einem anderem Aufrufer verwendet: " + path + "(" + m_sessionId + ")");
    return false;
}

bool CZynImportModel::lockDB() { return changeReservation(true, "CZynImportModel::lockDB"); }

bool CZynImportModel::releaseDB() { return changeReservation(false, "CZynImportModel::releaseDB"); }

bool CZynImportModel::begin() {
    SQLiteDBConnection* c = getConnection();
    // Without a connection, or when the import is already running, only the gathered data are
    // cleared and the result is true; no second savepoint is opened.
    if (c && !m_importing) {
        // The reservation comes before the savepoint and is given back if the savepoint fails, so
        // a refused begin leaves neither behind.
        if (!lockDB()) return false;
        // Inside a transaction that another connection of the file runs, no savepoint of
        // the import's own would be opened: the import is refused.
        const int rc = c->savepoint("");
        if (rc != 0 || !c->savepointOpen()) {
            m_lastError = rc != 0 ? c->getLastError() : "Transaktion einer anderen Verbindung offen";
            ZYN_LOG(LoggerInterface::WARN, "CZynImportModel::begin",
                    "Savepoint konnte nicht angelegt werden: " + m_lastError);
            (void)releaseDB();
            return false;
        }
        // Set only once the savepoint is open; commit, rollback and the destructor rely on it to
        // know that there is one to end.
        m_importing = true;
    }
    reset();
    return true;
}

DataEvent CZynImportModel::commit() {
    SQLiteDBConnection* c = getConnection();
    // Only the model that began the import releases a savepoint: a model whose begin was
    // refused must not end another importer's savepoint on the shared handle.
    if (c && m_importing) {
        // If the database has already ended the transaction, no release is tried and the misuse
        // code leads into the failure branch.
        int rc = c->savepointOpen() ? c->releaseSavepoint("") : kSqliteMisuse;
        // Cleared before the exception below can leave, so the destructor does not roll back a
        // second time.
        m_importing = false;
        if (rc != 0) {
            // The error text is fetched before the rollback, which could replace the connection's
            // last error.
            m_lastError = "Import konnte nicht abgeschlossen werden: " + c->getLastError();
            // A failed release, as when the file is busy, can leave the savepoint open; it would
            // stay on the connection if it were not rolled back here.
            if (c->savepointOpen()) (void)c->rollbackToSavepoint("");
            (void)releaseDB();
            // The rows are gone, so the event data must not report them.
            reset();
            YXO_THROW("CZynImportModel::commit", m_lastError);
        }
        (void)releaseDB();
    }
    // The gathered data stay after a successful commit until the next begin or rollback, so the
    // event can be read again.
    return getLastDataEvent();
}

void CZynImportModel::rollback() {
    // Done even when no import is running, so afterwards no event reports discarded data.
    reset();
    SQLiteDBConnection* c = getConnection();
    if (!c || !m_importing) return;
    m_importing = false;
    // When the database has ended the transaction itself there is nothing to roll back, but the
    // reservation must still be given back.
    if (c->savepointOpen()) (void)c->rollbackToSavepoint("");
    (void)releaseDB();
}

DataEvent CZynImportModel::getLastDataEvent() {
    DataEvent event;
    // Only what was recorded enters the event; a value still at noTime sets neither its field nor
    // its flag.
    if (m_firstTime != noTime) {
        event.setBeginTime(m_firstTime);
        event.setFlags(DataEvent::TimeRange);
    }
    if (m_lastTime != noTime) {
        event.setEndTime(m_lastTime);
        event.setFlags(DataEvent::TimeRange);
    }
    if (m_parameterSetTime != noTime) {
        event.setParameterSetTime(m_parameterSetTime);
        event.setFlags(DataEvent::ParameterSet);
    }
    if (!m_unitName.empty()) {
        event.setUnitName(m_unitName);
        if (SQLiteDBConnection* c = getConnection()) {
            bool readable = true;
            // A unit missing from a readable list leaves the type unset without a message; the
            // WARN line is kept for a list that could not be read.
            if (std::optional<std::string> type = keptUnits().lookUp(*m_facade, *c, m_unitName, readable)) {
                event.setUnitType(*type);
            } else if (!readable) {
                ZYN_LOG(LoggerInterface::WARN, "CZynImportModel::getLastDataEvent",
                        "Datenobjekt konnte nicht auf DB geladen werden: " + c->getConnectionString());
            }
        }
    }
    return event;
}

std::unique_ptr<DataTable> CZynImportModel::getRawDataDaOb(const std::string& unitName, double from, double to) {
    const std::string type = getUnitType(unitName);
    const units::UnitType* unit = units::find(type);
    // Units whose type has no raw data for calculators, or is not in the catalogue, end in an
    // exception and not in an empty table.
    if (!unit || !unit->rawDataToCalculators) {
        YXO_THROW("CZynImportModel::getRawDataDaOb",
                  "Zum vorliegenden Unittype gibt es noch kein Result-Datenobjekt: " + unitName);
    }
    const std::string listName = "RawData" + std::string(unit->listCode) + "List";
    VariantList params{Variant(unitName), Variant(from)};
    // An end of 0 means no upper limit: the list then gets two parameters and not three.
    if (to != 0.0) params.emplace_back(to);
    auto list = m_facade->getDataTable(listName, params);
    (void)list->load(getConnection());
    // The result of the load is not passed on, so the caller has only the rows to go by.
    return list;
}

std::string CZynImportModel::getUnitType(const std::string& unitName) {
    if (SQLiteDBConnection* c = getConnection()) {
        bool readable = true;
        // A unit stored without a type returns empty text here with no message. Below, empty text
        // stands for no connection, an unreadable list or an unknown unit, all with the same WARN
        // line.
        if (std::optional<std::string> type = keptUnits().lookUp(*m_facade, *c, unitName, readable)) return *type;
    }
    ZYN_LOG(LoggerInterface::WARN, "CZynImportModel::getUnitType",
            "Angeforderte Unit konnte nicht in der Datenbank gefunden werden:" + unitName);
    return std::string();
}
