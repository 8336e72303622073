#pragma once
// The IO modules' pauses for the IO manager's tests: the simulated modules answer as soon as
// a command is in, so the driver waits for the answer itself (longer than the module's own
// time, for a loaded machine) rather than pausing first. Silent addresses keep their full time.

#include "devices/online/io/ADAM4000.h"

namespace testsupport {

inline CADAM4000::Timing briskModuleTiming(int answerTimeout = 200) {
    CADAM4000::Timing timing;
    timing.aoutPause = 1;
    timing.doutPause = 1;
    timing.identifyStep = 2;
    timing.answerTimeout = answerTimeout;
    return timing;
}

}  // namespace testsupport
