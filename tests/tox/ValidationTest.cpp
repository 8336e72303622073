// The planner's validation of a measurement against the limits of "vq.xml", from tables of
// result values in a real database: the repeated measurements, the extended dilution series,
// the aborted test, the invalid marks and the warning bits; and the algae volume and the
// incubation times written into the results.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/ZynDeviceSetting.h"
#include "tox/ToxTestSupport.h"
#include "tox/planner/VeqtalPlanner.h"

namespace toxtest {
namespace {

// Runs the planner's checks against a real database file and looks at both sides of the outcome:
// the planner's task list and flags, and what was stored in the tables. A test writes a tox-test
// measurement with chosen result cells, builds a planner on it, calls one of its methods with the
// measurement's parameters and reads tasks, validity marks or result cells back. The measurement
// has to be written before the planner is asked to judge it. Settings, samples and clock belong to
// the fixture and reach the planner as pointers or through lambdas, so the planner must go first.
class ValidationTest : public ToxTest {
protected:
    // The base set-up has to run first because it creates `db`. The parameter set must exist
    // before any toxTest() call, which binds its measurement to the set at kSetTime.
    void SetUp() override {
        ToxTest::SetUp();
        vq = std::make_unique<ZynDeviceSetting>(tmp.file("vq.xml"), nullptr);
        db->parameterSet(kSetTime, {{"hmax", Variant("100")}});
    }
    // The environment replaces the planner's surroundings: time comes from `clock`, so a test
    // moves time by assigning to it, and a step's text is simply its type. The lambdas capture the
    // fixture, and the samples are passed by address, so the returned planner may not outlive
    // either. Only `sample` is tied to the stored measurement; `entering` has no result yet.
    std::unique_ptr<CVeqtalPlannerVQ> makePlanner() {
        CVeqtalPlannerVQ::Environment env;
        env.settings = vq.get();
        env.now = [this] { return clock; };
        env.databasePath = [this] { return path; };
        env.stepText = [](const std::string& type) { return type; };
        env.registerSession = false;
        auto planner = std::make_unique<CVeqtalPlannerVQ>(env);
        sample.setVeqtalResult(kToxTime, kVq);
        planner->addSample(&sample);
        planner->addSample(&entering);
        return planner;
    }
    // Unit and time are the same keys toxTest() wrote, which is how the values lead to the stored
    // row. The sample id stays empty for standards and is given for the probe types.
    static ParamSet values(const std::string& type, const std::string& sampleId = "") {
        ParamSet v;
        v.set("measurementtype", Variant(type));
        v.set("unitVEQTAL", Variant(std::string(kVq)));
        v.set("datetimeVEQTAL", Variant(kToxTime));
        v.set("idProbe", Variant(sampleId));
        return v;
    }
    // Incubation steps, whose types start with "i_", are passed over, so "i_std_ctr1" is skipped
    // and "std_ctr1" counts. With fewer than n measuring tasks the result is shorter, and a
    // comparison with n expected types then fails.
    std::vector<std::string> firstTypes(CVeqtalPlannerVQ& planner, std::size_t n) {
        std::vector<std::string> out;
        for (const CVeqtalTask& t : planner.getTasks())
            if (t.type.rfind("i_", 0) != 0 && out.size() < n) out.push_back(t.type);
        return out;
    }
    // Walks the list backwards but inserts at the front, so the types come out in list order: a
    // list ending in std_ref1_0, std_ref1_1 gives exactly that pair for n = 2.
    std::vector<std::string> lastTypes(CVeqtalPlannerVQ& planner, std::size_t n) {
        std::vector<std::string> out;
        const auto tasks = planner.getTasks();
        for (auto it = tasks.rbegin(); it != tasks.rend() && out.size() < n; ++it)
            if (it->type.rfind("i_", 0) != 0) out.insert(out.begin(), it->type);
        return out;
    }
    // Reads the mark from the mapping row of this type. A missing row gives -1, so an expected 0
    // means the row exists and was marked invalid, not that nothing was found.
    int validFlag(const std::string& type) {
        auto c = db->connection();
        auto t = SQLiteDBFacade::getInstance()->getDataTable(
            "MeasurementVEQTALList", {Variant(kVq), Variant(kToxTime), Variant(type)});
        EXPECT_TRUE(t->load(c.get()));
        const int flag = t->getRowCount() ? static_cast<int>(t->getAsDouble(0, "IsValid", -1.0)) : -1;
        c->close();
        return flag;
    }

    // The planner holds a raw pointer to these settings, and SetUp() replaces them; a planner from
    // before a repeated SetUp() must be gone by then.
    std::unique_ptr<ZynDeviceSetting> vq;
    CVeqtalSample sample, entering;
    // In days, like the database times, so one minute is 1/1440.
    double clock = kToxTime;
};

// Controls and algae are repeated at the front of the list, a reference pair at its end, and a
// reference that misses its inhibition empties the list and sets status 200.
TEST_F(ValidationTest, StandardsOutsideTheirLimitsAreRepeatedOrAbortTheTest) {
    struct Case {
        const char* name;
        std::string type;
        NamedValueList cells;
        bool changed;
        std::uint32_t bits;
        std::vector<std::string> first;  // measuring tasks at the front afterwards
        std::vector<std::string> last;   // ... and at the end
        std::vector<std::string> invalid;
        int status;
    };
    // The rows sit on both sides of each limit. A control difference of 5.0 passes while -7.0
    // fails, so the size counts and not the sign; a concentration of 120 passes and 121 fails. A
    // missing difference counts as a deviation for std_ctr2, yet std_ref1_0 without any cells
    // changes nothing, because the pair is judged at its second measurement. For the high
    // reference 80 is 20 percent off the required 100 and passes, 79 is 21 percent off and aborts.
    const std::vector<Case> cases = {
        {"control deviation at the limit", "std_ctr2", {{"std_ctrresult_genty_diff", Variant(5.0)}}, false, 0,
         {"probe_init1"}, {}, {}, 10},
        {"control B above A beyond the limit", "std_ctr2", {{"std_ctrresult_genty_diff", Variant(-7.0)}}, true,
         VQ_VI_GENTY_DEVIATION, {"std_ctr1", "std_ctr2", "probe_init1"}, {}, {"std_ctr2", "std_ctr1"}, 10},
        {"control deviation missing", "std_ctr2", {}, true, VQ_VI_GENTY_DEVIATION, {"std_ctr1", "std_ctr2"}, {},
         {"std_ctr2", "std_ctr1"}, 10},
        {"algae too dense", "std_init1", {{"std_init1_conc", Variant(300.0)}, {"std_init2_algaevolume", Variant(80.0)}},
         true, VQ_VI_ALGAE_CONC_HIGH, {"std_init1", "probe_init1"}, {}, {"std_init1"}, 10},
        {"algae concentration missed", "std_init2",
         {{"std_init2_conc", Variant(121.0)}, {"std_init2_genty", Variant(60.0)}}, true, VQ_VI_ALGAE_CONC_MISSED,
         {"std_init1", "std_init2", "probe_init1"}, {}, {"std_init2", "std_init1"}, 10},
        {"algae at their limits", "std_init2", {{"std_init2_conc", Variant(120.0)}, {"std_init2_genty", Variant(60.0)}},
         false, 0, {"probe_init1"}, {}, {}, 10},
        {"low reference without inhibition", "std_ref1_1",
         {{"std_ref1result_genty_diff", Variant(1.0)}, {"std_ref1result_inhib_average", Variant(9.5)}}, true,
         VQ_VI_REF_LOW_INHIBITION, {}, {}, {"std_ref1_1", "std_ref1_0"}, 200},
        {"low reference pair apart", "std_ref1_1",
         {{"std_ref1result_genty_diff", Variant(6.0)}, {"std_ref1result_inhib_average", Variant(10.0)}}, true,
         VQ_VI_GENTY_DEVIATION, {"probe_init1"}, {"std_ref1_0", "std_ref1_1"}, {"std_ref1_1", "std_ref1_0"}, 10},
        {"high reference off by more than its tolerance", "std_ref2_1",
         {{"std_ref2result_genty_diff", Variant(1.0)}, {"std_ref2result_inhib_average", Variant(79.0)}}, true,
         VQ_VI_REF_HIGH_INHIBITION, {}, {}, {"std_ref2_1", "std_ref2_0"}, 200},
        {"high reference within its tolerance", "std_ref2_1",
         {{"std_ref2result_genty_diff", Variant(1.0)}, {"std_ref2result_inhib_average", Variant(80.0)}}, false, 0,
         {"probe_init1"}, {}, {}, 10},
        {"an A measurement", "std_ref1_0", {}, false, 0, {"probe_init1"}, {}, {}, 10},
    };
    // The framework has already run SetUp() once, so each case first tears that down, deletes the
    // file and starts again. Otherwise the rows of the previous case would still be there under
    // the same unit and time. The last SetUp() is matched by the framework's own TearDown().
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        std::filesystem::remove(path);
        SetUp();
        db->toxTest(kToxTime, kSetTime, workedExample(), c.cells);
        auto planner = makePlanner();
        planner->getValidationInfo()->setFlag(0x1ff);  // the bits of an earlier validation
        EXPECT_EQ(planner->validateMeasurement(values(c.type)), c.changed);
        const CVeqtalValidationInfo* info = planner->getValidationInfo();  // a second fetch clears it
        EXPECT_EQ(info->flags(), c.bits);
        if (!c.first.empty()) {
            EXPECT_EQ(firstTypes(*planner, c.first.size()), c.first);
        } else if (c.status == 200) {
            EXPECT_TRUE(planner->getTasks().empty());
        }
        if (!c.last.empty()) {
            EXPECT_EQ(lastTypes(*planner, c.last.size()), c.last);
        }
        // Both halves of a rejected pair are listed, since the partner loses its mark together
        // with the measurement being validated.
        for (const std::string& type : c.invalid) EXPECT_EQ(validFlag(type), 0) << type;
        EXPECT_EQ(planner->status(), c.status);
        if (c.status == 200) {  // the aborting reference's inhibition and what it had to reach
            const CVeqtalValidationInfo::Inhibition& inhibition = info->inhibition();
            const bool low = c.type == "std_ref1_1";
            EXPECT_EQ(inhibition.measured, low ? 9.5 : 79.0);
            EXPECT_EQ(inhibition.required, low ? 10.0 : 100.0);
            // The low reference has a plain minimum and no tolerance, which is reported as NaN.
            // NaN compares unequal even to itself, hence the isnan() test.
            EXPECT_EQ(std::isnan(inhibition.tolerance), low);
            if (!low) {
                EXPECT_EQ(inhibition.tolerance, 20.0);
            }
        }
    }
}

// The difference is looked at before the inhibition: with an inhibition of 10 a difference of 1
// ends the series, while 8 repeats the same dilution. Above the limit the next step follows, 4 to
// 6 and 12 to 16.
TEST_F(ValidationTest, ADilutionPairDecidesTheNextDilution) {
    struct Case {
        std::string type;
        double diff;
        double inhibition;
        std::vector<std::string> appended;
        std::uint32_t dilution;
    };
    const std::vector<Case> cases = {
        {"probe_verd4_1", 1.0, 25.0, {"probe_verd6_0", "probe_verd6_1"}, 6},   // inhibited: dilute further
        {"probe_verd4_1", 1.0, 10.0, {}, 0},                                   // at the limit: the series ends
        {"probe_verd4_1", 8.0, 10.0, {"probe_verd4_0", "probe_verd4_1"}, 4},   // the pair apart: repeated
        {"probe_verd12_1", -1.0, 40.0, {"probe_verd16_0", "probe_verd16_1"}, 16},
        {"probe_verd4_0", 50.0, 50.0, {}, 0},                                  // an A measurement
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.diff) + " " + std::to_string(c.inhibition));
        TearDown();
        std::filesystem::remove(path);
        SetUp();
        // Cuts the type at its last underscore, so "probe_verd4_1" gives "probe_verd4" and the
        // cells become "probe_verd4result_genty_diff" and "probe_verd4result_inhib_average",
        // shared by both measurements of the pair.
        const std::string prefix = c.type.substr(0, c.type.rfind('_'));
        db->toxTest(kToxTime, kSetTime, workedExample(),
                    {{prefix + "result_genty_diff", Variant(c.diff)}, {prefix + "result_inhib_average", Variant(c.inhibition)}});
        auto planner = makePlanner();
        // Taken before validating, so that a case which appends nothing can be shown to leave the
        // length of the list as it was.
        const std::size_t before = planner->getTasks().size();
        EXPECT_EQ(planner->validateMeasurement(values(c.type, "1")), !c.appended.empty());
        if (c.appended.empty()) {
            EXPECT_EQ(planner->getTasks().size(), before);
            continue;
        }
        EXPECT_EQ(lastTypes(*planner, 2), c.appended);
        EXPECT_EQ(planner->getTasks().back().dilutionFactor, c.dilution);
        EXPECT_EQ(planner->getTasks().back().sampleId, "1");
    }
    EXPECT_DOUBLE_EQ(CVeqtalPlannerVQ::relativeDeviation(80.0, 100.0), 20.0);
    // With a required value of zero there is no percentage to form, and the result is NaN instead
    // of a number that could pass for a deviation.
    EXPECT_TRUE(std::isnan(CVeqtalPlannerVQ::relativeDeviation(0.0, 0.0)));
}

TEST_F(ValidationTest, ASampleOutsideItsLimitsIsMeasuredFilteredBeforeTheControls) {
    db->toxTest(kToxTime, kSetTime, {{"probe_init1", 0.5, 12.5, 75.0}},
                {{"probe_init1_conc", Variant(12.5)}, {"probe_init1_trans", Variant(75.0)}});
    auto planner = makePlanner();
    ParamSet request;
    ASSERT_TRUE(planner->getParamSetNextTask(request));  // probe_init1 of sample 1 is the current task
    EXPECT_TRUE(planner->validateMeasurement(values("probe_init1", "1")));
    EXPECT_EQ(planner->getValidationInfo()->flags(), VQ_VI_SAMPLE_TRANS_LOW);
    // Both searches run on this one copy, so the iterators stay comparable and their distances
    // from begin() are positions in the list.
    const auto tasks = planner->getTasks();
    const auto filtered = std::find_if(tasks.begin(), tasks.end(), [](const CVeqtalTask& t) { return t.type == "probe_init2"; });
    const auto control = std::find_if(tasks.begin(), tasks.end(), [](const CVeqtalTask& t) { return t.type == "std_ctr1"; });
    ASSERT_NE(filtered, tasks.end());
    EXPECT_LT(filtered - tasks.begin(), control - tasks.begin());
    EXPECT_EQ(filtered->sampleId, "1");
    EXPECT_EQ(validFlag("probe_init1"), 1);  // the unfiltered measurement stays valid
}

TEST_F(ValidationTest, TheAlgaeVolumeAndTheIncubationTimeAreWrittenIntoTheResults) {
    db->toxTest(kToxTime, kSetTime, {{"std_init1", 0.61, 250.0, 88.0}}, {{"std_init1_conc", Variant(250.0)}});
    auto planner = makePlanner();
    ParamSet v = values("std_init1");
    v.set("std_init1_algaevolume", Variant(400.0));
    EXPECT_TRUE(planner->calcReqAlgaeConc(v));
    double volume = 0.0;
    ASSERT_TRUE(planner->getStdInit2AlgaeVolume(volume));
    EXPECT_DOUBLE_EQ(volume, 160.0);  // 100 x 400 / 250
    // Read afresh from the file, which shows that both volumes were stored and not merely kept in
    // the planner.
    auto row = db->resultRow();
    EXPECT_DOUBLE_EQ(row->getAsDouble(0, "std_init1_algaevolume", 0.0), 400.0);
    EXPECT_DOUBLE_EQ(row->getAsDouble(0, "std_init2_algaevolume", 0.0), 160.0);

    // The incubation of std_ctr1 starts; twelve minutes and one second later it is measured.
    double started = 0.0;
    // Plays the tasks through in list order up to std_ctr1. The clock moves on to each planned
    // time but not backwards. For std_ctr1 it is then set from the noted start of the incubation,
    // so the duration is exactly 721 seconds whatever time was planned. The break comes before the
    // stop message, leaving std_ctr1 as the current task.
    for (;;) {
        const CVeqtalTask next = planner->getTasks().front();
        clock = std::max(clock, next.planned);
        if (next.type == "std_ctr1") clock = started + (12 * 60 + 1) / 86400.0;
        ParamSet task;
        ASSERT_TRUE(planner->getParamSetNextTask(task)) << next.type;
        if (next.type == "std_ctr1") break;
        if (next.type == "i_std_ctr1") started = clock;
        planner->handleProzessState(ProzessState("StopMeasurement"));
    }
    // Days times 144000 are hundredths of a minute; adding 0.5 and truncating rounds them. Here
    // 721 s are 12.0167 minutes, 1201.67 becomes 1202, and the result is 12.02.
    EXPECT_DOUBLE_EQ(std::trunc(planner->measuredIncubation() * 144000.0 + 0.5) / 100.0, 12.02);
    EXPECT_TRUE(planner->writeIncubationDuration(values("std_ctr1")));
    EXPECT_DOUBLE_EQ(db->resultRow()->getAsDouble(0, "std_ctr1_incub", 0.0), 12.02);
    // Writing the duration resets it to zero, so the check of the measured value has to stand
    // before the write.
    EXPECT_EQ(planner->measuredIncubation(), 0.0);
}

}  // namespace
}  // namespace toxtest
