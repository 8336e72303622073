// The tox test's own lists: its results by measurement type, the mapping of analyser
// measurements to tox-test measurements, the measurement-type catalogue and the related
// measurements. Its result list is a unit data list of its resources.

#include "DBCommon/units/VeqtalLists.h"

#include "DBCommon/DBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "DBCommon/detail/CommonLists.h"
#include "DBCommon/detail/SaverFrame.h"

namespace unitlists {

using dbdetail::Column;
using dbdetail::SaverFrame;
using Rows = SaverFrame::Rows;

namespace {

// Each number gives two types, probe_verdN_0 and probe_verdN_1, so these nine make 18 of the 28.
// Their order here sets the order of the types and with it their place in the catalogue.
constexpr int kDilutions[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};

// Builds the text of a save error from the row's mark, the step that failed and a message:
// section('i', "2", "x") gives "Sektion:\t'i' Pos:\t2 Text:\tx".
std::string section(char mark, const char* pos, const std::string& text) {
    return std::string("Sektion:\t'") + mark + "' Pos:\t" + pos + " Text:\t" + text;
}

std::vector<VeqtalMeasurementType> buildTypes() {
    std::vector<VeqtalMeasurementType> types;
    // Appends one type. The flags decide which column names are filled in, while the concentration
    // column is set for all types; a name left empty later becomes a null in the results query.
    // `group` is read only for the second of a pair, so single types pass an empty one.
    auto add = [&](const std::string& name, const std::string& group, bool second, bool volume, bool trans,
                   bool genty, bool inhibition, int dilution) {
        VeqtalMeasurementType t{.name = name, .conc = name + "_conc", .dilution = dilution};
        if (volume) t.algaeVolume = name + "_algaevolume";
        if (trans) t.trans = name + "_trans";
        if (genty) t.genty = name + "_genty";
        if (inhibition) t.inhibition = name + "_inhib";
        // The group name and "result" are joined without an underscore: probe_verd4_1 has the
        // group probe_verd4 and gets probe_verd4result_genty_diff and
        // probe_verd4result_inhib_average.
        if (second) {  // the second of a pair carries the pair's results
            t.gentyDiff = group + "result_genty_diff";
            // The control pair has no inhibition columns, so its average is that of the genty
            // values; the other pairs carry an average inhibition instead.
            if (group == "std_ctr") {
                t.gentyAverage = group + "result_genty_average";
            } else {
                t.inhibitionAverage = group + "result_inhib_average";
            }
        }
        types.push_back(std::move(t));
    };
    // The order of the calls is the catalogue order: std_init1 is 1, std_ctr1 is 3, std_ref1_0 is
    // 5, probe_init1 is 9 and probe_verd1_0 is 11. A type put in between moves the place of those
    // after it.
    add("std_init1", {}, false, true, true, true, false, 0);
    add("std_init2", {}, false, true, true, true, false, 0);
    add("std_ctr1", "std_ctr", false, false, false, true, false, 0);
    add("std_ctr2", "std_ctr", true, false, false, true, false, 0);
    for (const char* ref : {"std_ref1", "std_ref2"}) {
        // Counts the pair members from 0, so k == 1 marks the second: std_ref1_0 comes first and
        // std_ref1_1 carries the results of std_ref1.
        for (int k = 0; k < 2; ++k) add(ref + std::string("_") + std::to_string(k), ref, k == 1, false, true, true, true, 0);
    }
    add("probe_init1", {}, false, false, true, true, false, 0);
    // Unlike probe_init1 this type has no genty column, so its Genty comes out as null.
    add("probe_init2", {}, false, false, true, false, false, 0);
    for (int n : kDilutions) {
        const std::string group = "probe_verd" + std::to_string(n);
        for (int k = 0; k < 2; ++k) add(group + "_" + std::to_string(k), group, k == 1, false, true, true, true, n);
    }
    return types;
}


// --- results by measurement type ---------------------------------------------------------------

// The item of one column: the result column, or null.
std::string item(const std::string& column, const char* as) {
    // The null keeps the place of a column that a type lacks, since the members of a union must
    // have the same number of columns. For std_ctr1, Genty becomes ", vqr.std_ctr1_genty as Genty"
    // and Trans becomes ", null as Trans".
    return ", " + (column.empty() ? std::string("null") : "vqr." + column) + " as " + as;
}

SQLiteDBFacade::TablePtr loadResultsByType(SQLiteDBFacade& f, const VariantList& p) {
    const std::string fn = "SQLiteDBFacade::getDT_ResultVEQTALList2";
    if (p.empty()) YXO_THROW(fn, "UnitName für Measurement nicht angegeben.");
    Variant unit(p[0].getAsString());
    if (p.size() < 2 || !p[1].isNumeric()) YXO_THROW(fn, "MeasurementDateTime nicht angegeben: 'ResultVEQTALList'");
    const Variant from = dbdetail::asNumber(p[1]);
    // Without a numeric end time the range shrinks to the start time, and "between" then finds
    // just the measurements of exactly that time.
    const Variant to = p.size() >= 3 && p[2].isNumeric() ? dbdetail::asNumber(p[2]) : from;
    if (p.size() >= 4) (void)p[3].getAsBool();  // converted, selects nothing

    // One member per type; the type names are the program's own and stand as literals.
    std::string sql;
    VariantList binds;
    for (const auto& type : veqtalMeasurementTypes()) {
        // A plain union also drops equal rows. As each member selects its own type name as the
        // last column, rows of different types can't fall together; only equal rows within one
        // type do.
        if (!sql.empty()) sql += " union ";
        // Each member yields the same 13 columns in the same order. A dilution of 0 is written as
        // null, so GWert has a number just for the probe_verd types, such as 12 for
        // probe_verd12_1.
        sql += "select mVQ.DateTime as UntersuchungsdatumVQ, mMND.DateTime as UntersuchungsdatumMND" +
               item(type.algaeVolume, "AlgenVolumen") + item(type.conc, "Conc") + item(type.trans, "Trans") +
               item(type.genty, "Genty") + item(type.gentyDiff, "Genty_diff") +
               item(type.gentyAverage, "Genty_mittel") + item(type.inhibition, "Hemmung") +
               item(type.inhibitionAverage, "Hemmung_mittel") + ", " +
               (type.dilution ? std::to_string(type.dilution) : std::string("null")) +
               " as GWert, mapvq.IsValid as IsValid, comt.Name as CoMeasTypeName"
               " from T_Result_VEQTAL vqr, T_Measurement mVQ, T_Unit u, T_Co_MeasurementType_VEQTAL comt,"
               " T_Measurement mMND, T_Map_Measurement_VEQTAL mapvq"
               " where vqr.ID_Measurement = mVQ.ID_Measurement"
               " and mapvq.ID_Co_MeasurementType_VEQTAL = comt.ID_Co_MeasurementType_VEQTAL"
               " and mVQ.ID_Unit = u.ID_Unit and comt.Name = '" +
               type.name +
               "' and u.Name = ? and mapvq.ID_Measurement_MND = mMND.ID_Measurement"
               " and mVQ.ID_Measurement = mapvq.ID_Measurement and mVQ.DateTime between ? and ?";
        // The markers are positional, so every member needs its own three values in the order in
        // which its text names them: unit, start, end. With 28 types that makes 84 binds.
        binds.insert(binds.end(), {unit, from, to});
    }
    // The sort goes by position in the select list: 2 is UntersuchungsdatumMND and 12 is IsValid,
    // so the latest analyser measurement comes first and, at equal times, valid ties lead. A
    // column added or moved ahead of these changes what is sorted.
    sql += " order by 2 desc, 12 desc";
    return dbdetail::makeTable(f, "ResultVEQTALList2", sql, std::move(binds),
                               {{"UntersuchungsdatumVQ", Variant::Double},
                                {"UntersuchungsdatumMND", Variant::Double},
                                {"AlgenVolumen", Variant::Double},
                                {"Conc", Variant::Double},
                                {"Trans", Variant::Double},
                                {"Genty", Variant::Double},
                                {"Genty_diff", Variant::Double},
                                {"Genty_mittel", Variant::Double},
                                {"Hemmung", Variant::Double},
                                {"Hemmung_mittel", Variant::Double},
                                {"GWert", Variant::Int},
                                {"IsValid", Variant::Int},
                                {"CoMeasTypeName", Variant::String}});
}

// --- mapping of analyser measurements to tox-test measurements ---------------------------------

SQLiteDBFacade::TablePtr loadMapping(SQLiteDBFacade& f, const VariantList& p) {
    const std::string fn = "SQLiteDBFacade::getDT_MeasurementVEQTALList";
    if (p.empty()) YXO_THROW(fn, "Aufrufparameter 'Name_Unit' wurde nicht angegeben.");
    if (p.size() < 2) YXO_THROW(fn, "Aufrufparameter 'DateTimeVEQTAL' wurde nicht angegeben.");
    Variant unit(p[0].getAsString());
    (void)p[1].getAsString();  // a null time is no time
    const std::string type = p.size() >= 3 ? p[2].getAsString("null") : std::string("null");
    // A type that is left out, empty or the text "null" means no filter, and the ties of all types
    // are loaded.
    const bool filtered = type != "null" && !type.empty();
    // A fourth parameter that isn't empty turns the second into the start of a range with the
    // fourth as its end; otherwise the second is the exact time to match.
    const bool range = p.size() >= 4 && !p[3].getAsString(std::string()).empty();

    // T_Result_VEQTAL and T_RawData_MND give no column to the result. They are joined so that a
    // tie shows up only when its tox-test measurement has a result row and its analyser
    // measurement has raw data.
    std::string sql =
        "select uvq.Name as Name_Unit_VEQTAL, mvq.DateTime as DateTime_Measurement_VEQTAL,"
        " mvq.ID_Measurement as ID_Measurement_VEQTAL, mmnd.DateTime as DateTime_Measurement_MND,"
        " mmnd.ID_Measurement as ID_Measurement_MND, covq.Name as Name_Co_MeasurementType_VEQTAL,"
        " mapvq.IsValid as IsValid, uvq.ID_Unit as ID_Unit_VEQTAL,"
        " covq.ID_Co_MeasurementType_VEQTAL as ID_Co_MeasurementType_VEQTAL, umnd.Name as Name_Unit_MND,"
        " umnd.ID_Unit as ID_Unit_MND"
        " from T_Map_Measurement_VEQTAL mapvq, T_Measurement mvq, T_Measurement mmnd,"
        " T_Co_MeasurementType_VEQTAL covq, T_RawData_MND rmnd, T_Result_VEQTAL rvq, T_Unit uvq, T_Unit umnd";
    // The binds must grow in step with the markers added to the text below: start or exact time,
    // end if there is a range, unit name, then the type if filtered. A condition inserted between
    // them needs its value at the same place.
    VariantList binds{dbdetail::asNumber(p[1])};
    if (range) {
        sql += " where mvq.DateTime >= ? and mvq.DateTime <= ?";
        binds.push_back(dbdetail::asNumber(p[3]));
    } else {
        sql += " where mvq.DateTime = ?";
    }
    sql += " and mvq.ID_Measurement = rvq.ID_Measurement and mvq.ID_Unit = uvq.ID_Unit and uvq.Name = ?"
           " and mvq.ID_Measurement = mapvq.ID_Measurement";
    binds.push_back(unit);
    if (filtered) {
        sql += " and covq.Name = ?";
        binds.emplace_back(type);
    }
    sql += " and mapvq.ID_Co_MeasurementType_VEQTAL = covq.ID_Co_MeasurementType_VEQTAL"
           " and mapvq.ID_Measurement_MND = rmnd.ID_Measurement and rmnd.ID_Measurement = mmnd.ID_Measurement"
           " and mmnd.ID_Unit = umnd.ID_Unit";
    // With a type filter the valid ties come first, whatever their analyser time. Without one the
    // analyser time leads, and IsValid only orders rows of the same time and type.
    sql += filtered ? " order by covq.ID_Co_MeasurementType_VEQTAL asc, mapvq.IsValid desc"
                    : " order by mmnd.DateTime asc, covq.ID_Co_MeasurementType_VEQTAL asc, mapvq.IsValid desc";
    return dbdetail::makeTable(f, "MeasurementVEQTALList", sql, std::move(binds),
                               {{"Name_Unit_VEQTAL", Variant::String},
                                {"DateTime_Measurement_VEQTAL", Variant::Double},
                                {"ID_Measurement_VEQTAL", Variant::Int},
                                {"DateTime_Measurement_MND", Variant::Double, true},
                                {"ID_Measurement_MND", Variant::Int},
                                {"Name_Co_MeasurementType_VEQTAL", Variant::String, true},
                                {"IsValid", Variant::Int, true},
                                {"ID_Unit_VEQTAL", Variant::Int},
                                {"ID_Co_MeasurementType_VEQTAL", Variant::Int},
                                {"Name_Unit_MND", Variant::String},
                                {"ID_Unit_MND", Variant::Int}});
}

// Writes one marked row of the mapping list to T_Map_Measurement_VEQTAL. An insert finds its ids
// from the unit names, times and type name of the row; an update takes the measurement ids from
// the row and looks up just the type; a delete looks up the tox-test measurement by time and unit
// id.
class MappingSaver {
public:
    explicit MappingSaver(SaverFrame& frame) : m_fr(frame), m_t(frame.table()) {}

    void row(int row, char mark) {
        // Has to be set before the dispatch, because the helpers that read cells take the row from
        // this member and not as an argument.
        m_row = row;
        if (mark == 'd') return remove();
        if (mark == 'i') return insert();
        // Any mark other than 'd' and 'i' ends up here as an update.
        update();
    }

private:
    // Times are bound as doubles, and the lookups compare them with DateTime by equality, so a
    // rounded time in the row would not find its measurement.
    Variant time(const char* col) const { return Variant(dbdetail::strictValue(m_t, m_row, col).getAsDouble()); }
    Variant cell(const char* col) const { return dbdetail::strictValue(m_t, m_row, col); }
    // A valid tie unless the row says otherwise.
    bool valid() const { return m_t.getAsBool(m_row, "IsValid", true); }

    Variant unitId(const Variant& name) {
        // An insert calls this for the tox-test unit and again for the analyser unit, so both
        // report a missing unit with the same text and position.
        return m_fr.lookup("Select ID_Unit from T_Unit where Name = ?", {name}, Rows::AtLeastOne,
                           section('i', "1", "'ID_Unit' konnte nicht ermittlet werden'"));
    }
    // The message comes from the caller because insert and update report this step under different
    // marks and positions.
    Variant typeId(const std::string& message) {
        return m_fr.lookup("select ID_Co_MeasurementType_VEQTAL from T_Co_MeasurementType_VEQTAL where Name = ?",
                           {cell("Name_Co_MeasurementType_VEQTAL")}, Rows::AtLeastOne, message);
    }
    // Every other tie of the tox-test measurement and type is superseded.
    void supersede(const Variant& measurement, const Variant& type, const std::string& message) {
        // The condition also matches the tie that is being saved, so callers run this before they
        // write their own row; the other way round, the new valid tie would be cleared as well. A
        // nonzero result of exec is treated as a failure.
        if (m_fr.exec("update T_Map_Measurement_VEQTAL set IsValid = 0 where ID_Measurement = ?"
                      " and ID_Co_MeasurementType_VEQTAL = ?",
                      {measurement, type}) != 0) {
            m_fr.fail(message);
        }
    }

    void remove() {
        Variant measurement =
            m_fr.lookup("Select ID_Measurement from T_Measurement where DateTime = ? and ID_Unit = ?",
                        {time("DateTime_Measurement_VEQTAL"), cell("ID_Unit_VEQTAL")}, Rows::AtLeastOne,
                        section('d', "1.1", "'ID_Measurement' konnte nicht ermittlet werden'"));
        // The condition names just the tox-test measurement, so one deleted row removes its ties
        // of all types and to all analyser measurements. T_Measurement stays as it is, so further
        // deleted rows of the same measurement still find their id above.
        if (m_fr.exec("DELETE FROM T_Map_Measurement_VEQTAL WHERE ID_Measurement = ?", {measurement}) != 0) {
            m_fr.fail(section('d', "4",
                              "Cannot delete data from 'T_Map_Measurement_VEQTAL' with ID_Measurement '" +
                                  measurement.getAsString("null") + "'"));
        }
    }

    void insert() {
        const Variant toxUnitName = cell("Name_Unit_VEQTAL");
        Variant toxUnit = unitId(toxUnitName);
        // The join with T_Result_VEQTAL makes sure that the tie starts from a measurement with
        // tox-test results, not from any measurement of the unit at that time.
        Variant toxMeasurement = m_fr.lookup(
            "select m.ID_Measurement from T_Measurement m, T_Result_VEQTAL rvq where m.ID_Unit = ?"
            " and m.ID_Measurement = rvq.ID_Measurement and m.DateTime = ?",
            {toxUnit, time("DateTime_Measurement_VEQTAL")}, Rows::AtLeastOne,
            section('i', "2", "'ID_Measurement' für VEQTAL-Gerät konnte nicht ermittlet werden'"));
        // The analyser may be left out of the row; its name is then derived from the name of the
        // tox-test unit. If that gives nothing either, the save fails here, before a unit with an
        // empty name is looked up.
        std::string analyser = m_t.getAsString(m_row, "Name_Unit_MND", std::string());
        if (analyser.empty()) {
            const std::string name = toxUnitName.getAsString();
            analyser = analyserNameOf(name);
            if (analyser.empty()) {
                m_fr.fail("Es wurde werde eine MNDUnit angegeben noch konnte das Prefix 'VQ' im Unitnamen gefunden "
                          "werden. Unitname: '" +
                          name + "'");
            }
        }
        Variant analyserUnit = unitId(Variant(analyser));
        // The counterpart of the lookup above: the other end of the tie must be a measurement that
        // has analyser raw data.
        Variant analyserMeasurement = m_fr.lookup(
            "select m.ID_Measurement from T_Measurement m, T_RawData_MND rmnd where m.ID_Unit = ?"
            " and m.ID_Measurement = rmnd.ID_Measurement and m.DateTime = ?",
            {analyserUnit, time("DateTime_Measurement_MND")}, Rows::AtLeastOne,
            section('i', "3", "'ID_Measurement' für MND-Gerät konnte nicht ermittlet werden'"));
        Variant type = typeId(section('i', "4", "'ID_Co_Measurement_TOXTYPE' für MND-Gerät konnte nicht ermittlet werden'"));
        const bool isValid = valid();
        // An invalid tie leaves the others as they are. For a valid one the older ties are cleared
        // first, so that the row inserted next is the one valid tie of this measurement and type.
        if (isValid) {
            supersede(toxMeasurement, type,
                      section('i', "4.1", "Es konnte kein update auf 'IsValid' durchgeführt werden."));
        }
        if (m_fr.exec("insert into T_Map_Measurement_VEQTAL (ID_Measurement, ID_Measurement_MND,"
                      " ID_Co_MeasurementType_VEQTAL, IsValid) values (?, ?, ?, ?)",
                      {toxMeasurement, analyserMeasurement, type, Variant(isValid ? 1 : 0)}) != 0) {
            m_fr.fail("Sektion:\t'i' Pos:\t4 Es konnte kein Eintrag in 'T_Map_Measurement_VEQTAL' erzeugt werden.");
        }
    }

    // The row holds two types: the name is the wanted one, the id the one stored so far. If the
    // name was changed from std_ref1_0 to std_ref1_1, ids 5 and 6, the ties of type 6 are cleared
    // and this tie then moves from 5 to 6.
    void update() {
        Variant type =
            typeId(section('u', "2", "'ID_Co_Measurement_TOXTYPE' für MND-Gerät konnte nicht ermittlet werden'"));
        const Variant toxMeasurement = cell("ID_Measurement_VEQTAL");
        const bool isValid = valid();
        if (isValid) {
            supersede(toxMeasurement, type,
                      section('u', "2.1", "Es konnte kein update auf 'IsValid' durchgeführt werden."));
        }
        // Searches by the stored type id and sets the new one. If the type is unchanged, supersede
        // has just cleared this very tie, and this statement makes it valid again.
        if (m_fr.exec("update T_Map_Measurement_VEQTAL set IsValid = ?, ID_Co_MeasurementType_VEQTAL = ?"
                      " where ID_Measurement = ? and ID_Measurement_MND = ? and ID_Co_MeasurementType_VEQTAL = ?",
                      {Variant(isValid ? 1 : 0), type, toxMeasurement, cell("ID_Measurement_MND"),
                       cell("ID_Co_MeasurementType_VEQTAL")}) != 0) {
            m_fr.fail(section('u', "4", "Es konnte kein Update auf T_Map_Measurement_VEQTAL ausgeführt werden."));
        }
    }

    // The frame and its table are held by reference, so the saver must not outlive the frame;
    // saveMapping declares it after the frame for that reason.
    SaverFrame& m_fr;
    const DataTable& m_t;
    int m_row = 0;
};

int saveMapping(SQLiteDBFacade& f, DataTable* t) {
    SaverFrame fr(f, t, "SQLiteDBFacade::saveMeasurementVEQTALList");
    MappingSaver saver(fr);
    return fr.run([&](int row, char mark) { saver.row(row, mark); });
}

// --- catalogue and related measurements --------------------------------------------------------

// The texts are those of the facade's language, from its copy of the catalogue, whatever
// language the database was last switched to (the catalogue's own text where the copy lacks a row).
SQLiteDBFacade::TablePtr loadMeasurementTypes(SQLiteDBFacade& f, const VariantList& p) {
    // A language that the map doesn't know is no error: the query then reads the catalogue alone.
    const auto language = f.languageMap().find(f.getLanguage());
    std::string sql;
    if (language == f.languageMap().end()) {
        sql = "select comt.Name as Name, comt.Name_short as Name_short, comt.Name_long as Name_long,"
              " comt.Name_stepdesc as Name_stepdesc from T_Co_MeasurementType_VEQTAL comt";
    } else {
        // The prefix comes from the facade's own table of languages.
        sql = "select comt.Name as Name, coalesce(lang.Name_short, comt.Name_short) as Name_short,"
              " coalesce(lang.Name_long, comt.Name_long) as Name_long,"
              " coalesce(lang.Name_stepdesc, comt.Name_stepdesc) as Name_stepdesc"
              " from T_Co_MeasurementType_VEQTAL comt left join " +
              language->second +
              "_T_Co_MeasurementType_VEQTAL lang"
              " on lang.ID_Co_MeasurementType_VEQTAL = comt.ID_Co_MeasurementType_VEQTAL";
    }
    VariantList binds;
    // No parameter, a null or an empty name selects the whole catalogue. Both queries above call
    // the catalogue comt, so the condition and the sort fit either.
    const std::string name = p.empty() ? std::string() : p[0].getAsString(std::string());
    if (!name.empty()) {
        sql += " where comt.Name = ?";
        binds.emplace_back(name);
    }
    // Sorting by id keeps the order of the test; by name, probe_verd12_0 would come before
    // probe_verd2_0.
    sql += " order by comt.ID_Co_MeasurementType_VEQTAL";
    return dbdetail::makeTable(f, "CoMeasTypeVEQTALList", sql, std::move(binds),
                               {{"Name", Variant::String},
                                {"Name_short", Variant::String},
                                {"Name_long", Variant::String},
                                {"Name_stepdesc", Variant::String}});
}

// The tox-test measurements tied to a measurement of an analyser unit within a time range.
SQLiteDBFacade::TablePtr loadRelatedMeasurements(SQLiteDBFacade& f, const VariantList& p) {
    const std::string fn = "SQLiteDBFacade::getDT_RelatedMeasurementVEQTALList";
    if (p.empty()) YXO_THROW(fn, "UnitID nicht angegeben");
    if (p.size() < 2) YXO_THROW(fn, "DateTimeFrom nicht angegeben");
    if (p.size() < 3) YXO_THROW(fn, "DateTimeTo nicht angegeben");
    VariantList binds{Variant(p[0].getAsString())};
    // Start and end are added in this order after the unit name, as the markers in the query below
    // expect.
    for (int i : {1, 2}) {
        (void)p[static_cast<std::size_t>(i)].getAsString();  // a null time is no time
        binds.push_back(dbdetail::asNumber(p[static_cast<std::size_t>(i)]));
    }
    // A tox-test measurement can be tied to several analyser measurements, and the distinct lists
    // it once. The outer join yields a null id for analyser measurements without a tie; the
    // comparison with mm.ID_Measurement drops it.
    return dbdetail::makeTable(
        f, "RelatedMeasurementVEQTALList",
        "select mm.ID_Measurement as ID_Measurement, mm.DateTime as DateTime, uu.Name as Name"
        " from T_Measurement mm, T_Unit uu, (select distinct mpsmvq.ID_Measurement as ID_Measurement"
        " from T_Measurement m, T_Unit u left outer join T_Map_Measurement_VEQTAL mpsmvq"
        " on mpsmvq.ID_Measurement_MND = m.ID_Measurement where u.Name = ? and u.ID_Unit = m.ID_Unit"
        " and m.DateTime >= ? and m.DateTime <= ?) vqms"
        " where vqms.ID_Measurement = mm.ID_Measurement and mm.ID_Unit = uu.ID_Unit order by mm.DateTime",
        std::move(binds),
        {{"ID_Measurement", Variant::String}, {"DateTime", Variant::Double}, {"Name", Variant::String}});
}

// A list that is only read: any changed, new or deleted row fails its save.
SQLiteDBFacade::Saver readOnlySaver(const std::string& list, const std::string& text) {
    // Captures both texts by value, because the returned saver is called long after the arguments
    // of this function are gone.
    return [list, text](SQLiteDBFacade& f, DataTable* t) {
        SaverFrame fr(f, t, "SQLiteDBFacade::save" + list);
        return fr.run([&](int, char mark) { fr.fail(section(mark, "1", text)); });
    };
}

}  // namespace

const std::vector<VeqtalMeasurementType>& veqtalMeasurementTypes() {
    // Built on the first call and kept until the program ends, so the reference stays valid and
    // the results query can walk the list each time without building it again.
    static const std::vector<VeqtalMeasurementType> types = buildTypes();
    return types;
}

// Ties each list name to its loader and saver. The names equal those the loaders give to their
// tables, and MeasurementVEQTALList is the one list here whose changes are written.
void registerVeqtalQueries(SQLiteDBFacade& facade) {
    facade.registerList("ResultVEQTALList2", loadResultsByType,
                        readOnlySaver("ResultVEQTALList2", "Funktion nicht Implementiert"));
    facade.registerList("MeasurementVEQTALList", loadMapping, saveMapping);
    facade.registerList("CoMeasTypeVEQTALList", loadMeasurementTypes,
                        readOnlySaver("CoMeasTypeVEQTALList", "Funktion nicht Implementiert"));
    facade.registerList("RelatedMeasurementVEQTALList", loadRelatedMeasurements,
                        readOnlySaver("RelatedMeasurementVEQTALList", "Funktion nicht implementiert"));
}

}  // namespace unitlists
