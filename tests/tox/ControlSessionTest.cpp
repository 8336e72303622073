// A short tox test run from the control model as the dialog drives it: the simulated analyser
// ("DEMO"), the real planner and process on a real database, in accelerated time (the 100 ms
// ticks driven directly, the clocks injected); the measured results are loaded into their task
// rows with the document's column formats.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/ZynModel.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/TransferWindow.h"
#include "model/RefusedResults.h"
#include "platform/TestPace.h"
#include "support/HeldDatabase.h"
#include "support/ShortHeldFileWaits.h"
#include "support/SqliteWaits.h"
#include "tox/ToxTestSupport.h"
#include "tox/VQProtocol.h"
#include "tox/process/VqCommands.h"
#include "tox/control/VeqtalerCtrLogic.h"

namespace toxtest {
namespace {

int count(const std::string& path, const std::string& sql) { return std::atoi(scalar(path, sql).c_str()); }

class ControlSessionTest : public ToxTest {
protected:
    void SetUp() override {
        // The program's waits for a held file are counted on the handles opened from here on.
        testsupport::SqliteWaits::install();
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
            planner.registerSession = true;  // its events reach the calculators
            return std::make_unique<CVeqtalPlannerVQ>(planner);
        };
        env.makeProcess = [this] {
            ZynVeqtalerProzessor::Environment process;
            process.mndSettings = mnd.get();
            process.vqSettings = vq.get();
            process.databasePath = [this] {
                if (auto take = std::exchange(takeOnProcessLook, nullptr)) take();
                return path;
            };
            process.progressWindow = [this]() -> std::unique_ptr<CTransferWindowInterface> {
                if (auto take = std::exchange(takeOnParameterRead, nullptr)) take();
                return nullptr;
            };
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
    // The plan as type, result id and planned time of each task.
    std::vector<std::string> plan() {
        std::vector<std::string> tasks;
        for (const CVeqtalTask& task : model->planner()->getTasks())
            tasks.push_back(task.type + " " + std::to_string(task.resultId) + " " + std::to_string(task.planned));
        return tasks;
    }
    // Start measures the sample's unfiltered step into the database.
    void startAndMeasureTheSample() {
        ASSERT_TRUE(model->startMeasurement({}));
        EXPECT_FALSE(model->takeStartRefusedAsBusy());
        ASSERT_TRUE(tickUntil([this] { return model->isProcessReady(); }));
        EXPECT_EQ(model->takeFailedMeasurements(), 0);
        EXPECT_FALSE(model->takeStartRefusedAsBusy());
        const std::vector<CVeqtalTaskRow> after = model->getTaskRows();
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0].measurementType.getAsString(), "probe_init1");
        EXPECT_TRUE(after[0].hasResult);
        EXPECT_EQ(count(path, "select count(*) from T_RawData_MND"), 1);
    }
    // A sample described by the database's comment fields of "vq", then the placeholder; the
    // simulated analyser connected.
    void describeASampleAndConnect() {
        ASSERT_EQ(model->addSample(), 0);
        CVeqtalSample::CommentList comments = model->getSampleComments(0);
        ASSERT_FALSE(comments.empty());
        comments[0].second = Variant("Lake Tennholt");
        model->setSampleComments(comments, 0);
        ASSERT_EQ(model->addSample(), 1);
        model->connect("DEMO");
        ASSERT_TRUE(tickUntil([this] { return model->isConnected() && model->isProcessReady(); }));
    }

    // What the measurements write.
    static constexpr const char* kWritten =
        "select (select count(*) from T_Measurement) || ' ' || (select count(*) from T_ParameterSet)";

    // Run once at the process's next look at its file, and when the parameter import begins to
    // read the analyser's memory.
    std::function<void()> takeOnProcessLook;
    std::function<void()> takeOnParameterRead;
    std::unique_ptr<ZynDeviceSetting> mnd;
    std::unique_ptr<ZynDeviceSetting> vq;
    CZynModel document;
    double clock = 46000.5;
    double processClock = 46000.0;
    std::unique_ptr<CVeqtalerCtrModel> model;
};

TEST_F(ControlSessionTest, AShortSessionOnTheSimulatedAnalyser) {
    ASSERT_NO_FATAL_FAILURE(describeASampleAndConnect());
    EXPECT_EQ(model->getSampleName(0), "S1");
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
    EXPECT_EQ(measured, (std::vector<std::string>{"probe_init1", "std_init1", "std_init2"}));
    EXPECT_EQ(model->takeFailedMeasurements(), 0);
    EXPECT_TRUE(model->isSessionStarted());
    EXPECT_FALSE(model->canAddSample());

    // Every measurement is in its task row (the standards, which name no sample, belong to the
    // first sample's result), with the analyser measurement's time and the values in the
    // document's formats.
    const std::vector<CVeqtalTaskRow> rows = model->getTaskRows();
    std::vector<std::string> withResult;
    for (const CVeqtalTaskRow& row : rows) {
        if (row.hasResult) withResult.push_back(row.measurementType.getAsString());
    }
    EXPECT_EQ(withResult, (std::vector<std::string>{"probe_init1", "std_init1", "std_init2"}));
    const int r = first.get("rowcount").getAsInt();
    ASSERT_EQ(r, 0);
    const CVeqtalTaskRow& sampleRow = rows[0];
    EXPECT_EQ(sampleRow.measurementType.getAsString(), "probe_init1");
    EXPECT_EQ(sampleRow.time.getAsDouble(), first.get("datetimeMND").getAsDouble());
    // The analyser's parameter set came in before the first measurement: the calculators give
    // the sample's concentration and yield.
    EXPECT_EQ(sampleRow.conc.getAsString(""), "30.03");
    EXPECT_EQ(sampleRow.genty.getAsString(""), "68.07");
    // A value takes the format of its column description ("%.2lf").
    EXPECT_EQ(model->formatResultValue("std_ref1_1", "Conc", Variant(12.345), "std_ref1_1_conc").getAsString(), "12.35");
    EXPECT_EQ(model->formatResultValue("std_ctr2", "Genty_mittel", Variant(61.0), "std_ctrresult_genty_average").getAsString(),
              "61.00");
    EXPECT_TRUE(sampleRow.hemmung.isNull());                  // no inhibition for the unfiltered sample
    // The last measurement is the row the dialog's "Result last measurement" shows.
    const int last = model->getLastMeasurementParams().get("rowcount").getAsInt();
    ASSERT_EQ(last, 2);
    EXPECT_EQ(rows[2].measurementType.getAsString(), "std_init2");
    EXPECT_EQ(rows[2].time.getAsDouble(), model->getLastMeasurementParams().get("datetimeMND").getAsDouble());
    EXPECT_FALSE(rows[2].conc.getAsString("").empty());
    std::vector<std::string> types;
    for (const CVeqtalTaskRow& row : rows) types.push_back(row.measurementType.getAsString());
    EXPECT_EQ(types[3], "std_ctr1");  // the next task, planned
    EXPECT_FALSE(rows[3].hasResult);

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

// Start while another program holds the database, taken before the Start, between the model's
// look and the process's own, or while the analyser sends its parameters: told as busy, the
// session stays as it was (the same step due at its time, nothing written, no failure), and no
// wait for the held file follows the look that found it; once the file is free, Start measures
// that step.
TEST_F(ControlSessionTest, AStartOnAHeldDatabaseLeavesTheStepDueAndAStartOnceItIsFreeMeasuresIt) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    ASSERT_NO_FATAL_FAILURE(describeASampleAndConnect());

    const std::vector<std::string> planned = plan();
    ASSERT_EQ(model->planner()->getTasks().front().type, "probe_init1");
    const std::size_t rows = model->getTaskRows().size();
    const std::string before = scalar(path, kWritten);

    std::unique_ptr<testsupport::HeldDatabase> held;
    auto take = [this, &held] {
        held = std::make_unique<testsupport::HeldDatabase>(path);
        ASSERT_TRUE(held->held());
    };
    const double look = platform::heldFileWaitMs(kHeldAtStartWaitMs);
    struct Case {
        const char* when;
        std::function<void()>* hook;  // where the file is taken; null: before the Start
        double mostWaitedMs;          // the program's waits for the file during the Start
    } cases[] = {{"before the Start", nullptr, look},
                 {"between the two looks", &takeOnProcessLook, look},
                 // The import's begin waits for the file as any write does: about a second.
                 {"while the parameters are read", &takeOnParameterRead, 1.0 * platform::heldFileWaitMs(1000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        if (c.hook) *c.hook = take;
        else take();
        testsupport::SqliteWaitSince waits;
        EXPECT_FALSE(model->startMeasurement({}));
        EXPECT_LE(waits.ms(), c.mostWaitedMs);
        ASSERT_TRUE(held);
        EXPECT_TRUE(model->takeStartRefusedAsBusy());
        EXPECT_FALSE(model->takeStartRefusedAsBusy());  // told once
        EXPECT_EQ(model->takeSetAsideNotice(), "");       // nothing was measured
        for (int i = 0; i < 20; ++i) model->onTimer();
        held.reset();
        EXPECT_EQ(plan(), planned);
        EXPECT_EQ(model->getTaskRows().size(), rows);
        EXPECT_TRUE(model->isReadyForNextTask());
        EXPECT_FALSE(model->isSessionUnderWay());
        EXPECT_EQ(model->takeFailedMeasurements(), 0);
        EXPECT_EQ(scalar(path, kWritten), before);
    }

    ASSERT_NO_FATAL_FAILURE(startAndMeasureTheSample());
}

// Another program takes the database while the analyser measures: the result it cannot store is
// kept whole beside the database, the user is told the file is busy and where the result is,
// and the step is due again as it was; once the file is free, Start measures it into the
// database.
TEST_F(ControlSessionTest, AResultTheHeldDatabaseRefusesIsKeptBesideItAndItsStepIsDueAgain) {
    testsupport::ShortHeldFileWaits heldWaits{10};
    ASSERT_NO_FATAL_FAILURE(describeASampleAndConnect());
    const std::vector<std::string> planned = plan();
    const std::size_t rows = model->getTaskRows().size();

    ASSERT_TRUE(model->startMeasurement({}));
    auto held = std::make_unique<testsupport::HeldDatabase>(path);
    ASSERT_TRUE(held->held());
    ASSERT_TRUE(tickUntil([this] { return model->isProcessReady(); }));
    EXPECT_TRUE(model->takeStartRefusedAsBusy());
    EXPECT_EQ(model->takeFailedMeasurements(), 0);
    const std::string refused = RefusedResults::fileOf(path);
    const std::string notice = model->takeSetAsideNotice();
    EXPECT_NE(notice.find(refused), std::string::npos) << notice;
    EXPECT_EQ(model->takeSetAsideNotice(), "");
    held.reset();
    EXPECT_EQ(plan(), planned);
    EXPECT_EQ(model->getTaskRows().size(), rows);
    EXPECT_TRUE(model->isReadyForNextTask());
    EXPECT_EQ(count(path, "select count(*) from T_RawData_MND"), 0);

    const std::vector<RefusedResults::Record> kept = RefusedResults::read(refused);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].family, "tox");
    EXPECT_EQ(kept[0].unitType, "mnd");
    EXPECT_EQ(kept[0].unit, "MND-03-07");
    EXPECT_EQ(kept[0].reason, "database busy");
    EXPECT_EQ(kept[0].result.rfind("555 ", 0), 0u) << kept[0].result;
    EXPECT_NE(kept[0].result.find(" C4 "), std::string::npos) << kept[0].result;
    const std::vector<std::pair<std::string, std::string>> step = {{"measurementtype", "probe_init1"}, {"idProbe", "1"}};
    EXPECT_EQ(kept[0].comments, step);

    ASSERT_NO_FATAL_FAILURE(startAndMeasureTheSample());
    EXPECT_EQ(RefusedResults::read(refused).size(), 1u);
}

TEST_F(ControlSessionTest, AWholeSessionRunsToItsSummaryAndProtocolOnTheSimulatedAnalyser) {
    // The session starts now: the analyser's parameter set imported now holds for its measurements.
    processClock = localOleNow();
    clock = processClock;
    // The reference toxin's maximum inhibition, as the user enters it in the tox-test parameters.
    ParamSet external;
    external.set("hmax", Variant(100.0));
    vq->setVarKeyDataMapParam("ExternalVQParameters", external);
    ASSERT_NO_FATAL_FAILURE(describeASampleAndConnect());

    // The user starts each task when it is due, until the session is finished.
    std::vector<std::string> measured;
    for (int step = 0; step < 60 && !model->isSessionFinished(); ++step) {
        const std::vector<CVeqtalTask> tasks = model->planner()->getTasks();
        ASSERT_FALSE(tasks.empty());
        clock = std::max(clock, tasks.front().planned);
        ASSERT_TRUE(model->isReadyForNextTask()) << tasks.front().type;
        ParamSet params;
        if (model->isNextTaskStdInit1()) params.set("std_init1_algaevolume", Variant(150.0));
        const std::string type = tasks.front().type;
        ASSERT_TRUE(model->startMeasurement(params));
        if (type.compare(0, 2, "i_") == 0) continue;  // an incubation start
        ASSERT_TRUE(tickUntil([this] { return model->isProcessReady(); })) << type;
        measured.push_back(type);
        if (CVeqtalValidationInfo* info = model->getValidationInfo()) {
            EXPECT_EQ(vqctr::validationWarnings(*info), "") << type;
        }
        clock += 1.0 / 1440.0;
    }
    ASSERT_TRUE(model->isSessionFinished());
    // The results list kept a row with its result for every measurement, in the order measured.
    std::vector<std::string> listed;
    for (const CVeqtalTaskRow& row : model->getTaskRows()) {
        if (row.hasResult) listed.push_back(row.measurementType.getAsString());
    }
    EXPECT_EQ(listed, measured);
    // Every measurement valid at once; the sample's toxin extends its dilution series once.
    EXPECT_EQ(measured, (std::vector<std::string>{"probe_init1", "std_init1", "std_init2", "std_ctr1", "std_ctr2",
                                                  "std_ref1_0", "std_ref1_1", "std_ref2_0", "std_ref2_1",
                                                  "probe_verd1_0", "probe_verd1_1", "probe_verd2_0", "probe_verd2_1"}));
    EXPECT_EQ(model->takeFailedMeasurements(), 0);

    // The analyser's parameter memory went in once, before the first measurement, as its
    // parameter set with the measuring settings of "mnd.xml".
    EXPECT_EQ(count(path, "select count(distinct p.DateTime) from T_ParameterSet p join T_Unit u on u.ID_Unit = p.ID_Unit "
                          "where u.Name = 'MND-03-07'"),
              1);
    EXPECT_EQ(count(path, "select count(*) from T_RawData_MND"), 13);
    // The yields of the controls, and the inhibitions of the references and of the sample.
    const double control = std::atof(scalar(path, "select std_ctrresult_genty_average from T_Result_VEQTAL").c_str());
    EXPECT_NEAR(control, 68.0, 1.0);
    EXPECT_NEAR(std::atof(scalar(path, "select std_ref1result_inhib_average from T_Result_VEQTAL").c_str()), 30.0, 1.0);
    EXPECT_NEAR(std::atof(scalar(path, "select std_ref2result_inhib_average from T_Result_VEQTAL").c_str()), 95.0, 1.0);
    EXPECT_NEAR(std::atof(scalar(path, "select probe_verd1result_inhib_average from T_Result_VEQTAL").c_str()), 15.0, 1.0);

    // The summary: the sample with its G value and comment.
    const std::vector<vqctr::SummaryRow> rows = vqctr::summaryRows(*model);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sample, "S1");
    EXPECT_EQ(rows[0].gValue, "2");
    EXPECT_EQ(rows[0].comments.at(0), "Lake Tennholt");
    EXPECT_EQ(rows[0].icon, vqctr::IconAboveOne);

    // The protocol of the session, as the summary's button copies it from the document, which
    // followed the analyser's unit.
    VQProtocolSource protocolSource;
    protocolSource.connection = document.getConnection();
    protocolSource.unitName = "MND-03-07";
    protocolSource.formatTitle = [this](const std::string& text, int index, double time) {
        return document.getFormattedTitle(text, index, time);
    };
    const std::string protocol = vqctr::summaryProtocol(
        *model, [&](double t) { return vqProtocolHeader(protocolSource, t); }, [&](double t) { return vqProtocolDataLine(protocolSource, t); });
    const auto lineEnd = protocol.find("\r\n");
    ASSERT_NE(lineEnd, std::string::npos);
    const std::string data = protocol.substr(lineEnd + 2);
    EXPECT_EQ(std::count(data.begin(), data.end(), '\t'), 186);
    EXPECT_NE(data.find("MND-03-07"), std::string::npos);
    EXPECT_NE(data.find("Lake Tennholt"), std::string::npos);
}

}  // namespace
}  // namespace toxtest
