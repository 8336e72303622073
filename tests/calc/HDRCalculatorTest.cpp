// The Hadrell calculator end to end: data written through the import model, the import's
// event dispatched, the results read back through "ResultHDRList".

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "FrameTestSupport.h"

namespace {

using namespace calctest;

const std::string kUnit = "HDR-1";

// The table is filled once, so the parameter set and the raw values draw on the same numbers. With
// `singular`, class 1 reads the column of class 0; two equal columns leave the fit without a
// unique solution.
double fingerprint(int det, int led, int cls, bool singular) {
    static const auto table = [] {
        std::array<double, 2 * 8 * 12> t{};
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> d(0.1, 1.0);
        for (double& v : t) v = d(rng);
        return t;
    }();
    if (singular && cls == 1) cls = 0;
    // Detector 1, LED 2, class 3 is entry (8 + 2) * 12 + 3 = 123 of 192.
    return table[static_cast<std::size_t>((det * 8 + led) * 12 + cls)];
}
// Detector 1, LED 3 gives 1 + 1 + 1.5 = 3.5.
double offset(int det, int led) { return 1.0 + det + 0.5 * led; }
double cellFactor(int cls) { return 500.0 + 100.0 * cls; }
std::string ledDet(const char* prefix, int led, int det) {
    return prefix + std::to_string(led) + "_det" + std::to_string(det);
}

// Holds one parameter set and the matching forward model, so values() and raw() cannot drift
// apart. Class 7 is both used in the fit and yellow.
struct HDRSet {
    std::vector<int> used{0, 1, 2, 4, 7, 11};
    std::vector<int> yellow{7};
    double globalCorrFac = 2.0;
    bool singular = false;

    bool isUsed(int c) const { return std::find(used.begin(), used.end(), c) != used.end(); }
    bool isYellow(int c) const { return std::find(yellow.begin(), yellow.end(), c) != yellow.end(); }
    NamedValueList values() const {
        // With dataflags 0 the plain offsets apply, which is why no yellow-substance offsets are
        // written although class 7 is yellow.
        NamedValueList v{{"airpressure", Variant(1013.25)}, {"salinity", Variant(35.0)}, {"dataflags", Variant(0)}};
        for (int d = 0; d < 2; ++d) {
            for (int l = 0; l < 8; ++l) {
                for (int c = 0; c < 12; ++c) {
                    const std::string suffix = std::to_string(l) + "_class" + std::to_string(c) + "_det" + std::to_string(d) + "_m0";
                    v.emplace_back("fingerprint_led" + suffix, Variant(fingerprint(d, l, c, singular)));
                    v.emplace_back("stddev_led" + suffix, Variant(0.04 + 0.01 * c));
                }
                v.emplace_back(ledDet("offset_led", l, d) + "_m0", Variant(offset(d, l)));
            }
        }
        for (int c = 0; c < 12; ++c) {
            // Unused classes are written as an explicit 0 rather than left out.
            v.emplace_back("useforfit" + std::to_string(c), Variant(isUsed(c) ? 1 : 0));
            v.emplace_back("isys" + std::to_string(c), Variant(isYellow(c) ? 1 : 0));
            v.emplace_back("cellfactor_class" + std::to_string(c), Variant(cellFactor(c)));
        }
        v.emplace_back("global_corrfac", Variant(globalCorrFac));
        v.emplace_back("turbidity_correction", Variant(0));
        return v;
    }
    // The raw channels of the concentrations.
    NamedValueList raw(double time, const std::array<double, 12>& conc) const {
        NamedValueList v{{"datetime", Variant(time)}};
        for (int d = 0; d < 2; ++d) {
            for (int l = 0; l < 8; ++l) {
                double value = offset(d, l);
                // Sums all twelve classes, used or not. A concentration given to an unused class
                // would be signal the fit cannot explain, so callers keep those at 0.
                for (int c = 0; c < 12; ++c) value += fingerprint(d, l, c, singular) * conc[static_cast<std::size_t>(c)];
                v.emplace_back(ledDet("led", l, d), Variant(value));
            }
        }
        return v;
    }
};

// Writes a measurement bound to the set of `setTime` (none: unbound).
void writeHDR(CZynImportModel& m, const HDRSet& set, std::optional<double> setTime, double time,
              const std::array<double, 12>& conc, NamedValueList extra = {}) {
    NamedValueList raw = set.raw(time, conc);
    // Extra columns such as "pressure" are appended to the channels and end up in the same raw
    // row.
    raw.insert(raw.end(), extra.begin(), extra.end());
    writeMeasurement(m, "hdr", kUnit, "RawDataHDRList", setTime, set.values(), time, raw);
}

class HDRCalculatorTest : public FrameTest {
protected:
    Variant value(double time, const std::string& column) { return result("ResultHDRList", kUnit, time, column); }
    void expectNear(double time, const std::string& column, double want) {
        const Variant v = value(time, column);
        // A fatal assertion leaves just this helper, not the calling test; it keeps a null from
        // being read as a number in the next line.
        ASSERT_FALSE(v.isNull()) << column;
        EXPECT_NEAR(v.getAsDouble(), want, 1e-9 * std::max(1.0, std::fabs(want))) << column;
    }
};

TEST_F(HDRCalculatorTest, ImportedMixturesComeBackIntoOneRow) {
    const HDRSet set;
    const std::array<double, 12> conc{1.0, 0.5, 2.0, 0, 1.5, 0, 0, 0.75, 0, 0, 0, 3.0};
    const double withPressure = at(1, 0), withoutPressure = at(1, 60), unbound = at(1, 120);
    // One event covers three measurements: two bound to the set at at(0, 0), with and without
    // pressure, and one bound to no set.
    DataEvent e = import([&](CZynImportModel& m) {
        writeHDR(m, set, at(0, 0), withPressure, conc, {{"pressure", Variant(2.01325)}, {"raw_auxdata3", Variant(4.5)}});
        writeHDR(m, set, at(0, 0), withoutPressure, conc);
        writeHDR(m, set, std::nullopt, unbound, conc, {{"pressure", Variant(3.0)}});
    });
    EXPECT_EQ(dispatch(e), 0);
    EXPECT_TRUE(e.isHandledBy("KVResultCalculator"));
    EXPECT_FALSE(e.isHandledBy("KVResultCalculatorTrans"));

    for (double t : {withPressure, withoutPressure}) {
        SCOPED_TRACE(t);
        double total = 0.0, cellTotal = 0.0;
        for (int c = 0; c < 12; ++c) {
            // Class 4: 2.0 * 1.5 = 3.0, and with cell factor 900 a cell count of 2.7.
            const double want = set.isUsed(c) ? set.globalCorrFac * conc[static_cast<std::size_t>(c)] : 0.0;
            expectNear(t, "conc" + std::to_string(c), want);
            expectNear(t, "cellcount" + std::to_string(c), want * cellFactor(c) / 1000.0);
            // Leaving out yellow class 7, the concentrations add up to 8.0, so conctotal is 16.0
            // after the global factor.
            if (!set.isYellow(c)) {
                cellTotal += want * cellFactor(c) / 1000.0;
                if (set.isUsed(c)) total += want;
            }
        }
        expectNear(t, "conctotal", total);
        expectNear(t, "cellcounttotal", cellTotal);
        EXPECT_LT(std::fabs(value(t, "chisquare").getAsDouble()), 1e-12);
        // "trans" is a column of this result list that the HDR calculation leaves null.
        EXPECT_TRUE(value(t, "trans").isNull());
    }
    // The air pressure of 1013.25, divided by 1000, leaves 2.01325 - 1.01325 = 1.0 of water
    // pressure; the literal is the seawater depth for that at salinity 35.
    expectNear(withPressure, "depth", 9.9385885743335296);
    expectNear(withPressure, "auxdata3", 4.5);
    // A missing raw value leaves its column null; the rest of the row is still computed and the
    // event succeeds.
    EXPECT_TRUE(value(withoutPressure, "depth").isNull());
    EXPECT_TRUE(value(withoutPressure, "auxdata3").isNull());
    // A measurement without a parameter set is skipped and does not count as a failure.
    EXPECT_EQ(results("ResultHDRList", kUnit, unbound)->getRowCount(), 0);
}

// A fit that cannot be solved in the middle of the range, or a row the database refuses,
// fails the whole event: no row of it is written.
TEST_F(HDRCalculatorTest, OneFailingMeasurementFailsTheEvent) {
    HDRSet good, singular;
    singular.singular = true;
    singular.globalCorrFac = 1.0;
    // Classes 0, 1 and 2 are used in both sets, so only the singular fingerprints tell the middle
    // measurement from its neighbours.
    const std::array<double, 12> conc{1.0, 1.0, 1.0};
    std::vector<double> times{at(1, 0), at(1, 60), at(1, 120)};
    DataEvent e = import([&](CZynImportModel& m) {
        writeHDR(m, good, at(0, 0), times[0], conc);
        writeHDR(m, singular, at(0, 60), times[1], conc);
        writeHDR(m, good, at(0, 0), times[2], conc);
    });
    std::string log;
    EXPECT_EQ(dispatch(e, log), 200012);
    EXPECT_TRUE(e.isHandledBy("KVResultCalculator"));
    // The first measurement can be solved on its own, so its missing row shows that the event is
    // written as a whole or not at all.
    for (double t : times) EXPECT_EQ(results("ResultHDRList", kUnit, t)->getRowCount(), 0);
    EXPECT_NE(log.find("Fehler bei der Berechnung der Results für Unit : HDR-1,unittyp: hdr"), std::string::npos);

    // The same data with the middle set mended, but the database refusing the last row.
    import([&](CZynImportModel& m) {
        // Stored under the time of the singular set, which the middle measurement is bound to, so
        // the measurement itself need not be written again.
        ASSERT_GT(m.addDataParaSet(kUnit, at(0, 60), good.values(), setAttributes(), true), 0.0);
    });
    // The trigger refuses the row of one measurement, the one with the highest id. That the other
    // two have no row either shows the rollback at work.
    exec("create trigger refuse before insert on T_Result_HDR when new.ID_Measurement ="
         " (select max(ID_Measurement) from T_Measurement) begin select raise(abort, 'refused'); end;");
    // Recalculates the stored range without a new import; from first to last time it takes in all
    // three measurements.
    DataEvent again = rangeEvent("hdr", kUnit, times.front(), times.back());
    EXPECT_EQ(dispatch(again), 200012);
    for (double t : times) EXPECT_EQ(results("ResultHDRList", kUnit, t)->getRowCount(), 0);

    exec("drop trigger refuse");
    DataEvent last = rangeEvent("hdr", kUnit, times.front(), times.back());
    EXPECT_EQ(dispatch(last), 0);
    // Exactly one row each: the failed attempts left neither partial rows nor anything that blocks
    // a later calculation.
    for (double t : times) EXPECT_EQ(results("ResultHDRList", kUnit, t)->getRowCount(), 1);
}

}  // namespace
