#pragma once
// A device control's window as the control sees it, without widgets: the family's ui library
// makes the widget and hands it in behind this interface (makeDeviceWindow, devices/kit/ui).
// Destroying the object destroys the window, unless it is gone already.

class QWidget;

class CDeviceWindowInterface {
public:
    CDeviceWindowInterface() = default;
    virtual ~CDeviceWindowInterface() = default;
    CDeviceWindowInterface(const CDeviceWindowInterface&) = delete;
    CDeviceWindowInterface& operator=(const CDeviceWindowInterface&) = delete;

    // The widget the main frame shows; null once it is gone.
    virtual QWidget* widget() const = 0;
    virtual bool isVisible() const = 0;
    virtual void hide() = 0;
    // Shown at its normal size, raised and activated.
    virtual void bringToFront() = 0;
    // A hidden window that still holds the activation hands it to the main window; with
    // `applicationFocus` the application's own focus follows at once.
    virtual void handActivationToMainWindow(bool applicationFocus) = 0;
};
