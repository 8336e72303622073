// A short tox test run from the control model as the dialog drives it: the simulated analyser
// ("DEMO"), the real planner and process on a real database, in accelerated time (the 100 ms
// ticks driven directly, the clocks injected); the measured results are loaded into their task
// rows with the document's column formats.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/ZynModel.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"
#include "tox/ToxTestSupport.h"
#include "tox/control/VeqtalerCtrLogic.h"

namespace toxtest {
namespace {

int count(const std::string& path, const std::string& sql) { return std::atoi(scalar(path, sql).c_str()); }

class ControlSessionTest : public ToxTest {
protected:
    void SetUp() override {
        ToxTest::SetUp();
        iniStore()->setParam("unittype", Variant(std::string("vq")));
        mnd = std::make_unique<ZynDeviceSetting>(tmp.file("mnd.xml"), nullptr);
        shortMeasurements(*mnd);
        vq = std::make_unique<ZynDeviceSetting>(tmp.file("vq.xml"), nullptr);
        ASSERT_TRUE(document.connect(path));

        CVeqtalerCtrModel::Environment env;
        env.documentModel = [this] { return &document; };
        env.databasePath = [this] { return path; };
        env.makePlanner = [this] {
            CVeqtalPlannerVQ::Environment planner;
            planner.settings = vq.get();
            planner.now = [this] { return clock; };
            planner.databasePath = [this] { return path; };
            planner.stepText = [](const std::string& type) { return type; };
            planner.registerSession = false;
            return std::make_unique<CVeqtalPlannerVQ>(planner);
        };
        env.makeProcess = [this] {
            ZynVeqtalerProzessor::Environment process;
            process.mndSettings = mnd.get();
            process.vqSettings = vq.get();
            process.databasePath = [this] { return path; };
            process.now = [this] { return processClock += 1.0 / 86400.0; };  // a second per reading
            return std::make_unique<ZynVeqtalerProzessor>(process);
        };
        model = std::make_unique<CVeqtalerCtrModel>(env);
    }
    void TearDown() override {
        model.reset();
        ToxTest::TearDown();
    }
    bool tickUntil(const std::function<bool()>& done, int ticks = 5000) {
        for (int i = 0; i < ticks && !done(); ++i) model->onTimer();
        return done();
    }

    std::unique_ptr<ZynDeviceSetting> mnd;
    std::unique_ptr<ZynDeviceSetting> vq;
    CZynModel document;
    double clock = 46000.5;
    double processClock = 46000.0;
    std::unique_ptr<CVeqtalerCtrModel> model;
};

TEST_F(ControlSessionTest, AShortSessionOnTheSimulatedAnalyser) {
    // A sample described by the database's comment fields of "vq", then the placeholder.
    ASSERT_EQ(model->addSample(), 0);
    CVeqtalSample::CommentList comments = model->getSampleComments(0);
    ASSERT_FALSE(comments.empty());
    comments[0].second = Variant("Lake Tennholt");
    model->setSampleComments(comments, 0);
    ASSERT_EQ(model->addSample(), 1);
    EXPECT_EQ(model->getSampleName(0), "S1");

    model->connect("DEMO");
    ASSERT_TRUE(tickUntil([this] { return model->isConnected() && model->isProcessReady(); }));
    EXPECT_EQ(model->takeFailedConnects(), 0);

    std::vector<std::string> measured;
    ParamSet first;
    while (measured.size() < 3) {
        std::vector<CVeqtalTask> tasks = model->planner()->getTasks();
        ASSERT_FALSE(tasks.empty());
        clock = std::max(clock, tasks.front().planned);
        ASSERT_TRUE(model->isReadyForNextTask());
        ParamSet params;
        if (model->isNextTaskStdInit1()) params.set("std_init1_algaevolume", Variant(150.0));
        const std::string type = tasks.front().type;
        ASSERT_TRUE(model->startMeasurement(params));
        if (type.compare(0, 2, "i_") == 0) continue;  // an incubation start
        ASSERT_TRUE(tickUntil([this] { return model->isProcessReady(); })) << type;
        measured.push_back(type);
        if (measured.size() == 1) first = model->getLastMeasurementParams();
        clock += 1.0 / 1440.0;
    }
    EXPECT_EQ(measured, (std::vector<std::string>{"probe_init1", "std_init1", "std_init1"}));
    EXPECT_EQ(model->takeFailedMeasurements(), 0);
    EXPECT_TRUE(model->isSessionStarted());
    EXPECT_FALSE(model->canAddSample());

    // The sample's measurement is in its task row, with the analyser measurement's time and
    // the values in the document's formats. Each rejected algae measurement was replaced by a
    // new task before its report came back: no row shows it.
    const std::vector<CVeqtalTaskRow> rows = model->getTaskRows();
    std::vector<std::string> withResult;
    for (const CVeqtalTaskRow& row : rows) {
        if (row.hasResult) withResult.push_back(row.measurementType.getAsString());
    }
    EXPECT_EQ(withResult, std::vector<std::string>{"probe_init1"});
    const int r = first.get("rowcount").getAsInt();
    ASSERT_EQ(r, 0);
    const CVeqtalTaskRow& sampleRow = rows[0];
    EXPECT_EQ(sampleRow.measurementType.getAsString(), "probe_init1");
    EXPECT_EQ(sampleRow.time.getAsDouble(), first.get("datetimeMND").getAsDouble());
    // Without the analyser's parameter set the calculators give no values: missing ones show
    // "--" where the column applies to the type.
    EXPECT_EQ(sampleRow.conc.getAsString(""), "--");
    EXPECT_EQ(sampleRow.genty.getAsString(""), "--");
    // A value takes the format of its column description ("%.2lf").
    EXPECT_EQ(model->formatResultValue("std_ref1_1", "Conc", Variant(12.345), "std_ref1_1_conc").getAsString(), "12.35");
    EXPECT_EQ(model->formatResultValue("std_ctr2", "Genty_mittel", Variant(61.0), "std_ctrresult_genty_average").getAsString(),
              "61.00");
    EXPECT_TRUE(sampleRow.hemmung.isNull());                  // no inhibition for the unfiltered sample
    EXPECT_EQ(model->getLastMeasurementParams().get("rowcount").getAsInt(), -1);
    std::vector<std::string> types;
    for (const CVeqtalTaskRow& row : rows) types.push_back(row.measurementType.getAsString());
    EXPECT_EQ(types[1], "std_init1");  // the repetition, planned
    EXPECT_FALSE(rows[1].hasResult);

    // The session is in the database.
    EXPECT_EQ(count(path, "select count(*) from T_RawData_MND"), 3);
    EXPECT_EQ(count(path, "select count(*) from T_Result_VEQTAL"), 1);
    EXPECT_EQ(count(path, "select count(*) from T_Map_Measurement_VEQTAL"), 3);
    EXPECT_EQ(count(path, "select count(*) from T_Comment_VEQTAL"), 1);
    // The sample's comment was stored with its result.
    EXPECT_EQ(model->getSampleVeqtalDateTime(0) > 0.0, true);

    // A reset starts a new session on a new process, the rows as they were.
    model->resetSession();
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->getTaskRows().size(), rows.size());
    EXPECT_EQ(model->sampleCount(), 0u);
}

}  // namespace
}  // namespace toxtest
