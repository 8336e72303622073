#pragma once
// One QApplication for the widget tests of this binary (offscreen unless told otherwise).

#include <QApplication>
#include <cstdlib>

inline void ensureQtApp() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_services";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
