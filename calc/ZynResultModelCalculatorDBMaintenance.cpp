/*
 * Moves a unit's old measurements out of the database an event came from and into a fresh archive.
 * The event handler checks the settings, opens the database, settles a day range and lets the
 * lookup of the tied unit widen it. Then it reserves an archive file, has the schema created in it
 * and hands over to the export. The export first writes all its SQL as text in a plan and then
 * runs it: copies, a count check, deletions. Times are day numbers held as doubles, and a range
 * includes its start but not its end.
 */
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
#include "model/ZynModelSessionHandler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"

namespace {

// The mark left in an event once it has been dealt with; an event that already carries it is
// ignored.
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

// Gives nothing both for a type the catalogue lacks and for one without raw data; the export looks
// the type up again to word its warning. A list code X gives T_RawData_X, T_Result_X and
// T_Comment_X.
std::optional<UnitTables> unitTablesOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    if (!unit || !unit->rawData) return std::nullopt;
    const std::string code(unit->listCode);
    return UnitTables{"T_RawData_" + code, "T_Result_" + code, "T_Comment_" + code};
}

// A time bound in the statements, exact: a rounded bound would move measurements across it.
std::string boundText(double v) {
    // Seventeen significant digits bring a double back unchanged. The longest such text has 24
    // characters (sign, digit, point, 16 digits, e+308), so 32 bytes hold it with its terminator.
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
    // The clamp keeps the seconds between 0 and 2,145,916,800 (24837 days of 86400 s), which fits
    // a signed 32-bit time as well. Day 25569 is 1970-01-01, where the system's seconds begin.
    const double day = std::clamp(firstDay, 25569.0, 50406.0);
    // Adding 0.5 before the cut rounds to the nearest second. Day 45292 gives 19723 days after
    // 1970-01-01, hence the date text 20240101.
    const std::time_t seconds = static_cast<std::time_t>((day - 25569.0) * 86400.0 + 0.5);
    std::tm utc{};
    // Read as UTC: the day number has no time zone, and a local conversion could move midnight
    // into the neighbouring day.
    gmtime_r(&seconds, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    std::string base = path.stem().string();
    // Bounded: a folder that refuses every new file ends the search.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt, base += "_") {
        const fs::path candidate = path.parent_path() / (base + date + path.extension().string());
        // With an error code the existence test does not throw. If the test itself fails it reads
        // as "not there", and opening the file below decides.
        std::error_code ec;
        if (fs::exists(candidate, ec)) continue;
        // Opening for output creates the file, which reserves the name and proves that the folder
        // can be written to. The stream closes when it goes out of scope.
        std::ofstream file(candidate, std::ios::out | std::ios::binary);
        if (file) return candidate.string();
    }
    return {};
}

namespace {

// The statements that copy a unit's measurements (and those of the unit tied to them) into the
// attached archive "other", and those that then delete them from the main database.
struct ArchivePlan {
    std::string rawTable;
    // Kept as query text, not as a list of IDs: each statement that contains it looks the
    // measurements up again in T_Measurement.
    std::string measurements;         // the unit's, as a subquery
    std::string relatedMeasurements;  // the related unit's; empty without one
    // Held apart from the deletions because the check has to run between the two.
    std::vector<std::string> statements;
    std::vector<std::string> deletions;
};

// SELECT * pairs columns by position, so the table needs the same columns in the same order in
// both databases. That is why the archive's schema is brought up to date before any plan runs.
std::string copyStatement(const std::string& table, const std::string& ms) {
    return "INSERT INTO other." + table + " SELECT * FROM main." + table + " WHERE ID_Measurement IN " + ms + ";";
}

std::string removeStatement(const std::string& table, const std::string& ms) {
    return "DELETE FROM main." + table + " WHERE ID_Measurement IN " + ms + ";";
}

// Collects the set mapped to a measurement and, where there is one, the set noted as used. Mapping
// rows (7, null) and (7, 9) give 7 and 9. UNION drops duplicates, so one set shared by many
// measurements is copied once.
std::string usedSets(const std::string& ms) {
    return "(SELECT DISTINCT * FROM (SELECT DISTINCT ID_ParameterSet FROM T_Map_Measurement_ParameterSet WHERE "
           "ID_Measurement IN " + ms +
           " UNION SELECT DISTINCT ID_ParameterSet_used FROM T_Map_Measurement_ParameterSet WHERE "
           "ID_Measurement IN " + ms + " AND ID_ParameterSet_used IS NOT NULL))";
}

// `tied`: the unit type whose rows the related unit keeps when it is tied to the unit (null when
// it is not).
ArchivePlan planArchive(const UnitTables& t, const std::string& unitName, const std::string& relatedUnit,
                        const units::UnitType* tied, const std::string& range) {
    const bool related = !relatedUnit.empty();
    // Table names without a schema resolve to main in SQLite even while the archive is attached. A
    // unit name that is not found makes the comparison null, so no measurement is selected.
    auto measurementsOf = [&](const std::string& name) {
        return "(SELECT ID_Measurement FROM T_Measurement WHERE " + range +
               " AND ID_Unit = (SELECT ID_Unit from T_Unit where name = " + quoted(name) + "))";
    };
    ArchivePlan plan;
    plan.rawTable = t.raw;
    plan.measurements = measurementsOf(unitName);
    if (related) plan.relatedMeasurements = measurementsOf(relatedUnit);
    const std::string& ms = plan.measurements;
    const std::string& related_ms = plan.relatedMeasurements;
    const std::string tiedResult = tied ? "T_Result_" + std::string(tied->listCode) : std::string();
    const std::string tiedComment = tied ? "T_Comment_" + std::string(tied->listCode) : std::string();
    // Statements for the unit and then, when there is one, for the related unit.
    std::vector<std::string>& statements = plan.statements;
    // The copied measurements carry the unit IDs of main, so the archive's own unit rows are
    // replaced by those of main instead of being added to. Afterwards the other units are removed
    // again, while template units stay.
    statements = {
        "DELETE FROM other.T_Co_ViewProperty;",
        "INSERT INTO other.T_Co_ViewProperty SELECT * FROM main.T_Co_ViewProperty;",
        "DELETE FROM other.T_Unit;",
        "INSERT INTO other.T_Unit SELECT * FROM main.T_Unit;",
        "DELETE FROM other.T_Unit WHERE Name != " + quoted(unitName) +
            (related ? " AND Name != " + quoted(relatedUnit) : std::string()) + " AND IsTemplateUnit = 0;",
    };
    // The unit itself comes first and the related unit second; the loops below keep that order.
    std::vector<std::string> ofUnits{ms};
    if (related) ofUnits.push_back(related_ms);
    for (const std::string& m : ofUnits) {
        statements.push_back("INSERT INTO other.T_Measurement SELECT * FROM main.T_Measurement WHERE ID_Measurement IN " +
                             m + ";");
    }
    // The raw data go into the archive too: nothing is deleted that the archive lacks.
    statements.push_back(copyStatement(t.raw, ms));
    statements.push_back(copyStatement(t.result, ms));
    // The tied unit has its own result and comment tables, named by its own list code. A tied type
    // is passed only together with a related unit, so its subquery is never an empty text here.
    if (tied) statements.push_back(copyStatement(tiedResult, related_ms));
    statements.push_back(copyStatement(t.comment, ms));
    if (tied) statements.push_back(copyStatement(tiedComment, related_ms));
    for (const std::string& m : ofUnits) {
        statements.push_back("INSERT INTO other.T_ParameterSet SELECT * FROM main.T_ParameterSet WHERE ID_ParameterSet IN " +
                             usedSets(m) + ";");
    }
    // Runs after the sets of both units are in, so a value never arrives before the set it belongs
    // to. The plan has no deletion for sets and values: they stay in main, where measurements
    // outside the range can still refer to them.
    for (const std::string& m : ofUnits) {
        statements.push_back(
            "INSERT INTO other.T_ParameterValue SELECT * FROM main.T_ParameterValue WHERE ID_ParameterSet IN " +
            usedSets(m) + ";");
    }
    for (const std::string& m : ofUnits) statements.push_back(copyStatement("T_Map_Measurement_ParameterSet", m));
    std::vector<std::string>& deletions = plan.deletions;
    if (tied) {
        // Selected by ID_Measurement within the range, whatever the unit, whereas the deletion
        // below goes by ID_Measurement_MND of this unit. For a deleted mapping to be in the
        // archive, the range must cover both of its measurements, which the widening in
        // getRelatedUnit provides.
        statements.push_back(
            "INSERT INTO other.T_Map_Measurement_VEQTAL SELECT * FROM main.T_Map_Measurement_VEQTAL WHERE "
            "ID_Measurement IN (SELECT ID_Measurement FROM T_Measurement WHERE " + range + ");");
        deletions.push_back("DELETE FROM main.T_Map_Measurement_VEQTAL WHERE ID_Measurement_MND IN " + ms + ";");
    }
    deletions.push_back(removeStatement(t.raw, ms));
    deletions.push_back(removeStatement(t.result, ms));
    if (tied) deletions.push_back(removeStatement(tiedResult, related_ms));
    deletions.push_back(removeStatement(t.comment, ms));
    if (tied) deletions.push_back(removeStatement(tiedComment, related_ms));
    deletions.push_back(removeStatement("T_Map_Measurement_ParameterSet", ms));
    if (related) {
        deletions.push_back(removeStatement("T_Map_Measurement_ParameterSet", related_ms));
        // This subquery names the related unit, so removing its measurements does not disturb the
        // unit's own subquery, which is still needed below.
        deletions.push_back("DELETE FROM main.T_Measurement WHERE ID_Measurement IN " + related_ms + ";");
    }
    // Must stay last. The deletions above find their rows through T_Measurement; with these rows
    // gone, the subqueries would come up empty and raw data, results and comments would stay
    // behind in main.
    deletions.push_back("DELETE FROM main.T_Measurement WHERE ID_Measurement IN " + ms + ";");
    return plan;
}

// Every measurement row and raw row to be deleted is in the archive.
bool archiveHoldsAll(SQLiteDBConnection& c, const ArchivePlan& plan) {
    const std::string& ms = plan.measurements;
    const std::string inMain = !plan.relatedMeasurements.empty()
                                   ? "(SELECT ID_Measurement FROM main.T_Measurement WHERE ID_Measurement IN " + ms +
                                         " OR ID_Measurement IN " + plan.relatedMeasurements + ")"
                                   : ms;
    const std::string inOther = "(SELECT ID_Measurement FROM other.T_Measurement)";
    const long long mainCount = countOf(c, "SELECT COUNT(*) FROM main.T_Measurement WHERE ID_Measurement IN " + inMain);
    const long long rawMain =
        countOf(c, std::string("SELECT COUNT(*) FROM main.") + plan.rawTable + " WHERE ID_Measurement IN " + inMain);
    const long long mainInOther = countOf(c, "SELECT COUNT(*) FROM main.T_Measurement WHERE ID_Measurement IN " +
                                                  inMain + " AND ID_Measurement IN " + inOther);
    // The IDs come from main for the archive's count too, because the unqualified table in the
    // subquery resolves there; both raw counts therefore cover the same measurements.
    const long long rawOther =
        countOf(c, std::string("SELECT COUNT(*) FROM other.") + plan.rawTable + " WHERE ID_Measurement IN " + inMain);
    // The test for a count of at least 0 keeps two unreadable measurement counts, -1 and -1, from
    // passing as equal.
    return mainCount >= 0 && mainCount == mainInOther && rawMain == rawOther;
}

// The plan's copies, the check and the deletions in one savepoint, with the archive attached.
bool runArchivePlan(SQLiteDBConnection& c, const std::string& archivePath, const ArchivePlan& plan) {
    if (c.execTransSQL("ATTACH DATABASE " + quoted(archivePath) + " AS other;") != 0) return false;
    if (c.execTransSQL("SAVEPOINT COPYDATA;") != 0) {
        // Without the savepoint nothing may be copied or deleted; the archiving has failed.
        c.execTransSQL("DETACH other;");
        return false;
    }
    bool ok = true;
    for (const std::string& sql : plan.statements) {
        if (c.execTransSQL(sql) != 0) {
            ok = false;
            break;
        }
    }
    // The last point at which main is untouched: a missing row found here leaves the deletions
    // unrun.
    if (ok) ok = archiveHoldsAll(c, plan);
    for (std::size_t i = 0; ok && i < plan.deletions.size(); ++i) ok = c.execTransSQL(plan.deletions[i]) == 0;
    if (ok) {
        // If no transaction was open before, releasing the outermost savepoint is the commit. It
        // can fail too, and then the rollback below still applies.
        ok = c.execTransSQL("RELEASE SAVEPOINT COPYDATA;") == 0;
    }
    if (!ok) {
        // Rolling back to a savepoint undoes its changes but leaves it open; the release after it
        // closes it, so that the archive can be detached.
        c.execTransSQL("ROLLBACK TO SAVEPOINT COPYDATA;");
        c.execTransSQL("RELEASE SAVEPOINT COPYDATA;");
    }
    c.execTransSQL("DETACH other;");
    return ok;
}

}  // namespace

// The archive must already have its tables, as the first statement empties one of them. A type
// without a raw table is refused; if it is tied to another type, the warning names the type to
// call with.
bool ZynResultModelCalculatorDBMaintenance::exportFromModelToModel(SQLiteDBConnection& c,
                                                                   const std::string& archivePath,
                                                                   const std::string& unitName,
                                                                   const std::string& unitType, double from,
                                                                   double to, const std::string& relatedUnit) {
    const char* function = "ZynResultModelCalculatorDBMaintenance::exportFromModelToModel";
    const std::optional<UnitTables> found = unitTablesOf(unitType);
    if (!found) {
        const units::UnitType* unit = units::find(unitType);
        warn(function, unit && !unit->tiedTo.empty()
                           ? "Unknown unittype: " + unitType + " (" + std::string(unit->tiedTo) + " with associated " +
                                 unitType + " must be used!)"
                           : "Unknown unittype: " + unitType);
        return false;
    }
    // A related unit tied to the unit's measurements takes its own rows along.
    const units::UnitType* tied = relatedUnit.empty() ? nullptr : units::tiedUnitOf(unitType);
    // Because the end is excluded, adjoining ranges such as 45000 to 45100 and 45100 to 45200
    // never share a measurement.
    const std::string range = "DateTime >= " + boundText(from) + " AND DateTime < " + boundText(to);
    return runArchivePlan(c, archivePath, planArchive(*found, unitName, relatedUnit, tied, range));
}

// For an analyser, a first list gives the related unit and its time span, and the mapping list is
// then asked for that unit and span. For a tied unit the mapping list is asked directly. Both
// bounds are changed in place and only ever outwards; a list that cannot be loaded ends in an
// exception, not in an empty name.
std::string ZynResultModelCalculatorDBMaintenance::getRelatedUnit(SQLiteDBConnection* c, const std::string& unitType,
                                                                  const std::string& unitName, double& from,
                                                                  double& to) {
    std::string result;
    // A unit of the analyser a tox-test unit is tied to, or a unit of that tox test.
    const bool analyser = units::tiedUnitOf(unitType) != nullptr;
    const units::UnitType* unit = units::find(unitType);
    const bool tiedUnit = unit && !unit->tiedTo.empty();
    // For a type that takes no part in such a tie, the range comes back as it was given.
    if (!c || (!analyser && !tiedUnit)) return result;
    SQLiteDBFacade* facade = SQLiteDBFacade::getInstance();
    double f = from, t = to;
    std::string name = unitName;
    auto load = [c](const std::unique_ptr<DataTable>& table, const std::string& list) {
        if (!table->load(c)) {
            YXO_THROW("ZynResultModelCalculatorDBMaintenance::getRelatedUnit",
                      list + " konnte nicht geladen werden: " + table->getLastDBError());
        }
    };
    if (analyser) {
        auto related = facade->getDataTable("RelatedMeasurementVEQTALList", {Variant(unitName), Variant(from), Variant(to)});
        load(related, "RelatedMeasurementVEQTALList");
        if (related->getRowCount() > 0) {
            // Taking the first and last rows as the earliest and latest times relies on the list
            // being sorted by DateTime.
            f = related->getAsDouble(0, "DateTime");
            t = related->getAsDouble(related->getRowCount() - 1, "DateTime");
            // Both names change: the mapping query below now asks for the related unit, no longer
            // for the one passed in.
            name = result = related->getAsString(0, "Name");
            from = std::min(from, f);
            to = std::max(to, endAfter(t));
        }
    }
    auto mapping = facade->getDataTable("MeasurementVEQTALList", {Variant(name), Variant(f), Variant("null"), Variant(t)});
    load(mapping, "MeasurementVEQTALList");
    for (int r = 0; r < mapping->getRowCount(); ++r) {
        // The first mapping row names the other side unless the first list already did; later rows
        // just widen the range.
        if (result.empty()) result = mapping->getAsString(r, analyser ? "Name_Unit_VEQTAL" : "Name_Unit_MND");
        // Both ends of a mapping have to lie in the range, or the move would tear a pair apart. If
        // the range ends at 45010 and a mapped measurement was taken at 45010.25, the end moves
        // just past 45010.25.
        for (const char* column : {"DateTime_Measurement_MND", "DateTime_Measurement_VEQTAL"}) {
            const double time = mapping->getAsDouble(r, column);
            from = std::min(from, time);
            to = std::max(to, endAfter(time));
        }
    }
    return result;
}

// An event without the online flag is left unmarked. From there on each return marks it, failures
// included, so the same event is not tried twice.
void ZynResultModelCalculatorDBMaintenance::reload(DataEvent* event) {
    if (!event) return;
    DataEvent& e = *event;
    const char* function = "ZynResultModelCalculatorDBMaintenance::reload";
    if (e.isHandledBy(kName) || !e.hasFlags(DataEvent::OnlineResults)) return;
    ParameterPoolInterface* settings = iniStore();
    const bool on = settings->getParamOr("autoarchive", Variant(false)).getAsBool(false);
    const double trigger = settings->getParamOr("autoarchivetrigger", Variant(0.0)).getAsDouble(0.0);
    const double hold = settings->getParamOr("autoarchivehold", Variant(0.0)).getAsDouble(0.0);
    // The trigger has to exceed the hold. With 90 and 30, a run starts once the oldest measurement
    // is more than 90 days back and leaves the last 30, so roughly 60 more days pass before the
    // next one.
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
    // Written as a negation so that a NaN among the times ends here as well.
    if (!(triggerDay > from)) {
        e.addHandledBy(kName);
        return;
    }
    // Named after the unit's own oldest day, before the related unit can move the start further
    // back. This call already creates the file.
    const std::string archive = makeArchivePath(path, from);
    double to = std::floor(e.getEndTime() - hold);
    // The data just read must stay, even when they reach back beyond the hold. With an end of
    // 45100.6 and a hold of 30 the range would stop at 45070; an event beginning at 45060.4 pulls
    // that down to 45060.
    if (e.getBeginTime() < to) to = std::floor(e.getBeginTime());
    FortschrittsanzeigeInterface* progress = e.getProgressDisplay();
    if (progress) progress->setBusy(true);
    std::string unitName = e.getUnitName();
    std::string unitType = e.getUnitType();
    // A tox-test unit's measurements are tied to those of an analyser unit: the two move together.
    const units::UnitType* unit = units::find(unitType);
    const std::string tiedTo = unit ? std::string(unit->tiedTo) : std::string();
    std::string related = getRelatedUnit(model.getConnection(), unitType, unitName, from, to);
    // Asks again from the analyser's side, for the sake of the range alone: that unit may have
    // further mapped measurements. The name it returns is the one already known, so it is dropped.
    if (!related.empty() && !tiedTo.empty()) (void)getRelatedUnit(model.getConnection(), tiedTo, related, from, to);
    bool askFirst = false;
    // Each condition does its step and the next one needs its success: a reserved file, a standard
    // database in it, then the current schema if an update is possible. The export runs only when
    // none of them failed.
    if (archive.empty()) {
        warn(function, "Cannot create empty database: " + path);
    } else if (!ZynDBHandler::getInstance()->erzeugeSTDDatenbank(archive)) {
        warn(function, "Cannot create empty database: " + archive);
    } else if (ZynDBHandler::getInstance()->canUpdateDB(archive, askFirst) &&
               !ZynDBHandler::getInstance()->updateDB(archive)) {
        warn(function, "Cannot update database to current schema version: " + archive);
    } else {
        if (!related.empty() && !tiedTo.empty()) {
            // A tox-test unit moves with the analyser unit it used.
            std::swap(unitName, related);
            // The type has to follow the swapped names: the export takes the unit with the raw
            // data as the main one and the tox-test unit as the related one.
            unitType = tiedTo;
        }
        if (!exportFromModelToModel(*model.getConnection(), archive, unitName, unitType, from, to, related)) {
            warn(function, "Cannot export data to archive database: " + archive);
        }
    }
    if (progress) progress->setBusy(false);
    e.addHandledBy(kName);
}

void registerDatabaseMaintenanceCalculator() {
    // The factory creates a new object per call and passes it out as a plain pointer. The context
    // is not used, since all input comes with the event.
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Maintenance, 10},
                                                 [](const CalculatorContext&) -> CZynModelCalculatorInterface* {
                                                     return new ZynResultModelCalculatorDBMaintenance();
                                                 });
}
