#pragma once
// The small panel of the fish-tank control: link state and unit (with a busy database and the
// periods refused by it), run mode, temperature, flow rate, heating, the minute of the running
// period, the stored and waiting periods, the last counts of the grid, and Start / Stop. It
// reaches the control only through the control's handle, so a panel that outlives its control
// does nothing. Closing hides it.

#include <QDialog>
#include <memory>

#include "fishtank/JXControl.h"

class QLabel;
class QPushButton;

class JXControlWindow : public QDialog, public JXControlClientInterface {
public:
    JXControlWindow(QWidget* parent, JXControl& owner);
    void updateFromControl() override;
    void onStateChanged(const JXMonitorState& state) override;
    // The control, or null once it is gone.
    JXControl* control() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::weak_ptr<JXControl*> m_control;
    QLabel* m_status;
    QLabel* m_mode;
    QLabel* m_values;
    QLabel* m_periods;
    QLabel* m_grid;
    QPushButton* m_start;
    QPushButton* m_stop;
};

JXControl::Window makeJXControlWindow(QWidget* parent, JXControl& owner);
