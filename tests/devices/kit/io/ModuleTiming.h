#pragma once
// The IO modules' pauses for the IO manager's tests: the simulated relays switch as soon as a
// command is in, so the driver waits for the answer itself (as long as a loaded machine may hold
// the simulator: the wait ends with the answer) rather than pausing first. The outputs keep their
// pause (trimming and calibrating read no answer: the pause lets it pass before the next
// command), and silent addresses their full time.

#include <chrono>
#include <string>

#include "devices/kit/io/ADAM4000.h"
#include "devices/kit/io/IOManager.h"
#include "support/EventBound.h"

namespace testsupport {

inline CADAM4000::Timing briskModuleTiming(int answerTimeout = kEventBoundMs) {
    CADAM4000::Timing timing;
    timing.doutPause = 1;
    timing.identifyStep = 2;
    timing.answerTimeout = answerTimeout;
    return timing;
}

// For a driver test of modules that answer: every wait for an answer lasts until the answer is
// complete, however long a loaded machine holds the simulator (a real module answers at once);
// the pauses keep the module's own times.
inline CADAM4000::Timing answeringModuleTiming() {
    CADAM4000::Timing timing;
    timing.identifyBudget = 20000;
    timing.answerTimeout = 20000;
    return timing;
}

// Runs `connect` until the IO manager has found `aout` analogue and `dout` relay channels, at
// most `boundMs`. Each address without a module costs the identification's whole time, so that
// time stays short; the simulator answers from a thread of its own behind socat, which a loaded
// machine may hold past it where a real module answers at once: each connect starts afresh.
template <typename Connect>
bool connectUntilFound(CIOManager& io, unsigned aout, unsigned dout, int boundMs, Connect connect) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
        if (connect() && io.getAOutCount() == aout && io.getDOutCount() == dout) return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Connects the IO manager to the port of the simulated modules (see connectUntilFound).
inline bool connectModules(CIOManager& io, const std::string& port, unsigned aout, unsigned dout,
                           int boundMs = kEventBoundMs) {
    return connectUntilFound(io, aout, dout, boundMs, [&] { return io.connect(port, false); });
}

// Connects the MCU port after the IO port (see connectUntilFound). The MCU port's connect scans
// the IO port it found again and forgets it when its modules were held past their time, so each
// attempt starts at the IO port.
inline bool connectBothPorts(CIOManager& io, const std::string& ioPort, const std::string& mcuPort, unsigned aout,
                             unsigned dout, int boundMs = kEventBoundMs) {
    return connectUntilFound(io, aout, dout, boundMs,
                             [&] { return io.connect(ioPort, false) && io.connect(mcuPort, true); });
}

}  // namespace testsupport
