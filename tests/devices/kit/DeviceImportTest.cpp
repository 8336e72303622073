// An instrument read into a script-made database through the device object, the importer and
// the import model, the way a device control runs it: begin, import, commit or roll back.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/FastTiming.h"

#include "comm/DemoSupport.h"

#include "DBCommon/YXOLiteException.h"
#include "devices/kit/ImportDevice.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "import/ProbeInstrument.h"
#include "import/ScriptedInstrument.h"
#include "model/ModelTestSupport.h"
#include "model/ModelSession.h"
#include "model/ZynImportModel.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"

using namespace testsupport;

namespace {

class DeviceImportTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        path = newDatabase();
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        ASSERT_TRUE(model.connect(path));
        auto& t = importer.device().link().timeouts();
        t.answerMs = 300;
        t.parameterMs = 300;
        t.optionalParameterMs = 200;
        t.recordLineMs = 300;
        t.drainMs = 20;
        t.transferPause = &testsupport::fasterPause<10>;
    }
    void TearDown() override {
        ZynAppControler::destroyInstance();
        ModelTest::TearDown();
    }
    // An instrument on a pseudo-terminal answers every query, however late a busy machine lets
    // its answer through: the waits for answers are the event bound.
    void patient() {
        auto& t = importer.device().link().timeouts();
        t.answerMs = t.parameterMs = t.optionalParameterMs = testsupport::kEventBoundMs;
    }

    // The whole download as a device control runs it; the event of the commit, or none.
    bool download(CConnectionInterface& line, double since, int* written = nullptr) {
        device.setHandle(&line);
        EXPECT_TRUE(model.begin());
        int total = -1;
        if (!importer.importFromDevice(&device, &model, since, written, &total, nullptr, paramConfigText("kv"))) {
            model.rollback();
            return false;
        }
        event = model.commit();
        return true;
    }
    int rows(const std::string& sql, const VariantList& params = {}) { return count(path, sql, params); }

    std::string path;
    CZynImportModel model;
    CKVFDeviceImporter importer;
    CZynKavrelscopeDevice device;
    DataEvent event;
};

// A probe on a serial line: its parameters from `probe`, its stored records from `records`.
ScriptedPeer::Script probeWithRecords(ProbeInstrument& probe, RecordMemory& records) {
    auto parameters = bridgeTo(*probe.connection);
    return [&records, parameters](const std::string& line, ScriptedPeer& peer) {
        if (line.rfind("300", 0) == 0)
            records.answer(line, [&](const std::string& bytes) { peer.send(bytes); });
        else
            parameters(line, peer);
    };
}

}  // namespace

TEST_F(DeviceImportTest, TheSimulatedProbeGivesItsUnitAndParameterSet) {
    auto demo = makeKVDemo(hastyTick);
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    int written = -1;
    ASSERT_TRUE(download(*demo, -1.0, &written)) << importer.getError() << " " << importer.lastFailure();
    EXPECT_EQ(written, 0);  // it stores no records
    EXPECT_EQ(rows("select * from T_Unit where Name = 'KV-17-09'"), 1);
    EXPECT_EQ(rows("select * from T_ParameterSet ps, T_Unit u where ps.ID_Unit = u.ID_Unit and u.Name = 'KV-17-09'"), 1);
    EXPECT_EQ(scalar(path, "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co where "
                           "pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = 'algaename7'"),
              "Yellow substances");
    EXPECT_EQ(scalar(path, "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co where "
                           "pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.Name = 'serial'"),
              "1709");
}

TEST_F(DeviceImportTest, ThePeerOnASerialLineGivesItsRecordsWithTheirParameterSet) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    ProbeInstrument probe;
    RecordMemory records = RecordMemory::withRecords(24);
    records.checksums = true;
    ScriptedPeer peer(pty.deviceEnd(), probeWithRecords(probe, records));
    RS232Connection line;
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    patient();
    importer.device().link().timeouts().recordLineMs = testsupport::kEventBoundMs;  // each record comes

    int written = -1;
    ASSERT_TRUE(download(line, -1.0, &written)) << importer.getError() << " " << importer.lastFailure();
    EXPECT_EQ(written, 24);
    EXPECT_EQ(rows("select * from T_Measurement m, T_Unit u where m.ID_Unit = u.ID_Unit and u.Name = 'KV-17-09'"), 24);
    EXPECT_EQ(rows("select * from T_RawData_KV"), 24);
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet"), 24);
    EXPECT_EQ(event.getUnitName(), "KV-17-09");

    // Only what came after the newest stored record.
    for (int i = 24; i < 30; ++i) records.records.push_back(RecordMemory::recordLine(i, RecordMemory::timeOf(i)));
    ASSERT_TRUE(download(line, RecordMemory::timeOf(23), &written));
    EXPECT_EQ(written, 6);
    EXPECT_EQ(rows("select * from T_Measurement"), 30);
    line.close();
}

TEST_F(DeviceImportTest, ADownloadThatBreaksOffLeavesTheDatabaseAsItWas) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    ProbeInstrument probe;
    RecordMemory records = RecordMemory::withRecords(40);
    records.silentAfter = 17;
    ScriptedPeer peer(pty.deviceEnd(), probeWithRecords(probe, records));
    RS232Connection line;
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    patient();  // the records' silence after the 17th is what ends the download
    const int units = rows("select * from T_Unit");
    EXPECT_FALSE(download(line, -1.0));
    EXPECT_EQ(importer.getError(), KvfErrorModelWrite);
    EXPECT_NE(importer.lastFailure().find("keine Antwort"), std::string::npos) << importer.lastFailure();
    EXPECT_EQ(rows("select * from T_Unit"), units);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    EXPECT_EQ(rows("select * from T_ParameterSet"), 0);
    line.close();
}

TEST_F(DeviceImportTest, ResultLinesOfAMeasurementAreWrittenOneByOne) {
    ProbeInstrument probe;
    ASSERT_TRUE(download(*probe.connection, -1.0));
    const double setTime = importer.getLastDataTime();
    ASSERT_GT(setTime, 0);
    ASSERT_TRUE(model.begin());
    EXPECT_TRUE(importer.importFromDeviceToModel(&device, &model, "555 C1 45100.5 C2 1.2 C4 -1 -2 -3 -4 -5 -6 -7 -8", 0,
                                                 {{"comment0", Variant("first dive")}}, false));
    EXPECT_EQ(importer.image().recordCount(), 0);
    EXPECT_FALSE(importer.importFromDeviceToModel(&device, &model, "555 C3 1", 0, {}, false));
    EXPECT_TRUE(importer.getCommentFields().empty());
    model.commit();
    EXPECT_EQ(rows("select * from T_Measurement"), 1);
    EXPECT_EQ(rows("select * from T_Map_Measurement_ParameterSet"), 1);
    EXPECT_EQ(scalar(path, "select comment0 from T_Comment_KV"), "first dive");
}

namespace {

class PageSession : public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return "page"; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
};

// The probe's result lines through the importer, as the probe's page stores them.
class ProbeLines : public ResultRecorder::Family {
public:
    explicit ProbeLines(CKVFDeviceImporter& importer) : m_importer(importer) {}
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface& m, const std::string& line,
                                           const NamedValueList& comments) override {
        return importResultLineWith(m_importer, m, line, comments);
    }
    void linesSettled(bool kept) override { m_importer.settleResultLines(kept); }

private:
    CKVFDeviceImporter& m_importer;
};

}  // namespace

TEST_F(DeviceImportTest, ALineNotStoredLeavesNoTraceInTheTimesOfTheLinesAfterIt) {
    ProbeInstrument probe;
    ASSERT_TRUE(download(*probe.connection, -1.0));
    PageSession page;
    ProbeLines family(importer);
    ResultRecorder recorder;
    recorder.setSession(&page);
    recorder.setFamily(&family);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The database refuses the line whose pressure is 2, whatever its time.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse_two BEFORE INSERT ON T_RawData_KV WHEN NEW.pressure = 2 "
                               "BEGIN SELECT RAISE(ABORT, 'no'); END", nullptr, nullptr, nullptr), SQLITE_OK);
    // Five lines the probe sent within its second 45100.5 wait while another writer holds
    // the file; then all but the refused line are stored (the first batch is rolled back at
    // the refused line, the lines are stored one by one).
    for (int pressure = 1; pressure <= 5; ++pressure)
        recorder.add("555 C1 45100.5 C2 " + std::to_string(pressure) + " C4 -1 -2 -3 -4 -5 -6 -7 -8");
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    (void)recorder.store(&model);
    EXPECT_TRUE(recorder.busy());
    EXPECT_EQ(recorder.pendingCount(), 5u);
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    (void)recorder.store(&model);
    EXPECT_EQ(recorder.pendingCount(), 0u);
    EXPECT_EQ(recorder.unsavedRefusedCount(), 0u);

    // The lines kept are 0.1 s apart from the probe's time on, each 0.1 s after the one before.
    constexpr double tenth = 1.0 / 864000.0;
    auto stored = facade->getEmptyDataTable();
    stored->setSQL("select r.pressure, m.DateTime, m.DelayToPreviousMeasurement from T_RawData_KV r, T_Measurement m "
                   "where r.ID_Measurement = m.ID_Measurement order by m.DateTime");
    stored->setColCount(3);
    auto c = open(path);
    ASSERT_TRUE(stored->load(c.get()));
    ASSERT_EQ(stored->getRowCount(), 4);
    const double pressures[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(stored->getAsDouble(i, 0), pressures[i]);
        EXPECT_NEAR(stored->getAsDouble(i, 1), 45100.5 + i * tenth, 1e-9);
        if (i > 0) {
            EXPECT_NEAR(stored->getAsDouble(i, 2), tenth, 1e-9);
        }
    }
    stored.reset();
    c->close();
}

TEST_F(DeviceImportTest, ParametersOnlyAndMissingTargets) {
    ProbeInstrument probe;
    CommandRecorder line(*probe.connection);
    device.setHandle(&line);
    EXPECT_THROW(importer.importFromDevice(&device, nullptr, -1.0, nullptr, nullptr, nullptr, ""), YXOLiteException);
    EXPECT_THROW(importer.exportParameterToDevice(&device, nullptr, nullptr, "", nullptr), YXOLiteException);
    EXPECT_TRUE(line.commands.empty());  // nothing was sent

    ASSERT_TRUE(model.begin());
    ASSERT_TRUE(importer.importFromDevice(&device, &model, nullptr, paramConfigText("kv")));
    model.commit();
    EXPECT_EQ(rows("select * from T_ParameterSet"), 1);
    EXPECT_EQ(rows("select * from T_Measurement"), 0);
    // Without a layout the memory cannot be read: the parameter read fails.
    ASSERT_TRUE(model.begin());
    EXPECT_FALSE(importer.importFromDevice(&device, &model, nullptr, ""));
    EXPECT_EQ(importer.getError(), KvfErrorParameterRead);
    model.rollback();
}
