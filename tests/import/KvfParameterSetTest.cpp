// The parameter set an import writes: the family's list, every name a parameter of the unit's
// catalogue, each stored as a value of the set.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "DBCommon/SQLiteDBConnection.h"
#include "import/KVFImporter.h"
#include "import/KvfParameterLists.h"
#include "import/KvfTestWriter.h"
#include "model/ModelTestSupport.h"
#include "model/ZynImportModel.h"
#include "services/AppControler.h"

using namespace kvftest;

namespace {

// Gives each test a new database with a connected model. The go-ahead flag lives in a singleton,
// which TearDown destroys so that the next test does not inherit it.
class KvfParameterSetTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        // An import that finds this flag cleared ends with ImportError::Aborted, so it is set
        // before a test starts one.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ASSERT_TRUE(model.connect(path));
    }
    void TearDown() override {
        ZynAppControler::destroyInstance();
        ModelTest::TearDown();
    }
    std::string path;
    CZynImportModel model;
};

}  // namespace

TEST_F(KvfParameterSetTest, AFileImportStoresEveryValueOfTheFamilysList) {
    struct Case {
        const char* unit;
        int capabilities2;
        const char* unitName;
    };
    // The unit name joins the family and the serial number: 1234 from the header text becomes
    // 12-34. A nonzero capabilities2 adds the two-detector area to the file and makes the unit an
    // HDR one.
    const Case cases[] = {{"kv", 0, "KV-12-34"}, {"hdr", 1, "HDR-12-34"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        Header h;
        h.text = "Version 2.05, Ser.Nr. 1234";
        AlgaeClasses a;
        a.names = {"Green", "Bluegreen", "Diatoms", "Cryptophyta", "Yellow", "Mixed", "Other", "None"};
        KvfWriter w;
        w.header(h).sensorCalibration({}).algaeClasses(a).capabilities(0);
        if (c.capabilities2) w.twoDetector(c.capabilities2);
        std::vector<ShortRecord> records(3);
        // Times count in days, so i / 1440.0 sets the records one minute apart and no two share a
        // time.
        for (int i = 0; i < 3; ++i) records[static_cast<std::size_t>(i)].datetime = 45000.5 + i / 1440.0;
        w.recordList(records);
        const std::string file = tmp.file(std::string(c.unit) + ".kvf");
        w.write(file);

        CKVFImporter importer;
        ASSERT_TRUE(model.begin());
        ASSERT_TRUE(importer.importFromFile(file, &model, nullptr)) << importer.getError();
        model.commit();

        // A copy, because the list builder changes the image it is given. The same builder with an
        // empty memory yields the number of values the database should hold.
        KvfFileImage image = importer.image();
        const std::size_t expected = buildFamilyParameterList(image, KvfParameterMemory{}).size();
        // Both passes write to one database; the join through set and unit keeps the other unit's
        // values out of the count.
        EXPECT_EQ(static_cast<std::size_t>(count(path,
                                                 "select * from T_ParameterValue pv, T_ParameterSet ps, T_Unit u where "
                                                 "pv.ID_ParameterSet = ps.ID_ParameterSet and ps.ID_Unit = u.ID_Unit "
                                                 "and u.Name = ?",
                                                 {Variant(c.unitName)})),
                  expected);
        // The highest set ID belongs to this pass. The kv set carries the class name given to the
        // writer, while the hdr list takes its names from the two-detector block.
        EXPECT_EQ(scalar(path,
                         "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co where "
                         "pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = 'algaename1' and "
                         "pv.ID_ParameterSet = (select max(ID_ParameterSet) from T_ParameterSet)"),
                  c.capabilities2 ? "" : "Bluegreen");
    }
}

TEST_F(KvfParameterSetTest, ASetTheDatabaseRefusesIsAFailedWriteNotDataAlreadyStored) {
    // The file refuses every write as one in a folder without room for the journal does:
    // "attempt to write a readonly database".
    const int sets = count(path, "select * from T_ParameterSet");
    // query_only makes SQLite refuse changes on this connection, while reads still work.
    ASSERT_EQ(sqlite3_exec(model.getConnection()->handle(), "pragma query_only = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    CKVFImporter importer;
    ASSERT_TRUE(model.begin());
    // No file was imported, so the set comes from the importer's initial image. -1.0 reports the
    // failure, and the error code tells a refused write from a set that already exists.
    EXPECT_EQ(importer.addParameterSetToModel(&model, false), -1.0);
    EXPECT_EQ(importer.getError(), ImportError::ModelWrite);
    // The transaction ends before writes are allowed again, so nothing of the attempt can be
    // stored.
    model.rollback();
    ASSERT_EQ(sqlite3_exec(model.getConnection()->handle(), "pragma query_only = 0", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(count(path, "select * from T_ParameterSet"), sets);
}
