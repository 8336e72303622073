#pragma once
// A pace for the tests of the running program.

#include <cstdint>

namespace platform {
// How many times as fast the simulated probe and the automatic start's countdown run:
// QELPP_TEST_PACE when it is a whole number from 2 to 1000 (the tests of the running program set
// it), else 1.
std::uint32_t testPace();
}  // namespace platform
