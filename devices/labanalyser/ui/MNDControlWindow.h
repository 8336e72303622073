#pragma once
// The window of the laboratory analyser control: the connection (port, "DEMO", status), the
// measurement (start, stop, phase and progress, the options, the records stored) with each
// control named by its id. It shows the measurement page and hands the user's actions to it;
// it also runs the comment entry before a measurement. F5 and F6 start and stop; closing
// hides it.

#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>

#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/MNDMainPage.h"

class CParamUtility;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;

class QPushButton;
class QTabWidget;

class MNDControlWindow : public QDialog, public MNDMainPageClientInterface, public MNDControlCalib::Client {
public:
    MNDControlWindow(QWidget* parent, unsigned captionId, MNDControl* control);
    ~MNDControlWindow() override;

    void updateFromModel() override;
    bool runCommentDialog(DBConnection* database, const std::string& unitType, std::vector<CommentEntry>& fields) override;
    bool runParameterEditor(KVFParameterModel& model, int accessLevel) override;
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility, bool cancelable) override;
    void showParamUtility(bool show) override;
    std::string askDumpFile(bool forSaving) override;
    CParamUtility* paramUtility() const;

    // --- the calibration page: the analyser's own fingerprint dialog ---
    bool hasDialog(int command) override;
    int runDialog(const MNDControlCalib::DialogRequest& request) override;
    void showMessage(const std::string& text) override;
    void buttonsChanged() override;
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool cancelable) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildConnectionGroup(QWidget* mainPage);
    QWidget* buildMeasurementGroup(QWidget* mainPage);
    QWidget* buildCalibrationPage();

    MNDControl* m_control;
    QComboBox* m_port = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_phase = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_stored = nullptr;
    QLabel* m_message = nullptr;
    std::map<int, QCheckBox*> m_options;
    QPushButton* m_edit = nullptr;
    QTabWidget* m_pages = nullptr;
    std::map<int, QPushButton*> m_calibrations;
    QPointer<CParamUtility> m_paramUtility;
};

// The control's window, as MNDControl::WindowFactory hands it to the control.
MNDControl::Window makeMNDControlWindow(QWidget* parent, unsigned captionId, MNDControl& control);
