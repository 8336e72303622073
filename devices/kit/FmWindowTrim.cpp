#include "devices/kit/FmWindowTrim.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

void FmWindowTrim::reset(const float* data, int count, int stride, int channel) {
    m_data = data;
    m_count = std::max(count, 0);
    m_stride = stride;
    m_channel = channel;
    m_read = false;
    m_ranked = false;
}

double FmWindowTrim::scanned(int start, int length, int passes) {
    m_window.resize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        m_window[static_cast<std::size_t>(i)] =
            m_data[static_cast<std::size_t>(start + i) * static_cast<std::size_t>(m_stride) + static_cast<std::size_t>(m_channel)];
    }
    double* w = m_window.data();
    int n = length;
    for (int t = 0; t < passes; ++t) {
        // The first largest and, in the same scan, the first smallest (a not-a-number in front
        // is both; one behind is neither).
        int hi = 0, lo = 0;
        for (int i = 1; i < n; ++i) {
            if (w[i] > w[hi]) hi = i;
            else if (w[i] < w[lo]) lo = i;
        }
        std::copy(w + hi + 1, w + n, w + hi);
        --n;
        if (hi < lo && lo > 0) --lo;
        std::copy(w + lo + 1, w + n, w + lo);
        --n;
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += w[i];
    return sum / n;
}

namespace {

// Bits of no finite value: zero and the values that are not finite span none.
constexpr int kNoLowBit = INT16_MAX;
constexpr int kNoHighBit = INT16_MIN;
// Every whole number up to 2^53 is a double.
constexpr int kDoubleBits = 53;
// Sums of units stay below 2^62.
constexpr int kUnitSumBits = 62;

// Bits needed to count to `n` (at least 1): a sum of `n` values below 2^h stays below 2^(h + bits).
int bitsToCount(int n) { return static_cast<int>(std::bit_width(static_cast<unsigned>(std::max(n, 1) - 1))); }

}  // namespace

void FmWindowTrim::readValues() {
    m_read = true;
    m_ranked = false;
    m_levelsRead = false;
    m_nanSought = m_nanFound = -1;
    const auto n = static_cast<std::size_t>(m_count);
    m_values.resize(n);
    m_nanBefore.assign(n + 1, 0);
    m_plusBefore.assign(n + 1, 0);
    m_minusBefore.assign(n + 1, 0);
    m_lowBit.resize(n);
    m_highBit.resize(n);
    m_units.resize(n);
    m_gone.assign(n, 0);
    m_lowSpan.clear();
    m_highSpan.clear();
    int lowest = kNoLowBit, highest = kNoHighBit;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = m_data[i * static_cast<std::size_t>(m_stride) + static_cast<std::size_t>(m_channel)];
        m_values[i] = v;
        m_nanBefore[i + 1] = m_nanBefore[i] + (std::isnan(v) ? 1 : 0);
        m_plusBefore[i + 1] = m_plusBefore[i] + (std::isinf(v) && v > 0 ? 1 : 0);
        m_minusBefore[i + 1] = m_minusBefore[i] + (std::isinf(v) && v < 0 ? 1 : 0);
        int low = kNoLowBit, high = kNoHighBit;
        if (std::isfinite(v) && v != 0) {
            // v = mantissa * 2^exponent
            const auto bits = std::bit_cast<std::uint64_t>(v);
            std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
            int exponent = static_cast<int>((bits >> 52) & 0x7ff);
            if (exponent == 0) exponent = 1;
            else mantissa |= std::uint64_t{1} << 52;
            exponent -= 1075;
            low = exponent + std::countr_zero(mantissa);
            high = exponent + 63 - std::countl_zero(mantissa);
        }
        m_lowBit[i] = static_cast<std::int16_t>(low);
        m_highBit[i] = static_cast<std::int16_t>(high);
        lowest = std::min(lowest, low);
        highest = std::max(highest, high);
    }
    m_lowestBit = lowest;
    m_highestBit = highest;
    // The smallest bit of the channel, or one so high that the sum of all its values in units
    // stays within 64 bits; a value with bits below the unit is no whole number of units.
    m_unitBit = lowest > highest ? 0 : std::max(lowest, highest + 1 + bitsToCount(m_count) - kUnitSumBits);
    m_unit = std::ldexp(1.0, m_unitBit);
    const double perUnit = std::ldexp(1.0, -m_unitBit);  // exact: a power of two and whole numbers
    for (std::size_t i = 0; i < n; ++i) {
        const bool whole = std::isfinite(m_values[i]) && m_lowBit[i] >= m_unitBit;
        m_units[i] = whole ? static_cast<std::int64_t>(m_values[i] * perUnit) : 0;
    }
}

bool FmWindowTrim::sumsExactly(int from, int to, int kept) {
    // A sum of up to `kept` values below 2^(high + 1), each a whole number of 2^low, is a whole
    // number below 2^(high + 1 - low + bitsToCount(kept)) of 2^low: a double when that is at
    // most 2^53. Every partial sum, in whatever order, is then exact.
    const auto fits = [&](int low, int high) {
        return low > high || (low >= m_unitBit && high + 1 - low + bitsToCount(kept) <= kDoubleBits);
    };
    if (fits(m_lowestBit, m_highestBit)) return true;
    if (m_lowSpan.empty()) buildSpanTables();
    const auto level = static_cast<std::size_t>(std::bit_width(static_cast<unsigned>(to - from)) - 1);
    const auto first = static_cast<std::size_t>(from);
    const auto last = static_cast<std::size_t>(to - (1 << level));
    return fits(std::min(m_lowSpan[level][first], m_lowSpan[level][last]),
                std::max(m_highSpan[level][first], m_highSpan[level][last]));
}

void FmWindowTrim::buildSpanTables() {
    m_lowSpan.assign(1, m_lowBit);
    m_highSpan.assign(1, m_highBit);
    for (std::size_t half = 1; half * 2 <= static_cast<std::size_t>(m_count); half *= 2) {
        const std::size_t spans = static_cast<std::size_t>(m_count) - half * 2 + 1;
        std::vector<std::int16_t> low(spans), high(spans);
        const auto& lower = m_lowSpan.back();
        const auto& higher = m_highSpan.back();
        for (std::size_t i = 0; i < spans; ++i) {
            low[i] = std::min(lower[i], lower[i + half]);
            high[i] = std::max(higher[i], higher[i + half]);
        }
        m_lowSpan.push_back(std::move(low));
        m_highSpan.push_back(std::move(high));
    }
}

double FmWindowTrim::sumKept(int from, int to, const Kept& kept) const {
    double sum = 0;
    for (int i = from; i < to; ++i) {
        if (m_gone[static_cast<std::size_t>(i)] || !kept.keeps(m_rank[static_cast<std::size_t>(i)])) continue;
        sum += m_values[static_cast<std::size_t>(i)];
    }
    return sum;
}

FmWindowTrim::Kept FmWindowTrim::kept(int counted, int k) const {
    // The largest go first: every value above the k-th largest, and of the values equal to
    // that one the first in the window. The smallest then: below those equal values, or on
    // into them after the ones the largest took.
    if (k == 0) return {};
    int top = counted - k;
    const int value = selectValue(m_counts, top);
    const int tieFirst = m_valueStart[static_cast<std::size_t>(value)];
    const int tieLast = m_valueStart[static_cast<std::size_t>(value) + 1] - 1;
    const int above = counted - countBelowValue(m_counts, value + 1);
    const int below = countBelowValue(m_counts, value);
    const int tieTaken = select(below + k - above - 1);
    const int lowCut = below >= k ? select(k - 1) : select(2 * k - above - 1);
    return {lowCut, tieFirst, tieTaken, tieLast};
}

double FmWindowTrim::infinitiesKept(int plus, int minus, int byRank, int kept) {
    double sum = 0;
    if (plus > byRank) sum += std::numeric_limits<double>::infinity();
    if (minus > byRank) sum -= std::numeric_limits<double>::infinity();
    return sum / kept;
}

int FmWindowTrim::firstNan(int from, int end) {
    // Windows moving forward mostly ask again for the one found last.
    if (from < m_nanSought || from > m_nanFound) {
        const auto first = m_nanBefore.begin() + from + 1;
        m_nanFound = static_cast<int>(std::upper_bound(first, m_nanBefore.begin() + end + 1, m_nanBefore[static_cast<std::size_t>(from)]) -
                                      m_nanBefore.begin()) - 1;
    }
    m_nanSought = from;
    return m_nanFound;
}

double FmWindowTrim::mean(int start, int length, int passes) {
    passes = std::max(0, std::min(passes, (length - 1) / 2));
    if (passes <= kScannedPasses) return scanned(start, length, passes);
    if (!m_read) readValues();
    const int end = start + length;
    const int kept = length - 2 * passes;
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    if (m_nanBefore[at(end)] != m_nanBefore[at(start)]) {
        // A not-a-number goes only from the front, with every value before it: one that the
        // passes cannot reach is kept, and the mean is a not-a-number.
        if (m_nanBefore[at(end)] != m_nanBefore[at(start + 2 * passes)])
            return m_values[at(firstNan(start + 2 * passes, end))];
        if (isLevel(start, end)) {
            if (const std::optional<double> level = levelMean(start, length, passes)) return *level;
        }
        if (!m_ranked) rankValues();
        moveTo(start, end);
        return meanWithNotANumber(start, length, passes);
    }
    // The largest and the smallest go first: infinities of a sign beyond the passes are kept,
    // and the mean is that infinity, or a not-a-number where both signs are kept.
    const int plus = m_plusBefore[at(end)] - m_plusBefore[at(start)];
    const int minus = m_minusBefore[at(end)] - m_minusBefore[at(start)];
    if (plus > passes || minus > passes) return infinitiesKept(plus, minus, passes, kept);
    if (!m_ranked) rankValues();
    moveTo(start, end);
    if (sumsExactly(start, end, kept)) {
        // Whichever of equal values go, the values kept are the middle ones by rank.
        const std::int64_t units = sumSmallest(length - passes, m_cuts[1]) - sumSmallest(passes, m_cuts[0]);
        return static_cast<double>(units) * m_unit / kept;
    }
    keepTree();
    return sumKept(start, end, this->kept(length, passes)) / kept;
}
