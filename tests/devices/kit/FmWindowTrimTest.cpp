// The trimmed window means of the Fm maximum, ranked once per channel, against the trim value
// by value (removing the first largest and the first smallest value per pass and summing the
// rest in order): the same bits for random series, ties, zeros of both signs, infinities and
// not-a-number values, windows slid forward, cut at both ends and jumping back. Over the
// windows of every integration setting, the means of a plain trim of each window on its own
// (its values sorted, cut pass by pass at both ends, the rest summed in order). Numbers are
// compared to the bit, infinities by sign, a not-a-number by being one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calc/FitEngine.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/FmWindowTrim.h"

namespace {

// The trim as the Fm maximum took it before: each pass finds the first largest value and, in
// the same scan, the first smallest one, removes the largest and then the smallest.
double trimmedMeanValueByValue(const float* data, int stride, int channel, int start, int length, int passes) {
    std::vector<double> buffer(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) buffer[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(start + i) * stride + channel];
    int n = length;
    for (int t = 0; t < passes; ++t) {
        int hi = 0, lo = 0;
        for (int i = 1; i < n; ++i) {
            if (buffer[i] > buffer[hi]) hi = i;
            else if (buffer[i] < buffer[lo]) lo = i;
        }
        buffer.erase(buffer.begin() + hi);
        --n;
        if (hi < lo && lo > 0) --lo;
        buffer.erase(buffer.begin() + lo);
        --n;
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += buffer[static_cast<std::size_t>(i)];
    return sum / n;
}

// The trim of one window as the rule says it, with the window's numbers sorted: pass by pass
// the largest goes from the top and the smallest from the bottom, of equal values the first
// in the window first; a not-a-number in front goes instead, with the value after it, and so
// does the number in front when every number left is equal. The rest is summed in order.
double plainTrim(const float* data, int stride, int channel, int start, int length, int passes) {
    std::vector<double> values(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) values[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(start + i) * stride + channel];
    std::vector<int> up;
    for (int i = 0; i < length; ++i)
        if (!std::isnan(values[static_cast<std::size_t>(i)])) up.push_back(i);
    const auto value = [&](int i) { return values[static_cast<std::size_t>(i)]; };
    std::vector<int> down = up;
    std::stable_sort(up.begin(), up.end(), [&](int a, int b) { return value(a) < value(b); });
    std::stable_sort(down.begin(), down.end(), [&](int a, int b) { return value(a) > value(b); });
    std::vector<bool> gone(static_cast<std::size_t>(length), false);
    const auto left = [&](int i) { return !gone[static_cast<std::size_t>(i)]; };
    const auto take = [&](int i) { gone[static_cast<std::size_t>(i)] = true; };
    std::size_t smallest = 0, largest = 0;
    for (int pass = 0; pass < passes; ++pass) {
        int front = 0;
        while (!left(front)) ++front;
        while (smallest < up.size() && !left(up[smallest])) ++smallest;
        while (largest < down.size() && !left(down[largest])) ++largest;
        if (std::isnan(value(front)) || value(up[smallest]) == value(down[largest])) {
            take(front);
            while (!left(front)) ++front;
            take(front);
        } else {
            take(down[largest]);
            take(up[smallest]);
        }
    }
    double sum = 0;
    for (int i = 0; i < length; ++i)
        if (left(i)) sum += value(i);
    return sum / (length - 2 * passes);
}

// Numbers to the bit, infinities by sign, a not-a-number by being one.
bool sameMean(double got, double want) {
    if (std::isnan(want)) return std::isnan(got);
    return std::memcmp(&got, &want, sizeof got) == 0;
}

// Series of two channels whose values the generator draws from one kind.
std::vector<float> series(int kind, int count, std::mt19937& g) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
    std::uniform_int_distribution<int> few(0, 3);
    std::uniform_int_distribution<int> pick(0, 15);
    std::vector<float> v(static_cast<std::size_t>(count) * 2);
    for (float& x : v) {
        switch (kind) {
            case 0: x = wide(g); break;                                          // no ties
            case 1: x = static_cast<float>(few(g)); break;                       // ties everywhere
            case 2: x = few(g) == 0 ? (pick(g) < 8 ? 0.0f : -0.0f) : 1.0f; break;  // signed zeros
            case 3: x = pick(g) == 0 ? (pick(g) < 8 ? inf : -inf) : wide(g); break;
            case 4: x = pick(g) == 0 ? nan : static_cast<float>(few(g)); break;  // a few not-a-number
            case 5: x = pick(g) < 12 ? nan : wide(g); break;                     // mostly not-a-number
            case 6: x = 5.0f; break;                                             // all equal
            case 7: x = std::ldexp(wide(g), few(g) * 20 - 30); break;  // sums that round
            case 8: x = pick(g) < 4 ? -nan : static_cast<float>(few(g)); break;  // not-a-number of both signs
            case 9: x = pick(g) < 4 ? inf : pick(g) < 6 ? -inf : pick(g) < 3 ? nan : wide(g); break;
            case 11: x = pick(g) < 2 ? nan : pick(g) == 0 ? inf : pick(g) == 0 ? -inf : 5.0f; break;  // equal but a few
            default: x = pick(g) < 5 ? nan : 500.0f + wide(g) / 1000.0f; break;  // missing among close values
        }
    }
    return v;
}

}  // namespace

TEST(FmWindowTrim, EveryWindowHasTheBitsOfTheTrimValueByValue) {
    std::mt19937 g(20240611);
    for (int kind = 0; kind <= 11; ++kind) {
        for (int round = 0; round < 40; ++round) {
            const int count = 1 + static_cast<int>(g() % 300);
            const std::vector<float> data = series(kind, count, g);
            for (int channel = 0; channel < 2; ++channel) {
                FmWindowTrim trim;
                trim.reset(data.data(), count, 2, channel);
                int start = 0;
                for (int w = 0; w < 60; ++w) {
                    // Mostly forward by a small step, sometimes a jump anywhere.
                    start = g() % 8 == 0 ? static_cast<int>(g() % static_cast<unsigned>(count))
                                         : std::min(count - 1, start + static_cast<int>(g() % 4));
                    const int length = 1 + static_cast<int>(g() % static_cast<unsigned>(count - start));
                    const int passes = static_cast<int>(g() % static_cast<unsigned>((length - 1) / 2 + 1));
                    const double want = trimmedMeanValueByValue(data.data(), 2, channel, start, length, passes);
                    const double got = trim.mean(start, length, passes);
                    ASSERT_TRUE(sameMean(got, want))
                        << "kind " << kind << " round " << round << " channel " << channel << " window " << start << "+"
                        << length << " passes " << passes << ": " << got << " instead of " << want;
                }
            }
        }
    }
}

TEST(FmWindowTrim, EdgeWindowsScannedAndRanked) {
    // Each pattern alone and six times over, with every number of passes it allows: a few
    // passes are scanned, more go by the ranks.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"one value", {7}},
        {"equal values: the first ones go", {1, 1, 1}},
        {"largest first, then the smallest moved down", {2, 1, 1, 2}},
        {"not-a-number in front goes with the value after it", {nan, 9, 1, 5, 3}},
        {"not-a-number behind stays", {4, 9, 1, nan, 3}},
        {"equal numbers around not-a-number", {5, nan, 5, 5, nan}},
        {"all not-a-number", {nan, nan, nan}},
        {"zeros of both signs", {-0.0f, 0.0f, -0.0f, 0.0f, 1}},
        {"large and small values whose sum rounds", {1e8f, 1.5f, -1e8f, 3.25f, 1e-3f, 7e7f, 2.5f}},
        // 4 x (2^31 - 2^7) + 2^9 is 2^33; each 4 + 2^-20 after it rounds: bits one place
        // beyond what a sum of seven values can hold exactly.
        {"a sum just too wide to be exact",
         {2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f,
          2147483520.0f, 2147483520.0f, 512.0f, 4.00000095367431640625f, 4.00000095367431640625f, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (int times : {1, 6}) {
            std::vector<float> values;
            for (int k = 0; k < times; ++k) values.insert(values.end(), c.values.begin(), c.values.end());
            const int n = static_cast<int>(values.size());
            FmWindowTrim trim;
            trim.reset(values.data(), n, 1, 0);
            for (int passes = 0; passes <= (n - 1) / 2; ++passes) {
                EXPECT_TRUE(sameMean(trim.mean(0, n, passes), trimmedMeanValueByValue(values.data(), 1, 0, 0, n, passes)))
                    << c.what << ", " << times << " times, " << passes << " passes";
            }
        }
    }
}

// A channel held at one level (saturated or constant), as a faulty instrument sends it, with
// missing rows and infinities here and there: every window slid along it, and jumping, has the
// mean of the trim value by value, wherever the missing rows and infinities lie in it.
TEST(FmWindowTrim, ALevelWithSparseMissingRowsAndInfinitiesHasTheTrimValueByValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float level;
        std::vector<std::pair<int, float>> rows;  // rows that hold something else
    };
    std::vector<std::pair<int, float>> manyInfinities;
    for (int row = 3; row < 240; row += 7) manyInfinities.emplace_back(row, row % 2 ? inf : -inf);
    manyInfinities.emplace_back(120, nan);
    const Case cases[] = {
        {"one missing row", 65535, {{120, nan}}},
        {"missing rows closer than the trim", 65535, {{100, nan}, {103, -nan}}},
        {"missing rows further apart than the trim", 65535, {{60, nan}, {150, nan}}},
        {"missing first and last", 65535, {{0, nan}, {239, nan}}},
        {"a run of missing rows", 65535, {{110, nan}, {111, nan}, {112, nan}, {113, nan}, {114, nan}, {115, nan}}},
        {"infinities of both signs", 65535, {{50, inf}, {90, -inf}, {120, nan}, {130, inf}, {170, -inf}}},
        {"infinities of one sign", 65535, {{100, inf}, {105, inf}, {118, nan}, {140, inf}}},
        {"an infinity next to the missing row", 65535, {{119, -inf}, {120, nan}, {121, inf}}},
        {"more infinities than passes", 65535, manyInfinities},
        {"zeros of both signs", 0.0f, {{30, -0.0f}, {100, -0.0f}, {101, -0.0f}, {120, nan}, {180, -0.0f}}},
        {"a negative level", -3.5f, {{60, inf}, {120, nan}}},
        {"a level of infinity", inf, {{120, nan}, {160, nan}}},
        {"a level broken by another number", 7.0f, {{120, nan}, {125, 8.0f}, {200, 6.0f}}},
        {"another number first in a window, infinities and missing rows behind it", 5.0f,
         {{100, 7.0f}, {104, inf}, {105, -inf}, {106, inf}, {108, nan}, {109, nan}, {112, -inf}, {113, inf}, {121, -inf}}},
        {"other numbers around the missing row", 7.0f, {{114, 9.0f}, {117, 5.0f}, {118, 8.0f}, {120, nan}, {123, 6.0f}}},
        {"another level up to the missing row", 7.0f,
         {{112, 9.0f}, {113, 9.0f}, {114, 9.0f}, {115, 9.0f}, {116, 9.0f}, {117, 9.0f}, {118, 9.0f}, {119, 9.0f}, {120, nan}}},
    };
    constexpr int kRows = 240;
    for (const Case& c : cases) {
        std::vector<float> values(kRows, c.level);
        for (auto [row, value] : c.rows) values[static_cast<std::size_t>(row)] = value;
        for (int length : {100, 61}) {
            for (int passes : {5, 20, (length - 1) / 2}) {
                for (int step : {1, 37}) {
                    FmWindowTrim trim;
                    trim.reset(values.data(), kRows, 1, 0);
                    for (int start = 0; start + length <= kRows; start += step) {
                        const double want = trimmedMeanValueByValue(values.data(), 1, 0, start, length, passes);
                        const double got = trim.mean(start, length, passes);
                        ASSERT_TRUE(sameMean(got, want)) << c.what << ": window " << start << "+" << length << ", " << passes
                                                         << " passes, step " << step << ": " << got << " instead of " << want;
                    }
                }
            }
        }
    }
}

// A few levels, as a sensor whose last digit flickers or that steps between values sends
// them, in turn, at random or in runs, with missing rows now and then (alone, in runs, of both
// signs) and infinities: windows of the Fm maximum's trim and of every other slid along
// interleaved channels, each against the trim value by value.
TEST(FmWindowTrim, FewLevelsWithSparseMissingRowsHaveTheTrimValueByValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 g(1999);
    const auto below = [inf](float v) { return std::nextafter(v, -inf); };
    const auto above = [inf](float v) { return std::nextafter(v, inf); };
    struct Levels {
        const char* what;
        std::vector<float> values;
    };
    const Levels levelSets[] = {
        {"one level", {65535.0f}},
        {"two levels", {500.0f, 501.0f}},
        {"a level and the next float", {65535.0f, above(65535.0f)}},
        {"a level between its neighbours", {below(512.0f), 512.0f, above(512.0f)}},
        {"zeros of both signs and a small number", {0.0f, -0.0f, 1e-30f}},
        {"four levels", {-3.5f, 7.0f, 7.25f, 1e6f}},
    };
    enum Order { kInTurn, kAtRandom, kInRuns };
    constexpr int kChannels = 3;
    for (const Levels& levels : levelSets) {
        for (int round = 0; round < 24; ++round) {
            const Order order = static_cast<Order>(round % 3);
            const int count = 200 + static_cast<int>(g() % 400);
            const unsigned nanEvery = 20 + g() % 400;
            const unsigned infEvery = round % 4 == 0 ? 0 : 10 + g() % 200;
            const auto n = levels.values.size();
            std::vector<float> data(static_cast<std::size_t>(count) * kChannels);
            for (int c = 0; c < kChannels; ++c) {
                std::size_t level = g() % n;
                int missing = 0;  // rows still missing of a run
                for (int row = 0; row < count; ++row) {
                    if (order == kInTurn) level = (level + 1) % n;
                    else if (order == kAtRandom) level = g() % n;
                    else if (g() % 9 == 0) level = g() % n;
                    float v = levels.values[level];
                    if (missing == 0 && g() % nanEvery == 0) missing = g() % 4 == 0 ? 4 : 1;
                    if (missing > 0) {
                        --missing;
                        v = g() % 2 ? nan : -nan;
                    } else if (infEvery > 0 && g() % infEvery == 0) {
                        v = g() % 2 ? inf : -inf;
                    }
                    data[static_cast<std::size_t>(row * kChannels + c)] = v;
                }
            }
            for (int c = 0; c < kChannels; ++c) {
                FmWindowTrim trim;
                trim.reset(data.data(), count, kChannels, c);
                const int length = 11 + static_cast<int>(g() % static_cast<unsigned>(std::min(count, 250) - 10));
                // The Fm maximum's tenth, or any other number of passes.
                const int passes = round % 2 ? length / 10 : static_cast<int>(g() % static_cast<unsigned>((length - 1) / 2 + 1));
                const int step = 1 + static_cast<int>(g() % static_cast<unsigned>(length / 3 + 1));
                for (int start = 0; start + length <= count; start += step) {
                    const double want = trimmedMeanValueByValue(data.data(), kChannels, c, start, length, passes);
                    const double got = trim.mean(start, length, passes);
                    ASSERT_TRUE(sameMean(got, want))
                        << levels.what << ", round " << round << ", channel " << c << ", window " << start << "+" << length
                        << " passes " << passes << ": " << got << " instead of " << want;
                }
            }
        }
    }
}

// The Fm maximum over whole blocks keeps its channel maxima: the trimmed means of its windows
// (each window as the maximum lays them out) value by value give the same largest means.
TEST(FmWindowTrim, TheFmMaximumKeepsItsChannelMaxima) {
    struct Case {
        int samples;
        float rate, windowTime;
    };
    const Case cases[] = {{400, 1000, 0.25f}, {400, 1000, 2.0f}, {40, 1000, 0.25f}, {12, 4000, 1.0f}, {2500, 400, 5.0f},
                          {300, 4000, 10.0f}, {500, 4000, 0.05f}, {300, 1, 65.535f}};
    std::mt19937 g(7);
    std::uniform_real_distribution<float> noise(-50.0f, 50.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate) + ", " + std::to_string(c.windowTime) + " s");
        constexpr int kChannels = 3;
        std::vector<float> data(static_cast<std::size_t>(c.samples) * kChannels);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = 500.0f + 30.0f * static_cast<float>(i % kChannels) + noise(g);
        FitEngine fit;
        fitInit(fit);
        const double fingerprints[kChannels] = {1, 1, 1}, deviations[kChannels] = {0.1, 0.1, 0.1};
        const std::int32_t mask[1] = {1};
        ASSERT_TRUE(fitSetFingerprints(fit, fingerprints, kChannels, 1) && fitSetDeviations(fit, deviations, kChannels, 1) &&
                    fitSetClassMask(fit, mask, 1));
        double results[1] = {}, channelMax[kChannels] = {};
        FmDataMaxParams p;
        p.data = data.data();
        p.sampleCount = c.samples;
        p.channelCount = kChannels;
        p.resultCount = 1;
        p.fit = &fit;
        p.rate = c.rate;
        p.trimPercent = 10;
        p.windowTime = c.windowTime;
        p.windowSpacing = 0.025f;
        p.results = results;
        p.channelMax = channelMax;
        ASSERT_TRUE(CFmDataMax().calculate(&p));

        // The windows as the maximum lays them out.
        const double windowsWanted = std::trunc(c.samples * 10.0 / (c.rate * p.windowSpacing));
        const int windows = windowsWanted > c.samples ? 1 : static_cast<int>(windowsWanted);
        const int step = windowsWanted > c.samples ? 0 : c.samples / windows;
        const int window = static_cast<int>(std::min(std::trunc(c.windowTime * c.rate / 10.0), 2000.0));
        const int trim = static_cast<int>(std::trunc(p.trimPercent / 100.0 * window));
        for (int ch = 0; ch < kChannels; ++ch) {
            double largest = -std::numeric_limits<double>::infinity();
            for (int w = 1; w <= windows; ++w) {
                int start = w * step - window / 2, length = window;
                if (start < 0) {
                    length = window + start;
                    start = 0;
                }
                if (start + window > c.samples) length = c.samples - start;
                if (length <= 0) continue;
                const int passes = trim < length ? std::min(trim, (length - 1) / 2) : 0;
                largest = std::max(largest, trimmedMeanValueByValue(data.data(), kChannels, ch, start, length, passes));
            }
            EXPECT_TRUE(sameMean(channelMax[ch], largest)) << ch << ": " << channelMax[ch] << " instead of " << largest;
        }
    }
}

// The windows of every integration setting, at the rate that makes its windows longest and
// most numerous, over blocks of what a block may hold: the means of the plain trim of each
// window, for the first and last windows and some in between (the trim takes every window in
// turn, as the Fm maximum does).
TEST(FmWindowTrim, EveryIntegrationSettingHasTheMeansOfThePlainTrim) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int kRecords = 2400;
    constexpr int kChannels = 2;
    struct Kind {
        const char* what;
        float (*value)(int row, float rise, std::mt19937& g);
    };
    static const float kNan = nan, kInf = inf;
    const Kind kinds[] = {
        {"an Fm rise with noise", [](int, float rise, std::mt19937&) { return rise; }},
        {"every third row missing", [](int row, float rise, std::mt19937&) { return row % 3 == 2 ? kNan : rise; }},
        {"every third row missing, not-a-number of both signs",
         [](int row, float rise, std::mt19937&) { return row % 3 == 2 ? (row % 2 ? kNan : -kNan) : rise; }},
        {"missing at the start and in a run",
         [](int row, float rise, std::mt19937&) { return row < 150 || (row >= 1500 && row < 1520) ? kNan : rise; }},
        {"missing now and then", [](int, float rise, std::mt19937& g) { return g() % 700 == 0 ? kNan : rise; }},
        {"missing far apart, of both signs",
         [](int row, float rise, std::mt19937&) { return row % 1700 == 30 ? kNan : row % 1700 == 31 ? -kNan : rise; }},
        {"around zero, a few tiny values",
         [](int, float rise, std::mt19937& g) {
             const float v = (rise - 600.0f) / 50.0f;
             return g() % 500 == 0 ? v * 1e-7f : v;
         }},
        {"magnitudes far apart",
         [](int, float rise, std::mt19937& g) { return std::ldexp(rise, static_cast<int>(g() % 81) - 40); }},
        {"few levels: ties and zeros of both signs",
         [](int, float, std::mt19937& g) {
             const float levels[] = {-0.0f, 0.0f, 1.0f, 2.0f};
             return levels[g() % 4];
         }},
        {"equal but a few, and missing far apart",
         [](int row, float, std::mt19937& g) {
             const unsigned pick = g() % 80;
             return row % 1700 < 3 ? kNan : pick == 0 ? 4.0f : pick == 1 ? 6.0f : 5.0f;
         }},
        {"infinities now and then, and a missing value",
         [](int, float rise, std::mt19937& g) {
             const unsigned pick = g() % 5000;
             return pick < 5 ? kInf : pick < 10 ? -kInf : pick == 10 ? kNan : rise;
         }},
        {"runs of infinities beyond the trim, of one sign and of both",
         [](int row, float rise, std::mt19937&) {
             return row >= 700 && row < 1000 ? kInf : row >= 1400 && row < 2000 ? (row % 2 ? kInf : -kInf) : rise;
         }},
        {"a run of infinities of both signs among missing values",
         [](int row, float rise, std::mt19937&) {
             return row % 97 == 0 ? kNan : row >= 1000 && row < 1600 ? (row % 2 ? kInf : -kInf) : rise;
         }},
    };
    struct Setting {
        int ms;
        float rate;
    };
    const Setting settings[] = {{0, 400}, {250, 1000}, {250, 80000}, {1000, 20000}, {5000, 4000}, {10000, 2000}, {65535, 400}};
    constexpr unsigned kCompared = 48;  // windows in between compared per setting and channel, about
    std::mt19937 g(65535);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (const Kind& kind : kinds) {
        std::vector<float> data(static_cast<std::size_t>(kRecords) * kChannels);
        for (int row = 0; row < kRecords; ++row) {
            for (int c = 0; c < kChannels; ++c) {
                const float rise = 500.0f + 30.0f * static_cast<float>(c) + 200.0f * static_cast<float>(row) / kRecords + noise(g);
                data[static_cast<std::size_t>(row * kChannels + c)] = kind.value(row, rise, g);
            }
        }
        for (const Setting& setting : settings) {
            FmDataMaxParams p;
            p.data = data.data();
            p.sampleCount = kRecords;
            p.channelCount = kChannels;
            p.rate = setting.rate;
            p.trimPercent = 10;
            p.windowTime = static_cast<float>(setting.ms / 1000.0);
            p.windowSpacing = 0.025f;
            const std::vector<FmWindow> windows = CFmDataMax::windows(p);
            EXPECT_EQ(windows.empty(), setting.ms == 0) << setting.ms;
            const std::size_t n = windows.size();
            for (int c = 0; c < kChannels; ++c) {
                FmWindowTrim trim;
                trim.reset(data.data(), kRecords, kChannels, c);
                for (std::size_t i = 0; i < n; ++i) {
                    const FmWindow& w = windows[i];
                    const double got = trim.mean(w.start, w.length, w.passes);
                    if (i >= 4 && i + 4 < n && g() % n >= kCompared) continue;
                    const double want = plainTrim(data.data(), kChannels, c, w.start, w.length, w.passes);
                    ASSERT_TRUE(sameMean(got, want))
                        << kind.what << ", " << setting.ms << " ms at " << setting.rate << ", channel " << c << ", window "
                        << w.start << "+" << w.length << " passes " << w.passes << ": " << got << " instead of " << want;
                }
            }
        }
    }
}

TEST(FmWindowTrim, TheIntegrationTimeIsHeldToItsParameterRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, double> cases[] = {{250, 250},        {0, 0},           {-5, 0},          {65535, 65535},
                                               {65536, 65535},    {1e300, 65535},   {nan, 0},
                                               {std::numeric_limits<double>::infinity(), 65535}};
    for (auto [setting, ms] : cases) EXPECT_EQ(CFmDataMax::integrationMs(setting), ms) << setting;
}
