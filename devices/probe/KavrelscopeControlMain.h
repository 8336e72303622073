#pragma once
// The working page of the probe panel as a model without widgets: the port, the link status,
// battery, probe clock and the number of stored data sets; measurements and their result
// lines; parameters, parameter dumps, stored data and their deletion; the settings file
// "kv.xml". A 100 ms timer talks to the probe through the panel's link (onTimer). The window
// shows the model and hands the user's actions to onCommand and the control setters; modal
// dialogs, progress windows and the warm-up window come from the client.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <functional>

#include "DBCommon/Variant.h"
#include "devices/frame/Polling.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/TransferWindow.h"
#include "devices/probe/ProbeCycle.h"
#include "devices/probe/ProbeImportModels.h"
#include "devices/probe/ProbeMeasurementRun.h"
#include "devices/probe/ProbePageView.h"
#include "devices/probe/ProbeSettings.h"
#include "devices/probe/ProbeTransfers.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CKVFDeviceImporter;
class DeviceLink;
struct StartRequest;
class CZynImportModel;
class CZynImportModelDecorator;
class CZynImportModelWithDlgParams;
class DataEvent;
class DBConnection;
class FortschrittsanzeigeInterface;
class InfoExtParams;
class KVFParameterModel;
class QObject;
class ZynDeviceSetting;
class ZynImportModelInterface;

using ProbeCommentField = CommentEntry;

// What the page works with: the panel's link and result recorder, the measurement the main
// frame asked for, the main frame's device search and its posted commands, and who hears of a
// probe that fell silent while measuring (before the measurement ends).
struct ProbePageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    StartRequest& start;
    std::function<std::string()> searchPort;
    std::function<bool(int)> postToMainWindow;
    std::function<void()> fellSilent;
};

// What the page needs of its window.
class CKavrelscopeMainPageClientInterface {
public:
    virtual ~CKavrelscopeMainPageClientInterface() = default;
    // The controls show the model again.
    virtual void updateFromModel() = 0;
    // The air-pressure dialog; true and the applied value in mbar after OK.
    virtual bool runAirpressureDialog(CLegacyConnectionAdapterInterface& adapter, double& airpressure) = 0;
    // The probe-clock dialog.
    virtual void runSetDeviceTime(CLegacyConnectionAdapterInterface& adapter) = 0;
    // The comment entry before a measurement for the comment fields of the unit type in the
    // database; false when cancelled.
    virtual bool runCommentDialog(DBConnection* database, const std::string& unitType,
                                  std::vector<ProbeCommentField>& fields) = 0;
    // The parameter editor over the parameters read; true after OK.
    virtual bool runParameterEditor(KVFParameterModel& model, int accessLevel) = 0;
    // The file of a parameter dump ("" when cancelled).
    virtual std::string askDumpFile(bool forSaving) = 0;
    // A progress window of its own, or the one of the parameter utility.
    virtual std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility) = 0;
    // The warm-up window with its text, or hidden.
    virtual void showWarmupWindow(bool show, bool sendResults, bool storeResults) = 0;
    // The parameter utility window shown, or destroyed.
    virtual void showParamUtility(bool show) = 0;
    virtual void setWaitCursor(bool on) = 0;
};

class CKavrelscopeControlMain : public CZynSearchDeviceClientInterface,
                                public CLegacyConnectionAdapterInterface,
                                public ZynModelSessionInterface,
                                private ProbeTransferHost,
                                private ProbeCycleOwner,
                                private ResultRecorder::Family {
public:
    // Controls, buttons and commands of the page (dialog 348).
    enum Id : int {
        PortCombo = 1012,
        TestConnection = 1013,
        ReadParams = 1014,
        ReadParamsAndData = 1015,
        Battery = 1016,
        Clock = 1017,
        SyncClock = 1018,
        Datasets = 1031,
        StopMeasurementCmd = 1130,
        AllData = 1131,
        ClosePanel = 1132,
        EditParams = 1134,
        StartMeasurementCmd = 1791,
        StatusText = 1804,
        SearchDevice = 1812,
        Airpressure = 1822,
        AirpressureFromFirstData = 1823,
        AirpressureText = 1824,
        CommentOnStart = 1827,
        DeleteData = 1851,
        ParamUtility = 2241,
        ParaDumpReceive = 2245,
        ParaDumpSend = 2246,
        DeleteKvfFiles = 2253,
        KvfDeleted = 2254,
        KvfDeleteFailed = 2255,
        AccStart = 33334,
        AccStop = 33335,
    };
    // States of the timer's device dialogue.
    using State = ProbeCycle::State;
    using enum ProbeCycle::State;
    static constexpr int kTimerMs = 100;
    static constexpr int kConnectWaitMs = 2500;

    // Opens "kv.xml"; the page is the recorder's session.
    CKavrelscopeControlMain(ProbePageParts parts, CZynOnlineDeviceObserverInterface* observer, TickSource tick = nullptr);
    ~CKavrelscopeControlMain() override;
    CKavrelscopeControlMain(const CKavrelscopeControlMain&) = delete;
    CKavrelscopeControlMain& operator=(const CKavrelscopeControlMain&) = delete;

    // Not owned; null shows nothing and answers every dialog with Cancel.
    void setClient(CKavrelscopeMainPageClientInterface* client) { m_client = client; }
    // Fills the port list, connects to the remembered port and starts the 100 ms timer.
    void initialize();
    // The page became the panel's visible page, or another one did.
    void onActivated();
    void onDeactivated();

    // --- commands and controls ------------------------------------------------------------
    // Runs the handler of a button or command of the window; false for an id the page does not
    // handle.
    bool onCommand(int id);
    // What the panel asks of the page: a device search now; a measurement start, the air
    // pressure, the import of the stored data and the parameter editor once the current
    // message has been handled.
    void searchDevice();
    void startMeasurementLater();
    void airpressureLater();
    void importDataLater();
    void editParametersLater();
    // Flips check box 1131, 1823 or 1827 and runs its handler; false for any other id.
    bool toggleCheckBox(int id);
    bool isCheckBoxSet(int id) const;
    // Whether the control is one of the page's check boxes (an option, not an action).
    static bool isCheckBox(int id) { return id == AllData || id == AirpressureFromFirstData || id == CommentOnStart; }
    // The user ticked or cleared a check box: the value and its handler.
    void setCheckBox(int id, bool on);
    // The user chose or typed a port.
    void choosePort(const std::string& port);
    // What the window shows.
    ProbePageView& view() { return m_view; }
    const ProbePageView& view() const { return m_view; }
    // Why the last start did not go ahead, for the user ("" once a start went ahead or this page
    // is shown again).
    const std::string& startNotice() const { return m_startNotice; }

    // --- the timer --------------------------------------------------------------------------
    void onTimer();
    State getState() const override { return m_cycle->state(); }

    // --- operations the panel forwards ---------------------------------------------------------
    bool isBusy() const override;
    bool isMeasuring() const override { return getState() == StartPending || getState() == Measuring; }
    // Ends the measurement state; a measurement the user stops is ended in the probe too.
    void OnStopMeasurement(bool byUser = true);
    // The line went away: a running measurement ends with its lines stored, and the page
    // waits for the probe to be identified again.
    void onLineLost();
    // Stores the pending result lines; always false.
    bool doIdleProcessing();
    bool supportsFeature(int feature) const { return feature == 1 && status().transmissionSensor; }
    bool hasSampleTempSensor() const { return status().sampleTempSensor; }
    // Stores the port as "COM" (never "DEMO"); the result of saving.
    bool rememberPort(const std::string& port) { return m_settings.rememberPort(port); }
    void attachImportModel() override;

    // --- CLegacyConnectionAdapterInterface ----------------------------------------------------
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma) override;
    void readAnswer(std::string& line, bool decimalComma) override;
    void sendCommand(const std::string& command, int terminator) override;
    CConnectionInterface* getProtocol() override;

    // --- ZynModelSessionInterface -------------------------------------------------------------
    std::string getSessionName() override { return m_models.databasePath(); }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- state, for the panel and the tests ------------------------------------------------------
    std::size_t getPendingLineCount() const { return m_recorder.pendingCount(); }
    const ProbeStatus& status() const { return m_cycle->status(); }
    bool isDeviceReady() const { return status().deviceReady; }
    unsigned getDatasetCount() const { return status().datasets; }
    const std::vector<ProbeCommentField>& getComments() const { return m_recorder.comments(); }
    ZynDeviceSetting& settings() { return m_settings.file(); }
    CKVFDeviceImporter& importer() { return *m_importer; }
    // The measurement's settings, air pressure and silence limit.
    ProbeMeasurementRun& measurement() { return m_run; }
    // The timer's period (tests shorten it: the cycle's waits count milliseconds, not ticks).
    void setTimerInterval(int ms);
    const Polling& polling() const { return m_polling; }
    // Reads "sendresults", "storeresults", the measuring interval and warm-up of the set just
    // stored; false when one of the first two was missing.
    bool updateFromDeviceParams(const DataEvent& event) override;

    // --- online parameter editing (the parameter manager's Online page) ------------------------
    // The probe's parameters, read now, kept until released; null when busy or not connected.
    CParameterManagerModel* openOnlineParameters() { return m_transfers.openOnlineParameters(); }
    // Writes the changed parameters into the probe and drops the model; false for another model
    // or a failed write.
    bool releaseOnlineParameters(CParameterManagerModel* model) { return m_transfers.releaseOnlineParameters(model); }

private:
    // Connection and link.
    void connectDevice() override;
    bool isConnected() const;
    bool holdsLink();
    // Another page is shown: it may take the link (not while the page is busy).
    void lendLink();
    void lostConnection();
    bool ping() override;
    void setTransferState(bool on) override { m_cycle->setState(on ? Transfer : Start); }
    CKavrelscopeMainPageClientInterface* client() const override { return m_client; }
    void update();
    // Runs a command of the page: it takes the line when nobody holds it, a broken line sends
    // the cycle back to its start, the window shows the model again.
    void runCommand(const std::function<void()>& action);
    // Runs the command once the current message has been handled.
    void later(std::function<void()> action);

    // ProbeCycleOwner
    bool airpressureFromFirstData() const override { return m_settings.airpressureFromFirstData(); }
    void followAirpressureFlag() override { (void)toggleCheckBox(AirpressureFromFirstData); }
    void cycleLost() override { lostConnection(); }
    void roundRead() override;
    void kvfFilesDeleted(bool deleted) override;
    void startPendingTick() override;
    void measuringTick() override;
    // The result lines that came: on the tick (`arrived` false, which also tells a probe that
    // fell silent), or as soon as their bytes arrive.
    void takeLines(bool arrived);
    // Bytes arrived on the line: while measuring, the lines that came are taken between the
    // ticks (a damaged one is asked again before the probe's next line).
    void onArrival();
    void watchArrivals();

    // Commands.
    void OnPortChanged();
    void searchDeviceNow();
    void OnStartMeasurement();
    void OnAirpressureFromFirstData();
    void OnDelKVF();

    // --- ResultRecorder::Family: the probe's result lines, stored in batches -------------------
    ResultRecorder::Origin origin() const override { return ResultRecorder::originOf(m_link); }
    double lineTime(const std::string& line) const override;
    void markEvent(DataEvent& event) override;
    // The recorder's tries store as the idle work does.
    bool takeStoreRoad() override;
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface& model, const std::string& line,
                                           const NamedValueList& comments) override;
    void linesSettled(bool kept) override;

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    StartRequest& m_start;
    std::function<std::string()> m_searchPort;
    std::function<bool(int)> m_postToMainWindow;
    std::function<void()> m_fellSilent;
    CZynOnlineDeviceObserverInterface* m_observer;
    CKavrelscopeMainPageClientInterface* m_client = nullptr;
    TickSource m_tick;
    ProbeSettings m_settings;
    std::unique_ptr<ProbeCycle> m_cycle;

    std::unique_ptr<CKVFDeviceImporter> m_importer;
    ProbeImportModels m_models;
    ProbeMeasurementRun m_run;
    ProbeTransfers m_transfers;
    ProbePageView m_view;

    bool m_startAfterRead = false;
    ReentryGuard m_idleGuard;
    // The calculators' errors shown during the running measurement: each once, the log keeps
    // every one (a full disk fails every store).
    std::vector<int> m_shownCalcErrors;
    bool m_inactive = false;  // another page of the panel is shown
    bool m_linkLent = false;  // given up since the cycle's last step
    std::string m_startNotice;

    std::unique_ptr<QObject> m_context;
    Polling m_polling{kTimerMs};
};
