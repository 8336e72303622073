#pragma once
// The air-pressure dialog (189) over CKVFAirpressureModel.

#include <QDialog>

#include "devices/probe/AirpressureCalibration.h"

class QLabel;
class QLineEdit;
class QTimer;

class CKVFAirpressureCalibration : public QDialog {
public:
    CKVFAirpressureCalibration(QWidget* parent, CLegacyConnectionAdapterInterface* adapter, bool decimalComma);
    CKVFAirpressureModel& model() { return m_model; }
    // One 500 ms reading.
    void tick();

protected:
    void accept() override;
    void reject() override;

private:
    CKVFAirpressureModel m_model;
    QLabel* m_caption;
    QLineEdit* m_value;
    QTimer* m_timer;
};

// Runs the dialog modally and restores the probe's parameter 39 afterwards; the result and,
// after OK, the applied pressure in mbar.
int runAirpressureDialog(QWidget* parent, CLegacyConnectionAdapterInterface& adapter, double& airpressure);
