#include "platform/Tick.h"
#include "platform/TestPace.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
std::uint32_t tickCount() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t wallClockMillis() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
}

std::uint32_t testPace() {
    static const std::uint32_t pace = [] {
        const char* text = std::getenv("QELPP_TEST_PACE");
        std::uint32_t value = 1;
        if (text) (void)std::from_chars(text, text + std::strlen(text), value);
        return value >= 2 && value <= 1000 ? value : 1u;
    }();
    return pace;
}

namespace {
// QELPP_HELD_FILE_PACE when it is a whole number from 2 to 20 (tests of the running program set
// it), else 1, until a test sets another.
std::uint32_t heldFilePaceAtStart() {
    const char* text = std::getenv("QELPP_HELD_FILE_PACE");
    std::uint32_t value = 1;
    if (text) (void)std::from_chars(text, text + std::strlen(text), value);
    return value >= 2 && value <= 20 ? value : 1u;
}
std::atomic<std::uint32_t> g_heldFilePace{heldFilePaceAtStart()};
}  // namespace

std::uint32_t heldFilePace() { return g_heldFilePace.load(std::memory_order_relaxed); }

void setHeldFilePace(std::uint32_t pace) { g_heldFilePace.store(std::clamp<std::uint32_t>(pace, 1, 20)); }

int heldFileWaitMs(int ms) { return std::max(1, ms / static_cast<int>(heldFilePace())); }
}  // namespace platform
