#pragma once
// Whether a device's start finds its database held by another program: the start then reads
// no catalogue and imports no parameter set, each of which would wait the busy timeout.

#include <string>

// Another program (or writer) holds the file at `path` for writing, also after a short look
// again: a reader, or a write that ends at once, holds no start. Waits half a second at most.
bool databaseHeldAtStart(const std::string& path);
