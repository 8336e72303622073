// The catalogue rows of a new database: counts per unit type and language, id blocks, the rows
// the lists and models rely on, and the consistency of names that the program looks up.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "ScriptDatabase.h"

namespace {

using testsupport::ScriptDatabase;

// One database for the read-only checks of this file.
class SqlScriptDataTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because creating the file and running the
    // whole script for each test would repeat the same work. create() returns the first result
    // code that is not 0, from opening or from the script, and lastError() adds the SQLite text to
    // the failure.
    static void SetUpTestSuite() {
        db = std::make_unique<ScriptDatabase>();
        ASSERT_EQ(db->create(), 0) << db->lastError();
    }
    // Destroys the database after the last test and not at program exit. The destructor of
    // ScriptDatabase closes the connection before its members, the temporary folder among them,
    // are destroyed.
    static void TearDownTestSuite() { db.reset(); }
    // Shared by all tests of the suite, so a test may query it but must not change rows: the
    // counts elsewhere would then depend on the order in which the tests run.
    static std::unique_ptr<ScriptDatabase> db;
};
// A static member needs this definition outside the class. It stays empty until SetUpTestSuite
// fills it.
std::unique_ptr<ScriptDatabase> SqlScriptDataTest::db;

TEST_F(SqlScriptDataTest, CatalogueTotals) {
    // The totals for sets, templates, parameters and view properties are the sums of the columns
    // in RowsPerUnitType, for example 98 sets and 4715 parameters. A row added to the script
    // therefore changes a number here, one there and the grand total below. The tables with 0 rows
    // are those that a new database has to start without data.
    const struct {
        const char* table;
        long long rows;
    } cases[] = {
        {"T_Co_Dimension", 30}, {"T_Co_ValueType", 25}, {"T_Co_DataType", 4}, {"T_Co_Log", 11}, {"T_Co_Unit", 11},
        {"T_Unit", 11}, {"T_Co_MeasurementType_VEQTAL", 28}, {"T_Co_ParameterSet", 98}, {"T_Co_TextReplacement", 2},
        {"T_Co_ParameterTemplate", 27}, {"T_Co_ParameterValue", 4715}, {"T_Co_ViewProperty", 1401}, {"T_System", 1},
        {"T_Version", 1}, {"T_Measurement", 0}, {"T_ParameterSet", 0}, {"T_ParameterValue", 0}, {"T_Log", 0},
        {"T_PatchLog", 0}, {"T_Blacklist", 0}, {"T_Map_Measurement_VEQTAL", 0}, {"T_Map_Measurement_ParameterSet", 0},
    };
    long long inserted = 0;
    for (const auto& c : cases) {
        // A table that does not exist fails here in two steps: rows() reports the SQL error and
        // returns nothing, then text() yields "<no row>", on which the stoll in count() throws and
        // ends the test.
        EXPECT_EQ(db->count(std::string("select count(*) from ") + c.table), c.rows) << c.table;
        // The row of T_Version is checked above but left out of the sum, as the grand total does
        // not include it.
        if (std::string(c.table) != "T_Version") inserted += c.rows;
    }
    long long languageRows = 0;
    for (const char* lang : {"DE", "EN", "CN"})
        for (const char* cat : {"ParameterSet", "ParameterTemplate", "ParameterValue", "ViewProperty", "Dimension",
                                "ValueType", "MeasurementType_VEQTAL"})
            languageRows += db->count(std::string("select count(*) from ") + lang + "_T_Co_" + cat);
    // The tables listed above without T_Version give 6364 rows. Each language adds 69 + 27 + 2178
    // + 673 + 26 + 23 + 28 = 3024, three languages 9072, and together that is 15436. When a single
    // count above is changed on purpose, this number has to follow, and a language row counts
    // three times if it is added for DE, EN and CN.
    EXPECT_EQ(inserted + languageRows, 15436) << "catalogue rows of the script";
    EXPECT_EQ(db->rows("select Name, Value from T_System"), (std::vector<std::vector<std::string>>{{"sprache", ""}}));
}

TEST_F(SqlScriptDataTest, RowsPerUnitType) {
    // One line per unit type: its short name, its id, its model name and the number of catalogue
    // rows that belong to it. The ids are not a plain run, because 7 is not in use, which the end
    // of the test checks. Columns summed over all lines must agree with CatalogueTotals.
    const struct {
        const char* code;
        int id;
        const char* model;
        long long sets, templates, parameters, viewProperties;
    } units[] = {
        {"kv", 1, "Kavrelscope", 11, 3, 443, 63},   {"mnd", 2, "Mendalor", 10, 3, 385, 133},
        {"wd", 3, "Wendrik", 8, 0, 140, 41},        {"vq", 4, "Veqtal", 1, 0, 16, 184},
        {"gw", 5, "Gowrin", 8, 0, 146, 46},         {"yxo", 6, "Yxolind", 11, 0, 431, 153},
        {"hdr", 8, "Hadrell", 11, 3, 748, 79},      {"nqu", 9, "Nequira", 12, 6, 853, 187},
        {"wz", 10, "Wezzit", 11, 6, 763, 212},      {"jx", 11, "Jaxtern", 4, 0, 27, 107},
        {"brund", 12, "Brundel", 11, 6, 763, 196},
    };
    for (const auto& u : units) {
        const std::string id = std::to_string(u.id);
        // Both columns are joined into one text, so one comparison covers them. In SQL a null on
        // either side makes the joined text null, which rows() returns as "NULL" and which then
        // fails.
        EXPECT_EQ(db->text("select Name || '/' || Text from T_Co_Unit where ID_Co_Unit = " + id),
                  std::string(u.code) + "/" + u.model);
        // Each unit type has exactly one template unit in T_Unit, carrying the same short name as
        // the type.
        EXPECT_EQ(db->count("select count(*) from T_Unit where IsTemplateUnit = 1 and Name = '" + std::string(u.code) +
                            "' and ID_Co_Unit = " + id),
                  1);
        EXPECT_EQ(db->count("select count(*) from T_Co_ParameterSet where ID_Co_Unit = " + id), u.sets) << u.code;
        EXPECT_EQ(db->count("select count(*) from T_Co_ParameterTemplate where ID_Co_Unit = " + id), u.templates) << u.code;
        // A parameter is counted for the unit type of its set, so the query goes through
        // T_Co_ParameterSet. A parameter whose set id matches no set would drop out of the join
        // and show up as a difference to the total of 4715.
        EXPECT_EQ(db->count("select count(*) from T_Co_ParameterValue pv join T_Co_ParameterSet ps "
                            "using (ID_Co_ParameterSet) where ps.ID_Co_Unit = " + id),
                  u.parameters)
            << u.code;
        EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where ID_Co_Unit = " + id), u.viewProperties) << u.code;
    }
    // T_Co_Log has 11 rows in all, so this means that each of them carries the text 'Log'.
    EXPECT_EQ(db->count("select count(*) from T_Co_Log where Text = 'Log'"), 11);
    EXPECT_EQ(db->count("select count(*) from T_Co_Unit where ID_Co_Unit = 7"), 0);
}

// The language tables may hold fewer rows than their catalogue, 69 for 98 sets for instance, so
// just the other direction is checked: no language row without its catalogue row. The comparison
// with the English texts leaves out unit type 2, whose catalogue texts can differ: view property
// 2090 reads "Ccount 1} (f0)" in the catalogue and "Ccount 2} (F0)" in the English table, as
// RowsGivenForTheCatalogues expects.
TEST_F(SqlScriptDataTest, LanguageRowsPerLanguage) {
    const struct {
        const char* catalogue;
        long long rows;
    } cases[] = {
        {"T_Co_ParameterSet", 69}, {"T_Co_ParameterTemplate", 27}, {"T_Co_ParameterValue", 2178},
        {"T_Co_ViewProperty", 673}, {"T_Co_Dimension", 26}, {"T_Co_ValueType", 23}, {"T_Co_MeasurementType_VEQTAL", 28},
    };
    // The counts are the same for all three languages, so a text added in one of them has to be
    // added in the other two as well.
    for (const char* lang : {"DE", "EN", "CN"}) {
        for (const auto& c : cases) {
            const std::string lt = std::string(lang) + "_" + c.catalogue;
            EXPECT_EQ(db->count("select count(*) from " + lt), c.rows) << lt;
            // Reads the name of the catalogue's first column, which is its id, from SQLite's table
            // description. For T_Co_ParameterSet this is ID_Co_ParameterSet. The query below uses
            // the name on both sides, so the language table must call its id column the same.
            const std::string key = db->text(std::string("select name from pragma_table_info('") + c.catalogue +
                                             "') where cid = 0");
            EXPECT_EQ(db->count("select count(*) from " + lt + " l where l." + key + " not in (select " + key + " from " +
                                c.catalogue + ")"),
                      0)
                << lt << " rows without a catalogue row";
        }
    }
    // As created, the catalogues hold the English texts.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty v join EN_T_Co_ViewProperty e using (ID_Co_ViewProperty) "
                        "where v.Name not like 'datetime_%' and v.ID_Co_Unit != 2 and (e.Name_short != v.Name_short "
                        "or e.Name_long != v.Name_long or e.Text != v.Text)"),
              0);
    // The German tables keep their own texts while the catalogue holds the English ones: the same
    // set is called "Fit parameters" in T_Co_ParameterSet.
    EXPECT_EQ(db->text("select Name_extern from DE_T_Co_ParameterSet where ID_Co_ParameterSet = 1"), "Fitparameter");
    EXPECT_EQ(db->text("select Name_short from DE_T_Co_ViewProperty where ID_Co_ViewProperty = 1"), "Datum / Uhrzeit");
}

// Spot checks of single rows, taken from places where a slip in the script is easy to overlook.
// Numbering is one of them: the light barriers count from 0 in the name and from 1 in the text, so
// id 10065 is lb63 and "Light barrier #64", and id 10002 is the first one. Gaps in the ids are
// another, as between 19 and 23 in the value types or at view property 2111.
TEST_F(SqlScriptDataTest, RowsGivenForTheCatalogues) {
    const struct {
        // Has to deliver one cell, since just the first cell of the first row is compared. Columns
        // are joined with '|', and a column expected to be null goes through coalesce, because a
        // single null would make the whole joined text null. Lists whose order matters are sorted
        // in an inner select before group_concat joins them.
        const char* sql;
        // Compared as text, so numbers are written as SQLite prints them, and the result of a
        // count or a comparison is "0" or "1".
        const char* expected;
    } cases[] = {
        {"select Name || '|' || Name_extern || '|' || Text from T_Co_Dimension where ID_Co_Dimension = 2",
         "conc|µg/l|Chlorophyllkonzentration"},
        {"select Name || '|' || Name_extern from T_Co_Dimension where ID_Co_Dimension = 25", "specact|1/fish²/min"},
        {"select Name_extern from DE_T_Co_Dimension where ID_Co_Dimension = 3", "Zellen/ml"},
        {"select Name || '|' || Type || '|' || PlausiText || '|' || PlausiErrorText from T_Co_ValueType "
         "where ID_Co_ValueType = 2", "u16|int|min=0;max=65535|Value is out of range {0 .. 65535}."},
        {"select PlausiText from T_Co_ValueType where Name = 'algaenamen'",
         "PARENTnoutofm=5:useforfit0,useforfit1,useforfit2,useforfit3,useforfit4,useforfit5,useforfit6,useforfit7"},
        {"select coalesce(MappingText, 'null') || '|' || TypeErrorText || '|' || PlausiErrorText from T_Co_ValueType "
         "where Name = 'rational'", "null|Only floating-point numbers allowed.|"},
        {"select group_concat(ID_Co_ValueType) from T_Co_ValueType where ID_Co_ValueType between 19 and 24", "19,23,24"},
        {"select group_concat(Name, ',') from (select Name from T_Co_DataType order by ID_Co_DataType)",
         "null,string,double,integer"},
        {"select group_concat(ID_Co_Log || ':' || Name, ',') from T_Co_Log where ID_Co_Log in (4, 12)",
         "4:veqx_log0,12:brund_log0"},
        {"select Name || '|' || Text || '|' || Name_short || '|' || Name_long from T_Co_MeasurementType_VEQTAL "
         "where ID_Co_MeasurementType_VEQTAL = 5", "std_ref1_0|std_ref1_0|Ref. toxin low A|Reference toxin low A"},
        {"select Name_stepdesc from T_Co_MeasurementType_VEQTAL where Name = 'probe_verd12_1'",
         "Second measurement of sample G12 (dilution factor 1:12)"},
        {"select Name || '|' || Name_extern || '|' || Text || '|' || Weight || '|' || ID_Co_Unit from T_Co_ParameterSet "
         "where ID_Co_ParameterSet = 1", "kv_fit|Fit parameters|Kavrelscope fit parameters|2000|1"},
        {"select group_concat(Name, ',') from (select Name from T_Co_ParameterSet where ID_Co_Unit = 2 "
         "order by ID_Co_ParameterSet)", "mnd_fit,mnd_measurement,mnd_common,mnd_cellcount,mnd_corrfact,mnd_facdef_fit,"
                                         "mnd_process,mnd_turbidity,mnd_dimension,mnd_pigmentdistribution"},
        {"select group_concat(Name_extern, ',') from T_Co_ParameterSet where Name like 'jx_%'",
         "Process parameters,Toxicity alarm parameters,Hardware alarm parameters,Hardware parameters"},
        {"select group_concat(Name, ',') from (select Name from T_Co_TextReplacement order by 1 desc)", "null,CoParameterSet"},
        {"select Name_extern from T_Co_ParameterValue where Name = 'req_led0' and ID_Co_ParameterSet = 2",
         "Required value of LED 1{ [kv_fit:wavelength_led0 nm]|}"},
        {"select Name_extern || '|' || Dimension from T_Co_ParameterValue where Name = 'alarmreqflowrate'",
         "Required flow rate|l/h"},
        // The toxicity alarm's parameters, in their order.
        {"select group_concat(Name_extern || ' [' || Dimension || ']', ', ') from (select Name_extern, Dimension "
         "from T_Co_ParameterValue where ID_Co_ParameterSet = 10002 order by Weight)",
         "Warning time [min], Threshold warning [1/fish/min], Alarm validation time [min], Minimum activity to ignore "
         "alarm [1/fish/min], Threshold alarm top row [%/fish], Threshold alarm specific activity [1/fish²/min], Alarm "
         "restriction interval [min], Ignore alarm after feeding [min], Ignore alarm after start of measurement [min]"},
        {"select group_concat(v.Text, ',') = group_concat(e.Name_extern, ',') from T_Co_ParameterValue v join "
         "EN_T_Co_ParameterValue e on e.ID_Co_ParameterValue = v.ID_Co_ParameterValue where v.ID_Co_ParameterSet = 10002",
         "1"},
        {"select Name_extern from DE_T_Co_ParameterValue where ID_Co_ParameterValue = "
         "(select ID_Co_ParameterValue from T_Co_ParameterValue where Name = 'hmaxdate')", "Hmax Erstelldatum"},
        {"select min(Weight) || '|' || max(Weight) from T_Co_ParameterValue", "1000|90001"},
        {"select group_concat(distinct AccessLevel_read) from (select AccessLevel_read from T_Co_ParameterValue "
         "union select AccessLevel_write from T_Co_ParameterValue order by 1)", "0,10000,20000,30000,40000"},
        // Rows the Mendalor raw-data list gives word for word.
        {"select ID_Co_DataType || '|' || ID_Co_Dimension || '|' || Format || '|' || UseLevel || '|' || Type || '|' || "
         "ID_Co_TextReplacement || '|' || DaObName from T_Co_ViewProperty where ID_Co_ViewProperty = 2005",
         "3|7|%.2lf|2|3|2|RawDataMNDList"},
        {"select DaObName || '|' || Name_short from T_Co_ViewProperty where ID_Co_ViewProperty = 2021",
         "ResultMNDList|{mnd_fit:algaename0|Conc 1} (fm)"},
        {"select Name_long from EN_T_Co_ViewProperty where ID_Co_ViewProperty = 2020", "Date and Time of Fm Measurement"},
        {"select Text from DE_T_Co_ViewProperty where ID_Co_ViewProperty = 2020", "Datum / Uhrzeit fm measurement"},
        {"select Name || '|' || ID_Co_DataType || '|' || coalesce(ID_Co_Dimension, 'null') || '|' || Format || '|' || "
         "Type from T_Co_ViewProperty where ID_Co_ViewProperty = 2134", "hardwareerror|4|null|%u|1"},
        // Rows the Mendalor result list gives.
        {"select Name || '|' || Name_short || '|' || Name_long from T_Co_ViewProperty where ID_Co_ViewProperty = 2072",
         "genty7|Genty {mnd_fit:algaename7|7}|Genty of {mnd_fit:algaename7|class 8}"},
        {"select Name_short || '|' || Name_long from EN_T_Co_ViewProperty where ID_Co_ViewProperty = 2090",
         "{mnd_fit:algaename1|Ccount 2} (F0)|Cell count (F0) of {mnd_fit:algaename1|class 2}"},
        {"select Name_short from T_Co_ViewProperty where ID_Co_ViewProperty = 2090", "{mnd_fit:algaename1|Ccount 1} (f0)"},
        {"select group_concat(Name || ':' || UseLevel || ':' || ID_Co_TextReplacement, ',') from T_Co_ViewProperty "
         "where ID_Co_ViewProperty between 2073 and 2080",
         "trans0:0:1,trans1:0:2,trans2:2:2,trans3:2:2,trans4:2:2,trans5:0:2,trans6:2:2,trans7:2:2"},
        {"select Text from DE_T_Co_ViewProperty where ID_Co_ViewProperty = 2044", "Chl Konzentration 4"},
        {"select Name || '|' || Format from T_Co_ViewProperty where ID_Co_ViewProperty = 2109", "concactive|%.2lg"},
        {"select count(*) from T_Co_ViewProperty where ID_Co_ViewProperty = 2111", "0"},
        // The light barriers of the fish-tank monitor and the protocol titles of the tox test.
        {"select Name || '|' || ID_Co_DataType || '|' || ID_Co_Dimension || '|' || Format || '|' || Text "
         "from T_Co_ViewProperty where ID_Co_ViewProperty = 10065", "lb63|4|26|%u|Light barrier #64"},
        {"select Name_short from DE_T_Co_ViewProperty where ID_Co_ViewProperty = 10002", "Lichtschranke #1"},
        {"select Name_short || '|' || (select d.Name_short from DE_T_Co_ViewProperty d where d.ID_Co_ViewProperty = "
         "v.ID_Co_ViewProperty) from T_Co_ViewProperty v where ID_Co_Unit = 4 and Name = 'std_ref1result_inhib_average'",
         "Ref. toxin, low avg. inhib. |Ref. Gift niedrig mittl. Inhib. "},
        {"select Name_short from T_Co_ViewProperty where ID_Co_Unit = 4 and Name = 'probe_verd1_1_incub'",
         "Sample G1 B incub"},
        {"select Format || '|' || ID_Co_DataType from T_Co_ViewProperty where Name = 'probe_gvalue'", "%i|4"},
        // Comment fields.
        {"select Name_short || '|' || Text || '|' || UseLevel || '|' || DaObName from T_Co_ViewProperty "
         "where ID_Co_ViewProperty = 7071", "Comment [19]|KVComment 20|1|CommentHDRList"},
        {"select group_concat(Name || ':' || ID_Co_DataType, ',') from T_Co_ViewProperty where ID_Co_Unit = 4 "
         "and Name in ('comment14', 'comment15', 'comment16')", "comment14:3,comment15:4,comment16:3"},
        {"select group_concat(Name, ',') from T_Co_ViewProperty where ID_Co_Unit = 4 and CallerType = 3 and UseLevel = 2",
         "comment0,comment10,comment11,comment12,comment13,comment14,comment15,comment16"},
        {"select Name_short from CN_T_Co_ViewProperty where ID_Co_ViewProperty = 3212", "注释"},
    };
    // An id that is not in the table gives "<no row>", which shows in the failure next to the
    // query and tells a lost row from a changed text.
    for (const auto& c : cases) EXPECT_EQ(db->text(c.sql), c.expected) << c.sql;
}

// An id divided by the block size gives the block, with the fraction dropped: view property 2090 /
// 1000 is 2, the block of mnd. Sets, templates and view properties have blocks of 1000, parameter
// values blocks of 100000. The 24 exceptions at the end have the ids 5155 to 5178, although the
// block of yxo starts at 500000 for parameter values.
TEST_F(SqlScriptDataTest, IdsLieInTheBlockOfTheirUnitType) {
    // The block is the unit id minus one except for two types: mnd has id 2 and block 2, wd has id
    // 3 and block 1. It is therefore looked up by name and not computed. A new unit type needs a
    // branch of its own here, as a case without a match gives null and a comparison with null is
    // not counted.
    const char* const block = "(case u.Name when 'kv' then 0 when 'wd' then 1 when 'mnd' then 2 when 'vq' then 3 "
                              "when 'gw' then 4 when 'yxo' then 5 when 'hdr' then 7 when 'nqu' then 8 when 'wz' then 9 "
                              "when 'jx' then 10 when 'brund' then 11 end)";
    for (const char* cat : {"T_Co_ParameterSet", "T_Co_ParameterTemplate", "T_Co_ViewProperty"}) {
        // Skips the first two characters, the "T_", so that T_Co_ViewProperty leads to the key
        // ID_Co_ViewProperty.
        const std::string key = std::string("ID_") + (cat + 2);
        EXPECT_EQ(db->count(std::string("select count(*) from ") + cat + " c join T_Co_Unit u using (ID_Co_Unit) where c." +
                            key + " / 1000 != " + block),
                  0)
            << cat;
    }
    // The one exception: the late values of the Yxolind pigment distribution.
    EXPECT_EQ(db->text("select count(*) || '|' || min(pv.ID_Co_ParameterValue) || '|' || max(pv.ID_Co_ParameterValue) || "
                       "'|' || group_concat(distinct ps.Name) from T_Co_ParameterValue pv join T_Co_ParameterSet ps "
                       "using (ID_Co_ParameterSet) join T_Co_Unit u using (ID_Co_Unit) where pv.ID_Co_ParameterValue / "
                       "100000 != " + std::string(block)),
              "24|5155|5178|yxo_pigmentdistribution");
}

// The program finds a catalogue parameter by its name among all parameters of a unit type,
// so a name may occur only once per unit type.
TEST_F(SqlScriptDataTest, ParameterNamesAreUniquePerUnitType) {
    // The grouping includes the unit type, so the same name may appear in several types, as
    // 'serial' does in kv_common and wd_device. Asking for the rows and not for their number makes
    // a failure list the names that occur twice.
    EXPECT_EQ(db->rows("select ps.ID_Co_Unit, pv.Name from T_Co_ParameterValue pv join T_Co_ParameterSet ps "
                       "using (ID_Co_ParameterSet) group by ps.ID_Co_Unit, pv.Name having count(*) > 1"),
              (std::vector<std::vector<std::string>>{}));
    EXPECT_EQ(db->count("select count(*) from T_Co_ParameterValue pv join T_Co_ParameterSet ps using (ID_Co_ParameterSet) "
                        "where ps.Name = 'kv_fit' and pv.Name like 'fingerprint_led%'"),
              64);
    // An underscore in a LIKE pattern stands for any one character, so those meant literally are
    // escaped. The one left plain, behind "det", matches the detector digit. The backslashes are
    // doubled for C++, and SQL sees one.
    EXPECT_EQ(db->count("select count(*) from T_Co_ParameterValue pv join T_Co_ParameterSet ps using (ID_Co_ParameterSet) "
                        "where ps.Name = 'nqu_fit' and pv.Name like 'fingerprint\\_led%\\_det_\\_m0' escape '\\'"),
              192);
}

// Names the program reads by set: the calculators, the data model and the device settings.
TEST_F(SqlScriptDataTest, ParametersTheProgramReadsExistInTheirSets) {
    // A set and the parameters looked up in it. The lists are samples, often with the first or
    // last index of a numbered group such as reflection_led7, so that a group cut short or shifted
    // by one is noticed.
    const struct {
        const char* set;
        // Separated by commas without blanks, because the text is split at the comma alone and a
        // blank would become part of the name.
        const char* names;
    } cases[] = {
        {"kv_measurement", "transcoeff,airpressure,salinity,trans_offset,trans_gradient,da_led7,req_led0,sens_tempcorr10"},
        {"kv_fit", "dataflags,global_corrfac,cellfactor_class7,offset_ys_led7,calibrationdate,isys0,useforfit7"},
        {"kv_turbidity", "turbidity_correction,ftu_poly_a,ftu_poly_c,reflection_led7,mitigation_led0"},
        {"kv_common", "serial,sendresults,storeresults,capabilities,mtype"},
        {"kv_dimension", "conc3_dim,cellcount11_dim"},
        {"hdr_measurement", "transcoeff,airpressure,salinity,da16_led7_m0"},
        {"hdr_fit", "fingerprint_led3_class10_det1_m0,stddev_led7_class11_det1_m0,offset_ys_led0_det1_m0,cellfactor_class11"},
        {"hdr_turbidity", "turbidity_correction,reflection_led7_det1,mitigation_led0_det0"},
        {"hdr_benthos", "benthos_expfac7_7,benthos_lincoeff0_0"},
        {"mnd_fit", "fmoffset_ys_led7,f0offset_led0,transoffset_led3,transgradient_led7,wavelength_led0,algaename7"},
        {"mnd_process", "minfgenty,tuneledcnt,fmintegration,commentonmstart,activity,continuous"},
        {"mnd_turbidity", "turbidity_correction,reflection_a_led0,reflection_b_led7,mitigation_led3"},
        {"mnd_common", "sversion,capabilities,paramsetname"},
        {"mnd_pigmentdistribution", "cyano_pigment_distribution,calib_factor_bpc_led7_det1"},
        {"yxo_alarm", "alarm_limit_class7,alarm_enable_class7,alarm_limit_total,alarm_enable_total"},
        {"yxo_process", "pumpmode,valvemode,channelcnt,shutteroff,minfgenty"},
        {"yxo_measurement", "sampletemp_offset,sampletemp_gradient"},
        {"nqu_fit", "f0offset_ys_led7_det1_m0,fmoffset_led0_det0_m0,cellfactor_class11"},
        {"nqu_turbidity", "turbidity_offset,turbidity_gradient,turbidity_compensation_b_led7_det1"},
        {"nqu_pigmentdistribution", "cyanopsii_index,pcps_index,unbound_phycocyanin_index,min_amount_cyano_percent"},
        {"wz_alarm", "alarm_limit_class11,alarm_enable_class10,alarm_enable_freepc,min_amount_unboundpc"},
        {"brund_process", "darkadaptation,shutterperiod,shutteron,shutteroff,cleaninterval"},
        {"gw_calib", "calib_gowrin_background_black_led_3,calib_gowrin_background_white_led_0,corr_layercoeff_b_led2"},
        {"gw_fit", "fingerprint_led3_class2,global_corrfac,maxconc,algaename2"},
        {"gw_cellcount", "cellcountfactor_class2"},
        {"wd_common", "dataerror,minterval,mtype,mduration,warmup"},
        {"wd_device", "serial,wavelength_led3,capabilities,dataflags"},
        {"jx_process", "fishcnt,feeding"},
        {"jx_toxalarm", "alarmwarningtime,alarmminact,alarmleadtime"},
        {"jx_hardwarealarm", "confirmhardwarealarm,alarmreqflowrate,autoresetdooralarm"},
        {"jx_hardware", "tempoffs,tempgrad,flowrateoffs,flowrategrad,heatingrequired,serial"},
        {"veqtal_process", "hmax,hmaxdate,incubationduration,limitinhibition"},
    };
    for (const auto& c : cases) {
        std::stringstream names(c.names);
        // Takes one name per turn until the text is used up, so "fishcnt,feeding" leads to two
        // lookups. The stream is built anew for each set and starts at its first name.
        for (std::string name; std::getline(names, name, ',');) {
            // Set and parameter name must match together. A parameter moved to another set of the
            // same unit type is reported here, although the uniqueness test would still pass.
            EXPECT_EQ(db->count("select count(*) from T_Co_ParameterValue pv join T_Co_ParameterSet ps "
                                "using (ID_Co_ParameterSet) where ps.Name = '" + std::string(c.set) + "' and pv.Name = '" +
                                name + "'"),
                      1)
                << c.set << ":" << name;
        }
    }
}

// The parameters that the title fields of a text name: "{set:parameter|default}" and
// "{ [set:parameter unit]|}". A field without ':' or '|' gives an empty name.
std::vector<std::string> titleFields(const std::string& text) {
    std::vector<std::string> out;
    // The search goes on directly behind the opening brace and not behind the closing one, so a
    // brace inside a field is looked at as a field of its own.
    for (auto open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        auto close = text.find('}', open);
        // Without a closing brace the body is the rest of the text. The field still adds an entry
        // below, an empty one, and is not passed over in silence.
        std::string body = text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
        auto bar = body.find('|');
        // Keeps the part before the bar, which leaves out the default text. With no bar, substr
        // takes the whole body, and the check below turns the result into an empty name.
        std::string ref = body.substr(0, bar);
        // Brings both forms to the same shape. " [kv_fit:wavelength_led0 nm]" loses its leading
        // blank and bracket here, and the next line cuts at the blank before the unit, which
        // leaves "kv_fit:wavelength_led0". In the form without brackets there is nothing to
        // remove. A body of nothing but blanks and brackets becomes empty, since erase then runs
        // to the end.
        ref.erase(0, ref.find_first_not_of(" ["));
        ref = ref.substr(0, ref.find(' '));
        out.push_back(close == std::string::npos || bar == std::string::npos || ref.find(':') == std::string::npos ? ""
                                                                                                                  : ref);
    }
    return out;
}

TEST_F(SqlScriptDataTest, TitleFieldsNameExistingParameters) {
    // Holds "set:parameter" in the same spelling that titleFields returns, so one lookup checks
    // the set and the name together.
    std::set<std::string> params;
    for (const auto& r : db->rows("select ps.Name || ':' || pv.Name from T_Co_ParameterValue pv "
                                  "join T_Co_ParameterSet ps using (ID_Co_ParameterSet)"))
        params.insert(r[0]);
    int fields = 0;
    // Counts each field and looks up its reference. A malformed field has an empty reference,
    // which is never in the set because each entry there contains a ':', so it fails in the same
    // way as an unknown parameter.
    auto check = [&](const std::string& source, const std::string& text) {
        for (const auto& ref : titleFields(text)) {
            ++fields;
            EXPECT_TRUE(params.count(ref)) << source << ": " << text;
        }
    };
    // Short and long names are both checked, in the catalogue and in its three language tables. A
    // parameter that is renamed has to be renamed in all these texts too.
    for (const char* source : {"T_Co_ViewProperty", "DE_T_Co_ViewProperty", "EN_T_Co_ViewProperty",
                               "CN_T_Co_ViewProperty"})
        for (const auto& r : db->rows(std::string("select Name_short, Name_long from ") + source))
            for (const auto& text : r) check(source, text);
    for (const char* source : {"T_Co_ParameterValue", "DE_T_Co_ParameterValue", "CN_T_Co_ParameterValue"})
        for (const auto& text : db->column(std::string("select Name_extern from ") + source)) check(source, text);
    // Guards the test itself: if titleFields found nothing, no lookup would take place and the
    // loops above would pass without having checked anything.
    EXPECT_GT(fields, 5000);
    // Checks the splitter on its own with the bracket form, the plain form and a field without ':'
    // and '|', which gives the empty name.
    EXPECT_EQ(titleFields("LED 1{ [kv_fit:wavelength_led0 nm]|} {kv_fit:algaename0|class 1} {x}"),
              (std::vector<std::string>{"kv_fit:wavelength_led0", "kv_fit:algaename0", ""}));
}

// A template stores its parameters as a comma-separated list of plain names without their set.
// That is enough to find them because a name occurs once per unit type, which
// ParameterNamesAreUniquePerUnitType makes sure of.
TEST_F(SqlScriptDataTest, TemplatesListParametersOfTheirUnitType) {
    auto rows = db->rows("select t.Name, t.ID_Co_Unit, t.Text, t.Weight from T_Co_ParameterTemplate t");
    // Stops here if the number is wrong, as the smallest and largest list below would then say
    // little. The columns are used by position: r[0] name, r[1] unit type, r[2] parameter list,
    // r[3] weight.
    ASSERT_EQ(rows.size(), 27u);
    // The start values lie outside the expected range of 30 to 440, so the first template replaces
    // both.
    std::size_t smallest = 10000, largest = 0;
    for (const auto& r : rows) {
        EXPECT_EQ(r[3], "2000");
        // Built again for each template, since the names allowed are those of its own unit type. A
        // name known to another type alone counts as an error.
        std::set<std::string> known;
        for (const auto& n : db->column("select pv.Name from T_Co_ParameterValue pv join T_Co_ParameterSet ps "
                                        "using (ID_Co_ParameterSet) where ps.ID_Co_Unit = " + r[1]))
            known.insert(n);
        std::stringstream names(r[2]);
        std::size_t n = 0;
        // n is raised in the loop header and lives outside the loop, so afterwards it holds the
        // number of names in this template.
        for (std::string name; std::getline(names, name, ','); ++n) EXPECT_TRUE(known.count(name)) << r[0] << ": " << name;
        smallest = std::min(smallest, n);
        largest = std::max(largest, n);
    }
    // The exact length of the shortest and the longest list. A list cut off in the script, or one
    // split at the wrong character, would change one of these or bring up an unknown name above.
    EXPECT_EQ(smallest, 30u);
    EXPECT_EQ(largest, 440u);
    // The inner select sorts by id before the names are joined, so this also fixes the order of
    // the six templates of unit type 9.
    EXPECT_EQ(db->text("select group_concat(Name || '=' || Name_extern, ',') from (select Name, Name_extern from "
                       "T_Co_ParameterTemplate where ID_Co_Unit = 9 order by ID_Co_ParameterTemplate)"),
              "nqu_ys=Yellow substances,nqu_offs=All offsets,nqu_offsfp=All offsets and fingerprints,"
              "nqu_cpd=CPD fingerprints,nqu_fp=All fingerprints,nqu_fpwoys=All fingerprints w/o YS");
}

// Most checks here count the rows that break a rule and expect none, so they need no change when
// correct rows are added. Those with a number of their own, such as 8 sample channels per unit
// type or 54 raw-data columns, do.
TEST_F(SqlScriptDataTest, ViewPropertiesServeTheirLists) {
    // Twenty comment fields per unit type, the only rows of caller type 3.
    EXPECT_EQ(db->rows("select ID_Co_Unit, count(*) from T_Co_ViewProperty where CallerType = 3 "
                       "group by ID_Co_Unit having count(*) != 20 or sum(Name like 'comment%') != 20"),
              (std::vector<std::vector<std::string>>{}));
    // Counts the rows with a code outside the listed values or with a colour set. A new caller
    // type, list type or use level has to be added here first.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where CallerType not in (1, 3) or Type not in (1, 3) "
                        "or UseLevel not in (0, 1, 2) or ID_Co_DataType not in (2, 3, 4) or RGB is not null"),
              0);
    // Every unit type shows the measurement time, and every list it names is one of its lists.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where Name = 'DateTime' and DaObName = 'MeasurementList' "
                        "and ID_Co_Dimension = 1"),
              11);
    // The joining with || binds tighter than LIKE, so the whole pattern is put together first: for
    // mnd it is '%MNDList', which RawDataMNDList and ResultMNDList match. The type vq is spelled
    // out because its lists carry VEQTAL and not the short name. A row that breaks the rule comes
    // back with its list and unit type.
    EXPECT_EQ(db->rows("select distinct v.DaObName, u.Name from T_Co_ViewProperty v join T_Co_Unit u using (ID_Co_Unit) "
                       "where v.DaObName != 'MeasurementList' and v.DaObName not like '%' || "
                       "(case u.Name when 'vq' then 'VEQTAL' else upper(u.Name) end) || 'List'"),
              (std::vector<std::vector<std::string>>{}));
    // Output sources of the online analysers and relays that the IO configuration offers.
    for (const char* unit : {"6", "10", "12"})
        EXPECT_EQ(db->count(std::string("select count(*) from T_Co_ViewProperty where ID_Co_Unit = ") + unit +
                            " and CallerType = 1 and Name like 'sample\\_channel_' escape '\\'"),
                  8);
    // Two over all unit types together, not per type.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where Name = 'watchdog'"), 2);
    // The columns of the Nequira raw-data list that have texts under that list.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where DaObName = 'RawDataNQUList'"), 54);
    // All of these belong to the unit type wz, as the check of the list names above demands, and
    // make up 124 of its 212 view properties.
    EXPECT_EQ(db->count("select count(*) from T_Co_ViewProperty where DaObName = 'ResultWZList'"), 124);
}

// The IO outputs of the online analysers and the fish-tank monitor, and the default views, take
// their keys from the view properties of the unit type that data views see (caller bit 1).
TEST_F(SqlScriptDataTest, OutputSourcesAndDefaultViewColumnsHaveViewProperties) {
    // Builds the output names of an online analyser from its number of classes and detectors.
    // Names with a class number grow with the first argument, while trans and led run over 0 to 7
    // whatever the number of classes.
    auto keys = [](int classes, bool twoDetectors) {
        std::vector<std::string> k;
        for (const char* var : {"_f", "_f0", "_fm"})
            for (int i = 0; i < classes; ++i) k.push_back("conc" + std::to_string(i) + var);
        for (int i = 0; i < classes; ++i) k.push_back("genty" + std::to_string(i));
        for (int i = 0; i < 8; ++i) k.push_back("trans" + std::to_string(i));
        for (const char* n : {"conctotal", "concactive", "gentyaverage", "transaverage", "cellcounttotal", "channel",
                              "alarmtotal", "sampletemp"})
            k.push_back(n);
        for (const char* var : {"_f", "_f0", "_fm"})
            for (int i = 0; i < classes; ++i) k.push_back("cellcount" + std::to_string(i) + var);
        for (int i = 0; i < classes; ++i) k.push_back("alarm" + std::to_string(i));
        // With one detector the names are plain, as in "led0_f". With two, each gets a suffix, as
        // in "led0_f_det0" and "led0_f_det1", and the _trans variant is left out.
        for (const char* var : {"_f", "_f0", "_trans"}) {
            if (twoDetectors && std::string(var) == "_trans") continue;
            for (int d = 0; d < (twoDetectors ? 2 : 1); ++d)
                for (int i = 0; i < 8; ++i)
                    k.push_back("led" + std::to_string(i) + var + (twoDetectors ? "_det" + std::to_string(d) : ""));
        }
        return k;
    };
    // Unit types are given by id, as text for the query. A type may appear twice: 6 and 12 have
    // the generated names first and a short list with further columns later.
    const struct {
        const char* unit;
        std::vector<std::string> keys;
    } cases[] = {
        {"6", keys(8, false)},
        {"10", keys(12, true)},
        {"12", keys(12, true)},
        {"11", {"activity", "specificactivity", "toprowcoverage", "row0", "row7", "temperature", "flowrate", "heating",
                "heatingintegral", "opmode", "toxalarm", "hardwarestat", "flowalarm", "dooralarm", "levelalarm", "feeding",
                "comment0", "DateTime"}},
        {"1", {"conc7", "conctotal", "trans", "depth", "sampletemp", "cellcount7", "led0", "led7", "pressure", "templed",
               "tempsens"}},
        {"8", {"conc11", "cellcount11", "led0_det0", "led7_det1", "pressure", "depth", "sampletemp"}},
        {"2", {"comment0", "conc7_f", "gentyaverage", "transaverage", "trans7", "genty3"}},
        {"9", {"comment0", "conc11_f", "gentyaverage", "trans0", "genty4"}},
        {"12", {"datetime_shutter", "comment0"}},
        {"6", {"hardwareerror", "comment0"}},
        {"3", {"conc0", "conctotal", "turb", "depth", "longitude", "latitude", "cellcount0", "cellcounttotal"}},
        {"5", {"conc2", "reflect", "cellcount2", "longitude"}},
    };
    // 3 x 8 conc, 8 genty, 8 trans, 8 single names, 3 x 8 cellcount, 8 alarm and 3 x 8 led make
    // 104. The index relies on the generated lists staying at the front of the table.
    EXPECT_EQ(cases[0].keys.size(), 104u);
    // With 12 classes: 36 conc, 12 genty, 8 trans, 8 single names, 36 cellcount, 12 alarm, and 2
    // variants x 2 detectors x 8 led = 32, which makes 144.
    EXPECT_EQ(cases[1].keys.size(), 144u);
    // The query tests the lowest bit of CallerType and not the value 1, so comment0, whose caller
    // type is 3, is found as well. Expecting exactly one row also reports a name that is given
    // twice for a unit type.
    for (const auto& c : cases)
        for (const auto& key : c.keys)
            EXPECT_EQ(db->count(std::string("select count(*) from T_Co_ViewProperty where (CallerType & 1) = 1 and ") +
                                "ID_Co_Unit = " + c.unit + " and Name = '" + key + "'"),
                      1)
                << c.unit << ":" << key;
}

}  // namespace
