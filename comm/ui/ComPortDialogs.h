#pragma once
// The dialogs 244 "Connect COM port" and 356 "Device Search" over their models; a 100 ms
// timer drives the search. Controls carry their ids as object names.

#include <QDialog>
#include <memory>
#include <string>

#include "comm/ComPortDialogModels.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class CConnectComport : public QDialog {
public:
    CConnectComport(QWidget* parent, CZynSearchDeviceInterface* search);
    ~CConnectComport() override;
    CConnectComportModel& model() { return m_model; }

private:
    void onTimer();
    void OnSelchangePort(int index);
    void OnSearchDevice();
    void updateControls();

    CConnectComportModel m_model;
    QComboBox* m_port;
    QPushButton* m_search;
    QLabel* m_status;
    QTimer* m_timer;
};

class CSearchComport : public QDialog {
public:
    CSearchComport(QWidget* parent, CZynSearchDeviceInterface* search);
    ~CSearchComport() override;
    std::string getFoundPort() const { return m_model.getFoundPort(); }
    CSearchComportModel& model() { return m_model; }

private:
    void onTimer();
    void updateControls();

    CSearchComportModel m_model;
    QLineEdit* m_port;
    QLabel* m_status;
    QTimer* m_timer;
};
