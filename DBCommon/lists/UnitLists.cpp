// Unit types, units, measurements and measuring sessions.

#include "DBCommon/DBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"
#include "DBCommon/units/UnitDataLists.h"

namespace dbdetail {
namespace {

// Whether a value converts to a bool without raising.
bool isBoolValue(const Variant& v) {
    // Integers count only as 0 or 1 and texts only in the six spellings listed, so "True" or "2"
    // gives false. loadUnitList relies on this to tell a template switch from a unit name.
    switch (v.getType()) {
        case Variant::Bool: return true;
        case Variant::Int: return v.getAsInt() == 0 || v.getAsInt() == 1;
        case Variant::String: {
            auto t = v.textView();
            return t == "true" || t == "TRUE" || t == "1" || t == "false" || t == "FALSE" || t == "0";
        }
        default: return false;
    }
}

// A measurement starts a session when it carries the flag or follows a gap (a missing delay
// counts as a gap).
const char* kSessionStart =
    "(m2.FirstDataFlag = 1 OR m2.DelayToPreviousMeasurement IS NULL OR m2.DelayToPreviousMeasurement >= ?3)";

}  // namespace

// Without the in-use switch every type is listed. With it, the join to T_Unit leaves only types
// that have at least one non-template unit, and the grouping folds a type with several such units
// into one row.
TablePtr loadCoUnitList(SQLiteDBFacade& f, const VariantList& p) {
    bool inUse = param(p, 0) ? p[0].getAsBool() : false;
    std::string sql = "select cou.Name as Name_CO_Unit, cou.Text as Text_CO_Unit ";
    // The ISNULL test is needed because a null IsTemplateUnit makes "NOT ... = 1" null as well,
    // which would drop the unit. A null thus counts as not being a template.
    sql += inUse ? " from  T_Co_Unit cou , T_Unit u  where u.ID_Co_Unit = cou.ID_Co_Unit "
                   " AND (u.IsTemplateUnit ISNULL OR NOT u.IsTemplateUnit = 1) Group By cou.Name,cou.Text "
                 : " from  T_Co_Unit cou ";
    return makeTable(f, "CoUnitList", sql, {}, {{"Name_CO_Unit", 3}, {"Text_CO_Unit", 3}});
}

// Each filter adds its condition and its bind in the same step, so the values stay in the order of
// the question marks whichever filters are given.
TablePtr loadUnitList(SQLiteDBFacade& f, const VariantList& p) {
    std::string sql =
        "SELECT u.Name AS Name_Unit, uco.Name AS Name_CO_Unit, uco.Text AS Text_CO_Unit, "
        "u.IsTemplateUnit AS IsTemplateUnit FROM  T_Unit u , T_Co_Unit uco WHERE u.ID_Co_Unit = uco.ID_Co_Unit";
    VariantList binds;
    std::string typeName = param(p, 0) ? p[0].getAsString(std::string()) : std::string();
    std::string typeText = param(p, 1) ? p[1].getAsString(std::string()) : std::string();
    // The type name takes precedence: the type text is used only when the name is empty, so giving
    // both filters by name alone.
    if (!typeName.empty()) {
        sql += " AND uco.Name = ?";
        binds.emplace_back(typeName);
    } else if (!typeText.empty()) {
        sql += " AND uco.Text = ?";
        binds.emplace_back(typeText);
    }
    bool templates = false;
    // The third parameter has two meanings. A value that reads as a bool switches templates on or
    // off, and other text is a unit name. The text "1" therefore asks for templates as well, while
    // "Tank 1" looks for a unit of that name.
    std::string third = param(p, 2) ? p[2].getAsString(std::string()) : std::string();
    if (!third.empty()) {
        if (isBoolValue(p[2])) {
            templates = p[2].getAsBool();
        } else {
            sql += " AND u.Name = ?";
            binds.emplace_back(third);
        }
    }
    // This also applies when a unit name was given, so a template unit is not found by its name
    // here. With the switch on, templates are listed along with the ordinary units.
    if (!templates) sql += " AND (u.IsTemplateUnit ISNULL OR NOT u.IsTemplateUnit = 1)";
    return makeTable(f, "UnitList", sql, std::move(binds),
                     {{"Name_Unit", 3}, {"Name_CO_Unit", 3}, {"Text_CO_Unit", 3}, {"IsTemplateUnit", 3}});
}

// Only new rows are stored. The checks at the top rely on fail not returning, since a row marked
// 'u' or 'd' would otherwise run on into the insert.
int saveUnitList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveUnitList");
    return fr.run([&](int row, char mark) {
        if (mark == 'u') fr.fail("Sektion:\t'u' Pos:\t1 Text:\tFunktion nicht implementiert");
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tFunktion nicht implementiert");
        Variant type = fr.lookup("Select ID_Co_Unit from T_Co_Unit where Name = ?",
                                 {strictValue(*t, row, "Name_CO_Unit")}, SaverFrame::Rows::AtLeastOne,
                                 "Sektion:\t'i' Pos:\t1 Text:\t'ID_Co_Unit' konnte nicht ermittlet werden'");
        // A new unit is written with IsTemplateUnit 0, so loadUnitList shows it without the
        // template switch.
        if (fr.exec("insert into T_Unit (Name,ID_Co_Unit,IsTemplateUnit) values(?,?,0)",
                    {strictValue(*t, row, "Name_Unit"), type}) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t2 Es konnte kein Eintrag in 'T_Unit' erzeugt werden.");
        }
    });
}

// Builds the measurement select in pieces, so that loadMeasurementList and
// loadMeasurementsWithList can put their own columns and joins between them. The binds are pushed
// in the order their question marks appear: gap, channel, unit name, start, end. A caller must
// therefore keep the columns ahead of the tables and the conditions.
MeasurementQuery measurementListQuery(const VariantList& p) {
    MeasurementQuery q;
    std::string unit = param(p, 0) ? p[0].getAsString() : std::string();
    // Times are bound as the numbers they hold, not through their 15-digit texts.
    auto exact = [&](std::size_t i, const std::string& text) {
        // This indexes p directly, so it may be called only for a bound that was really given. A
        // start other than "0" or an end other than "999999.9" can only have come from p.
        const Variant& v = p[i];
        if (v.getType() == Variant::Double || v.getType() == Variant::Int) return Variant(v.getAsDouble());
        return textAsNumber(text);
    };
    // Absent and empty bounds both become the default texts "0" and "999999.9". These stand for
    // "no bound": further down they add no condition at all. A bound that is set is inclusive at
    // either end.
    std::string start = param(p, 1) ? p[1].getAsString() : "0";
    if (start.empty()) start = "0";
    std::string end = param(p, 2) ? p[2].getAsString() : "999999.9";
    if (end.empty()) end = "999999.9";
    std::string order = " ASC ";
    // Only the exact spellings "DESC" and "desc" reverse the order; "Desc" stays ascending. The
    // parameter is compared and not copied into the SQL text.
    if (param(p, 3)) {
        std::string o = p[3].getAsString();
        if (o == "DESC" || o == "desc") order = " DESC ";
    }
    std::string gap = param(p, 4) ? p[4].getAsString() : std::string();
    int channel = -1;
    std::string code;
    // The unit code and the channel are read only as a pair. With six parameters the code is
    // ignored and the channel stays -1, which means no channel filter.
    if (p.size() >= 7) {
        code = p[5].getAsString(std::string());
        channel = p[6].getAsInt(-1);
    }
    std::string channelColumn = ", null AS channel", extraTable, extraCondition;
    // Each bound on its own: a start of 0 leaves the end in force.
    q.bothBounds = start != "0" && end != "999999.9";

    std::string& sql = q.columns;
    sql = "m.ID_Measurement as ID_Measurement, u.Name as Name_Unit, m.DateTime as DateTime";
    // With a gap given, the flag is worked out instead of read. For a gap of 0.5, a delay of 0.7
    // or a null delay gives 1, while a delay of 0.2 keeps the stored flag. The gap is bound first
    // because its question mark stands among the selected columns, ahead of all conditions.
    if (!gap.empty()) {
        sql += ",( case when m.FirstDataFlag == 1 or m.DelayToPreviousMeasurement IS NULL"
               " or m.DelayToPreviousMeasurement >= ? then 1 else m.FirstDataFlag end ) as FirstDataFlag";
        q.binds.push_back(textAsNumber(gap));
    } else {
        sql += ",m.FirstDataFlag as FirstDataFlag";
    }
    // A channel filter needs a positive channel and a unit code whose set names a channel table.
    // Otherwise the channel column stays a null and no table is joined. The q.channel mark makes
    // loadMeasurementsWithList decline, since its list would not be filtered the same way.
    if (channel > 0) {
        const unitlists::UnitListSet* lists = unitlists::unitListSet(code);
        if (lists && !lists->channelTable.empty()) {
            channelColumn = ", r.channel AS channel";
            extraTable = ", " + lists->channelTable + " r";
            extraCondition = " AND m.ID_Measurement = r.ID_Measurement AND r.channel = ?";
            q.channel = true;
        }
    }
    // One row per measurement, also when it has several fittings: recalculated when any has a used set.
    sql += ",m.DelayToPreviousMeasurement as TimeDiff,((select max(mpsm.ID_ParameterSet_used) from"
           " T_Map_Measurement_ParameterSet mpsm where mpsm.ID_Measurement = m.ID_Measurement) NOTNULL)"
           " as IsRecalculated";
    q.channelColumn = channelColumn;
    q.from = " from T_Measurement m, T_Unit u" + extraTable;
    q.where = " where u.ID_Unit = m.ID_Unit" + extraCondition;
    // The channel condition stands before the unit name in the where text, so its value must be
    // pushed first. Swapped, the channel would be compared with a name.
    if (!extraCondition.empty()) q.binds.emplace_back(channel);
    q.where += " and u.Name = ? ";
    q.binds.emplace_back(unit);
    if (start != "0") {
        q.where += " and m.DateTime >= ?";
        q.binds.push_back(exact(1, start));
    }
    if (end != "999999.9") {
        q.where += " and m.DateTime <= ?";
        q.binds.push_back(exact(2, end));
    }
    q.order = order;
    return q;
}

TablePtr loadMeasurementList(SQLiteDBFacade& f, const VariantList& p) {
    MeasurementQuery q = measurementListQuery(p);
    const std::string sql = "select " + q.columns + q.channelColumn + q.from + q.where + " order by DateTime" + q.order;
    return makeTable(f, "MeasurementList", sql, std::move(q.binds), measurementListColumns());
}

const std::vector<Column>& measurementListColumns() {
    static const std::vector<Column> columns{
        {"ID_Measurement", 1}, {"Name_Unit", 3}, {"DateTime", 2, true},
        {"FirstDataFlag", 1},  {"TimeDiff", 2},  {"IsRecalculated", 3}};
    return columns;
}

// An update writes only the time of a measurement, an insert finds the unit by name first, and any
// other mark deletes. Deleting the first measurement of a session also hands its role on to a
// later one.
int saveMeasurementList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveMeasurementList");
    return fr.runInsertGuardedLazily([&](int row, char mark) {
        if (mark == 'u') {
            if (fr.exec("update T_Measurement set DateTime = ? where ID_Measurement = ?",
                        {Variant(strictValue(*t, row, "DateTime").getAsDouble()),
                         strictValue(*t, row, "ID_Measurement")}) != 0) {
                fr.fail("Sektion:\t'u' Pos:\t1 Es konnte keine Änderung auf 'T_Measurement' vorgenommen werden.");
            }
        } else if (mark == 'i') {
            Variant unit = fr.lookup("Select ID_Unit from T_Unit where Name = ?", {strictValue(*t, row, "Name_Unit")},
                                     SaverFrame::Rows::AtLeastOne,
                                     "Sektion:\t'i' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'");
            const char* insertFailed = "Sektion:\t'i' Pos:\t2 Es konnte kein Eintrag in 'T_Measurement' erzeugt werden.";
            // A measurement created by a fitting or data row may come without its first-data flag.
            std::string flagText = SQLiteDBFacade::boolToSQLValueOrNull(*t, "FirstDataFlag", row);
            // The helper's text is turned back into a value to bind: "null" becomes an SQL null,
            // "1" becomes 1 and any other text 0.
            Variant flag = flagText == "null" ? Variant() : Variant(flagText == "1" ? 1 : 0);
            // A null delay matters to the readers: both the gap test of measurementListQuery and
            // loadSessionList count it as the start of a session.
            Variant diff = boundValue(t->getValue(row, "TimeDiff"));
            Variant time(strictValue(*t, row, "DateTime").getAsDouble());
            if (fr.execLast("insert into T_Measurement (ID_Unit,DateTime,FirstDataFlag,DelayToPreviousMeasurement) "
                        "values(?,?,?,?)",
                        {unit, time, flag, diff}) != 0) {
                fr.fail(insertFailed);
            }
        } else {
            // The unit's measurement with the lowest ID among those later than this row gets the
            // flag and a delay of 999999, so it counts as a session start by either test. If there
            // is none, COALESCE falls back to ?3, the row's own ID, and the update touches only
            // the row that is deleted next.
            if (t->getAsBool(row, "FirstDataFlag", false)) {
                // The next measurement of the unit opens the session instead.
                VariantList b{Variant(t->getAsString(row, "Name_Unit", "Unknown")),
                              Variant(t->getAsDouble(row, "DateTime", 0.0)),
                              Variant(t->getAsString(row, "ID_Measurement", "-1"))};
                (void)fr.connection()->execBound(
                    "UPDATE T_Measurement SET FirstDataFlag = 1, DelayToPreviousMeasurement = 999999 "
                    "WHERE ID_Measurement = (SELECT COALESCE ((SELECT m.ID_MEASUREMENT FROM T_Measurement m "
                    "LEFT JOIN T_Unit u ON m.ID_Unit = u.ID_Unit WHERE u.Name = ?1 AND m.DateTime > ?2 "
                    "ORDER BY m.ID_Measurement ASC LIMIT 1), ?3) id)",
                    b);
            }
            Variant id = t->getValue(row, "ID_Measurement");
            if (fr.exec("DELETE FROM T_Measurement WHERE ID_Measurement = ?", {id}) != 0) {
                fr.fail("Sektion:\t'd' Pos:\t2 Cannot delete data from 'T_Measurement' with ID_Measurement '" +
                        id.getAsString("null") + "'");
            }
        }
    });
}

// Gives the measurements at the edges of the session around a time. With measurements at 9, 10, 11
// and 20, session starts at 10 and 20, and 11 asked for, 'lower' is 10, 'beforelower' 9, 'upper'
// 20 and 'beforeupper' 11, the last one of the session.
TablePtr loadSessionList(SQLiteDBFacade& f, const VariantList& p) {
    if (p.empty()) YXO_THROW("SQLiteDBFacade::getDT_SessionList", "UnitID nicht angegeben: 'SessionList'");
    if (p.size() < 2) YXO_THROW("SQLiteDBFacade::getDT_SessionList", "Datatime nicht angegeben: 'SessionList'");
    if (p.size() < 3) YXO_THROW("SQLiteDBFacade::getDT_SessionList", "Limit nicht angegeben: 'SessionList'");
    (void)p[1].getAsString();
    // The SQL uses numbered parameters, so these three values are bound once and shared by the
    // four parts of the union and their subqueries. Their order here fixes the numbers: unit name,
    // time, gap.
    VariantList binds{Variant(p[0].getAsString()),
                      p[1].getType() == Variant::String ? textAsNumber(p[1].getAsString()) : Variant(p[1].getAsDouble()),
                      textAsNumber(p[2].getAsString())};
    const std::string from = " from T_Measurement m, T_Unit u where u.Name = ?1 and m.ID_Unit = u.ID_Unit ";
    const std::string sub = "select %s(m2.DateTime) from T_Measurement m2, T_Unit u2 where u2.ID_Unit = u.ID_Unit"
                            " and u2.ID_Unit = m2.ID_Unit and " + std::string(kSessionStart) +
                            " and m2.DateTime %s ?2";
    // Each replacement takes the first "%s" still left, so the aggregate must be filled in before
    // the comparison. The session condition between them holds no "%s" of its own.
    auto subquery = [&](const char* agg, const char* cmp) {
        std::string s = sub;
        s.replace(s.find("%s"), 2, agg);
        s.replace(s.find("%s"), 2, cmp);
        return "(" + s + ")";
    };
    // The latest session start at or before the time opens the current session, and the earliest
    // start after it opens the next. A time that falls exactly on a start belongs to the session
    // it opens.
    std::string current = subquery("max", "<=");
    std::string next = subquery("min", ">");
    // SQLite takes a bare column beside max() from the row that holds the maximum, so TimeDiff
    // belongs to the DateTime returned. The three parts with max() give one row even when nothing
    // matches, with a null DateTime, whereas 'lower' then gives none. The descending order yields
    // upper, lower, beforeupper, beforelower.
    std::string sql =
        "select 'beforelower' as ResultType, max(m.DateTime) as DateTime, m.DelayToPreviousMeasurement as TimeDiff" +
        from + "and m.DateTime < " + current +
        " union select 'lower' as ResultType, m.DateTime as DateTime, m.DelayToPreviousMeasurement as TimeDiff" +
        from + "and m.DateTime = " + current +
        " union select 'beforeupper' as ResultType, max(m.DateTime) as DateTime,"
        " m.DelayToPreviousMeasurement as TimeDiff" +
        from + "and m.DateTime < " + next +
        " union select 'upper' as ResultType, max(m.DateTime) as DateTime, m.DelayToPreviousMeasurement as TimeDiff" +
        from + "and m.DateTime = " + next + " order by ResultType desc";
    return makeTable(f, "SessionList", sql, std::move(binds), {{"ResultType", 3}, {"DateTime", 2}, {"TimeDiff", 2}});
}

}  // namespace dbdetail
