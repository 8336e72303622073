#include "calc/ZynResultModelCalculatorDBMaintenance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <map>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/DataEvent.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "services/Fortschrittsanzeige.h"
#include "services/AppDirs.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"

namespace {

const char* const kName = "DBMaintenanceResultCalculator";
const char* const kClass = "ZynResultModelCalculatorDBMaintenance";

void warn(const char* function, const std::string& text) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(LoggerInterface::WARN)) log->log(kClass, 0, LoggerInterface::WARN, function, text);
}

// The tables of a unit type's measurements; none for a unit type without raw data.
struct UnitTables {
    std::string raw;
    std::string result;
    std::string comment;
};

std::optional<UnitTables> unitTablesOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    if (!unit || !unit->rawData) return std::nullopt;
    const std::string code(unit->listCode);
    return UnitTables{"T_RawData_" + code, "T_Result_" + code, "T_Comment_" + code};
}

// A time bound in the statements, exact: a rounded bound would move measurements across it.
std::string boundText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// The end of a range that holds the measurement at `t` (the ranges end before their end).
double endAfter(double t) { return std::nextafter(t, std::numeric_limits<double>::infinity()); }

// A text as an SQL literal.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// The single number a query gives; -1 when it cannot be read.
long long countOf(SQLiteDBConnection& c, const std::string& sql) {
    try {
        DataTable t;
        t.setColCount(1);
        t.setColName(0, "n", Variant::Double);
        t.setColumnsDefined();
        t.setSQL(sql);
        if (c.execSQL(&t) != 0 || t.getRowCount() == 0) return -1;
        return static_cast<long long>(t.getValue(0, 0).getAsDouble(-1.0));
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

std::string ZynResultModelCalculatorDBMaintenance::makeArchivePath(const std::string& dbPath, double firstDay) {
    namespace fs = std::filesystem;
    const fs::path path(dbPath);
    const double day = std::clamp(firstDay, 25569.0, 50406.0);
    const std::time_t seconds = static_cast<std::time_t>((day - 25569.0) * 86400.0 + 0.5);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    std::string base = path.stem().string();
    // Bounded: a folder that refuses every new file ends the search.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt, base += "_") {
        const fs::path candidate = path.parent_path() / (base + date + path.extension().string());
        std::error_code ec;
        if (fs::exists(candidate, ec)) continue;
        std::ofstream file(candidate, std::ios::out | std::ios::binary);
        if (file) return candidate.string();
    }
    return {};
}

bool ZynResultModelCalculatorDBMaintenance::exportFromModelToModel(SQLiteDBConnection& c,
                                                                   const std::string& archivePath,
                                                                   const std::string& unitName,
                                                                   const std::string& unitType, double from,
                                                                   double to, const std::string& relatedUnit) {
    const char* function = "ZynResultModelCalculatorDBMaintenance::exportFromModelToModel";
    const std::optional<UnitTables> found = unitTablesOf(unitType);
    if (!found) {
        warn(function, unitType == "vq" ? "Unknown unittype: " + unitType + " (mnd with associated vq must be used!)"
                                        : "Unknown unittype: " + unitType);
        return false;
    }
    const UnitTables& t = *found;
    const bool related = !relatedUnit.empty();
    const bool tox = related && unitType == "mnd";
    const std::string unit = quoted(unitName);
    const std::string range = "DateTime >= " + boundText(from) + " AND DateTime < " + boundText(to);
    auto measurementsOf = [&](const std::string& name) {
        return "(SELECT ID_Measurement FROM T_Measurement WHERE " + range +
               " AND ID_Unit = (SELECT ID_Unit from T_Unit where name = " + quoted(name) + "))";
    };
    const std::string measurements = measurementsOf(unitName);
    const std::string relatedMeasurements = related ? measurementsOf(relatedUnit) : std::string();
    auto usedSets = [](const std::string& ms) {
        return "(SELECT DISTINCT * FROM (SELECT DISTINCT ID_ParameterSet FROM T_Map_Measurement_ParameterSet WHERE "
               "ID_Measurement IN " + ms +
               " UNION SELECT DISTINCT ID_ParameterSet_used FROM T_Map_Measurement_ParameterSet WHERE "
               "ID_Measurement IN " + ms + " AND ID_ParameterSet_used IS NOT NULL))";
    };
    auto copy = [](const std::string& table, const std::string& ms) {
        return "INSERT INTO other." + table + " SELECT * FROM main." + table + " WHERE ID_Measurement IN " + ms + ";";
    };
    auto remove = [](const std::string& table, const std::string& ms) {
        return "DELETE FROM main." + table + " WHERE ID_Measurement IN " + ms + ";";
    };
    // Statements for the unit and then, when there is one, for the related unit.
    std::vector<std::string> statements{
        "DELETE FROM other.T_Co_ViewProperty;",
        "INSERT INTO other.T_Co_ViewProperty SELECT * FROM main.T_Co_ViewProperty;",
        "DELETE FROM other.T_Unit;",
        "INSERT INTO other.T_Unit SELECT * FROM main.T_Unit;",
        "DELETE FROM other.T_Unit WHERE Name != " + unit +
            (related ? " AND Name != " + quoted(relatedUnit) : std::string()) + " AND IsTemplateUnit = 0;",
    };
    std::vector<std::string> deletions;
    std::vector<std::string> ofUnits{measurements};
    if (related) ofUnits.push_back(relatedMeasurements);
    for (const std::string& ms : ofUnits) {
        statements.push_back("INSERT INTO other.T_Measurement SELECT * FROM main.T_Measurement WHERE ID_Measurement IN " +
                             ms + ";");
    }
    // The raw data go into the archive too: nothing is deleted that the archive lacks.
    statements.push_back(copy(t.raw, measurements));
    statements.push_back(copy(t.result, measurements));
    if (tox) statements.push_back(copy("T_Result_VEQTAL", relatedMeasurements));
    statements.push_back(copy(t.comment, measurements));
    if (tox) statements.push_back(copy("T_Comment_VEQTAL", relatedMeasurements));
    for (const std::string& ms : ofUnits) {
        statements.push_back("INSERT INTO other.T_ParameterSet SELECT * FROM main.T_ParameterSet WHERE ID_ParameterSet IN " +
                             usedSets(ms) + ";");
    }
    for (const std::string& ms : ofUnits) {
        statements.push_back(
            "INSERT INTO other.T_ParameterValue SELECT * FROM main.T_ParameterValue WHERE ID_ParameterSet IN " +
            usedSets(ms) + ";");
    }
    for (const std::string& ms : ofUnits) statements.push_back(copy("T_Map_Measurement_ParameterSet", ms));
    if (tox) {
        statements.push_back(
            "INSERT INTO other.T_Map_Measurement_VEQTAL SELECT * FROM main.T_Map_Measurement_VEQTAL WHERE "
            "ID_Measurement IN (SELECT ID_Measurement FROM T_Measurement WHERE " + range + ");");
        deletions.push_back("DELETE FROM main.T_Map_Measurement_VEQTAL WHERE ID_Measurement_MND IN " + measurements +
                            ";");
    }
    deletions.push_back(remove(t.raw, measurements));
    deletions.push_back(remove(t.result, measurements));
    if (tox) deletions.push_back(remove("T_Result_VEQTAL", relatedMeasurements));
    deletions.push_back(remove(t.comment, measurements));
    if (tox) deletions.push_back(remove("T_Comment_VEQTAL", relatedMeasurements));
    deletions.push_back(remove("T_Map_Measurement_ParameterSet", measurements));
    if (related) {
        deletions.push_back(remove("T_Map_Measurement_ParameterSet", relatedMeasurements));
        deletions.push_back("DELETE FROM main.T_Measurement WHERE ID_Measurement IN " + relatedMeasurements + ";");
    }
    deletions.push_back("DELETE FROM main.T_Measurement WHERE ID_Measurement IN " + measurements + ";");

    if (c.execTransSQL("ATTACH DATABASE " + quoted(archivePath) + " AS other;") != 0) return false;
    if (c.execTransSQL("SAVEPOINT COPYDATA;") != 0) {
        // Without the savepoint nothing may be copied or deleted; the archiving has failed.
        c.execTransSQL("DETACH other;");
        return false;
    }
    bool ok = true;
    for (const std::string& sql : statements) {
        if (c.execTransSQL(sql) != 0) {
            ok = false;
            break;
        }
    }
    // Every measurement row and raw row to be deleted must be in the archive first.
    if (ok) {
        const std::string inMain = related ? "(SELECT ID_Measurement FROM main.T_Measurement WHERE ID_Measurement IN " +
                                                 measurements + " OR ID_Measurement IN " + relatedMeasurements + ")"
                                           : measurements;
        const std::string inOther = "(SELECT ID_Measurement FROM other.T_Measurement)";
        const long long mainCount = countOf(c, "SELECT COUNT(*) FROM main.T_Measurement WHERE ID_Measurement IN " + inMain);
        const long long rawMain = countOf(c, std::string("SELECT COUNT(*) FROM main.") + t.raw + " WHERE ID_Measurement IN " + inMain);
        const long long mainInOther = countOf(c, "SELECT COUNT(*) FROM main.T_Measurement WHERE ID_Measurement IN " +
                                                      inMain + " AND ID_Measurement IN " + inOther);
        const long long rawOther = countOf(c, std::string("SELECT COUNT(*) FROM other.") + t.raw +
                                                  " WHERE ID_Measurement IN " + inMain);
        ok = mainCount >= 0 && mainCount == mainInOther && rawMain == rawOther;
    }
    for (std::size_t i = 0; ok && i < deletions.size(); ++i) ok = c.execTransSQL(deletions[i]) == 0;
    if (ok) {
        ok = c.execTransSQL("RELEASE SAVEPOINT COPYDATA;") == 0;
    }
    if (!ok) {
        c.execTransSQL("ROLLBACK TO SAVEPOINT COPYDATA;");
        c.execTransSQL("RELEASE SAVEPOINT COPYDATA;");
    }
    c.execTransSQL("DETACH other;");
    return ok;
}

std::string ZynResultModelCalculatorDBMaintenance::getRelatedUnit(SQLiteDBConnection* c, const std::string& unitType,
                                                                  const std::string& unitName, double& from,
                                                                  double& to) {
    std::string result;
    if (!c || (unitType != "mnd" && unitType != "vq")) return result;
    SQLiteDBFacade* facade = SQLiteDBFacade::getInstance();
    double f = from, t = to;
    std::string name = unitName;
    auto load = [c](const std::unique_ptr<DataTable>& table, const std::string& list) {
        if (!table->load(c)) {
            YXO_THROW("ZynResultModelCalculatorDBMaintenance::getRelatedUnit",
                      list + " konnte nicht geladen werden: " + table->getLastDBError());
        }
    };
    if (unitType == "mnd") {
        auto related = facade->getDataTable("RelatedMeasurementVEQTALList", {Variant(unitName), Variant(from), Variant(to)});
        load(related, "RelatedMeasurementVEQTALList");
        if (related->getRowCount() > 0) {
            f = related->getAsDouble(0, "DateTime");
            t = related->getAsDouble(related->getRowCount() - 1, "DateTime");
            name = result = related->getAsString(0, "Name");
            from = std::min(from, f);
            to = std::max(to, endAfter(t));
        }
    }
    auto mapping = facade->getDataTable("MeasurementVEQTALList", {Variant(name), Variant(f), Variant("null"), Variant(t)});
    load(mapping, "MeasurementVEQTALList");
    for (int r = 0; r < mapping->getRowCount(); ++r) {
        if (result.empty()) result = mapping->getAsString(r, unitType == "mnd" ? "Name_Unit_VEQTAL" : "Name_Unit_MND");
        for (const char* column : {"DateTime_Measurement_MND", "DateTime_Measurement_VEQTAL"}) {
            const double time = mapping->getAsDouble(r, column);
            from = std::min(from, time);
            to = std::max(to, endAfter(time));
        }
    }
    return result;
}

void ZynResultModelCalculatorDBMaintenance::reload(DataEvent* event) {
    if (!event) return;
    DataEvent& e = *event;
    const char* function = "ZynResultModelCalculatorDBMaintenance::reload";
    if (e.isHandledBy(kName) || !e.hasFlags(DataEvent::OnlineResults)) return;
    ParameterPoolInterface* settings = ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"));
    const bool on = settings->getParamOr("autoarchive", Variant(false)).getAsBool(false);
    const double trigger = settings->getParamOr("autoarchivetrigger", Variant(0.0)).getAsDouble(0.0);
    const double hold = settings->getParamOr("autoarchivehold", Variant(0.0)).getAsDouble(0.0);
    if (!on || trigger <= 0.0 || hold <= 0.0 || trigger <= hold) {
        e.addHandledBy(kName);
        return;
    }
    const std::string path = e.getDBPath();
    const double triggerDay = std::floor(e.getEndTime() - trigger);
    CZynModel model;
    if (!model.connect(path) || !model.getConnection()) {
        warn(function, "Kann Datenbank nicht öffenen: " + path);
        e.addHandledBy(kName);
        return;
    }
    double from = std::floor(model.getOldestMeasurementTime(e.getUnitName()));
    if (!(triggerDay > from)) {
        e.addHandledBy(kName);
        return;
    }
    const std::string archive = makeArchivePath(path, from);
    double to = std::floor(e.getEndTime() - hold);
    if (e.getBeginTime() < to) to = std::floor(e.getBeginTime());
    FortschrittsanzeigeInterface* progress = e.getProgressDisplay();
    if (progress) progress->setBusy(true);
    std::string unitName = e.getUnitName();
    std::string unitType = e.getUnitType();
    std::string related = getRelatedUnit(model.getConnection(), unitType, unitName, from, to);
    if (!related.empty() && unitType == "vq") (void)getRelatedUnit(model.getConnection(), "mnd", related, from, to);
    bool askFirst = false;
    if (archive.empty()) {
        warn(function, "Cannot create empty database: " + path);
    } else if (!ZynDBHandler::getInstance()->erzeugeSTDDatenbank(archive)) {
        warn(function, "Cannot create empty database: " + archive);
    } else if (ZynDBHandler::getInstance()->canUpdateDB(archive, askFirst) &&
               !ZynDBHandler::getInstance()->updateDB(archive)) {
        warn(function, "Cannot update database to current schema version: " + archive);
    } else {
        if (!related.empty() && unitType == "vq") {
            // A tox-test unit moves with the Mendalor unit it used.
            std::swap(unitName, related);
            unitType = "mnd";
        }
        if (!exportFromModelToModel(*model.getConnection(), archive, unitName, unitType, from, to, related)) {
            warn(function, "Cannot export data to archive database: " + archive);
        }
    }
    if (progress) progress->setBusy(false);
    e.addHandledBy(kName);
}
