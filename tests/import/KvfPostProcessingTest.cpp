/*
 * Tests the steps that turn the raw values of a KvfFileImage into finished ones: device kind and
 * absolute pressure, depth, cell factors, totals and distinct record times. The functions work on
 * the image in place, and several depend on what another one sets: computeDepth and computeTotals
 * branch on deviceKind, computeDepth expects pressures already in absolute bar, and computeTotals
 * multiplies by the cell factors. Most tests set these inputs directly, so each step is checked
 * without running the earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "import/KvfPostProcessing.h"
#include "calc/SeawaterDepth.h"
#include "support/CaptureStdout.h"

namespace {

KvfFileImage imageWithPressures(std::initializer_list<double> pressures) {
    KvfFileImage image;
    for (double p : pressures) {
        image.records.emplace_back();
        image.records.back().pressure = p;
    }
    return image;
}

// Higher bits win over lower ones: 0x2001 is a Wendrik despite bit 1, and 0x1001 a lab analyser.
// Where the pressure is converted, 25.0 becomes 25 / 10 + 1013 / 1000 = 3.513 bar. Flag 0x1 is set
// in each case, also where the pressure stays as it was.
TEST(KvfPostProcessing, DeviceKindFromCapabilities) {
    struct Case {
        std::int32_t capabilities;
        std::int32_t kind;
        bool converted;
    } cases[] = {
        {0x0000, KvfKindProbe, true},   {0x0001, KvfKindOnlineAnalyser, true}, {0x1001, KvfKindLabAnalyser, true},
        {0x1000, KvfKindLabAnalyser, true}, {0x2000, KvfKindWendrik, false}, {0x6000, KvfKindGowrin, false},
        {0x2001, KvfKindWendrik, false},
    };
    for (const auto& c : cases) {
        KvfFileImage image = imageWithPressures({25.0});
        image.capabilities = c.capabilities;
        image.airpressure = 1013;
        determineDeviceKind(image);
        EXPECT_EQ(image.deviceKind, c.kind) << c.capabilities;
        EXPECT_DOUBLE_EQ(image.records[0].pressure, c.converted ? 3.513 : 25.0) << c.capabilities;
        EXPECT_TRUE(image.dataflags & 0x1);
    }
}

TEST(KvfPostProcessing, PressuresAreConvertedOnce) {
    KvfFileImage image = imageWithPressures({25.0, 5.0});
    image.airpressure = 1013;
    determineDeviceKind(image);
    // Flag 0x1, set by the first call, stops a second conversion, which would turn 3.513 into
    // 0.3513 + 1.013 = 1.3643.
    determineDeviceKind(image);
    EXPECT_DOUBLE_EQ(image.records[0].pressure, 3.513);
    EXPECT_DOUBLE_EQ(image.records[1].pressure, 1.513);

    KvfFileImage absolute = imageWithPressures({25.0});
    absolute.dataflags = 0x1;
    determineDeviceKind(absolute);
    EXPECT_DOUBLE_EQ(absolute.records[0].pressure, 25.0);
}

// Reference values of the UNESCO equation of state (Fofonoff and Millard 1983).
TEST(KvfPostProcessing, SeawaterDensityMatchesTheUnescoCheckValues) {
    struct Case {
        // Salinity, temperature in degrees Celsius, pressure in bar above the atmosphere, and the
        // expected density in kg per cubic metre.
        double s, t, p, rho;
    } cases[] = {
        {40.0, 40.0, 1000.0, 1059.82037},  // the published check value, 10000 dbar
        {0.0, 5.0, 0.0, 999.96675},
        {35.0, 5.0, 0.0, 1027.67547},
        {35.0, 25.0, 0.0, 1023.34306},
    };
    for (const auto& c : cases) EXPECT_NEAR(seawaterDensity(c.s, c.t, c.p), c.rho, 1e-4) << c.s << " " << c.t << " " << c.p;
    // These are the conditions of the depth test below: 10 bar less 1000 mbar of air leaves 9 bar.
    // 900000 Pa / (999.521 * 9.80665) gives the 91.818 m expected there, and the denser salt water
    // gives 89.416 m.
    EXPECT_NEAR(seawaterDensity(0.0, 15.0, 9.0), 999.521, 5e-4);
    EXPECT_NEAR(seawaterDensity(35.0, 15.0, 9.0), 1026.372, 5e-4);
}

TEST(KvfPostProcessing, DepthOfProbesAndHandhelds) {
    KvfFileImage image = imageWithPressures({10.0, 0.9});
    image.deviceKind = KvfKindProbe;
    image.airpressure = 1000;
    EXPECT_NEAR(computeDepth(image, 0), 91.818, 5e-4);
    // 0.9 bar is 0.1 bar short of the air pressure; the negative depth is returned as it is, not
    // raised to 0.
    EXPECT_LT(computeDepth(image, 1), 0.0);  // below the air pressure
    image.salinity = 35.0;
    EXPECT_NEAR(computeDepth(image, 0), 89.416, 5e-4);
    image.deviceKind = KvfKindGowrin;
    // Handhelds use a plain 10 m per bar, (10 - 1) * 10 = 90, and ignore the salinity of 35 still
    // set in the image.
    EXPECT_DOUBLE_EQ(computeDepth(image, 0), 90.0);
    image.deviceKind = KvfKindWendrik;
    EXPECT_DOUBLE_EQ(computeDepth(image, 0), 90.0);
    // The image has two records, so index 2 is out of range and yields NaN instead of a read past
    // the end.
    EXPECT_TRUE(std::isnan(computeDepth(image, 2)));
}

TEST(KvfPostProcessing, CellFactorsFromClassNames) {
    KvfFileImage image;
    // Case does not matter, as DIATOMS shows, but a name cut short does: Gre misses the green
    // factor and gets 1000000, as the empty name does.
    image.algaename = {"Green algae", "Bluegreen", "DIATOMS", "Crypto", "Yellow", "Mixed", "Gre", ""};
    EXPECT_TRUE(presetCellFactors(image));
    EXPECT_EQ(image.cellfactor_class,
              (std::array<double, 8>{530000, 1000000, 450000, 30000, 1.0, 1000000, 1000000, 1000000}));

    KvfFileImage given;
    given.algaename = image.algaename;
    // A single factor other than the initial 1.0 counts as given by the file. The preset then
    // leaves the whole array alone and returns false.
    given.cellfactor_class[6] = 2.0;  // from the extended parameter area
    EXPECT_FALSE(presetCellFactors(given));
    EXPECT_DOUBLE_EQ(given.cellfactor_class[0], 1.0);

    KvfFileImage handheld;
    handheld.algaename = image.algaename;
    handheld.capabilities = 0x2000;
    EXPECT_FALSE(presetCellFactors(handheld));
    EXPECT_DOUBLE_EQ(handheld.cellfactor_class[0], 1.0);
}

TEST(KvfPostProcessing, TotalsTakeTheFirstSixFitClassesWithoutExcluded) {
    KvfFileImage image;
    image.deviceKind = KvfKindProbe;
    // The first six selected classes are 0, 1, 3, 4, 5 and 6. Class 4 uses up one of the six
    // places although isys keeps it out of the totals, so class 7 does not move up.
    image.useforfit = {1, 1, 0, 1, 1, 1, 1, 1};  // seven classes: 7 is not taken
    image.isys = {0, 0, 0, 0, 1, 0, 0, 0};        // 4 is fitted but not counted
    image.cellfactor_class = {2, 2, 2, 2, 2, 2, 2, 2};
    image.records.emplace_back();
    auto& r = image.records[0];
    r.conc = {1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0};
    r.cellcount[2] = -5.0;
    computeTotals(image);
    // 107 in all; with a factor of 2 the cell total is 214.
    EXPECT_DOUBLE_EQ(r.conctotal, 1 + 2 + 8 + 32 + 64);
    EXPECT_DOUBLE_EQ(r.cellcounttotal, 2 * (1 + 2 + 8 + 32 + 64));
    EXPECT_DOUBLE_EQ(r.cellcount[4], 32.0);   // computed though excluded from the totals
    EXPECT_DOUBLE_EQ(r.cellcount[2], -5.0);   // not selected: kept
    EXPECT_DOUBLE_EQ(r.cellcount[7], 0.0);
}

TEST(KvfPostProcessing, HandheldTotals) {
    KvfFileImage gowrin;
    gowrin.deviceKind = KvfKindGowrin;
    gowrin.records.emplace_back();
    // The 100 and the 1000 in the fourth place would show at once if the sums went beyond the
    // first three classes.
    gowrin.records[0].conc = {1, 2, 3, 100, 0, 0, 0, 0, 0, 0, 0, 0};
    gowrin.records[0].cellcount = {10, 20, 30, 1000, 0, 0, 0, 0, 0, 0, 0, 0};
    computeTotals(gowrin);
    EXPECT_DOUBLE_EQ(gowrin.records[0].conctotal, 6.0);
    EXPECT_DOUBLE_EQ(gowrin.records[0].cellcounttotal, 60.0);

    KvfFileImage wendrik;
    wendrik.deviceKind = KvfKindWendrik;
    wendrik.records.emplace_back();
    wendrik.records[0].conc = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0};
    computeTotals(wendrik);
    // This kind does not add up all its concentrations: the total equals the second value. The
    // cell total is 6 although the record was given no cell counts.
    EXPECT_DOUBLE_EQ(wendrik.records[0].conctotal, 2.0);
    EXPECT_DOUBLE_EQ(wendrik.records[0].cellcounttotal, 6.0);
}

TEST(KvfPostProcessing, EqualTimesAreSpreadByTenthsOfASecond) {
    const double t = 45000.5;
    // A day has 86400 seconds, hence 864000 tenths.
    const double tenth = 1.0 / 864000.0;
    KvfFileImage image;
    for (double time : {t, t, t, t + 1.0, t + 2.0, t + 2.0, t + 2.0 + tenth}) {
        image.records.emplace_back();
        image.records.back().datetime = time;
    }
    spreadEqualTimes(image);
    // The last record already lies a tenth after its neighbours' common time and is not moved, so
    // it ends up equal to the spread one before it. Only times that were equal at the start are
    // spread.
    const double expected[] = {t, t + tenth, t + 2 * tenth, t + 1.0, t + 2.0, t + 2.0 + tenth, t + 2.0 + tenth};
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        // Doubles near 45000 are about 7e-12 apart, so this tolerance demands the very same value.
        EXPECT_NEAR(image.records[i].datetime, expected[i], 1e-12) << i;
    }
}

TEST(KvfPostProcessing, AddSubsecondsRefusesARangeOutsideTheRecords) {
    // The old logger goes first, so that the next use creates one with the settings given here.
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("WARN", ';')}; });
    KvfFileImage image;
    image.records.resize(3);
    std::string out;
    {
        testsupport::CaptureStdout capture;
        // With three records neither pair is a valid range, and both calls must leave the times at
        // 0.
        addSubseconds(image, 2, 2);
        addSubseconds(image, -1, 2);
        out = capture.text();
    }
    // Logger and settings source are both reset, or later tests would log with the settings of
    // this one.
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource(nullptr);
    for (const auto& r : image.records) EXPECT_EQ(r.datetime, 0.0);
    EXPECT_NE(out.find("CKVFImporter::addSubseconds\tMsg: ungültiger Indexbereich"), std::string::npos) << out;
}

}  // namespace
