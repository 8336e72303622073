// The session planner: from tables of samples to timed task plans, the hand-out of the due
// task as a request, and the parameters kept in "vq.xml".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/ImportError.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "support/TempDir.h"
#include "tox/planner/VeqtalPlanner.h"

namespace {

// OLE dates count days, so one minute is 1/1440 of a day; every offset in the plans is built from
// this unit.
constexpr double minute = 1.0 / 1440.0;
// The half day is noon, which leaves room to add minutes and hours without changing the day.
constexpr double start = 46000.5;  // an OLE date

// Flat view of a planned task that the tests can write as a literal: the time is in whole minutes
// after start, and sample is empty for the standards.
struct Planned {
    std::string type;
    std::string sample;
    int minute;
};

// googletest builds a fresh fixture for each test, so the settings file, the samples and the clock
// start anew each time. The planner works on pointers and a lambda into this object, so it must
// not outlive the fixture; the tests keep it in a local variable.
class PlannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts are in English, so the language is set before any planner or sample
        // is made.
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        settings = std::make_unique<ZynDeviceSetting>(dir.file("vq.xml"), nullptr);
    }

    std::unique_ptr<CVeqtalPlannerVQ> makePlanner() {
        CVeqtalPlannerVQ::Environment env;
        env.settings = settings.get();
        // The planner reads the time through this lambda at each call, so a test moves time simply
        // by assigning clock, even after the planner was built.
        env.now = [this] { return clock; };
        // The step text is just the type in angle brackets, so expected texts such as
        // "<std_init1>" don't depend on translations.
        env.stepText = [](const std::string& type) { return "<" + type + ">"; };
        env.registerSession = false;
        return std::make_unique<CVeqtalPlannerVQ>(env);
    }

    // Adds n samples (the last one is the one still being entered).
    void addSamples(CVeqtalPlannerVQ& planner, int n) {
        for (int i = 0; i < n; ++i) {
            // The fixture owns the samples and the planner gets the raw pointer. Each sample has
            // its own heap object, so growth of the vector doesn't move those already handed over.
            samples.push_back(std::make_unique<CVeqtalSample>());
            // Results lie one day apart: sample "1" gets start + 0.25, sample "2" start + 1.25.
            // The lookup test relies on these values.
            samples.back()->setVeqtalResult(start + 0.25 + i, "VQ-03-07");
            // A failed ASSERT leaves only this helper, not the test that called it; the test then
            // goes on with fewer samples.
            ASSERT_TRUE(planner.addSample(samples.back().get()));
        }
    }

    // Times are sums of day fractions and so inexact. Rounding to the nearest minute makes them
    // comparable: a task at start + 4.0/1440 becomes 4 even if the difference comes out slightly
    // below.
    static std::vector<Planned> plan(CVeqtalPlannerVQ& planner) {
        std::vector<Planned> out;
        for (const CVeqtalTask& task : planner.getTasks())
            out.push_back({task.type, task.sampleId, static_cast<int>(std::lround((task.planned - start) / minute))});
        return out;
    }

    // Members are destroyed in reverse order, so the directory, declared first, goes after the
    // settings that name a file in it.
    testsupport::TempDir dir;
    std::unique_ptr<ZynDeviceSetting> settings;
    std::vector<std::unique_ptr<CVeqtalSample>> samples;
    double clock = start;
};

void expectPlan(const std::vector<Planned>& actual, const std::vector<Planned>& expected) {
    // The size check must be an ASSERT: it returns before the loop could index past the end of a
    // shorter plan.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << "task " << i;
        EXPECT_EQ(actual[i].sample, expected[i].sample) << "task " << i;
        EXPECT_EQ(actual[i].minute, expected[i].minute) << "task " << i << " " << expected[i].type;
    }
}

// The tables show the timing rules. Measurements take four minutes and run one at a time; an "i_"
// task starts an incubation twelve minutes before its measurement, as with i_std_ctr1 at 4 and
// std_ctr1 at 16. Incubation starts may share a minute with a measurement and are then listed
// first. Each planned sample puts one probe_init1 in front, which moves the standards four minutes
// later.
TEST_F(PlannerTest, SamplesGiveTheTimedPlanWithItsIncubationStarts) {
    struct Case {
        // Counts the sample still being entered, so n here means n - 1 planned samples.
        int samples;
        int status;
        std::vector<Planned> plan;
    };
    const std::vector<Case> cases = {
        // One sample is the one being entered: the standards only, nothing due.
        {1,
         0,
         {{"std_init1", "", 0}, {"i_std_ctr1", "", 4}, {"std_init2", "", 4}, {"i_std_ctr2", "", 8},
          {"i_std_ref1_0", "", 12}, {"i_std_ref1_1", "", 16}, {"std_ctr1", "", 16}, {"i_std_ref2_0", "", 20},
          {"std_ctr2", "", 20}, {"i_std_ref2_1", "", 24}, {"std_ref1_0", "", 24}, {"std_ref1_1", "", 28},
          {"std_ref2_0", "", 32}, {"std_ref2_1", "", 36}}},
        // Two samples: the nineteen tasks of one planned sample.
        {2,
         10,
         {{"probe_init1", "1", 0}, {"std_init1", "", 4}, {"i_std_ctr1", "", 8}, {"std_init2", "", 8},
          {"i_std_ctr2", "", 12}, {"i_std_ref1_0", "", 16}, {"i_std_ref1_1", "", 20}, {"std_ctr1", "", 20},
          {"i_std_ref2_0", "", 24}, {"std_ctr2", "", 24}, {"i_std_ref2_1", "", 28}, {"std_ref1_0", "", 28},
          {"i_probe_verd1_0", "1", 32}, {"std_ref1_1", "", 32}, {"i_probe_verd1_1", "1", 36},
          {"std_ref2_0", "", 36}, {"std_ref2_1", "", 40}, {"probe_verd1_0", "1", 44}, {"probe_verd1_1", "1", 48}}},
        // Three samples: two unfiltered measurements first, two dilution pairs last.
        {3,
         10,
         {{"probe_init1", "1", 0}, {"probe_init1", "2", 4}, {"std_init1", "", 8}, {"i_std_ctr1", "", 12},
          {"std_init2", "", 12}, {"i_std_ctr2", "", 16}, {"i_std_ref1_0", "", 20}, {"i_std_ref1_1", "", 24},
          {"std_ctr1", "", 24}, {"i_std_ref2_0", "", 28}, {"std_ctr2", "", 28}, {"i_std_ref2_1", "", 32},
          {"std_ref1_0", "", 32}, {"i_probe_verd1_0", "1", 36}, {"std_ref1_1", "", 36},
          {"i_probe_verd1_1", "1", 40}, {"std_ref2_0", "", 40}, {"i_probe_verd1_0", "2", 44},
          {"std_ref2_1", "", 44}, {"i_probe_verd1_1", "2", 48}, {"probe_verd1_0", "1", 48},
          {"probe_verd1_1", "1", 52}, {"probe_verd1_0", "2", 56}, {"probe_verd1_1", "2", 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        // The planner of the previous round was local to the loop body and is already gone, so no
        // planner is left holding pointers to the samples freed here.
        samples.clear();
        auto planner = makePlanner();
        addSamples(*planner, c.samples);
        EXPECT_EQ(planner->status(), c.status);
        expectPlan(plan(*planner), c.plan);
        // With one sample, std_init1 stands at minute 0 and yet isn't due: the standards alone
        // don't start a session.
        EXPECT_EQ(planner->isNextTaskDue(), c.samples > 1);
    }
}

TEST_F(PlannerTest, TheDueTaskIsHandedOutAsTheRequest) {
    auto planner = makePlanner();
    addSamples(*planner, 2);
    // A copy, taken before the hand-out removes the front task, so that its result id can still be
    // compared with the request.
    const std::vector<CVeqtalTask> tasks = planner->getTasks();
    // A task due now shows no countdown, and one that belongs to a sample has the sample's name in
    // front. The text for std_init1 further down shows the opposite case on both counts.
    EXPECT_EQ(planner->getNextTaskText(), "S1 - <probe_init1>");
    EXPECT_FALSE(planner->isSessionUnderWay());  // described samples only

    ParamSet first;
    ASSERT_TRUE(planner->getParamSetNextTask(first));
    EXPECT_TRUE(planner->isSessionUnderWay());
    EXPECT_EQ(first.get("requesttype").getAsString(), "initVeqtalResult");
    EXPECT_EQ(first.get("measurementtype").getAsString(), "probe_init1");
    EXPECT_EQ(first.get("idProbe").getAsString(), "1");
    EXPECT_EQ(first.get("resultid").getAsInt(), tasks.front().resultId);
    EXPECT_DOUBLE_EQ(first.get("datetimeVEQTAL").getAsDouble(), start);
    EXPECT_EQ(planner->status(), 100);
    // Pending measurement: nothing else is due, no sample can be added.
    EXPECT_FALSE(planner->isNextTaskDue());
    EXPECT_FALSE(planner->canAddSample());
    CVeqtalSample late;
    EXPECT_FALSE(planner->addSample(&late));
    // The rest is planned after the pending measurement: std_init1 four minutes on.
    EXPECT_EQ(planner->getTasks().front().type, "std_init1");
    // The clock hasn't moved since the hand-out, so the full measurement duration of 4 * 60
    // seconds remains.
    EXPECT_EQ(planner->getSecondsToNextTask(), 240);
    EXPECT_EQ(planner->getNextTaskText(), "<std_init1>\r\n240s");
}

TEST_F(PlannerTest, EveryTaskIsHandedOutOnceInItsOrder) {
    // With one planned sample, hand out every task in turn at its planned time, as the model
    // does once each measurement has been reported.
    auto planner = makePlanner();
    addSamples(*planner, 2);
    int handed = 0;
    int incubationStarts = 0;
    // The bound of 40 ends the loop if the plan fails to shrink; the 19 expected tasks stay well
    // below it.
    while (!planner->getTasks().empty() && handed < 40) {
        // Jumps to the planned time, but max keeps the clock from running backwards when a task
        // was planned for a moment already past.
        clock = std::max(clock, planner->getTasks().front().planned);
        ParamSet request;
        ASSERT_TRUE(planner->getParamSetNextTask(request)) << handed;
        ++handed;
        // A negative result id marks an incubation start. It yields no measurement, so it carries
        // no request type and no report follows.
        if (request.get("resultid").getAsInt() < 0) {
            ++incubationStarts;
            EXPECT_FALSE(request.contains("requesttype"));
            // Cuts off the "i_" prefix: "i_std_ctr1" gives "std_ctr1", the type of the measurement
            // that is to follow.
            const std::string incubated = request.get("measurementtype").getAsString().substr(2);
            // The incubated task now carries its start and has no "i_" task before it any more.
            bool found = false;
            for (const CVeqtalTask& task : planner->getTasks()) {
                // Comparing the type alone works because just one sample is planned. With two, the
                // other sample's "i_probe_verd1_0" could rightly still be in the list.
                EXPECT_NE(task.type, "i_" + incubated);
                if (task.type == incubated && task.sampleId == request.get("idProbe").getAsString()) {
                    EXPECT_DOUBLE_EQ(task.incubationStart, clock);
                    EXPECT_FALSE(task.awaitingIncubation);
                    found = true;
                }
            }
            EXPECT_TRUE(found) << incubated;
        } else {
            EXPECT_TRUE(planner->isMeasurementPending());
            // A measurement that needs an incubation is never handed out before it started.
            const std::string type = request.get("measurementtype").getAsString();
            // rfind with position 0 tests only the beginning of the string, so this is a prefix
            // check. The init measurements need no incubation and are left out.
            if (type.rfind("std_ctr", 0) == 0 || type.rfind("std_ref", 0) == 0 || type.rfind("probe_verd", 0) == 0) {
                EXPECT_GT(planner->currentTask().incubationStart, 0.0) << type;
            }
            ProzessState report("StartMeasurement");
            // The report carries the values of the request back, including the result id, and then
            // adds the measured unit.
            report.addValues(request);
            report.addValue("unitVEQTAL", Variant(std::string("VQ-03-07")));
            report.setStatus(ProzessState::Finished);
            planner->handleProzessState(report);  // without a database nothing is filed
            EXPECT_FALSE(planner->isMeasurementPending());
        }
    }
    EXPECT_EQ(handed, 19);
    // Two std_ctr, four std_ref and two probe_verd measurements each need a start; with the eleven
    // measurements that makes the 19 tasks.
    EXPECT_EQ(incubationStarts, 8);
    EXPECT_EQ(planner->status(), 150);
    EXPECT_TRUE(planner->getTasks().empty());
    ParamSet none;
    EXPECT_FALSE(planner->getParamSetNextTask(none));
}

// A plain failure uses the task up: the pending state ends, nothing is kept as last measurement,
// and the plan goes on with the next task.
TEST_F(PlannerTest, AFailedMeasurementReportIsNotRecorded) {
    auto planner = makePlanner();
    addSamples(*planner, 2);
    ParamSet request;
    ASSERT_TRUE(planner->getParamSetNextTask(request));
    ProzessState report("StartMeasurement");
    report.addValues(request);
    report.setStatus(ProzessState::Failed);
    EXPECT_FALSE(planner->handleProzessState(report));
    EXPECT_FALSE(planner->isMeasurementPending());
    EXPECT_EQ(planner->getLastMeasurementParams().size(), 0u);
    EXPECT_EQ(planner->getTasks().front().type, "std_init1");  // not handed out again
}

// A measurement another program's hold kept out of the database is due again: reported at once,
// the plan is as before its hand-out; when an incubation start was handed out while it ran, the
// measurement goes first again, due now, and the incubation start stays given.
TEST_F(PlannerTest, AMeasurementRefusedAsBusyIsDueAgain) {
    auto busy = [](const ParamSet& request) {
        ProzessState report("StartMeasurement");
        report.addValues(request);
        // This error code is what sets the report apart from the plain failure in the test above,
        // and it decides that the task comes back instead of being dropped.
        report.addValue("err", Variant(errorCode(ImportError::DatabaseBusy)));
        report.setStatus(ProzessState::Failed);
        return report;
    };
    auto planner = makePlanner();
    addSamples(*planner, 2);
    const std::vector<Planned> before = plan(*planner);
    ParamSet request;
    ASSERT_TRUE(planner->getParamSetNextTask(request));
    EXPECT_FALSE(planner->handleProzessState(busy(request)));
    expectPlan(plan(*planner), before);
    // The task returns under its old result id, so the repeated request refers to the same result.
    EXPECT_EQ(planner->getTasks().front().resultId, request.get("resultid").getAsInt());
    EXPECT_EQ(planner->status(), 10);
    EXPECT_TRUE(planner->canAddSample());
    EXPECT_FALSE(planner->isSessionUnderWay());
    EXPECT_TRUE(planner->isNextTaskDue());

    // probe_init1 and std_init1 measured, the incubation of std_ctr1 started; std_init2 runs
    // when the start of std_ctr2's incubation is due and handed out.
    for (const char* type : {"probe_init1", "std_init1", "i_std_ctr1", "std_init2"}) {
        clock = std::max(clock, planner->getTasks().front().planned);
        // Starts from an empty set so that no values of the previous hand-out, such as its request
        // type, linger in the next one.
        request = ParamSet();
        ASSERT_TRUE(planner->getParamSetNextTask(request));
        ASSERT_EQ(request.get("measurementtype").getAsString(), type);
        // Leaves std_init2 handed out but unreported; request keeps its values for the busy report
        // below.
        if (std::string(type) == "std_init2") break;
        if (request.get("resultid").getAsInt() < 0) continue;
        ProzessState measured("StartMeasurement");
        measured.addValues(request);
        measured.setStatus(ProzessState::Finished);
        planner->handleProzessState(measured);
    }
    clock = planner->getTasks().front().planned;
    ParamSet incubation;
    ASSERT_TRUE(planner->getParamSetNextTask(incubation));
    ASSERT_EQ(incubation.get("measurementtype").getAsString(), "i_std_ctr2");
    // Puts the refusal two minutes after the incubation start, so the two moments can be told
    // apart in the checks below.
    clock += 2 * minute;
    EXPECT_FALSE(planner->handleProzessState(busy(request)));
    // Unlike the refusal without an incubation start, which went back to 10, the status stays at
    // 100.
    EXPECT_EQ(planner->status(), 100);
    const std::vector<CVeqtalTask> tasks = planner->getTasks();
    ASSERT_FALSE(tasks.empty());
    EXPECT_EQ(tasks.front().type, "std_init2");
    EXPECT_EQ(tasks.front().resultId, request.get("resultid").getAsInt());
    EXPECT_TRUE(planner->isNextTaskDue());
    EXPECT_EQ(planner->getSecondsToNextTask(), 0);
    for (const CVeqtalTask& task : tasks) {
        EXPECT_NE(task.type, "i_std_ctr2");
        if (task.type == "std_ctr2") {
            // The start is still the moment of its hand-out, two minutes ago, and wasn't moved by
            // the new plan.
            EXPECT_DOUBLE_EQ(task.incubationStart, clock - 2 * minute);
        }
        EXPECT_GE(task.planned, tasks.front().planned) << task.type;
    }
}

TEST_F(PlannerTest, ResultIdsAreNeverReused) {
    auto planner = makePlanner();
    addSamples(*planner, 2);
    std::vector<int> seen;
    // Incubation starts have negative ids and are no results, so they are left out on both sides
    // of the comparison.
    for (const CVeqtalTask& task : planner->getTasks())
        if (task.resultId >= 0) seen.push_back(task.resultId);
    samples.push_back(std::make_unique<CVeqtalSample>());
    // The third sample makes the second one planned and so rebuilds the plan. Even tasks that
    // appear in both plans, such as std_init1, must get new ids.
    planner->addSample(samples.back().get());
    for (const CVeqtalTask& task : planner->getTasks())
        if (task.resultId >= 0) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), task.resultId), 0) << task.resultId;
        }
}

TEST_F(PlannerTest, ParametersComeFromTheSettingsFileAndMissingOnesAreAdded) {
    {
        ParamSet map;
        // Stored as text with a fraction; the planner cuts it to 12 and doesn't round up to 13.
        map.set("incubationduration", Variant(std::string("12.9")));
        map.set("measurementduration", Variant(std::string("lots")));
        settings->setVarKeyDataMapParam("ExternalVQParameters", map);
        settings->save();
    }
    auto planner = makePlanner();
    EXPECT_EQ(planner->parameters().incubationduration, 12u);
    EXPECT_EQ(planner->parameters().measurementduration, 240u);  // not a number: the default stays
    // A second settings object reads the file itself, which proves that the added parameters were
    // written and not just held in memory.
    ZynDeviceSetting reread(dir.file("vq.xml"), nullptr);
    const ParamSet stored = reread.getVarKeyDataMapParam("ExternalVQParameters");
    for (const char* key : {"maxdeviation", "limitinhibition", "hmaxdate", "hmax"}) EXPECT_TRUE(stored.contains(key)) << key;
    EXPECT_DOUBLE_EQ(stored.get("maxdeviation").getAsDouble(), 5.0);
    // The default for hmaxdate is the planner's current time, here the unmoved clock.
    EXPECT_DOUBLE_EQ(stored.get("hmaxdate").getAsDouble(), start);
}

TEST_F(PlannerTest, SampleLookupsAndValidationFlagsReportOnce) {
    auto planner = makePlanner();
    addSamples(*planner, 3);
    EXPECT_DOUBLE_EQ(planner->getMeasDateTime("1"), start + 0.25);
    EXPECT_DOUBLE_EQ(planner->getMeasDateTime("2"), start + 1.25);
    // This sample has a result date of start + 2.25 from addSamples, but the lookup covers planned
    // samples only and gives 0.0, as for an unknown id.
    EXPECT_DOUBLE_EQ(planner->getMeasDateTime("3"), 0.0);  // the sample still being entered
    EXPECT_DOUBLE_EQ(planner->getMeasDateTime("x"), 0.0);
    CVeqtalValidationInfo* info = planner->getValidationInfo();
    info->setFlag(VQ_VI_GENTY_DEVIATION);
    // The flag was set through the pointer from the first fetch; the next fetch no longer shows
    // it, so a flag has to be read before fetching again.
    EXPECT_TRUE(planner->getValidationInfo()->flags() == 0);  // fetched twice: cleared
    EXPECT_EQ(planner->getCommentIndex(0), -1);               // samples without comment fields
}

// Runs without the fixture and so sets the language itself, on which the name "New sample"
// depends.
TEST(VeqtalSampleTest, CommentFieldsAreDenseAndNamedAfterTheirIndex) {
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    CVeqtalSample sample({{"Place", false, 3}, {"Depth", true, 7}});
    EXPECT_EQ(sample.getName(), "New sample");
    EXPECT_FALSE(sample.isNumericComment(0));
    EXPECT_TRUE(sample.isNumericComment(1));
    EXPECT_FALSE(sample.isNumericComment(2));
    // Fields are addressed by their position 0, 1 and so on, and the map leads from there to the
    // index given at construction: 0 to 3 and 1 to 7. Position 2 has no field and counts as not
    // numeric.
    EXPECT_EQ(sample.getCommentIndexMap(), (std::map<int, int>{{0, 3}, {1, 7}}));
    // The index is zero-based while the name counts from one, so index 0 gives "S1".
    sample.setComments({{"Place", Variant(std::string("Lake"))}}, 0);
    EXPECT_EQ(sample.getName(), "S1");
    EXPECT_TRUE(sample.isNumericComment(1));  // kept as built
}

}  // namespace
