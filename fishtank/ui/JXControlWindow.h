#pragma once
// The small panel of the fish-tank control: link state and unit, run mode, temperature, flow
// rate, heating, the minute of the running period, the stored and waiting periods, the last
// counts of the grid, the alarm messages with "OK", and Start / Stop. It reaches the control
// only through the control's handle, so a panel that outlives its control does nothing.
// Closing hides it.

#include <QDialog>
#include <memory>

#include "fishtank/JXControl.h"

class QLabel;
class QListWidget;
class QPushButton;

class JXControlWindow : public QDialog, public JXControlClientInterface {
public:
    JXControlWindow(QWidget* parent, JXControl& owner);
    void updateFromControl() override;
    void onStateChanged(const JXMonitorState& state) override;
    void addAlarmMessage(const std::string& text, double time) override;
    // The control, or null once it is gone.
    JXControl* control() const;
    QListWidget* alarms() const { return m_alarms; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::weak_ptr<JXControl*> m_control;
    QLabel* m_status;
    QLabel* m_mode;
    QLabel* m_values;
    QLabel* m_periods;
    QLabel* m_grid;
    QListWidget* m_alarms;
    QPushButton* m_start;
    QPushButton* m_stop;
};

JXControl::Window makeJXControlWindow(QWidget* parent, JXControl& owner);
