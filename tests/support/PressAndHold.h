#pragma once
// A finger pressed on a widget and held still, as on a touch screen: the names of the actions
// of the popup menu it opened (the menu closed again), empty when none opened within the bound.
// The hold is made short (100 ms) for the whole test program.

#include <QApplication>
#include <QMenu>
#include <QPointingDevice>
#include <QTapAndHoldGesture>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "support/QtTestApp.h"

namespace testsupport {

// With `mouse` a mouse button is held instead, for as long as five holds.
inline std::vector<std::string> pressAndHoldMenu(QWidget& widget, QPoint at, bool mouse = false, int boundMs = kEventBoundMs) {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QTapAndHoldGesture::setTimeout(100);
    std::vector<std::string> names;
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || opened) return;
        opened = true;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) names.push_back(a->objectName().toStdString());
        }
        menu->close();
    });
    poll.start(10);
    if (mouse) {
        QTest::mousePress(&widget, Qt::LeftButton, {}, at);
        (void)spinUntil([&] { return opened; }, 500);
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, at);
    } else {
        QTest::touchEvent(&widget, screen).press(0, at, &widget);
        (void)spinUntil([&] { return opened; }, boundMs);
        QTest::touchEvent(&widget, screen).release(0, at, &widget);
    }
    QCoreApplication::processEvents();
    return names;
}

}  // namespace testsupport
