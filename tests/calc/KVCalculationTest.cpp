/*
 * Checks the steps of the KV probe calculation one by one, without a database. Parameters come
 * from in-memory sets and measured values from a lookup by list and column, so a test can leave
 * out any value and see what is assumed for it. The steps build on each other through the result
 * list: the transmission is an input of the concentrations, and these are the input of the cell
 * counts. The concentration step runs as beginRun, applyParameterSets, readInput, compute,
 * makeRow. The reader that turns parameter rows into numbers is tested last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "CalcTestSupport.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/probe/KVCellCounts.h"
#include "devices/probe/KVConcentration.h"
#include "devices/probe/KVTransmission.h"
#include "calc/ParameterSetReader.h"
#include "devices/probe/ProbeListNames.h"

namespace {

using calctest::column;
using calctest::hasColumn;
using calctest::ParameterSet;
using calctest::Values;

constexpr double kRelTol = 1e-9;
// Stands for "no transmission" in a concentration case, since 0 would be a real reading.
const double kNaN = std::nan("");

std::string name(const char* prefix, int n) { return prefix + std::to_string(n); }

// ---- transmission -------------------------------------------------------------------------

TEST(KVTransmission, FromTheTransmissionChannel) {
    const ParameterSet measurement{{"trans_offset", 10.0}, {"trans_gradient", 1.5}};
    const ParameterSet fit{{"dataflags", 0}};
    // 0x12 contains the bit 0x02, which switches the transmission off, together with 0x10, which
    // must not get in its way.
    const ParameterSet noTransmission{{"dataflags", 0x12}};
    const ParameterSet noGradient{{"trans_offset", 10.0}};
    struct Case {
        const char* name;
        const DataTable* fitSet;
        const DataTable* measurementSet;
        std::optional<double> raw;  // none: "led0" missing
        // Tells two outcomes apart: no row at all, or a row whose "trans" is null.
        bool written;
        std::optional<double> trans;
    };
    // The value is (led0 - offset) * gradient: 50 gives (50 - 10) * 1.5 = 60 and 80 gives 105,
    // which is cut to 100. There is no lower limit, so 4 gives -9.
    const Case cases[] = {
        {"limited to 100", fit, measurement, 80.0, true, 100.0},
        {"in range", fit, measurement, 50.0, true, 60.0},
        {"below the offset stays negative", fit, measurement, 4.0, true, -9.0},
        {"missing led0 counts as 0", fit, measurement, std::nullopt, true, -15.0},
        {"dataflags 0x02 writes nothing", noTransmission, measurement, 50.0, false, std::nullopt},
        {"no fit set: dataflags 0", nullptr, measurement, 50.0, true, 60.0},
        {"no measurement set leaves it null", fit, nullptr, 50.0, true, std::nullopt},
        {"no gradient leaves it null", fit, noGradient, 50.0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        Values values;
        if (c.raw) values.set(probelists::rawDataKV, "led0", *c.raw);
        const KVTransParams params = KVTransParams::read(c.fitSet, c.measurementSet);
        const std::optional<ResultRow> row = kvTransmissionRow(params, readKVTransmissionRaw(values.source()));
        ASSERT_EQ(row.has_value(), c.written) << c.name;
        // Cases that write nothing end here; the checks below need a row.
        if (!row) continue;
        ASSERT_EQ(row->size(), 1u);
        const Variant& trans = column(*row, "trans");
        ASSERT_EQ(trans.isNull(), !c.trans.has_value()) << c.name;
        if (c.trans) {
            EXPECT_DOUBLE_EQ(trans.getAsDouble(), *c.trans) << c.name;
        }
    }
}

// ---- concentrations -----------------------------------------------------------------------

// A kv_fit set, the run's other sets and a mixture whose channel values are built backwards
// from chosen concentrations, so that the fit must return them.
struct ConcCase {
    const char* name;
    unsigned int dataFlags = 0;
    std::vector<int> used{};        // classes with "useforfit"
    std::vector<int> yellow{};      // classes with "isys"
    // NaN leaves "trans" out of the result row that the calculation reads.
    double trans = kNaN;            // "trans" of the result row
    double transCoeff = 0.0;
    bool turbidity = false;
    double globalCorrFac = 1.0;
    bool withDepth = true;
    bool withPosition = true;
};

struct ConcSetup {
    ParameterSet measurement;
    ParameterSet fit;
    ParameterSet turbidity;
    // The first index is the position in kLeds, not the LED number. The arrays for offset,
    // reflection and mitigation are indexed by LED number.
    double fp[6][8] = {};
    double offset[8] = {};
    double offsetYs[8] = {};
    double reflection[8] = {};
    double mitigation[8] = {};
    // Turbidity as a polynomial of the transmission: at 70 it is 0.98 - 3.5 + 3.0 = 0.48.
    double polyA = 2e-4, polyB = -0.05, polyC = 3.0;
};

// LED 5 comes last, so a run with five channels simply uses the first five positions. Position 1
// is LED 3.
constexpr int kLeds[6] = {2, 3, 4, 6, 7, 5};

void buildSets(const ConcCase& c, ConcSetup& s) {
    // A fixed seed, so each case fits against the same fingerprints.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> fp(0.1, 1.0);
    s.measurement.set("transcoeff", c.transCoeff);
    s.fit.set("dataflags", static_cast<int>(c.dataFlags));
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 8; ++k) {
            s.fp[i][k] = fp(rng);
            const std::string suffix = std::to_string(kLeds[i]) + "_class" + std::to_string(k);
            s.fit.set("fingerprint_led" + suffix, s.fp[i][k]);
            s.fit.set("stddev_led" + suffix, 0.05 + 0.01 * k);
        }
    }
    for (int k : c.used) s.fit.set(name("useforfit", k), 1);
    for (int k : c.yellow) s.fit.set(name("isys", k), 1);
    for (int j = 0; j < 8; ++j) {
        // Plain offsets run from 0.5 to 7.5 and the yellow-substance ones from 20 to 27, so
        // picking the wrong kind cannot go unnoticed. LEDs 0 and 1 get entries too, although no
        // channel uses them.
        s.offset[j] = 0.5 + j;
        s.offsetYs[j] = 20.0 + j;
        s.fit.set(name("offset_led", j), s.offset[j]);
        s.fit.set(name("offset_ys_led", j), s.offsetYs[j]);
        s.reflection[j] = 0.01 * (j + 1);
        s.mitigation[j] = 0.002 * (8 - j);
        s.turbidity.set(name("reflection_led", j), s.reflection[j]);
        s.turbidity.set(name("mitigation_led", j), s.mitigation[j]);
    }
    s.fit.set("global_corrfac", c.globalCorrFac);
    s.turbidity.set("turbidity_correction", c.turbidity ? 1 : 0);
    s.turbidity.set("ftu_poly_a", s.polyA).set("ftu_poly_b", s.polyB).set("ftu_poly_c", s.polyC);
}

TEST(KVConcentration, RecoversKnownMixtures) {
    const ConcCase cases[] = {
        {.name = "five channels, no transmission", .used = {0, 1, 3, 7}},
        {.name = "six channels, attenuated", .dataFlags = 0x10, .used = {0, 2, 4, 5, 6}, .trans = 80.0,
         .transCoeff = 0.01},
        {.name = "turbidity correction", .dataFlags = 0x10, .used = {1, 2, 3, 7}, .trans = 70.0, .turbidity = true},
        {.name = "turbidity above 100 %", .used = {1, 2, 3}, .trans = 150.0, .turbidity = true},
        {.name = "turbidity without transmission is off", .used = {0, 1, 2}, .turbidity = true},
        {.name = "yellow substance with its offsets", .dataFlags = 0x50, .used = {0, 1, 2, 6}, .yellow = {6},
         .trans = 95.0, .transCoeff = 0.02},
        {.name = "yellow substance without 0x40 keeps plain offsets", .dataFlags = 0x10, .used = {0, 1, 6},
         .yellow = {6}},
        {.name = "global correction factor, no depth, no position", .used = {0, 3, 5}, .globalCorrFac = 2.0,
         .withDepth = false, .withPosition = false},
    };
    for (const ConcCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConcSetup s;
        buildSets(c, s);
        KVConcCalculation calc;
        calc.beginRun();
        calc.applyParameterSets(s.measurement, s.fit, s.turbidity);
        // Bit 0x10 adds LED 5 as the sixth channel.
        const int channels = (c.dataFlags & 0x10) ? 6 : 5;
        ASSERT_EQ(calc.params().channelCount, channels);

        double conc[8] = {};
        // Class 2 gets 2.5; classes outside the fit stay at 0 and add no signal.
        for (int k : c.used) conc[k] = 1.0 + 0.75 * k;
        // The yellow-substance offsets need a yellow class and bit 0x40; the case that uses them
        // sets 0x10 as well. One case leaves 0x40 out to show that a yellow class alone keeps the
        // plain offsets.
        const bool ys = (c.dataFlags & 0x50) == 0x50 && !c.yellow.empty();
        const bool hasTrans = !std::isnan(c.trans);
        // Without a transmission 100 is assumed, which makes the attenuation factor exp(0) = 1.
        const double t = hasTrans ? c.trans : 100.0;
        const double tc = std::min(t, 100.0);
        const double turb = s.polyA * tc * tc + s.polyB * tc + s.polyC;

        Values values;
        // The transmission is read from the result list, as the transmission step would have left
        // it, not from the raw data.
        if (hasTrans) values.set(probelists::resultKV, "trans", c.trans);
        if (c.withDepth) values.set(probelists::resultKV, "depth", 12.5);
        if (c.withPosition) {
            values.set(probelists::rawDataKV, "raw_longitude", 8.5).set(probelists::rawDataKV, "raw_latitude", 47.25);
        }
        values.set(probelists::rawDataKV, "raw_auxdata3", 7.0);
        for (int i = 0; i < channels; ++i) {
            const int led = kLeds[i];
            double target = 0.0;
            // The signal the fit should see once offset, attenuation and turbidity have been taken
            // out of the raw value.
            for (int k = 0; k < 8; ++k) target += s.fp[i][k] * conc[k];
            const double offset = ys ? s.offsetYs[led] : s.offset[led];
            double raw = 0.0;
            // Without a transmission there is no turbidity, so the correction stays off even when
            // the set asks for it.
            if (c.turbidity && hasTrans) {
                const double avg = (s.fp[i][0] + s.fp[i][1] + s.fp[i][2] + s.fp[i][3] + s.fp[i][7]) / 5.0;
                // Solves (raw - offset - turb * avg * reflection) * (mitigation * turb + 1) =
                // target for raw. The average covers classes 0 to 3 and 7.
                raw = target / (s.mitigation[led] * turb + 1.0) + turb * avg * s.reflection[led] + offset;
            } else {
                // Solves (raw - offset) * exp((100 - t) * coefficient) = target. At 80 with 0.01
                // the factor is exp(0.2), about 1.22.
                raw = target / std::exp((100.0 - t) * c.transCoeff) + offset;
            }
            values.set(probelists::rawDataKV, name("led", led), raw);
        }

        const KVConcInput input = calc.readInput(values.source());
        const std::optional<KVConcResult> result = calc.compute(input);
        ASSERT_TRUE(result.has_value());
        double total = 0.0;
        for (int k = 0; k < 8; ++k) {
            EXPECT_NEAR(result->conc[k], c.globalCorrFac * conc[k], kRelTol * std::max(1.0, conc[k])) << "class " << k;
            const bool yellow = std::find(c.yellow.begin(), c.yellow.end(), k) != c.yellow.end();
            // Yellow classes are fitted and reported but left out of the total.
            if (!yellow) total += conc[k];
        }
        EXPECT_NEAR(result->total, c.globalCorrFac * total, kRelTol * total);
        EXPECT_LT(result->chiSquare, 1e-12);

        const ResultRow row = KVConcCalculation::makeRow(input, *result);
        std::vector<std::string> names;
        for (const auto& entry : row) names.push_back(entry.first);
        std::vector<std::string> want;
        // Depth, transmission, position and auxiliary data have a column only when their input was
        // there; the concentrations, their total and the chi square are always present. The order
        // is part of the check.
        if (c.withDepth) want.push_back("depth");
        for (int k = 0; k < 8; ++k) want.push_back(name("conc", k));
        want.push_back("conctotal");
        if (hasTrans) want.push_back("trans");
        want.push_back("chisquare");
        if (c.withPosition) want.insert(want.end(), {"longitude", "latitude"});
        want.push_back("auxdata3");
        EXPECT_EQ(names, want);
        if (c.withDepth) {
            EXPECT_EQ(column(row, "depth").getAsDouble(), 12.5);
        }
    }
}

TEST(KVConcentration, TurbidityIsTakenAtMost100PercentTransmission) {
    KVConcCalculation calc;
    calc.beginRun();
    calc.applyParameterSets(nullptr, nullptr,
                            ParameterSet{{"ftu_poly_a", 0.5}, {"ftu_poly_b", 2.0}, {"ftu_poly_c", 3.0}});
    // Without the limit, 150 would give 11250 + 300 + 3 = 11553 instead of 5203.
    EXPECT_EQ(calc.turbidity(150.0), calc.turbidity(100.0));
    EXPECT_EQ(calc.turbidity(100.0), 10000 * 0.5 + 100 * 2.0 + 3.0);
}

TEST(KVConcentration, FingerprintAverageSumsFiveClasses) {
    ParameterSet fit{{"dataflags", 0x10}};
    // Class k gets 1 + k, so the expected average of 3.6 shows which classes enter: 0 to 3 and 7.
    // LED 5 is also position 5, hence the index below.
    for (int k = 0; k < 8; ++k) fit.set("fingerprint_led5_class" + std::to_string(k), 1.0 + k);
    KVConcCalculation calc;
    calc.beginRun();
    calc.applyParameterSets(nullptr, fit, nullptr);
    EXPECT_DOUBLE_EQ(calc.params().averages[5], (1 + 2 + 3 + 4 + 8) / 5.0);
}

TEST(KVConcentration, FiveChannelsDoNotReadLed5) {
    KVConcCalculation calc;
    calc.beginRun();
    calc.applyParameterSets(nullptr, ParameterSet{{"dataflags", 0}}, nullptr);
    std::set<std::string> read;
    // This source notes each column it is asked for and hands back the default, so the test sees
    // what is read without supplying any data.
    calc.readInput([&](const std::string&, const std::string& col, double d) {
        read.insert(col);
        return d;
    });
    EXPECT_EQ(read.count("led5"), 0u);
    // Guards against an empty record, with which the check for "led5" would pass for the wrong
    // reason.
    EXPECT_EQ(read.count("led7"), 1u);
}

TEST(KVConcentration, NoResultWithoutFitSetOrWhenTheFitFails) {
    KVConcCalculation calc;
    calc.beginRun();
    // A measurement set alone is not enough; without a fit set there is nothing to fit against.
    calc.applyParameterSets(ParameterSet{{"transcoeff", 0.0}}, nullptr, nullptr);
    EXPECT_FALSE(calc.compute(KVConcInput{}).has_value());

    // Two classes with the same fingerprint make the normal equations singular.
    ParameterSet fit{{"useforfit0", 1}, {"useforfit1", 1}};
    for (int led : {2, 3, 4, 6, 7}) {
        for (int k = 0; k < 2; ++k) {
            fit.set("fingerprint_led" + std::to_string(led) + "_class" + std::to_string(k), 0.5);
            fit.set("stddev_led" + std::to_string(led) + "_class" + std::to_string(k), 0.1);
        }
    }
    // The same object now has a fit set, so the missing result below comes from the failing fit
    // and no longer from the missing set.
    calc.applyParameterSets(nullptr, fit, nullptr);
    KVConcInput input;
    for (int led : {2, 3, 4, 6, 7}) input.leds[led] = 3.0;
    EXPECT_FALSE(calc.compute(input).has_value());
}

TEST(KVConcentration, LaterSetsKeepWhatTheyLackAndResetWhatTheySay) {
    KVConcCalculation calc;
    calc.beginRun();
    calc.applyParameterSets(nullptr,
                            ParameterSet{{"offset_led3", 4.0}, {"global_corrfac", 3.0}, {"useforfit2", 1},
                                         {"fingerprint_led3_class2", 0.7}},
                            ParameterSet{{"turbidity_correction", 1}, {"reflection_led3", 0.5}});
    // The second pair of sets is present but nearly empty. Offsets and fingerprints keep their
    // earlier values, while global factor, class mask, turbidity switch and reflections go back to
    // their defaults.
    calc.applyParameterSets(nullptr, ParameterSet{{"dataflags", 0}}, ParameterSet{});
    const KVConcParams& p = calc.params();
    EXPECT_EQ(p.offsets[3], 4.0);
    // Position 1 is LED 3, so this is the entry "fingerprint_led3_class2".
    EXPECT_EQ(p.fingerprints[1][2], 0.7);
    EXPECT_EQ(p.globalCorrFac, 1.0);
    EXPECT_EQ(p.classMask[2], 0u);
    EXPECT_EQ(p.turbiditySwitch, 0);
    EXPECT_EQ(p.reflections[3], 0.0);
}

// ---- cell counts --------------------------------------------------------------------------

TEST(KVCellCounts, FromTheConcentrations) {
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        ParameterSet fit;
        std::array<double, 8> cellCount;
        double total;
    };
    // Class k has concentration 1 + k and the count is concentration * factor / 1000: class 2 with
    // factor 500 gives 3.0 * 500 / 1000 = 1.5. A class that is not used counts 0 even when it has
    // a factor, as class 1 shows.
    const Case cases[] = {
        {"factor per class, unused classes 0",
         {{"useforfit0", 1}, {"cellfactor_class0", 1000.0}, {"useforfit2", 1}, {"cellfactor_class2", 500.0},
          {"cellfactor_class1", 9.0}},
         {1.0, 0, 1.5, 0, 0, 0, 0, 0},
         2.5},
        {"missing factor counts 1.0", {{"useforfit4", 1}}, {0, 0, 0, 0, 0.005, 0, 0, 0}, 0.005},
        {"yellow substance is not in the total",
         {{"useforfit0", 1}, {"cellfactor_class0", 1000.0}, {"useforfit1", 1}, {"cellfactor_class1", 1000.0},
          {"isys1", 1}},
         {1.0, 2.0, 0, 0, 0, 0, 0, 0},
         1.0},
        {"no class used", {}, {}, 0.0},
        {"a used class without a concentration: its count and the total unknown",
         {{"useforfit0", 1}, {"cellfactor_class0", 1000.0}, {"useforfit7", 1}},
         {1.0, 0, 0, 0, 0, 0, 0, kUnknown},
         kUnknown},
        {"a yellow-substance class without a concentration leaves the total",
         {{"useforfit0", 1}, {"cellfactor_class0", 1000.0}, {"useforfit7", 1}, {"isys7", 1}},
         {1.0, 0, 0, 0, 0, 0, 0, kUnknown},
         1.0},
    };
    // NaN is not equal to itself, so an expected unknown needs its own check.
    auto expectCount = [](double got, double want, const std::string& what) {
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
        } else {
            EXPECT_DOUBLE_EQ(got, want) << what;
        }
    };
    for (const Case& c : cases) {
        KVCellCountParams params;
        params.apply(c.fit);
        Values values;
        // Stops before class 7, whose concentration stays unknown. This matters only in cases that
        // use that class: its count becomes NaN, and so does the total unless the class is yellow.
        for (int k = 0; k < 7; ++k) values.set(probelists::resultKV, name("conc", k), 1.0 + k);
        const KVCellCountResult r = kvCellCounts(params, readKVConcentrations(params, values.source()));
        for (int k = 0; k < 8; ++k) expectCount(r.cellCount[k], c.cellCount[k], std::string(c.name) + " class " + std::to_string(k));
        expectCount(r.total, c.total, c.name);
        // An unknown count is written as null.
        const ResultRow row = r.toRow();
        // Eight counts followed by the total.
        ASSERT_EQ(row.size(), 9u);
        EXPECT_EQ(row.back().first, "cellcounttotal");
        for (int k = 0; k < 8; ++k) EXPECT_EQ(row[static_cast<std::size_t>(k)].second.isNull(), std::isnan(c.cellCount[k])) << c.name;
        EXPECT_EQ(row.back().second.isNull(), std::isnan(c.total)) << c.name;
    }
}

TEST(KVCellCounts, NullSetKeepsThePreviousReading) {
    KVCellCountParams params;
    params.apply(ParameterSet{{"useforfit3", 1}, {"cellfactor_class3", 250.0}});
    // A null set changes nothing, so a measurement without its own set goes on with the last
    // factors read.
    params.apply(nullptr);
    EXPECT_TRUE(params.useForFit[3]);
    EXPECT_EQ(params.cellFactor[3], 250.0);
}

// ---- parameter sets -----------------------------------------------------------------------

TEST(ParameterSetReader, FirstRowWinsTextConvertsAndGarbageFails) {
    // "a" appears twice, first as text and then as a number; the first row counts, and its text is
    // converted.
    const ParameterSet set{{"a", "1.5"}, {"a", 9.0}, {"b", "x"}, {"c", 3}};
    ParameterSetReader reader(*set.get());
    EXPECT_EQ(reader.getDouble("a"), 1.5);
    EXPECT_EQ(reader.getUInt("c"), 3u);
    EXPECT_FALSE(reader.getDouble("missing").has_value());
    // With a default, text that is no number yields the default; without one, as in the next line,
    // it throws. A name that is missing gives an empty optional instead.
    EXPECT_EQ(reader.getDouble("b", 1.0), 1.0);
    EXPECT_THROW(reader.getDouble("b"), YXOLiteException);

    // A name stored as a number is found by its text; a row without a name is left out.
    ParameterSet odd;
    odd.setNamed(Variant(7), 2.5).setNamed(Variant(), 4.0).setNamed(Variant(1.5), 6.0);
    ParameterSetReader numbers(*odd.get());
    EXPECT_EQ(numbers.getDouble("7"), 2.5);
    // Takes the text from the Variant itself, so the test does not depend on how 1.5 is written
    // out.
    EXPECT_EQ(numbers.getDouble(Variant(1.5).getAsString()), 6.0);
    // The row with a null name must not turn up under the empty string.
    EXPECT_FALSE(numbers.has(""));
}

}  // namespace
