#pragma once
// The clock a line's answer time-outs are counted on: the machine's tick count, and half a
// millisecond's sleep while nothing comes on a connection that cannot wait for its bytes.
// Tests hand in one whose time passes without waiting.

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Tick.h"

struct LineClock {
    // Milliseconds (null: the machine's tick count).
    std::uint32_t (*tick)() = nullptr;
    // Nothing came on the line: a moment passes (null: half a millisecond's sleep).
    void (*idle)() = nullptr;

    std::uint32_t now() const { return tick ? tick() : platform::tickCount(); }
    // The machine's own time: waiting on the line passes it.
    bool machine() const { return !tick && !idle; }
    void pause() const {
        if (idle) {
            idle();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
};
