#pragma once
// The trimmed means the Fm maximum takes of each window slid along one channel of a sample
// series. A window's mean is the one of removing, `passes` times, the first largest and then
// the first smallest of the values left (a not-a-number first in line goes instead, with the
// value after it), and of summing the rest in their order: the same values and the same bits
// as doing so value by value, except that where that sum is a not-a-number the mean may be a
// not-a-number of other bits (which one a sum of several gives is the compiler's and the
// processor's choice). A window of a few passes is trimmed so, by scanning; for more, the
// channel's values are ranked once (by value, then position) and the window's numbers are
// counted by value as it moves: among equal values the window's are a run of ranks.
//
// Where every sum of a window's values is exact in double precision (their bits span few
// enough places, as the values of an Fm block do), no order of adding changes the sum: the
// values kept are then those ranked from `passes` to `length - passes - 1` in the window, and
// their sum is a whole number of the channel's smallest bit, kept below two cuts in the ranks
// that follow the window as it slides. The largest and the smallest go first, so a window
// keeps infinities of a sign only where it holds more of them than the passes: its mean is then
// that infinity, or a not-a-number for both signs. A not-a-number that no pass reaches makes
// the mean a not-a-number at once, and so does one behind a number whose value lies between
// those the cuts find for the passes. Otherwise the passes take the largest and the smallest
// by rank until the numbers before it are gone; the pass in which the last of them goes
// follows from the counts of the values nearest the middle that the numbers before it hold (a
// second tree counts the window up to the not-a-number). Only the not-a-number values the
// passes reach and the values they take with them go one by one. Where the window's finite
// numbers are all equal (a channel held at one level), the passes follow its few infinities
// and not-a-number values alone, without the ranks.

#include <climits>
#include <cstdint>
#include <optional>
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

    double scanned(int start, int length, int passes);
    // The channel's values with their counts of not-a-number and infinite values, the bits
    // they span and their values as integers of the channel's unit.
    void readValues();
    void rankValues();
    // The window's values go in and out of the ranks counted.
    void moveTo(int from, int to);
    void count(int position, int delta);
    // Counts of the window's numbers by value (a Fenwick tree from index 1); among equal values
    // the ranks follow the positions, so the window's are a run of ranks found by its ends.
    using Counts = std::vector<int>;
    // Numbers counted below the value `value`; the value of the `k`-th counted (from 0), with
    // `k` turned into its place among the numbers of that value.
    int countBelowValue(const Counts& counts, int value) const;
    int selectValue(const Counts& counts, int& k) const;
    // The first rank of a value whose position is `position` or later.
    int runStart(int value, int position) const;
    // Ranks from `fromRank` to before `toRank` taken from the window's front.
    int goneBetween(int fromRank, int toRank) const;
    // The rank of the `k`-th of the window's numbers (from 0), and of the `k`-th of those of
    // value `value`.
    int select(int k) const;
    int nthOfValue(int value, int k) const;
    int valueOfRank(int rank) const { return m_valueAt[static_cast<std::size_t>(m_positionOf[static_cast<std::size_t>(rank)])]; }
    // The values counted ranked below a rank: how many and their sum in units.
    struct Cut {
        int rank = 0;
        int count = 0;
        std::int64_t sum = 0;
        bool placed = false;
    };
    // The sum of the `k` smallest values counted, in units; `cut` moves to below the next.
    // With `walk`, however far, without the tree unless it counts the window already.
    std::int64_t sumSmallest(int k, Cut& cut, bool walk = false);
    // The tree counts the window from now on (the cuts alone serve windows summed exactly).
    void keepTree();
    // Whether every sum of up to `kept` values from `from` to `to` is exact in double precision
    // and a whole number of units.
    bool sumsExactly(int from, int to, int kept);
    void buildSpanTables();
    // The ranks that `k` passes by rank leave of the `counted` numbers the tree counts: those
    // above `lowCut`, outside `takenFirst` to `takenLast` and not above `highCut`.
    struct Kept {
        int lowCut = -1;
        int takenFirst = 0;
        int takenLast = -1;
        int highCut = INT_MAX;
        bool keeps(int rank) const { return rank > lowCut && (rank < takenFirst || rank > takenLast) && rank <= highCut; }
    };
    Kept kept(int counted, int k) const;
    // The sum, in order, of the values from `from` to `to` still there whose ranks are kept.
    double sumKept(int from, int to, const Kept& kept) const;
    // The mean where more infinities of a sign than the passes by rank are kept.
    static double infinitiesKept(int plus, int minus, int byRank, int kept);
    // The first not-a-number from `from` on; there is one before `end`.
    int firstNan(int from, int end);
    double meanWithNotANumber(int start, int length, int passes);
    // Whether the finite numbers from `from` to `to` are all equal: a level.
    bool isLevel(int from, int to);
    // Where the values that are no finite number are, and where runs of values whose finite
    // numbers are all equal begin; read when a window first asks.
    void readLevels();
    // The mean of a level window holding a not-a-number that the passes may reach, with few
    // values that are no finite number; none with more.
    std::optional<double> levelMean(int start, int length, int passes);
    // What the passes over a window holding a not-a-number took: the numbers still counted,
    // the passes by rank, and the not-a-number values and infinities gone from the front.
    struct Passes {
        int counted = 0;
        int byRank = 0;
        int nans = 0;
        int plus = 0;
        int minus = 0;
    };
    Passes takePasses(int start, int length, int passes);
    // The value at `position` leaves the window from its front.
    void takeFromFront(int position, Passes& taken);
    // The mean of the values the passes leave.
    double meanLeft(int start, int length, int passes, const Passes& taken);
    // In which pass by rank over the `counted` numbers the tree counts a number goes; whether
    // every number left is then equal, so that the pass takes the two values in front, and it
    // is the first of them.
    struct Departure {
        int pass = 0;
        bool inFront = false;
        int position = 0;
    };
    static Departure departs(int position, int above, int below, int equalBefore);
    Departure departure(int position, int counted) const;
    // The departure of the number that goes last of those the prefix tree counts (one at least).
    Departure lastDeparture(int counted) const;
    // Whether a number from `front` to the not-a-number at `nan` surely outlasts `k` passes by
    // rank over the `counted` numbers (the cuts, not the tree, say where those passes end).
    bool outlasts(int k, int counted, int front, int nan);
    // The prefix tree counts the window's numbers still there from `from` to `to`.
    void movePrefix(int from, int to);
    void countPrefix(int position, int delta);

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
    bool m_levelsRead = false;
    std::vector<int> m_others;      // positions of the values that are no finite number
    std::vector<int> m_levelFrom;   // per position, where the values to it begin whose finite numbers are all equal
    int m_nanSought = -1;           // where the last not-a-number was looked for, and found
    int m_nanFound = -1;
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
    std::vector<int> m_valueAt;     // per position of a number: which of the channel's values, in order
    std::vector<int> m_valueStart;  // per value: its first rank (and after the last, the count)
    std::vector<int> m_positionOf;  // per rank
    // The window's numbers by value: their counts and sums in units.
    Counts m_counts;
    std::vector<std::int64_t> m_sums;
    bool m_treeKept = false;
    int m_treeStep = 0;             // the largest power of two within the values
    Cut m_cuts[2];                  // below the values trimmed at the bottom and at the top
    int m_from = 0;                 // the window counted
    int m_to = 0;
    Counts m_prefix;                // a window's numbers up to a not-a-number, by value
    int m_prefixFrom = 0;
    int m_prefixTo = 0;
    int m_prefixCount = 0;
    std::vector<unsigned char> m_gone;  // positions a window holding a not-a-number took from its front
    std::vector<int> m_taken;           // those positions
};

// The tree is asked on every window: inline in each part.
inline int FmWindowTrim::countBelowValue(const Counts& counts, int value) const {
    int n = 0;
    for (auto i = static_cast<std::size_t>(value); i > 0; i -= i & (~i + 1)) n += counts[i];
    return n;
}

inline int FmWindowTrim::selectValue(const Counts& counts, int& k) const {
    std::size_t at = 0;
    for (auto step = static_cast<std::size_t>(m_treeStep); step > 0; step /= 2) {
        if (at + step < counts.size() && counts[at + step] <= k) {
            at += step;
            k -= counts[at];
        }
    }
    return static_cast<int>(at);
}
