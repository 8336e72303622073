/*
 * Reads the system clocks in milliseconds and holds the two process-wide paces. The setters clamp
 * a pace before storing it, so readers never see 0 and may divide by it.
 */
#include "platform/Tick.h"
#include "platform/TestPace.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <ctime>

namespace platform {
std::uint32_t tickCount() {
    // The monotonic clock does not jump when the system time is set.
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
    // Keeps the low 32 bits, so the count wraps after about 49.7 days.
    return static_cast<std::uint32_t>(ms);
}

std::uint64_t wallClockMillis() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
}

namespace {
std::atomic<std::uint32_t> g_testPace{1};
std::atomic<std::uint32_t> g_heldFilePace{1};
}  // namespace

std::uint32_t testPace() { return g_testPace.load(std::memory_order_relaxed); }

void setTestPace(std::uint32_t pace) { g_testPace.store(std::clamp<std::uint32_t>(pace, 1, kMostTestPace)); }

std::uint32_t heldFilePace() { return g_heldFilePace.load(std::memory_order_relaxed); }

void setHeldFilePace(std::uint32_t pace) {
    g_heldFilePace.store(std::clamp<std::uint32_t>(pace, 1, kMostHeldFilePace));
}

// Whole division: at pace 20, 50 ms gives 2, while 10 ms gives 0 and is raised to 1.
int heldFileWaitMs(int ms) { return std::max(1, ms / static_cast<int>(heldFilePace())); }

std::optional<std::uint32_t> paceFromText(std::string_view text, std::uint32_t most) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first non-digit, so "12a" leaves ptr before end; a number beyond 32
    // bits sets ec.
    if (text.empty() || ec != std::errc{} || ptr != end || value < 1 || value > most) return std::nullopt;
    return value;
}
}  // namespace platform
