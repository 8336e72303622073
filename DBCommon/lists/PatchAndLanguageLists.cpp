// Patch log, version row, the database's language and the password blacklist.

#include "DBCommon/DBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace dbdetail {

// The list takes no arguments, so the parameter stays unnamed. Sorting by id keeps the entries in
// a fixed order.
TablePtr loadPatchLogList(SQLiteDBFacade& f, const VariantList&) {
    return makeTable(f, "PatchLogList",
                     "select Name as Name_Patch,Text  as Text from T_Temp_PatchLog order by ID_Temp_PatchLog", {},
                     {{"Name_Patch", 3, true}, {"Text", 3, true}});
}

// The log can only be added to. Rows marked 'u' or 'd' end in fail(), and the insert below relies
// on that call not returning.
int savePatchLogList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::savePatchLogList");
    return fr.run([&](int row, char mark) {
        if (mark == 'u') fr.fail("Sektion:\t'u' Pos:\t1 Text:\tupdate auf 'T_PatchLog' verboten.");
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tdelete auf 'T_PatchLog' verboten.");
        Variant text = strictValue(*t, row, "Text");
        Variant name = strictValue(*t, row, "Name_Patch");
        if (fr.exec("insert into T_Temp_PatchLog (Name,Text) values(?,?)", {name, text}) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t1 Es konnte kein Eintrag in 'T_PatchLog' erzeugt werden.");
        }
    });
}

// The columns of T_Temp_PatchResult are not known here, so the query takes them all and the table
// gets 40 neutral names, Feld0 to Feld39, assigned by position.
TablePtr loadPatchResultList(SQLiteDBFacade& f, const VariantList&) {
    std::vector<std::string> names;
    for (int n = 0; n < 40; ++n) names.push_back("Feld" + std::to_string(n));
    // Filled in a second loop, once names has its final size: a growing vector moves its strings,
    // and pointers taken by c_str() before that could be left dangling. For the same reason names
    // must stay alive until makeTable() is done.
    std::vector<Column> cols;
    for (const auto& n : names) cols.push_back({n.c_str(), 3});
    return makeTable(f, "PatchResultList", "select * from T_Temp_PatchResult", {}, cols);
}

// Vers_DB is not opened for writing because saveVersionList() uses it to find the row; only the
// patch number is meant to change.
TablePtr loadVersionList(SQLiteDBFacade& f, const VariantList&) {
    return makeTable(f, "VersionList", "select PatchNr as Vers_Patch,VersionsNr as Vers_DB from  T_Version", {},
                     {{"Vers_Patch", 2, true}, {"Vers_DB", 2}});
}

// Changes the patch number of an existing version; inserting and deleting are refused. Both
// numbers are bound as doubles, also when the row holds them as text.
int saveVersionList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveVersionList");
    return fr.run([&](int row, char mark) {
        if (mark == 'i') fr.fail("Sektion:\t'i' Pos:\t1 Text:\tinsert auf 'T_Version' verboten.");
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tdelete auf 'T_Version' verboten.");
        Variant db(strictValue(*t, row, "Vers_DB").getAsDouble());
        Variant patch(strictValue(*t, row, "Vers_Patch").getAsDouble());
        if (fr.exec("update T_Version set PatchNr = ? where VersionsNr = ?", {patch, db}) != 0) {
            fr.fail("Sektion:\t'u' Pos:\t1 Es konnte die Patchnummer in 'T_Version' nicht aktualisiert werden.");
        }
    });
}

// The language is one row of T_System, the same one that saveCurrentLanguageList() updates.
TablePtr loadCurrentLanguageList(SQLiteDBFacade& f, const VariantList&) {
    return makeTable(f, "CurrentLanguageList", "select Value as Value from  T_System where Name = 'sprache'", {},
                     {{"Value", 3, true}});
}

namespace {
// Describes one table for languageStatement(). The column list should be complete: "replace into"
// removes the old row and writes a new one, so a column left out here would fall back to its
// default value and lose its content.
struct LanguageTable {
    const char* table;
    // Needs to be unique only within one statement, which is why two entries can both use "cod".
    const char* alias;
    // Joins the table to its language counterpart, and must be in the column list so that the new
    // row replaces the old one.
    const char* key;
    std::vector<std::pair<const char*, bool>> columns;  // column, taken from the language table
};

// The catalogue tables whose texts follow the database's language, in statement order.
const std::vector<LanguageTable>& languageTables() {
    // Built once, on the first call. The order also sets the position in error messages:
    // saveCurrentLanguageList() counts from 2, so T_Co_ParameterSet is 2 and
    // T_Co_MeasurementType_VEQTAL is 7.
    static const std::vector<LanguageTable> tables = {
        {"T_Co_ParameterSet", "cops", "ID_Co_ParameterSet",
         {{"ID_Co_ParameterSet", false}, {"ID_Co_Unit", false}, {"Name", false}, {"Name_extern", true},
          {"Text", false}, {"Weight", false}}},
        {"T_Co_ParameterValue", "copv", "ID_Co_ParameterValue",
         {{"ID_Co_ParameterValue", false}, {"ID_Co_ParameterSet", false}, {"ID_Co_ValueType", false},
          {"AccessLevel_write", false}, {"AccessLevel_read", false}, {"Name", false}, {"Name_extern", true},
          {"Dimension", true}, {"Text", false}, {"Weight", false}, {"Precision", false}}},
        {"T_Co_ViewProperty", "covp", "ID_Co_ViewProperty",
         {{"ID_Co_ViewProperty", false}, {"Name", false}, {"Text", true}, {"Type", false}, {"Name_short", true},
          {"Name_long", true}, {"ID_Co_Dimension", false}, {"ID_Co_DataType", false},
          {"ID_Co_TextReplacement", false}, {"Format", false}, {"RGB", false}, {"ID_Co_Unit", false},
          {"DaObName", false}, {"UseLevel", false}, {"CallerType", false}}},
        {"T_Co_Dimension", "cod", "ID_Co_Dimension",
         {{"ID_Co_Dimension", false}, {"Name", false}, {"Name_extern", true}, {"Text", false}}},
        {"T_Co_ValueType", "cod", "ID_Co_ValueType",
         {{"ID_Co_ValueType", false}, {"Name", false}, {"Type", false}, {"PlausiText", false},
          {"MappingText", true}, {"TypeErrorText", true}, {"PlausiErrorText", true}}},
        {"T_Co_MeasurementType_VEQTAL", "comt", "ID_Co_MeasurementType_VEQTAL",
         {{"ID_Co_MeasurementType_VEQTAL", false}, {"Name", false}, {"Text", false}, {"Name_short", true},
          {"Name_long", true}, {"Name_stepdesc", true}}},
    };
    return tables;
}

// For T_Co_Dimension and the prefix "xx_" the select reads cod.ID_Co_Dimension, cod.Name,
// lang.Name_extern, cod.Text from T_Co_Dimension cod and xx_T_Co_Dimension lang, joined by
// ID_Co_Dimension. Rows without a counterpart in the language table are not selected and keep
// their texts. Table and column names cannot be bound, so they are written into the text.
std::string languageStatement(const LanguageTable& lt, const std::string& prefix) {
    std::string cols, sel;
    // Both lists grow in the same pass, which keeps target and source columns in the same order.
    for (const auto& [c, fromLang] : lt.columns) {
        if (!cols.empty()) {
            cols += ",";
            sel += ",";
        }
        cols += c;
        sel += std::string(fromLang ? "lang." : std::string(lt.alias) + ".") + c;
    }
    return "replace into " + std::string(lt.table) + " (" + cols + ") select " + sel + " from " + lt.table + " " +
           lt.alias + ", " + prefix + lt.table + " lang where lang." + lt.key + " = " + lt.alias + "." + lt.key;
}
}  // namespace

// Switching the language means storing its name and then rewriting the texts of all tables in
// languageTables() from their prefixed counterparts, so later reads need no knowledge of the
// language.
int saveCurrentLanguageList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveCurrentLanguageList");
    return fr.run([&](int row, char mark) {
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tFunktion nicht Implementiert");
        if (mark == 'i') fr.fail("Sektion:\t'i' Pos:\t1 Text:\tFunktion nicht Implementiert");
        std::string name = strictValue(*t, row, "Value").getAsString();
        auto failAt = [&](int pos, const std::string& table) {
            fr.fail("Sektion:\t'u' Pos:\t" + std::to_string(pos) + " Text:\tEs konnte keine Änderung auf '" + table +
                    "' vorgenommen werden.");
        };
        if (fr.exec("update T_System set Value = ? where name = 'sprache'", {Variant(name)}) != 0) {
            failAt(1, "T_System");
        }
        // The lookup comes after the update of T_System, so an unknown name is noticed only once
        // that statement has run.
        auto it = f.languageMap().find(name);
        if (it == f.languageMap().end()) fr.fail("unbakannte Sprache:" + name);
        // Depends on fail() not returning for an unknown name, as the iterator would then be the
        // end of the map. A map value "xx" gives the prefix "xx_".
        const std::string prefix = it->second + "_";
        int pos = 2;
        for (const auto& lt : languageTables()) {
            if (fr.exec(languageStatement(lt, prefix), {}) != 0) failAt(pos, lt.table);
            // Counted for each table, so the position in a message tells which statement failed; 1
            // stands for T_System.
            ++pos;
        }
    });
}

TablePtr loadBlacklistList(SQLiteDBFacade& f, const VariantList&) {
    return makeTable(f, "BlacklistList", "select Name as Name from  T_Blacklist", {}, {{"Name", 3}});
}

// Names can only be added; 'u' and 'd' rows end in fail() before the insert is reached.
int saveBlacklistList(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveBlacklistList");
    return fr.run([&](int row, char mark) {
        if (mark == 'u') fr.fail("Sektion:\t'u' Pos:\t1 Text:\tupdate auf 'T_Blacklist' verboten.");
        if (mark == 'd') fr.fail("Sektion:\t'd' Pos:\t1 Text:\tdelete auf 'T_Blacklist' verboten.");
        if (fr.exec("insert into T_Blacklist (Name) values(?)", {strictValue(*t, row, "Name")}) != 0) {
            fr.fail("Sektion:\t'i' Pos:\t1 Es konnte kein Eintrag in 'T_Blacklist' erzeugt werden.");
        }
    });
}

}  // namespace dbdetail
