/*
 * Checks how parameter sets are read, copied, carried to another database and used in an export,
 * against the file the fixture seeds with sets S1 and S2 of "KV-1". Models are connected first and
 * loaded second; what they write is then read back with plain SQL, so a fault in the model's own
 * reading cannot hide one in its writing. The export tests build containers over loaded
 * measurement models and compare cells, titles and log lines. The last two tests need no database
 * and check the static tables by device and unit type.
 */
#include <gtest/gtest.h>

#include "DBCommon/YXOLiteException.h"
#include "MeasurementTestSupport.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynExportContainer.h"
#include "model/ZynModelParameterTransfer.h"
#include "model/ZynParameterModel.h"
#include "support/ErrorText.h"

namespace {

using modeltest::kDay;
using modeltest::LogCapture;

class ParameterModelTest : public modeltest::MeasurementModelTest {
protected:
    // The model comes back connected but with no unit loaded, so the caller has to load one before
    // asking for sets or values.
    std::unique_ptr<ZynParameterModel> parameters(const std::string& file) {
        auto m = std::make_unique<ZynParameterModel>();
        EXPECT_TRUE(m->connect(file));
        return m;
    }
    // Looks the set up by its date alone, without the unit, so it suits only dates that one unit
    // in the file uses. The result is "" when the set or the value is absent.
    std::string value(const std::string& file, double setTime, const std::string& name) {
        return scalar(file,
                      "select pv.Value from T_ParameterValue pv, T_ParameterSet ps, T_Co_ParameterValue pvco where"
                      " pv.ID_ParameterSet = ps.ID_ParameterSet and pv.ID_Co_ParameterValue = pvco.ID_Co_ParameterValue"
                      " and ps.DateTime = ? and pvco.Name = ?",
                      {Variant(setTime), Variant(name)});
    }
};

TEST_F(ParameterModelTest, ReadsTheSetsOfAUnitAndExpandsTitles) {
    // Has to exist before the models do their work, since it replaces the logger and only catches
    // what is written while it lives.
    LogCapture log;
    auto m = parameters(path);
    EXPECT_FALSE(m->load(std::string("none")));
    EXPECT_TRUE(m->load(std::string("kv")));  // a template unit
    ASSERT_TRUE(m->load(std::string("KV-1")));
    EXPECT_EQ(m->getCoUnitName(), "kv");
    EXPECT_EQ(m->getLatestParameterSetTime(), s.S2);
    EXPECT_EQ(m->getDaObParameterSetList()->getRowCount(), 2);
    EXPECT_GT(m->getDaObCoParameterSetList()->getRowCount(), 5);
    EXPECT_NE(m->getDaObCoParameterTemplateList(), nullptr);
    EXPECT_GT(m->getDaObCoParameterValueList("kv_fit", 0)->getRowCount(), 10);
    // Without a date every field shows its default, without decoration.
    EXPECT_EQ(m->getFormattedTitle("LED 1{ [kv_fit:wavelength_led0 nm]|}", -1), "LED 1");
    EXPECT_NE(log.text().find("Model nicht initialisiert"), std::string::npos);
    // The date moves; an empty name keeps the unit.
    ASSERT_TRUE(m->load(s.S1, ""));
    EXPECT_EQ(m->getUnitName(), "KV-1");
    // Three values, because S1 was seeded with algaename0, wavelength_led0 and conc0_dim only.
    EXPECT_EQ(m->getDaObParameterValueList("", 0)->getRowCount(), 3);
    // The field has a value now, so the text around it inside the braces, " [" and " nm]", is
    // kept.
    EXPECT_EQ(m->getFormattedTitle("Stellwert LED 1{ [kv_fit:wavelength_led0 nm]|}", -1), "Stellwert LED 1 [470 nm]");
    // S1 has no algaename1, so the text after the bar is used.
    EXPECT_EQ(m->getFormattedTitle("Alarm for {kv_fit:algaename1|class 2}", -1), "Alarm for class 2");
    ASSERT_TRUE(m->load(s.S2, "KV-1"));
    // The value of algaename1 in S2 is itself a field text. It is put in as it stands and not
    // expanded again; a second pass would give "Greens!".
    EXPECT_EQ(m->getFormattedTitle("{kv_fit:algaename1|x}!", -1), "{kv_fit:algaename0|loop}!");
    EXPECT_FALSE(m->load(s.S1, "none"));
    EXPECT_EQ(m->getDateTime(), s.S1);  // stored even when the unit is not found
    EXPECT_FALSE(m->setUnit("KV-1"));
    // After the failed load the values of the set read before must not show through.
    EXPECT_TRUE(m->getParam("algaename0", false).isNull());
    EXPECT_EQ(m->getParamSet().size(), 0u);
    ZynParameterModel unconnected;
    EXPECT_EQ(testsupport::errorText([&] { unconnected.load(std::string("KV-1")); }),
              "Model wurde vor einen Datenbankverbindung geladen.");
}

TEST_F(ParameterModelTest, CopiesASetWithOrWithoutItsValues) {
    auto m = parameters(path);
    ASSERT_TRUE(m->load(s.S1, "KV-1"));
    // The flag false takes the values along, true leaves them out. The result is the date of the
    // new set, or 999999.0 when no copy was made.
    const double copy = m->createCopy("Copy", false);
    ASSERT_NE(copy, 999999.0);
    EXPECT_GT(copy, s.S2);
    EXPECT_EQ(value(path, copy, "wavelength_led0"), "470");
    // S1 is marked original and named "Factory"; the copy has the mark 0 and the name passed in.
    EXPECT_EQ(scalar(path, "select IsOrig || Name from T_ParameterSet where DateTime = ?", {Variant(copy)}), "0Copy");
    // A second copy in the same second would take the same date: the unit's sets stay unique.
    auto c = open(path);
    // Moves the first copy back by one day to free its date. From here on the variable copy no
    // longer names a stored set.
    ASSERT_EQ(c->execBound("update T_ParameterSet set DateTime = DateTime - 1 where DateTime = ?", {Variant(copy)}), 0);
    c->close();
    const double empty = m->createCopy("", true);
    ASSERT_NE(empty, 999999.0);
    // A count of 0 would also result if the set were missing; the next query, which gives ""
    // without a row, proves that it is there.
    EXPECT_EQ(count(path, "select * from T_ParameterValue pv, T_ParameterSet ps where pv.ID_ParameterSet ="
                          " ps.ID_ParameterSet and ps.DateTime = ?",
                    {Variant(empty)}),
              0);
    EXPECT_EQ(scalar(path, "select Name is null from T_ParameterSet where DateTime = ?", {Variant(empty)}), "1");
    ZynParameterModel notLoaded;
    EXPECT_EQ(notLoaded.createCopy("x", false), 999999.0);
}

TEST_F(ParameterModelTest, TransferWritesTheSetIntoAnotherDatabase) {
    LogCapture log;
    const std::string target = newDatabase("target.qdb");
    CZynModelParameterTransfer transfer;
    auto source = parameters(path);
    auto probe = parameters(target);
    // Asked before anything is written: the fresh target does not know "KV-1" yet. The same probe
    // is asked again after the commit and has to see the new sets.
    EXPECT_FALSE(transfer.existsInTarget("KV-1", 0.0, probe.get()));

    CZynImportModel writer;
    ASSERT_TRUE(writer.connect(target));
    ASSERT_TRUE(writer.begin());
    // The newest set (S2, no name) under its own date; the unit arrives with its type.
    ASSERT_TRUE(transfer.transferParameterSet("KV-1", 0.0, source.get(), &writer));
    ASSERT_TRUE(transfer.transferParameterSet("KV-1", s.S1, source.get(), &writer));
    // The refused transfers leave the open transaction usable: the two sets written before them
    // still arrive with the commit.
    EXPECT_FALSE(transfer.transferParameterSet("KV-1", kDay + 3, source.get(), &writer));  // no such set
    EXPECT_FALSE(transfer.transferParameterSet("KV-1", 0.0, nullptr, &writer));
    writer.commit();
    EXPECT_EQ(scalar(target, "select cou.Name from T_Unit u, T_Co_Unit cou where u.ID_Co_Unit = cou.ID_Co_Unit"
                             " and u.Name = 'KV-1'"),
              "kv");
    EXPECT_EQ(value(target, s.S2, "algaename0"), "Greens");
    EXPECT_EQ(value(target, s.S1, "wavelength_led0"), "470");
    // Asked with "is null" because joining a null name to IsOrig would give null as a whole.
    EXPECT_EQ(scalar(target, "select Name is null from T_ParameterSet where DateTime = ?", {Variant(s.S2)}), "1");
    // Name and original mark both travel unchanged, unlike in createCopy, which clears the mark.
    EXPECT_EQ(scalar(target, "select Name || IsOrig from T_ParameterSet where DateTime = ?", {Variant(s.S1)}),
              "Factory1");
    EXPECT_TRUE(transfer.existsInTarget("KV-1", s.S1, probe.get()));
    // The date has to match exactly: S1 is midnight, and noon of the same day is no set.
    EXPECT_FALSE(transfer.existsInTarget("KV-1", s.S1 + 0.5, probe.get()));
    EXPECT_FALSE(transfer.existsInTarget("KV-2", 0.0, probe.get()));
}

TEST_F(ParameterModelTest, FactoryConnectsOrReportsTheFailure) {
    CZynDBModelFactory factory;
    // An arbitrary start value, which shows whether a successful call writes to the variable.
    int error = 7;
    auto model = factory.createParameterModel(path, error);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(error, 7);  // untouched on success
    // The cast to a reference throws if the factory returns another kind of model, so the test
    // fails rather than reading a null pointer.
    EXPECT_EQ(dynamic_cast<ZynParameterModel&>(*model).getStatus(), 20000);
    auto importer = factory.createImportModel(path, error);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->getStatus(), 20000);
    EXPECT_EQ(error, 7);
    EXPECT_NE(factory.createParameterTransfer(), nullptr);
    const std::string foreign = tmp.file("foreign.txt");
    // An existing file that is no database and, further down, a path without a file have to give
    // the same result: no model and error 1. The variable is reset in between so that each call
    // has to set it itself.
    writeFile(foreign, "no database");
    error = 0;
    EXPECT_EQ(factory.createParameterModel(foreign, error), nullptr);
    EXPECT_EQ(error, 1);
    error = 0;
    EXPECT_EQ(factory.createImportModel(tmp.file("missing.qdb"), error), nullptr);
    EXPECT_EQ(error, 1);
}

TEST_F(ParameterModelTest, ExportContainerHoldsTheResultsOfTheRange) {
    LogCapture log;
    auto model = loaded();
    ZynExportContainer c("out.kmz", model.get(), 3);
    ASSERT_EQ(c.getRowCount(), 5u);
    ASSERT_EQ(c.getColCount(), 9u);
    EXPECT_EQ(c.getFilePath(), "out.kmz");
    EXPECT_EQ(c.getDeviceType(), "kv");
    EXPECT_EQ(c.getDeviceTypeText(), "Kavrelscope");
    EXPECT_EQ(c.getUnitName(), "KV-1");
    std::string text;
    ASSERT_TRUE(c.getTecColTitle(2, text));
    EXPECT_EQ(text, "conc0");
    ASSERT_TRUE(c.getColTitle(2, text));
    // Title and dimension come from S2, the latest set; S1 would give "Diatoms" and an empty
    // dimension.
    EXPECT_EQ(text, "Greens");
    ASSERT_TRUE(c.getColDimension(2, text));
    EXPECT_EQ(text, "mg/m3");
    text = "kept";
    // Valid columns are 0 to 8. On failure the output argument keeps its content.
    EXPECT_FALSE(c.getColTitle(9, text));
    EXPECT_EQ(text, "kept");
    // B1 has no result row: its time is there, the other cells are null.
    double d = 0;
    bool isNull = false;
    ASSERT_TRUE(c.getAsDbl(4, 0, d));
    EXPECT_EQ(d, s.B1);
    ASSERT_TRUE(c.isFieldNull(4, 2, isNull));
    EXPECT_TRUE(isNull);
    EXPECT_FALSE(c.getAsDbl(4, 2, d));
    ASSERT_TRUE(c.getAsStr(0, 2, text));
    EXPECT_EQ(text, "5");
    ASSERT_TRUE(c.getAsDateString(0, 0, text, "%Y-%m-%d %H:%M:%S"));
    // Day 45001 counts from 1899-12-30, which gives 2023-03-16.
    EXPECT_EQ(text, "2023-03-16 10:00:00");
    EXPECT_FALSE(c.getAsDateString(5, 0, text, ""));

    // Dates outside 1970 ... 2038 are clamped.
    auto far = connected();
    // The wide range takes in both measurements of "KV-3": day 20000.5 lies in 1954 and day 60000
    // in 2064, one on each side of the limits.
    ASSERT_EQ(far->load("kv", "KV-3", 0.0, 99999.0, false), 2);
    ZynExportContainer clamped("far.kmz", far.get(), 3);
    ASSERT_TRUE(clamped.getAsDateString(0, 0, text, "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(text, "1970-01-01 00:00:00");
    ASSERT_TRUE(clamped.getAsDateString(1, 0, text, "%Y-%m-%d %H:%M:%S"));
    EXPECT_EQ(text, "2038-01-01 00:00:00");

    // Other unit types give an empty container.
    CZynModel other;
    ASSERT_TRUE(other.connect(path));
    // Only the type is set and nothing is loaded. The container is empty although device type 1 is
    // asked for, so the type of the model decides.
    other.setUnitType("mnd");
    ZynExportContainer empty("x.kmz", &other, 1);
    EXPECT_EQ(empty.getRowCount(), 0u);
    EXPECT_EQ(empty.getColCount(), 0u);
    const std::string lines = log.text();
    EXPECT_NE(lines.find("Out of Range: col=9"), std::string::npos);
    // Row 4 and column 2 lie inside the table: reading the null cell of B1 as a number is logged
    // in the same words as a wrong index.
    EXPECT_NE(lines.find("Out of Range: raw=4, col=2"), std::string::npos);
    EXPECT_NE(lines.find("Aktueller Gerätetyp : mnd"), std::string::npos);
}

TEST(ExportContainerColumns, PerDeviceType) {
    EXPECT_EQ(ZynExportContainer::columnsOf(2),
              (std::vector<std::string>{"DateTime", "reflect", "conc0", "conc1", "conc2", "conctotal", "longitude",
                                        "latitude"}));
    // 7 is no known device type and falls back to the columns of type 1.
    EXPECT_EQ(ZynExportContainer::columnsOf(7), ZynExportContainer::columnsOf(1));
    // Has to agree with the nine columns the container reports for "kv" above.
    EXPECT_EQ(ZynExportContainer::columnsOf(3).size(), 9u);
}

// The KMZ export of a unit type comes from its resources: the device type the export is asked
// for and the form the KMZ library draws it in; other unit types have none.
TEST(ExportContainerColumns, DeviceTypeAndFormPerUnitType) {
    struct Case {
        const char* unit;
        int deviceType;
        const char* form;
    };
    // Device type 0 together with an empty form means that the unit type has no such export.
    const Case cases[] = {{"wd", 1, "wendrik"}, {"gw", 2, "gowrin"}, {"kv", 3, "kavrelscope"},
                          {"hdr", 0, ""},       {"vq", 0, ""},       {"", 0, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZynExportContainer::deviceTypeOf(c.unit), c.deviceType) << c.unit;
        EXPECT_EQ(ZynExportContainer::exportFormOf(c.unit), c.form) << c.unit;
    }
}

}  // namespace
