#include "calc/ZynResultModelCalculatorDBMaintenance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "model/DataEvent.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "services/Fortschrittsanzeige.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

namespace {

const char* const kName = "DBMaintenanceResultCalculator";
const char* const kClass = "ZynResultModelCalculatorDBMaintenance";

void warn(const char* function, const std::string& text) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(LoggerInterface::WARN)) log->log(kClass, 0, LoggerInterface::WARN, function, text);
}

struct UnitTables {
    const char* raw;
    const char* result;
    const char* comment;
};

const std::map<std::string, UnitTables>& unitTables() {
    static const std::map<std::string, UnitTables> tables{
        {"wd", {"T_RawData_WD", "T_Result_WD", "T_Comment_WD"}},
        {"gw", {"T_RawData_GW", "T_Result_GW", "T_Comment_GW"}},
        {"kv", {"T_RawData_KV", "T_Result_KV", "T_Comment_KV"}},
        {"hdr", {"T_RawData_HDR", "T_Result_HDR", "T_Comment_HDR"}},
        {"mnd", {"T_RawData_MND", "T_Result_MND", "T_Comment_MND"}},
        {"nqu", {"T_RawData_NQU", "T_Result_NQU", "T_Comment_NQU"}},
        {"yxo", {"T_RawData_YXO", "T_Result_YXO", "T_Comment_YXO"}},
        {"wz", {"T_RawData_WZ", "T_Result_WZ", "T_Comment_WZ"}},
        {"brund", {"T_RawData_BRUND", "T_Result_BRUND", "T_Comment_BRUND"}},
        {"jx", {"T_RawData_JX", "T_Result_JX", "T_Comment_JX"}}};
    return tables;
}

std::string boundText(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lg", v);
    return buffer;
}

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
                                                                   double to) {
    const char* function = "ZynResultModelCalculatorDBMaintenance::exportFromModelToModel";
    const auto found = unitTables().find(unitType);
    if (found == unitTables().end()) {
        warn(function, unitType == "vq" ? "Unknown unittype: " + unitType + " (mnd with associated vq must be used!)"
                                        : "Unknown unittype: " + unitType);
        return false;
    }
    const UnitTables& t = found->second;
    const std::string unit = quoted(unitName);
    const std::string measurements = "(SELECT ID_Measurement FROM T_Measurement WHERE DateTime >= " + boundText(from) +
                                     " AND DateTime < " + boundText(to) +
                                     " AND ID_Unit = (SELECT ID_Unit from T_Unit where name = " + unit + "))";
    const std::string usedSets =
        "(SELECT DISTINCT * FROM (SELECT DISTINCT ID_ParameterSet FROM T_Map_Measurement_ParameterSet WHERE "
        "ID_Measurement IN " + measurements +
        " UNION SELECT DISTINCT ID_ParameterSet_used FROM T_Map_Measurement_ParameterSet WHERE ID_Measurement IN " +
        measurements + " AND ID_ParameterSet_used IS NOT NULL))";
    auto copy = [&](const std::string& table) {
        return "INSERT INTO other." + table + " SELECT * FROM main." + table + " WHERE ID_Measurement IN " +
               measurements + ";";
    };
    auto remove = [&](const std::string& table) {
        return "DELETE FROM main." + table + " WHERE ID_Measurement IN " + measurements + ";";
    };
    const std::vector<std::string> statements{
        "DELETE FROM other.T_Co_ViewProperty;",
        "INSERT INTO other.T_Co_ViewProperty SELECT * FROM main.T_Co_ViewProperty;",
        "DELETE FROM other.T_Unit;",
        "INSERT INTO other.T_Unit SELECT * FROM main.T_Unit;",
        "DELETE FROM other.T_Unit WHERE Name != " + unit + " AND IsTemplateUnit = 0;",
        "INSERT INTO other.T_Measurement SELECT * FROM main.T_Measurement WHERE ID_Measurement IN " + measurements + ";",
        // The raw data go into the archive too: nothing is deleted that the archive lacks.
        copy(t.raw),
        copy(t.result),
        copy(t.comment),
        "INSERT INTO other.T_ParameterSet SELECT * FROM main.T_ParameterSet WHERE ID_ParameterSet IN " + usedSets + ";",
        "INSERT INTO other.T_ParameterValue SELECT * FROM main.T_ParameterValue WHERE ID_ParameterSet IN " + usedSets +
            ";",
        copy("T_Map_Measurement_ParameterSet"),
    };
    const std::vector<std::string> deletions{
        remove(t.raw), remove(t.result), remove(t.comment), remove("T_Map_Measurement_ParameterSet"),
        "DELETE FROM main.T_Measurement WHERE ID_Measurement IN " + measurements + ";"};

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
        const std::string inMain = measurements;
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
    const double from = std::floor(model.getOldestMeasurementTime(e.getUnitName()));
    if (!(triggerDay > from)) {
        e.addHandledBy(kName);
        return;
    }
    const std::string archive = makeArchivePath(path, from);
    double to = std::floor(e.getEndTime() - hold);
    if (e.getBeginTime() < to) to = std::floor(e.getBeginTime());
    FortschrittsanzeigeInterface* progress = e.getProgressDisplay();
    if (progress) progress->setBusy(true);
    bool askFirst = false;
    if (archive.empty()) {
        warn(function, "Cannot create empty database: " + path);
    } else if (!ZynDBHandler::getInstance()->erzeugeSTDDatenbank(archive)) {
        warn(function, "Cannot create empty database: " + archive);
    } else if (ZynDBHandler::getInstance()->canUpdateDB(archive, askFirst) &&
               !ZynDBHandler::getInstance()->updateDB(archive)) {
        warn(function, "Cannot update database to current schema version: " + archive);
    } else if (!exportFromModelToModel(*model.getConnection(), archive, e.getUnitName(), e.getUnitType(), from, to)) {
        warn(function, "Cannot export data to archive database: " + archive);
    }
    if (progress) progress->setBusy(false);
    e.addHandledBy(kName);
}
