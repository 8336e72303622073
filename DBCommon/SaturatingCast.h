#pragma once
// A double from a setting, a file or an instrument turned into an integer type: toward zero,
// held within the type's range, and 0 for not-a-number (a plain cast of such values is
// undefined).

#include <cmath>
#include <limits>

template <class Int>
Int saturatingCast(double x) {
    using Limits = std::numeric_limits<Int>;
    if (std::isnan(x)) return 0;
    if (x <= static_cast<double>(Limits::min())) return Limits::min();
    if (x >= static_cast<double>(Limits::max())) return Limits::max();
    return static_cast<Int>(x);
}
