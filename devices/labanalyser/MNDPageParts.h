#pragma once
// The parts of the laboratory analyser's measurement page: the settings file with the options,
// the parameter transfers, the measurement run's records and the window's model. The page owns
// them and ties them together with its timer and step; they share what `MNDPageCommon` holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/ResultRecorder.h"
#include "devices/kit/AnalyserExternalParameters.h"
#include "devices/kit/AnalyserFit.h"
#include "devices/labanalyser/AnalyserSequence.h"
#include "model/ModelSession.h"

class CKVFDeviceImporter;
class CParameterManagerModel;
class CTransferWindowInterface;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class DBConnection;
class DeviceLink;
class KVFParameterModel;
class ZynDeviceSetting;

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

// What the parts of the page share: the line, the recorder, the sequence, the importer of the
// transfers and records, the fit, and the page's message and "parameters to import" mark.
struct MNDPageCommon {
    MNDPageCommon(DeviceLink& line, ResultRecorder& results, std::function<AnalyserIdentity()> identified,
                  std::unique_ptr<AnalyserSequence> steps);
    ~MNDPageCommon();
    MNDPageCommon(const MNDPageCommon&) = delete;
    MNDPageCommon& operator=(const MNDPageCommon&) = delete;

    AnalyserIdentity identity() const { return identify ? identify() : AnalyserIdentity(); }
    void updateClient() const {
        if (client) client->updateFromModel();
    }

    DeviceLink& link;
    ResultRecorder& recorder;
    std::function<AnalyserIdentity()> identify;
    MNDMainPageClientInterface* client = nullptr;
    std::unique_ptr<AnalyserSequence> sequence;
    std::unique_ptr<CKVFDeviceImporter> importer;
    AnalyserFit fit;
    std::string lastMessage;
    bool deviceChanged = true;  // the next start imports the analyser's parameters first
};

// "mnd.xml": the port, the options (activity, continuous series, comments at the start, the Fm
// dump), the external parameters a measurement reads and the text-result settings.
class MNDPageOptions {
public:
    enum Option : int { CommentOnStart = 1827, Activity = 1853, Continuous = 1854, FmDumpLogging = 33633 };
    static constexpr const char* kExternalMap = analyserparams::kExternalMap;

    explicit MNDPageOptions(MNDPageCommon& common);
    ~MNDPageOptions();

    bool activity() const { return m_activity; }
    bool continuous() const;
    bool commentOnStart() const { return m_commentOnStart; }
    // The Fm dump file switch ("fmdump" of "mnd.xml"): -1 not in the file, 0 off, 1 on.
    bool fmDump() const { return m_fmDumpSetting > 0; }
    int fmDumpSetting() const { return m_fmDumpSetting; }
    double fmIntegrationMs() const { return m_fmIntegration; }
    // Switches one option and stores it; false for another command.
    bool toggle(int option);
    std::string getOption(const std::string& name) const;
    bool setOption(const std::string& name, const std::string& value);
    // An analyser without activity measurement measures without it; the stored key stays.
    void dropUnavailableActivity();
    // The settings of the next measurement ("ExternalMNDParameters" with their defaults).
    AnalyserSequence::Settings measurementSettings();
    // Adds the external parameters the map lacks (59 keys with their defaults); stores the map
    // when one was added or `forceStore`. True when stored.
    bool ensureExternalParameterDefaults(bool forceStore);
    // The map "ExternalMNDParameters" as the settings file holds it.
    ParamSet externalParameters();
    // Stores one external parameter; the result of saving.
    bool storeExternalParameter(const std::string& key, const Variant& value);
    // The page's options from the external parameters ("activity", "continuous", "commentonmstart").
    void takeOptions(const ParamSet& map);
    // Gives a stored F0 brightness back to an analyser that reads 100.
    void restoreF0Brightness();
    // A brightness the user set is not overwritten by the one kept for the next start.
    void forgetF0Brightness();
    // "mnd.xml".
    ZynDeviceSetting& settings() { return *m_settings; }
    // Saves "mnd.xml"; a failure is logged and shown as the page's message.
    void save();
    // Feature 1: the analyser measures transmission.
    bool hasFeature(int feature) const;
    // The analyser has no activity measurement.
    bool isActivityUnavailable() const;
    std::string portName() const;
    // Stores the port as "COM" of "mnd.xml" (never "DEMO").
    void storePortName(const std::string& port);

private:
    // Takes the single keys of an older "mnd.xml" over into the external parameters and
    // completes them; the options follow the map.
    void migrate();

    MNDPageCommon& m_common;
    std::unique_ptr<ZynDeviceSetting> m_settings;
    bool m_activity = true;
    bool m_commentOnStart = false;
    double m_fmIntegration = 250;
    int m_fmDumpSetting = -1;
};

// The measurement run's records: the online document's database the run stores into (locked
// while it measures), the records through the recorder's import road, and the Fm calculation.
class MNDMeasurementRecords : public ZynModelSessionInterface, private ResultRecorder::Family {
public:
    MNDMeasurementRecords(MNDPageCommon& common, MNDPageOptions& options);
    ~MNDMeasurementRecords() override;

    // --- ZynModelSessionInterface: the page's own events do not come back ----------------
    std::string getSessionName() override { return m_databasePath; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // Follows the recorder's document (not while a run or waiting records keep their file).
    void attach();
    CZynImportModel* importModel() { return m_importModel.get(); }
    // Stores the external parameters with every parameter set imported.
    ZynImportModelInterface* parameterImportModel();
    const std::string& databasePath() const { return m_databasePath; }
    void lockDatabase(bool lock);
    bool isLocked() const { return m_dbLocked; }
    // The importer holds the analyser's parameter set from now on.
    void setHasParameterSet() { m_hasParameterSet = true; }
    void add(const std::string& record);
    // Stores the records waiting (a busy database keeps them); the records still waiting.
    std::size_t storePending();
    int measurementsStored() const { return m_stored; }
    std::string calcFm(AnalyserFit::Measurement& m);

private:
    std::size_t storeNow();
    // The window's message: how many records wait (and why, when a store failed), gone when
    // none does.
    void showWaiting(std::size_t left, const std::string& why = {});

    // --- ResultRecorder::Family: the analyser's records, stored in batches ------------------------
    ResultRecorder::Origin origin() const override { return ResultRecorder::originOf(m_common.link); }
    double lineTime(const std::string& record) const override;
    void markEvent(DataEvent& event) override;
    bool takeStoreRoad() override {
        (void)storePending();
        return true;
    }
    ResultRecorder::LineOutcome importLine(ZynImportModelInterface& model, const std::string& record,
                                           const NamedValueList& comments) override;
    void linesSettled(bool kept) override;

    MNDPageCommon& m_common;
    MNDPageOptions& m_options;
    std::unique_ptr<CZynImportModel> m_importModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    std::string m_databasePath;
    bool m_dbLocked = false;
    bool m_hasParameterSet = false;
    int m_stored = 0;
    int m_storedInRun = 0;
    bool m_rejected = false;        // a record of the store could not be read
    std::string m_waitingMessage;   // the message that says how many records wait
    std::string m_storeFailure;     // the last failure of a store, logged once
};

// The parameter transfers: the parameter editor, the parameter manager's "Online" page, the
// parameter utility's dumps and the import of the parameter memory before a measurement.
class MNDPageTransfers {
public:
    enum Command : int { EditParameters = 1841, ParamUtility = 2241, ParaDumpReceive = 2245, ParaDumpSend = 2246 };

    MNDPageTransfers(MNDPageCommon& common, MNDPageOptions& options, MNDMeasurementRecords& records);
    ~MNDPageTransfers();

    // Runs a transfer command; false for another command.
    bool run(int command);
    // "000" answered by "001" within 100 reads.
    bool analyserFree();
    // Whether a transfer can start now: connected, idle, the database not held by a run.
    bool canStart() const;
    bool isImporting() const { return m_importing; }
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
    void openParamUtility();
    void receiveDump();
    void sendDump();
    bool isParamUtilityOpen() const { return m_paramUtilityOpen; }
    // Reads the analyser's parameters into the model as its parameter set and loads the fit
    // from it; 0, else the error code (100003 refused or failed, 20007 database busy: held by
    // another writer of the program, or by another program, which is waited for 0.1 s only).
    // The set is written through `withExternal` when given (it adds the external parameters).
    int importParameters(CZynImportModel* model, ZynImportModelInterface* withExternal = nullptr);

private:
    MNDPageCommon& m_common;
    MNDPageOptions& m_options;
    MNDMeasurementRecords& m_records;
    bool m_paramUtilityOpen = false;
    bool m_importing = false;
    // The online parameter editing: at most one lent model.
    std::unique_ptr<KVFParameterModel> m_onlineParams;
    std::unique_ptr<CParameterManagerModel> m_onlineModel;
    std::string m_f0BrightnessAtStart;
};

// What the window shows of the page: the state line, the phase with its progress.
class MNDPageDisplay {
public:
    MNDPageDisplay(const MNDPageCommon& common, const MNDPageTransfers& transfers);

    std::string statusText() const;
    std::string phaseText() const;
    int phaseProgress() const;
    // The phase the window shows: the last one with a text of its own.
    void showPhase();

private:
    const MNDPageCommon& m_common;
    const MNDPageTransfers& m_transfers;
    AnalyserSequence::Step m_shownPhase = AnalyserSequence::Step::Idle;
};
