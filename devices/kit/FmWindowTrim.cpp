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
    const auto keyOf = [&](std::size_t r) { return order[r] >> 32; };
    m_positionOf.resize(order.size());
    m_valueAt.resize(n);
    m_valueStart.clear();
    m_valueStart.reserve(order.size() + 1);
    for (std::size_t r = 0; r < order.size(); ++r) {
        const auto position = static_cast<int>(order[r] & 0xffffffffu);
        m_rank[static_cast<std::size_t>(position)] = static_cast<int>(r);
        m_positionOf[r] = position;
        if (r == 0 || keyOf(r - 1) != keyOf(r)) m_valueStart.push_back(static_cast<int>(r));
        m_valueAt[static_cast<std::size_t>(position)] = static_cast<int>(m_valueStart.size()) - 1;
    }
    m_valueStart.push_back(static_cast<int>(order.size()));
    m_counts.clear();
    m_sums.clear();
    m_treeKept = false;
    m_cuts[0] = m_cuts[1] = Cut{};
    m_treeStep = 1;
    while (m_treeStep * 2 < static_cast<int>(m_valueStart.size())) m_treeStep *= 2;
    m_from = m_to = 0;
    m_prefix.clear();
    m_prefixFrom = m_prefixTo = m_prefixCount = 0;
}

void FmWindowTrim::count(int position, int delta) {
    const int rank = m_rank[static_cast<std::size_t>(position)];
    if (rank < 0) return;
    const std::int64_t units = m_units[static_cast<std::size_t>(position)] * delta;
    if (m_treeKept) {
        for (auto i = static_cast<std::size_t>(m_valueAt[static_cast<std::size_t>(position)]) + 1; i < m_counts.size(); i += i & (~i + 1)) {
            m_counts[i] += delta;
            m_sums[i] += units;
        }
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
    // Each value's count and sum in the window, then each node adds itself to its parent.
    m_counts.assign(m_valueStart.size(), 0);
    m_sums.assign(m_valueStart.size(), 0);
    for (int i = m_from; i < m_to; ++i) {
        const int rank = m_rank[static_cast<std::size_t>(i)];
        if (rank < 0 || m_gone[static_cast<std::size_t>(i)]) continue;
        const auto node = static_cast<std::size_t>(m_valueAt[static_cast<std::size_t>(i)]) + 1;
        ++m_counts[node];
        m_sums[node] += m_units[static_cast<std::size_t>(i)];
    }
    for (std::size_t i = 1; i < m_counts.size(); ++i) {
        const std::size_t parent = i + (i & (~i + 1));
        if (parent < m_counts.size()) {
            m_counts[parent] += m_counts[i];
            m_sums[parent] += m_sums[i];
        }
    }
}

int FmWindowTrim::countBelowValue(const Counts& counts, int value) const {
    int n = 0;
    for (auto i = static_cast<std::size_t>(value); i > 0; i -= i & (~i + 1)) n += counts[i];
    return n;
}

int FmWindowTrim::selectValue(const Counts& counts, int& k) const {
    std::size_t at = 0;
    for (auto step = static_cast<std::size_t>(m_treeStep); step > 0; step /= 2) {
        if (at + step < counts.size() && counts[at + step] <= k) {
            at += step;
            k -= counts[at];
        }
    }
    return static_cast<int>(at);
}

int FmWindowTrim::runStart(int value, int position) const {
    const auto first = m_positionOf.begin() + m_valueStart[static_cast<std::size_t>(value)];
    const auto last = m_positionOf.begin() + m_valueStart[static_cast<std::size_t>(value) + 1];
    return static_cast<int>(std::lower_bound(first, last, position) - m_positionOf.begin());
}

int FmWindowTrim::goneBetween(int fromRank, int toRank) const {
    int gone = 0;
    for (int position : m_taken) {
        const int rank = m_rank[static_cast<std::size_t>(position)];
        if (m_gone[static_cast<std::size_t>(position)] && rank >= fromRank && rank < toRank) ++gone;
    }
    return gone;
}

int FmWindowTrim::nthOfValue(int value, int k) const {
    const int first = runStart(value, m_from);
    int rank = first + k;
    for (int gone = 0, before = -1; gone != before;) {
        before = gone;
        gone = goneBetween(first, rank + 1);
        rank = first + k + gone;
    }
    return rank;
}

int FmWindowTrim::select(int k) const {
    const int value = selectValue(m_counts, k);
    return nthOfValue(value, k);
}

std::int64_t FmWindowTrim::sumSmallest(int k, Cut& cut, bool walk) {
    // From where the cut stood for the window before, rank by rank; far off, down the tree. A
    // cut not yet placed, or one told to walk, walks without counting the window in the tree.
    const int steps = m_treeKept ? kCutSteps : cut.placed && !walk ? kCutWalk : INT_MAX;
    cut.placed = true;
    for (int step = 0; cut.count != k; ++step) {
        if (step == steps) {
            keepTree();
            // The values below the one holding the k-th smallest, then the first of that one.
            std::size_t at = 0;
            cut = Cut{0, 0, 0, true};
            for (auto stride = static_cast<std::size_t>(m_treeStep); stride > 0; stride /= 2) {
                if (at + stride < m_counts.size() && m_counts[at + stride] <= k - cut.count) {
                    at += stride;
                    cut.count += m_counts[at];
                    cut.sum += m_sums[at];
                }
            }
            const auto value = static_cast<int>(at);
            cut.rank = m_valueStart[at];
            if (cut.count < k) {
                cut.rank = nthOfValue(value, k - cut.count);
                cut.sum += (k - cut.count) * m_units[static_cast<std::size_t>(m_positionOf[static_cast<std::size_t>(cut.rank)])];
                cut.count = k;
            }
            break;
        }
        const bool up = cut.count < k;
        if (!up) --cut.rank;
        const auto position = static_cast<std::size_t>(m_positionOf[static_cast<std::size_t>(cut.rank)]);
        if (up) ++cut.rank;
        if (position >= static_cast<std::size_t>(m_from) && position < static_cast<std::size_t>(m_to) && !m_gone[position]) {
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
    if (m_treeKept && static_cast<std::size_t>(moves) * 16 > m_counts.size() + static_cast<std::size_t>(to - from)) m_treeKept = false;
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

FmWindowTrim::Departure FmWindowTrim::departs(int position, int above, int below, int equalBefore) {
    // Of equal values the largest and the smallest take the first ones first. The side that
    // reaches the value first takes one of them a pass; once the other side reaches it too,
    // every number left is equal, and the passes take them two by two.
    const int nearer = std::min(above, below);
    const int further = std::max(above, below);
    if (nearer + equalBefore < further) return {nearer + equalBefore + 1, false, position};
    const int paired = equalBefore - (further - nearer);
    return {further + paired / 2 + 1, paired % 2 == 0, position};
}

FmWindowTrim::Departure FmWindowTrim::departure(int position, int counted) const {
    const int rank = m_rank[static_cast<std::size_t>(position)];
    const int value = m_valueAt[static_cast<std::size_t>(position)];
    const int below = countBelowValue(m_counts, value);
    const int above = counted - countBelowValue(m_counts, value + 1);
    const int first = runStart(value, m_from);
    return departs(position, above, below, rank - first - goneBetween(first, rank));
}

FmWindowTrim::Departure FmWindowTrim::lastDeparture(int counted) const {
    // The later a number goes, the nearer the middle rank it stands; of equal values the last
    // in the window goes last. So the last to go is the last in the prefix of the value at the
    // middle, of the next value below it or of the next above it there. The equal values
    // before it are all in the prefix.
    int half = counted / 2;
    const int middle = selectValue(m_counts, half);
    const int below = countBelowValue(m_prefix, middle);
    const int upTo = countBelowValue(m_prefix, middle + 1);
    Departure last;
    int lastValue = 0, lastEqual = 0;
    // The last in the prefix of a value that `equal` numbers there hold.
    const auto consider = [&](int value, int equal) {
        const int under = countBelowValue(m_counts, value);
        const int over = counted - countBelowValue(m_counts, value + 1);
        const Departure d = departs(-1, over, under, equal - 1);
        if (d.pass > last.pass) {
            last = d;
            lastValue = value;
            lastEqual = equal;
        }
    };
    if (below > 0) {
        int k = below - 1;
        const int value = selectValue(m_prefix, k);
        consider(value, k + 1);
    }
    if (upTo > below) consider(middle, upTo - below);
    if (upTo < m_prefixCount) {
        int k = upTo;
        const int value = selectValue(m_prefix, k);
        consider(value, countBelowValue(m_prefix, value + 1) - upTo);
    }
    // Where it goes with the value after it, its place is wanted.
    if (last.inFront) last.position = m_positionOf[static_cast<std::size_t>(nthOfValue(lastValue, lastEqual - 1))];
    return last;
}

bool FmWindowTrim::outlasts(int k, int counted, int front, int nan) {
    // A number whose value lies between those of the k-th smallest and the k-th largest
    // outlasts k passes by rank. Of the cuts below the k smallest and above the k largest, the
    // ranks next to them hold those values or values nearer the middle. The number in front
    // is asked first; the others before the not-a-number by the prefix tree.
    if (2 * k >= counted) return false;
    sumSmallest(k, m_cuts[0], true);
    sumSmallest(counted - k, m_cuts[1], true);
    const int above = m_cuts[0].rank > 0 ? valueOfRank(m_cuts[0].rank - 1) + 1 : 0;
    const int below = m_cuts[1].rank < static_cast<int>(m_positionOf.size()) ? valueOfRank(m_cuts[1].rank)
                                                                              : static_cast<int>(m_valueStart.size()) - 1;
    const int value = m_valueAt[static_cast<std::size_t>(front)];
    if (value >= above && value < below) return true;
    if (above >= below) return false;
    movePrefix(m_from, nan);
    return countBelowValue(m_prefix, below) > countBelowValue(m_prefix, above);
}

void FmWindowTrim::countPrefix(int position, int delta) {
    const int rank = m_rank[static_cast<std::size_t>(position)];
    if (rank < 0 || m_gone[static_cast<std::size_t>(position)]) return;
    m_prefixCount += delta;
    const auto value = static_cast<std::size_t>(m_valueAt[static_cast<std::size_t>(position)]);
    for (std::size_t i = value + 1; i < m_prefix.size(); i += i & (~i + 1)) m_prefix[i] += delta;
}

void FmWindowTrim::movePrefix(int from, int to) {
    if (m_prefix.empty()) m_prefix.assign(m_valueStart.size(), 0);
    if (from >= m_prefixTo || to <= m_prefixFrom) {
        // Nothing in common: start afresh.
        if (static_cast<std::size_t>(m_prefixTo - m_prefixFrom) * 16 > m_prefix.size()) {
            std::fill(m_prefix.begin(), m_prefix.end(), 0);
            m_prefixCount = 0;
        } else {
            for (int i = m_prefixFrom; i < m_prefixTo; ++i) countPrefix(i, -1);
        }
        m_prefixFrom = m_prefixTo = from;
    }
    while (m_prefixFrom < from) countPrefix(m_prefixFrom++, -1);
    while (m_prefixFrom > from) countPrefix(--m_prefixFrom, +1);
    while (m_prefixTo < to) countPrefix(m_prefixTo++, +1);
    while (m_prefixTo > to) countPrefix(--m_prefixTo, -1);
}

double FmWindowTrim::meanWithNotANumber(int start, int length, int passes) {
    // A not-a-number in front goes with the value after it. Otherwise the first largest and
    // the first smallest number go, or, when all numbers are equal, the one in front with the
    // value after it: passes by rank, only counted, while they leave the numbers before the
    // next not-a-number. The pass in which the last of those goes is found at once; if it takes
    // the two values in front, it takes that number with the not-a-number. What goes from the
    // front so leaves the counts.
    const int end = start + length;
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    const int nans = m_nanBefore[at(end)] - m_nanBefore[at(start)];
    int counted = length - nans;
    int byRank = 0;  // passes by rank
    int nansTaken = 0, plusTaken = 0, minusTaken = 0;
    m_taken.clear();
    const auto take = [&](int position) {
        if (position >= m_prefixFrom && position < m_prefixTo) countPrefix(position, -1);
        m_gone[at(position)] = 1;
        m_taken.push_back(position);
        const double v = m_values[at(position)];
        if (std::isnan(v)) {
            ++nansTaken;
            return;
        }
        if (std::isinf(v)) ++(v > 0 ? plusTaken : minusTaken);
        count(position, -1);
        --counted;
    };
    const auto there = [&](int position) {
        return !m_gone[at(position)] && (m_rank[at(position)] < 0 || byRank == 0 || departure(position, counted).pass > byRank);
    };
    const auto thereFrom = [&](int position) {
        while (!there(position)) ++position;
        return position;
    };
    int front = start;
    for (int pass = 0; pass < passes;) {
        const int left = passes - pass;
        if (nansTaken == nans) {
            byRank += left;
            break;
        }
        front = thereFrom(front);
        if (std::isnan(m_values[at(front)])) {
            take(front);
            take(thereFrom(front + 1));
            ++pass;
            continue;
        }
        // The passes by rank before the one in which the last number before the not-a-number
        // goes, unless one of them outlasts them all.
        const int nan = firstNan(front, end);
        if (outlasts(byRank + left, counted, front, nan)) {
            byRank += left;
            break;
        }
        movePrefix(start, nan);
        keepTree();
        const Departure last = lastDeparture(counted);
        const int before = last.pass - 1 - byRank;
        if (before >= left) {
            byRank += left;
            break;
        }
        byRank += before;
        pass += before + 1;
        // Every number before the not-a-number is gone: it is in front, or went with the last.
        if (last.inFront) {
            take(last.position);
            take(nan);
        } else {
            ++byRank;
        }
        front = nan;
    }

    // A not-a-number kept makes the mean one; otherwise the numbers the passes by rank leave
    // are kept.
    const int kept = length - 2 * passes;
    double mean = 0;
    const int plus = m_plusBefore[at(end)] - m_plusBefore[at(start)] - plusTaken;
    const int minus = m_minusBefore[at(end)] - m_minusBefore[at(start)] - minusTaken;
    if (nansTaken < nans) {
        const int nan = m_nanBefore[at(start)] + nansTaken;  // the first kept, counted over the channel
        mean = m_values[at(std::upper_bound(m_nanBefore.begin(), m_nanBefore.end(), nan) - m_nanBefore.begin() - 1)];
    } else if (plus > byRank || minus > byRank) {
        mean = infinitiesKept(plus, minus, byRank, kept);
    } else if (sumsExactly(start, end, kept)) {
        const std::int64_t units = sumSmallest(counted - byRank, m_cuts[1], true) - sumSmallest(byRank, m_cuts[0], true);
        mean = static_cast<double>(units) * m_unit / kept;
    } else {
        keepTree();
        mean = sumKept(start, end, this->kept(counted, byRank)) / kept;
    }
    for (int position : m_taken) {
        m_gone[at(position)] = 0;
        count(position, +1);
        if (position >= m_prefixFrom && position < m_prefixTo) countPrefix(position, +1);
    }
    m_taken.clear();
    return mean;
}
