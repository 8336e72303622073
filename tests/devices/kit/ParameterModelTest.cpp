// The in-memory parameter model of an instrument: filled by a parameter read through the
// device object, shown and edited through its value table, catalogue texts from the default
// database.

#include <gtest/gtest.h>

#include "support/FastTiming.h"

#include "DBCommon/YXOLiteException.h"
#include "comm/DemoSupport.h"
#include "devices/kit/ImportDevice.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "import/ExtParaArea.h"
#include "import/KVFParameterModel.h"
#include "import/ProbeInstrument.h"
#include "model/ZynParameterModel.h"
#include "model/ModelTestSupport.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"

namespace {

// The application controller is a singleton, so each test sets its flag anew after the base set-up
// and destroys the instance before the base tear-down. Without this, one test's flag would carry
// over into the next.
class ParameterModelTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    void TearDown() override {
        ZynAppControler::destroyInstance();
        ModelTest::TearDown();
    }
};

// The search starts at row 0 and gives DataTable::notFound for a missing name, so a caller must
// check the result before using it as a row index.
int rowOf(const DataTable& t, const std::string& name) { return t.findRow("Name_CO_ParameterValue", Variant(name), 0); }

}  // namespace

TEST_F(ParameterModelTest, AParameterReadFillsTheModelAndItsValueTable) {
    auto demo = testsupport::makeKVDemo(testsupport::hastyTick);
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    CZynKavrelscopeDevice device;
    device.setHandle(demo.get());
    CKVFDeviceImporter importer;
    KVFParameterModel model("kv");
    ParamSet external;
    // Set before the import, so that the later checks also show that a parameter read leaves
    // external values in place.
    external.set("commentonmstart", Variant(1));
    model.setParamSet(external);
    ASSERT_TRUE(importer.importFromDevice(&device, &model, nullptr, paramConfigText("kv"))) << importer.getError();
    EXPECT_EQ(model.getUnitName(), "KV-17-09");
    // A lower bound is enough here; the test does not depend on the exact time the read recorded.
    EXPECT_GT(model.getLatestParameterSetTime(), 40000.0);
    EXPECT_EQ(model.getParam("serial", true).getAsInt(), 1709);
    EXPECT_EQ(model.getParam("algaename1", true).getAsString(), "Bluegreen");
    // An unknown name gives a null value and no exception.
    EXPECT_TRUE(model.getParam("nosuchparameter", true).isNull());

    std::unique_ptr<DataTable> values = model.getDaObParameterValueList("", 0);
    EXPECT_EQ(values->getTableName(), "KVFParameterValueList");
    const int serial = rowOf(*values, "serial");
    // Asserted, not just expected, because the index is used for reading and writing cells below.
    ASSERT_NE(serial, DataTable::notFound);
    EXPECT_EQ(values->getAsString(serial, "Name_CO_ParameterSet"), "kv_common");
    EXPECT_EQ(values->getAsString(serial, "Name_Unit"), "KV-17-09");
    EXPECT_FALSE(values->getAsString(serial, "Name_Extern_Co_ParameterValue").empty());
    EXPECT_FALSE(values->getColAttributRO(1));
    // The external value is listed with the instrument's.
    const int external0 = rowOf(*values, "commentonmstart");
    ASSERT_NE(external0, DataTable::notFound);

    // An edit reaches the values and the external map; the cache of getParam is renewed.
    values->setValue(serial, "Value", Variant(1710));
    values->setValue(external0, "Value", Variant(0));
    ASSERT_TRUE(model.save(values.get()));
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(model.getParam("serial", true).getAsInt(), 1710);
    EXPECT_EQ(model.getParamSet().get("commentonmstart").getAsInt(), 0);
    // Only updated rows count.
    std::unique_ptr<DataTable> unchanged = model.getDaObParameterValueList("kv_fit", 0);
    ASSERT_TRUE(model.save(unchanged.get()));
    EXPECT_EQ(model.getParam("serial", true).getAsInt(), 1710);
    // The model's own table is named "KVFParameterValueList"; save() refuses a table with a
    // similar but different name.
    QELDeviceDataTable other;
    other.setTableName("ParameterValueList");
    EXPECT_FALSE(model.save(&other));
}

// First the model stands alone with a fixed date and no database, then it looks at one through a
// borrowed connection. The two unit types differ: with the same constructor date, "kv" reports 0
// until a read has filled it, while "vq" reports the date.
TEST_F(ParameterModelTest, DatesUnitsAndWhatItRefuses) {
    KVFParameterModel kv("kv", 45000.0);
    EXPECT_EQ(kv.getLatestParameterSetTime(), 0.0);
    KVFParameterModel vq("vq", 45000.0);
    EXPECT_EQ(vq.getLatestParameterSetTime(), 45000.0);
    EXPECT_TRUE(vq.load(45000.0, ""));
    // A time of 0 is accepted like the exact date; a date one off, 45001, is refused.
    EXPECT_TRUE(vq.load(0.0, ""));
    EXPECT_FALSE(vq.load(45001.0, ""));
    EXPECT_EQ(vq.getDaObParameterSetList()->getAsDouble(0, "DateTime"), 45000.0);
    EXPECT_THROW(kv.ensureUnit("hdr", "HDR-01-02"), YXOLiteException);
    EXPECT_THROW(kv.createCopy("copy", false), YXOLiteException);
    // The storing calls do not throw as ensureUnit and createCopy do. Each has its own neutral
    // answer: 0, false and true.
    EXPECT_EQ(kv.addMeasurement("KV-01-02", 45000.0, 0, true), 0);
    EXPECT_FALSE(kv.addData("KV-01-02", 45000.0, "RawDataKVList", {}));
    EXPECT_TRUE(kv.addFitting("KV-01-02", 45000.0, 45000.0, "", 0));
    EXPECT_FALSE(kv.connect("other.qdb"));
    // The name is kept although connect() returned false.
    EXPECT_EQ(kv.getDBName(), "other.qdb");
    EXPECT_GT(kv.getDaObCoParameterSetList()->getRowCount(), 0);

    // Raw data by the unit type of a unit of the database the model looks at.
    const std::string path = newDatabase();
    {
        // The writer lives in its own block, so it has committed and is gone before the second
        // connection opens the file.
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ASSERT_TRUE(writer.begin());
        ASSERT_TRUE(writer.ensureUnit("kv", "KV-01-02"));
        ASSERT_TRUE(writer.ensureUnit("hdr", "HDR-01-02"));
        writer.commit();
    }
    auto c = open(path);
    kv.setConnection(c.get());
    EXPECT_EQ(kv.getUnitType("KV-01-02"), "kv");
    EXPECT_EQ(kv.getRawDataDaOb("KV-01-02", 45000.0, 45001.0)->getTableName(), "RawDataKVList");
    // The unit is in the database, but its type "hdr" has no raw data here, so this throws. An
    // unknown unit gives just an empty type in the check that follows.
    EXPECT_THROW(kv.getRawDataDaOb("HDR-01-02", 45000.0, 0), YXOLiteException);
    EXPECT_EQ(kv.getUnitType("XX-00-00"), "");
    c->close();
}

namespace {

// A parameter write into a probe of the test's own memory, as the parameter manager ends it.
class ParameterWriteTest : public ParameterModelTest {
protected:
    // The shortened transfer pause is set once on the link of the importer, which both helpers
    // share.
    ParameterWriteTest() { importer.device().link().timeouts().transferPause = &testsupport::fasterPause<10>; }
    // The handle is set on each call, so one device and importer can serve several probes in turn.
    // The device gets a plain pointer, so the probe must outlive its use. A null info writes
    // without a set note.
    bool write(testsupport::ProbeInstrument& probe, ParameterModelInterface& source, const PSetInfo* info = nullptr) {
        device.setHandle(probe.connection.get());
        return importer.exportParameterToDevice(&device, &source, nullptr, paramConfigText("kv"), info);
    }
    bool read(testsupport::ProbeInstrument& probe, ZynImportModelInterface& target) {
        device.setHandle(probe.connection.get());
        return importer.importFromDevice(&device, &target, nullptr, paramConfigText("kv"));
    }
    // Words lie in memory with the high byte first. Word 53 is bytes 106 and 107, so 1999 is
    // stored as 7 and 207 (7 * 256 + 207).
    static unsigned word(const testsupport::ProbeInstrument& p, unsigned n) {
        return p.memory[2 * n] * 256u + p.memory[2 * n + 1];
    }

    CZynKavrelscopeDevice device;
    CKVFDeviceImporter importer;
};

}  // namespace

TEST_F(ParameterWriteTest, EditedValuesAndTheSetNoteGoBackToTheInstrument) {
    testsupport::ProbeInstrument probe;
    KVFParameterModel model("kv");
    // The model has to be filled from the probe first, since its value table is what gets edited.
    ASSERT_TRUE(read(probe, model));
    std::unique_ptr<DataTable> values = model.getDaObParameterValueList("", 0);
    values->setValue(rowOf(*values, "req_led3"), "Value", Variant(1999));
    values->setValue(rowOf(*values, "salinity"), "Value", Variant(12.5));
    ASSERT_TRUE(model.save(values.get()));
    const PSetInfo info(45123.5, "Lake set");
    ASSERT_TRUE(write(probe, model, &info)) << importer.getError() << " " << importer.lastFailure();
    EXPECT_EQ(word(probe, 53), 1999u);

    // Read back: the value, the extended value and the note of the set came with the memory.
    KVFParameterModel again("kv");
    // A fresh model takes the values from the probe's memory, so nothing left in the edited model
    // can satisfy the checks. This read also renews importer.image(), which is searched for the
    // note below.
    ASSERT_TRUE(read(probe, again));
    EXPECT_EQ(again.getParam("req_led3", true).getAsInt(), 1999);
    EXPECT_EQ(again.getParam("salinity", true).getAsDouble(), 12.5);
    auto entry = findExtParaEntry(importer.image().extParaArea, extpara::KeyParameterSetInfo);
    ASSERT_TRUE(entry.has_value());
    // The entry found starts behind a four-byte header, but the block parser needs that header
    // too. The span therefore begins four bytes earlier and is four longer.
    auto note = parseExtParamsBlock(std::span<const std::uint8_t>(entry->data() - 4, entry->size() + 4));
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->getName(), "Lake set");
    // The transfer mode has to be back at 0 once the transfers are over.
    EXPECT_EQ(importer.device().memory().transferMode, 0);
}

TEST_F(ParameterWriteTest, AStoredParameterSetIsWrittenToItsInstrument) {
    const std::string path = newDatabase();
    testsupport::ProbeInstrument source;
    {
        // The same read as for the in-memory model, but with a database as its target. It must be
        // committed before the second model connects to the file.
        CZynImportModel db;
        ASSERT_TRUE(db.connect(path));
        ASSERT_TRUE(db.begin());
        ASSERT_TRUE(read(source, db));
        db.commit();
    }
    ZynParameterModel stored;
    ASSERT_TRUE(stored.connect(path));
    ASSERT_TRUE(stored.load("KV-17-09"));
    // The same instrument later, with another LED set point.
    testsupport::ProbeInstrument later;
    later.setWord(53, 777);
    ASSERT_TRUE(write(later, stored)) << importer.getError() << " " << importer.lastFailure();
    // The stored value has replaced the 777 set above.
    EXPECT_EQ(word(later, 53), word(source, 53));
    // A value the layout cannot hold is refused and nothing is written.
    KVFParameterModel model("kv");
    ASSERT_TRUE(read(later, model));
    std::unique_ptr<DataTable> values = model.getDaObParameterValueList("", 0);
    values->setValue(rowOf(*values, "req_led3"), "Value", Variant("lots"));
    // The model itself accepts the text; the refusal comes at the write, when the value has to fit
    // the layout.
    ASSERT_TRUE(model.save(values.get()));
    // A full copy, so that even a partly finished write would be noticed.
    const std::vector<unsigned char> before = later.memory;
    EXPECT_FALSE(write(later, model));
    EXPECT_EQ(importer.getError(), KvfErrorUnknownFormat);
    EXPECT_TRUE(later.memory == before);
}
