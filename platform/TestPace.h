#pragma once
// A pace for the tests of the running program, and one for the waits for a held file.

#include <cstdint>

namespace platform {
// How many times as fast the simulated probe and the automatic start's countdown run:
// QELPP_TEST_PACE when it is a whole number from 2 to 1000 (the tests of the running program set
// it), else 1.
std::uint32_t testPace();

// How many times shorter the waits for a database file that another program holds run: a
// statement's busy timeout and how long the file counts as still held after it, the check of a
// file at its open, the result recorder's retries and its last try, a start's check of a held
// file. 1 in the program (QELPP_HELD_FILE_PACE, from 2 to 20, for the tests of the running
// program); tests of held files set more (at most 20) to wait through less.
std::uint32_t heldFilePace();
void setHeldFilePace(std::uint32_t pace);
// `ms` at the held-file pace, at least 1.
int heldFileWaitMs(int ms);
}  // namespace platform
