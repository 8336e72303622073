#pragma once
// The fish-tank monitor's dialogs: the start of a measurement (405), the IO test (403), the
// two-point calibrations (401 temperature, 402 flow rate) and the alarm window (404). Each shows
// its model; a model's change posts one refresh (command 316) that reads everything at once.
// Controls carry their ids as object names.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "fishtank/JXControl.h"
#include "fishtank/JXDialogModels.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/TwoPointCalibration.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QTimer;

class JXStartMeasurementDlg : public QDialog {
public:
    JXStartMeasurementDlg(QWidget* parent, JXStartMeasurementModel& model);
    // One tick of the one-second timer.
    void tick();
    // "OK": an entry that is not an unsigned number keeps the dialog open.
    void onOk();

private:
    JXStartMeasurementModel& m_model;
    QLineEdit* m_count;
    QCheckBox* m_newFish;
    QTimer* m_timer;
    bool m_updating = false;
};

class JXIOTestDlg : public QDialog, public JXIOTestClientInterface {
public:
    JXIOTestDlg(QWidget* parent, JXIOTestModel& model);
    ~JXIOTestDlg() override;
    void onModelChanged() override;
    // Command 316: every state text and the two numbers from the model.
    void refresh();
    int refreshes() const { return m_refreshes; }

private:
    JXIOTestModel& m_model;
    bool m_refreshPosted = false;
    int m_refreshes = 0;
    std::vector<QLabel*> m_states;
    QLabel* m_temperature;
    QLabel* m_flowRate;
};

class TwoPointCalibrationDlg : public QDialog, public TwoPointCalibrationClientInterface {
public:
    TwoPointCalibrationDlg(QWidget* parent, TwoPointCalibrationModel* model, int dialogId, unsigned warningId,
                           unsigned errorId);
    ~TwoPointCalibrationDlg() override;
    void onModelChanged() override;
    void refresh();
    // "Hold" of point 0 or 1.
    void hold(int index);
    void applyCalibration();

private:
    TwoPointCalibrationModel* m_model;
    unsigned m_warningId;
    unsigned m_errorId;
    bool m_refreshPosted = false;
    double m_points[2] = {0.0, 0.0};
    std::string m_message;
    bool m_applied = false;  // the message says what Apply took over, until the next Hold
    QLabel *m_offset, *m_gradient, *m_raw, *m_value, *m_newOffset, *m_newGradient, *m_messageLabel;
    QLineEdit* m_entries[2];
    QPushButton* m_apply;
};

// The alarm window: the alarm texts with their times; "OK" empties and hides it and tells the
// receiver.
class JXAlerter : public QDialog {
public:
    JXAlerter(QWidget* parent, std::function<void()> onAcknowledge);
    void addMessage(const std::string& text, double oleTime);
    void acknowledge();
    std::string plainText() const;

private:
    QTextEdit* m_text;
    std::function<void()> m_acknowledge;
};

// The dialogs of a control, with the main window as parent.
class JXDialogs : public JXDialogsInterface {
public:
    JXDialogs(QWidget* mainWindow, JXControl& control);
    ~JXDialogs() override;
    void runStartDialog(unsigned& fishCount, bool& newFish) override;
    void runIOTest(JXIOTestModel& model) override;
    void runCalibration(TwoPointCalibrationModel& model, int dialogId, unsigned warningId, unsigned errorId) override;
    void addAlarmMessage(const std::string& text, double time) override;
    void confirmAlarms() override;

private:
    QPointer<QWidget> m_mainWindow;
    std::weak_ptr<JXControl*> m_control;
    QPointer<JXAlerter> m_alerter;
};

std::unique_ptr<JXDialogsInterface> makeJXDialogs(QWidget* mainWindow, JXControl& control);
