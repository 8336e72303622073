// The export road: the calculator manager, the export model with its result writers, the
// warehouse, and the protocol's header and data lines against their golden texts.

#include <fstream>
#include <map>
#include <sstream>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModel.h"
#include "services/ZynLanguageFormatter.h"
#include "support/ErrorText.h"
#include "tox/DlgVQExportModel.h"
#include "tox/ToxTestSupport.h"
#include "tox/VQMeasDataWarehouse.h"
#include "tox/VQMeasurementTypeTranslater.h"
#include "tox/VQProtocol.h"
#include "tox/VeqtalExportModel.h"

namespace toxtest {
namespace {

// Splits a protocol line at its tabs, keeping empty cells, so a line with n tabs gives n + 1
// cells: 186 tabs give the 187 cells the tests expect. An empty line gives no cell at all.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t')) out.push_back(cell);
    // getline reports nothing after a final tab, so the empty last cell is added by hand. "a\t"
    // gives "a" from the loop and "" from here.
    if (!line.empty() && line.back() == '\t') out.emplace_back();
    return out;
}

// Read in binary mode, so line ends and non-ASCII characters are compared byte for byte with what
// the protocol functions return. A file that cannot be opened gives an empty string.
std::string golden(const std::string& name) {
    std::ifstream in(std::string(QELPP_SOURCE_DIR) + "/tests/tox/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Decimal comma and digit grouping, as a German user locale has them.
struct GermanNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 means groups of three digits. With this facet 45000.5 would be
    // written "45.000,5".
    std::string do_grouping() const override { return "\3"; }
};

// Each test works on the base fixture's database at path through two routes: model's connection,
// used by the export code under test, and short-lived connections from db, which change rows
// behind it.
class ExportTest : public ToxTest {
protected:
    void SetUp() override {
        ToxTest::SetUp();
        model = std::make_unique<CZynModel>();
        ASSERT_TRUE(model->connect(path));
    }
    void TearDown() override {
        // The model lets go of its database connection before the base fixture tears down. Left to
        // the member's destructor, this would happen only afterwards.
        model.reset();
        ToxTest::TearDown();
    }
    // The title callback captures the fixture and calls the model when the protocol asks for a
    // title, so a source must not be used once TearDown has reset the model.
    VQProtocolSource source() {
        VQProtocolSource s;
        s.connection = model->getConnection();
        s.unitName = kVq;
        s.formatTitle = [this](const std::string& t, int i, double d) { return model->getFormattedTitle(t, i, d); };
        return s;
    }
    // An export model loaded to the measurement.
    std::unique_ptr<VeqtalExportModel> exportModel(double time = kToxTime) {
        auto m = std::make_unique<VeqtalExportModel>(model->getConnection());
        // The unit has to be loaded before a measurement can be; LoadLevels shows the refusals.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(m->load(kVq));
        EXPECT_TRUE(m->loadMessung(time));
        return m;
    }
    void exec(const std::string& sql) {
        auto c = db->connection();
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(c->execBound(sql, {}), 0) << c->getLastError();
        c->close();
    }

    // Export models and protocol sources are built on this model's connection, so it has to
    // outlive them.
    std::unique_ptr<CZynModel> model;
};

TEST_F(ExportTest, ManagerHandsOutTheFamilyCalculator) {
    // The manager is one shared instance, and the checks below follow its life: no database, an
    // empty path, a real path, then a change of path.
    VQ_CalcManager* manager = VQ_CalcManager::getInstance();
    // Before a database every name throws, naming the family's calculator.
    EXPECT_EQ(testsupport::errorText([&] { manager->getVQCalculator("std_init2"); }),
              "Der angeforderte VQCalculator konnten nicht gefunden werden: std_init1");
    manager->setDatabasePath("");
    EXPECT_EQ(manager->size(), 0u);
    manager->setDatabasePath(path);
    EXPECT_EQ(manager->size(), 28u);
    VQCalculator* ref = manager->getVQCalculator("std_ref2_1");
    EXPECT_EQ(ref->getMeasurementType(), "std_ref2_1");
    // One calculator object serves the whole family and takes on the type last asked for. Asking
    // for std_ref1_0 therefore changes what the pointer fetched for std_ref2_1 reports; a caller
    // holding two types of one family holds the same object twice.
    EXPECT_EQ(manager->getVQCalculator("std_ref1_0"), ref);
    EXPECT_EQ(ref->getMeasurementType(), "std_ref1_0");
    // The whole dilution series shares the calculator class of probe_verd1_0, and the type name
    // tells which dilution and which of the pair is meant.
    EXPECT_EQ(dynamic_cast<VQCalculator_probe_verd1_0*>(manager->getVQCalculator("probe_verd24_1"))->getMeasurementType(),
              "probe_verd24_1");
    // A name that fits no family appears in the error as it was given, unlike std_init2 above,
    // which was reported as std_init1. The beginning of a family name, "std_re", is not enough.
    for (const char* name : {"std_re", "nothing"}) {
        EXPECT_EQ(testsupport::errorText([&] { manager->getVQCalculator(name); }),
                  std::string("Der angeforderte VQCalculator konnten nicht gefunden werden: ") + name);
    }
    // Another database keeps the calculators' type names.
    const std::string other = tmp.file("other.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(other));
    manager->setDatabasePath(other);
    EXPECT_EQ(manager->getDatabasePath(), other);
    // The objects survive the change of path, so pointers handed out earlier stay usable and now
    // point to the new database.
    EXPECT_EQ(ref->getMeasurementType(), "std_ref1_0");
    EXPECT_EQ(ref->getDatabasePath(), other);
}

// The export road calculates without writing, from the values stored in the result row.
TEST_F(ExportTest, DataObjectsPerMeasurementType) {
    db->workedTox();
    recalculateAll();
    {
        auto c = db->connection();  // a changed analyser yield shows only on the export road
        // With the control mean of 0.5, a yield of 0.375 is an inhibition of (0.5 - 0.375) / 0.5 =
        // 25 %, and 0.25 is one of 50 %. The export must show 50 while the result row keeps the 25
        // stored by recalculateAll.
        ASSERT_EQ(c->execBound("update T_Result_MND set genty0 = 0.25 where genty0 = 0.375", {}), 0);
        c->close();
    }
    auto m = exportModel();
    auto ref = m->getDaObForMeasurementType("std_ref1_0");
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->getRowCount(), 1);
    EXPECT_DOUBLE_EQ(ref->getAsDouble(0, "Hemmung"), 50.0);
    EXPECT_TRUE(ref->getAsBool(0, "IsValid", false));
    EXPECT_EQ(ref->getAsDouble(0, "UntersuchungsdatumVQ"), kToxTime);
    EXPECT_EQ(ref->getAsString(0, "Comment0"), "Lake Tennholt");
    EXPECT_DOUBLE_EQ(db->resultRow()->getAsDouble(0, "std_ref1_0_inhib"), 25.0);  // not written

    auto pair = m->getDaObForMeasurementType("probe_verd4_1");
    ASSERT_NE(pair, nullptr);
    // The mean of 25 and 12.5. The 25 of the pair's first measurement comes from the result row;
    // its yield was also 0.375 and was changed above, so calculating it afresh would give 50 and a
    // mean of 31.25.
    EXPECT_DOUBLE_EQ(pair->getAsDouble(0, "Hemmung_mittel"), 18.75);
    EXPECT_EQ(pair->getAsString(0, "GWert"), "4");
    EXPECT_TRUE(pair->isNull(0, "AlgenVolumen"));
    // A type without mapped measurements has no rows.
    auto none = m->getDaObForMeasurementType("probe_verd24_0");
    ASSERT_NE(none, nullptr);
    // No measurements still means a table with all its columns, not a null pointer. Null is the
    // answer when no measurement has been loaded, as LoadLevels checks.
    EXPECT_EQ(none->getRowCount(), 0);
    EXPECT_EQ(none->getColCount(), 32);
}

// The model moves through three levels: 0 when new, 200 after load, 300 after loadMessung. Each
// call is made at a level that suits it and at one that does not; a refused call returns false,
// null or an empty list, logs the level it expected and leaves the state alone.
TEST_F(ExportTest, LoadLevels) {
    db->workedTox();
    VeqtalExportModel m(model->getConnection());
    // 999999 stands for "no measurement loaded" and is what callers see until loadMessung
    // succeeds.
    EXPECT_EQ(m.getMeasurementDateTime(), 999999.0);
    LogCapture log;
    EXPECT_FALSE(m.loadMessung(kToxTime));
    EXPECT_EQ(m.getDaObVQResultList(), nullptr);
    ASSERT_TRUE(m.load(kVq));
    EXPECT_FALSE(m.load("other"));
    EXPECT_EQ(m.getUnitName(), kVq);
    EXPECT_EQ(m.getMessungDaten(), std::vector<double>{kToxTime});
    EXPECT_EQ(m.getProbenNamen(kToxTime), "Sample 7");
    EXPECT_EQ(m.getProbenNamen(kToxTime + 1), "");
    EXPECT_EQ(m.getDaObForMeasurementType("std_ctr1"), nullptr);
    ASSERT_TRUE(m.loadMessung(kToxTime));
    // The list of measurement times is given only between the two loads; once a measurement is
    // chosen it comes back empty.
    EXPECT_TRUE(m.getMessungDaten().empty());
    // A loaded measurement cannot be exchanged for another one. Choosing again takes a new export
    // model, which is why ExportDialogModel makes one for each case.
    EXPECT_FALSE(m.loadMessung(kToxTime + 1));
    EXPECT_EQ(m.getMeasurementDateTime(), kToxTime);
    const std::string text = log.text();
    for (const char* line : {"LoadLevel 'VQ_LS_LOADED' erwartet; LoadLevel: 0",
                             "LoadLevel 'VQ_LS_MLOADED' erwartet; LoadLevel: 0",
                             "LoadLevel 'VQ_LS_UNLOADED' erwartet; LoadLevel: 200",
                             "LoadLevel 'VQ_LS_MLOADED' erwartet; LoadLevel: 200",
                             "LoadLevel 'VQ_LS_LOADED' erwartet; LoadLevel: 300"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// The writers copy exactly the values of their type's list into the export columns.
TEST_F(ExportTest, ResultWriters) {
    struct Case {
        const char* type;
        std::vector<const char*> filled;  // the export columns the type fills
    };
    const Case cases[] = {
        {"std_init2", {"Conc", "Trans", "Genty", "AlgenVolumen"}},
        {"std_ctr1", {"Conc", "Genty"}},
        {"std_ctr2", {"Conc", "Genty", "Genty_mittel", "Genty_diff"}},
        {"std_ref2_1", {"Conc", "Genty", "Trans", "Hemmung", "Hemmung_mittel", "Genty_diff"}},
        {"probe_init1", {"Conc", "Trans", "Genty"}},
        {"probe_init2", {"Conc", "Trans"}},
        {"probe_verd16_0", {"Conc", "Trans", "Genty", "Hemmung"}},
        {"probe_verd16_1", {"Conc", "Trans", "Genty", "Hemmung", "Hemmung_mittel", "Genty_diff", "GWert"}},
    };
    // Checked in full for each type, so a writer that fills a column outside its list fails just
    // as one that leaves out a listed column does.
    const char* all[] = {"AlgenVolumen", "Conc", "Trans", "Genty", "Genty_diff", "Genty_mittel",
                         "Hemmung", "Hemmung_mittel", "GWert"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Every value name any type has, each with its own number.
        ParamSet results;
        double n = 1.0;
        const std::string t = c.type;
        // Values shared by a pair are named after the type without its last part: std_ref2_1 gives
        // std_ref2result_inhib_average. The controls have no such part to cut, since std_ctr2
        // would be shortened to "std", so their family is set by hand.
        const std::string family = t.starts_with("std_ctr") ? "std_ctr" : t.substr(0, t.rfind('_'));
        for (const char* q : {"_conc", "_trans", "_genty", "_inhib", "_algaevolume", "_incub"}) {
            results.set(t + q, Variant(n++));
        }
        for (const char* q : {"result_genty_average", "result_genty_diff", "result_inhib_average", "result_gvalue"}) {
            results.set(family + q, Variant(n++));
        }
        auto daOb = VeqtalExportModel::createExportDaOb();
        // The return value is the index of the row added: 0 here, 1 for the empty result set
        // below, and -1 for an unknown type.
        ASSERT_EQ(VeqtalExportModel::appendResultData(t, *daOb, results), 0);
        for (const char* column : all) {
            const bool filled = std::find_if(c.filled.begin(), c.filled.end(), [&](const char* f) {
                                    return std::string(f) == column;
                                }) != c.filled.end();
            EXPECT_EQ(!daOb->isNull(0, column), filled) << column;
        }
        // An empty result set: one more row, all null, one warning per value of the list.
        LogCapture log;
        EXPECT_EQ(VeqtalExportModel::appendResultData(t, *daOb, ParamSet()), 1);
        std::string text = log.text();
        std::size_t warnings = 0;
        for (std::size_t p = text.find("Parameter konnte nicht gefunden werden: "); p != std::string::npos;
             p = text.find("Parameter konnte nicht gefunden werden: ", p + 1)) {
            ++warnings;
        }
        // Counts one warning for each listed column, so a writer must go on after the first value
        // it cannot find.
        EXPECT_EQ(warnings, c.filled.size());
        EXPECT_NE(text.find("MAKRO: IMP_FKT_APPEND_RD_VQ(" + t + "_conc"), std::string::npos);
    }
    auto daOb = VeqtalExportModel::createExportDaOb();
    // Type names are matched with their case. An unknown one adds no row, so the table stays
    // empty.
    EXPECT_EQ(VeqtalExportModel::appendResultData("STD_CTR1", *daOb, ParamSet()), -1);
    EXPECT_EQ(daOb->getRowCount(), 0);
}

TEST_F(ExportTest, WarehouseReadsTheFirstRow) {
    db->workedTox();
    recalculateAll();
    auto m = exportModel();
    VQMeasDataWarehouse warehouse;
    EXPECT_TRUE(warehouse.getAsVar("std_ctr2", "Conc").isNull());  // no model yet
    // The warehouse is given a plain pointer. The export model is declared before it and so is
    // destroyed after it.
    warehouse.setExportModel(m.get());
    // The mean of the two control yields, (0.55 + 0.45) / 2.
    EXPECT_EQ(warehouse.getAsVar("std_ctr2", "Genty_mittel").getAsDouble(), 0.5);
    DataTable* cached = warehouse.getDaObMap("std_ctr2");
    // The same pointer twice shows that the table of a type is built once and then kept.
    EXPECT_EQ(warehouse.getDaObMap("std_ctr2"), cached);
    EXPECT_TRUE(warehouse.getAsVar("probe_verd1_0", "Conc").isNull());  // no rows
    // An unknown column reads as null, just like a type without rows, so a caller cannot tell the
    // two apart by the value.
    EXPECT_TRUE(warehouse.getAsVar("std_ctr2", "Nothing").isNull());
}

TEST_F(ExportTest, GoldenHeaderLines) {
    db->workedTox();
    const std::string english = vqProtocolHeader(source(), kToxTime);
    EXPECT_EQ(cells(english).size(), 187u);
    EXPECT_EQ(english, golden("header_en.txt"));

    // The database's catalogue in German and the German resources.
    exec("update T_Co_ViewProperty set Name_short = (select d.Name_short from DE_T_Co_ViewProperty d"
         " where d.ID_Co_ViewProperty = T_Co_ViewProperty.ID_Co_ViewProperty) where ID_Co_ViewProperty in"
         " (select ID_Co_ViewProperty from DE_T_Co_ViewProperty)");
    // The closing condition keeps the update to rows that have a German counterpart; for the
    // others the inner select would find nothing and set the name to null.
    exec("update T_Co_ParameterValue set Name_extern = (select d.Name_extern from DE_T_Co_ParameterValue d"
         " where d.ID_Co_ParameterValue = T_Co_ParameterValue.ID_Co_ParameterValue) where ID_Co_ParameterValue in"
         " (select ID_Co_ParameterValue from DE_T_Co_ParameterValue)");
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    EXPECT_EQ(vqProtocolHeader(source(), kToxTime), golden("header_de.txt"));
    // The formatter is shared by the whole process, so the language is set back for the tests that
    // follow. The check above is an EXPECT so that this line is reached even when it fails.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

// The header is whole or empty; the first missing title ends it with one warning.
TEST_F(ExportTest, HeaderFailures) {
    db->workedTox();
    struct Case {
        const char* sql;
        const char* warning;
    };
    const Case cases[] = {
        {"delete from T_Co_ViewProperty where Name = 'comment19' and ID_Co_Unit = 4",
         "Eintrag in 'ViewPropertyList' konnte nicht gefunden werden:19"},
        {"delete from T_Co_ViewProperty where Name = 'std_init1_conc' and ID_Co_Unit = 4",
         "Feld konnte in 'ViewPropertyList' nicht gefunden werden.std_init1_conc"},
    };
    // The deletions add up, so the order of the cases matters. In the second one both titles are
    // gone, and the warning names std_init1_conc because that title is looked up before comment19.
    // The other way round, the comment19 warning would not appear.
    for (const Case& c : cases) {
        exec(c.sql);
        LogCapture log;
        EXPECT_EQ(vqProtocolHeader(source(), kToxTime), "");
        EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
    }
    EXPECT_EQ(vqProtocolHeader(source(), kToxTime + 7.0), "") << "a date without a parameter set";
}

TEST_F(ExportTest, GoldenDataLine) {
    // The two extra values are ones a user enters; they come out in cells 5 and 12.
    db->workedTox({{"std_init1_algaevolume", Variant(150.0)}, {"std_ctr1_incub", Variant(3600.0)}});
    recalculateAll();
    // The numbers are written in the classic format whatever the user's locale.
    NumberFormats::setUserLocale(std::locale(std::locale::classic(), new GermanNumbers));
    const std::string line = vqProtocolDataLine(source(), kToxTime);
    // Set back before the first ASSERT, which could leave the test with the German format still in
    // force.
    NumberFormats::setUserLocale(std::locale::classic());
    const std::vector<std::string> got = cells(line);
    ASSERT_EQ(got.size(), 187u) << line;

    // Keyed by cell number, counted from 1; a cell without an entry must be empty. The pair
    // differences are percentages of the larger yield: cell 16 is (0.55 - 0.45) / 0.55 = 18.18 %,
    // and cell 40 is (0.3 - 0.25) / 0.3 = 16.67 %.
    std::map<int, std::string> expected = {
        {1, "45000.5"},   {2, "101"},    {3, "88"},     {4, "0.61"},   {5, "150"},     {6, "99.5"},
        {7, "87.5"},      {8, "0.62"},   {10, "100"},   {11, "0.55"},  {12, "3600"},   {13, "98"},
        {14, "0.45"},     {15, "0.5"},   {16, "18.1818181818182"},     {18, "97"},     {19, "0.375"},
        {20, "92"},       {21, "25"},    {23, "96"},    {24, "0.4375"}, {25, "93"},    {26, "12.5"},
        {27, "18.75"},    {28, "14.2857142857143"},     {30, "95"},    {31, "0.25"},   {32, "94"},
        {33, "50"},       {35, "94"},    {36, "0.3"},   {37, "95"},    {38, "40"},     {39, "45"},
        {40, "16.6666666666667"},        {42, "12.5"},  {43, "75"},    {44, "0.5"},    {45, "11"},
        {46, "76"},       {164, "12"},   {165, "100"},  {166, "44927"}, {167, "Lake Tennholt"},
        {177, "Sample 7"}, {187, "MND-01-02"}};
    // Dilution 4 (rows 86 to 98) and dilution 12 (rows 125 to 137).
    const char* d4[] = {"20", "0.375", "80", "25", "", "21", "0.4375", "81", "12.5", "18.75", "14.2857142857143", "4", ""};
    const char* d12[] = {"22", "0.5", "82", "0", "", "23", "0.5", "83", "0", "0", "0", "12", ""};
    for (int k = 0; k < 13; ++k) {
        // An empty text adds no entry, so that cell is expected to be empty. The text "0" is not
        // empty and is expected as a written zero.
        if (*d4[k]) expected[86 + k] = d4[k];
        if (*d12[k]) expected[125 + k] = d12[k];
    }
    // Goes through all cells, not just the expected ones, so a value that slips into a
    // neighbouring cell is found too.
    for (int i = 1; i <= 187; ++i) {
        auto it = expected.find(i);
        EXPECT_EQ(got[static_cast<std::size_t>(i - 1)], it == expected.end() ? "" : it->second) << "cell " << i;
    }
}

TEST_F(ExportTest, DataLineNeedsTheParameters) {
    // This parameter set holds hmax but not hmaxdatetime. One absent parameter leaves the whole
    // line empty rather than one cell.
    db->parameterSet(kSetTime, {{"hmax", Variant("100")}});
    db->toxTest(kToxTime, kSetTime, workedExample());
    LogCapture log;
    EXPECT_EQ(vqProtocolDataLine(source(), kToxTime), "");
    EXPECT_NE(log.text().find("Parameter 'hmaxdatetime' konnte nicht gefunden werden.'"), std::string::npos);
    // Only a leading "VQ-" is exchanged for "MND-". "VQ" without the hyphen and "Lab-VQ-1" with it
    // further in stay as they are.
    EXPECT_EQ(vqProtocolDevice("VQ-03-07"), "MND-03-07");
    for (const char* same : {"MND-03-07", "VQ", "Lab-VQ-1"}) EXPECT_EQ(vqProtocolDevice(same), same);
}

TEST_F(ExportTest, ExportDialogModel) {
    db->workedTox();
    // A second measurement without a sample name, so its entry in the list ends after the
    // separator.
    db->toxTest(kToxTime + 1.0, kSetTime, {{"std_init1", 0.6, 1, 1}});
    struct Case {
        int choose;
        int button;
        int result;
        double loaded;  // the measurement loaded into the model (999999: none)
    };
    // Choosing an entry loads its measurement at once, and the button only decides the result. OK
    // without a choice therefore counts as Cancel, while Cancel after a choice leaves that
    // measurement loaded.
    for (const Case& c : {Case{-1, DlgVQExportModel::IdOk, DlgVQExportModel::IdCancel, 999999.0},
                          Case{1, DlgVQExportModel::IdCancel, DlgVQExportModel::IdCancel, kToxTime + 1.0},
                          Case{0, DlgVQExportModel::IdOk, DlgVQExportModel::IdOk, kToxTime}}) {
        VeqtalExportModel m(model->getConnection());
        ASSERT_TRUE(m.load(kVq));
        DlgVQExportModel dialog(m);
        dialog.init();
        ASSERT_EQ(dialog.entries().size(), 2u);
        EXPECT_TRUE(dialog.entries()[0].ends_with(" - Sample 7")) << dialog.entries()[0];
        EXPECT_TRUE(dialog.entries()[1].ends_with(" - ")) << dialog.entries()[1];
        dialog.select(c.choose);
        EXPECT_EQ(dialog.finish(c.button), c.result);
        EXPECT_EQ(m.getMeasurementDateTime(), c.loaded);
    }
}

TEST_F(ExportTest, MeasurementTypeTexts) {
    // Starts from a new database handler, whatever earlier tests left in the shared one.
    ZynDBHandler::destroyInstance();
    VQMeasurementTypeTranslater* t = VQMeasurementTypeTranslater::getInstance();
    // The letter picks the text: 'k' the short one, 'l' the long one, 'd' the description. A
    // leading "i_" asks for the incubation of the type that follows it.
    EXPECT_EQ(t->getText("std_ref1_0", 'k'), "Ref. toxin low A");
    EXPECT_EQ(t->getText("i_std_ctr1", 'l'), "Incubation M4 water A");
    EXPECT_EQ(t->getText("i_std_ctr1", 'k'), "Inc. M4 water A");
    EXPECT_EQ(t->getText("probe_verd12_1", 'd'), "Second measurement of sample G12 (dilution factor 1:12)");
    // A name that cannot be translated comes back whole, including its "i_", so the user still
    // sees something that identifies the step.
    for (const char* unknown : {"i_nothing", "i_"}) EXPECT_EQ(t->getText(unknown, 'k'), unknown);
    EXPECT_EQ(t->getText("std_ctr1", 'x'), "std_ctr1");
    // The next getInstance then builds a new translater under the German setting. The old pointer
    // is dead from here until t is assigned again.
    VQMeasurementTypeTranslater::destroyInstance();

    // In German the texts are the German ones, though the reference database still holds its
    // catalogue in English.
    SQLiteDBFacade::getInstance()->setLanguage("Deutsch");
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    t = VQMeasurementTypeTranslater::getInstance();
    EXPECT_EQ(t->getText("std_init1", 'k'), "Algenvolbest. 1");
    EXPECT_EQ(t->getText("i_std_ctr1", 'l'), "Inkubation M4 Wasser A");
    EXPECT_TRUE(t->getText("std_init1", 'd').starts_with("Vorversuch zur Berechnung")) << t->getText("std_init1", 'd');
    EXPECT_EQ(t->getText("probe_verd12_1", 'k'), "Probe G12 B");
    auto reference = SQLiteDBFacade::getInstance()->getDataTable("CurrentLanguageList");
    ASSERT_TRUE(reference->load(ZynDBHandler::getInstance()->getDefaultConnection()));
    // Shows that the German texts above do not come from a reference database that had itself been
    // switched to German.
    EXPECT_NE(reference->getAsString(0, "Value", ""), "Deutsch");
    // The table was loaded over the handler's default connection, so it is released before the
    // handler is destroyed below.
    reference.reset();
    // Both language settings go back to English before the shared instances are dropped, so that
    // whichever test creates them next does so in English.
    SQLiteDBFacade::getInstance()->setLanguage("English");
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    VQMeasurementTypeTranslater::destroyInstance();
    ZynDBHandler::destroyInstance();
}

}  // namespace
}  // namespace toxtest
