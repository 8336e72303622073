#pragma once
// The measurement page of the laboratory analyser control as a model without widgets: the
// port of "mnd.xml", the options (activity, continuous series, comments at the start), single
// measurements and series through the sequence, and the record of every measurement stored in
// the online document's database through the recorder's import road. A 100 ms timer drives
// the link (identification while unconnected) and the sequence; the window shows the model.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "devices/frame/Polling.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/AnalyserFit.h"
#include "devices/labanalyser/AnalyserSequence.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CKVFDeviceImporter;
class CTransferWindowInterface;
class CZynImportModelWithDlgParams;
class KVFParameterModel;
class CParameterManagerModel;
class CZynImportModel;
class CZynOnlineDeviceObserverInterface;
class DBConnection;
class DeviceLink;
class QObject;
class ZynDeviceSetting;
struct StartRequest;

// What the page needs of its window.
class MNDMainPageClientInterface {
public:
    virtual ~MNDMainPageClientInterface() = default;
    virtual void updateFromModel() = 0;
    // The comment entry before a measurement; false when cancelled.
    virtual bool runCommentDialog(DBConnection* database, const std::string& unitType,
                                  std::vector<CommentEntry>& fields) = 0;
    // The parameter values sheet on the model; true when the user confirmed it.
    virtual bool runParameterEditor(KVFParameterModel& model, int accessLevel) = 0;
    // The progress window of a parameter transfer (in the parameters utility when open); null: none.
    virtual std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility, bool cancelable);
    // The parameters utility shown, or closed.
    virtual void showParamUtility(bool /*show*/) {}
    // A parameter dump file (".prm") to write or to read; "" when cancelled.
    virtual std::string askDumpFile(bool /*forSaving*/) { return {}; }
};

// The identified analyser: family flags (parameter 476), variant (704), serial number (9).
struct AnalyserIdentity {
    std::uint32_t flags = 0;
    std::uint32_t variant = 0;
    unsigned serial = 0;
    double f0Brightness = -1.0;
};

// The control's parts the page works with.
struct MNDPageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    StartRequest& start;
    std::function<AnalyserIdentity()> identity;
    // The name of the analyser's active parameter set, for the main frame's status bar.
    std::function<void(const std::string& name)> deviceInfo;
};

class MNDMainPage : public CZynSearchDeviceClientInterface, public ZynModelSessionInterface {
public:
    enum Command : int {
        SearchDevice = 1812,
        StartMeasurementCmd = 1835,
        StopMeasurementCmd = 1836,
        CommentOnStart = 1827,
        Activity = 1853,
        Continuous = 1854,
        EditParameters = 1841,
        FmDumpLogging = 33633,
        ParamUtility = 2241,
        ParaDumpReceive = 2245,
        ParaDumpSend = 2246,
    };
    static constexpr int kTimerMs = 100;
    static constexpr const char* kExternalMap = "ExternalMNDParameters";

    MNDMainPage(MNDPageParts parts, TickSource tick = nullptr);
    ~MNDMainPage() override;
    MNDMainPage(const MNDMainPage&) = delete;
    MNDMainPage& operator=(const MNDMainPage&) = delete;

    // Opens the stored port and starts the timer (once the event loop runs).
    void initialize();
    void setClient(MNDMainPageClientInterface* client) { m_client = client; }

    // --- ZynModelSessionInterface: the page's own events do not come back ----------------
    std::string getSessionName() override { return m_databasePath; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- the timer ------------------------------------------------------------------------
    // One tick: the link's poll (identification, lost line), then one sequence step. An
    // exception of a step is caught here; the sequence can go on.
    void onTimer();
    // The timer's period (tests shorten it: the sequence's and the identification's waits
    // count milliseconds of the clock, not ticks).
    void setTimerInterval(int ms);
    // Whether the measurement page is the sheet's shown page: only then does its own timer
    // step the sequence. A page that is left while idle gives the line up.
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // One step of the sequence for the calibration page's timer: the measurement page takes
    // the line while it measures (or while nobody holds it and no analyser is connected).
    void runStep();
    // Called on every tick (the sheet keeps the main window active).
    void setKeepActive(std::function<void()> keep) { m_keepActive = std::move(keep); }
    bool onCommand(int command);
    void postCommand(int command);

    // --- measurement ----------------------------------------------------------------------
    // Starts a measurement (or a series) when the analyser is idle and a document follows it.
    bool startMeasurement();
    void stopMeasurement(const std::string& why = {});
    // A newly identified analyser: the next start imports its parameters first.
    void setDeviceChanged() { m_deviceChanged = true; }
    bool isDeviceChanged() const { return m_deviceChanged; }
    // Reads the analyser's parameters into the model as its parameter set and loads the fit
    // from it; 0, else the error code (100003 refused or failed, 20007 database busy). The set
    // is written through `withExternal` when given (it adds the external parameters).
    int doMNDParamImport(CZynImportModel* model, ZynImportModelInterface* withExternal = nullptr);
    // Gives a stored F0 brightness back to an analyser that reads 100.
    void restoreF0Brightness();
    AnalyserFit& fit() { return m_fit; }
    // The importer of the parameter transfers and dumps (tests shorten its waits).
    CKVFDeviceImporter& importer() { return *m_importer; }
    bool isMeasuring() const { return m_sequence->isMeasuring(); }
    bool isBusy() const { return !m_sequence->isIdle(); }
    // The line went away: a running measurement ends; what was stored stays.
    void onLineLost();
    // Stores the records waiting (a busy database keeps them); the records still waiting.
    std::size_t storePending();
    AnalyserSequence& sequence() { return *m_sequence; }

    // --- options and settings ------------------------------------------------------------
    bool activity() const { return m_activity; }
    bool continuous() const { return m_sequence->isContinuous(); }
    bool commentOnStart() const { return m_commentOnStart; }
    bool toggleOption(int command);
    // Reads the analyser's parameters, lets the user edit them and writes the changes back;
    // 0, else the error code (shown).
    int editParameters();
    // The parameter manager's "Online" page: the analyser's parameters, read now; the page stays
    // in its parameter transfer (busy) until the model is given back. Null when refused.
    CParameterManagerModel* openOnlineParameters();
    // Writes changed parameters into the analyser and ends the transfer; false for a model this
    // page did not lend.
    bool releaseOnlineParameters(CParameterManagerModel* model);
    // The parameters utility (command 2241) while connected and idle; its commands receive the
    // analyser's parameter memory into a dump file (2245) or send a dump file into it (2246).
    void OnParamUtility();
    void OnParaDumpReceive();
    void OnParaDumpSend();
    bool isParamUtilityOpen() const { return m_paramUtilityOpen; }
    // The Fm dump file switch ("fmdump" of "mnd.xml").
    bool fmDump() const { return m_fmDumpSetting > 0; }
    std::string getOption(const std::string& name) const;
    bool setOption(const std::string& name, const std::string& value);
    // The settings of the next measurement ("ExternalMNDParameters" with their defaults).
    AnalyserSequence::Settings measurementSettings();
    // Adds the external parameters the map lacks (59 keys with their defaults); stores the map
    // when one was added or `forceStore`. True when stored.
    bool ensureExternalParameterDefaults(bool forceStore);
    // The map "ExternalMNDParameters" as the settings file holds it.
    ParamSet externalParameters();
    // Stores one external parameter; the result of saving.
    bool storeExternalParameter(const std::string& key, const Variant& value);
    // "mnd.xml".
    ZynDeviceSetting& settings() { return *m_settings; }
    // Whether an option or "Edit parameters" can be used: activity only on an analyser that
    // measures it, the Fm data log only once "fmdump" is in the settings file, the parameters
    // only while connected and idle.
    bool isOptionEnabled(int command) const;
    // Feature 1: the analyser measures transmission.
    bool hasFeature(int feature) const;
    // The analyser has no activity measurement.
    bool isActivityUnavailable() const;
    std::string portName() const;
    // Stores the port as "COM" of "mnd.xml" (never "DEMO").
    void storePortName(const std::string& port);

    // --- what the window shows -----------------------------------------------------------
    std::string statusText() const;
    std::string phaseText() const;
    int phaseProgress() const;
    int measurementsStored() const { return m_stored; }
    const std::string& lastMessage() const { return m_lastMessage; }

private:
    void onTimer(bool step);
    std::size_t storeNow();
    void endAfterFailure(const std::string& what);
    void attachImportModel();
    void lockDatabase(bool lock);
    void onRecord(const std::string& record);
    void onStopped(const std::string& why);
    ResultRecorder::LineOutcome importRecord(ZynImportModelInterface& model, const std::string& record,
                                             const NamedValueList& comments);
    void saveSettings();
    // Takes the single keys of an older "mnd.xml" over into the external parameters and
    // completes them; the options follow the map.
    void migrateSettings();
    // The phase the window shows: the last one with a text of its own.
    void showPhase();
    // "000" answered by "001" within 100 reads.
    bool analyserFree();
    // The page's options from the external parameters ("activity", "continuous", "commentonmstart").
    void takeOptions(const ParamSet& map);
    std::string calcFm(AnalyserFit::Measurement& m);

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    StartRequest& m_start;
    std::function<AnalyserIdentity()> m_identity;
    std::function<void(const std::string&)> m_deviceInfo;
    TickSource m_tick;
    MNDMainPageClientInterface* m_client = nullptr;
    std::unique_ptr<AnalyserSequence> m_sequence;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
    std::unique_ptr<CZynImportModel> m_importModel;
    // Stores the external parameters with every parameter set imported.
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    bool m_paramUtilityOpen = false;
    // The online parameter editing: at most one lent model.
    std::unique_ptr<KVFParameterModel> m_onlineParams;
    std::unique_ptr<CParameterManagerModel> m_onlineModel;
    std::string m_f0BrightnessAtStart;
    std::string m_databasePath;
    bool m_dbLocked = false;
    bool m_activity = true;
    bool m_commentOnStart = false;
    bool m_starting = false;
    bool m_deviceChanged = true;
    bool m_hasParameterSet = false;  // the importer holds the analyser's parameter set
    bool m_importing = false;
    bool m_active = true;
    std::function<void()> m_keepActive;
    AnalyserFit m_fit;
    double m_fmIntegration = 250;
    int m_fmDumpSetting = -1;
    AnalyserSequence::Step m_shownPhase = AnalyserSequence::Step::Idle;
    int m_stored = 0;
    int m_storedInRun = 0;
    std::string m_lastMessage;
    std::unique_ptr<QObject> m_context;
    Polling m_polling{kTimerMs};
};
