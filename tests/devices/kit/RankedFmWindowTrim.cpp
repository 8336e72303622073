/*
 * Computes the mean of a window after a number of passes that each take away one largest and one
 * smallest value. Few passes are done by scanning a copy of the window. For more, the whole series
 * is ranked once, a Fenwick tree counts the ranks inside the current window, and the values to
 * leave out are found as rank limits. The tree moves along with the window, so its counts must
 * match m_from to m_to between calls. reset() must come before mean(), and the data it points to
 * must stay valid and unchanged until the next reset(). Windows holding a not-a-number take a
 * slower path that follows the scan pass by pass.
 */
#include "RankedFmWindowTrim.h"

#include <algorithm>
#include <cmath>
#include <utility>

void RankedFmWindowTrim::reset(const float* data, int count, int stride, int channel) {
    m_data = data;
    m_count = std::max(count, 0);
    m_stride = stride;
    m_channel = channel;
    // Ranking waits until a window needs it, so a series with few passes never pays for the sort.
    m_ranked = false;
}

double RankedFmWindowTrim::scanned(int start, int length, int passes) {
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
        // Removing the largest moved everything behind it one place forward, so the index of a
        // smallest behind it moves too. With hi equal to lo the index stays, and the second
        // removal takes the value that followed.
        if (hi < lo && lo > 0) --lo;
        std::copy(w + lo + 1, w + n, w + lo);
        --n;
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += w[i];
    return sum / n;
}

void RankedFmWindowTrim::rankValues() {
    m_ranked = true;
    const auto n = static_cast<std::size_t>(m_count);
    m_values.resize(n);
    m_rank.assign(n, -1);
    // One entry more than there are values: the difference of two entries tells how many
    // not-a-numbers a window holds.
    m_nanBefore.assign(n + 1, 0);
    m_gone.assign(n, 0);
    std::vector<std::pair<double, int>> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = m_data[i * static_cast<std::size_t>(m_stride) + static_cast<std::size_t>(m_channel)];
        m_values[i] = v;
        m_nanBefore[i + 1] = m_nanBefore[i] + (std::isnan(v) ? 1 : 0);
        // A not-a-number must not reach the sort, where it would break the ordering; it keeps rank
        // -1.
        if (!std::isnan(v)) order.emplace_back(v, static_cast<int>(i));
    }
    // Equal values (0 and -0 among them) rank by their position.
    std::sort(order.begin(), order.end());
    const int ranks = static_cast<int>(order.size());
    m_positionOf.resize(order.size());
    m_tieFirst.resize(order.size());
    m_tieLast.resize(order.size());
    for (int r = 0; r < ranks; ++r) {
        const auto& [value, position] = order[static_cast<std::size_t>(r)];
        m_rank[static_cast<std::size_t>(position)] = r;
        m_positionOf[static_cast<std::size_t>(r)] = position;
        const bool tied = r > 0 && order[static_cast<std::size_t>(r) - 1].first == value;
        m_tieFirst[static_cast<std::size_t>(r)] = tied ? m_tieFirst[static_cast<std::size_t>(r) - 1] : r;
    }
    for (int r = ranks - 1; r >= 0; --r) {
        const bool tied = r + 1 < ranks && order[static_cast<std::size_t>(r) + 1].first == order[static_cast<std::size_t>(r)].first;
        m_tieLast[static_cast<std::size_t>(r)] = tied ? m_tieLast[static_cast<std::size_t>(r) + 1] : r;
    }
    m_tree.assign(order.size() + 1, 0);
    m_treeStep = 1;
    while (m_treeStep * 2 <= ranks) m_treeStep *= 2;
    // The tree was just emptied, so the counted window must be empty as well.
    m_from = m_to = 0;
}

void RankedFmWindowTrim::countRank(int rank, int delta) {
    // Tree index is rank + 1, and each step adds the lowest set bit. Rank 5 updates 6, then 8,
    // then 16, as far as the tree reaches.
    for (std::size_t i = static_cast<std::size_t>(rank) + 1; i < m_tree.size(); i += i & (~i + 1)) m_tree[i] += delta;
}

void RankedFmWindowTrim::count(int position, int delta) {
    const int rank = m_rank[static_cast<std::size_t>(position)];
    if (rank >= 0) countRank(rank, delta);
}

int RankedFmWindowTrim::countBelow(int rank) const {
    int n = 0;
    for (auto i = static_cast<std::size_t>(rank); i > 0; i -= i & (~i + 1)) n += m_tree[i];
    return n;
}

// Walks down in halving steps to the longest prefix holding at most k counted values; the rank
// behind it is the answer. With ranks 1 and 4 counted out of six and k = 1, step 4 is taken (one
// value, k becomes 0), steps 2 and 1 are not, and the result is 4.
int RankedFmWindowTrim::select(int k) const {
    std::size_t at = 0;
    for (auto step = static_cast<std::size_t>(m_treeStep); step > 0; step /= 2) {
        if (at + step < m_tree.size() && m_tree[at + step] <= k) {
            at += step;
            k -= m_tree[at];
        }
    }
    return static_cast<int>(at);
}

void RankedFmWindowTrim::moveTo(int from, int to) {
    if (from >= m_to || to <= m_from) {
        // Nothing in common: start afresh, by clearing the counts when that is cheaper.
        if (static_cast<std::size_t>(m_to - m_from) * 16 > m_tree.size()) {
            std::fill(m_tree.begin(), m_tree.end(), 0);
        } else {
            for (int i = m_from; i < m_to; ++i) count(i, -1);
        }
        m_from = m_to = from;
    }
    while (m_from < from) count(m_from++, -1);
    while (m_from > from) count(--m_from, +1);
    while (m_to < to) count(m_to++, +1);
    while (m_to > to) count(--m_to, -1);
}

double RankedFmWindowTrim::sumKept(int from, int to, int lowCut, int takenFirst, int takenLast, int highCut) const {
    double sum = 0;
    // Summed by position, not by rank, because the rounding of a floating-point sum depends on its
    // order.
    for (int i = from; i < to; ++i) {
        const int r = m_rank[static_cast<std::size_t>(i)];
        if (r <= lowCut || (r >= takenFirst && r <= takenLast) || r > highCut) continue;
        sum += m_values[static_cast<std::size_t>(i)];
    }
    return sum;
}

double RankedFmWindowTrim::mean(int start, int length, int passes) {
    // At least one value must remain: length 10 allows at most 4 passes, length 1 none.
    passes = std::max(0, std::min(passes, (length - 1) / 2));
    if (passes <= kScannedPasses) return scanned(start, length, passes);
    if (!m_ranked) rankValues();
    moveTo(start, start + length);
    if (m_nanBefore[static_cast<std::size_t>(start + length)] != m_nanBefore[static_cast<std::size_t>(start)])
        return meanWithNotANumber(start, length, passes);
    // The largest go first: every value above the passes-th largest, and of the values equal
    // to that one the first in the window. The smallest then: below those equal values, or on
    // into them after the ones the largest took.
    const int top = select(length - passes);
    const int tieFirst = m_tieFirst[static_cast<std::size_t>(top)];
    const int tieLast = m_tieLast[static_cast<std::size_t>(top)];
    const int above = length - countBelow(tieLast + 1);
    const int below = countBelow(tieFirst);
    const int tieTaken = select(below + passes - above - 1);
    const int lowCut = below >= passes ? select(passes - 1) : select(2 * passes - above - 1);
    return sumKept(start, start + length, lowCut, tieFirst, tieTaken, tieLast) / (length - 2 * passes);
}

double RankedFmWindowTrim::meanWithNotANumber(int start, int length, int passes) {
    // Value by value: a not-a-number in front goes with the value after it; otherwise the first
    // largest and the first smallest number go, or, when all numbers are equal, the one in
    // front with the value after it.
    const int end = start + length;
    int front = start;
    int numbers = length - (m_nanBefore[static_cast<std::size_t>(end)] - m_nanBefore[static_cast<std::size_t>(start)]);
    std::vector<int> trimmed;
    trimmed.reserve(static_cast<std::size_t>(2 * passes));
    // The position comes by value, since front moves on inside. That is why two calls with front
    // drop two successive remaining values.
    auto drop = [&](int position) {
        m_gone[static_cast<std::size_t>(position)] = 1;
        if (m_rank[static_cast<std::size_t>(position)] >= 0) --numbers;
        count(position, -1);
        trimmed.push_back(position);
        while (front < end && m_gone[static_cast<std::size_t>(front)]) ++front;
    };
    for (int t = 0; t < passes; ++t) {
        const int largest = std::isnan(m_values[static_cast<std::size_t>(front)]) ? -1 : select(numbers - 1);
        const int high = largest < 0 ? -1 : select(countBelow(m_tieFirst[static_cast<std::size_t>(largest)]));
        const int low = largest < 0 ? -1 : select(0);
        if (high == low) {
            drop(front);
            drop(front);
        } else {
            drop(m_positionOf[static_cast<std::size_t>(high)]);
            drop(m_positionOf[static_cast<std::size_t>(low)]);
        }
    }
    double sum = 0;
    for (int i = start; i < end; ++i) {
        if (!m_gone[static_cast<std::size_t>(i)]) sum += m_values[static_cast<std::size_t>(i)];
    }
    // The tree and the flags are put back as they were, or the next moveTo() would start from
    // wrong counts.
    for (int position : trimmed) {
        m_gone[static_cast<std::size_t>(position)] = 0;
        count(position, +1);
    }
    return sum / (length - 2 * passes);
}
