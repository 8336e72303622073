#pragma once
// A device control's window behind the frame's CDeviceWindowInterface: what the families' window
// makers hand their controls.

#include <memory>

#include "devices/frame/DeviceWindowInterface.h"

// Owns `window` (null: no window); the main window is the window of its parent.
std::unique_ptr<CDeviceWindowInterface> makeDeviceWindow(QWidget* window);
