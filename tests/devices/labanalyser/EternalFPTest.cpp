// The eternal-fingerprint store from file texts: date and number forms, line ends, the newest
// record per kind, the drift coefficients, correction names and factors with their error values.

#include <gtest/gtest.h>

#include "devices/labanalyser/EternalFP.h"

namespace {

// Eternal and drift records of "Dye A" for the ids 450 and 520, and the drift coefficients.
const char* kFile =
    "01.02.2020 10:20:30\teternal\tDye A\t20\t450\t2\t520\t4\r\n"
    "\r\n"
    "2020-02-02 10:00:00\ttempdrift\tDye A\t25\t450\t1\t520\t0\n"
    "02/03/2020 10:00:00\ttempdrift\t\t0\t450\t0,1\t520\t0.2\r"
    "01.02.2020 10:20:30\teternal\tOnly eternal\t20\t450\t2\n"
    "01.02.2019 10:20:30\teternal\tDye A\t99\t450\t7\t520\t7\n";

}  // namespace

TEST(EternalFP, DateAndNumberForms) {
    const double d = EternalFP::parseDate("01.02.2020 10:20:30");
    EXPECT_NEAR(d, 43862.43090, 1e-4);
    EXPECT_DOUBLE_EQ(EternalFP::parseDate("02/01/2020 10:20:30"), d);
    EXPECT_DOUBLE_EQ(EternalFP::parseDate("2020-02-01 10:20:30"), d);
    EXPECT_DOUBLE_EQ(EternalFP::parseDate(" 1. 2.2020 10:20:30"), d);
    EXPECT_DOUBLE_EQ(EternalFP::parseDate("32.01.2020 10:20:30"), EternalFP::parseDate("01.02.2020 10:20:30"));
    for (const char* bad : {"01.02.2020", "", "x", "01.02.1960 10:00:00", "01.02.3001 10:00:00"})
        EXPECT_EQ(EternalFP::parseDate(bad), 0.0) << bad;
    EXPECT_DOUBLE_EQ(EternalFP::parseNumber("12,5"), 12.5);
    EXPECT_DOUBLE_EQ(EternalFP::parseNumber(" 12.5xyz"), 12.5);
    EXPECT_DOUBLE_EQ(EternalFP::parseNumber("abc"), 0.0);
}

TEST(EternalFP, TheNewestRecordsGiveTheCorrectionFactors) {
    EternalFP store;
    ASSERT_TRUE(store.parseText(kFile));
    EXPECT_EQ(store.getCorrectionNames(), std::vector<std::string>{"Dye A"});
    EXPECT_NEAR(store.getEternalDate("Dye A"), EternalFP::parseDate("01.02.2020 10:20:30"), 1e-9);
    EXPECT_NEAR(store.getTempDriftDate("Dye A"), EternalFP::parseDate("02.02.2020 10:00:00"), 1e-9);
    // ((25 - 20) * 0.1 + 1) * 2 / 1 for 450; T = 0 gives 1 for 520.
    const std::vector<double> f = store.getCorrectionFactors("Dye A", {450, 520});
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[0], 3.0);
    EXPECT_DOUBLE_EQ(f[1], 1.0);
    // Errors: no such name (or no active one), an id missing, no drift record.
    EXPECT_EQ(store.getCorrectionFactors("", {450}), std::vector<double>{-1.0});
    EXPECT_EQ(store.getCorrectionFactors("Dye A", {450, 999}), std::vector<double>{-3.0});
    EXPECT_EQ(store.getCorrectionFactors("Only eternal", {450}), std::vector<double>{-3.0});
    EXPECT_EQ(store.getEternalDate("none"), -1.0);
    store.setActiveCorrection("Dye A");
    EXPECT_EQ(store.getCorrectionFactors("", {450, 520}).size(), 2u);
}

TEST(EternalFP, LineEndsAndTheLastLineWithoutOne) {
    EternalFP store;
    // The last line has no line end: it is read all the same.
    ASSERT_TRUE(store.parseText("01.02.2020 10:20:30\teternal\tX\t1\t450\t2\r2020-02-02 10:00:00\tEternal\tX\t1\t450\t2"));
    EXPECT_GT(store.getEternalDate("X"), 0);
    EXPECT_GT(store.getTempDriftDate("X"), 0);  // "Eternal" is not the exact word: a drift record
    // Lines that fit no rule are passed over; a named tempdrift line without a date becomes
    // the coefficients, which a second file without one keeps.
    EXPECT_FALSE(store.parseText("garbage\nno tabs at all\n"));
    EXPECT_TRUE(store.parseText("bad date\ttempdrift\tX\t0\t450\t0.5\n"));
    ASSERT_TRUE(store.parseText("01.02.2020 10:20:30\teternal\tX\t1\t450\t2\n02.02.2020 10:00:00\ttempdrift\tX\t1\t450\t4\n"));
    EXPECT_EQ(store.getCorrectionFactors("X", {450}), std::vector<double>{0.5});
}
