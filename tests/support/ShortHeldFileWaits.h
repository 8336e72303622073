#pragma once
// The waits for a database file another program holds (busy timeout, the recorder's retries and
// last try, a start's check), shortened while a fixture holds one of these: its tests wait
// through the same steps in less time.

#include <cstdint>

#include "platform/TestPace.h"

namespace testsupport {

class ShortHeldFileWaits {
public:
    explicit ShortHeldFileWaits(std::uint32_t pace = 5) { platform::setHeldFilePace(pace); }
    ~ShortHeldFileWaits() { platform::setHeldFilePace(1); }
    ShortHeldFileWaits(const ShortHeldFileWaits&) = delete;
    ShortHeldFileWaits& operator=(const ShortHeldFileWaits&) = delete;
};

}  // namespace testsupport
