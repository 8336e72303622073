#pragma once
// The working page of a handheld control as a model without widgets: the port, the link
// status, battery, device clock and the number of stored data sets; the import of parameters
// and stored data sets; online measurements whose result lines are stored one by one; the
// settings file ("wd.xml" / "gw.xml"). A 100 ms timer polls the link (identification, lost
// line) and runs the step machine of the connected handheld. The window shows the model and
// hands the user's actions to onCommand; dialogs come from the client.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "comm/DeviceSearch.h"
#include "devices/frame/Polling.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/handheld/HandheldCommands.h"
#include "devices/handheld/HandheldCycle.h"
#include "model/ModelSession.h"
#include "services/ImportTransferFlag.h"
#include "services/Timer.h"

class CKVFDeviceImporter;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class DBConnection;
class DeviceLink;
class FortschrittsanzeigeInterface;
class QObject;
class ZynDeviceSetting;
class ZynImportModelInterface;
struct StartRequest;

// What the page works with: the panel's link, recorder and start request, the family, the
// main frame's device search.
struct HandheldPageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    StartRequest& start;
    const hhcmd::Family& family;
    std::function<std::string()> searchPort;
};

// What the page needs of its window.
class CHandheldPageClientInterface {
public:
    virtual ~CHandheldPageClientInterface() = default;
    virtual void updateFromModel() = 0;
    // The comment entry before a measurement; false when cancelled.
    virtual bool runCommentDialog(DBConnection* database, const std::string& unitType,
                                  std::vector<CommentEntry>& fields) = 0;
    // A progress display for a transfer (null: none); kept until the next call with false. In
    // the parameters utility while it is open.
    virtual FortschrittsanzeigeInterface* showTransferProgress(bool show) = 0;
    // The "Parameters Utility" window shown, or closed.
    virtual void showParamUtility(bool show) = 0;
    // The file of a parameter dump ("*.bin"); "" when cancelled.
    virtual std::string askDumpFile(bool forSaving) = 0;
};

class CHandheldPage : public CZynSearchDeviceClientInterface, public ZynModelSessionInterface {
public:
    enum Id : int {
        PortCombo = 1012,
        TestConnection = 1013,
        ImportParams = 1014,
        ImportData = 1015,
        Battery = 1016,
        Clock = 1017,
        SyncClock = 1018,
        Datasets = 1031,
        StopMeasurementCmd = 1130,
        AllData = 1131,
        StartMeasurementCmd = 1791,
        StatusText = 1804,
        SearchDevice = 1812,
        CommentOnStart = 1827,
        ParamUtility = 2241,
        ParaDumpReceive = 2245,
        ParaDumpSend = 2246,
        AccStart = 33334,
        AccStop = 33335,
    };
    static constexpr int kTimerMs = 100;
    // How long the readiness check waits for the hello's answer.
    static constexpr std::uint32_t kReadyWaitMs = 1000;

    CHandheldPage(HandheldPageParts parts, CZynOnlineDeviceObserverInterface* observer, TickSource tick = nullptr);
    ~CHandheldPage() override;
    CHandheldPage(const CHandheldPage&) = delete;
    CHandheldPage& operator=(const CHandheldPage&) = delete;

    void setClient(CHandheldPageClientInterface* client) { m_client = client; }
    // Fills the port list, connects to the port of the settings file, starts the timer.
    void initialize();

    // --- commands and controls ------------------------------------------------------------------
    bool onCommand(int id);
    void postCommand(int id);
    // The check boxes 1131 and 1827.
    bool isCheckBoxSet(int id) const;
    void setCheckBox(int id, bool on);
    bool toggleCheckBox(int id);
    static bool isCheckBox(int id) { return id == AllData || id == CommentOnStart; }
    void choosePort(const std::string& port);
    void refreshPortList();
    // The machine's ports, and the chosen one after them when it is not among them ("DEMO",
    // an adapter that was pulled): the port box shows the line in use.
    std::vector<std::string> getPortList() const;
    const std::string& getSelectedPort() const { return m_selectedPort; }

    // --- what the window shows ----------------------------------------------------------------
    bool isControlEnabled(int id) const;
    std::string getTitle() const;
    std::string getStatusText() const;
    // Empty until the handheld was identified and read.
    std::string getBatteryText() const;
    std::string getClockText() const;
    std::string getDatasetsText() const;

    // --- the timer --------------------------------------------------------------------------
    void onTimer();
    // The timer's period (tests shorten it: the cycle's waits count milliseconds, not ticks).
    void setTimerInterval(int ms);
    // The instrument side of the imports and dumps (tests shorten its waits).
    CKVFDeviceImporter& importer() { return *m_importer; }
    HandheldCycle::State getState() const { return m_cycle->state(); }
    const HandheldStatus& status() const { return m_cycle->status(); }

    // --- operations the panel forwards ----------------------------------------------------------
    bool isBusy() const { return m_transferBusy || isMeasuring(); }
    bool isMeasuring() const {
        return getState() == HandheldCycle::State::MeasurementStart || getState() == HandheldCycle::State::Measuring;
    }
    bool isConnected() const;
    void OnStartMeasurement();
    void OnStopMeasurement();
    // The line went away: a running measurement ends with its lines stored.
    void onLineLost();
    // Stores the port as "COM" (never "DEMO"); the result of saving.
    bool rememberPort(const std::string& port);
    std::string storedPort();
    void attachImportModel();
    // The parameters into the database (before each measurement and by button 1014): 0, or the
    // code of the failure (also when the handheld is not connected).
    int runParameterImport();
    // The handheld answers its hello within the bounded wait.
    bool isReady();

    // --- ZynModelSessionInterface -------------------------------------------------------------
    std::string getSessionName() override { return m_databasePath; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- state, for the panel and the tests ----------------------------------------------------
    const std::vector<CommentEntry>& getComments() const { return m_recorder.comments(); }
    ZynDeviceSetting& settings() { return *m_settings; }
    // The last message shown to the user (for the tests and the log).
    const std::string& lastMessage() const { return m_lastMessage; }
    // The number of data sets the last import of stored data wrote.
    int lastImportedCount() const { return m_lastImported; }
    bool isParamUtilityOpen() const { return m_paramUtilityOpen; }

private:
    void connectPort(const std::string& port);
    void migrateSettings();
    bool storeExternalParameter(const std::string& key, bool value);
    std::string layoutText() const;
    void setTransferBusy(bool on);
    void message(const std::string& text, int icon);
    void update();

    void OnSearchDevice();
    void OnImportParams();
    void OnImportData();
    void OnCommentOnStart();
    void OnParamUtility();
    void OnParaDump(bool receive);
    void closeParamUtility();
    void measurementStartTick();
    void measuringTick();
    ResultRecorder::LineOutcome importResultLine(ZynImportModelInterface& model, const std::string& line,
                                                 const NamedValueList& comments);

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    StartRequest& m_start;
    const hhcmd::Family& m_family;
    std::function<std::string()> m_searchPort;
    CZynOnlineDeviceObserverInterface* m_observer;
    CHandheldPageClientInterface* m_client = nullptr;
    TickSource m_tick;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    std::unique_ptr<HandheldCycle> m_cycle;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
    std::unique_ptr<CZynImportModel> m_baseImportModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_importModel;
    std::string m_databasePath;

    std::vector<std::string> m_ports;
    std::string m_selectedPort;
    bool m_allData = false;
    bool m_commentOnStart = false;
    bool m_transferBusy = false;
    std::optional<ImportTransferFlag> m_transferFlag;  // set while a transfer runs
    bool m_lockFailed = false;
    bool m_testPending = false;
    bool m_paramUtilityOpen = false;
    std::uint32_t m_testStart = 0;
    std::string m_lastMessage;
    int m_lastImported = 0;

    std::unique_ptr<QObject> m_context;
    Polling m_polling{kTimerMs};
};
