// The channel's numbers ranked once, and the window's counted by value as it moves.
#include "devices/kit/FmWindowTrim.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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
