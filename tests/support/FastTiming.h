#pragma once
// Pauses for tests that run an instrument's timing faster: a pause of `ms` taken `Factor`
// times as fast (the block transfers' and serial lines' pause knobs take these).

#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

template <unsigned Factor>
void fasterPause(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000u / Factor));
}

// The serial line's 3 ms pause after each transfer taken `Factor` times as fast.
template <unsigned Factor>
void fasterLinePause() {
    fasterPause<Factor>(3);
}

}  // namespace testsupport
