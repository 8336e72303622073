#pragma once
// The IO modules' pauses for the IO manager's tests: the simulated relays switch as soon as a
// command is in, so the driver waits for the answer itself (longer than the module's own time,
// for a loaded machine) rather than pausing first. The outputs keep their pause (trimming and
// calibrating read no answer: the pause lets it pass before the next command), and silent
// addresses their full time.

#include "devices/kit/io/ADAM4000.h"

namespace testsupport {

inline CADAM4000::Timing briskModuleTiming(int answerTimeout = 200) {
    CADAM4000::Timing timing;
    timing.doutPause = 1;
    timing.identifyStep = 2;
    timing.answerTimeout = answerTimeout;
    return timing;
}

}  // namespace testsupport
