#include "calc/MissingResults.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/DBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/units/UnitDataLists.h"
#include "model/ImportError.h"
#include "model/ModelSession.h"
#include "model/ZynBasisModel.h"
#include "services/UnitCatalogue.h"

namespace {

const char* const kFn = "completeMissingResults";

// A unit type whose calculators write result rows, with the lists they read and write.
struct ResultFamily {
    std::string unitType;
    std::string rawList;
    std::string resultList;
    bool needsParameterSet;  // a measurement without one gets no result row
};

std::vector<ResultFamily> resultFamilies() {
    std::vector<ResultFamily> families;
    for (const units::UnitType& unit : units::all()) {
        if (unit.missingResults == units::MissingResults::None) continue;
        const std::string list(unit.listCode);
        families.push_back({std::string(unit.code), "RawData" + list + "List", "Result" + list + "List",
                            unit.missingResults == units::MissingResults::WithParameterSet});
    }
    return families;
}

// The table of one of the program's data lists.
std::string tableOf(const std::string& list) {
    for (const auto* lists :
         {&unitlists::unitDataLists(), &unitlists::labAndHandheldLists(), &unitlists::onlineAndToxLists()}) {
        for (const unitlists::UnitDataList& l : *lists) {
            if (l.name == list) return l.table;
        }
    }
    return {};
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// The measurements of one unit type that lack their result row: unit id, unit name, time,
// ordered by unit and time. Every step is an index lookup per raw-data row.
std::string missingQuery(const ResultFamily& family) {
    std::string sql =
        "select u.ID_Unit, u.Name, m.DateTime from " + quoted(tableOf(family.rawList)) +
        " r join T_Measurement m on m.ID_Measurement = r.ID_Measurement"
        " join T_Unit u on u.ID_Unit = m.ID_Unit join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
        " where cu.Name = ? and not exists (select 1 from " +
        quoted(tableOf(family.resultList)) + " s where s.ID_Measurement = r.ID_Measurement)";
    if (family.needsParameterSet) {
        sql += " and exists (select 1 from T_Map_Measurement_ParameterSet f where f.ID_Measurement = r.ID_Measurement)";
    }
    return sql + " order by u.Name, m.DateTime";
}

// The sender of the events: a session of the file, registered while it lives.
class Sender : public ZynModelSessionInterface {
public:
    Sender(ModelSessionHandlerInterface& handler, std::string path) : m_handler(handler), m_path(std::move(path)) {
        m_handler.registerSession(this);
    }
    ~Sender() override { m_handler.unregisterSession(this); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    std::string getSessionName() override { return m_path; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    ModelSessionHandlerInterface& m_handler;
    std::string m_path;
};

std::string timeText(double t) { return Variant(t).getAsString("null"); }

}  // namespace

std::vector<RecalculationRange> findMissingResults(const std::string& dbPath) {
    std::vector<RecalculationRange> runs;
    ZynBasisModel base;
    if (!base.connect(dbPath) || !base.getConnection()) {
        ZYN_LOG(LoggerInterface::WARN, "findMissingResults", "Kann Datenbank nicht öffnen: " + dbPath);
        return runs;
    }
    SQLiteDBConnection& c = *base.getConnection();
    // Whether a measurement of the unit lies strictly between two times.
    std::unique_ptr<DBStatement> between = c.prepare(
        "select 1 from T_Measurement where ID_Unit = ? and DateTime > ? and DateTime < ? limit 1");
    for (const ResultFamily& family : resultFamilies()) {
        std::unique_ptr<DBStatement> missing = c.prepare(missingQuery(family));
        if (!missing || !between) {
            ZYN_LOG(LoggerInterface::ERR, "findMissingResults", c.getLastError());
            return {};
        }
        missing->bindAll({Variant(family.unitType)});
        int lastUnit = -1;
        int step = 0;
        while ((step = missing->step()) == 100) {
            const int unitId = missing->column(0, Variant::Int).getAsInt(-1);
            const std::string unitName = missing->column(1, Variant::String).getAsString("");
            const double time = missing->column(2, Variant::Double).getAsDouble(0.0);
            bool joins = false;
            if (!runs.empty() && lastUnit == unitId && runs.back().unitType == family.unitType) {
                between->reset();
                between->bindAll({Variant(unitId), Variant(runs.back().to), Variant(time)});
                const int found = between->step();
                joins = found == 101;
                if (found != 100 && found != 101) break;
            }
            if (joins) {
                runs.back().to = time;
                continue;
            }
            RecalculationRange run;
            run.dbPath = dbPath;
            run.unitType = family.unitType;
            run.unitName = unitName;
            run.from = run.to = time;
            runs.push_back(run);
            lastUnit = unitId;
        }
        if (step != 101) {
            ZYN_LOG(LoggerInterface::ERR, "findMissingResults",
                    "Fehlende Ergebnisse nicht lesbar (" + family.unitType + "): " + c.getLastError());
            return {};
        }
    }
    return runs;
}

MissingResultsOutcome completeMissingResults(ModelSessionHandlerInterface& handler, const std::string& dbPath) {
    MissingResultsOutcome outcome;
    const std::vector<RecalculationRange> runs = findMissingResults(dbPath);
    if (runs.empty()) return outcome;
    Sender sender(handler, dbPath);
    for (const RecalculationRange& run : runs) {
        ZYN_LOG(LoggerInterface::STD, kFn,
                "Fehlende Ergebnisse werden berechnet: " + run.unitName + " " + timeText(run.from) + " - " +
                    timeText(run.to));
        int code = 0;
        try {
            code = recalculate(handler, &sender, run, nullptr);
        } catch (const std::exception& e) {
            ZYN_LOG(LoggerInterface::ERR, kFn, e.what());
            code = errorCode(ImportError::Unknown);
        }
        if (code != 0) {
            ZYN_LOG(LoggerInterface::WARN, kFn,
                    "Ergebnisse nicht berechnet (Fehlercode " + std::to_string(code) + "): " + run.unitName + " " +
                        timeText(run.from) + " - " + timeText(run.to));
            if (outcome.errorCode == 0) outcome.errorCode = code;
        }
        ++outcome.runs;
    }
    return outcome;
}
