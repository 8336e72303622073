/*
 * Adapts a QWidget to the window interface of the device frame and owns it, though the widget may
 * also be destroyed first by its Qt parent. The QPointer turns null in that case, so the methods
 * check it and the destructor's delete does nothing.
 */
#include "devices/kit/ui/DeviceWindow.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>


namespace {

class DeviceWindow : public CDeviceWindowInterface {
public:
    explicit DeviceWindow(QWidget* window) : m_window(window) {}
    ~DeviceWindow() override { delete m_window.data(); }

    QWidget* widget() const override { return m_window; }
    bool isVisible() const override { return m_window && m_window->isVisible(); }
    void hide() override {
        if (m_window) m_window->hide();
    }
    void bringToFront() override {
        if (!m_window) return;
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    void handActivationToMainWindow(bool applicationFocus) override {
        // Activation is passed on only when this window is already hidden but still counts as the
        // active one; otherwise the focus would be taken from a window the user chose.
        if (!m_window || m_window->isVisible() || !m_window->isActiveWindow()) return;
        QWidget* main = m_window->parentWidget() ? m_window->parentWidget()->window() : nullptr;
        if (!main) return;
        // The window system is asked; the application's own focus may follow at once.
        main->activateWindow();
        if (applicationFocus) QApplication::setActiveWindow(main);
    }

private:
    QPointer<QWidget> m_window;
};

}  // namespace

std::unique_ptr<CDeviceWindowInterface> makeDeviceWindow(QWidget* window) {
    return std::make_unique<DeviceWindow>(window);
}
