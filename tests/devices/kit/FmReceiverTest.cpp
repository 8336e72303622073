// The Fm data block receiver and the Fm maximum: lines of a block of records, missing and
// damaged lines, the records they touch removed; windows over a sample series.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "calc/FitEngine.h"
#include "comm/Base64.h"
#include "devices/kit/FmReceiver.h"
#include "model/ModelTestSupport.h"

namespace {

// The numbered data lines of `bytes`.
std::vector<std::string> dataLines(const std::vector<unsigned char>& bytes) { return numberedBase64Lines("557 ", bytes); }

std::vector<unsigned char> records(int count, unsigned size) {
    std::vector<unsigned char> b(static_cast<std::size_t>(count) * size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i / size + 1);  // record number + 1
    return b;
}

// A fit of `channels` channels onto one class.
struct OneClassFit {
    explicit OneClassFit(int channels) {
        fitInit(fit);
        const std::vector<double> fingerprints(static_cast<std::size_t>(channels), 1.0);
        const std::vector<double> deviations(static_cast<std::size_t>(channels), 0.1);
        const std::int32_t mask[1] = {1};
        EXPECT_TRUE(fitSetFingerprints(fit, fingerprints.data(), channels, 1));
        EXPECT_TRUE(fitSetDeviations(fit, deviations.data(), channels, 1));
        EXPECT_TRUE(fitSetClassMask(fit, mask, 1));
    }
    FitEngine fit;
};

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

TEST(FmReceiver, BlocksOfEverySizeComeBackWhole) {
    // Among them blocks whose last line has the full length but carries fewer bytes
    // (16 records of 64 bytes: 1,024 bytes in 19 lines of 72 characters, the last ending "==").
    CFMReceiver r;
    for (unsigned size : {32u, 64u}) {
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE(std::to_string(n) + " records of " + std::to_string(size));
            const std::vector<unsigned char> block = records(n, size);
            r.startReceive("555 C8 " + std::to_string(n) + " 1000", size);
            for (const std::string& l : dataLines(block)) r.addLine(l);
            EXPECT_EQ(r.takeData(), block);
        }
    }
}

TEST(FmReceiver, ALineGoesToThePlaceItsNumberGives) {
    const std::vector<unsigned char> block = records(10, 32);
    const std::vector<std::string> lines = dataLines(block);
    auto damaged = [&](int i) { return lines[static_cast<std::size_t>(i)].substr(0, 40); };
    struct Case {
        const char* what;
        std::vector<std::string> sent;
        std::vector<int> left;  // the records that remain
    };
    const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"line 2 repeated", {lines[0], lines[1], lines[2], lines[2], lines[3], lines[4], lines[5]}, all},
        {"line 2 late", {lines[0], lines[1], lines[3], lines[2], lines[4], lines[5]}, all},
        {"the last line repeated adds no record", {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[5]}, all},
        {"a damaged copy leaves the intact line", {lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], damaged(2)}, all},
        {"an intact copy mends a damaged line", {lines[0], lines[1], damaged(2), lines[3], lines[4], lines[5], lines[2]}, all},
        {"line 2 late and line 4 never", {lines[0], lines[1], lines[3], lines[5], lines[2]}, {0, 1, 2, 3, 4, 5, 9}},
        {"in reverse", {lines[5], lines[4], lines[3], lines[2], lines[1], lines[0]}, all},
    };
    CFMReceiver r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.startReceive("555 C1 2 C8 10 1000", 32);
        for (const std::string& l : c.sent) r.addLine(l);
        const std::vector<unsigned char> data = r.takeData();
        ASSERT_EQ(data.size(), c.left.size() * 32);
        for (std::size_t k = 0; k < c.left.size(); ++k) {
            const auto from = block.begin() + c.left[k] * 32;
            EXPECT_TRUE(std::equal(from, from + 32, data.begin() + static_cast<std::ptrdiff_t>(k * 32))) << k;
        }
    }
}

TEST(FmReceiver, AnnouncementsBeyondTheLargestBlockOrWithABadRateGiveNoBlock) {
    modeltest::LogCapture log;
    CFMReceiver r;
    // A record count no instrument can send: refused before anything is allocated, and a line
    // number far beyond the block fills nothing.
    r.startReceive("555 C1 2 C8 33554431 1", 32);
    EXPECT_EQ(r.linesExpected(), 0u);
    r.addLine("557 99999999 A");
    EXPECT_TRUE(r.takeData().empty());
    EXPECT_NE(log.text().find("Fm block refused"), std::string::npos);

    struct Case {
        std::string announcement;
        unsigned recordSize;
        unsigned lines;  // 0: refused
    };
    const Case cases[] = {
        {"555 C8 16875 1000", 32, CFMReceiver::kMaxLines},  // 540,000 bytes: the largest block
        {"555 C8 16876 1000", 32, 0},
        {"555 C8 8437 1000", 64, CFMReceiver::kMaxLines},
        {"555 C8 8438 1000", 64, 0},
        {"555 C8 99999999999999999999999 1000", 32, 0},
        {"555 C8 10 0", 32, 0},
        {"555 C8 10 -1000", 32, 0},
        {"555 C8 10 nan", 32, 0},
        {"555 C8 10 inf", 32, 0},
        {"555 C8 10 1e-6", 32, 0},
        {"555 C8 10 0.5", 32, 0},
        {"555 C8 10 1", 32, 6},
        {"555 C8 -10 1000", 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announcement);
        r.startReceive(c.announcement, c.recordSize);
        EXPECT_EQ(r.linesExpected(), c.lines);
        if (c.lines == 0) {
            EXPECT_EQ(r.getHeaderValue(), 0.0);
        }
    }
    // The largest block comes through whole.
    const std::vector<unsigned char> largest = records(16875, 32);
    r.startReceive("555 C8 16875 1000", 32);
    for (const std::string& l : dataLines(largest)) r.addLine(l);
    EXPECT_EQ(r.takeData(), largest);
}

// "%u %lf" as the instrument writes the announcement: a "+" before a number is read; a count or
// rate that is not there or no number gives no block and a line of its own in the log.
TEST(FmReceiver, AnAnnouncementIsReadAsTheInstrumentWritesItOrTheLogSaysWhyNot) {
    CFMReceiver r;
    r.startReceive("555 C8 12 4000", 32);
    const unsigned twelveRecords = r.linesExpected();
    ASSERT_GT(twelveRecords, 0u);
    struct Case {
        const char* announcement;
        double rate;         // 0: refused
        const char* logged;  // the reason in the log; "" for none
    };
    const Case cases[] = {
        {"555 C8 12 +4000", 4000, ""},
        {"555 C8 +12 4000", 4000, ""},
        {"555 C1 2 C8 +12 +4000.5 C9 3", 4000.5, ""},
        {"555 C8 12 4000\r", 4000, ""},
        {"555 C8 12", 0, "rate missing"},
        {"555 C8 12   ", 0, "rate missing"},
        {"555 C1 2 C8 12 C9 3", 0, "rate missing"},
        {"555 C8 ", 0, "record count unreadable"},
        {"555 C8 x 4000", 0, "record count unreadable"},
        {"555 C8 12x 4000", 0, "record count unreadable"},
        {"555 C8 -12 4000", 0, "record count unreadable"},
        {"555 C8 + 12 4000", 0, "record count unreadable"},
        {"555 C8 12 4000x", 0, "invalid rate"},
        {"555 C8 12 +-4000", 0, "invalid rate"},
        {"555 C8 12 1e999", 0, "invalid rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announcement);
        modeltest::LogCapture log;
        r.startReceive(c.announcement, 32);
        EXPECT_EQ(r.getHeaderValue(), c.rate);
        EXPECT_EQ(r.linesExpected(), c.rate > 0 ? twelveRecords : 0u);
        const std::string text = log.text();
        if (*c.logged) {
            EXPECT_NE(text.find(std::string("Fm block refused, ") + c.logged), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("Fm block refused"), std::string::npos) << text;
        }
    }
}

TEST(FmDataMax, ABlockShorterThanTheTrimGivesTheMaximumOfTheSamplesThereAre) {
    // The laboratory analyser's Fm: 8 channels of float per 32-byte record, a 1 s window, 10 %
    // trimmed, windows 0.025 apart. 11 to 18 records at rate 1000 (and 12 at 4000) leave
    // fewer samples than the trim takes from both ends.
    OneClassFit fit(8);
    struct Case {
        int records;
        double rate;
    };
    std::vector<Case> cases;
    for (int n = 11; n <= 18; ++n) cases.push_back({n, 1000});
    cases.push_back({12, 4000});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records at " + std::to_string(c.rate));
        std::vector<float> samples(static_cast<std::size_t>(c.records) * 8);
        for (int s = 0; s < c.records; ++s)
            for (int ch = 0; ch < 8; ++ch) samples[static_cast<std::size_t>(s * 8 + ch)] = 100.0f + ch + (s == 3 ? 50.0f : 0.0f);
        std::vector<unsigned char> bytes(samples.size() * sizeof(float));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        CFMReceiver r;
        char announcement[64];
        std::snprintf(announcement, sizeof announcement, "555 C1 2 C8 %d %g", c.records, c.rate);
        r.startReceive(announcement, 32);
        for (const std::string& l : dataLines(bytes)) r.addLine(l);
        ASSERT_EQ(r.takeData(), bytes);

        double results[1] = {}, channelMax[8] = {};
        FmDataMaxParams p;
        p.data = samples.data();
        p.sampleCount = c.records;
        p.channelCount = 8;
        p.resultCount = 1;
        p.fit = &fit.fit;
        p.rate = static_cast<float>(r.getHeaderValue());
        p.trimPercent = 10;
        p.windowTime = 1.0f;
        p.windowSpacing = 0.025f;
        p.results = results;
        p.channelMax = channelMax;
        ASSERT_TRUE(CFmDataMax().calculate(&p));
        // The outlier is trimmed: every window's mean lies between the values there are.
        for (int ch = 0; ch < 8; ++ch) {
            EXPECT_GE(channelMax[ch], 100.0 + ch);
            EXPECT_LT(channelMax[ch], 150.0 + ch);
        }
        EXPECT_GT(results[0], 0.0);
    }
}

TEST(FmDataMax, ARateOrFactorOutOfRangeGivesNoMaximum) {
    OneClassFit fit(2);
    std::vector<float> samples(2 * 400, 5.0f);
    double results[1] = {7.0};
    FmDataMaxParams p;
    p.data = samples.data();
    p.sampleCount = 400;
    p.channelCount = 2;
    p.resultCount = 1;
    p.fit = &fit.fit;
    p.trimPercent = 10;
    p.windowTime = 1.0f;
    p.windowSpacing = 0.025f;
    p.results = results;
    for (float rate : {std::numeric_limits<float>::quiet_NaN(), 1e-6f, -1000.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        p.rate = rate;
        EXPECT_FALSE(CFmDataMax().calculate(&p));
        EXPECT_EQ(results[0], 0.0);
    }
    // A window time that gives no sample per window, and one beyond any number.
    p.rate = 1000;
    for (float windowTime : {0.001f, 1e30f}) {
        p.windowTime = windowTime;
        results[0] = 7.0;
        EXPECT_EQ(CFmDataMax().calculate(&p), windowTime > 1.0f);
    }
}
