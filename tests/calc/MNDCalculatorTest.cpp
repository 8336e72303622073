// The Mendalor calculator end to end with known mixtures: raw F and F0 built from the
// fingerprints, the event of the import dispatched, the results read from "ResultMNDList".

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "FrameTestSupport.h"
#include "calc/EternalFPInterface.h"

namespace {

using namespace calctest;

// Turns chosen class concentrations into raw LED signals and checks that the dispatched
// calculators solve them back. MNDSet supplies both sides from one fingerprint table: values()
// gives the parameter set the fit reads, raw() the signals mixed with the same numbers, so an
// exact solution exists. Each test writes set and record inside import(), dispatches the event it
// returns, and only then looks up results by unit and record time. Expected concentrations are
// twice the mixed ones, because the set carries a global_corrfac of 2. The last test also places a
// stub store of correction factors between the raw signals and the fit.
const std::string kUnit = "MND-1";

// Fills the table once, on the first call, from a fixed seed, so values() and raw() see identical
// numbers. No test depends on particular values, only on both sides agreeing. One row per LED: LED
// 2, class 3 is element 2 * 8 + 3 = 19.
double fingerprint(int led, int cls) {
    static const auto table = [] {
        std::array<double, 8 * 8> t{};
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> d(0.1, 1.0);
        for (double& v : t) v = d(rng);
        return t;
    }();
    return table[static_cast<std::size_t>(led * 8 + cls)];
}

// Parameter set and signal generator in one. Change `used`, `sixLeds` or `extra` before calling
// values(), which builds a fresh list from them on each call.
struct MNDSet {
    std::vector<int> used{0, 1, 2, 3};
    bool sixLeds = false;
    NamedValueList extra;  // more parameters (wavelengths, alarms, ...)
    double offset(int led) const { return 2.0 + led; }
    // With F offsets of 2 to 9 and F0 offsets of 50 to 71, a calculator that mixed up the two
    // would miss the expected concentrations by far.
    double f0Offset(int led) const { return 50.0 + 3 * led; }  // far from the F offset on purpose
    NamedValueList values() const {
        // 0x80 adds the sixth row to the fit; without it five LED rows are fitted.
        NamedValueList v{{"capabilities", Variant(sixLeds ? 0x80 : 0)}, {"minfgenty", Variant(0.0)},
                         {"transcoeff", Variant(0.01)}, {"global_corrfac", Variant(2.0)}};
        for (int l = 0; l < 8; ++l) {
            for (int c = 0; c < 8; ++c) {
                const std::string suffix = std::to_string(l) + "_class" + std::to_string(c);
                v.emplace_back("fingerprint_led" + suffix, Variant(fingerprint(l, c)));
                v.emplace_back("stddev_led" + suffix, Variant(0.05));
            }
            v.emplace_back("offset_led" + std::to_string(l), Variant(offset(l)));
            v.emplace_back("f0offset_led" + std::to_string(l), Variant(f0Offset(l)));
        }
        for (int c = 0; c < 8; ++c) {
            const bool on = std::find(used.begin(), used.end(), c) != used.end();
            v.emplace_back("useforfit" + std::to_string(c), Variant(on ? 1 : 0));
            // Differs per class, so a count made with another class's factor shows up. Class 2
            // with f = 2.0 gives 2 * 2.0 * 300 / 1000 = 1.2.
            v.emplace_back("cellfactor_class" + std::to_string(c), Variant(100.0 * (c + 1)));
        }
        // Extras go in after the fixed parameters and replace none of them, so a name already
        // listed above would appear twice.
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    }
    // Raw F and F0 of two mixtures, the instrument's Fm concentrations and no transmission.
    // `scale` divides the F and F0 signals of each LED (what a correction factor undoes).
    NamedValueList raw(const std::array<double, 8>& f, const std::array<double, 8>& f0,
                       const std::array<double, 8>& fm, const std::array<double, 8>& scale = {1, 1, 1, 1, 1, 1, 1, 1}) const {
        NamedValueList v;
        for (int l = 0; l < 8; ++l) {
            // The signal starts at the offset, and the division by `scale` below covers offset and
            // mixture together. A correction therefore has to multiply the raw value before the
            // offset is subtracted to restore it.
            double sf = offset(l), sf0 = f0Offset(l);
            for (int c = 0; c < 8; ++c) {
                sf += fingerprint(l, c) * f[static_cast<std::size_t>(c)];
                sf0 += fingerprint(l, c) * f0[static_cast<std::size_t>(c)];
            }
            v.emplace_back("led" + std::to_string(l) + "_f", Variant(sf / scale[static_cast<std::size_t>(l)]));
            v.emplace_back("led" + std::to_string(l) + "_f0", Variant(sf0 / scale[static_cast<std::size_t>(l)]));
            // Here `l` counts classes, not LEDs: the Fm values are ready concentrations, stored
            // without offset, fingerprint or scale.
            v.emplace_back("raw_conc" + std::to_string(l) + "_fm", Variant(fm[static_cast<std::size_t>(l)]));
        }
        return v;
    }
};

// Pass std::nullopt as `setTime` for a record that is bound to no parameter set.
void writeMND(CZynImportModel& m, const MNDSet& set, std::optional<double> setTime, double time,
              const NamedValueList& raw) {
    writeMeasurement(m, "mnd", kUnit, "RawDataMNDList", setTime, set.values(), time, raw);
}

class MNDCalculatorTest : public FrameTest {
protected:
    Variant value(double time, const std::string& column) { return result("ResultMNDList", kUnit, time, column); }
    // The tolerance is 1e-7 absolute up to a wanted value of 1 and relative above it, so 100 may
    // be off by 1e-5. The ASSERT leaves only this helper; the calling test goes on with its next
    // check.
    void expectNear(double time, const std::string& column, double want) {
        const Variant v = value(time, column);
        ASSERT_FALSE(v.isNull()) << column;
        EXPECT_NEAR(v.getAsDouble(), want, 1e-7 * std::max(1.0, std::fabs(want))) << column;
    }
};

TEST_F(MNDCalculatorTest, KnownMixturesComeBackFromFAndF0) {
    const MNDSet set;
    const std::array<double, 8> f{1.0, 0.5, 2.0, 0.25};
    const std::array<double, 8> f0{0.5, 0.25, 1.0, 0.0};
    // Classes 0 to 2 all yield 0.75, for example (4.0 - 1.0) / 4.0. Class 3 has Fm = 0 and covers
    // the division by zero, where a yield of 0 is expected.
    const std::array<double, 8> fm{2.0, 1.0, 4.0, 0.0, 0, 0, 0, 0};
    const double t = at(1, 0), noF0 = at(1, 60), unbound = at(1, 120);
    DataEvent e = import([&](CZynImportModel& m) {
        writeMND(m, set, at(0, 0), t, set.raw(f, f0, fm));
        NamedValueList withoutF0 = set.raw(f, f0, fm);
        // One missing F0 channel is enough to leave the F0, Fm and yield results null, although
        // the Fm values are still in the record; the F fit is unaffected.
        std::erase_if(withoutF0, [](const auto& p) { return p.first == "led7_f0"; });
        writeMND(m, set, at(0, 0), noF0, withoutF0);
        writeMND(m, set, std::nullopt, unbound, set.raw(f, f0, fm));
    });
    EXPECT_EQ(dispatch(e), 0);
    EXPECT_TRUE(e.isHandledBy("MNDResultCalculator"));

    double total = 0.0, active = 0.0, cells = 0.0;
    for (int c = 0; c < 4; ++c) {
        const auto k = static_cast<std::size_t>(c);
        const std::string n = std::to_string(c);
        expectNear(t, "conc" + n + "_f", 2.0 * f[k]);
        expectNear(t, "conc" + n + "_f0", 2.0 * f0[k]);
        expectNear(t, "conc" + n + "_fm", 2.0 * fm[k]);
        expectNear(t, "cellcount" + n + "_f", 2.0 * f[k] * 100.0 * (c + 1) / 1000.0);
        const double yield = fm[k] == 0.0 ? 0.0 : (fm[k] - f0[k]) / fm[k];
        expectNear(t, "genty" + n, yield * 100.0);
        total += 2.0 * f[k];
        active += 2.0 * f[k] * yield;
        cells += 2.0 * f[k] * 100.0 * (c + 1) / 1000.0;
    }
    expectNear(t, "conctotal", total);
    expectNear(t, "concactive", active);
    // Weighted by concentration: total 7.5, active 5.25, so 70 percent. A plain mean over the four
    // classes would give 56.25.
    expectNear(t, "gentyaverage", active / total * 100.0);
    expectNear(t, "cellcounttotal", cells);
    EXPECT_TRUE(value(t, "transaverage").isNull());  // no transmission measured

    expectNear(noF0, "conc2_f", 4.0);
    EXPECT_TRUE(value(noF0, "conc2_f0").isNull());
    EXPECT_TRUE(value(noF0, "conc2_fm").isNull());
    EXPECT_TRUE(value(noF0, "genty2").isNull());
    // Without a parameter set no result row is stored at all, not even one with null columns.
    EXPECT_EQ(results("ResultMNDList", kUnit, unbound)->getRowCount(), 0);
}

TEST_F(MNDCalculatorTest, SixLedsAndTransmission) {
    MNDSet set;
    set.sixLeds = true;
    set.used = {0, 1, 2, 3, 4};
    const std::array<double, 8> f{1.0, 0.5, 2.0, 0.25, 0.75};
    const double t = at(1, 0);
    DataEvent e = import([&](CZynImportModel& m) {
        NamedValueList raw = set.raw(f, f, f);
        raw.emplace_back("led2_trans", Variant(130.0));  // above 100: stored as 100
        raw.emplace_back("led3_trans", Variant(-5.0));   // below 0: unchanged
        writeMND(m, set, at(0, 0), t, raw);
    });
    EXPECT_EQ(dispatch(e), 0);
    expectNear(t, "trans2", 100.0);
    expectNear(t, "trans3", -5.0);
    // Averages the stored values of the two LEDs that have one: (100 - 5) / 2. Using the raw 130
    // would give 62.5, and counting LEDs without a transmission would lower it further.
    expectNear(t, "transaverage", 47.5);
    // LED 3 is damped by e^(105 * 0.01): five classes fitted to five rows would still match
    // exactly; the sixth row (LED 5) shows the mismatch.
    EXPECT_GT(value(t, "chisquare_f").getAsDouble(), 0.0);
}

TEST_F(MNDCalculatorTest, AYxolindRowCarriesItsAlarmsAndChannelWithItsOwnSets) {
    MNDSet set;
    // Limits are compared with the final concentrations, after global_corrfac: class 0 has 2.0,
    // class 1 has 1.0 and the total is 7.5. Class 2 has no alarm parameters, which must give null
    // rather than 0.
    set.extra = {{"alarm_enable_class0", Variant(1.0)}, {"alarm_limit_class0", Variant(1.0)},
                 {"alarm_enable_class1", Variant(1.0)}, {"alarm_limit_class1", Variant(1.5)},
                 {"alarm_enable_total", Variant(1.0)},  {"alarm_limit_total", Variant(100.0)},
                 {"turbidity_correction", Variant(1)}};  // no reflection, full transmission: no change
    const std::array<double, 8> f{1.0, 0.5, 2.0, 0.25};
    const double t = at(1, 0);
    const std::string unit = "YXO-1";
    DataEvent e = import([&](CZynImportModel& m) {
        NamedValueList raw = set.raw(f, f, f);
        raw.emplace_back("raw_channel", Variant(2));
        writeMeasurement(m, "yxo", unit, "RawDataYXOList", at(0, 0), set.values(), t, raw);
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 0) << log;
    auto yxo = [&](const std::string& column) { return result("ResultYXOList", unit, t, column); };
    EXPECT_NEAR(yxo("conc2_f").getAsDouble(), 4.0, 1e-7);
    EXPECT_NEAR(yxo("conc2_f0").getAsDouble(), 4.0, 1e-7);
    EXPECT_EQ(yxo("alarm0").getAsInt(-1), 1);  // 2.0 >= 1.0
    EXPECT_EQ(yxo("alarm1").getAsInt(-1), 0);  // 1.0 < 1.5
    EXPECT_TRUE(yxo("alarm2").isNull());       // not enabled
    EXPECT_EQ(yxo("alarmtotal").getAsInt(-1), 0);
    EXPECT_EQ(yxo("channel").getAsInt(-1), 2);
    // The event brings the alarm of the stored row back to whoever published it.
    EXPECT_TRUE(e.outcome().alarm);
    EXPECT_FALSE(e.outcome().freePcAlarm);
    EXPECT_NE(log.find("reflections a: 0 0 0 0 0"), std::string::npos) << log;
    EXPECT_NE(log.find("turbidity correction raw value led 2"), std::string::npos);
    // A Mendalor event of the same database knows nothing of alarms or channels.
    EXPECT_EQ(results("ResultMNDList", kUnit, t)->getRowCount(), 0);
}

// An eternal-fingerprint store that answers with fixed factors and remembers the question.
class FixedStore : public EternalFPInterface {
public:
    bool parseText(const std::string&) override { return false; }
    double getEternalDate(const std::string&) override { return -1.0; }
    double getTempDriftDate(const std::string&) override { return -1.0; }
    // Answers one factor per wavelength in the order asked, such as 440 / 500 = 0.88, or a single
    // value once `error` is set. The question is recorded in both cases.
    std::vector<double> getCorrectionFactors(const std::string& name, const std::vector<unsigned>& ids) override {
        askedName = name;
        asked = ids;
        if (error) return {*error};
        std::vector<double> factors;
        for (unsigned w : ids) factors.push_back(w / 500.0);
        return factors;
    }
    std::vector<std::string> getCorrectionNames() override { return {}; }
    void setActiveCorrection(const std::string&) override {}

    std::optional<double> error;
    // Starts with a text no test asks for, so an empty name proves that the store was called.
    std::string askedName = "unasked";
    std::vector<unsigned> asked;
};

TEST_F(MNDCalculatorTest, TheEternalFingerprintsCorrectFAndF0PerLedWavelength) {
    MNDSet set;
    std::array<double, 8> scale{1, 1, 1, 1, 1, 1, 1, 1};
    for (int l = 2; l < 8; ++l) {  // LEDs 0 and 1 have no wavelength and are not corrected
        const unsigned w = 400 + 20 * l;
        set.extra.emplace_back("wavelength_led" + std::to_string(l), Variant(static_cast<int>(w)));
        // Must stay the same formula as FixedStore's factor, since the correction has to cancel
        // this division. LED 5 gets 500 / 500 = 1 and stays unchanged.
        scale[static_cast<std::size_t>(l)] = w / 500.0;
    }
    const std::array<double, 8> f{1.0, 0.5, 2.0, 0.25};
    const std::array<double, 8> fm{2.0, 1.0, 4.0, 0.5};
    const double t = at(1, 0);
    DataEvent e = import([&](CZynImportModel& m) { writeMND(m, set, at(0, 0), t, set.raw(f, f, fm, scale)); });
    FixedStore store;
    setEternalFP(&store);
    // Copied before the first dispatch, which records handlers and outcome in the event, so the
    // second run starts from an event as the import returned it.
    DataEvent again = e;
    const int code = dispatch(e);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(store.askedName, "");
    EXPECT_EQ(store.asked, (std::vector<unsigned>{440, 460, 480, 500, 520, 540}));
    expectNear(t, "conc2_f", 4.0);
    expectNear(t, "conc2_f0", 4.0);

    // A single answer is an error (no such correction): the signals stay as measured.
    store.error = -1.0;
    EXPECT_EQ(dispatch(again), 0);
    // The store is a local object registered by pointer, so it has to be unregistered before the
    // test returns. Keep ASSERTs out of the lines above, as one would leave the test early and
    // skip this.
    setEternalFP(nullptr);
    // The raw signals are still divided by `scale`, so an uncorrected fit has to miss 4.0; a
    // result still at 4.0 would mean that the error answer was ignored or the row not
    // recalculated.
    EXPECT_GT(std::fabs(value(t, "conc2_f").getAsDouble() - 4.0), 1e-3);
}

}  // namespace
