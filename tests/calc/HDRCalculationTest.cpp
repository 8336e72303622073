/*
 * Runs the HDR calculation on synthetic data whose answer is known beforehand. buildSets turns a
 * case into parameter sets and keeps the same coefficients in plain arrays; the raw channels are
 * then computed forwards as offset plus fingerprint times concentration, and the fit has to invert
 * them. The calculation is driven in a fixed order: beginEvent, reloadParameters, readRawValues,
 * computeRow. Further tests look at a missing fit set, at the state a reload leaves behind, and at
 * the turbidity helper, which works directly on an HDRCalcData.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CalcTestSupport.h"
#include "devices/probe/HDRCalculation.h"
#include "devices/probe/ProbeListNames.h"
#include "calc/SeawaterDepth.h"

namespace {

using calctest::column;
using calctest::hasColumn;
using calctest::ParameterSet;
using calctest::Values;

// Multiplied by max(1.0, expected) for single classes, so an expected 0 still gets an absolute
// margin of 1e-9.
constexpr double kRelTol = 1e-9;

// ("offset_led", 3, 1, "_m0") gives "offset_led3_det1_m0".
std::string ledDet(const char* prefix, int led, int det, const char* tail = "") {
    return prefix + std::to_string(led) + "_det" + std::to_string(det) + tail;
}

// The cases use designated initialisers, which must follow the declaration order of these members;
// reordering them breaks the table.
struct HDRCase {
    const char* name;
    std::vector<int> used{};
    std::vector<int> yellow{};
    unsigned int dataFlags = 0;
    double globalCorrFac = 1.0;
    bool withMeasurementSet = true;
    bool withPressure = true;
    // Gives each channel a non-zero reflection and mitigation while the correction is switched on.
    // The expected concentrations are then the same as with the correction off.
    bool turbidityWithoutUncompensatedChannel = false;
};

// Fingerprints of both detectors, offsets and cell factors; the raw values of a mixture are
// built from chosen concentrations so that the fit must return them.
struct HDRSetup {
    ParameterSet measurement{{"airpressure", 1010.0}, {"salinity", 0.5}, {"transcoeff", 0.3}};
    ParameterSet fit;
    ParameterSet turbidity;
    // Indexed [detector][LED][class]; the two offset arrays are [detector][LED].
    double fp[2][8][12] = {};
    double offset[2][8] = {};
    double offsetYs[2][8] = {};
    double cellFactor[12] = {};
};

void buildSets(const HDRCase& c, HDRSetup& s) {
    // The fixed seed gives each case the same fingerprints, so a failure can be repeated.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> fp(0.05, 1.0);
    s.fit.set("dataflags", static_cast<int>(c.dataFlags));
    for (int d = 0; d < 2; ++d) {
        for (int l = 0; l < 8; ++l) {
            for (int k = 0; k < 12; ++k) {
                s.fp[d][l][k] = fp(rng);
                const std::string suffix = std::to_string(l) + "_class" + std::to_string(k) + "_det" + std::to_string(d) + "_m0";
                s.fit.set("fingerprint_led" + suffix, s.fp[d][l][k]);
                s.fit.set("stddev_led" + suffix, 0.02 + 0.003 * k);
            }
            // Detector 0 gets 1 to 8 and detector 1 gets 11 to 18, so mixing up two channels
            // shifts the result. The yellow-substance offsets start at 50 and are the same for
            // both detectors.
            s.offset[d][l] = 1.0 + l + 10 * d;
            s.offsetYs[d][l] = 50.0 + l;
            s.fit.set(ledDet("offset_led", l, d, "_m0"), s.offset[d][l]);
            s.fit.set(ledDet("offset_ys_led", l, d, "_m0"), s.offsetYs[d][l]);
            if (c.turbidityWithoutUncompensatedChannel) {
                s.turbidity.set(ledDet("reflection_led", l, d), 0.01);
                s.turbidity.set(ledDet("mitigation_led", l, d), 0.02);
            }
        }
    }
    for (int k : c.used) s.fit.set("useforfit" + std::to_string(k), 1);
    for (int k : c.yellow) s.fit.set("isys" + std::to_string(k), 1);
    for (int k = 0; k < 12; ++k) {
        // Class 3 is left out of the set on purpose: its expected factor of 1.0 is the default for
        // a missing entry. The others are written, class 2 as 300 for example.
        s.cellFactor[k] = k == 3 ? 1.0 : 100.0 * (k + 1);
        if (k != 3) s.fit.set("cellfactor_class" + std::to_string(k), s.cellFactor[k]);
    }
    s.fit.set("global_corrfac", c.globalCorrFac);
    s.turbidity.set("turbidity_correction", c.turbidityWithoutUncompensatedChannel);
}

TEST(HDRCalculation, RecoversKnownMixturesIntoOneRow) {
    const HDRCase cases[] = {
        {.name = "eight classes", .used = {0, 1, 2, 3, 4, 6, 9, 11}},
        {.name = "twelve classes, one yellow", .used = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, .yellow = {10}},
        {.name = "yellow-substance offsets", .used = {0, 2, 5}, .yellow = {5}, .dataFlags = 0x10},
        {.name = "global correction factor", .used = {1, 3, 7}, .globalCorrFac = 2.0},
        {.name = "no pressure: no depth", .used = {0, 1}, .withPressure = false},
        {.name = "no measurement set: no depth", .used = {0, 1}, .withMeasurementSet = false},
        {.name = "turbidity on without an uncompensated channel", .used = {2, 4, 8},
         .turbidityWithoutUncompensatedChannel = true},
    };
    for (const HDRCase& c : cases) {
        SCOPED_TRACE(c.name);
        HDRSetup s;
        buildSets(c, s);
        HDRCalculation calc;
        calc.beginEvent();
        // A null measurement set takes away air pressure and salinity, which the depth needs; the
        // fit does not depend on it.
        calc.reloadParameters(c.withMeasurementSet ? s.measurement.get() : nullptr, s.fit, s.turbidity);

        double conc[12] = {};
        for (int k : c.used) conc[k] = 0.5 + 0.25 * k;
        // The other offsets take effect when bit 0x10 is set and a yellow class exists. The
        // twelve-class case has a yellow class but no flag, so its raw values keep the plain
        // offsets.
        const bool ys = (c.dataFlags & 0x10) && !c.yellow.empty();
        Values values;
        for (int d = 0; d < 2; ++d) {
            for (int l = 0; l < 8; ++l) {
                double raw = ys ? s.offsetYs[d][l] : s.offset[d][l];
                for (int k = 0; k < 12; ++k) raw += s.fp[d][l][k] * conc[k];
                values.set(probelists::rawDataHDR, ledDet("led", l, d), raw);
            }
        }
        if (c.withPressure) values.set(probelists::rawDataHDR, "pressure", 2.5);
        values.set(probelists::rawDataHDR, "raw_auxdata1", 6.5);
        calc.readRawValues(values.source());

        ResultRow row;
        ASSERT_TRUE(calc.computeRow(row));

        std::vector<std::string> want;
        const bool depth = c.withPressure && c.withMeasurementSet;
        if (depth) want.push_back("depth");
        // Classes outside the fit are written too, with concentration 0, so the number of these
        // columns does not vary with the case.
        for (int k = 0; k < 12; ++k) want.push_back("conc" + std::to_string(k));
        want.insert(want.end(), {"conctotal", "chisquare", "auxdata1"});
        for (int k = 0; k < 12; ++k) want.push_back("cellcount" + std::to_string(k));
        want.push_back("cellcounttotal");
        std::vector<std::string> names;
        for (const auto& entry : row) names.push_back(entry.first);
        // Compares names and order at once, so an extra, missing or moved column fails here.
        EXPECT_EQ(names, want);

        if (depth) {

            EXPECT_DOUBLE_EQ(column(row, "depth").getAsDouble(), depthFromPressure(1010.0, 0.5, 2.5));

        }
        double total = 0.0;
        double cellTotal = 0.0;
        for (int k = 0; k < 12; ++k) {
            // The global factor scales the result and not the raw channels: class 3 at 1.25 with a
            // factor of 2.0 must come out as 2.5.
            const double want_conc = c.globalCorrFac * conc[k];
            const bool yellow = std::find(c.yellow.begin(), c.yellow.end(), k) != c.yellow.end();
            EXPECT_NEAR(column(row, "conc" + std::to_string(k)).getAsDouble(), want_conc, kRelTol * std::max(1.0, want_conc));
            // Class 1 in the case with factor 2.0: 0.75 * 2.0 = 1.5, times its cell factor 200,
            // divided by 1000, gives 0.3.
            const double cells = want_conc * s.cellFactor[k] / 1000.0;
            EXPECT_NEAR(column(row, "cellcount" + std::to_string(k)).getAsDouble(), cells, kRelTol * std::max(1.0, cells));
            // A yellow class keeps its own conc and cellcount columns but adds to neither total.
            if (!yellow) {
                total += want_conc;
                cellTotal += cells;
            }
        }
        // A purely relative margin works because each case has a used class that is not yellow, so
        // the totals are above 0.
        EXPECT_NEAR(column(row, "conctotal").getAsDouble(), total, kRelTol * total);
        EXPECT_NEAR(column(row, "cellcounttotal").getAsDouble(), cellTotal, kRelTol * cellTotal);
        EXPECT_LT(column(row, "chisquare").getAsDouble(), 1e-12);
    }
}

TEST(HDRCalculation, AllClassesYellowWriteNoCellCountTotal) {
    ParameterSet fit;
    for (int k = 0; k < 12; ++k) fit.set("isys" + std::to_string(k), 1);
    fit.set("useforfit0", 1);
    for (int d = 0; d < 2; ++d) {
        // With fingerprint 1.0 on all sixteen channels and no offset, a raw value of 3.0 must give
        // concentration 3.0 for class 0.
        for (int l = 0; l < 8; ++l) fit.set("fingerprint_led" + std::to_string(l) + "_class0_det" + std::to_string(d) + "_m0", 1.0);
    }
    HDRCalculation calc;
    calc.beginEvent();
    calc.reloadParameters(nullptr, fit, nullptr);
    Values values;
    for (int d = 0; d < 2; ++d) {
        for (int l = 0; l < 8; ++l) values.set(probelists::rawDataHDR, ledDet("led", l, d), 3.0);
    }
    calc.readRawValues(values.source());
    ResultRow row;
    ASSERT_TRUE(calc.computeRow(row));
    // With nothing left to sum, conctotal is still written as 0, whereas the cell count total is
    // left out of the row altogether.
    EXPECT_EQ(column(row, "conctotal").getAsDouble(), 0.0);
    EXPECT_NEAR(column(row, "conc0").getAsDouble(), 3.0, 1e-12);
    EXPECT_FALSE(hasColumn(row, "cellcounttotal"));
    EXPECT_FALSE(hasColumn(row, "depth"));
}

TEST(HDRCalculation, WithoutFitSetTheRowFails) {
    HDRCalculation calc;
    calc.beginEvent();
    calc.reloadParameters(ParameterSet{{"airpressure", 1000.0}, {"salinity", 0.0}}, nullptr, nullptr);
    Values values;
    values.set(probelists::rawDataHDR, "pressure", 2.0);
    calc.readRawValues(values.source());
    ResultRow row;
    // On failure the row may already hold columns, so the caller has to go by the return value and
    // not by whether the row is empty.
    EXPECT_FALSE(calc.computeRow(row));
    // The depth step ran all the same.
    EXPECT_TRUE(hasColumn(row, "depth"));
}

TEST(HDRConc, TurbidityClassesAndOffsets) {
    HDRCalcData data;
    data.turbidityCorrection = true;
    for (int n = 0; n < 16; ++n) {
        // Channels are numbered detector * 8 + LED, so channel 9 is LED 1 of detector 1. Channel 3
        // gets reflection 0.4.
        data.reflections[n] = 0.1 * (n + 1);
        data.mitigations[n] = 0.05;
    }
    // Channels 0 and 9 are uncompensated; channel 4 has no reflection given (NaN).
    data.reflections[0] = data.mitigations[0] = 0.0;
    data.reflections[9] = data.mitigations[9] = 0.0;
    // NaN is not 0, so this channel does not count as uncompensated even though its mitigation is
    // 0.
    data.reflections[4] = HDRCalcData::nan;
    data.mitigations[4] = 0.0;
    data.useForFit[1] = data.useForFit[2] = data.useForFit[5] = 1;
    data.fingerprints[0][0][5] = 0.3;  // channel 0: class 5
    data.fingerprints[0][0][7] = 0.9;  // class 7 takes no part in the fit
    data.fingerprints[1][1][1] = 0.2;  // channel 9: class 1
    data.fingerprints[0][4][2] = 0.8;  // only on the NaN channel

    ZynResultModelCalculatorHDRConc conc;
    EXPECT_EQ(conc.getUncompensatedChannels(data), (std::vector<int>{0, 9}));
    // One class per uncompensated channel, in channel order. Class 7 is passed over on channel 0
    // despite its larger fingerprint of 0.9.
    EXPECT_EQ(conc.getTurbidityClasses(data, {0, 9}), (std::vector<int>{5, 1}));

    double f[12] = {};
    f[1] = 2.0;
    f[5] = 3.0;
    f[2] = 100.0;
    ASSERT_TRUE(conc.calcTurbidity(data, f));
    EXPECT_DOUBLE_EQ(conc.turbidityGain(), 0.05);
    // 5.0 is f[1] + f[5], the turbidity classes; f[2] = 100 must not enter. Times the reflection
    // 0.4 of channel 3 this gives 2.0.
    EXPECT_DOUBLE_EQ(conc.turbidityOffset(3), 5.0 * 0.4);
    EXPECT_TRUE(std::isnan(conc.turbidityOffset(4)));

    // The sum becomes 2 - 4 = -2. A negative sum is treated as no turbidity: gain and offset are 0
    // and the call still succeeds.
    f[5] = -4.0;
    ASSERT_TRUE(conc.calcTurbidity(data, f));
    EXPECT_EQ(conc.turbidityGain(), 0.0);
    EXPECT_EQ(conc.turbidityOffset(3), 0.0);

    data.turbidityCorrection = false;
    EXPECT_FALSE(conc.calcTurbidity(data, f));
    data.turbidityCorrection = true;
    // Class 2 is still in the fit but has no fingerprint on channels 0 and 9, so no turbidity
    // class remains and the call reports false.
    data.useForFit[1] = data.useForFit[5] = 0;
    EXPECT_FALSE(conc.calcTurbidity(data, f));
}

TEST(HDRCalculation, ReloadClearsWhatTheNewSetsLack) {
    HDRCalculation calc;
    calc.beginEvent();
    calc.reloadParameters(ParameterSet{{"airpressure", 1000.0}, {"salinity", 35.0}},
                          ParameterSet{{"cellfactor_class2", 7.0}, {"global_corrfac", 3.0}},
                          ParameterSet{{"turbidity_correction", true}, {"reflection_led2_det1", 0.5}});
    EXPECT_EQ(calc.data().cellFactors[2], 7.0);
    EXPECT_EQ(calc.data().reflections[10], 0.5);
    // A turbidity set that is present but lacks an entry yields NaN; with no set at all the entry
    // is 0, as the reload below shows for the reflection.
    EXPECT_TRUE(std::isnan(calc.data().mitigations[10]));

    calc.reloadParameters(nullptr, ParameterSet{}, nullptr);
    const HDRCalcData& d = calc.data();
    EXPECT_TRUE(std::isnan(d.airPressure));
    EXPECT_EQ(d.cellFactors[2], 1.0);
    EXPECT_EQ(d.globalCorrFac, 1.0);
    EXPECT_FALSE(d.turbidityCorrection);
    EXPECT_EQ(d.reflections[10], 0.0);
    // An empty fit set still counts as a set and leaves a fit engine in place.
    EXPECT_TRUE(d.fitEngine != nullptr);
}

}  // namespace
