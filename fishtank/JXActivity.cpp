/*
 * Turns the light-barrier cells of a period into activity per fish and minute, and holds the
 * ring-buffer mean and the bit counter used beside it. calculate() needs counts, ticks, fish count
 * and top-row coverage already in the record; it writes its results back there and appends them to
 * the row. A given average advances by one value per call, so repeating a call for the same period
 * shifts the mean.
 */
#include "fishtank/JXActivity.h"

#include <bit>
#include <string>

namespace {
std::unique_ptr<MovingAverage>& averageSlot() {
    static std::unique_ptr<MovingAverage> slot;
    return slot;
}
}  // namespace

MovingAverage* specificActivityAverage() { return averageSlot().get(); }

// Destroys the average held before, so pointers taken earlier from specificActivityAverage() end
// here.
void setSpecificActivityAverage(std::unique_ptr<MovingAverage> average) { averageSlot() = std::move(average); }

MovingAverage::MovingAverage(std::uint32_t window) {
    if (window == 0) return;
    try {
        m_values.assign(window, 0.0);
        m_window = window;
    } catch (const std::exception&) {
        m_values.clear();  // passes values through
    }
}

double MovingAverage::push(double x) {
    if (m_window == 0 || m_values.empty()) return x;
    m_values[m_next] = x;
    m_next = (m_next + 1) % m_window;
    if (m_filled < m_window) ++m_filled;
    // Summed afresh, oldest first: the mean depends on the values in the window alone, not on
    // the rounding of those that left it.
    double sum = 0.0;
    // m_next is the slot after the newest value. With window 3 and pushes 1, 2, 3, 4 it is 1, and
    // slots 1, 2, 0 give (2 + 3 + 4) / 3 = 3.
    for (std::uint32_t i = m_window - m_filled; i < m_window; ++i) sum += m_values[(m_next + i) % m_window];
    return sum / m_filled;
}

void BitCount::add(std::uint16_t word) {
    ++m_words;
    m_zeroBits += 16u - static_cast<std::uint32_t>(std::popcount(word));
}

double BitCount::getRatio(std::uint32_t divisor) {
    double r = m_zeroBits;
    if (m_words > 0) r /= m_words;
    m_words = 0;
    m_zeroBits = 0;
    if (divisor > 0) r /= divisor;
    return r;
}

bool ZynResultModelCalculatorJXActivity::calculate(JXWorkingRecord& w, NamedValueList& row,
                                                    MovingAverage* average) const {
    const double minutes = w.ticks / 1000.0 / 60.0;
    // A zero fish count or duration skips its division. 600 counts, 5 fish and 120000 ticks give
    // 600 / 5 / 2 = 60.
    auto normalise = [&](double value) {
        if (w.fishcnt > 0) value /= w.fishcnt;
        if (minutes > 0) value /= minutes;
        return value;
    };
    double total = 0.0;
    for (int r = 0; r < 8; ++r) {
        double sum = 0.0;
        for (int j = 0; j < 8; ++j) sum += w.lb[8 * r + j];
        total += sum;
        w.rows[r] = normalise(sum);
    }
    w.activity = normalise(total);
    w.specificActivity = w.activity * w.toprowcoverage;
    if (average) w.specificActivity = average->push(w.specificActivity);
    row.emplace_back("activity", Variant(w.activity));
    row.emplace_back("specificactivity", Variant(w.specificActivity));
    for (int r = 0; r < 8; ++r) row.emplace_back("row" + std::to_string(r), Variant(w.rows[r]));
    return true;
}
