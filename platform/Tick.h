#pragma once
// Millisecond counters in place of the Windows tick count.

#include <cstdint>

namespace platform {
// Milliseconds since an arbitrary start, wrapping at 2^32 like the Windows tick counter.
std::uint32_t tickCount();
// Milliseconds of the wall clock (for time stamps that must agree with the seconds).
std::uint64_t wallClockMillis();
// Elapsed ticks from `start` to `now`, correct across one wrap.
inline std::uint32_t ticksSince(std::uint32_t start, std::uint32_t now) { return now - start; }
}  // namespace platform
