#pragma once
// The trimmed means the Fm maximum takes of each window slid along one channel of a sample
// series. A window's mean is the one of removing, `passes` times, the first largest and then
// the first smallest of the values left (a not-a-number first in line goes instead, with the
// value after it), and of summing the rest in their order: the same values and the same bits
// as doing so value by value, except that where that sum is a not-a-number the mean may be a
// not-a-number of other bits (which one a sum of several gives is the compiler's and the
// processor's choice). A window of a few passes is trimmed so, by scanning; for more, the
// channel's values are ranked once and the window's values are counted by rank as it moves.
//
// Where every sum of a window's values is exact in double precision (their bits span few
// enough places, as the values of an Fm block do), no order of adding changes the sum: the
// values kept are then those ranked from `passes` to `length - passes - 1` in the window, and
// their sum is a whole number of the channel's smallest bit, kept below two cuts in the ranks
// that follow the window as it slides. The largest and the smallest go first, so a window
// keeps infinities of a sign only where it holds more of them than the passes: its mean is then
// that infinity, or a not-a-number for both signs. A not-a-number that no pass reaches makes
// the mean a not-a-number at once. The passes over a window holding a not-a-number that they
// may reach count the numbers they trim rather than take them out one by one; once every number
// left is equal, the passes left take the values in front, and the values after them are found
// by their counts. Where the window's finite numbers are all equal, with few infinities, the
// passes follow the infinities and not-a-number values alone. The other windows take one pass
// over their values.

#include <cstdint>
#include <vector>

class FmWindowTrim {
public:
    // Channel `channel` of `count` rows of `stride` values.
    void reset(const float* data, int count, int stride, int channel);
    // The trimmed mean of the `length` values from `start` (at least one, inside the series).
    // Windows are cheapest when they move forward along the series, as the Fm maximum's do.
    double mean(int start, int length, int passes);

private:
    // Up to this many passes a window is scanned once per pass: no more than ranking costs.
    static constexpr int kScannedPasses = 4;
    // A cut further off than this many ranks is found down the tree; while the tree does not
    // count the window, further off than the second.
    static constexpr int kCutSteps = 48;
    static constexpr int kCutWalk = 1024;
    static constexpr int kSortBits = 11;
    // A float times a whole number up to this is exact in double precision, as is every sum of
    // that many equal floats.
    static constexpr int kLevelCopies = 1 << 29;
    // A window whose finite numbers are all equal is followed value by value where it holds no
    // more than this many infinities and not-a-number values.
    static constexpr int kFewOthers = 64;

    double scanned(int start, int length, int passes);
    // The channel's values with their counts of not-a-number and infinite values, the bits
    // they span and their values as integers of the channel's unit.
    void readValues();
    void rankValues();
    // The window's values go in and out of the ranks counted.
    void moveTo(int from, int to);
    void count(int position, int delta);
    // Values counted with a rank below `rank`; the rank of the `k`-th counted value (from 0).
    int countBelow(int rank) const;
    int select(int k) const;
    // The values counted ranked below a rank: how many and their sum in units.
    struct Cut {
        int rank = 0;
        int count = 0;
        std::int64_t sum = 0;
        bool placed = false;
    };
    // The sum of the `k` smallest values counted, in units; `cut` moves to below the next.
    std::int64_t sumSmallest(int k, Cut& cut);
    // The tree counts the window from now on (the cuts alone serve windows summed exactly).
    void keepTree();
    // Whether every sum of up to `kept` values from `from` to `to` is exact in double precision
    // and a whole number of units.
    bool sumsExactly(int from, int to, int kept);
    void buildSpanTables();
    // The sum, in order, of the window's values whose rank is above `lowCut`, outside
    // `takenFirst` to `takenLast` and not above `highCut`.
    double sumKept(int from, int to, int lowCut, int takenFirst, int takenLast, int highCut) const;
    double meanWithNotANumber(int start, int length, int passes);
    // Whether the value at `position` is gone from a window holding a not-a-number, with
    // `counted` numbers counted and the `top` largest and `bottom` smallest of them gone; for a
    // number still there, how many numbers still there are larger and how many smaller.
    struct Place {
        bool gone = false;
        int larger = 0;
        int smaller = 0;
    };
    Place place(int position, int counted, int top, int bottom) const;
    // The sum of the numbers from `first` on (to `end`) that the counts leave: of the `counted`
    // numbers, all but the `top` largest and the `bottom` smallest.
    double sumCounted(int first, int end, int counted, int top, int bottom) const;
    // The sum of the values kept when every number left from `first` on (to `end`) is equal and
    // the passes left take the first `taken` values left: `kept` times that number, or a
    // not-a-number kept.
    double levelSum(int first, int end, int taken, int kept) const;
    // The mean of a window holding a not-a-number that its passes may reach, whose finite
    // numbers are all equal, with few infinities and not-a-number values.
    double levelMean(int start, int length, int passes) const;

    const float* m_data = nullptr;
    int m_count = 0;
    int m_stride = 0;
    int m_channel = 0;
    bool m_read = false;
    bool m_ranked = false;
    std::vector<double> m_values;   // the channel's values
    std::vector<int> m_nanBefore;   // not-a-number values before each position
    std::vector<int> m_plusBefore;  // infinities before each position
    std::vector<int> m_minusBefore; // negative infinities before each position
    std::vector<int> m_nanFrom;     // per position, the first not-a-number from it on (the count for none)
    std::vector<int> m_otherFrom;   // the same for a value that is no finite number
    std::vector<int> m_levelFrom;   // per position, where the values to it begin whose finite numbers are all equal
    // Per position, the lowest and the highest bit a finite value spans (none for zero and
    // the others), and their extremes over the channel; the unit is a power of two.
    std::vector<std::int16_t> m_lowBit;
    std::vector<std::int16_t> m_highBit;
    int m_lowestBit = 0;
    int m_highestBit = 0;
    int m_unitBit = 0;
    double m_unit = 1;                  // 2^m_unitBit
    std::vector<std::int64_t> m_units;  // each value in units (0 where it is no whole number)
    // Per power of two 2^k, the lowest and highest bit over the 2^k positions from each.
    std::vector<std::vector<std::int16_t>> m_lowSpan;
    std::vector<std::vector<std::int16_t>> m_highSpan;
    std::vector<double> m_window;   // the window being scanned
    std::vector<std::uint64_t> m_order;  // the numbers' sort keys with their positions
    std::vector<std::uint64_t> m_sorted;
    std::vector<int> m_rank;        // by value, then position; -1 for not-a-number
    std::vector<int> m_tieFirst;    // per rank: the first and last rank of its value
    std::vector<int> m_tieLast;
    std::vector<int> m_positionOf;  // per rank
    // Counts and sums in units of the window's ranks (a Fenwick tree from index 1).
    struct Node {
        std::int64_t sum = 0;
        int count = 0;
    };
    std::vector<Node> m_tree;
    bool m_treeKept = false;
    int m_treeStep = 0;             // the largest power of two within the ranks
    Cut m_cuts[2];                  // below the values trimmed at the bottom and at the top
    int m_from = 0;                 // the window counted
    int m_to = 0;
    std::vector<unsigned char> m_gone;  // positions out of the counts of a window holding a not-a-number
    std::vector<int> m_taken;           // those positions
};
