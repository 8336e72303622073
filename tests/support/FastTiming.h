#pragma once
// Clocks and pauses for tests that run an instrument's timing faster: the program's clock, or a
// pause of `ms`, taken `Factor` times as fast (for the controls' clock and pause knobs).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "comm/LineClock.h"
#include "platform/Tick.h"

namespace testsupport {

template <unsigned Factor>
std::uint32_t fasterClock() {
    return platform::tickCount() * Factor;
}

template <unsigned Factor>
void fasterPause(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000u / Factor));
}

// The serial line's 3 ms pause after each transfer taken `Factor` times as fast.
template <unsigned Factor>
void fasterLinePause() {
    fasterPause<Factor>(3);
}

// The line's real clock whose idle looks pause a tenth of a millisecond, not half or a whole
// one: an answer on a pseudo-terminal or of a simulation is taken as soon as it is there,
// while every time-out keeps real time.
inline LineClock briskLineClock() {
    return LineClock{&platform::tickCount, [] { std::this_thread::sleep_for(std::chrono::microseconds(100)); }};
}

// The program's clock, which the test puts forward: a wait of the program (an interval, a
// silence, a time-out) passes at once, while the line and the event loop keep real time.
// `Tag` gives a test its own clock; between the steps it runs `Factor` times as fast.
template <typename Tag = void, unsigned Factor = 1>
struct ShiftedClock {
    static std::uint32_t now() { return platform::tickCount() * Factor + shift().load(); }
    static void advance(std::uint32_t ms) { shift() += ms; }

private:
    static std::atomic<std::uint32_t>& shift() {
        static std::atomic<std::uint32_t> ms{0};
        return ms;
    }
};

}  // namespace testsupport
