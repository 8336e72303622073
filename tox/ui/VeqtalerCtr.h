#pragma once
// "Veqtal Control" (dialog 364), the modeless window of the tox-test control: the sample tabs
// with the comment list of the selected sample (edited in place, earlier texts offered from
// the comment history), the result of the last measurement, the next step with Start, the
// algae volume to add and the Hmax line, the progress of the running measurement and the
// countdown to the next task, the results list of all tasks, and "Reset session",
// "Parameters" and "Hide". Every control is named by its id. It polls the model on a 100 ms
// timer and refreshes itself once per batch of model notifications.

#include <QDialog>
#include <QPointer>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/Fortschrittsanzeige.h"
#include "tox/control/VeqtalControl.h"
#include "tox/control/VeqtalerCtrLogic.h"

class KommentarComboBox;
class QLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTableWidget;
class QTextEdit;
class QTimer;
class QTreeWidget;

class VeqtalerCtr : public QDialog, public CVeqtalerCtrClientInterface, public FortschrittsanzeigeInterface {
public:
    static constexpr int kDialogId = 364;

    VeqtalerCtr(QWidget* parent, VeqtalControl& control);
    ~VeqtalerCtr() override;

    // --- CVeqtalerCtrClientInterface ------------------------------------------------------------
    void modelChanged() override;

    // --- FortschrittsanzeigeInterface -----------------------------------------------------------
    void setRange(unsigned upper, int lower) override;
    void setPos(int pos) override;
    void setStepText(int, unsigned, unsigned) override {}
    void setText(const std::string& text) override;
    void setStep(int) override {}
    void setTitle(const std::string&) override {}
    void stepBy(int) override {}
    void resetPos() override {}
    void setBusy(bool) override {}

    // The handlers (public for the tests, which drive them as the user's actions would).
    void OnTimer();
    void OnModelChanged();
    void OnStart();
    void resetSession();
    void OnParam();
    void OnClickListComments(int row, int column);
    void OnDblclkListComments(int row, int column);
    void OnReturnListComments();
    void OnSelchangeTab();
    bool refreshPending() const { return m_refreshPending; }
    KommentarComboBox* editor() const;
    int refreshCount() const { return m_refreshCount; }

protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CVeqtalerCtrModel* model() { return &m_control.model(); }
    void post(int command);
    void command(int id);
    void updateButtons();
    void showProcessErrors();
    void showValidationWarnings();
    void showSummaryWhenFinished();
    void autoConnect();
    // The window's parts, as the constructor lays them out.
    QLayout* buildSampleList();
    QWidget* buildLastResultGroup();
    QWidget* buildNextStepGroup();
    QWidget* buildRunningGroup();
    QWidget* buildResultsGroup();
    QLayout* buildButtonRow();
    void connectHandlers();
    // Comments.
    void initTabs();
    void addPlaceholderTab();
    int selectedSample() const;
    void refreshCommentList();
    void fitCommentColumns();
    void applyComments();
    void startCellEdit(int row, int column);
    void editText(int row);
    void editorClosed();
    void endEdit();
    // Results and status.
    void initResultColumns();
    void refreshResultList();
    void showLastResult();
    void showAlgaeVolume();
    void updateRunningDisplay();
    void showHmax();
    void setVolumeBold(bool bold);

    VeqtalControl& m_control;
    QTabBar* m_tabs;
    QTableWidget* m_comments;
    QLineEdit* m_resultType;
    QLineEdit* m_resultTime;
    QLineEdit* m_resultConc;
    QLineEdit* m_resultTrans;
    QLineEdit* m_resultGenty;
    QTextEdit* m_nextStep;
    QPushButton* m_start;
    QLabel* m_startReason;
    QLineEdit* m_hmax;
    QLineEdit* m_volume;
    QProgressBar* m_progress;
    QLabel* m_progressText;
    QLabel* m_countdown;
    QTreeWidget* m_results;
    QPushButton* m_reset;
    QPushButton* m_parameters;
    QTimer* m_timer;

    bool m_refreshPending = false;
    bool m_connectMessageArmed = true;
    bool m_fitColumnsPending = true;
    vqctr::StartLock m_startLock;
    bool m_startPressed = false;
    bool m_startEnabled = false;
    bool m_volumeHighlighted = false;
    bool m_summaryShown = false;
    int m_refreshCount = 0;
    std::vector<std::pair<int, int>> m_runningIncubations;  // result id, row
    std::set<int> m_revealedRows;
    int m_currentRow = -1;
    std::string m_lastNextStepText;
    // In-place editing.
    QPointer<KommentarComboBox> m_editor;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_lastClickedRow = -1;
    bool m_continueEditing = false;
    std::string m_pendingMessage;
};

// The control's window, as VeqtalControl::WindowFactory hands it to the control.
std::unique_ptr<CDeviceWindowInterface> makeVeqtalControlWindow(QWidget* parent, VeqtalControl& control);
