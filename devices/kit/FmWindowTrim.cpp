#include "devices/kit/FmWindowTrim.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
    // Only windows holding a not-a-number look for one, for the values that are no finite
    // number, and for finite numbers all equal.
    m_nanFrom.assign(m_nanBefore[n] > 0 ? n + 1 : 0, m_count);
    m_otherFrom.assign(m_nanFrom.size(), m_count);
    m_levelFrom.resize(m_nanFrom.empty() ? 0 : n);
    for (std::size_t i = n; !m_nanFrom.empty() && i-- > 0;) {
        m_nanFrom[i] = std::isnan(m_values[i]) ? static_cast<int>(i) : m_nanFrom[i + 1];
        m_otherFrom[i] = std::isfinite(m_values[i]) ? m_otherFrom[i + 1] : static_cast<int>(i);
    }
    for (std::size_t i = 0, from = 0, finite = n; i < m_levelFrom.size(); ++i) {
        if (std::isfinite(m_values[i])) {
            if (finite < n && m_values[finite] != m_values[i]) from = finite + 1;
            finite = i;
        }
        m_levelFrom[i] = static_cast<int>(from);
    }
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

void FmWindowTrim::rankValues() {
    m_ranked = true;
    const auto n = static_cast<std::size_t>(m_count);
    m_rank.assign(n, -1);
    // Each number as the bits of its float turned to sort in the order of the values (0 and
    // -0 alike), above its position. Sorted by those bits in three counting passes of 11 bits
    // each, which keep the order of the positions among equal values.
    std::vector<std::uint64_t>& order = m_order;
    order.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = m_values[i];
        if (std::isnan(v)) continue;
        const auto bits = std::bit_cast<std::uint32_t>(v == 0 ? 0.0f : static_cast<float>(v));
        const std::uint32_t key = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
        order.push_back(std::uint64_t{key} << 32 | i);
    }
    m_sorted.resize(order.size());
    for (int shift = 32; shift < 64; shift += kSortBits) {
        std::array<std::size_t, (1u << kSortBits) + 1> starts{};
        const auto digit = [shift](std::uint64_t entry) { return (entry >> shift) & ((1u << kSortBits) - 1); };
        for (const std::uint64_t entry : order) ++starts[digit(entry) + 1];
        for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (const std::uint64_t entry : order) m_sorted[starts[digit(entry)]++] = entry;
        order.swap(m_sorted);
    }
    const auto valueOf = [&](int r) { return order[static_cast<std::size_t>(r)] >> 32; };
    const int ranks = static_cast<int>(order.size());
    m_positionOf.resize(order.size());
    m_tieFirst.resize(order.size());
    m_tieLast.resize(order.size());
    for (int r = 0; r < ranks; ++r) {
        const auto position = static_cast<int>(order[static_cast<std::size_t>(r)] & 0xffffffffu);
        m_rank[static_cast<std::size_t>(position)] = r;
        m_positionOf[static_cast<std::size_t>(r)] = position;
        const bool tied = r > 0 && valueOf(r - 1) == valueOf(r);
        m_tieFirst[static_cast<std::size_t>(r)] = tied ? m_tieFirst[static_cast<std::size_t>(r) - 1] : r;
    }
    for (int r = ranks - 1; r >= 0; --r) {
        const bool tied = r + 1 < ranks && valueOf(r + 1) == valueOf(r);
        m_tieLast[static_cast<std::size_t>(r)] = tied ? m_tieLast[static_cast<std::size_t>(r) + 1] : r;
    }
    m_tree.clear();
    m_treeKept = false;
    m_cuts[0] = m_cuts[1] = Cut{};
    m_treeStep = 1;
    while (m_treeStep * 2 <= ranks) m_treeStep *= 2;
    m_from = m_to = 0;
}

void FmWindowTrim::count(int position, int delta) {
    const int rank = m_rank[static_cast<std::size_t>(position)];
    if (rank < 0) return;
    const std::int64_t units = m_units[static_cast<std::size_t>(position)] * delta;
    for (std::size_t i = static_cast<std::size_t>(rank) + 1; m_treeKept && i < m_tree.size(); i += i & (~i + 1)) {
        m_tree[i].count += delta;
        m_tree[i].sum += units;
    }
    for (Cut& cut : m_cuts) {
        if (rank < cut.rank) {
            cut.count += delta;
            cut.sum += units;
        }
    }
}

void FmWindowTrim::keepTree() {
    if (m_treeKept) return;
    m_treeKept = true;
    m_tree.assign(m_positionOf.size() + 1, Node{});
    for (int i = m_from; i < m_to; ++i) {
        const int rank = m_rank[static_cast<std::size_t>(i)];
        if (rank >= 0) m_tree[static_cast<std::size_t>(rank) + 1] = {m_units[static_cast<std::size_t>(i)], 1};
    }
    for (std::size_t i = 1; i < m_tree.size(); ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent < m_tree.size()) {
            m_tree[parent].count += m_tree[i].count;
            m_tree[parent].sum += m_tree[i].sum;
        }
    }
}

int FmWindowTrim::countBelow(int rank) const {
    int n = 0;
    for (auto i = static_cast<std::size_t>(rank); i > 0; i -= i & (~i + 1)) n += m_tree[i].count;
    return n;
}

int FmWindowTrim::select(int k) const {
    std::size_t at = 0;
    for (auto step = static_cast<std::size_t>(m_treeStep); step > 0; step /= 2) {
        if (at + step < m_tree.size() && m_tree[at + step].count <= k) {
            at += step;
            k -= m_tree[at].count;
        }
    }
    return static_cast<int>(at);
}

std::int64_t FmWindowTrim::sumSmallest(int k, Cut& cut) {
    // From where the cut stood for the window before, rank by rank; far off, down the tree. A
    // cut not yet placed walks from the lowest rank, without counting the window in the tree.
    const int steps = m_treeKept ? kCutSteps : cut.placed ? kCutWalk : INT_MAX;
    cut.placed = true;
    for (int step = 0; cut.count != k; ++step) {
        if (step == steps) {
            keepTree();
            cut = Cut{0, 0, 0, true};
            for (auto stride = static_cast<std::size_t>(m_treeStep); stride > 0; stride /= 2) {
                const auto next = static_cast<std::size_t>(cut.rank) + stride;
                if (next < m_tree.size() && m_tree[next].count <= k - cut.count) {
                    cut.rank = static_cast<int>(next);
                    cut.count += m_tree[next].count;
                    cut.sum += m_tree[next].sum;
                }
            }
            break;
        }
        const bool up = cut.count < k;
        if (!up) --cut.rank;
        const auto position = static_cast<std::size_t>(m_positionOf[static_cast<std::size_t>(cut.rank)]);
        if (up) ++cut.rank;
        if (position >= static_cast<std::size_t>(m_from) && position < static_cast<std::size_t>(m_to)) {
            cut.count += up ? 1 : -1;
            cut.sum += up ? m_units[position] : -m_units[position];
        }
    }
    return cut.sum;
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

void FmWindowTrim::moveTo(int from, int to) {
    // Where many values go in and out, the tree counts the window again in one pass when one
    // needs it.
    const bool apart = from >= m_to || to <= m_from;
    const int moves = apart ? (m_to - m_from) + (to - from) : std::abs(from - m_from) + std::abs(to - m_to);
    if (m_treeKept && static_cast<std::size_t>(moves) * 16 > m_tree.size()) m_treeKept = false;
    if (apart) {
        // Nothing in common: start afresh.
        if (m_treeKept) {
            for (int i = m_from; i < m_to; ++i) count(i, -1);
        } else {
            m_cuts[0] = m_cuts[1] = Cut{};
        }
        m_from = m_to = from;
    }
    while (m_from < from) count(m_from++, -1);
    while (m_from > from) count(--m_from, +1);
    while (m_to < to) count(m_to++, +1);
    while (m_to > to) count(--m_to, -1);
}

double FmWindowTrim::sumKept(int from, int to, int lowCut, int takenFirst, int takenLast, int highCut) const {
    double sum = 0;
    for (int i = from; i < to; ++i) {
        const int r = m_rank[static_cast<std::size_t>(i)];
        if (r <= lowCut || (r >= takenFirst && r <= takenLast) || r > highCut) continue;
        sum += m_values[static_cast<std::size_t>(i)];
    }
    return sum;
}

namespace {

// The first position from `position` on, before `end`, that `before` (counts of some values
// before each position) counts; there must be one.
int firstCounted(const std::vector<int>& before, int position, int end) {
    const auto from = before.begin() + position + 1;
    return static_cast<int>(std::upper_bound(from, before.begin() + end + 1, before[static_cast<std::size_t>(position)]) -
                            before.begin()) - 1;
}

// The sum, in order, of `copies` values equal to `value` (a float): every partial sum of up to
// FmWindowTrim::kLevelCopies of them is a double, and zeros of either sign sum to +0.
double sumOfEqual(double value, int copies) { return static_cast<double>(copies) * value + 0.0; }

}  // namespace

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
            return m_values[at(m_nanFrom[at(start + 2 * passes)])];
        // Where every finite number is equal: without infinities each pass takes the two values
        // in front; with few of them and of not-a-number values, the passes go value by value.
        const int infinities = m_plusBefore[at(end)] - m_plusBefore[at(start)] + m_minusBefore[at(end)] - m_minusBefore[at(start)];
        if (m_levelFrom[at(end - 1)] <= start && length <= kLevelCopies) {
            if (infinities == 0) return sumOfEqual(m_values[at(start + 2 * passes)], kept) / kept;
            if (infinities + m_nanBefore[at(end)] - m_nanBefore[at(start)] <= kFewOthers) return levelMean(start, length, passes);
        }
        if (!m_ranked) rankValues();
        moveTo(start, end);
        keepTree();
        return meanWithNotANumber(start, length, passes);
    }
    // The largest and the smallest go first: infinities of a sign beyond the passes are kept,
    // and the mean is that infinity, or a not-a-number where both signs are kept.
    const int plus = m_plusBefore[at(end)] - m_plusBefore[at(start)];
    const int minus = m_minusBefore[at(end)] - m_minusBefore[at(start)];
    if (plus > passes || minus > passes) {
        double sum = 0;
        if (plus > passes) sum += m_values[at(firstCounted(m_plusBefore, start, end))];
        if (minus > passes) sum += m_values[at(firstCounted(m_minusBefore, start, end))];
        return sum / kept;
    }
    if (!m_ranked) rankValues();
    moveTo(start, end);
    if (sumsExactly(start, end, kept)) {
        // Whichever of equal values go, the values kept are the middle ones by rank.
        const std::int64_t units = sumSmallest(length - passes, m_cuts[1]) - sumSmallest(passes, m_cuts[0]);
        return static_cast<double>(units) * m_unit / kept;
    }
    // The largest go first: every value above the passes-th largest, and of the values equal
    // to that one the first in the window. The smallest then: below those equal values, or on
    // into them after the ones the largest took.
    keepTree();
    const int top = select(length - passes);
    const int tieFirst = m_tieFirst[at(top)];
    const int tieLast = m_tieLast[at(top)];
    const int above = length - countBelow(tieLast + 1);
    const int below = countBelow(tieFirst);
    const int tieTaken = select(below + passes - above - 1);
    const int lowCut = below >= passes ? select(passes - 1) : select(2 * passes - above - 1);
    return sumKept(start, end, lowCut, tieFirst, tieTaken, tieLast) / kept;
}

FmWindowTrim::Place FmWindowTrim::place(int position, int counted, int top, int bottom) const {
    if (m_gone[static_cast<std::size_t>(position)]) return {true, 0, 0};
    const int rank = m_rank[static_cast<std::size_t>(position)];
    if (rank < 0) return {false, 0, 0};
    const int tieFirst = m_tieFirst[static_cast<std::size_t>(rank)];
    const int tieLast = m_tieLast[static_cast<std::size_t>(rank)];
    const int below = countBelow(tieFirst);
    const int above = counted - (tieFirst == tieLast ? below + 1 : countBelow(tieLast + 1));
    // Of its equal values the largest and the smallest take the first ones first.
    const int equalBefore = rank == tieFirst ? 0 : countBelow(rank) - below;
    if (equalBefore < top - above || equalBefore < bottom - below) return {true, 0, 0};
    return {false, std::max(0, above - top), std::max(0, below - bottom)};
}

double FmWindowTrim::meanWithNotANumber(int start, int length, int passes) {
    // The passes as value by value: a not-a-number in front goes with the value after it;
    // otherwise the first largest and the first smallest number go, or, when all numbers are
    // equal, the one in front with the value after it. The numbers the largest and the
    // smallest take are only counted: the first `top` of the counted numbers by value from
    // the largest (of equal values the first in the window first), and the first `bottom` from
    // the smallest. What goes with the front leaves the counts. While the number in front is
    // neither the largest nor the smallest, the passes that leave it so are taken at once; once
    // every number left is equal, the passes left take the values in front (levelSum).
    const int end = start + length;
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    int counted = length - (m_nanBefore[at(end)] - m_nanBefore[at(start)]);
    int top = 0, bottom = 0;
    m_taken.clear();
    auto take = [&](int position) {
        m_gone[at(position)] = 1;
        m_taken.push_back(position);
        if (m_rank[at(position)] < 0) return;
        count(position, -1);
        --counted;
    };
    // The first value from `position` on still there.
    Place front{};
    auto frontFrom = [&](int position) {
        while ((front = place(position, counted, top, bottom)).gone) ++position;
        return position;
    };
    int first = frontFrom(start);
    int level = 0;  // passes left once every number left is equal
    for (int pass = 0; pass < passes;) {
        const bool number = !std::isnan(m_values[at(first)]);
        if (number && front.larger == 0 && front.smaller == 0 && length <= kLevelCopies) {
            level = passes - pass;
            break;
        }
        if (number && front.larger > 0 && front.smaller > 0) {
            const int k = std::min({front.larger, front.smaller, passes - pass});
            top += k;
            bottom += k;
            pass += k;
            front.larger -= k;
            front.smaller -= k;
            continue;
        }
        if (!number) {
            take(first);
            take(frontFrom(first + 1));
        } else {
            // The front is the largest or the smallest: it goes with the other end.
            ++top;
            ++bottom;
        }
        ++pass;
        first = frontFrom(first);
    }

    // A not-a-number kept makes the mean one; otherwise the numbers from the front on that
    // the counts leave are kept.
    double sum = 0;
    if (level > 0) {
        sum = levelSum(first, end, 2 * level, length - 2 * passes);
    } else if (m_nanBefore[at(end)] != m_nanBefore[at(first)]) {
        sum = m_values[at(m_nanFrom[at(first)])];
    } else {
        sum = sumCounted(first, end, counted, top, bottom);
    }
    for (int position : m_taken) {
        m_gone[at(position)] = 0;
        count(position, +1);
    }
    return sum / (length - 2 * passes);
}

double FmWindowTrim::sumCounted(int first, int end, int counted, int top, int bottom) const {
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    int lowCut = -1, takenFirst = 0, takenLast = -1, highCut = INT_MAX;
    if (bottom > 0) lowCut = select(bottom - 1);
    if (top > 0) {
        const int cut = select(counted - top);
        takenFirst = m_tieFirst[at(cut)];
        highCut = m_tieLast[at(cut)];
        const int above = counted - countBelow(highCut + 1);
        takenLast = select(countBelow(takenFirst) + top - above - 1);
    }
    return sumKept(first, end, lowCut, takenFirst, takenLast, highCut);
}

double FmWindowTrim::levelSum(int first, int end, int taken, int kept) const {
    // From the front on, the values left are those equal to it (the counts took the first of
    // its equal values, all before it) and the not-a-number values. Of the values the passes
    // take, the equal ones are those whose place among the values left is within `taken`: all
    // but as many as there are not-a-number values at the most.
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    const int rank = m_rank[at(first)];
    const int nans = m_nanBefore[at(end)] - m_nanBefore[at(first)];
    const auto goes = [&](int k) {  // whether the passes take the k-th equal value (from 0)
        const int position = m_positionOf[at(rank + k)];
        return position < end && k + 1 + m_nanBefore[at(position)] - m_nanBefore[at(first)] <= taken;
    };
    int low = std::max(0, taken - nans), high = std::min(taken, m_tieLast[at(rank)] - rank + 1);
    while (low < high) {
        const int middle = high - (high - low) / 2;
        if (goes(middle - 1)) low = middle;
        else high = middle - 1;
    }
    const int nanTaken = taken - low;
    if (nans > nanTaken) {
        const int nan = m_nanBefore[at(first)] + nanTaken;  // the first kept, counted over the channel
        return m_values[at(std::upper_bound(m_nanBefore.begin(), m_nanBefore.end(), nan) - m_nanBefore.begin() - 1)];
    }
    return sumOfEqual(m_values[at(first)], kept);
}

double FmWindowTrim::levelMean(int start, int length, int passes) const {
    // The values that are no finite number in order, each with its sign (0 for not-a-number):
    // of each sign, and of the finite numbers, the passes take the first ones left.
    const int end = start + length;
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    std::array<int, kFewOthers> position;
    std::array<int, kFewOthers> sign;
    int count = 0, next[3], left[3] = {};  // by sign + 1: the first left and how many are left
    for (int p = m_otherFrom[at(start)]; p < end; p = m_otherFrom[at(p) + 1], ++count) {
        position[at(count)] = p;
        sign[at(count)] = std::isnan(m_values[at(p)]) ? 0 : m_values[at(p)] > 0 ? 1 : -1;
        ++left[sign[at(count)] + 1];
    }
    const auto nextFrom = [&](int s, int i) {
        while (i < count && sign[at(i)] != s) ++i;
        return i;
    };
    for (int s = -1; s <= 1; ++s) next[s + 1] = nextFrom(s, 0);
    constexpr int kFinite = 2;  // beside the signs
    int finiteLeft = length - count;
    int finite = start;  // the first finite number left
    while (finiteLeft > 0 && !std::isfinite(m_values[at(finite)])) ++finite;
    const auto front = [&] {
        int kind = kFinite, first = finiteLeft > 0 ? finite : end;
        for (int s = -1; s <= 1; ++s) {
            if (next[s + 1] < count && position[at(next[s + 1])] < first) {
                kind = s;
                first = position[at(next[s + 1])];
            }
        }
        return kind;
    };
    const auto take = [&](int kind) {
        if (kind == kFinite) {
            if (--finiteLeft > 0) {
                do ++finite;
                while (!std::isfinite(m_values[at(finite)]));
            }
        } else {
            next[kind + 1] = nextFrom(kind, next[kind + 1] + 1);
            --left[kind + 1];
        }
    };
    int pass = 0;
    while (pass < passes && (finiteLeft > 0) + (left[2] > 0) + (left[0] > 0) > 1) {
        // A not-a-number in front goes with the value after it; otherwise the first largest and
        // the first smallest go, of both infinities at once while a finite number is in front.
        const int kind = front();
        const int pairs = kind == kFinite ? std::min({left[2], left[0], passes - pass}) : 0;
        for (int k = 0; k < std::max(pairs, 1); ++k, ++pass) {
            if (kind == 0) {
                take(0);
                take(front());
            } else {
                take(left[2] > 0 ? 1 : kFinite);
                take(left[0] > 0 ? -1 : kFinite);
            }
        }
    }
    // Every number left equal: each pass left takes the two values in front; a not-a-number
    // left beyond them is kept.
    const int taken = 2 * (passes - pass);
    const int finiteGone = length - count - finiteLeft;
    int before = 0, infinities[3] = {};
    for (int i = 0; i < count; ++i) {
        if (i < next[sign[at(i)] + 1]) continue;  // gone
        if (std::max(0, position[at(i)] - start - i - finiteGone) + ++before > taken) {
            if (sign[at(i)] == 0) return m_values[at(position[at(i)])];
            ++infinities[sign[at(i)] + 1];
        }
    }
    const int kept = length - 2 * passes;
    const int keptFinite = kept - infinities[0] - infinities[2];
    double sum = keptFinite > 0 ? sumOfEqual(m_values[at(finite)], keptFinite) : 0;
    if (infinities[2] > 0) sum += std::numeric_limits<double>::infinity();
    if (infinities[0] > 0) sum -= std::numeric_limits<double>::infinity();
    return sum / kept;
}
