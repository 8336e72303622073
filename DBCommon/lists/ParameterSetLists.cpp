// Parameter sets of a unit and their values.

#include "DBCommon/DBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace dbdetail {
namespace {
// Brings dates and levels to a double before they are bound: text "3" and Int 3 both give 3.0.
// Text that does not parse, and values of other types, pass through unchanged, so the caller gets
// no error from here.
Variant numberValue(const Variant& v) {
    double d = 0;
    if (v.getType() == Variant::String && Variant::classicStrToDbl(v.textView(), d)) return Variant(d);
    if (v.getType() == Variant::Int) return Variant(static_cast<double>(v.getAsInt()));
    return v;
}
}  // namespace

// Arguments by position: unit name (required), date, name of the parameter set category, read
// level, write level. The statement is put together piece by piece, and each piece with a question
// mark pushes its bind at the same moment. Keep both in step when adding a condition, since binds
// are matched by position.
TablePtr loadParameterValueList(SQLiteDBFacade& f, const VariantList& p) {
    if (p.empty()) YXO_THROW("SQLiteDBFacade::getDT_ParameterValueList", "UnitID nicht angegeben: 'ParameterValueList'");
    std::string unit = p[0].getAsString();
    // A date of 0 counts as not given and leads to the newest set, just like a missing argument.
    bool hasDate = p.size() >= 2 && p[1].getAsDouble() != 0.0;
    std::string setName = param(p, 2) ? p[2].getAsString() : std::string();
    std::string readLevel = param(p, 3) ? p[3].getAsString() : "0";
    std::string writeLevel = param(p, 4) ? p[4].getAsString() : "0";
    VariantList binds{Variant(unit)};
    // makeTable() names the columns by index, so the order of this select and the column list at
    // the end of the function must stay the same.
    std::string sql =
        "select u.Name as Name_Unit, ps.DateTime as DateTime, psco.Name as Name_CO_ParameterSet,"
        " pvco.Name as Name_CO_ParameterValue, pvco.Dimension as Dimension,"
        " pvco.Name_extern as Name_Extern_Co_ParameterValue, pv.Value as Value, pv.ID_ParameterValue as ID_ParameterValue,"
        " pvco.AccessLevel_write as AccessLevel_write, pvco.AccessLevel_read as AccessLevel_read,"
        " covt.Name as Name_CO_ValueType, covt.Type as Value_Type, covt.PlausiText as Plausi_List,"
        " covt.MappingText as Mapping_List, covt.TypeErrorText as Text_TypeError,"
        " covt.PlausiErrorText as Text_PlausiError, pvco.Precision as Precision"
        // "cross join" fixes SQLite's order: the categories, their parameters, then each one's value
        // in the set by its index; left alone it read the parameters of every unit type per call.
        " from T_Unit u, T_ParameterSet ps, T_Co_ParameterSet psco cross join T_Co_ParameterValue pvco"
        " cross join T_ParameterValue pv, T_Co_ValueType covt where u.Name = ? and u.ID_Unit = ps.ID_Unit";
    if (hasDate) {
        sql += " and ps.DateTime = ?";
        binds.push_back(numberValue(p[1]));
    } else {
        // The newest set is looked for among the sets of this unit alone. The subselect has its
        // own question mark for the unit, so the name is bound a second time. With no date,
        // default levels and set name "A" the binds end up as unit, unit, 0.0, 0.0, "A".
        sql += " and ps.DateTime = (select max(ssps.DateTime) from T_ParameterSet ssps, T_Unit ssu"
               " where ssu.Name = ? and ssu.ID_Unit = ssps.ID_Unit)";
        binds.emplace_back(unit);
    }
    // Both levels are lower bounds: with a read level of 2, parameters with AccessLevel_read 2 or
    // 3 are listed and those with 1 are not. The default "0" shuts out negative levels only.
    sql += " and ps.ID_ParameterSet = pv.ID_ParameterSet and pvco.AccessLevel_write >= ?"
           " and pvco.AccessLevel_read >= ? and pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
           " and pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet";
    // Write comes before read here, following the question marks, although the arguments arrive as
    // read, then write.
    binds.push_back(numberValue(Variant(writeLevel)));
    binds.push_back(numberValue(Variant(readLevel)));
    if (!setName.empty()) {
        sql += " and psco.Name = ?";
        binds.emplace_back(setName);
    }
    // The id as last sort key keeps the order fixed when two parameters share the same weights.
    sql += " and pvco.ID_Co_ValueType = covt.ID_Co_ValueType order by psco.Weight, pvco.Weight, pvco.ID_Co_ParameterValue";
    // Value is the one column opened for writing; it is also the one column that the update in
    // saveParameterValueList() changes.
    return makeTable(f, "ParameterValueList", sql, std::move(binds),
                     {{"Name_Unit", 3},
                      {"DateTime", 2},
                      {"Name_CO_ParameterSet", 3},
                      {"Name_CO_ParameterValue", 3},
                      {"Dimension", 3},
                      {"Name_Extern_Co_ParameterValue", 3},
                      {"Value", 3, true},
                      {"ID_ParameterValue", 1},
                      {"AccessLevel_write", 1},
                      {"AccessLevel_read", 1},
                      {"Name_CO_ValueType", 3},
                      {"Value_Type", 3},
                      {"Plausi_List", 3},
                      {"Mapping_List", 3},
                      {"Text_TypeError", 3},
                      {"Text_PlausiError", 3},
                      {"Precision", 3}});
}

// Arguments by position: unit name (required), date or "null", sort direction, end date, in-use
// flag. The direction counts only when the date is "null"; with a date the list stays ascending.
// {unit, "null", "desc"} gives all sets, newest first; {unit, 10} gives the set dated 10; {unit,
// 10, x, 20} gives those from 10 to 20, both ends included.
TablePtr loadParameterSetList(SQLiteDBFacade& f, const VariantList& p) {
    if (p.empty()) YXO_THROW("SQLiteDBFacade::getDT_ParameterSetList", "UnitID nicht angegeben: 'ParamSetList'");
    std::string unit = p[0].getAsString();
    std::string order = " asc ";
    std::string dateCondition;
    VariantList dateBinds;
    if (p.size() >= 2) {
        if (p[1].getAsString("null") == "null") {
            if (p.size() >= 3 && p[2].getAsString("null") != "null") {
                std::string o = p[2].getAsString();
                // The direction is a keyword of the statement: only the two directions pass.
                if (o == "desc" || o == "DESC" || o == "Desc") order = " desc ";
            }
        } else if (p.size() >= 4) {
            // Only the operator and its question marks are kept here, without a column name,
            // because the condition is later put behind either m.DateTime or ps.DateTime.
            dateCondition = " between ? and ?";
            dateBinds = {numberValue(p[1]), numberValue(p[3])};
        } else {
            dateCondition = " = ?";
            dateBinds = {numberValue(p[1])};
        }
    }
    // The flag is the fifth argument, so a date given along with it is always the start of a range
    // and never a single day to match.
    bool inUse = p.size() >= 5 && p[4].getAsBool();
    VariantList binds{Variant(unit)};
    // The left join keeps sets that no measurement used: their usedID is null, the comparison
    // gives null and IFNULL turns it into 0, while a usedID of 7 gives 1. The GROUP BY leaves one
    // row per used set; without it, a set used by three measurements would be listed three times.
    // DateTime_Orig is always null on loading and is there for saveParameterSetList(), which reads
    // it on insert.
    std::string sql =
        "select u.Name as Name_Unit, ps.DateTime as DateTime, ps.ID_ParameterSet as ID_ParameterSet, ps.Name as Name,"
        " ps.IsOrig as IsOrig, null as DateTime_Orig, IFNULL((SubResult.usedID > 0),0) AS InUseForRecalc"
        " from T_Unit u, T_ParameterSet ps LEFT JOIN (SELECT map2.ID_ParameterSet_used AS usedID"
        " FROM T_ParameterSet ps2, T_Map_Measurement_ParameterSet map2"
        " WHERE ps2.ID_ParameterSet = map2.ID_ParameterSet_used GROUP BY ps2.ID_ParameterSet) SubResult"
        " ON ps.ID_ParameterSet = SubResult.usedID where u.Name = ? and u.ID_Unit = ps.ID_Unit";
    // With the flag set, the date condition applies to the measurements and not to the sets: a
    // range picks sets that measurements of that time refer to, however old the sets are. Either
    // reference in the map counts, ID_ParameterSet or ID_ParameterSet_used.
    if (inUse) {
        sql += " and ps.ID_ParameterSet in (select ps2.ID_ParameterSet from T_Map_Measurement_ParameterSet map,"
               " T_Measurement m, T_Unit u2, T_ParameterSet ps2 where map.ID_Measurement = m.ID_Measurement"
               " and m.ID_Unit = u2.ID_Unit and u2.Name = ?";
        // Binds follow the text: the unit of the outer query, the unit of the subselect, then the
        // one or two dates.
        binds.emplace_back(unit);
        if (!dateCondition.empty()) {
            sql += " and m.DateTime" + dateCondition;
            binds.insert(binds.end(), dateBinds.begin(), dateBinds.end());
        }
        sql += " and (ps2.ID_ParameterSet = map.ID_ParameterSet or ps2.ID_ParameterSet = map.ID_ParameterSet_used))";
    } else if (!dateCondition.empty()) {
        sql += " and ps.DateTime" + dateCondition;
        binds.insert(binds.end(), dateBinds.begin(), dateBinds.end());
    }
    sql += " order by DateTime" + order;
    return makeTable(f, "ParameterSetList", sql, std::move(binds),
                     {{"Name_Unit", 3},
                      {"DateTime", 2},
                      {"ID_ParameterSet", 1},
                      {"Name", 3},
                      {"IsOrig", 1},
                      {"DateTime_Orig", 2},
                      {"InUseForRecalc", 1}});
}

// Rows marked 'u' change a value by its id, 'd' is refused, and any other mark is handled as an
// insert into an existing set.
int saveParameterValueList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveParameterValueList");
    return fr.run([&](int row, char mark) {
        // There is no return after fail(), so this code depends on it not coming back; otherwise a
        // 'd' row would run on into the insert below.
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tFunktion nicht Implementiert");
        if (mark == 'u') {
            // A null value is stored as the text null, as the value column always held texts.
            Variant value(t->getAsString(row, "Value", "null"));
            if (fr.exec("update T_ParameterValue set Value = ? where ID_ParameterValue = ?",
                        {value, strictValue(*t, row, "ID_ParameterValue")}) != 0) {
                fr.fail("Sektion:\t'u' Pos:\t1 Text:\tEs konnte keine Änderung auf 'T_ParameterValue' vorgenommen "
                        "werden.");
            }
            return;
        }
        // The row names its set by unit and DateTime, not by id. Exactly one match is demanded
        // because the id found decides which set receives the value. The date is bound as a
        // double, so it is compared as a number.
        Variant set = fr.lookup(
            "select ps.ID_ParameterSet from T_ParameterSet ps, T_Unit u where u.Name = ? and ps.ID_Unit = u.ID_Unit"
            " and ps.DateTime = ?",
            {strictValue(*t, row, "Name_Unit"), Variant(strictValue(*t, row, "DateTime").getAsDouble())},
            SaverFrame::Rows::ExactlyOne,
            "Sektion:\t'i' Pos:\t1 Text: Es konnte kein 'ID_ParameterSet' ermittelt werden zu dem die Parameter "
            "angelegt werden sollen.");
        // Handing over the connection of this frame keeps the lookup and insert of
        // insertParameter() on the same connection as the rest of the save.
        insertParameter(f, fr.connection(), set, strictValue(*t, row, "Name_CO_ParameterValue"),
                        t->getValue(row, "Value"));
    });
}

// Adds one value to a set, for rows inserted by saveParameterValueList() and for the copying in
// saveParameterSetList(). It works in a SaverFrame of its own on the caller's connection. Whenever
// it returns, it returns 0, so errors do not show in the return value.
int insertParameter(SQLiteDBFacade& f, DBConnection* connection, const Variant& setId, const Variant& name,
                    const Variant& value) {
    SaverFrame fr(f, connection, "SQLiteDBFacade::insertParameter");
    fr.guard([&] {
        // A parameter name need not be unique across unit types. The joins lead from the set to
        // its unit and on to the unit's ID_Co_Unit, so only a parameter defined for that type
        // matches.
        Variant coId = fr.lookup(
            "select pvco.ID_Co_ParameterValue from T_Co_ParameterValue pvco, T_ParameterSet ps, T_Co_ParameterSet psco,"
            " T_Unit u, T_Co_Unit uco where pvco.Name = ? and ps.ID_ParameterSet = ?"
            " and pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet and psco.ID_Co_Unit = u.ID_Co_Unit"
            " and ps.ID_Unit = u.ID_Unit and uco.ID_Co_Unit = u.ID_Co_Unit",
            {Variant(name.getAsString()), Variant(setId.getAsString())}, SaverFrame::Rows::ExactlyOne,
            "Sektion:\t'i' Pos:\t1 Text:\tEs konnte keine Datensatz in 'T_ParameterValue' angelegt werden.");
        fr.dropWorkTable();
        // The value column holds texts: numbers are stored in their classic text form.
        Variant text(value.getAsString(std::string()));
        if (fr.exec("insert into T_ParameterValue (ID_ParameterSet,ID_Co_ParameterValue,Value) values(?,?,?)",
                    {Variant(setId.getAsString()), coId, text}) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t2 Text:\tEs konnte kein Eintrag in 'T_ParameterValue' erzeugt werden.");
        }
    });
    return 0;
}

// Handles three kinds of rows: 'u' renames a set, 'i' creates one and can fill it with the values
// of an earlier set, and any other mark deletes. Dates are used together with the unit as the key
// for renaming and creating, while deleting goes by ID_ParameterSet.
int saveParameterSetList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveParameterSetList");
    bool stopped = false;
    return fr.run([&](int row, char mark) {
        // Returning from the lambda ends one row only, so this flag is what makes the rows after a
        // failed delete do nothing.
        if (stopped) return;
        // A lambda, so that the query runs only in the branches that need the id; a delete never
        // asks for it.
        auto unitId = [&] {
            return fr.lookup("Select ID_Unit from T_Unit where Name = ?", {strictValue(*t, row, "Name_Unit")},
                             SaverFrame::Rows::AtLeastOne,
                             "Sektion:\t'i' Pos:\t1 Text: Es konnte kein 'ID_Unit' ermittelt werden");
        };
        // A null name stays null in the database and does not become a text.
        auto nameValue = [&] { return t->isNull(row, "Name") ? Variant() : Variant(t->getAsString(row, "Name")); };
        if (mark == 'u') {
            Variant date(strictValue(*t, row, "DateTime").getAsDouble());
            Variant name = nameValue();
            Variant unit = unitId();
            // DateTime is part of the key here, so an update can change the name of a set but not
            // move it to another date.
            if (fr.exec("update T_ParameterSet set Name = ? where ID_Unit = ? and DateTime = ?", {name, unit, date}) !=
                0) {
                fr.fail("Sektion:\t'u' Pos:\t1 Es konnte keine Änderung auf 'T_ParameterSet' vorgenommen werden.");
            }
        } else if (mark == 'i') {
            Variant date(strictValue(*t, row, "DateTime").getAsDouble());
            Variant name = nameValue();
            // Stored as 1 or 0: only the text "1" gives 1, whatever else comes back gives 0.
            Variant orig(SQLiteDBFacade::boolToSQLValue(*t, "IsOrig", row, true) == "1" ? 1 : 0);
            Variant unit = unitId();
            if (fr.exec("insert into T_ParameterSet (ID_Unit,DateTime,Name,IsOrig) values(?,?,?,?)",
                        {unit, date, name, orig}) != 0) {
                fr.fail("Sektion:\t'i' Pos:\t7 Text:\tEs konnte kein Eintrag in 'T_ParameterSet' erzeugt werden.");
            }
            // Without DateTime_Orig the new set is complete and holds no values. With DateTime 200
            // and DateTime_Orig 100, the set dated 200 has just been created and now gets the
            // values of the set dated 100 of the same unit.
            if (t->isNull(row, "DateTime_Orig")) return;
            Variant source = fr.lookup(
                "Select t.ID_ParameterSet from T_ParameterSet t where t.ID_Unit = ? and t.DateTime = ?",
                {unit, Variant(t->getAsDouble(row, "DateTime_Orig"))}, SaverFrame::Rows::ExactlyOne,
                "Sektion:\t'i' Pos:\t3 Text:\tFehler bei Laden des aktuellstes 'ParameterSets'");
            // The insert hands back no id, so the new row is read again by the unit and date it
            // was written with.
            Variant newId = fr.lookup("Select ID_ParameterSet from T_ParameterSet where ID_Unit = ? and DateTime = ?",
                                      {unit, date}, SaverFrame::Rows::AtLeastOne,
                                      "Sektion:\t'i' Pos:\t4 Text: Es konnte kein 'ID_ParameterSet' ermittelt werden");
            // The ids are already held in source and newId, so the frame's work table can be
            // emptied and given another query.
            DataTable& w = fr.workTable();
            w.clear();
            w.setSQL("Select pvco.Name, pv.Value from T_ParameterValue pv, T_Co_ParameterValue pvco,"
                     " T_Co_ParameterSet psco where pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
                     " and pv.ID_ParameterSet = ? and pvco.ID_Co_ParameterSet = psco.ID_Co_ParameterSet");
            w.setSQLParams({source});
            // Column 0 is the parameter's name and column 1 its value, as the loop below reads
            // them.
            w.setColCount(2);
            if (!w.load(fr.connection())) {
                fr.fail("Sektion:\t'i' Pos:\t5 Text:\tFehler beim laden der Vorlage 'ParameterValues'");
            }
            for (int k = 0; k < w.getRowCount(); ++k) {
                // Values are copied by parameter name, and the catalogue id is looked up anew for
                // each. insertParameter() has its own frame, so its lookup and dropWorkTable() do
                // not disturb w, which this loop is still reading.
                insertParameter(f, fr.connection(), newId, w.getValue(k, 0), w.getValue(k, 1));
            }
        } else {
            DataTable& w = fr.workTable();
            w.setSQL("Select IsTemplateUnit from T_Unit where Name = ?");
            w.setSQLParams({strictValue(*t, row, "Name_Unit")});
            w.setColCount(1);
            if (!w.load(fr.connection()) || w.getRowCount() != 1) {
                ZYN_LOG(LoggerInterface::WARN, "SQLiteDBFacade::saveParameterSetList",
                        "Sektion:\t'i' Pos:\t1 Text: Unit '" + t->getAsString(row, "Name_Unit", "null") +
                            "' ist keine Template-Unit");
                // This is logged and not failed: the row is left out, and later rows are still
                // handled because stopped remains false.
                return;
            }
            Variant id = t->getValue(row, "ID_ParameterSet");
            // The values refer to the set through ID_ParameterSet, so they go first. The set
            // itself is deleted only if that step returned 0, and rc keeps the code of whichever
            // step failed.
            int rc = fr.exec("DELETE FROM T_ParameterValue WHERE ID_ParameterSet = ?", {id});
            if (rc == 0) rc = fr.exec("DELETE FROM T_ParameterSet WHERE ID_ParameterSet = ?", {id});
            if (rc != 0) {
                // A set that measurements still refer to: the save ends with the database's code.
                fr.result = rc;
                stopped = true;
            }
        }
    });
}

}  // namespace dbdetail
