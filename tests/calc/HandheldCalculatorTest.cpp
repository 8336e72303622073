// The Wendrik and Gowrin calculators end to end: raw data written through the import model,
// the import's event dispatched, the results read back through their result lists.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "FrameTestSupport.h"
#include "devices/handheld/HandheldCalculators.h"

namespace {

using namespace calctest;

const std::string kWD = "WD-1";
const std::string kGW = "GW-1";

class HandheldCalculatorTest : public FrameTest {
protected:
    // Writes in the order the model needs: the unit, its measurement, then the raw row. `rawTime`
    // lets the raw row carry another time than its measurement, which the failure test uses.
    void writeWD(CZynImportModel& m, double time, NamedValueList raw, std::optional<double> rawTime = {}) {
        ASSERT_TRUE(m.ensureUnit("wd", kWD));
        ASSERT_EQ(m.addMeasurement(kWD, time, 0.0, false), 1);
        raw.emplace_back("datetime", Variant(rawTime.value_or(time)));
        // Attaches the raw row to the measurement at `time`, even when its own "datetime" says
        // something else.
        ASSERT_TRUE(m.addData(kWD, time, "RawDataWDList", raw)) << m.getLastError();
    }
    Variant wd(double time, const std::string& column) { return result("ResultWDList", kWD, time, column); }
    Variant gw(double time, const std::string& column) { return result("ResultGWList", kGW, time, column); }
};

TEST_F(HandheldCalculatorTest, WendrikCopiesTheDeviceValuesAndScalesTheCellCounts) {
    const double t1 = at(1, 0), t2 = at(1, 60);
    DataEvent e = import([&](CZynImportModel& m) {
        writeWD(m, t1, {{"raw_depth", Variant(2.5)}, {"raw_turb", Variant(1.25)}, {"raw_conc0", Variant(3.0)},
                        {"raw_conctotal", Variant(4.0)}, {"raw_cellcount0", Variant(12345.0)},
                        {"raw_cellcounttotal", Variant(20000.0)}, {"raw_longitude", Variant(13.4)},
                        {"raw_latitude", Variant(52.5)}});
        writeWD(m, t2, {{"raw_turb", Variant(0.5)}});
    });
    EXPECT_EQ(dispatch(e), 0);
    EXPECT_TRUE(e.isHandledBy("WDResultCalculator"));
    EXPECT_FALSE(e.isHandledBy("GWResultCalculator"));
    // Values are copied unchanged apart from the cell counts, which are divided by 1000: 12345
    // becomes 12.345 and 20000 becomes 20.0.
    const std::vector<std::pair<std::string, double>> want{{"depth", 2.5},       {"turb", 1.25},
                                                           {"conc0", 3.0},       {"conctotal", 4.0},
                                                           {"cellcount0", 12.345}, {"cellcounttotal", 20.0},
                                                           {"longitude", 13.4},  {"latitude", 52.5}};
    for (const auto& [column, value] : want) EXPECT_DOUBLE_EQ(wd(t1, column).getAsDouble(), value) << column;
    EXPECT_DOUBLE_EQ(wd(t2, "turb").getAsDouble(), 0.5);
    // The second row carries a turbidity value only. What the device did not send stays null and
    // is not turned into 0.
    for (const char* column : {"depth", "cellcount0", "cellcounttotal"}) EXPECT_TRUE(wd(t2, column).isNull()) << column;

    // Begin time 0: handled, nothing read.
    DataEvent zero = rangeEvent("wd", kWD, 0.0, t2);
    EXPECT_EQ(dispatch(zero), 0);
    EXPECT_TRUE(zero.isHandledBy("WDResultCalculator"));
}

// A raw row whose time has no measurement row, or a row the database refuses, rolls back
// every row of the event and reports 200009.
TEST_F(HandheldCalculatorTest, WendrikFailsTheWholeEvent) {
    const double t1 = at(1, 0), t2 = at(1, 60);
    DataEvent e = import([&](CZynImportModel& m) {
        writeWD(m, t1, {{"raw_turb", Variant(1.0)}});
        // The raw row says at(1, 30) while its measurement is at(1, 60), so looking up a
        // measurement by the raw time finds none.
        writeWD(m, t2, {{"raw_turb", Variant(2.0)}}, at(1, 30));
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 200009);
    // The row for t1 has no fault of its own; it is missing because the whole event was rolled
    // back.
    EXPECT_EQ(results("ResultWDList", kWD, t1)->getRowCount(), 0);
    EXPECT_NE(log.find("fehler bei der Berechnung der Results für unit : WD-1,unittyp: wd"), std::string::npos);

    // Gives each raw row the time of the measurement it belongs to by id, which removes the first
    // cause of failure before the second is set up.
    exec("update T_RawData_WD set datetime = (select m.DateTime from T_Measurement m"
         " where m.ID_Measurement = T_RawData_WD.ID_Measurement)");
    // Refuses the result of the measurement with the highest id and accepts the other, so a
    // surviving row for t1 would mean a partial write.
    exec("create trigger refuse before insert on T_Result_WD when new.ID_Measurement ="
         " (select max(ID_Measurement) from T_Measurement) begin select raise(abort, 'refused'); end;");
    DataEvent again = rangeEvent("wd", kWD, t1, t2);
    EXPECT_EQ(dispatch(again), 200009);
    EXPECT_EQ(results("ResultWDList", kWD, t1)->getRowCount(), 0);

    exec("drop trigger refuse");
    DataEvent last = rangeEvent("wd", kWD, t1, t2);
    EXPECT_EQ(dispatch(last), 0);
    EXPECT_DOUBLE_EQ(wd(t2, "turb").getAsDouble(), 2.0);
}

// Fingerprints [class][LED] of a known mixture; LED 3 measures the reflectance.
struct GWSet {
    // Whole numbers, so that signals built from whole hundredths are exact and the results can be
    // compared with EXPECT_DOUBLE_EQ.
    std::array<std::array<int, 3>, 3> fingerprint{{{10, 2, 1}, {3, 12, 2}, {1, 4, 15}}};
    // LED 3 spans 100 (black) to 1000 (white), the range of 900 that the reflectance is taken
    // over.
    int black[4] = {5, 6, 7, 100};
    int white[4] = {0, 0, 0, 1000};
    // 0 sets no limit: a total of 4.0 is still computed with it. The test sets 3.0 in a second set
    // to reach the limit.
    double maxConc = 0.0;
    // Acts as a percentage; 100 leaves the concentrations as they are.
    double globalCorr = 100.0;

    NamedValueList values() const {
        NamedValueList v;
        for (int i = 0; i < 4; ++i) {
            v.emplace_back("calib_gowrin_background_black_led_" + std::to_string(i), Variant(black[i]));
            v.emplace_back("calib_gowrin_background_white_led_" + std::to_string(i), Variant(white[i]));
        }
        for (int i = 0; i < 3; ++i) {
            // Zero reflection coefficients, and layer coefficients of 0 and 1, leave the signals
            // unchanged. The mixture then comes back exactly, whatever the reflectance.
            v.emplace_back("corr_reflektioncoeff_a_led" + std::to_string(i), Variant(0.0));
            v.emplace_back("corr_reflektioncoeff_b_led" + std::to_string(i), Variant(0.0));
            v.emplace_back("corr_layercoeff_a_led" + std::to_string(i), Variant(0.0));
            v.emplace_back("corr_layercoeff_b_led" + std::to_string(i), Variant(1.0));
            // 200, 300 and 400; divided by 100 they are the cells per unit of concentration, so
            // class 1 at 2.0 gives 6.0.
            v.emplace_back("cellcountfactor_class" + std::to_string(i), Variant(200.0 + 100 * i));
        }
        for (int k = 0; k < 3; ++k) {
            for (int m = 0; m < 3; ++m) {
                // The name puts the LED first and the class second, while the array is indexed
                // [class][LED].
                v.emplace_back("fingerprint_led" + std::to_string(m) + "_class" + std::to_string(k),
                               Variant(fingerprint[k][m]));
            }
        }
        v.emplace_back("global_corrfac", Variant(globalCorr));
        v.emplace_back("maxconc", Variant(maxConc));
        return v;
    }
    // LED signals of concentrations in hundredths.
    std::array<int, 4> leds(const std::array<int, 3>& conc, int led3) const {
        std::array<int, 4> l{};
        for (int m = 0; m < 3; ++m) {
            l[m] = black[m];
            // LED 0 for the concentrations 150, 200 and 50: 5 + 150 * 10 + 200 * 3 + 50 * 1 =
            // 2155.
            for (int k = 0; k < 3; ++k) l[m] += conc[k] * fingerprint[k][m];
        }
        // The reflectance signal does not depend on the mixture, so the caller picks it freely.
        l[3] = led3;
        return l;
    }
};

NamedValueList gwRaw(const std::array<int, 4>& leds) {
    NamedValueList v;
    for (int i = 0; i < 4; ++i) v.emplace_back("led" + std::to_string(i), Variant(leds[i]));
    v.emplace_back("raw_reflect", Variant(-1));
    // The values the device computed itself differ from the mixture on purpose (7.0 against 1.5),
    // so each result shows which source it came from. Only class 0 has a device cell count.
    v.emplace_back("raw_conc0", Variant(7.0));
    v.emplace_back("raw_conc1", Variant(8.0));
    v.emplace_back("raw_conc2", Variant(9.0));
    v.emplace_back("raw_conctotal", Variant(24.0));
    v.emplace_back("raw_cellcount0", Variant(1234.0));
    v.emplace_back("raw_longitude", Variant(8.25));
    return v;
}

TEST_F(HandheldCalculatorTest, GowrinRecoversKnownMixturesAndFallsBackToTheDevice) {
    GWSet set, limited;
    limited.maxConc = 3.0;  // 300 hundredths
    const std::array<int, 3> conc{150, 200, 50};
    const double computed = at(1, 0), overRange = at(1, 60), edge = at(1, 120), overLimit = at(1, 180),
                 unbound = at(1, 240);
    // Writes one measurement; `s` null leaves it without a parameter set. The set has to be stored
    // first because addFitting needs the time returned for it, and the measurement has to exist
    // before raw data or a binding can be attached.
    auto write = [&](CZynImportModel& m, const GWSet* s, double setTime, double time, std::array<int, 4> leds) {
        ASSERT_TRUE(m.ensureUnit("gw", kGW));
        double bound = 0.0;
        if (s) {
            bound = m.addDataParaSet(kGW, setTime, s->values(), setAttributes(), false);
            ASSERT_GT(bound, 0.0) << m.getLastError();
        }
        ASSERT_EQ(m.addMeasurement(kGW, time, 0.0, false), 1);
        NamedValueList raw = gwRaw(leds);
        raw.emplace_back("datetime", Variant(time));
        ASSERT_TRUE(m.addData(kGW, time, "RawDataGWList", raw)) << m.getLastError();
        if (s) {
            ASSERT_TRUE(m.addFitting(kGW, time, bound, "", 0.0)) << m.getLastError();
        }
    };
    DataEvent e = import([&](CZynImportModel& m) {
        write(m, &set, at(0, 0), computed, set.leds(conc, 550));
        auto high = set.leds(conc, 550);
        // One above the highest LED 3 signal that is still calculated; the edge row uses exactly
        // 1500000 and is computed.
        high[3] = 1500001;
        write(m, &set, at(0, 0), overRange, high);
        auto exact = set.leds(conc, 550);
        exact[3] = 1500000;
        write(m, &set, at(0, 0), edge, exact);
        // The classes 150, 200 and 50 are each below the limit of 300 hundredths, so it is their
        // total of 400 that exceeds it.
        write(m, &limited, at(0, 60), overLimit, set.leds(conc, 550));
        write(m, nullptr, 0.0, unbound, set.leds(conc, 550));
    });
    // Falling back to device values and skipping an unbound measurement both count as success.
    EXPECT_EQ(dispatch(e), 0);
    EXPECT_TRUE(e.isHandledBy("GWResultCalculator"));

    for (double t : {computed, edge}) {
        SCOPED_TRACE(t);
        EXPECT_DOUBLE_EQ(gw(t, "conc0").getAsDouble(), 1.5);
        EXPECT_DOUBLE_EQ(gw(t, "conc1").getAsDouble(), 2.0);
        EXPECT_DOUBLE_EQ(gw(t, "conc2").getAsDouble(), 0.5);
        EXPECT_DOUBLE_EQ(gw(t, "conctotal").getAsDouble(), 4.0);
        EXPECT_DOUBLE_EQ(gw(t, "cellcount1").getAsDouble(), 2.0 * 3.0);
        // 3.0 + 6.0 + 2.0 = 11.0.
        EXPECT_DOUBLE_EQ(gw(t, "cellcounttotal").getAsDouble(), 1.5 * 2 + 2.0 * 3 + 0.5 * 4);
        EXPECT_DOUBLE_EQ(gw(t, "longitude").getAsDouble(), 8.25);
    }
    EXPECT_DOUBLE_EQ(gw(computed, "reflect").getAsDouble(), 50.0);  // (550 - 100) * 100 / 900
    for (double t : {overRange, overLimit}) {
        SCOPED_TRACE(t);
        // The fallback writes no reflectance; the device's own -1 is not passed on as a value.
        EXPECT_TRUE(gw(t, "reflect").isNull());
        EXPECT_DOUBLE_EQ(gw(t, "conc0").getAsDouble(), 7.0);
        EXPECT_DOUBLE_EQ(gw(t, "conctotal").getAsDouble(), 24.0);
        // The device's count is divided by 100 here, 1234 to 12.34, unlike the Wendrik counts,
        // which are divided by 1000.
        EXPECT_DOUBLE_EQ(gw(t, "cellcount0").getAsDouble(), 12.34);
        EXPECT_TRUE(gw(t, "cellcount1").isNull());
    }
    EXPECT_EQ(results("ResultGWList", kGW, unbound)->getRowCount(), 0);
}

TEST_F(HandheldCalculatorTest, GowrinArithmetic) {
    using GW = ZynResultModelCalculatorGW;
    // 1001 * 2 / 100 is 20.02; the fraction is cut off.
    EXPECT_EQ(GW::percentOf(1001, 2), 20);
    // A signal below black would give a negative percentage and is held at 0, which keeps -1 free
    // to mean that there is no reflectance.
    EXPECT_EQ(GW::reflectancePercent(50, 100, 1000), 0);
    EXPECT_EQ(GW::reflectancePercent(550, 100, 100), -1);  // white equals black: no reflectance
    EXPECT_EQ(GW::reflectionCorrection(1000, 0, 0.5, 0.0), 1000);
    // 2 * 0.5 = 1 is the exponent, so the signal is divided by e: 367.88, cut to 367.
    EXPECT_EQ(GW::reflectionCorrection(1000, 2, 0.5, 0.0), static_cast<int>(static_cast<float>(1000 / 2.71828182)));
    // The expected value equals 1000 / (1.0 - 0.0005 * 1000) = 1000 / 0.5.
    EXPECT_EQ(GW::layerCorrection(1000, 0.0005, 1.0), 2000);
    // 1 * (50 - 48) - 2 * (40 - 42) + 3 * (32 - 35) = 2 + 4 - 9 = -3.
    EXPECT_DOUBLE_EQ(GW::determinant(1, 2, 3, 4, 5, 6, 7, 8, 10), -3.0);

    // A negative class becomes 0 and the other two are rescaled toward the signals.
    const int fp[3][3] = {{10, 2, 1}, {3, 12, 2}, {1, 4, 15}};
    // Signals of 150 and 200 with nothing of the third class: 2100, 2700 and 550. The start values
    // below are off by about a tenth to imitate a split that went negative.
    const int s[3] = {150 * 10 + 200 * 3, 150 * 2 + 200 * 12, 150 * 1 + 200 * 2};
    int conc[3] = {165, 220, -10};
    GW::correctNegativeClass(s, conc, fp);
    EXPECT_EQ(conc[2], 0);
    // The function works on whole numbers, so the test allows a deviation of 3 instead of asking
    // for the exact mixture.
    EXPECT_NEAR(conc[0], 150, 3);
    EXPECT_NEAR(conc[1], 200, 3);

    // A singular fingerprint matrix (a missing set) has no class split.
    GWMeasurement m;
    m.led[0] = 1000;
    EXPECT_FALSE(GW::calculate(m, GWCalibration{}));
}

}  // namespace
