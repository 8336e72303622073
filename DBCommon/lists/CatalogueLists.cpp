// The parameter catalogue and the view property catalogue of each unit type.

#include "DBCommon/DBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace dbdetail {

// The unit and the set name are required, but an empty set name selects the sets of the whole
// unit. The read level comes third and the write level fourth, and both fall back to "0" when not
// given.
TablePtr loadCoParameterValueList(SQLiteDBFacade& f, const VariantList& p) {
    const char* fn = "SQLiteDBFacade::getDT_CoParameterValueList";
    if (!param(p, 0)) YXO_THROW(fn, "Co_Unit nicht angegeben: 'CoParameterValueList'");
    if (!param(p, 1)) YXO_THROW(fn, "NameCoParameterSet nicht angegeben: 'CoParameterValueList'");
    std::string unitType = p[0].getAsString();
    std::string setName = p[1].getAsString();
    std::string readLevel = param(p, 2) ? p[2].getAsString() : "0";
    std::string writeLevel = param(p, 3) ? p[3].getAsString() : "0";
    // The inner joins lead from the unit to its sets, their values and the value types. A
    // parameter value whose value type has no row is therefore left out.
    std::string sql =
        "select copv.Name as Name_Co_ParameterValue,copv.AccessLevel_write as AccessLevel_write,"
        "copv.Name_extern as Name_Extern_Co_ParameterValue,copv.Dimension as Dimension,"
        "copv.AccessLevel_read as AccessLevel_read,covt.Name as Name_Co_ValueType,covt.Type as Value_Type,"
        "covt.PlausiText as Plausi_List,covt.MappingText as Mapping_List,covt.TypeErrorText as Text_TypeError,"
        "covt.PlausiErrorText as Text_PlausiError,copv.Precision as Precision,cops.Name as Name_CO_ParameterSet,"
        "cops.Name_extern as Name_Extern_Co_ParameterSet"
        " from T_Co_Unit cou, T_Co_ParameterSet cops, T_Co_ParameterValue copv, T_Co_ValueType covt"
        " where cou.Name = ? and cou.ID_Co_Unit = cops.ID_Co_Unit";
    VariantList binds{Variant(unitType)};
    if (!setName.empty()) {
        sql += " and cops.Name = ?";
        binds.emplace_back(setName);
    }
    // A row passes when its own level is at least the requested one: with a write level of 2, rows
    // with 2 or 3 are returned and a row with 1 is not.
    sql += " and cops.ID_Co_ParameterSet = copv.ID_Co_ParameterSet and copv.ID_Co_ValueType = covt.ID_Co_ValueType"
           " and copv.AccessLevel_write >= ? and copv.AccessLevel_read >= ?"
           " order by cops.Weight, copv.Weight, copv.ID_Co_ParameterValue";
    // The order follows the placeholders, write before read, although the parameters arrive the
    // other way round. Binding numbers matters because SQLite ranks a text above every number when
    // no column affinity converts it.
    binds.push_back(textAsNumber(writeLevel));
    binds.push_back(textAsNumber(readLevel));
    // The names repeat the aliases of the SELECT in the same order, and writable keeps its default
    // of false throughout.
    return makeTable(f, "CoParameterValueList", sql, std::move(binds),
                     {{"Name_Co_ParameterValue", 3},
                      {"AccessLevel_write", 3},
                      {"Name_Extern_Co_ParameterValue", 3},
                      {"Dimension", 3},
                      {"AccessLevel_read", 3},
                      {"Name_Co_ValueType", 3},
                      {"Value_Type", 3},
                      {"Plausi_List", 3},
                      {"Mapping_List", 3},
                      {"Text_TypeError", 3},
                      {"Text_PlausiError", 3},
                      {"Precision", 3},
                      {"Name_CO_ParameterSet", 3},
                      {"Name_Extern_Co_ParameterSet", 3}});
}

namespace {
// Both lists share this SELECT because their tables have the same columns apart from the key. The
// table, the key and the name suffix are pasted into the SQL, so they must be constants of the
// code; only the unit name is bound. With "ParameterSet" as suffix the first column becomes
// Name_Co_ParameterSet.
TablePtr loadSetOrTemplate(SQLiteDBFacade& f, const VariantList& p, const std::string& list, const char* table,
                           const char* key, const char* what) {
    if (!param(p, 0)) YXO_THROW("SQLiteDBFacade::getDT_" + list, "Co_Unit nicht angegeben: '" + list + "'");
    std::string sql = std::string("select cops.Name as Name_Co_") + what + ", cops.Name_extern as Name_Extern_Co_" +
                      what + ", cops.Text as Text_Co_" + what + " from T_Co_Unit cou, " + table +
                      " cops where cou.Name = ? and cou.ID_Co_Unit = cops.ID_Co_Unit order by cops.Weight, cops." + key;
    // Column holds bare pointers, so these strings have to live at least until makeTable has
    // returned.
    std::string n0 = std::string("Name_Co_") + what, n1 = std::string("Name_Extern_Co_") + what,
                n2 = std::string("Text_Co_") + what;
    return makeTable(f, list, sql, {Variant(p[0].getAsString())},
                     {{n0.c_str(), 3}, {n1.c_str(), 3}, {n2.c_str(), 3}});
}
}  // namespace

TablePtr loadCoParameterSetList(SQLiteDBFacade& f, const VariantList& p) {
    return loadSetOrTemplate(f, p, "CoParameterSetList", "T_Co_ParameterSet", "ID_Co_ParameterSet", "ParameterSet");
}

TablePtr loadCoParameterTemplateList(SQLiteDBFacade& f, const VariantList& p) {
    return loadSetOrTemplate(f, p, "CoParameterTemplateList", "T_Co_ParameterTemplate", "ID_Co_ParameterTemplate",
                             "ParameterTemplate");
}

// The first marked row raises, and the frame rolls back and dumps. A table without marked rows
// passes through an empty transaction and returns 0.
int saveCatalogueList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::save" + t->getTableName());
    return fr.run([&](int, char mark) {
        fr.fail(std::string("Sektion:\t'") + mark + "' Pos:\t1 Text:\tFunktion nicht Implementiert");
    });
}

// The parameters are, in order, a type mask, the unit name, a dimension name, a caller mask and a
// use level. Only the unit name has to be given, and an empty one means all units. Each other
// parameter adds its own condition to the SELECT.
TablePtr loadCoViewPropertyList(SQLiteDBFacade& f, const VariantList& p) {
    const char* fn = "SQLiteDBFacade::getDT_CoViewPropertyList";
    // A parameter that is missing, null or the text "null" counts as not given.
    auto present = [&](std::size_t i) { return param(p, i) && p[i].getAsString("null") != "null"; };
    std::string typeFilter;
    if (present(0)) {
        int mask = p[0].getAsInt();
        if (mask != 0) {
            typeFilter = "(";
            // A type is taken when it shares a bit with the mask: mask 2 gives the types 2, 3, 6
            // and 7. Type 0 shares no bit and so is never listed, while mask 0 sets no filter at
            // all. The outer parentheses are needed because AND binds tighter than OR, and rows of
            // other units would slip in.
            for (int v = 0; v <= 7; ++v) {
                if ((v & mask) == 0) continue;
                if (typeFilter != "(") typeFilter += " OR ";
                typeFilter += "(Type = " + std::to_string(v) + ")";
            }
            typeFilter += ")";
        }
    }
    if (p.size() < 2) YXO_THROW(fn, "UnitType wurde nicht angegeben.");
    std::string unitType = p[1].getAsString();
    VariantList binds;
    // The outer joins keep properties that have no dimension or no text replacement; their Unit or
    // TextReplacement is then null. IsDateTime is still 0 for them, as the comparison with a null
    // name falls to the else branch.
    std::string sql =
        "select vpco.Name as Name, vpco.Name_short as Name_short, vpco.Name_long as Name_long, cod.Name_extern as Unit,"
        " vpco.Format as Format, vpco.RGB as RGB, vpco.Text as Text, vpco.Type as Type, uco.Name as Name_CO_Unit,"
        " uco.ID_Co_Unit as ID_Co_Unit, vpco.DaObName as DaObName, vpco.UseLevel as UseLevel,"
        " (case when cod.Name = 'datetime' then 1 else 0 end) IsDateTime, trco.Name as TextReplacement,"
        " dtco.Name as Name_DataType, vpco.ID_Co_ViewProperty as ID_Co_ViewProperty"
        " from T_Co_ViewProperty vpco, T_Co_Unit uco, T_Co_DataType dtco"
        " LEFT OUTER JOIN T_Co_Dimension cod ON cod.ID_Co_Dimension = vpco.ID_Co_Dimension"
        " LEFT OUTER JOIN T_Co_TextReplacement trco ON trco.ID_Co_TextReplacement = vpco.ID_Co_TextReplacement"
        " where vpco.ID_Co_Unit = uco.ID_Co_Unit and vpco.ID_Co_DataType = dtco.ID_Co_DataType";
    if (!unitType.empty()) {
        sql += " AND uco.Name = ?";
        binds.emplace_back(unitType);
    }
    if (!typeFilter.empty()) sql += " AND " + typeFilter;
    if (present(3)) {
        int mask = p[3].getAsInt();
        // Mask 1 gives "1,3" and mask 2 gives "2,3". Mask 3 would list all three values, so the
        // condition is dropped, which also lets through rows whose CallerType is null or outside 1
        // to 3.
        if (mask != 3) {
            std::string list;
            for (int v = 1; v <= 3; ++v) {
                if ((v & mask) == 0) continue;
                if (!list.empty()) list += ",";
                list += std::to_string(v);
            }
            sql += " and vpco.CallerType in (" + list + ") ";
        }
    }
    // From here the order of the conditions differs from that of the parameters: the use level is
    // bound before the dimension name. Each value must be pushed together with its condition.
    if (param(p, 4)) {
        sql += " and vpco.UseLevel >= ?";
        binds.push_back(textAsNumber(p[4].getAsString()));
    }
    // This condition undoes the outer join for the dimension: properties without one no longer
    // match.
    if (present(2)) {
        sql += " and cod.Name = ?";
        binds.emplace_back(p[2].getAsString());
    }
    // The five writable columns are the ones saveCoViewPropertyList writes back.
    return makeTable(f, "CoViewPropertyList", sql, std::move(binds),
                     {{"Name", 3},
                      {"Name_short", 3, true},
                      {"Name_long", 3, true},
                      {"Unit", 3},
                      {"Format", 3, true},
                      {"RGB", 1},
                      {"Text", 3},
                      {"Type", 1},
                      {"Name_CO_Unit", 3},
                      {"ID_Co_Unit", 1},
                      {"DaObName", 3},
                      {"UseLevel", 1, true},
                      {"IsDateTime", 3},
                      {"TextReplacement", 3},
                      {"Name_DataType", 3, true},
                      {"ID_Co_ViewProperty", 1}});
}

// Only updates are supported. A row marked for insert or delete raises, and the rollback also
// takes back the updates of the rows before it.
int saveCoViewPropertyList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveCoViewPropertyList");
    return fr.run([&](int row, char mark) {
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tFunktion nicht implementiert");
        if (mark == 'i') fr.fail("Sektion:\t'i' Pos:\t1 Funktion nicht implementiert");
        // The list shows the data type by name while the table stores its key. ExactlyOne rejects
        // an unknown or ambiguous name and asks the database anew for each row.
        Variant dataType = fr.lookup("Select ID_Co_DataType from T_Co_DataType where Name = ?",
                                     {Variant(t->getAsString(row, "Name_DataType"))}, SaverFrame::Rows::ExactlyOne,
                                     "Sektion:\t'u' Pos:\t1 Text:\tEs konnte 'ID_Co_DataType' nicht ermittelt werden.");
        // The values stand in the order of the placeholders, the key last for the where clause.
        VariantList b{Variant(t->getAsString(row, "Name_short")), Variant(t->getAsString(row, "Name_long")),
                      textAsNumber(t->getAsString(row, "UseLevel")), dataType, Variant(t->getAsString(row, "Format")),
                      Variant(t->getAsString(row, "ID_Co_ViewProperty"))};
        // The check covers the result code, not the number of rows changed.
        if (fr.exec("update T_Co_ViewProperty set Name_short = ?, Name_long = ?, UseLevel = ?, ID_Co_DataType = ?,"
                    " Format = ? where ID_Co_ViewProperty = ?",
                    b) != 0) {
            fr.fail("Sektion:\t'u' Pos:\t2 Text:\tDer Update auf T_Co_ViewProperty ist fehlgeschlagen.");
        }
    });
}

}  // namespace dbdetail
