#pragma once
// The monitor toolbar: one stop button whose picture follows the run mode, the start button,
// and in place of the two placeholder buttons the status text (the run mode) over the progress
// button (red bar: heating duty; marker: the position in the current minute). It is the
// progress display the control feeds on every tick.

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include "devices/frame/DeviceControlInterfaces.h"
#include "fishtank/JXDialogModels.h"

class QLabel;
class QToolBar;
class QWidget;

// The owner-drawn bar: white, a red bar from the left, a 2-pixel marker line.
class ProgressButton : public QPushButton {
public:
    explicit ProgressButton(QWidget* parent);
    void setProgress(int n);           // the marker in percent; negative: none
    void setSecondaryProgress(int n);  // the bar in percent, 0 to 100
    int marker() const { return m_marker; }
    int bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_marker = -1;
    int m_bar = 0;
};

class JXToolbar : public QObject, public CActiveDeviceObserverInterface {
public:
    // Takes over the toolbar's placeholders 33637 and 33638; the toolbar owns it.
    explicit JXToolbar(QToolBar& bar);
    ~JXToolbar() override;
    FortschrittsanzeigeInterface* getProgressDisplay() { return &m_progress; }
    void setActiveDeviceInterface(CActiveDeviceInterface* active);
    void activeDeviceChanged() override;
    // The main window goes before its toolbars: the toolbar stops observing it.
    void activeDeviceServiceEnds() override { m_active = nullptr; }
    int buttonMode() const { return m_buttonMode; }
    QLabel* statusText() const { return m_status; }
    ProgressButton* progressButton() const { return m_button; }
    // The toolbar's JXToolbar, or null.
    static JXToolbar* of(QToolBar* bar);

private:
    void showStopButton();
    void refresh();

    QToolBar& m_bar;
    JXProgressModel m_progress;
    int m_buttonMode = -1;
    CActiveDeviceInterface* m_active = nullptr;
    QLabel* m_status = nullptr;
    ProgressButton* m_button = nullptr;
};
