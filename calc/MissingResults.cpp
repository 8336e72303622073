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

// What setUnreachedResults was given, by unit type.
std::map<std::string, UnreachedResults>& unreachedResults() {
    static std::map<std::string, UnreachedResults> rows;
    return rows;
}

// A unit type whose calculators write result rows, with the lists they read and write.
struct ResultFamily {
    std::string unitType;
    std::string rawList;
    std::string resultList;
    bool needsParameterSet;  // a measurement without one gets no result row
    UnreachedResults unreached;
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
                            unreached == unreachedResults().end() ? UnreachedResults() : unreached->second});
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

// The measurements of one unit type that lack their result row, or have one that a calculator
// has not reached: unit id, unit name, time, ordered by unit and time; the unit type bound to
// each "?". The first part steps along the raw-data rows and looks up (an index) whether each
// has its result row; the second steps along the result rows and looks further only at one with
// a null column, where the parameter set's facts were read once per set.
std::string missingQuery(const ResultFamily& family) {
    const std::string raw = quoted(tableOf(family.rawList));
    const std::string results = quoted(tableOf(family.resultList));
    std::string sql = "select u.ID_Unit, u.Name, m.DateTime from " + raw +
                      " r join T_Measurement m on m.ID_Measurement = r.ID_Measurement"
                      " join T_Unit u on u.ID_Unit = m.ID_Unit join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
                      " where cu.Name = ? and not exists (select 1 from " +
                      results + " s where s.ID_Measurement = r.ID_Measurement)";
    if (family.needsParameterSet) {
        sql += " and exists (select 1 from T_Map_Measurement_ParameterSet f where f.ID_Measurement = r.ID_Measurement)";
    }
    const UnreachedResults& unreached = family.unreached;
    if (unreached.condition.empty()) return sql + " order by u.Name, m.DateTime";

    std::string facts = "ps.ID_ParameterSet as id";
    for (const auto& [name, fact] : unreached.setFacts) facts += ", (" + fact + ") as " + quoted(name);
    std::string nullColumn;
    for (const std::string& column : unreached.nullColumns) {
        nullColumn += (nullColumn.empty() ? "s." : " or s.") + quoted(column) + " is null";
    }
    // The joins in this order (cross join keeps it): the condition is tested before the
    // measurement and its unit are looked up.
    return "with k as materialized (select " + facts + " from T_ParameterSet ps) " + sql +
           " union select u.ID_Unit, u.Name, m.DateTime from " + results +
           " s left join T_Map_Measurement_ParameterSet f on f.ID_Measurement = s.ID_Measurement"
           " left join k on k.id = coalesce(f.ID_ParameterSet_used, f.ID_ParameterSet)"
           " cross join " + raw + " r on r.ID_Measurement = s.ID_Measurement"
           " cross join T_Measurement m on m.ID_Measurement = s.ID_Measurement"
           " cross join T_Unit u on u.ID_Unit = m.ID_Unit cross join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
           " where (" + (nullColumn.empty() ? std::string("1") : nullColumn) + ")" +
           (family.needsParameterSet ? " and f.ID_Measurement is not null" : "") + " and (" + unreached.condition +
           ") and cu.Name = ? order by 2, 3";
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

void setUnreachedResults(const std::string& unitType, UnreachedResults unreached) {
    if (unreached.condition.empty()) {
        unreachedResults().erase(unitType);
    } else {
        unreachedResults().insert_or_assign(unitType, std::move(unreached));
    }
}

std::string parameterHeld(const std::string& unitType, const std::string& category,
                          const std::vector<std::string>& names, const std::string& valueCondition) {
    std::string nameList;
    for (const std::string& name : names) nameList += (nameList.empty() ? "" : ", ") + literal(name);
    // The parameters' catalogue rows are read once per search.
    return "exists (select 1 from T_ParameterValue v where v.ID_ParameterSet = ps.ID_ParameterSet and"
           " v.ID_Co_ParameterValue in (select cv.ID_Co_ParameterValue from T_Co_ParameterValue cv join"
           " T_Co_ParameterSet cs on cs.ID_Co_ParameterSet = cv.ID_Co_ParameterSet join T_Co_Unit cu on"
           " cu.ID_Co_Unit = cs.ID_Co_Unit where cu.Name = " +
           literal(unitType) + " and cs.Name = " + literal(category) + " and cv.Name in (" + nameList +
           ")) and v.Value is not null" + (valueCondition.empty() ? std::string() : " and (" + valueCondition + ")") +
           ")";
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
        missing->bindAll(family.unreached.condition.empty() ? VariantList{Variant(family.unitType)}
                                                             : VariantList{Variant(family.unitType), Variant(family.unitType)});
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
