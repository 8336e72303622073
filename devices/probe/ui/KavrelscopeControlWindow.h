#pragma once
// The window of the probe panel: the main page's controls (port, status, battery, clock,
// data sets, measurement options and the transfer buttons), each named by its control id.
// It shows the page model and hands the user's actions to it; it also answers the page's
// dialogs (comment entry, parameter dump files, warm-up window). F5 and F6 start and stop;
// closing hides it through the main window (command 104).

#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>

#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/KavrelscopeControlCalib.h"
#include "devices/probe/KavrelscopeControlMain.h"

class CParamUtility;
class CWarmupWindow;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimer;
class QWidget;

class CKavrelscopeControlWindow : public QDialog,
                                  public CKavrelscopeMainPageClientInterface,
                                  public CKavrelscopeCalibPageClientInterface {
public:
    CKavrelscopeControlWindow(QWidget* parent, unsigned captionId, CKavrelscopeControl* panel);
    ~CKavrelscopeControlWindow() override;

    // --- CKavrelscopeMainPageClientInterface --------------------------------------------------
    void updateFromModel() override;
    bool runAirpressureDialog(CLegacyConnectionAdapterInterface& adapter, double& airpressure) override;
    void runSetDeviceTime(CLegacyConnectionAdapterInterface& adapter) override;
    bool runCommentDialog(DBConnection* database, const std::string& unitType,
                          std::vector<ProbeCommentField>& fields) override;
    bool runParameterEditor(KVFParameterModel& model, int accessLevel) override;
    std::string askDumpFile(bool forSaving) override;
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility) override;
    void showWarmupWindow(bool show, bool sendResults, bool storeResults) override;
    void showParamUtility(bool show) override;
    void setWaitCursor(bool on) override;

    // --- CKavrelscopeCalibPageClientInterface -------------------------------------------------
    void runSensorCalibration(CLegacyConnectionAdapterInterface& adapter) override;
    void runTemperatureCalibration(CLegacyConnectionAdapterInterface& adapter) override;
    void runTransmissionCalibration(CLegacyConnectionAdapterInterface& adapter) override;
    bool runOffsetCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model, int templateId,
                              int waterType) override;
    int runFingerprintCalibration(CLegacyConnectionAdapterInterface& adapter, KVFParameterModel& model, int templateId,
                                  KVFFingerCalibModel::StoreLine store) override;
    int runCorrectionCalibration(KVFParameterModel& model, KVFParameterModel* factory, int templateId) override;
    std::unique_ptr<CTransferWindowInterface> openCalibrationTransferWindow(bool cancelable) override;
    void keepMainWindowActive() override;

    // Shows page 0 (main) or 1 (calibrations).
    void showPage(int page);
    // The calibration page's buttons follow its model.
    void updateCalibrationPage();
    CParamUtility* paramUtility() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CKavrelscopeControlMain* page() const;
    CKavrelscopeControlCalib* calibrationPage() const;
    // The page's button or check box `id` with text `text` of the main page's dialog.
    QAbstractButton* addButton(QWidget* parent, int id, std::uint32_t text);
    QWidget* buildConnectionGroup();
    QWidget* buildMeasurementGroup();
    QWidget* buildImportGroup();
    QWidget* buildClockGroup();
    QWidget* buildCalibrationPage();
    QWidget* dialogParent() { return parentWidget() ? parentWidget() : this; }

    CKavrelscopeControl* m_panel;
    std::map<int, QWidget*> m_controls;
    std::map<int, QWidget*> m_calibrationButtons;
    QTabWidget* m_tabs = nullptr;
    QTimer* m_calibrationTimer = nullptr;
    QComboBox* m_port = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_startNotice = nullptr;  // below the tabs: why a start did not go ahead
    QLineEdit* m_battery = nullptr;
    QLineEdit* m_clock = nullptr;
    QLabel* m_datasets = nullptr;
    QLabel* m_airpressure = nullptr;
    CWarmupWindow* m_warmup = nullptr;
    QPointer<CParamUtility> m_paramUtility;
    bool m_updating = false;
};

// The panel's window, as CKavrelscopeControl::WindowFactory hands it to the panel.
CKavrelscopeControl::Window makeKavrelscopeControlWindow(QWidget* parent, unsigned captionId,
                                                         CKavrelscopeControl& panel);
