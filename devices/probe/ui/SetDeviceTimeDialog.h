#pragma once
// The probe-clock dialog (253) over CSetDeviceTimeModel: the probe's and the PC's clock, and
// "Synchronize" or "Ignore".

#include <QDialog>

#include "devices/probe/SetDeviceTime.h"

class QLabel;
class QTimer;

class CSetDeviceTime : public QDialog {
public:
    CSetDeviceTime(QWidget* parent, CLegacyConnectionAdapterInterface* adapter);
    CSetDeviceTimeModel& model() { return m_model; }
    void tick();

protected:
    void accept() override;

private:
    CSetDeviceTimeModel m_model;
    QLabel* m_pc;
    QLabel* m_device;
    QTimer* m_timer;
};
