#pragma once
// The QApplication of the probe tests (offscreen), waiting on the event loop, and the fast
// clock of the simulated probe.

#include <cstdint>

#include "support/FastTiming.h"
#include "support/QtTestApp.h"

inline void ensureQtApp() { testsupport::ensureQtApp("test_probe"); }
using testsupport::spinUntil;

// The simulated probe on a clock a hundred times as fast: its line pace and delays in a
// hundredth, while the panel keeps the real clock and its own time-outs.
constexpr auto simulatorClock = &testsupport::fasterClock<100>;
