// The analysers' record texts from tables: phase records, F averages, negated blocks and the
// joined record.

#include <gtest/gtest.h>

#include <string>

#include "devices/kit/AnalyserRecord.h"
#include "services/NLSHelper.h"

using namespace mndrecord;

TEST(AnalyserRecord, PhaseRecordsTakeTheC1ValuesAndThePhaseBlock) {
    const std::string line = "555 1 C1 12.5 C8 1000 250.5 C9 3";
    EXPECT_EQ(composePhaseRecord(8, line, false), "C38 12.5 C8 1000 250.5");
    EXPECT_EQ(composePhaseRecord(8, line + " C108 7 8", true), "C38 12.5 C8 1000 250.5 C108 7 8");
    EXPECT_EQ(composePhaseRecord(8, line + " C108 7 8", false), "C38 12.5 C8 1000 250.5");
    EXPECT_EQ(composePhaseRecord(10, line, false), "");
    EXPECT_EQ(composePhaseRecord(8, "555 1 C8 1000", false), "");
    EXPECT_EQ(composePhaseRecord(7, line, false), "");  // no C7 block
}

TEST(AnalyserRecord, TheFAverageLeavesOutTheExtremeRepetitions) {
    auto line = [](double v) {
        std::string text = "555 C1 2 C4";
        for (int i = 0; i < 8; ++i) text += " " + std::to_string(v);
        return text + " C9 1";
    };
    FRepetitions reps;
    // Sums 5, 3, 4, 9 (times 8): with one trimmed at each end, 5 and 4 remain.
    for (double v : {5.0, 3.0, 4.0, 9.0}) reps.collect(line(v));
    const std::string out = reps.medium(line(9.0), 1);
    EXPECT_EQ(out, "555 C1 2 C4 4.5 4.5 4.5 4.5 4.5 4.5 4.5 4.5 C9 1");
    EXPECT_EQ(reps.count(), 0u);
    // Eight repetitions, two trimmed at each end: the four middle ones.
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}) reps.collect(line(v));
    EXPECT_EQ(reps.medium(line(1), 2), "555 C1 2 C4 4.5 4.5 4.5 4.5 4.5 4.5 4.5 4.5 C9 1");
    // Equal sums: the earlier ones go first.
    for (double v : {1.0, 1.0, 1.0, 1.0, 1.0}) reps.collect(line(v));
    EXPECT_EQ(reps.medium(line(1), 2), "555 C1 2 C4 1 1 1 1 1 1 1 1 C9 1");
    // Both detectors; a line without C4 comes back as it is.
    reps.collect("555 C4 1 1 1 1 1 1 1 1 C104 2 2 2 2 2 2 2 2 C5 3");
    reps.collect("555 C4 3 3 3 3 3 3 3 3 C104 4 4 4 4 4 4 4 4 C5 3");
    EXPECT_EQ(reps.medium("555 C4 0 0 0 0 0 0 0 0 C104 0 0 0 0 0 0 0 0 C5 3", 0),
              "555 C4 2 2 2 2 2 2 2 2 C104 3 3 3 3 3 3 3 3 C5 3");
    EXPECT_EQ(reps.medium("555 C1 2", 0), "555 C1 2");
    // Fewer than eight numbers after C4: the block becomes the means alone.
    reps.collect(line(2));
    EXPECT_EQ(reps.medium("555 C4 1 2 C9 1", 0), "555 C4 2 2 2 2 2 2 2 2");
}

TEST(AnalyserRecord, NegatedBlocksAndTheJoinedRecord) {
    double t[8] = {};
    EXPECT_TRUE(readBlockNegated("555 C1 1 C9 1 2 3 4 5 6 7 8", " C9 ", t));
    EXPECT_DOUBLE_EQ(t[0], -1);
    EXPECT_DOUBLE_EQ(t[7], -8);
    EXPECT_FALSE(readBlockNegated("555 C9 1 2 3 4 5 6 7", " C9 ", t));
    EXPECT_FALSE(readBlockNegated("555 C1 1", " C9 ", t));
    // A malformed number, or one glued to the next field, is no number of the block.
    for (const char* bad : {"555 C9 1 2 3 4 5 6 7 8..5 C5 1", "555 C9 1 2 3 4 5 6 7 8C5 1", "555 C9 1 2 3 4 5 6 7 8,5"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(readBlockNegated(bad, " C9 ", t));
        FRepetitions reps;
        reps.collect(std::string(bad).replace(4, 2, "C4"));
        EXPECT_EQ(reps.count(), 0u);
    }
    EXPECT_EQ(joinRecord({{0, "C37 1 C7 5"}, {0, "555 2 C4 1"}, {0, "C18 3"}}, 1), "555 2 C4 1 C37 1 C7 5 C18 3 C36 1");
    EXPECT_EQ(joinRecord({{0, "C37 1"}}, 0), " C37 1 C36 0");
    EXPECT_GT(localOleNow(), 45000.0);
}
