#pragma once
// The tox-test process: owns the link to the Mendalor analyser on which a tox test is
// measured, takes the instructions "Connect", "StartMeasurement", "GetParameter" and
// "StopMeasurement", runs one step at a time (identification, measurement run) on the 100 ms
// tick and reports the outcome of each instruction to its client.
//
// Built on the device frame: the link (`DeviceLink`) owns the connection, reads the answer
// lines within a budget and watches a lost line; a connection text with "name:DEMO" gives the
// simulated analyser. The codec is `vqcmd::`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "comments/Kommentar.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/AnalyserFit.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ModelSession.h"
#include "tox/process/ProzessState.h"
#include "tox/process/VqCommands.h"

class CCommentConfigModel;
class CFMReceiver;
class CKVFDeviceImporter;
class CParameterManagerModel;
class CTransferWindowInterface;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class CZynOnlineDeviceObserverInterface;
class VqDemoAnalyser;
class DeviceSettingInterface;
class FortschrittsanzeigeInterface;
class KVFParameterModel;
class ParameterPoolInterface;
class SQLiteDBConnection;

class VeqtalerProzessorInterface {
public:
    virtual ~VeqtalerProzessorInterface() = default;
    virtual bool nextStep() = 0;
    virtual int getLastError() = 0;
    virtual bool isReady() = 0;
    virtual int getConnectionState() = 0;
    virtual std::string getVeqtalDeviceName() = 0;
    virtual bool isDeviceFlag5Set() = 0;
    virtual bool startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) = 0;
    virtual void stopProzess() = 0;
    // The tox-test parameters lent to the parameter manager's Online page; null while busy or
    // while one is lent.
    virtual CParameterManagerModel* openParameterModel() = 0;
    // Takes the lent model back and keeps its values; false for any other model.
    virtual bool closeParameterModel(CParameterManagerModel* model) = 0;
};

// One line of a measurement with the time it arrived (OLE date, local time).
struct TimedResultLine {
    TimedResultLine(double t, std::string l) : time(t), line(std::move(l)) {}
    double time;
    std::string line;
};

class ZynVeqtalerProzessor : public VeqtalerProzessorInterface, public ZynModelSessionInterface {
public:
    // The steps by their numbers: 0 ready, 1 to 17 the identification, 13 an import holds the
    // process, 18 to 47 a measurement run.
    enum class Step : int {
        Ready = 0,
        // identification
        Hello = 1,
        AwaitHello = 2,
        AwaitHelloAgain = 3,
        Import = 13,
        AwaitSerial = 14,
        ReadSerial = 15,
        AwaitCapabilities = 16,
        ReadCapabilities = 17,
        // measurement run
        Begin = 18,
        AwaitF = 19,
        ReadBrightness = 22,
        AwaitTuned = 24,
        AwaitTuneConfirmed = 25,
        AwaitLedValues = 26,
        AwaitPrepared = 27,
        AwaitBrightness = 30,
        SetTimeF0 = 31,
        AwaitTimeF0 = 33,
        AwaitF0 = 34,
        SetTimeFm = 35,
        AwaitTimeFm = 37,
        AwaitReadyFm = 38,
        AwaitFm = 39,
        ReadFmData = 40,
        PrepareF = 41,
        AwaitReadyF = 42,
        AwaitTimeF = 43,
        PrepareTransmission = 44,
        AwaitReadyTransmission = 45,
        AwaitTimeTransmission = 46,
        AwaitTransmission = 47,
    };

    // Writes the data line of a finished measurement (imported as the analyser's measurement
    // and tied to the request's tox-test measurement type); false when it was not stored.
    using ResultImport = std::function<bool(const std::string& dataLine, double time, ParamSet& request)>;

    struct Environment {
        CZynOnlineDeviceObserverInterface* observer = nullptr;
        DeviceSettingInterface* mndSettings = nullptr;  // "mnd.xml"; null: the process-wide one
        ParameterPoolInterface* ini = nullptr;               // "Qel++.ini"; null: the process-wide one
        std::function<std::string()> databasePath;      // the online document's database file
        // The document that follows the device: its file when `databasePath` is not given; it
        // follows the data while a measurement runs and is told of every measurement stored.
        std::shared_ptr<COnlineDocumentInterface> document;
        ResultImport import;                             // null: into the online document's database
        DeviceSettingInterface* vqSettings = nullptr;    // "vq.xml" for the parameter snapshot
        DeviceLink::ConnectionFactory connectionFactory;  // null: serial lines and "DEMO"
        std::function<double()> now;                      // local time as an OLE date
        // The sheet of the tox-test parameters ("GetParameter"); true when the user confirmed.
        std::function<bool(KVFParameterModel&)> editParameters;
        // The progress window of the parameter import (its Cancel stops the import); null:
        // the import shows its progress in the client's display.
        std::function<std::unique_ptr<CTransferWindowInterface>()> progressWindow;
        bool registerSession = true;
    };

    explicit ZynVeqtalerProzessor(CZynOnlineDeviceObserverInterface* observer);
    explicit ZynVeqtalerProzessor(Environment environment);
    ~ZynVeqtalerProzessor() override;
    ZynVeqtalerProzessor(const ZynVeqtalerProzessor&) = delete;
    ZynVeqtalerProzessor& operator=(const ZynVeqtalerProzessor&) = delete;

    // --- VeqtalerProzessorInterface ------------------------------------------------------------
    bool nextStep() override;
    int getLastError() override { return m_lastError; }
    bool isReady() override { return m_stepState == Step::Ready; }
    int getConnectionState() override { return m_link.state(); }
    int getConState() { return getConnectionState(); }
    std::string getVeqtalDeviceName() override { return vqcmd::veqtalNameOfAnalyser(m_analyserName); }
    bool isDeviceFlag5Set() override { return m_capabilities != -1 && (m_capabilities & 32) != 0; }
    bool startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) override;
    void stopProzess() override;

    // --- ZynModelSessionInterface --------------------------------------------------------------
    std::string getSessionName() override;
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // The tox-test parameters ("ExternalVQParameters" of "vq.xml") as the parameter manager's
    // model, dated now, of the tox-test unit of the connected analyser; null while busy or
    // while one is open.
    CParameterManagerModel* openParameterModel() override;
    // Writes the model's values back to "vq.xml" and closes it; false for any other model.
    bool closeParameterModel(CParameterManagerModel* model) override;

    // --- what the steps use ----------------------------------------------------------------------
    bool open(const std::string& connectionText);
    bool isConnected() { return getConnectionState() == CConnectionState::Connected; }
    bool sendCmd(const std::string& command) { return m_link.connection() && m_link.send(command); }
    void readLines(std::uint32_t budgetMs, const DeviceLink::Take& take) { m_link.readLines(budgetMs, take); }
    void reportState(int status, int code);
    void showStepProgress(int stepState);
    void stopMeasurement();
    // While busy the process holds the database reservation of the online document's file.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    bool dbLockFailed() const { return m_dbLockFailed; }
    // The analyser's parameter memory is imported again before the next measurement (after
    // every change of the online document).
    bool needsParamImport() const { return m_paramImportNeeded; }
    void clearParamImportFlag() { m_paramImportNeeded = false; }
    void setImportActivity(bool on) { m_stepState = on ? Step::Import : Step::Ready; }
    // The parameter memory into the online document as the analyser's parameter set, with the
    // measuring settings of "mnd.xml"; loads the fit set-up of the new set. 0, or the code of
    // the failure (the database's reservation held by someone else, the importer's code).
    int doMNDParamImport();
    // Follows the online document: a new file needs a new parameter import; false without one.
    bool refreshOnlineDocument();
    // The import models, the comment connection and the comment configuration of the analyser's
    // unit type on the online document's file; false (all of them gone) when one fails.
    bool loadCommentTable(const std::string& path);
    CCommentConfigModel* commentModel() { return m_commentModel.get(); }
    double now() const;
    // The online document follows the new data.
    void followNewData();

    // Fields the steps read and write.
    struct Measurement {
        int tuneLedCount = 0;
        int mtimeF0 = 1, mtimeFm = 0, mtimeF = 1, mtimeTrans = 0;  // tenths of a second
        int fCount = 0;
        int trimClass = 0;
        double fmIntegration = 0.0;
        int firmwareVersion = 0;
        int tuneCycleCounter = 0;  // kept across measurements: the LED tuning runs every tuneLedCount-th
        int measurementFlags = 0;
        int fRepetition = 0;
        double fValues[8] = {};
        double transmissionValues[8] = {};
    };
    Measurement& measurement() { return m_measurement; }
    Step stepState() const { return m_stepState; }
    const std::string& analyserName() const { return m_analyserName; }
    const std::string& unitType() const { return m_unitType; }
    int capabilities() const { return m_capabilities; }
    const std::vector<TimedResultLine>& resultLines() const { return m_resultLines; }
    DeviceLink& link() { return m_link; }
    // The comment fields ("commentN" and value) of the next measurements' analyser records.
    void setPendingCommentFields(const NamedValueList& fields);
    // The measuring settings of the next measurement from "ExternalMNDParameters" of "mnd.xml".
    void readMeasurementSettings();
    // The Fm data block of the running measurement.
    void startFmBlock(const std::string& announcement);
    void addFmLine(const std::string& line);
    void endFmBlock();
    // The Fm result line ("C18") from the Fm data block and the F readings.
    void calcFM();
    // Assembles the result lines into one data line and imports it; false when nothing was stored.
    bool calcResults(ParamSet& request);
    void clearTransmissionValues();
    const ProzessState& state() const { return m_state; }

    class VeqtalerAblauf;
    class VeqtalerAblaufFindDeviceType;
    class VeqtalerAblaufStartMeasurement;

private:
    friend class VeqtalerAblaufFindDeviceType;
    friend class VeqtalerAblaufStartMeasurement;

    void connect(const ParamSet& params);
    void startMeasurement(const ParamSet& params);
    // The tox-test parameters of "vq.xml" in their sheet; kept when the user confirms.
    void editParameters();
    DeviceSettingInterface* vqSettings();
    void record(const std::string& line);
    void onLineLost();
    void identifyAfterReturn();

    bool importIntoDocument(const std::string& dataLine, double time, ParamSet& request);
    // The import model of the online document's file (made again when the file changes).
    bool attachImportModel();

    Environment m_env;
    DeviceLink m_link;
    std::unique_ptr<CZynImportModel> m_importModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
    std::unique_ptr<KVFParameterModel> m_vqParameterModel;
    std::unique_ptr<CParameterManagerModel> m_vqParameterManager;
    std::unique_ptr<SQLiteDBConnection> m_commentConnection;
    std::unique_ptr<CCommentConfigModel> m_commentModel;
    std::string m_documentPath;  // the online document the last parameter import went to
    bool m_paramImportNeeded = true;
    double m_parameterSetTime = 0.0;  // the analyser's parameter set of the measurements
    bool m_dbLockFailed = false;
    AnalyserFit m_fit;
    std::unique_ptr<CFMReceiver> m_fmReceiver;
    std::vector<unsigned char> m_fmData;
    double m_fmHeaderValue = 0.0;
    VqDemoAnalyser* m_demo = nullptr;  // the simulated analyser while it is the connection
    ResultRecorder m_recorder;
    FortschrittsanzeigeInterface* m_progressDisplay = nullptr;
    ProzessState m_state;
    int m_lastError = 0;
    int m_stepCountdown = 0;
    std::string m_unitType;
    std::string m_analyserName;
    DeviceSettingInterface* m_mndSettings = nullptr;
    Measurement m_measurement;
    vqcmd::FReadings m_fReadings;
    bool m_busy = false;
    std::vector<TimedResultLine> m_resultLines;
    ProcessClient* m_client = nullptr;
    Step m_stepState = Step::Ready;
    struct Progress {
        int stepState;
        int percent;
        std::string text;
    };
    std::vector<Progress> m_progressTable;
    std::unique_ptr<VeqtalerAblauf> m_currentStep;
    int m_capabilities = -1;
    bool m_identifyOnReturn = false;
    std::vector<KommentarFeld> m_pendingCommentFields;
    KommentarListe m_commentList;  // those of the running measurement
};
