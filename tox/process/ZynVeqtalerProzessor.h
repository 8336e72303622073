#pragma once
// The tox-test process: owns the link to the Mendalor analyser on which a tox test is
// measured, takes the instructions "Connect", "StartMeasurement", "GetParameter" and
// "StopMeasurement", runs one step at a time (identification, measurement run) on the 100 ms
// tick and reports the outcome of each instruction to its client.
//
// Built on the device frame: the link (`DeviceLink`) owns the connection, reads the answer
// lines within a budget and watches a lost line; a connection text with "name:DEMO" gives the
// simulated analyser. The codec is `vqcmd::`.
//
// The process owns the link, the step that runs and the identified analyser; its parts
// (VqProcessParts.h) keep what the client is told and shown, the tox-test parameters, the data
// of the running measurement and the online document.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "model/ModelSession.h"
#include "tox/process/ProzessState.h"
#include "tox/process/VqCommands.h"
#include "tox/process/VqProcessParts.h"

class CCommentConfigModel;
class CParameterManagerModel;
class CTransferWindowInterface;
class CZynOnlineDeviceObserverInterface;
class VqDemoAnalyser;
class DeviceSettingInterface;
class KVFParameterModel;
class ParameterPoolInterface;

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
    int getLastError() override { return m_report.lastError(); }
    bool isReady() override { return m_stepState == Step::Ready; }
    int getConnectionState() override { return m_link.state(); }
    int getConState() { return getConnectionState(); }
    std::string getVeqtalDeviceName() override { return vqcmd::veqtalNameOfAnalyser(m_identity.name); }
    bool isDeviceFlag5Set() override { return m_identity.flag5(); }
    bool startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) override;
    void stopProzess() override;

    // --- ZynModelSessionInterface --------------------------------------------------------------
    std::string getSessionName() override { return m_document.path(); }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // The tox-test parameters ("ExternalVQParameters" of "vq.xml") as the parameter manager's
    // model, dated now, of the tox-test unit of the connected analyser; null while busy or
    // while one is open.
    CParameterManagerModel* openParameterModel() override;
    // Writes the model's values back to "vq.xml" and closes it; false for any other model.
    bool closeParameterModel(CParameterManagerModel* model) override {
        return m_toxParameters.takeBack(model);
    }

    // --- the link ----------------------------------------------------------------------------------
    bool open(const std::string& connectionText);
    bool isConnected() { return getConnectionState() == CConnectionState::Connected; }
    bool sendCmd(const std::string& command) { return m_link.connection() && m_link.send(command); }
    void readLines(std::uint32_t budgetMs, const DeviceLink::Take& take) { m_link.readLines(budgetMs, take); }
    DeviceLink& link() { return m_link; }
    const VqAnalyserIdentity& identity() const { return m_identity; }
    Step stepState() const { return m_stepState; }

    // --- the parts ---------------------------------------------------------------------------------
    VqProcessReport& report() { return m_report; }
    VqMeasurementData& data() { return m_data; }
    VqOnlineDocument& document() { return m_document; }
    // The status and code (-1: the last code stays) told to the client.
    void reportState(int status, int code) { m_report.report(status, code, isReady()); }

    // --- the online document -----------------------------------------------------------------------
    // While busy the process holds the database reservation of the online document's file.
    void setBusy(bool busy) { m_document.setBusy(busy); }
    bool isBusy() const { return m_document.isBusy(); }
    bool dbLockFailed() const { return m_document.dbLockFailed(); }
    // The analyser's parameter memory is imported again before the next measurement (after
    // every change of the online document).
    bool needsParamImport() const { return m_document.needsParamImport(); }
    void clearParamImportFlag() { m_document.clearParamImportFlag(); }
    // The parameter memory into the online document as the analyser's parameter set, with the
    // measuring settings of "mnd.xml"; loads the fit set-up of the new set. 0, or the code of
    // the failure (the database's reservation held by someone else, the importer's code).
    int doMNDParamImport();
    // Follows the online document: a new file needs a new parameter import; false without one.
    bool refreshOnlineDocument() { return m_document.refresh(m_identity.unitType); }
    // The import models, the comment connection and the comment configuration of the analyser's
    // unit type on the online document's file; false (all of them gone) when one fails.
    bool loadCommentTable(const std::string& path) { return m_document.loadCommentTable(path, m_identity.unitType); }
    CCommentConfigModel* commentModel() { return m_document.commentModel(); }
    // The comment fields ("commentN" and value) of the next measurements' analyser records.
    void setPendingCommentFields(const NamedValueList& fields) { m_document.setPendingCommentFields(fields); }
    // Assembles the result lines into one data line and imports it (see VqOnlineDocument::
    // importMeasurement for a line not stored); No without result lines.
    vqimport::Stored calcResults(ParamSet& request);
    DeviceSettingInterface* mndSettings() const { return m_mndSettings; }

    class VeqtalerAblauf;
    class VeqtalerAblaufFindDeviceType;
    class VeqtalerAblaufStartMeasurement;

private:
    friend class VeqtalerAblauf;
    friend class VeqtalerAblaufFindDeviceType;
    friend class VeqtalerAblaufStartMeasurement;

    double now() const { return m_env.now(); }
    void connect(const ParamSet& params);
    void startMeasurement(const ParamSet& params);
    // A new measurement may begin: the online document followed and its parameters imported.
    bool measurementMayBegin();
    // "ExternalMNDParameters" of "mnd.xml" completed with the analysers' defaults (saved, and
    // imported with the next parameter set) when keys are missing.
    void completeMeasuringSettings();
    void onLineLost();
    void identifyAfterReturn();
    void setImportActivity(bool on) { m_stepState = on ? Step::Import : Step::Ready; }

    Environment m_env;
    DeviceLink m_link;
    VqDemoAnalyser* m_demo = nullptr;  // the simulated analyser while it is the connection
    ResultRecorder m_recorder;
    DeviceSettingInterface* m_mndSettings = nullptr;
    VqProcessReport m_report;
    VqToxParameters m_toxParameters;
    VqMeasurementData m_data;
    VqOnlineDocument m_document;
    VqAnalyserIdentity m_identity;
    Step m_stepState = Step::Ready;
    std::unique_ptr<VeqtalerAblauf> m_currentStep;
    bool m_identifyOnReturn = false;
};
