#include "calc/MissingResults.h"

#include <algorithm>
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

// Whether an SQL condition holds (1) or not (0, also for null); an empty one holds.
std::string holds(const std::string& condition) {
    return condition.empty() ? std::string("1") : "((" + condition + ") is true)";
}

// A column's SQL condition on the result row "s" of a row that its calculator has not reached:
// the column is null, and the row holds what the calculator needs.
std::string nullTerm(const UnreachedResults::Column& column) {
    return "s." + quoted(column.name) + " is null" + (column.result.empty() ? "" : " and (" + column.result + ")");
}

// The same with the raw-data row "r" and the set's facts "k".
std::string unreachedTerm(const UnreachedResults::Column& column) {
    std::string term = nullTerm(column);
    for (const std::string* part : {&column.raw, &column.set, &column.rawAndSet}) {
        if (!part->empty()) term += " and (" + *part + ")";
    }
    return term;
}

// The parameter sets' facts as the table "k", for a statement that goes on with its select.
std::string factsTable(const UnreachedResults& unreached) {
    std::string facts = "ps.ID_ParameterSet as id";
    for (const auto& [name, fact] : unreached.setFacts) facts += ", (" + fact + ") as " + quoted(name);
    return "with k as materialized (select " + facts + " from T_ParameterSet ps) ";
}

// Of the measurements `candidates` (a JSON array of ids), those of the unit type (bound to ?1)
// that lack their result row or have one a calculator has not reached: unit id, unit name,
// time, ordered by unit and time. The candidates go in as ?2.
std::string missingQuery(const ResultFamily& family) {
    const std::string raw = quoted(tableOf(family.rawList));
    const std::string results = quoted(tableOf(family.resultList));
    const std::string withSet =
        family.needsParameterSet
            ? " and exists (select 1 from T_Map_Measurement_ParameterSet f where f.ID_Measurement = m.ID_Measurement)"
            : "";
    std::string sql = "select u.ID_Unit, u.Name, m.DateTime from json_each(?2) c"
                      " cross join T_Measurement m on m.ID_Measurement = c.value"
                      " cross join T_Unit u on u.ID_Unit = m.ID_Unit cross join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
                      " where cu.Name = ?1 and exists (select 1 from " + raw + " r where r.ID_Measurement = m.ID_Measurement)"
                      " and not exists (select 1 from " + results + " s where s.ID_Measurement = m.ID_Measurement)" + withSet;
    const UnreachedResults& unreached = family.unreached;
    if (unreached.columns.empty()) return sql + " order by 2, 3";

    std::string condition;
    for (const UnreachedResults::Column& column : unreached.columns) {
        condition += (condition.empty() ? "(" : " or (") + unreachedTerm(column) + ")";
    }
    // The joins in this order (cross join keeps it): the condition is tested before the
    // measurement and its unit are looked up.
    return factsTable(unreached) + sql + " union select u.ID_Unit, u.Name, m.DateTime from json_each(?2) c cross join " +
           results + " s on s.ID_Measurement = c.value"
           " left join T_Map_Measurement_ParameterSet f on f.ID_Measurement = s.ID_Measurement"
           " left join k on k.id = coalesce(f.ID_ParameterSet_used, f.ID_ParameterSet)"
           " cross join " + raw + " r on r.ID_Measurement = s.ID_Measurement"
           " cross join T_Measurement m on m.ID_Measurement = s.ID_Measurement"
           " cross join T_Unit u on u.ID_Unit = m.ID_Unit cross join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit"
           " where (" + condition + ")" + (family.needsParameterSet ? " and f.ID_Measurement is not null" : "") +
           " and cu.Name = ?1 order by 2, 3";
}

// Reads the measurement ids that `sql` selects into `ids`; false when the statement fails.
bool readIds(SQLiteDBConnection& c, const std::string& sql, std::vector<long long>& ids) {
    std::unique_ptr<DBStatement> s = c.prepare(sql);
    if (!s) return false;
    int step = 0;
    while ((step = s->step()) == 100) ids.push_back(static_cast<long long>(s->column(0, Variant::Double).getAsDouble(0.0)));
    return step == 101;
}

// The measurements of the family that may lack their result row or have one a calculator has
// not reached, as a JSON array of ids; the missing query tells which do. The raw-data rows
// without a result row come from both tables' indexes of the measurement, side by side. The
// result rows are read once for the null columns that a calculator can fill: a column that no
// parameter set of the unit type gives is not looked for, and the raw-data rows and the sets a
// column needs are looked up (once) only when a row has it null. False when a read fails.
bool findCandidates(SQLiteDBConnection& c, const ResultFamily& family, std::string& candidates) {
    const std::string raw = quoted(tableOf(family.rawList));
    const std::string results = quoted(tableOf(family.resultList));
    std::vector<long long> ids;
    if (!readIds(c, "select ID_Measurement from " + raw + " except select ID_Measurement from " + results + " order by 1", ids))
        return false;
    const UnreachedResults& unreached = family.unreached;
    if (!unreached.columns.empty()) {
        // How many of the unit type's parameter sets give each column.
        std::string given;
        for (const UnreachedResults::Column& column : unreached.columns) given += ", sum(" + holds(column.set) + ")";
        std::unique_ptr<DBStatement> sets = c.prepare(
            factsTable(unreached) + "select count(*)" + given +
            " from k where k.id in (select ps.ID_ParameterSet from T_ParameterSet ps join T_Unit u on u.ID_Unit = ps.ID_Unit"
            " join T_Co_Unit cu on cu.ID_Co_Unit = u.ID_Co_Unit where cu.Name = ?)");
        if (!sets) return false;
        sets->bindAll({Variant(family.unitType)});
        if (sets->step() != 100) return false;
        const int setCount = sets->column(0, Variant::Int).getAsInt(0);
        std::string nulls;
        bool facts = false;  // the search reads the sets' facts
        for (std::size_t j = 0; j < unreached.columns.size(); ++j) {
            const UnreachedResults::Column& column = unreached.columns[j];
            const int giving = sets->column(static_cast<int>(j) + 1, Variant::Int).getAsInt(0);
            if (!column.set.empty() && giving == 0) continue;
            std::string term = nullTerm(column);
            if (!column.raw.empty()) {
                term += " and s.ID_Measurement in (select r.ID_Measurement from " + raw + " r where " + column.raw + ")";
            }
            if (!column.set.empty() && giving < setCount) {
                facts = true;
                term += " and s.ID_Measurement in (select f.ID_Measurement from T_Map_Measurement_ParameterSet f join k on"
                        " k.id = coalesce(f.ID_ParameterSet_used, f.ID_ParameterSet) where " + column.set + ")";
            }
            nulls += (nulls.empty() ? "(" : " or (") + term + ")";
        }
        if (!nulls.empty() && !readIds(c, (facts ? factsTable(unreached) : std::string()) + "select s.ID_Measurement from " +
                                              results + " s where " + nulls, ids)) {
            return false;
        }
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    candidates = "[";
    for (long long id : ids) candidates += (candidates.size() > 1 ? "," : "") + std::to_string(id);
    candidates += "]";
    return true;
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
    if (unreached.columns.empty()) {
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
        std::string candidates;
        if (!findCandidates(c, family, candidates)) {
            ZYN_LOG(LoggerInterface::ERR, "findMissingResults",
                    "Fehlende Ergebnisse nicht lesbar (" + family.unitType + "): " + c.getLastError());
            return {};
        }
        if (candidates == "[]") continue;
        std::unique_ptr<DBStatement> missing = c.prepare(missingQuery(family));
        if (!missing || !between) {
            ZYN_LOG(LoggerInterface::ERR, "findMissingResults", c.getLastError());
            return {};
        }
        missing->bindAll({Variant(family.unitType), Variant(candidates)});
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
