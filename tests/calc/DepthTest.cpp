/*
 * Checks the way from a pressure reading to a water depth in three layers: the density formula,
 * the depth formula built on it, and the KVDepth step that gathers its inputs and writes a result
 * row. Parameters arrive as a ParameterSet table through apply(), raw values through a Values
 * source with a default for what is missing. The expected depths of the KVDepth cases come from
 * depthFromPressure(), so that function's own test has to pass for them to mean anything.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CalcTestSupport.h"
#include "devices/probe/KVDepth.h"
#include "devices/probe/ProbeListNames.h"
#include "calc/SeawaterDepth.h"

namespace {

using calctest::ParameterSet;
using calctest::Values;

TEST(SeawaterDepth, DensityMatchesTheCheckValuesOfTheStandard) {
    // Check values published with EOS-80 (UNESCO technical paper 44), pressure in bar.
    struct Case {
        double s, t, p, rho;
    };
    const Case cases[] = {
        {0, 5, 0, 999.96675},     {0, 5, 1000, 1044.12802},   {0, 25, 0, 997.04796},
        {0, 25, 1000, 1037.90204}, {35, 5, 0, 1027.67547},    {35, 5, 1000, 1069.48914},
        {35, 25, 0, 1023.34306},  {35, 25, 1000, 1062.53817},
    };
    for (const Case& c : cases) {
        // The check values have five decimals, so the tolerance is half a unit of the last one.
        EXPECT_NEAR(seawaterDensity(c.s, c.t, c.p), c.rho, 5e-6) << c.s << " " << c.t << " " << c.p;
        if (c.p == 0) {
            EXPECT_NEAR(seawaterDensityAtSurface(c.s, c.t), c.rho, 5e-6);
        }
    }
}

TEST(SeawaterDepth, DepthMatchesIndependentlyComputedValues) {
    // Computed apart from this code with 40-digit arithmetic from the same definition:
    // (p - pa/1000) * 1e5 / (rho(S, 15 °C, p - pa/1000) * 9.80665).
    struct Case {
        // Air pressure is in mbar, pressure in bar: 2.01325 - 1013.25 / 1000 leaves 1 bar of
        // water, about 9.94 m. A pressure below the air pressure gives a negative depth, not zero.
        double airPressure, salinity, pressure, depth;
    };
    const Case cases[] = {
        {1013.25, 35, 2.01325, 9.9385885743335296},
        {1013.25, 0, 11.01325, 102.01569361321327},
        {1000, 35, 101.0, 989.66451560226474},
        {1020, 20, 1.52, 5.025876574398084},
        {950, 35, 500.95, 4869.3489228925174},
        {1013, 35, 0.5, -5.0988296198119186},
        {1000, 35, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        // Relative above 1 m, absolute below it, so that the expected depth 0 still has a usable
        // tolerance.
        EXPECT_NEAR(depthFromPressure(c.airPressure, c.salinity, c.pressure), c.depth,
                    1e-12 * std::max(1.0, std::fabs(c.depth)));
    }
}

TEST(KVDepth, AirPressureSalinityAndMissingValues) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        bool withSet;
        // NaN means the value is left out of the source. The raw value is in bar, the parameter in
        // mbar: 1.02 here must act like 1020 there.
        double rawAirPressure;
        double pressure;
        std::optional<double> depth;
    };
    const Case cases[] = {
        {"measured air pressure equals the pressure", true, 1.0, 1.0, 0.0},
        {"measured air pressure wins over the parameter", true, 1.02, 3.02, depthFromPressure(1020, 30, 3.02)},
        {"parameter air pressure without a measured one", true, nan, 3.02, depthFromPressure(1013, 30, 3.02)},
        {"no pressure gives no depth", true, 1.0, nan, std::nullopt},
        {"no parameter set gives no depth", false, 1.0, 3.0, std::nullopt},
    };
    for (const Case& c : cases) {
        const ParameterSet set{{"airpressure", 1013.0}, {"salinity", 30.0}};
        KVDepthParams params;
        params.apply(c.withSet ? set.get() : nullptr);
        Values values;
        if (!std::isnan(c.rawAirPressure)) values.set(probelists::rawDataKV, "airpressure", c.rawAirPressure);
        if (!std::isnan(c.pressure)) values.set(probelists::rawDataKV, "pressure", c.pressure);
        const std::optional<double> depth = kvDepth(params, KVDepthInput::read(values.source()));
        // Must stop the test on a mismatch, since *c.depth is read below once depth has a value.
        ASSERT_EQ(depth.has_value(), c.depth.has_value()) << c.name;
        if (depth) {
            EXPECT_NEAR(*depth, *c.depth, 1e-12) << c.name;
        }

        const ResultRow row = kvDepthRow(depth);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].first, "depth");
        EXPECT_EQ(row[0].second.isNull(), !depth.has_value()) << c.name;
    }
}

TEST(KVDepth, LaterSetsKeepWhatTheyLack) {
    KVDepthParams params;
    // The temporary table is gone after this statement, so params has to hold the values itself.
    params.apply(ParameterSet{{"airpressure", 1000.0}, {"salinity", 10.0}});
    params.apply(ParameterSet{{"salinity", 35.0}});
    params.apply(nullptr);
    EXPECT_EQ(params.airPressure, 1000.0);
    EXPECT_EQ(params.salinity, 35.0);
}

}  // namespace
