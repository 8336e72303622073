#include <gtest/gtest.h>

#include "services/TextFill.h"

namespace {

TEST(TextFillTest, PlaceholdersTakeTheValuesInOrder) {
    EXPECT_EQ(fillText("%u result(s) refused, kept in %s", {3u, "/tmp/x.txt"}), "3 result(s) refused, kept in /tmp/x.txt");
    EXPECT_EQ(fillText("Channel %i: %us", {2, 30}), "Channel 2: 30s");
    // A number takes the placeholder's form, with "." as the point; a text stands as it is.
    EXPECT_EQ(fillText("(time needed: %.1lfs)", {2.25}), "(time needed: 2.2s)");
    EXPECT_EQ(fillText("%.2lf mbar", {"1013,25"}), "1013,25 mbar");
    EXPECT_EQ(fillText("%.2lf %s of class %s", {0.5, "FTU", "Greens"}), "0.50 FTU of class Greens");
    // "%%" is a percent sign, not a placeholder.
    EXPECT_EQ(fillText("Measured: %s %%, required: %s %%.", {"12.5", "50"}), "Measured: 12.5 %, required: 50 %.");
    // A value is never read as a placeholder; one without a value stays; a lone "%" too.
    EXPECT_EQ(fillText("one %s, two %s", {"50%s"}), "one 50%s, two %s");
    EXPECT_EQ(fillText("100 % of %u", {}), "100 % of %u");
}

}  // namespace
