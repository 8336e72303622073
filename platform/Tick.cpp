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

namespace {
// The environment's `name` when it is a whole number from 2 to `most`, else 1.
std::uint32_t paceFromEnvironment(const char* name, std::uint32_t most) {
    const char* text = std::getenv(name);
    std::uint32_t value = 1;
    if (text) (void)std::from_chars(text, text + std::strlen(text), value);
    return value >= 2 && value <= most ? value : 1u;
}

// Until a test sets another.
std::atomic<std::uint32_t> g_heldFilePace{paceFromEnvironment("QELPP_HELD_FILE_PACE", 20)};
}  // namespace

std::uint32_t testPace() {
    static const std::uint32_t pace = paceFromEnvironment("QELPP_TEST_PACE", 1000);
    return pace;
}

std::uint32_t heldFilePace() { return g_heldFilePace.load(std::memory_order_relaxed); }

void setHeldFilePace(std::uint32_t pace) { g_heldFilePace.store(std::clamp<std::uint32_t>(pace, 1, 20)); }

int heldFileWaitMs(int ms) { return std::max(1, ms / static_cast<int>(heldFilePace())); }
}  // namespace platform
