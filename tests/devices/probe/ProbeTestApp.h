#pragma once
// The QApplication of the probe tests (offscreen), waiting on the event loop, and the fast
// clock of the simulated probe.

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/Tick.h"
#include "support/FastTiming.h"
#include "support/QtTestApp.h"

inline void ensureQtApp() { testsupport::ensureQtApp("test_probe"); }
using testsupport::spinUntil;

// The simulated probe on a clock twenty times as fast: its line pace and delays in a
// twentieth, while the panel keeps the real clock and its own time-outs.
inline std::uint32_t simulatorClock() { return platform::tickCount() * 20u; }
