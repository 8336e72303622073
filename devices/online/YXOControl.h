#pragma once
// The device control of the online analysers: Yxolind ("yxo"), Wezzit ("wz") and Brundel
// ("brund"). It owns the link to the analyser (a plain serial line at 19200 baud, or the
// simulated analyser for "DEMO"), identifies it, keeps its settings in "yxo.xml" (port,
// external parameters, text result settings), imports its parameters before a measurement,
// and drives its cleaning unit and pump with their test dialogs.
//
// `step` is the state of the step machine: 1 idle, 15 a modal operation holds the line, above
// 15 a measurement or manual run. The measurement cycle (steps 26 to 80: pumping, LED check,
// F0, Fm with its data block, the F series, transmission, results, channel change, cleaning,
// the Brundel's shutter and sample exchange) runs one step per tick of the 100 ms timer while
// the analyser is connected; every step that waits on the analyser times out.

#include <QObject>
#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceWindow.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/AnalyserRecord.h"
#include "devices/online/ExternalParameters.h"
#include "devices/online/OnlineFit.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CCleaningDevice;
class CFMReceiver;
class DataEvent;
class DBConnection;
class CCleaningDeviceInterface;
class CKVFDeviceImporter;
class CTransferWindowInterface;
class KVFParameterModel;
class CPumpDeviceInterface;
class CTimedOnlineDeviceObserver;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class OnlineIdentification;
class QTimer;
class ZynDeviceSetting;
class ZynImportModelInterface;

// A calibration dialog as the control opens it.
struct OnlineCalibration {
    int command = 0;
    int dialogId = 0;
    int mode = 0;                // offsets: 0 ultrafiltrated, 1 distilled; fingerprints 0, 3 or 4
    int measurementCount = 0;    // 1 for chlorophyll-A, else the dialog's own
    CLegacyConnectionAdapterInterface* adapter = nullptr;
    KVFParameterModel* model = nullptr;  // null for the sample temperature
    KVFParameterModel* factory = nullptr;  // the correction factors' factory defaults
    std::string unitType;
    std::string databasePath;    // the document the fingerprint calibration stores into
};

// What the control asks of its window.
class COnlineControlClientInterface {
public:
    virtual ~COnlineControlClientInterface() = default;
    virtual void runCleaningTest(CCleaningDeviceInterface* unit) = 0;
    virtual void runPumpTest(CPumpDeviceInterface* pump) = 0;
    // The hardware error window with the text (made on first use, then reused).
    virtual void showHardwareError(std::uint32_t textId) = 0;
    // The notice that activity is not measured in flow-through mode.
    virtual void showSkipActivity() = 0;
    virtual void stateChanged() = 0;
    // The comments of the measurement about to start; false when the user cancelled.
    virtual bool runCommentDialog(DBConnection* database, std::vector<CommentEntry>& fields) = 0;
    // Adds the text to the alert window (made on first use, then kept with every message).
    virtual void showAlert(const std::string& text) = 0;
    // Runs a calibration dialog modally: 1 when it applied values to the parameter model.
    virtual int runCalibration(const OnlineCalibration& calibration);
    // The progress window of a parameter transfer, on the parameters utility when asked and
    // open (null: none).
    virtual std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility);
    // Shows the parameters utility window, or closes it.
    virtual void showParamUtility(bool show);
    // The ".prm" file to write the dump to or to read it from; "" when the user cancelled.
    virtual std::string askDumpFile(bool forSaving);
};

class YXOControl : public ZynModelSessionInterface,
                   public CZynMFCOnlineDeviceInterface,
                   public CZynSearchDeviceInterface,
                   public CLegacyConnectionAdapterInterface,
                   public DeviceParametersRole,
                   public DeviceParameterSetsRole,
                   public DeviceCalibrationsRole,
                   public DeviceOptionsRole,
                   public DeviceTextResultsRole,
                   public DeviceAuxiliaryUnitsRole {
public:
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;

    static constexpr int kIdle = 1;
    static constexpr int kModal = 15;
    static constexpr int kWaitNext = 26;
    static constexpr int kCycleStart = 27;
    static constexpr int kCycleEnd = 61;
    static constexpr int kManualPumping = 76;
    static constexpr int kManualCleaning = 78;
    static constexpr int kDemoMode = 33478;
    static constexpr int kPostConnectComPort = 33434;
    static constexpr const char* kDemoConnection = "name:DEMO;baudrate:19200";
    static constexpr std::uint32_t kCleaningTimeoutMs = 71000;

    // The control's window: the widget the main frame shows and the client the control asks
    // (one object). The online ui library makes it (makeYXOControlWindow); whoever builds the
    // control hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        COnlineControlClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, YXOControl& control)>;

    // `configuredType` is the unit type the main frame chose ("yxo", "wz" or "brund"); the
    // simulated analyser is of that kind. The port of "yxo.xml" is opened once the event
    // loop runs. Without a parent or a maker no window is made (tests hand a client instead).
    YXOControl(const std::string& configuredType, QWidget* parent, const WindowFactory& makeWindow,
               CZynOnlineDeviceObserverInterface* observer, CActiveDeviceInterface* activeDevice,
               PortListSource ports = {}, TickSource tick = nullptr);
    ~YXOControl() override;
    YXOControl(const YXOControl&) = delete;
    YXOControl& operator=(const YXOControl&) = delete;

    void setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document);
    void setClient(COnlineControlClientInterface* client) { m_client = client; }
    // The clock that paces the simulated analyser's answer lines, from its next opening on
    // (null: the real clock, the pace of a serial line).
    void setDemoPaceClock(TickSource clock) { m_demoPaceClock = clock; }
    // How the control reaches the main window (the shell hands it in); without it nothing is posted.
    void setMainWindowPost(std::function<bool(int command)> post) { m_post = std::move(post); }

    // --- ZynModelSessionInterface -------------------------------------------------------------
    std::string getSessionName() override { return m_sessionName; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- CZynOnlineDeviceInterface --------------------------------------------------------------
    bool isBusy() override { return m_step > kModal; }
    unsigned getChannelCount() override { return static_cast<unsigned>(std::max(m_options.channelCount, 1)); }
    bool isConnected(int) override { return m_link.isConnected(); }
    void stopMeasurement() override;
    // Kind 1 from the main frame (searches for the analyser first), 2 from the log port.
    void startMeasurement(int kind) override;
    // Kind 1 batch start with its two options, 2 manual cleaning, 3 manual pumping of a channel.
    void startMeasurementWith(const MeasurementStartRequest& request) override;
    // The analyser keeps measuring: closing is allowed at any time.
    bool closeConnection() override { return true; }
    DeviceParametersRole* parametersRole() override { return this; }
    DeviceParameterSetsRole* parameterSetsRole() override { return this; }
    DeviceCalibrationsRole* calibrationsRole() override { return this; }
    DeviceOptionsRole* optionsRole() override { return this; }
    DeviceTextResultsRole* textResultsRole() override { return this; }
    DeviceAuxiliaryUnitsRole* auxiliaryUnitsRole() override { return this; }
    // The parameter manager's "Online" page: the analyser's parameters, read now, with the
    // external ones beside them. The control holds the line (step 15) until the model is given
    // back; null when refused (a model out, busy, not connected) or the reading failed.
    CParameterManagerModel* getOnlineParameterManagerModel() override;
    // Writes the changed parameters into the analyser and keeps the edited external ones; false,
    // and nothing done, for a model the control did not lend.
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override;
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    // 1: the analyser measures transmission (once its features are known).
    bool hasFeature(int feature) override;
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;
    const std::vector<std::string>* getParameterSetNames() override;
    // Sends "134 1011 <name>" to a connected analyser; the name shows after the next identification.
    bool selectDeviceParameterSet(const std::string& name) override;
    // "1" or "0" for "commentonmstart" and "activity".
    std::string getOption(const std::string& name) override;
    bool setOption(const std::string& name, const std::string& value) override;
    // 0: the cleaning unit (a CCleaningDeviceInterface*), once a port was opened.
    void* getAuxiliaryUnit(int index) override;

    // --- CZynMFCOnlineDeviceInterface -----------------------------------------------------------
    QWidget* getWindow() override;
    // The seven calibrations of a connected, idle analyser ("Transmission" once it is known to
    // measure it).
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    // Runs one calibration in step 15; false for another command or while busy.
    bool startCalibration(int command) override;
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface --------------------------------------------------------------
    const std::vector<std::string>* getPortList(bool rescan) override;
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface*) override { return true; }
    bool addConnectionClient(CZynSearchDeviceClientInterface*) override { return false; }
    void removeConnectionClient(CZynSearchDeviceClientInterface*) override {}
    bool isDeviceFound() override { return isConnected(-1); }
    std::string getSearchStatusText() override { return m_link.stateText(); }
    void closeSearchConnection() override;
    std::string getComPort() override { return m_comPort; }
    // Stores the port as "COM" of "yxo.xml".
    void setComPort(const std::string& port) override;

    // --- CLegacyConnectionAdapterInterface: the calibration dialogs' channel -------------------------
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma) override;
    void readAnswer(std::string& line, bool decimalComma) override;
    void sendCommand(const std::string& command, int terminator) override;
    CConnectionInterface* getProtocol() override;

    // --- calibrations and parameter transfers ------------------------------------------------------
    static constexpr int kCalibrations[] = {1798, 1799, 1855, 1800, 1801, 1802, 1803};
    static constexpr int kParamUtility = 2241;
    static constexpr int kReceiveParameters = 2245;
    static constexpr int kSendParameters = 2246;
    // The dialog template of a calibration for a unit type (0: none).
    static int calibrationDialogId(int command, const std::string& unitType);
    // The mode a calibration's dialog runs in for a unit type.
    static int calibrationMode(int command, const std::string& unitType);
    // Reads the analyser's parameters into the calibration model: 0 or the failure's code.
    int readDeviceParameters();
    // Writes the changed parameters of the model into the analyser and keeps its external
    // parameters in "yxo.xml": 0 (also when nothing changed) or the failure's code.
    int exportParameters();
    KVFParameterModel* parameterModel() const { return m_parameterModel.get(); }
    // The importer of the parameter transfers and dumps (made on first use; tests shorten its
    // waits).
    CKVFDeviceImporter& importer();
    // 2241 opens the parameters utility (connected only); 2245 receives the parameter dump
    // into a ".prm" file, 2246 sends one (checked against the unit's layout first). Both
    // close the utility and leave the control idle.
    void onParamUtilityCommand(int command);
    // The message text of an error code.
    std::string errorText(int code) const;

    // --- the control's own ------------------------------------------------------------------------
    // One tick of the 100 ms timer: the link's poll (lost line, its return, identification,
    // the ping of a connected analyser).
    void onTimer();
    // When the system's active window is the control's window and that window is hidden, the
    // main window becomes the active one.
    void activateMainFrameIfHidden();
    // The timer's period (100 ms; tests shorten it: the link's and the cycle's waits count
    // milliseconds of the clock, not ticks).
    void setTimerInterval(int ms);
    // Imports the analyser's parameters through `model`: 0, or the code of the failure.
    int doYXOParamImport(ZynImportModelInterface* model);
    // Keeps the import models on the database of the document that follows the device.
    void bindOnlineDocument();
    bool completeExternalParameters(ParamSet map, bool forceSave);
    bool readExternalParameters();
    bool saveExternalOptions();
    // The option commands 1827, 1853, 1854 and 33633 (fmDump); true when changed.
    bool toggleOption(int command);
    int getOptionState(int command) const;
    // Shows a cleaning status 2 to 4 (or the humidity alarm) in the hardware error window.
    void reportHardwareError(std::uint32_t textId);

    // --- the measurement cycle ---------------------------------------------------------------------
    // One step of a running measurement or manual run (the timer's tick while busy).
    void measurementStep();
    // The status text of a step (with its countdown) and its progress percent; "" for a step
    // without one.
    std::string stepStatus(int step, int* percent = nullptr) const;
    // The step's status and percent on the main frame's progress display; a step without a
    // status text leaves the display alone.
    void showStepStatus(int step);
    std::string extractMeasurementRecord(unsigned kind, const std::string& answer);
    void collectFValues(const std::string& answer) { m_fSamples.collect(answer); }
    // The last F answer with the means of the F series; forgets the series.
    std::string CalcMediumF(const std::string& answer) { return m_fSamples.medium(answer, m_fAveraging, true); }
    // Evaluates the cycle's Fm data block into the Fm result record.
    void calcFM();
    // Joins the cycle's records into one measurement line, stores it in the online document
    // and announces it; true when stored.
    bool calcResults();
    bool initFit(const DataEvent& event) { return m_fit.initFit(event); }
    void restoreF0Brightness();
    int getEffectivePumpMode() const;
    bool isIntervalPumping() const;
    void switchPump(bool on);
    bool canStopFlow() const;
    int reportCleaningStatus(int status);
    void reportHumidity();
    // Selects the valve of `channel` (-2 the current one, -1 none) on the multichannel unit.
    bool FlowControl(int channel);
    struct AlarmFlags {
        bool alarm = false;
        bool freePcAlarm = false;
    };
    AlarmFlags evaluateAlarms(const DataEvent& event);
    void checkAlarms(const DataEvent& event);
    bool showAlert(std::uint32_t textId);

    OnlineFit& fit() { return m_fit; }
    const std::vector<mndrecord::ResultPart>& measurementLines() const { return m_records; }
    int errorFlags() const { return m_errorFlags; }
    bool isRestartPending() const { return m_restartPending; }
    // Cycles stored since construction, and those whose line could not be stored.
    int storedCycles() const { return m_storedCycles; }
    int failedCycles() const { return m_failedCycles; }

    DeviceLink& link() { return m_link; }
    ResultRecorder& recorder() { return m_recorder; }
    int step() const { return m_step; }
    void setStep(int step) { m_step = step; }
    const onlineparams::Options& options() const { return m_options; }
    bool isParamImportPending() const { return m_paramImportPending; }
    void setParamImportPending(bool pending) { m_paramImportPending = pending; }
    int fAveraging() const { return m_fAveraging; }
    bool activityOff() const { return m_activityOff; }
    bool skipTransmission() const { return m_skipTransmission; }
    bool skipCleaning() const { return m_skipCleaning; }
    bool batchMode() const { return m_batchMode; }
    int channel() const { return m_channel; }
    int fmDump() const { return m_fmDump; }
    std::string getUnitType() const { return m_link.unitType(); }
    std::string getUnitName() const { return m_link.unitName(); }
    std::string getWatchedPort() const { return m_link.watchedPort(); }
    CConnectionInterface* getConnection() const { return m_link.connection(); }
    int getConnectionState() const { return m_link.state(); }
    CCleaningDevice* cleaningDevice() const { return m_cleaning.get(); }
    bool isActivityUnsupported() const;
    // The status text: connection, unit and step.
    std::string statusText() const;

private:
    // One of the process-wide counters of calls that the message loop may nest: raised while
    // the call runs; only the call that finds it at 0 goes on.
    struct Nesting {
        int& n;
        explicit Nesting(int& counter) : n(counter) { ++n; }
        ~Nesting() { --n; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    };
    void identified();
    void runSteps(std::uint32_t now);
    // Answer lines for up to `budgetMs`: the index of the first prefix a line begins with
    // (the line in `line`), -1 when none came.
    int awaitAnswer(std::uint32_t budgetMs, std::initializer_list<const char*> prefixes, std::string& line);
    void setWait(int ticks) { m_waitTicks = ticks; }
    bool timedOut() const { return m_waitTicks == 0; }
    // Sends the command and waits up to `ticks` for its answer in step `next`.
    void ask(const std::string& command, int ticks, int next);
    // The answer that begins with `prefix` (10 ms); without it once the wait ran out, the
    // measurement stops. True when it came.
    bool expect(const char* prefix, std::string& line);
    // The cleaning unit's finished status, or -1 while it moves; once the wait ran out the
    // measurement stops (a manual cleaning goes idle).
    int finishedCleaningStatus(bool manual = false);
    // The first step of a pumping pair: true when it pumps (the second step follows next tick).
    bool startPumping(int seconds, bool enabled = true);
    // The second step: true once the pumping is over (the pump is off again).
    bool pumpingDone(bool enabled = true);
    void endOfFSeries(const std::string& line);
    void transmissionResult(const std::string& line, bool measured);
    // The next sample channel's cycle, or the end of the cycle after the last one.
    void nextChannel();
    void afterSampleExchange();
    void ledCheck(const std::string& line);
    void shutter(const std::string& second);
    bool cleaningUnitPresent() const;
    bool importLine(ZynImportModelInterface& model, const std::string& line);
    void stopOrPost(int command);
    void lineLost();
    bool postToMainWindow(int command);
    bool runCalibration(int command);
    // A modal operation or a lent parameter model holds the line, or a measurement runs.
    bool holdsLine() const { return m_step >= kModal; }
    // Back to idle after a modal operation.
    void endModal();
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility);
    void receiveParameters();
    void sendParameters();
    std::string settingsPath() const;

    std::string m_configuredType;
    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    CActiveDeviceInterface* m_activeDevice;
    TickSource m_tick;
    TickSource m_demoPaceClock = nullptr;
    std::vector<std::string> m_portList;
    COnlineControlClientInterface* m_client = nullptr;

    DeviceLink m_link;
    ResultRecorder m_recorder;
    std::unique_ptr<OnlineIdentification> m_identification;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    std::unique_ptr<CCleaningDevice> m_cleaning;
    std::unique_ptr<CKVFDeviceImporter> m_paramImporter;
    std::unique_ptr<CZynImportModel> m_importModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    std::unique_ptr<KVFParameterModel> m_parameterModel;
    std::unique_ptr<CParameterManagerModel> m_parameterManagerModel;  // over m_parameterModel
    bool m_paramUtilityOpen = false;
    std::string m_sessionName;
    std::string m_boundPath;

    onlineparams::Options m_options;
    std::string m_comPort;
    std::string m_namedUnit;  // the unit name of the last identification
    int m_fmDump = -1;
    int m_step = kIdle;
    bool m_paramImportPending = true;
    bool m_stopped = true;
    bool m_batchMode = false;
    bool m_batchStartPending = false;
    bool m_activityOff = false;
    bool m_skipTransmission = false;
    bool m_skipCleaning = false;
    bool m_pumpStartupPending = false;
    bool m_restartPending = false;
    int m_fAveraging = 0;
    int m_errorFlags = 0;
    int m_tuneCycle = 0;
    int m_channel = 0;
    double m_nextCleaningTime = 0.0;
    int m_startNesting = -1;

    // The measurement cycle.
    int m_waitTicks = 0;
    std::uint32_t m_waitMark = 0;
    mutable CTimer m_stepTimer;
    std::uint32_t m_cycleStartTick = 0;
    std::uint32_t m_darkStartTick = 0;
    bool m_darkRinseToggle = false;
    int m_fMeasurementCount = 0;
    double m_sampleTime = 0.0;
    std::vector<mndrecord::ResultPart> m_records;
    mndrecord::FRepetitions m_fSamples;
    OnlineFit m_fit;
    std::unique_ptr<CFMReceiver> m_fmReceiver;
    std::string m_channel1FreePcRatio;
    mutable std::string m_lastStepText;
    int m_storedCycles = 0;
    int m_failedCycles = 0;

    std::unique_ptr<QObject> m_context;  // owns the timer
    QTimer* m_timer = nullptr;
    std::unique_ptr<CDeviceWindowInterface> m_window;
    std::function<bool(int)> m_post;
};
