#pragma once
// One QApplication for the widget tests of this binary (offscreen unless told otherwise).

#include "support/QtTestApp.h"

inline void ensureQtApp() { testsupport::ensureQtApp("test_services"); }
