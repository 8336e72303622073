#pragma once
// The trim of the Fm maximum's windows as the program took it before the sums of windows that
// sum exactly came from ranks: each window's kept values summed in their order, one pass over
// the window. Kept unchanged as the reference whose bits FmWindowTrim must give.

#include <vector>

class RankedFmWindowTrim {
public:
    // Channel `channel` of `count` rows of `stride` values.
    void reset(const float* data, int count, int stride, int channel);
    // The trimmed mean of the `length` values from `start` (at least one, inside the series).
    // Windows are cheapest when they move forward along the series, as the Fm maximum's do.
    double mean(int start, int length, int passes);

private:
    // Up to this many passes a window is scanned once per pass: no more than ranking costs.
    static constexpr int kScannedPasses = 4;

    double scanned(int start, int length, int passes);
    void rankValues();
    // The window's values go in and out of the ranks counted.
    void moveTo(int from, int to);
    void count(int position, int delta);
    void countRank(int rank, int delta);
    // Values counted with a rank below `rank`; the rank of the `k`-th counted value (from 0).
    int countBelow(int rank) const;
    int select(int k) const;
    // The sum, in order, of the window's values whose rank is above `lowCut`, outside
    // `takenFirst` to `takenLast` and not above `highCut`.
    double sumKept(int from, int to, int lowCut, int takenFirst, int takenLast, int highCut) const;
    double meanWithNotANumber(int start, int length, int passes);

    const float* m_data = nullptr;
    int m_count = 0;
    int m_stride = 0;
    int m_channel = 0;
    bool m_ranked = false;
    std::vector<double> m_values;   // the channel's values, as ranked
    std::vector<double> m_window;   // the window being scanned
    std::vector<int> m_rank;        // by value, then position; -1 for not-a-number
    std::vector<int> m_tieFirst;    // per rank: the first and last rank of its value
    std::vector<int> m_tieLast;
    std::vector<int> m_positionOf;  // per rank
    std::vector<int> m_nanBefore;   // not-a-number values before each position
    std::vector<int> m_tree;        // counts of the window's ranks (a Fenwick tree from index 1)
    int m_treeStep = 0;             // the largest power of two within the ranks
    int m_from = 0;                 // the window counted
    int m_to = 0;
    std::vector<unsigned char> m_gone;  // positions trimmed from a window holding a not-a-number
};
