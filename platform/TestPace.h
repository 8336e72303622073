#pragma once
// A pace for the tests of the running program, and one for the waits for a held file. Both are
// 1 in the program unless a test sets them: in process through the setters, for the running
// program through its command-line options "--testpace=" and "--heldfilepace=".

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {
inline constexpr std::uint32_t kMostTestPace = 1000;
inline constexpr std::uint32_t kMostHeldFilePace = 20;

// How many times as fast the simulated probe and the automatic start's countdown run.
std::uint32_t testPace();
// Clamped to 1 ... kMostTestPace.
void setTestPace(std::uint32_t pace);

// How many times shorter the waits for a database file that another program holds run: a
// statement's busy timeout and how long the file counts as still held after it, the check of a
// file at its open, the result recorder's retries and its last try, a start's check of a held
// file. Tests of held files set more (at most kMostHeldFilePace) to wait through less.
std::uint32_t heldFilePace();
// Clamped to 1 ... kMostHeldFilePace.
void setHeldFilePace(std::uint32_t pace);
// `ms` at the held-file pace, at least 1.
int heldFileWaitMs(int ms);

// `text` as a pace: all of it digits, a number from 1 to `most`; nothing otherwise.
std::optional<std::uint32_t> paceFromText(std::string_view text, std::uint32_t most);
}  // namespace platform
