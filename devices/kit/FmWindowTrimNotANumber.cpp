// The passes over a window holding a not-a-number that they may reach.
#include "devices/kit/FmWindowTrim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

void FmWindowTrim::takeFromFront(int position, Passes& taken) {
    if (position >= m_prefixFrom && position < m_prefixTo) countPrefix(position, -1);
    m_gone[static_cast<std::size_t>(position)] = 1;
    m_taken.push_back(position);
    const double v = m_values[static_cast<std::size_t>(position)];
    if (std::isnan(v)) {
        ++taken.nans;
        return;
    }
    if (std::isinf(v)) ++(v > 0 ? taken.plus : taken.minus);
    count(position, -1);
    --taken.counted;
}

FmWindowTrim::Passes FmWindowTrim::takePasses(int start, int length, int passes) {
    // A not-a-number in front goes with the value after it. Otherwise the first largest and
    // the first smallest number go, or, when all numbers are equal, the one in front with the
    // value after it: passes by rank, only counted, while they leave the numbers before the
    // next not-a-number. The pass in which the last of those goes is found at once; if it takes
    // the two values in front, it takes that number with the not-a-number. What goes from the
    // front so leaves the counts.
    const int end = start + length;
    const int nans = m_nanBefore[static_cast<std::size_t>(end)] - m_nanBefore[static_cast<std::size_t>(start)];
    Passes taken;
    taken.counted = length - nans;
    m_taken.clear();
    // The first value from a position on that the passes taken so far leave.
    const auto thereFrom = [&](int position) {
        const auto there = [&](int p) {
            const auto at = static_cast<std::size_t>(p);
            return !m_gone[at] && (m_rank[at] < 0 || taken.byRank == 0 || departure(p, taken.counted).pass > taken.byRank);
        };
        while (!there(position)) ++position;
        return position;
    };
    int front = start;
    for (int pass = 0; pass < passes;) {
        const int left = passes - pass;
        if (taken.nans == nans) {
            taken.byRank += left;
            break;
        }
        front = thereFrom(front);
        if (std::isnan(m_values[static_cast<std::size_t>(front)])) {
            takeFromFront(front, taken);
            takeFromFront(thereFrom(front + 1), taken);
            ++pass;
            continue;
        }
        // The passes by rank before the one in which the last number before the not-a-number
        // goes, unless one of them outlasts them all.
        const int nan = firstNan(front, end);
        if (outlasts(taken.byRank + left, taken.counted, front, nan)) {
            taken.byRank += left;
            break;
        }
        movePrefix(start, nan);
        keepTree();
        const Departure last = lastDeparture(taken.counted);
        const int before = last.pass - 1 - taken.byRank;
        if (before >= left) {
            taken.byRank += left;
            break;
        }
        taken.byRank += before;
        pass += before + 1;
        // Every number before the not-a-number is gone: it is in front, or went with the last.
        if (last.inFront) {
            takeFromFront(last.position, taken);
            takeFromFront(nan, taken);
        } else {
            ++taken.byRank;
        }
        front = nan;
    }
    return taken;
}

double FmWindowTrim::meanLeft(int start, int length, int passes, const Passes& taken) {
    // A not-a-number kept makes the mean one; otherwise the numbers the passes by rank leave
    // are kept.
    const int end = start + length;
    const int kept = length - 2 * passes;
    const auto at = [](int position) { return static_cast<std::size_t>(position); };
    const int plus = m_plusBefore[at(end)] - m_plusBefore[at(start)] - taken.plus;
    const int minus = m_minusBefore[at(end)] - m_minusBefore[at(start)] - taken.minus;
    if (taken.nans < m_nanBefore[at(end)] - m_nanBefore[at(start)]) {
        const int nan = m_nanBefore[at(start)] + taken.nans;  // the first kept, counted over the channel
        return m_values[at(std::upper_bound(m_nanBefore.begin(), m_nanBefore.end(), nan) - m_nanBefore.begin() - 1)];
    }
    if (plus > taken.byRank || minus > taken.byRank) return infinitiesKept(plus, minus, taken.byRank, kept);
    if (sumsExactly(start, end, kept)) {
        const std::int64_t units =
            sumSmallest(taken.counted - taken.byRank, m_cuts[1], true) - sumSmallest(taken.byRank, m_cuts[0], true);
        return static_cast<double>(units) * m_unit / kept;
    }
    keepTree();
    return sumKept(start, end, this->kept(taken.counted, taken.byRank)) / kept;
}

double FmWindowTrim::meanWithNotANumber(int start, int length, int passes) {
    const Passes taken = takePasses(start, length, passes);
    const double mean = meanLeft(start, length, passes, taken);
    // What went from the front comes back into the counts.
    for (int position : m_taken) {
        m_gone[static_cast<std::size_t>(position)] = 0;
        count(position, +1);
        if (position >= m_prefixFrom && position < m_prefixTo) countPrefix(position, +1);
    }
    m_taken.clear();
    return mean;
}
