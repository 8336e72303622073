// The windows holding a not-a-number that the passes may reach whose finite numbers are all
// equal, as a channel held at one level sends them.
#include "devices/kit/FmWindowTrim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// A float times a whole number up to this is exact in double precision, as is every sum of
// that many equal floats.
constexpr int kLevelCopies = 1 << 29;
// A window is followed value by value where it holds no more than this many values that are no
// finite number.
constexpr int kFewOthers = 64;

// The values at a window's end looked at before the levels are read.
constexpr int kLevelLook = 32;

// The sum, in order, of `copies` values equal to `value` (a float): every partial sum of up to
// kLevelCopies of them is a double, and zeros of either sign sum to +0.
double sumOfEqual(double value, int copies) { return static_cast<double>(copies) * value + 0.0; }

// What a window holds: negative infinities, not-a-number values, infinities, finite numbers.
enum Kind { kMinus, kNan, kPlus, kFinite, kKinds };

// A window whose finite numbers are all equal, as its passes see it: of each kind they take the
// first values left. The values that are no finite number are held in order.
class LevelWindow {
public:
    LevelWindow(const double* values, const int* others, int count, int start, int length)
        : m_values(values), m_start(start), m_length(length), m_count(count) {
        for (int i = 0; i < count; ++i) {
            const double v = values[others[i]];
            m_position[at(i)] = others[i];
            m_kind[at(i)] = std::isnan(v) ? kNan : v > 0 ? kPlus : kMinus;
            ++m_left[at(m_kind[at(i)])];
        }
        for (const int kind : {kMinus, kNan, kPlus}) m_next[at(kind)] = nextOf(kind, 0);
        m_left[kFinite] = length - count;
        m_next[kFinite] = start;
        while (m_left[kFinite] > 0 && !std::isfinite(values[m_next[kFinite]])) ++m_next[kFinite];
    }

    int left(int kind) const { return m_left[at(kind)]; }
    // How many kinds of numbers are left: the finite ones, the infinities of either sign.
    int numberKinds() const { return (left(kFinite) > 0) + (left(kPlus) > 0) + (left(kMinus) > 0); }

    // The kind of the first value left.
    int front() const {
        int kind = kFinite;
        int first = left(kFinite) > 0 ? m_next[kFinite] : m_start + m_length;
        for (const int k : {kMinus, kNan, kPlus}) {
            if (left(k) > 0 && m_position[at(m_next[at(k)])] < first) {
                kind = k;
                first = m_position[at(m_next[at(k)])];
            }
        }
        return kind;
    }

    void take(int kind) {
        --m_left[at(kind)];
        if (kind != kFinite) {
            m_next[at(kind)] = nextOf(kind, m_next[at(kind)] + 1);
            return;
        }
        if (m_left[kFinite] == 0) return;
        do ++m_next[kFinite];
        while (!std::isfinite(m_values[m_next[kFinite]]));
    }

    // The mean where each of the `passes` left takes the two values in front, as once every
    // number left is equal; a not-a-number left behind them makes the mean one.
    double meanAfter(int passes, int kept) const {
        const int taken = 2 * passes;
        const int finiteGone = m_length - m_count - left(kFinite);
        std::array<int, kKinds> keptOf{};
        for (int i = 0, before = 0; i < m_count; ++i) {
            const int kind = m_kind[at(i)];
            if (i < m_next[at(kind)]) continue;  // gone
            // Its place among the values left: the finite numbers left before it, the others.
            if (std::max(0, m_position[at(i)] - m_start - i - finiteGone) + ++before <= taken) continue;
            if (kind == kNan) return m_values[m_position[at(i)]];
            ++keptOf[at(kind)];
        }
        const int finiteKept = kept - keptOf[kPlus] - keptOf[kMinus];
        double sum = finiteKept > 0 ? sumOfEqual(m_values[m_next[kFinite]], finiteKept) : 0;
        if (keptOf[kPlus] > 0) sum += std::numeric_limits<double>::infinity();
        if (keptOf[kMinus] > 0) sum -= std::numeric_limits<double>::infinity();
        return sum / kept;
    }

private:
    static std::size_t at(int i) { return static_cast<std::size_t>(i); }
    int nextOf(int kind, int i) const {
        while (i < m_count && m_kind[at(i)] != kind) ++i;
        return i;
    }

    const double* m_values;
    int m_start;
    int m_length;
    int m_count;
    std::array<int, kFewOthers> m_position{};
    std::array<int, kFewOthers> m_kind{};
    // Per kind: the first left (of the others its index, of the finite numbers its position),
    // and how many are left.
    std::array<int, kKinds> m_next{};
    std::array<int, kKinds> m_left{};
};

}  // namespace

bool FmWindowTrim::isLevel(int from, int to) {
    if (!m_levelsRead) {
        // Until a window looks like one near its end, a finite number there that differs from
        // the last one says at once that it is none.
        const double* values = m_values.data();
        const int stop = std::max(from, to - kLevelLook);
        int last = to - 1;
        while (last > stop && !std::isfinite(values[last])) --last;
        for (int i = last - 1; i >= stop; --i) {
            if (std::isfinite(values[i]) && values[i] != values[last]) return false;
        }
        readLevels();
    }
    return m_levelFrom[static_cast<std::size_t>(to - 1)] <= from;
}

void FmWindowTrim::readLevels() {
    m_levelsRead = true;
    const std::size_t n = m_values.size();
    m_others.clear();
    m_levelFrom.resize(n);
    const double* values = m_values.data();
    int* levelFrom = m_levelFrom.data();
    int from = 0;
    int finite = -1;   // the last finite number
    double level = 0;  // its value
    for (std::size_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (!std::isfinite(v)) {
            m_others.push_back(static_cast<int>(i));
        } else {
            if (v != level) from = finite + 1;
            level = v;
            finite = static_cast<int>(i);
        }
        levelFrom[i] = from;
    }
}

std::optional<double> FmWindowTrim::levelMean(int start, int length, int passes) {
    if (length > kLevelCopies) return std::nullopt;
    const int end = start + length;
    const auto first = std::lower_bound(m_others.begin(), m_others.end(), start);
    const auto others = static_cast<int>(std::lower_bound(first, m_others.end(), end) - first);
    const int kept = length - 2 * passes;
    // Without infinities every pass takes the two values in front.
    if (others == m_nanBefore[static_cast<std::size_t>(end)] - m_nanBefore[static_cast<std::size_t>(start)])
        return sumOfEqual(m_values[static_cast<std::size_t>(start + 2 * passes)], kept) / kept;
    if (others > kFewOthers) return std::nullopt;
    LevelWindow window(m_values.data(), &*first, others, start, length);
    int pass = 0;
    while (pass < passes && window.numberKinds() > 1) {
        // A not-a-number in front goes with the value after it; otherwise the first largest and
        // the first smallest go, of both infinities at once while a finite number is in front.
        const int kind = window.front();
        if (kind == kNan) {
            window.take(kNan);
            window.take(window.front());
            ++pass;
            continue;
        }
        const int pairs = kind == kFinite ? std::min({window.left(kPlus), window.left(kMinus), passes - pass}) : 0;
        for (int k = 0; k < std::max(pairs, 1); ++k, ++pass) {
            window.take(window.left(kPlus) > 0 ? kPlus : kFinite);
            window.take(window.left(kMinus) > 0 ? kMinus : kFinite);
        }
    }
    return window.meanAfter(passes - pass, kept);
}
