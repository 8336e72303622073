#pragma once
// The QApplication of the probe tests (offscreen), and waiting on the event loop.

#include "support/QtTestApp.h"

inline void ensureQtApp() { testsupport::ensureQtApp("test_probe"); }
using testsupport::spinUntil;
