#pragma once
// The window of the online analyser control: its status (connection, unit, step), and the
// parent of its dialogs: the cleaning and pump tests (modal), the hardware error window and
// the activity notice and the alert window (modeless, made once and shown again; the alert
// window keeps every message).

#include <QPointer>
#include <QWidget>

#include "devices/online/YXOControl.h"

class QLabel;
class QPlainTextEdit;
class CHardwareError;
class CParamUtility;
class CSkipActivityForced;

class YXOControlWindow : public QWidget, public COnlineControlClientInterface {
public:
    YXOControlWindow(QWidget* parent, YXOControl* control);
    ~YXOControlWindow() override;

    void runCleaningTest(CCleaningDeviceInterface* unit) override;
    void runPumpTest(CPumpDeviceInterface* pump) override;
    void showHardwareError(std::uint32_t textId) override;
    void showSkipActivity() override;
    void stateChanged() override;
    bool runCommentDialog(DBConnection* database, std::vector<CommentEntry>& fields) override;
    void showAlert(const std::string& text) override;
    int runCalibration(const OnlineCalibration& calibration) override;
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility) override;
    void showParamUtility(bool show) override;
    std::string askDumpFile(bool forSaving) override;

    QWidget* alerts() const { return m_alerts.data(); }
    CParamUtility* paramUtility() const;

private:
    YXOControl* m_control;
    QLabel* m_status = nullptr;
    QPointer<CHardwareError> m_hardwareError;
    QPointer<CSkipActivityForced> m_skipActivity;
    QPointer<QWidget> m_alerts;
    QPlainTextEdit* m_alertText = nullptr;
    QPointer<CParamUtility> m_paramUtility;
};

// The control's window, as YXOControl::WindowFactory hands it to the control.
YXOControl::Window makeYXOControlWindow(QWidget* parent, YXOControl& control);
