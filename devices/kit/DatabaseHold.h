#pragma once
// Whether a device's start finds its database held by another program: the start then reads
// no catalogue and imports no parameter set, each of which would wait the busy timeout.

#include <string>

// How long a start waits for another program's writes to end before it tells the file busy (at
// the held-file pace, platform::heldFilePace).
inline constexpr int kHeldAtStartWaitMs = 500;

// Another program (or writer) holds the file at `path` for writing for kHeldAtStartWaitMs: a
// reader, or writes that end at once (another program storing its results), hold no start.
bool databaseHeldAtStart(const std::string& path);
