/*
 * Turns the data range of an axis into the range and tick distance to draw. scaleAxis first widens
 * an empty range, then sends a time axis through the step tables and a value axis through the
 * power-of-ten candidates. The time rule compares whole seconds but takes and returns days, and it
 * passes very long ranges on to the value rule.
 */
#include "views/graph/TickSpacing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

namespace graph {
namespace {

constexpr long long kLongSteps[] = {7776000, 5184000, 2592000, 604800, 432000, 172800, 129600, 86400, 43200,
                                    21600,   7200,    3600,    1800,   900,    600,    300,    120,    60};
// Spans of a minute or less tick in seconds.
constexpr long long kShortSteps[] = {30, 20, 15, 10, 5, 2, 1};

// The candidate below d whose interval count is nearest to six; ties to the smaller
// remainder, then to the earlier candidate. `fallback` when none lies below d.
long long pickStep(std::span<const long long> steps, long long d, long long fallback) {
    long long best = 0;
    long long bestDist = 0;
    long long bestRem = 0;
    for (long long step : steps) {
        if (step >= d) continue;
        // For an hour, d = 3600, step 600 gives six intervals and distance 0, so it beats 900 with
        // four and 1800 with two.
        long long dist = std::llabs(d / step - 6);
        long long rem = d % step;
        if (best == 0 || dist < bestDist || (dist == bestDist && rem < bestRem)) {
            best = step;
            bestDist = dist;
            bestRem = rem;
        }
    }
    return best ? best : fallback;
}

}  // namespace

AxisScale widenEmptyRange(double minimum, double maximum, bool timeAxis) {
    AxisScale s{minimum, maximum, 0.0};
    if (minimum != maximum) return s;
    if (timeAxis) {
        s.minimum = std::max(0.0, minimum - 1.0 / 48.0);
        s.maximum = maximum + 1.0 / 48.0;
    } else if (std::fabs(minimum) >= 0.5) {
        s.minimum = minimum - 0.5;
        s.maximum = maximum + 0.5;
    } else {
        s.maximum = minimum + 1.0;
    }
    return s;
}

AxisScale chooseValueTickSpacing(double lo, double hi) {
    AxisScale s{lo, hi, 0.0};
    if (!std::isfinite(lo) || !std::isfinite(hi)) return s;
    double span = std::fabs(hi - lo);
    // A direct call may pass an empty range, and log10(0) is not finite.
    if (span == 0.0) span = 1.0;
    double p = std::floor(std::log10(span));
    const double candidates[] = {std::pow(10.0, p),       2 * std::pow(10.0, p),     5 * std::pow(10.0, p),
                                 std::pow(10.0, p - 1.0), 2 * std::pow(10.0, p - 1.0), 5 * std::pow(10.0, p - 1.0)};
    double best = 0.0;
    double bestScore = 0.0;
    for (double c : candidates) {
        // Intervals are counted after snapping outwards: 0 to 7 with step 2 becomes 0 to 8, four
        // intervals and score 1, which beats step 1 with seven.
        double count = std::fabs(c * std::ceil(hi / c) - c * std::floor(lo / c)) / c;
        double score = std::fabs(count - 5.0);
        if (best == 0.0 || score < bestScore) {
            best = c;
            bestScore = score;
        }
    }
    s.spacing = best;
    s.minimum = best * std::floor(lo / best);
    s.maximum = best * std::ceil(hi / best);
    return s;
}

AxisScale chooseTimeTickSpacing(double minimum, double maximum) {
    double seconds = (maximum - minimum) * 86400.0;
    // The negated comparison also catches not-a-number. Such a range counts as 60 seconds, and as
    // no long step is smaller, it gets the 90-day fallback.
    bool inverted = !(maximum >= minimum) || !std::isfinite(seconds);
    // The cap keeps the rounded value within long long.
    long long d = inverted ? 60 : std::llround(std::min(seconds, 1e15));
    long long step = 0;
    if (!inverted && d <= 60) {
        // Without its own candidates a span this short got the 90-day step: no ticks at all.
        step = pickStep(kShortSteps, std::max(d, 1LL), 1);
    } else {
        if (d < 60) d = 60;
        step = pickStep(kLongSteps, d, kLongSteps[0]);
    }
    // Integer division: the value rule takes over from eleven whole 90-day steps, 990 days.
    if (d / step > 10) return chooseValueTickSpacing(minimum, maximum);
    return {minimum, maximum, static_cast<double>(step) / 86400.0};
}

AxisScale scaleAxis(double minimum, double maximum, bool timeAxis) {
    AxisScale w = widenEmptyRange(minimum, maximum, timeAxis);
    return timeAxis ? chooseTimeTickSpacing(w.minimum, w.maximum) : chooseValueTickSpacing(w.minimum, w.maximum);
}

}  // namespace graph
