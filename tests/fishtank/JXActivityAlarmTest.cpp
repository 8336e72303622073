// The activity calculation, the moving average and the top-row bit count, the hardware and the
// toxicity alarm, and the heating controller, from tables of worked cases.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fishtank/JXActivity.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/PIController.h"

namespace {

double value(const NamedValueList& row, const std::string& name) {
    for (const auto& [n, v] : row)
        if (n == name) return v.getAsDouble(std::nan(""));
    return -12345.0;
}

constexpr double kMinute = 1.0 / 1440.0;

}  // namespace

TEST(JXActivity, ActivityPerFishAndMinute) {
    struct Case {
        std::uint32_t fish;
        double ticks;
        double coverage;
        double row, activity, specific;
    };
    // 5 interruptions on each of the 64 barriers: 40 per row, 320 in all.
    const Case cases[] = {
        {10, 600000, 2.5, 0.4, 3.2, 8.0},     // 10 fish, 10 minutes
        {0, 600000, 1.0, 4.0, 32.0, 32.0},    // no fish count: per minute only
        {10, 0, 1.0, 4.0, 32.0, 32.0},        // no period: per fish only
        {0, 0, 0.5, 40.0, 320.0, 160.0},      // both 0: the plain counts
    };
    ZynResultModelCalculatorJXActivity activity;
    for (const Case& c : cases) {
        JXWorkingRecord w;
        for (double& lb : w.lb) lb = 5;
        w.fishcnt = c.fish;
        w.ticks = c.ticks;
        w.toprowcoverage = c.coverage;
        NamedValueList row;
        EXPECT_TRUE(activity.calculate(w, row, nullptr));
        EXPECT_DOUBLE_EQ(value(row, "row0"), c.row);
        EXPECT_DOUBLE_EQ(value(row, "row7"), c.row);
        EXPECT_DOUBLE_EQ(value(row, "activity"), c.activity);
        EXPECT_DOUBLE_EQ(value(row, "specificactivity"), c.specific);
        EXPECT_EQ(row.size(), 10u);
    }
    // A missing count: its row, the activity and the specific activity are NaN.
    JXWorkingRecord w;
    w.lb[9] = std::numeric_limits<double>::quiet_NaN();
    w.fishcnt = 10;
    w.ticks = 60000;
    NamedValueList row;
    (void)activity.calculate(w, row, nullptr);
    EXPECT_TRUE(std::isnan(value(row, "row1")));
    EXPECT_EQ(value(row, "row0"), 0.0);
    EXPECT_TRUE(std::isnan(value(row, "activity")));
    EXPECT_TRUE(std::isnan(value(row, "specificactivity")));
}

TEST(JXActivity, MovingAverageAndBitCount) {
    MovingAverage a(10);
    for (double v : {1.0, 2.0, 3.0}) (void)a.push(v);
    EXPECT_DOUBLE_EQ(a.push(6), 3.0);
    MovingAverage b(10);
    for (int i = 0; i < 10; ++i) (void)b.push(5);
    EXPECT_DOUBLE_EQ(b.push(16), 6.1);
    MovingAverage passThrough(0);
    EXPECT_EQ(passThrough.push(7.5), 7.5);
    EXPECT_EQ(passThrough.push(-1.0), -1.0);

    // The mean of the values in the window alone: one far larger that left it leaves no trace.
    MovingAverage c(10);
    (void)c.push(1e17);
    for (int i = 0; i < 9; ++i) (void)c.push(1.0);
    EXPECT_EQ(c.push(1.0), 1.0);

    BitCount bits;
    bits.add(0xFFFF);
    bits.add(0x0000);
    EXPECT_DOUBLE_EQ(bits.getRatio(0), 8.0);
    EXPECT_DOUBLE_EQ(bits.getRatio(15), 0.0);
    bits.add(0x7FFF);  // one position covered of 15
    EXPECT_DOUBLE_EQ(bits.getRatio(15) * 100.0, 100.0 / 15.0);
}

TEST(JXHardwareAlarm, FlowDoorAndLevel) {
    JXHardwareAlarmParameters p;
    p.alarmreqflowrate = 20.0;
    p.enablewaterlevelalarm = true;
    p.autoresetlevelalarm = true;
    p.autoresetflowalarm = true;
    p.autoresetdooralarm = true;
    p.flowAlarmDelay = 1.0 / 2880.0;
    const double t0 = 46000.0, sec = 1.0 / 86400.0;
    struct Step {
        double seconds;
        double flow;
        int door, level;
        int state, bits;
        double alarmSeconds;  // -1: no alarm time
    };
    const Step steps[] = {
        {0, 20.0, 0, 1, 0, 0, -1},      // equal flow is enough
        {10, 19.9, 0, 1, 0, 0, -1},     // inside the delay
        {29.5, 19.9, 0, 1, 0, 0, -1},   // still inside
        {31, 19.9, 2, 1, 3, 0x08, 31},  // door 2 counts as closed
        {40, 19.9, 1, 1, 3, 0x28, 40},  // door opens: a new alarm time
        {50, 25.0, 1, 1, 3, 0x20, 40},  // flow back: its bit clears, the time stays
        {60, 25.0, 0, 0, 3, 0x40, 60},  // door shut, level too high
        {70, 25.0, 0, 1, 0, 0, -1},
    };
    JXHardwareAlarm alarm;
    alarm.setParameters(&p);
    for (const Step& s : steps) {
        JXHardwareSample sample{t0 + s.seconds * sec, s.flow, s.door, s.level};
        EXPECT_EQ(alarm.checkHardware(&sample), s.state) << s.seconds;
        EXPECT_EQ(alarm.getCause(), s.bits) << s.seconds;
        if (s.alarmSeconds < 0) {
            EXPECT_EQ(alarm.getAlarmTime(), 0.0) << s.seconds;
        } else {
            EXPECT_NEAR(alarm.getAlarmTime(), t0 + s.alarmSeconds * sec, 1e-9) << s.seconds;
        }
    }
    // Without auto-reset the flow bit stays until reset; checkActivity touches nothing.
    p.autoresetflowalarm = false;
    p.flowAlarmDelay = 0.0;
    alarm.setParameters(&p);
    JXHardwareSample low{t0, 5.0, 0, 1}, good{t0 + sec, 50.0, 0, 1};
    (void)alarm.checkHardware(&low);
    EXPECT_EQ(alarm.checkHardware(&good), 3);
    EXPECT_EQ(alarm.checkActivity(nullptr), 0);
    alarm.setParameters(nullptr);
    EXPECT_EQ(alarm.getState(), 3);
    alarm.reset();
    EXPECT_EQ(alarm.getState(), 0);
    // No required flow: never a flow alarm.
    p.alarmreqflowrate = 0.0;
    alarm.setParameters(&p);
    EXPECT_EQ(alarm.checkHardware(&low), 0);
}

namespace {

JXToxAlarmParameters toxParameters() {
    JXToxAlarmParameters p;
    p.alarmwarningtime = 3;
    p.alarmminact = 1.5;
    p.alarmvalidation = 3;
    p.alarmvalidationminactivity = 10.0;
    p.alarmtoplinecov = 3.0;
    p.alarmmaxspecact = 25.0;
    p.alarmrestrictioninterval = 3;
    p.alarmignoreafterfeeding = 10;
    p.alarmleadtime = 0;
    return p;
}

struct Sample {
    double minute;
    double activity, specific, coverage;
    int state, cause;
};

void play(JXToxAlarm& alarm, std::initializer_list<Sample> samples, double t0 = 46000.0) {
    for (const Sample& s : samples) {
        JXActivitySample sample{t0 + s.minute * kMinute, s.activity, s.specific, s.coverage, 0.0};
        EXPECT_EQ(alarm.checkActivity(&sample), s.state) << "minute " << s.minute;
        EXPECT_EQ(alarm.getCause(), s.cause) << "minute " << s.minute;
    }
}

}  // namespace

TEST(JXToxAlarm, WarningValidationAndAlarm) {
    JXToxAlarmParameters p = toxParameters();
    JXToxAlarm alarm;
    alarm.setParameters(&p);
    // Low activity for the warning time warns; no recovery within the validation raises cause 4.
    play(alarm, {{0, 1.0, 1, 1, 0, 0},
                 {1, 1.5, 1, 1, 0, 0},    // equal to the threshold: not low, the clock restarts
                 {2, 1.0, 1, 1, 0, 0},
                 {4, 1.0, 1, 1, 0, 0},
                 {5.01, 1.0, 1, 1, 1, 0}, // three minutes low
                 {6, 9.9, 1, 1, 1, 0},    // still validating
                 {8.02, 1.0, 1, 1, 2, 4}, // validation time over
                 {9, 20.0, 30, 1, 2, 4}}); // an alarm stays as it is
    const double onset = alarm.getAlarmTime();
    EXPECT_NEAR(onset, 46000.0 + 8.02 * kMinute, 1e-9);

    // A warning ends with an activity equal to the validation minimum; a second warning
    // condition within the restriction interval of the first warning's start is dropped.
    JXToxAlarmParameters quick = p;
    quick.alarmwarningtime = 1;
    alarm.setParameters(&quick);
    play(alarm, {{0, 1.0, 1, 1, 0, 0}, {1.01, 1.0, 1, 1, 1, 0}, {2, 10.0, 1, 1, 0, 0}, {2.5, 1.0, 1, 1, 0, 0},
                 {3.6, 1.0, 1, 1, 0, 0}, {4.5, 1.0, 1, 1, 1, 0}});
    alarm.setParameters(&p);

    // The specific activity above its maximum alarms at once; equal raises nothing.
    alarm.reset();
    play(alarm, {{0, 5, 25.0, 1, 0, 0}, {1, 5, 25.1, 1, 2, 1}});
    p.alarmmaxspecact = 0;  // off
    alarm.setParameters(&p);
    play(alarm, {{0, 5, 1000.0, 1, 0, 0}});

    // The top row covered for the warning time warns; the activity validates it.
    alarm.setParameters(&p);
    play(alarm, {{0, 5, 1, 3.0, 0, 0},  // equal: not high
                 {1, 5, 1, 3.1, 0, 0}, {4.01, 5, 1, 3.1, 1, 0}, {5, 12, 1, 3.1, 0, 0}});

    // Without validation time every warning ends with the next judged sample.
    p.alarmvalidation = 0;
    alarm.setParameters(&p);
    play(alarm, {{0, 1, 1, 1, 0, 0}, {3.01, 1, 1, 1, 1, 0}, {4, 1, 1, 1, 0, 0}});

    EXPECT_EQ(alarm.checkActivity(nullptr), 0);
    alarm.setParameters(nullptr);
    EXPECT_EQ(alarm.parameters().alarmvalidation, 0);
}

TEST(JXToxAlarm, LeadTimeAndFeedingRestrict) {
    JXToxAlarmParameters p = toxParameters();
    p.alarmleadtime = 1;
    JXToxAlarm alarm;
    alarm.setParameters(&p);
    // 59 s after the first sample nothing is judged; a minute after, the restriction ends for good.
    play(alarm, {{0, 5, 30, 1, 0, 0}, {59.0 / 60.0, 5, 30, 1, 0, 0}, {1.01, 5, 30, 1, 2, 1}});

    p.alarmleadtime = 0;
    alarm.setParameters(&p);
    alarm.setFeedingTime(46000.0);
    play(alarm, {{9.9, 5, 30, 1, 0, 0}, {10.01, 5, 30, 1, 2, 1}});
    // The feeding time survives a reset; "ignore after feeding" 0 never restricts.
    alarm.reset();
    EXPECT_EQ(alarm.feedingTime(), 46000.0);
    p.alarmignoreafterfeeding = 0;
    alarm.setParameters(&p);
    play(alarm, {{1, 5, 30, 1, 2, 1}});
}

TEST(PIController, UpdatesOnlyWhenTimePassedAndClampsTheIntegral) {
    double clock = 25569.0;
    PIController c(true, [&] { return clock; });
    EXPECT_EQ(c.update(10.0), 0.0);  // before init
    ASSERT_TRUE(c.init(0.2, 0.01, 20.0, 0.0));
    EXPECT_EQ(c.update(10.0), 0.0);  // no time passed
    double p, i, step, integral;
    c.getTerms(p, i, step, integral);
    EXPECT_EQ(integral, 0.0);
    clock += 10.0 / 86400.0;
    EXPECT_NEAR(c.update(19.0), 0.2 + 0.1, 1e-6);  // P 0.2 x 1, I 0.01 x 1 x 10
    clock += 1000.0 / 86400.0;
    EXPECT_NEAR(c.update(10.0), 2.0 + 1.0, 1e-6);  // the I term saturates at 1
    c.getTerms(p, i, step, integral);
    EXPECT_NEAR(integral, 100.0, 1e-6);  // held at 1 / Ki
    clock += 10.0 / 86400.0;
    (void)c.update(30.0);  // the error changes sign: it unwinds at once
    c.getTerms(p, i, step, integral);
    EXPECT_NEAR(integral, 0.0, 1e-6);
    EXPECT_NEAR(i, 0.0, 1e-6);

    PIController pOnly(false, [&] { return clock; });
    (void)pOnly.init(0.5, 0.0, 20.0, 7.0);
    clock += 5.0 / 86400.0;
    EXPECT_NEAR(pOnly.update(18.0), 1.0, 1e-6);
    pOnly.getTerms(p, i, step, integral);
    EXPECT_EQ(integral, 0.0);
}
