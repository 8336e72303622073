// The parameter set assigned to each measurement, and the comments of the measurements.

#include "DBCommon/DBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"
#include "DBCommon/units/UnitDataLists.h"

namespace dbdetail {

// The parameters are the measurement's unit, a time selector, the set's time, the set's unit and
// an upper time bound. The first two are required. The selector is either an exact time or one of
// three special forms: negative, 0 or 999999.
TablePtr loadFittingList(SQLiteDBFacade& f, const VariantList& p) {
    const char* fn = "SQLiteDBFacade::getDT_FittingList";
    if (p.empty()) YXO_THROW(fn, "Name_Unit_Measurement nicht angegeben.");
    std::string unit = p[0].getAsString();
    if (p.size() < 2 || !p[1].isNumeric()) YXO_THROW(fn, "MeasurementDateTime nicht angegeben.");
    double sel = p[1].getAsDouble();
    double time = (p.size() == 2 && sel < 0.0) ? -sel : sel;

    VariantList binds;
    // The subquery sees only measurements of the unit that have a parameter set assigned, so the
    // earliest or latest time is that of a measurement with an assignment. Its unit placeholder
    // comes before the time.
    const std::string sub = " from T_Map_Measurement_ParameterSet map4, T_Measurement m4, T_Unit u4"
                            " where map4.ID_Measurement = m4.ID_Measurement and m4.ID_Unit = u4.ID_Unit and u4.Name = ?";
    std::string selector;
    // With two parameters, -45000.5 becomes the time 45000.5 and selects, among the measurements
    // up to then, the one with the highest ID_Measurement. The ID decides here, not the latest
    // DateTime.
    if (sel < 0.0) {
        selector = "(select m4.DateTime" + sub + " and m4.DateTime <= ? order by m4.ID_Measurement DESC limit 1)";
        binds = {Variant(unit), Variant(time)};
    } else if (sel == 0.0) {
        // 0 stands for the earliest assigned measurement and 999999 for the latest. Both need only
        // the unit as a bound value.
        selector = "(select min(m4.DateTime)" + sub + ")";
        binds = {Variant(unit)};
    } else if (sel == 999999.0) {
        selector = "(select max(m4.DateTime)" + sub + ")";
        binds = {Variant(unit)};
    } else {
        selector = "?";
        binds = {asNumber(p[1])};
    }
    std::string where = " where m.DateTime = " + selector;
    // A numeric fifth parameter turns the single time into a range that includes both ends; the
    // selector then supplies the start. Its value is pushed directly after those of the selector,
    // as the placeholders require.
    if (p.size() >= 5 && p[4].isNumeric()) {
        where = " where m.DateTime >= " + selector + " and m.DateTime <= ?";
        binds.push_back(asNumber(p[4]));
    }
    // Without a fourth parameter the parameter set is expected to belong to the same unit as the
    // measurement.
    std::string setUnit = unit;
    if (p.size() >= 4 && p[3].getAsString("null") != "null") setUnit = p[3].getAsString();
    bool setTimeFilter = p.size() >= 3 && p[2].getAsString("null") != "null" && p[2].isNumeric();

    // The set actually used is optional, so it is joined with an outer join and its time is null
    // when none is recorded. The assigned set is joined strictly, and a mapping without it does
    // not appear.
    std::string sql =
        "select u.Name as Name_Unit_ParameterSet, m.DateTime as DateTime_Measurement, ps.DateTime as"
        " DateTime_ParameterSet, ps2.DateTime as DateTime_ParameterSet_used, mpsm.ID_ParameterSet as ID_ParameterSet,"
        " u2.Name as Name_Unit_Measurement, ps.ID_Unit as ID_Unit"
        " from T_ParameterSet ps, T_Unit u, T_Unit u2, T_Measurement m, T_Map_Measurement_ParameterSet mpsm"
        " LEFT OUTER JOIN T_ParameterSet ps2 ON mpsm.ID_ParameterSet_used = ps2.ID_ParameterSet" +
        where +
        " and m.ID_Measurement = mpsm.ID_Measurement and mpsm.ID_ParameterSet = ps.ID_ParameterSet"
        " and ps.ID_Unit = u.ID_Unit and u.Name = ? and m.ID_Unit = u2.ID_Unit and u2.Name = ?";
    // The set's unit goes first because u.Name stands before u2.Name in the where clause. When
    // both units are equal a swap would go unnoticed.
    binds.emplace_back(setUnit);
    binds.emplace_back(unit);
    if (setTimeFilter) {
        sql += " and ps.DateTime = ?";
        binds.push_back(asNumber(p[2]));
    }
    // Only the used set's time is writable, which matches the saver: an update changes nothing but
    // ID_ParameterSet_used.
    return makeTable(f, "FittingList", sql, std::move(binds),
                     {{"Name_Unit_ParameterSet", 3},
                      {"DateTime_Measurement", 2},
                      {"DateTime_ParameterSet", 2},
                      {"DateTime_ParameterSet_used", 2, true},
                      {"ID_ParameterSet", 1},
                      {"Name_Unit_Measurement", 3},
                      {"ID_Unit", 1}});
}

// An update changes the used set of an existing assignment, a delete removes the assignments of a
// measurement, and an insert adds one and creates the measurement first if needed. Names and times
// of the row are resolved to keys by lookups before each write.
int saveFittingList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveFittingList");
    using Rows = SaverFrame::Rows;
    return fr.runInsertGuardedLazily([&](int row, char mark) {
        Variant mTime(strictValue(*t, row, "DateTime_Measurement").getAsDouble());
        Variant mUnitName = strictValue(*t, row, "Name_Unit_Measurement");
        // An empty used time gives null without a lookup, and null is then stored. Otherwise the
        // set is searched by time within the given unit, and a miss raises the caller's message.
        auto usedSet = [&](const Variant& unitKey, Rows rows, const std::string& msg) {
            if (t->getAsString(row, "DateTime_ParameterSet_used", "null") == "null") return Variant();
            return fr.lookup("select ID_ParameterSet from T_ParameterSet where DateTime = ? and ID_Unit = ?",
                             {Variant(t->getAsDouble(row, "DateTime_ParameterSet_used")), unitKey}, rows, msg);
        };
        if (mark == 'u') {
            // The time and the unit name must identify one measurement, or the update could hit
            // the assignment of another one.
            Variant measurement = fr.lookup(
                "Select m.ID_Measurement from T_Measurement m, T_Unit u where m.DateTime = ? and u.Name = ?"
                " and u.ID_Unit = m.ID_Unit",
                {mTime, mUnitName}, Rows::ExactlyOne,
                "Sektion:\t'u' Pos:\t0.1 Text:\tEs konnte keinen eindeutige 'ID_Measurement' zu den angegebenen Daten "
                "ermittelt werden.");
            // ID_Unit was loaded from the assigned parameter set, so the used set is searched in
            // the set's unit and not in that of the measurement.
            Variant used = usedSet(strictValue(*t, row, "ID_Unit"), Rows::ExactlyOne,
                                   "Sektion:\t'u' Pos:\t0 Text:\tEs konnte keinen eindeutige 'ID_ParameterSet' zu den "
                                   "angegebenen Daten ermittelt werden.");
            if (fr.exec("update T_Map_Measurement_ParameterSet set ID_ParameterSet_used = ? where ID_Measurement = ?"
                        " and ID_ParameterSet = ?",
                        {used, measurement, strictValue(*t, row, "ID_ParameterSet")}) != 0) {
                fr.fail("Sektion:\t'u' Pos:\t1 Text:\tEs konnte keine Änderung in 'T_Map_Measurement_ParameterSet' "
                        "vorgenommen werden.");
            }
            return;
        }
        const char* unitMsg = mark == 'i' ? "Sektion:\t'i' Pos:\t1 Text:\tEs konnte keine 'ID_Unit' ermittelt werden."
                                          : "Sektion:\t'd' Pos:\t1 Text:\tEs konnte keine 'ID_Unit' ermittelt werden.";
        Variant unit = fr.lookup("Select ID_Unit from T_Unit where Name = ?", {mUnitName}, Rows::AtLeastOne, unitMsg);
        const std::string mSql = "Select ID_Measurement from T_Measurement where DateTime = ? and ID_Unit = ?";
        const char* mMsg = mark == 'i' ? "Sektion:\t'i' Pos:\t1.1 Text:\tEs konnte keine 'ID_Meaurment' ermittelt werden."
                                       : "Sektion:\t'd' Pos:\t1.1 Text:\tEs konnte keine 'ID_Meaurment' ermittelt werden.";
        // A missing measurement is no error here: an insert creates it below, and a delete binds
        // null, which equals no ID and so removes nothing.
        Variant measurement = fr.lookup(mSql, {mTime, unit}, Rows::Any, mMsg);
        if (mark == 'd') {
            // All assignments of the measurement go, not just the one with the parameter set of
            // this row.
            if (fr.exec("DELETE FROM T_Map_Measurement_ParameterSet WHERE ID_Measurement = ?", {measurement}) != 0) {
                fr.fail("Sektion:\t'd' Pos:\t4 Text:\tCannot delete data from 'T_Map_Measurement_ParameterSet' with "
                        "ID_Measurement '" +
                        measurement.getAsString("null") + "'");
            }
            return;
        }
        // Creating the measurement is a write before the row's last one. It runs as a nested save,
        // which first opens the transaction this frame may have put off, so both writes succeed or
        // fail together.
        if (measurement.isNull()) {
            createMeasurement(fr, row, "DateTime_Measurement", "Name_Unit_Measurement", false, "Sektion:\t'i' Pos:\t1.2 Text:\t'ID_Measurement' konnte nicht angelegt werden'");
            // The statement and values are those of the first lookup. That works because lookup
            // does not remember a miss, so the new row is found in the database.
            measurement = fr.lookup(mSql, {mTime, unit}, Rows::AtLeastOne,
                                    "Sektion:\t'i' Pos:\t1.3 Text:\t'ID_Measurement' konnte nicht ermittlet werden'");
        }
        // The set may belong to another unit than the measurement, so its unit is looked up
        // separately and serves for both the assigned and the used set.
        Variant setUnit = fr.lookup("Select ID_Unit from T_Unit where Name = ?",
                                    {strictValue(*t, row, "Name_Unit_ParameterSet")}, Rows::AtLeastOne,
                                    "Sektion:\t'i' Pos:\t2 Text:\tEs konnte keine 'ID_Unit' ermittelt werden.");
        const char* setMsg = "Sektion:\t'i' Pos:\t5 Text:\tEs konnte keine 'ID_ParameterSet' ermittelt werden.";
        Variant set = fr.lookup("select ID_ParameterSet from T_ParameterSet where DateTime = ? and ID_Unit = ?",
                                {Variant(strictValue(*t, row, "DateTime_ParameterSet").getAsDouble()), setUnit},
                                Rows::AtLeastOne, setMsg);
        Variant used = usedSet(setUnit, Rows::AtLeastOne, setMsg);
        // This is the row's last write. If the measurement already existed it is also the only
        // one, and a lazy save then needs no transaction of its own.
        if (fr.execLast("insert into T_Map_Measurement_ParameterSet (ID_Measurement,ID_ParameterSet,ID_ParameterSet_used)"
                    " values(?,?,?)",
                    {measurement, set, used}) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t7 Text:\tEs konnte kein Eintrag in 'T_Map_Measurement_ParameterSet' erzeugt "
                    "werden.");
        }
    });
}

// The list is built on the first call and never changed afterwards, so pointers to its elements
// stay valid. Sets without a comment list are left out.
const std::vector<CommentUnit>& commentUnits() {
    static const std::vector<CommentUnit> units = [] {
        std::vector<CommentUnit> out;
        for (const unitlists::UnitListSet& set : unitlists::unitListSets()) {
            if (!set.commentList.empty()) out.push_back({set.code, set.commentList, set.commentTable, set.channelTable});
        }
        return out;
    }();
    return units;
}

namespace {
// The loader and the saver both build their SQL from this count, so a comment table needs the
// columns comment0 to comment19.
constexpr int kComments = 20;
std::string commentName(int i) { return "comment" + std::to_string(i); }
}  // namespace

// The parameters are the unit name, the start time, an optional end time, a flag that also keeps
// measurements without a comment, and a result channel. The table and list names come from the
// unit's entry in commentUnits; the parameters themselves are only bound.
TablePtr loadCommentList(SQLiteDBFacade& f, const VariantList& p, const std::string& unitCode) {
    const char* fn = "SQLiteDBFacade::getDT_CommentList";
    const CommentUnit* unit = nullptr;
    for (const auto& c : commentUnits()) {
        if (unitCode == c.code) unit = &c;
    }
    if (!unit) YXO_THROW(fn, "Unbekannter Unittype: " + unitCode);
    // The channel counts only for units with a channel table. Later tests ask for a value above 0,
    // so -1 and 0 both mean no restriction.
    int channel = (!unit->channelTable.empty() && p.size() >= 5) ? p[4].getAsInt(-1) : -1;
    if (p.empty()) YXO_THROW(fn, "UnitName für Measurement nicht angegeben.");
    std::string name = p[0].getAsString();
    if (p.size() < 2 || !p[1].isNumeric()) {
        YXO_THROW(fn, std::string("MeasurementDateTime nicht angegeben: '") + unit->listName + "'");
    }
    bool range = p.size() >= 3 && p[2].isNumeric();
    bool outer = p.size() >= 4 && p[3].getAsBool();
    const std::string table = " " + unit->table + " ";

    std::string sql = "select c.ID_Comment as ID_Comment, u.Name as Name_Unit, m.DateTime as DateTime";
    for (int i = 0; i < kComments; ++i) sql += " , c." + commentName(i) + " as " + commentName(i);
    // Both branches deliver a column named channel, which keeps the shape of the SELECT the same.
    sql += channel > 0 ? ", r.channel AS channel" : ", null AS channel";
    sql += " from T_Measurement m, T_Unit u";
    if (channel > 0) sql += ", " + unit->channelTable + " r";
    // For the outer join the link to the comment belongs in the ON clause. In the where clause it
    // would discard the measurements whose comment side is null, so it is added there only for the
    // inner join.
    sql += outer ? " LEFT OUTER JOIN" + table + "c ON m.ID_Measurement = c.ID_Measurement " : " ," + table + "c ";
    // The values follow the placeholders: start time, end time for a range, unit name, then the
    // channel.
    VariantList binds{asNumber(p[1])};
    if (range) {
        sql += " where m.DateTime >= ? and m.DateTime <= ?";
        binds.push_back(asNumber(p[2]));
    } else {
        sql += " where m.DateTime = ?";
    }
    sql += " and u.Name = ? and m.ID_Unit = u.ID_Unit";
    binds.emplace_back(name);
    if (!outer) sql += " and m.ID_Measurement = c.ID_Measurement";
    if (channel > 0) {
        sql += " AND m.ID_Measurement = r.ID_Measurement AND r.channel = ?";
        binds.emplace_back(channel);
    }
    // A range comes in time order, row by row beside the measurements of the range.
    if (range) sql += " order by DateTime";
    // All names are stored before the first c_str() is taken. Filling both vectors in one loop
    // would let a reallocation move the strings and leave the columns with dangling pointers.
    std::vector<std::string> names;
    for (int i = 0; i < kComments; ++i) names.push_back(commentName(i));
    std::vector<Column> cols{{"ID_Comment", 1}, {"Name_Unit", 3}, {"DateTime", 2}};
    for (const auto& n : names) cols.push_back({n.c_str(), 3, true});
    return makeTable(f, unit->listName, sql, std::move(binds), cols);
}

// The unit is found by the list name of the table. It is tested only once a marked row turns up,
// inside run, so that an unknown list takes the usual path of rollback and dump.
int saveCommentList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveCommentList");
    const CommentUnit* unit = nullptr;
    for (const auto& c : commentUnits()) {
        if (t->tableName() == c.listName) unit = &c;
    }
    using Rows = SaverFrame::Rows;
    return fr.run([&](int row, char mark) {
        if (!unit) fr.fail("Text:\t'ID_Unit' Unbekanntes DaOb: " + t->getTableName());
        const std::string table = unit->table;
        // An empty comment is stored as null.
        auto comments = [&] {
            // The values come in the order comment0 to comment19, the same order in which the
            // update and the insert name their columns.
            VariantList v;
            for (int i = 0; i < kComments; ++i) {
                std::string c = t->getAsString(row, commentName(i), std::string());
                v.push_back(c.empty() ? Variant() : Variant(c));
            }
            return v;
        };
        if (mark == 'u') {
            // An update makes no lookup, so the working table is created here on purpose:
            // handleFailure adds the database error to the message only when one exists.
            fr.workTable();
            std::string sql = "update " + table + " set ";
            for (int i = 0; i < kComments; ++i) sql += (i ? ", " : "") + commentName(i) + " = ?";
            sql += " where ID_Comment = ?";
            VariantList b = comments();
            // The key belongs to the last placeholder, after the twenty comments.
            b.push_back(strictValue(*t, row, "ID_Comment"));
            if (fr.exec(sql, b) != 0) fr.fail("Sektion:\t'u' Pos:\t2 Text:\tDer Update auf saveCommentList ist fehlgeschlagen.");
            return;
        }
        std::string m(1, mark);
        Variant unitId = fr.lookup("Select ID_Unit from T_Unit where Name = ?", {strictValue(*t, row, "Name_Unit")},
                                   Rows::AtLeastOne,
                                   "Sektion:\t'" + m + "' Pos:\t1 Text:\t'ID_Unit' konnte nicht ermittlet werden'");
        // An insert demands a single measurement so that the comment cannot be attached to the
        // wrong one. A delete is content with the first match.
        Variant measurement =
            fr.lookup("Select ID_Measurement from T_Measurement where DateTime = ? and ID_Unit = ?",
                      {Variant(strictValue(*t, row, "DateTime").getAsDouble()), unitId},
                      mark == 'i' ? Rows::ExactlyOne : Rows::AtLeastOne,
                      "Sektion:\t'" + m + "' Pos:\t1.1 Text:\t'ID_Measurement' konnte nicht ermittlet werden'");
        if (mark == 'd') {
            // The delete goes by measurement and not by ID_Comment, so every comment row of that
            // measurement is removed.
            if (fr.exec("DELETE FROM " + table + " WHERE ID_Measurement = ?", {measurement}) != 0) {
                fr.fail("Sektion:\t'd' Pos:\t4 Text:\tCannot delete data from ' " + table + " ' with ID_Measurement '" +
                        measurement.getAsString("null") + "'");
            }
            return;
        }
        // Columns and placeholders grow in step: one for the measurement and twenty for the
        // comments, 21 of each. The bound values are then put together in the same order.
        std::string cols = "ID_Measurement", marks = "?";
        for (int i = 0; i < kComments; ++i) {
            cols += "," + commentName(i);
            marks += ",?";
        }
        VariantList b{measurement};
        VariantList c = comments();
        b.insert(b.end(), c.begin(), c.end());
        if (fr.exec("insert into " + table + " (" + cols + ") values(" + marks + ")", b) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t4 Text:\tEs konnte kein Eintrag in ' " + table + " ' angelegt werden");
        }
    });
}

}  // namespace dbdetail
