#pragma once
// The device control of the fish-tank monitor ("jx"). It owns the link to the monitor (a serial
// line at 19200 baud, or the simulated monitor for "DEMO"), "jx.xml", the two alarms and the
// importer. One step per tick of its 100 ms timer: the periodic work (heating by pulse-width over
// the measuring period, signal lamps and relays, tank light, feeding), then one step of the state
// machine that identifies the monitor, polls its inputs and light barriers and, every full
// minute, reads and stores the counts of the measuring period through the one import road.
// Records that cannot be stored wait and are stored with the next period.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceWindow.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ReentryGuard.h"
#include "devices/frame/ResultRecorder.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXMonitor.h"
#include "fishtank/JXSettings.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class BitCount;
class FortschrittsanzeigeInterface;
class JXIOTestModel;
class TwoPointCalibrationModel;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class CZynKavrelscopeDevice;
class JXImporter;
class KVFParameterModel;
class MovingAverage;
class PIController;
class QObject;
class QTimer;
class QWidget;
class ZynDeviceSetting;

// The clocks a fish-tank control runs on: the tick counter, the local time as an OLE date and the
// wait of the feeding pulse (the real ones when empty). A control for tests may run without its
// timer and be stepped by nextStep.
struct JXClock {
    TickSource tick = nullptr;
    std::function<double()> now;
    std::function<void(unsigned ms)> sleep;
    bool runTimer = true;
    // The timer's period (0: the control's own; tests shorten it, its waits count milliseconds).
    int timerMs = 0;
};

class JXControl : public ZynModelSessionInterface,
                  public CZynMFCOnlineDeviceInterface,
                  public CZynSearchDeviceInterface,
                  public JXDeviceInterface,
                  public DeviceParametersRole,
                  public DeviceCalibrationsRole,
                  public DeviceTextResultsRole {
public:
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;
    enum RunMode : int { Standby = 1, Startup = 2, Run = 4, HardwareAlarm = 5 };
    static constexpr int kDemoMode = 33478;
    // "Fish-tank panel": shows the control's window.
    static constexpr int kShowPanel = 33683;
    static constexpr int kIOTest = 33673;
    static constexpr int kCalibrateTemperature = 33644;
    static constexpr int kCalibrateFlowRate = 33645;
    static constexpr int kStopCommand = 33335;
    static constexpr int kTimerMs = 100;

    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        JXControlClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, JXControl& control)>;

    using Clock = JXClock;

    JXControl(QWidget* parent, const WindowFactory& makeWindow, CZynOnlineDeviceObserverInterface* observer,
              CActiveDeviceInterface* activeDevice, PortListSource ports = {}, JXClock clock = JXClock());
    ~JXControl() override;
    JXControl(const JXControl&) = delete;
    JXControl& operator=(const JXControl&) = delete;

    void setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document);
    // The dialogs and the alarm window the control opens (none: nothing is shown).
    void setDialogs(std::unique_ptr<JXDialogsInterface> dialogs) { m_dialogs = std::move(dialogs); }
    // Where the live state goes (the online document's views) and the toolbar's progress display.
    void setObserverModel(std::function<JXObserverModelInterface*()> lookup) { m_observerModel = std::move(lookup); }
    void setProgressDisplay(std::function<FortschrittsanzeigeInterface*()> lookup) { m_progress = std::move(lookup); }
    // How the control reaches the main window (the shell hands it in); without it nothing is posted.
    void setMainWindowPost(std::function<bool(int command)> post) { m_post = std::move(post); }

    // --- ZynModelSessionInterface ----------------------------------------------------------
    std::string getSessionName() override { return m_dbPath; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- CZynOnlineDeviceInterface ---------------------------------------------------------
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int mode) override;
    DeviceParametersRole* parametersRole() override { return this; }
    DeviceCalibrationsRole* calibrationsRole() override { return this; }
    DeviceTextResultsRole* textResultsRole() override { return this; }
    // The monitor's parameter set read anew, with the settings of "jx.xml" beside it, for the
    // parameter manager's Online page; null unless in standby, connected and not lent already.
    // Polling pauses while the model is lent.
    CParameterManagerModel* getOnlineParameterManagerModel() override;
    // The edited settings are written to "jx.xml" and taken over; the monitor is identified
    // again. False, and nothing changed, for a model the control did not lend.
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override;
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;

    // --- CZynMFCOnlineDeviceInterface -----------------------------------------------------
    QWidget* getWindow() override { return m_window ? m_window->widget() : nullptr; }
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    bool startCalibration(int command) override;
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface --------------------------------------------------------
    const std::vector<std::string>* getPortList(bool rescan) override;
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface*) override { return true; }
    bool addConnectionClient(CZynSearchDeviceClientInterface*) override { return false; }
    void removeConnectionClient(CZynSearchDeviceClientInterface*) override {}
    bool isDeviceFound() override { return isConnected(-1); }
    std::string getSearchStatusText() override { return m_link.stateText(); }
    void closeSearchConnection() override;
    std::string getComPort() override { return m_portName; }
    void setComPort(const std::string& port) override;

    // --- JXDeviceInterface ------------------------------------------------------------------
    int getToolbarButtonMode() override;
    JXAlarmInterface* getAlarm(int kind) override;

    // --- the control's own work ---------------------------------------------------------------
    // One tick of the timer.
    void nextStep();
    // The user confirmed the alarms shown.
    void acknowledgeAlarms();
    int runMode() const { return m_runMode; }
    int step() const { return m_step; }
    DeviceLink& link() { return m_link; }
    const std::string& unitName() const { return m_link.unitName(); }
    double temperature() const { return m_temperature; }
    double flowRate() const { return m_flowRate; }
    bool inputsValid() const { return m_inputsValid; }
    double heatingDuty() const { return m_heatingDuty; }
    // The minute marker of the toolbar: the share of the current minute in percent.
    unsigned minuteMarker() const;
    std::string runModeText() const;
    const std::array<std::uint32_t, 64>& lastCounts() const { return m_lbCounts; }
    const std::array<std::uint16_t, 8>& rowWords() const { return m_lbRows; }
    std::size_t storedRecords() const { return m_storedRecords; }
    std::size_t waitingRecords() const { return m_pending.size(); }
    // The error code of the last record import that failed (0 none since the last success).
    int lastStoreError() const { return m_lastStoreError; }
    const JXSettingsValues& settingsValues() const { return m_values; }
    JXToxAlarm& toxAlarm() { return *m_toxAlarm; }
    JXHardwareAlarm& hardwareAlarm() { return *m_hardwareAlarm; }
    ZynDeviceSetting& settings() { return *m_settings; }
    bool applySettings();
    bool completeSettings(ParamSet map, bool force);
    bool saveRunMode();
    void setLbIgnoreMasks(const std::array<std::uint16_t, 8>& masks) { m_lbIgnoreMasks = masks; }
    ZynImportModelInterface* importModel() const;
    // A record for the next stored period's comment (the start of a new set of fish).
    void setPendingComment(const std::string& text) { m_pendingComment = text; }
    // The start dialog; its fish count and new set of fish are taken over.
    void runStartDialog();
    void calibrateTemperature();
    void calibrateFlowRate();
    bool saveCalibration();
    // The IO test, while it runs (the control's own outputs pause).
    JXIOTestModel* ioTestModel() const { return m_ioTestModel; }
    TwoPointCalibrationModel* calibrationModel() const {
        return m_temperatureCalibration ? m_temperatureCalibration : m_flowRateCalibration;
    }
    const std::string& pendingComment() const { return m_pendingComment; }
    // A window that follows the control: null once the control is gone.
    std::weak_ptr<JXControl*> handle() const { return m_self; }

private:
    void identifyStep();
    void pollingStep();
    void restartIdentification();
    void identifyAgain();
    void identified(std::uint32_t serial);
    void foreignInstrument();
    void lineLost();
    void closePeriod();
    bool send(const std::string& line);
    void readAnswers(const std::function<bool(const std::string&)>& take);
    void report(int state, const std::string& type = {}, const std::string& text = {});

    void setStandbyOutputs();
    void setRunModeOutputs();
    void resetAverages();
    void loadIgnoreMasks();
    void attachImportModel();

    void controlHeating(bool afterMeasurement);
    void updateSignalOutputs();
    void updateTankLight();
    bool controlFeeding();
    void parseInputs(const std::string& line);
    void updateHardwareAlarm();
    bool parseLightBarrierCounts(const std::string& text);
    bool parseLightBarrierState(const std::string& text);
    void storeMeasurement(bool inputsOnly);
    void storePending();
    bool writeParameterSet();
    bool importParameterSet(JXImporter& importer, ZynImportModelInterface& target);
    void reportToxAlarm();
    void reportHardwareAlarm();
    void notify(const JXMonitorState& state);
    void updateProgressDisplay();
    void runIOTest();
    bool outputsPaused() const { return m_ioTestModel != nullptr; }
    void update();
    bool postToMainWindow(int command);

    std::uint32_t tick() const { return m_clock.tick(); }
    double now() const { return m_clock.now(); }

    Clock m_clock;
    CZynOnlineDeviceObserverInterface* m_observer;
    CActiveDeviceInterface* m_activeDevice;
    std::shared_ptr<JXControl*> m_self;
    std::vector<std::string> m_portList;
    DeviceLink m_link;
    ResultRecorder m_recorder;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    JXSettingsValues m_values;
    std::unique_ptr<JXToxAlarm> m_toxAlarm;
    std::unique_ptr<JXHardwareAlarm> m_hardwareAlarm;
    std::unique_ptr<JXImporter> m_importer;
    std::unique_ptr<CZynKavrelscopeDevice> m_device;
    std::unique_ptr<CZynImportModel> m_baseImportModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_importModel;
    // The online parameter edit: the parameters read and the model lent on them.
    std::unique_ptr<KVFParameterModel> m_parameterModel;
    std::unique_ptr<CParameterManagerModel> m_parameterManagerModel;
    std::string m_dbPath;
    std::string m_portName;
    std::string m_knownUnitName;  // the unit of the last identification
    bool m_deviceAnswered = false;
    bool m_settingsChanged = false;
    bool m_parameterSetPending = true;

    int m_runMode = Standby;
    int m_step = 0;
    int m_timeoutTicks = 0;
    std::uint32_t m_tickMark = 0;
    std::uint32_t m_periodStartTick = 0;
    std::uint32_t m_periodLength = 0;
    std::uint32_t m_lastPeriodLength = 0;
    double m_periodTime = 0.0;

    double m_elapsedMs = 0.0;
    std::array<std::uint32_t, 64> m_lbCounts{};
    bool m_lbCountsValid = false;
    std::array<std::uint16_t, 8> m_lbRows{};
    bool m_lbRowsValid = false;
    std::array<std::uint16_t, 8> m_lbIgnoreMasks{};
    int m_levelInput = 0;
    int m_doorInput = 0;
    int m_rawTemperature = 0;
    int m_rawFlowRate = 0;
    double m_temperature = 0.0;
    double m_flowRate = 0.0;
    bool m_inputsValid = false;
    int m_lastHardwareAlarmCause = -1;

    std::unique_ptr<PIController> m_heatingController;
    double m_heatingDuty = 0.0;
    double m_heatingIntegral = 0.0;
    std::unique_ptr<BitCount> m_topRowBitCount;
    std::unique_ptr<MovingAverage> m_temperatureAverage;
    std::unique_ptr<MovingAverage> m_flowRateAverage;
    bool m_fed = false;
    double m_nextFeedingTime = -1.0;
    bool m_blink = false;
    std::uint32_t m_blinkTick = 0;
    std::string m_pendingComment;

    struct PendingRecord {
        std::string line;
        double time = 0.0;
        NamedValueList comments;
    };
    std::deque<PendingRecord> m_pending;
    std::size_t m_storedRecords = 0;
    int m_lastStoreError = 0;
    bool m_storeFailureLogged = false;

    JXControlClientInterface* m_client = nullptr;
    std::unique_ptr<JXDialogsInterface> m_dialogs;
    std::function<JXObserverModelInterface*()> m_observerModel;
    std::function<FortschrittsanzeigeInterface*()> m_progress;
    JXIOTestModel* m_ioTestModel = nullptr;
    TwoPointCalibrationModel* m_temperatureCalibration = nullptr;
    TwoPointCalibrationModel* m_flowRateCalibration = nullptr;
    int m_unsmoothedTemperature = 0;
    int m_unsmoothedFlowRate = 0;
    int m_notifiedButtonMode = -1;
    std::unique_ptr<CDeviceWindowInterface> m_window;
    std::function<bool(int)> m_post;
    ReentryGuard m_tickGuard;
    std::unique_ptr<QObject> m_context;
    QTimer* m_timer = nullptr;
};
