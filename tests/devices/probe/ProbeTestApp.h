#pragma once
// The QApplication of the probe tests (offscreen), waiting on the event loop, the fast clock of
// the simulated probe, and the end of the services a panel test used.

#include <cstdint>

#include "DBCommon/Logger.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/FastTiming.h"
#include "support/QtTestApp.h"

inline void ensureQtApp() { testsupport::ensureQtApp("test_probe"); }
using testsupport::spinUntil;

// The simulated probe on a clock a hundred times as fast: its line pace and delays in a
// hundredth, while the panel keeps the real clock and its own time-outs.
constexpr auto simulatorClock = &testsupport::fasterClock<100>;

// The settings, texts, log and folders a panel test used, ended for the next test.
inline void endPanelServices() {
    ZynParameterPool::destroyInstance();
    ZynLanguageFormatter::destroyInstance();
    LoggerInterface::destroyInstance();
    resetApplicationDirs();
}
