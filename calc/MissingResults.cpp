#include "calc/MissingResults.h"

#include <exception>
#include <map>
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

// The conditions of setUnreachedResults, by unit type.
std::map<std::string, std::string>& unreachedResults() {
    static std::map<std::string, std::string> conditions;
    return conditions;
}

// A unit type whose calculators write result rows, with the lists they read and write.
struct ResultFamily {
    std::string unitType;
    std::string rawList;
    std::string resultList;
    bool needsParameterSet;  // a measurement without one gets no result row
    std::string unreached;   // of setUnreachedResults
};

std::vector<ResultFamily> resultFamilies() {
    std::vector<ResultFamily> families;
    for (const units::UnitType& unit : units::all()) {
        if (unit.missingResults == units::MissingResults::None) continue;
        const std::string list(unit.listCode);
        const std::string code(unit.code);
        const auto unreached = unreachedResults().find(code);
        families.push_back({code, "RawData" + list + "List", "Result" + list + "List",
                            unit.missingResults == units::MissingResults::WithParameterSet,
                            unreached == unreachedResults().end() ? std::string() : unreached->second});
    }
    return families;
}

// An SQL text literal.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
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

// The measurements of one unit type that lack their result row (or have one a calculator has
// not reached): unit id, unit name, time, ordered by unit and time. Every step is an index
// lookup per raw-data row; the parameter set is looked at only for a row with a null column.
std::string missingQuery(const ResultFamily& family) {
    std::string sql =
        "select u.ID_Unit, u.Name, m.DateTime from " + quoted(tableOf(family.rawList)) +
        " r join T_Measurement m on m.ID_Measurement = r.ID_Measurement"
        " join T_Unit u on u.ID_Unit = m.ID_Unit join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
        " where cu.Name = ? and not exists (select 1 from " +
        quoted(tableOf(family.resultList)) + " s where s.ID_Measurement = r.ID_Measurement" +
        (family.unreached.empty() ? std::string() : " and not (" + family.unreached + ")") + ")";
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

void setUnreachedResults(const std::string& unitType, std::string unreached) {
    if (unreached.empty()) {
        unreachedResults().erase(unitType);
    } else {
        unreachedResults().insert_or_assign(unitType, std::move(unreached));
    }
}

std::string parameterHeld(const std::string& unitType, const std::string& category,
                          const std::vector<std::string>& names, const std::string& valueCondition) {
    std::string nameList;
    for (const std::string& name : names) nameList += (nameList.empty() ? "" : ", ") + literal(name);
    // The parameters' catalogue rows do not depend on the measurement: read once per search.
    return "exists (select 1 from T_ParameterValue v where v.ID_ParameterSet = (select coalesce("
           "f.ID_ParameterSet_used, f.ID_ParameterSet) from T_Map_Measurement_ParameterSet f where f.ID_Measurement"
           " = r.ID_Measurement limit 1) and v.ID_Co_ParameterValue in (select cv.ID_Co_ParameterValue from"
           " T_Co_ParameterValue cv join T_Co_ParameterSet cs on cs.ID_Co_ParameterSet = cv.ID_Co_ParameterSet join"
           " T_Co_Unit cu on cu.ID_Co_Unit = cs.ID_Co_Unit where cu.Name = " +
           literal(unitType) + " and cs.Name = " + literal(category) + " and cv.Name in (" + nameList +
           ")) and v.Value is not null" +
           (valueCondition.empty() ? std::string() : " and (" + valueCondition + ")") + ")";
}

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
