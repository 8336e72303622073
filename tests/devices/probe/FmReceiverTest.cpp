// The Fm data block receiver and the Fm maximum: lines of a block of records, missing and
// damaged lines, the records they touch removed; windows over a sample series.

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "calc/FitEngine.h"
#include "comm/Base64.h"
#include "devices/probe/FmReceiver.h"

namespace {

// The numbered data lines of `bytes`.
std::vector<std::string> dataLines(const std::vector<unsigned char>& bytes) { return numberedBase64Lines("557 ", bytes); }

std::vector<unsigned char> records(int count, unsigned size) {
    std::vector<unsigned char> b(static_cast<std::size_t>(count) * size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i / size + 1);  // record number + 1
    return b;
}

}  // namespace

TEST(FmReceiver, IntactAndDamagedLinesOfABlock) {
    const std::vector<unsigned char> block = records(10, 32);  // 320 bytes: 5 full lines and one of 68
    const std::vector<std::string> lines = dataLines(block);
    ASSERT_EQ(lines.size(), 6u);
    CFMReceiver r;
    r.startReceive("555 C1 2 C8 10 1000.5", 32);
    EXPECT_EQ(r.linesExpected(), 6u);
    for (const std::string& l : lines) r.addLine(l);
    r.addLine("307");
    EXPECT_EQ(r.takeData(), block);
    EXPECT_DOUBLE_EQ(r.getHeaderValue(), 1000.5);

    struct Case {
        const char* what;
        std::vector<int> skip;  // lines not sent
        int damaged;            // a line sent one character short
        std::vector<int> left;  // the records that remain
    };
    const Case cases[] = {
        {"line 2 missing", {2}, -1, {0, 1, 2, 6, 7, 8, 9}},
        {"lines 2 and 3 missing share record 5 once", {2, 3}, -1, {0, 1, 2, 7, 8, 9}},
        {"line 1 damaged", {}, 1, {0, 4, 5, 6, 7, 8, 9}},
        {"the last line damaged cuts the record it starts", {}, 5, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.startReceive("555 C1 2 C8 10 1000.5", 32);
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (std::find(c.skip.begin(), c.skip.end(), i) != c.skip.end()) continue;
            r.addLine(i == c.damaged ? lines[static_cast<std::size_t>(i)].substr(0, lines[static_cast<std::size_t>(i)].size() - 1)
                                     : lines[static_cast<std::size_t>(i)]);
        }
        const std::vector<unsigned char> data = r.takeData();
        ASSERT_EQ(data.size(), c.left.size() * 32);
        for (std::size_t k = 0; k < c.left.size(); ++k) EXPECT_EQ(data[k * 32], c.left[k] + 1) << k;
    }
    // No announcement: no block.
    r.startReceive("555 C1 2", 32);
    r.addLine(lines[0]);
    EXPECT_TRUE(r.takeData().empty());
    CFMReceiver unused;
    unused.addLine(lines[0]);
    EXPECT_TRUE(unused.takeData().empty());
}

TEST(FmDataMax, WindowsOverTheSamplesGiveTheLargestFittedValues) {
    FitEngine fit;
    fitInit(fit);
    const double fingerprints[2] = {1.0, 1.0};  // two channels, one class
    const double deviations[2] = {0.1, 0.1};
    const std::int32_t mask[1] = {1};
    ASSERT_TRUE(fitSetFingerprints(fit, fingerprints, 2, 1));
    ASSERT_TRUE(fitSetDeviations(fit, deviations, 2, 1));
    ASSERT_TRUE(fitSetClassMask(fit, mask, 1));
    // 400 samples rising from 1 to 400 on both channels, one outlier of 10000.
    std::vector<float> samples(800);
    for (int s = 0; s < 400; ++s) samples[static_cast<std::size_t>(2 * s)] = samples[static_cast<std::size_t>(2 * s + 1)] = s + 1.0f;
    samples[200] = 10000.0f;
    double results[1] = {-1}, channelMax[2] = {};
    FmDataMaxParams p;
    p.data = samples.data();
    p.sampleCount = 400;
    p.channelCount = 2;
    p.resultCount = 1;
    p.fit = &fit;
    p.rate = 1000;
    p.trimPercent = 10;
    p.windowTime = 0.2;  // 20 samples
    p.windowSpacing = 0.1;
    p.results = results;
    p.channelMax = channelMax;
    ASSERT_TRUE(CFmDataMax().calculate(&p));
    // The last window (samples 390 to 399) trimmed by 2 at each end: the mean of 393 to 398.
    EXPECT_NEAR(channelMax[0], 395.5, 1e-9);
    EXPECT_NEAR(channelMax[1], 395.5, 1e-9);
    EXPECT_GT(results[0], 0.0);
    // Rate or spacing 0, or too few samples: false with the results 0.
    p.rate = 0;
    EXPECT_FALSE(CFmDataMax().calculate(&p));
    EXPECT_EQ(results[0], 0.0);
    p.rate = 1000;
    p.sampleCount = 1;
    p.windowSpacing = 1000;
    EXPECT_FALSE(CFmDataMax().calculate(&p));
}
