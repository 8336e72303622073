#pragma once
// The parts of the tox-test process: what its client is told and shown, the tox-test
// parameters of "vq.xml", the data of the running measurement, and the online document with
// its import models, comments and reservation. The process owns them and ties them together
// with its link, its steps and its tick; the identification and the measurement run step
// through them.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "comments/Kommentar.h"
#include "devices/kit/AnalyserFit.h"
#include "model/ModelSession.h"
#include "tox/process/ProzessState.h"
#include "tox/process/VqCommands.h"
#include "tox/process/VqResultImport.h"

class CCommentConfigModel;
class CFMReceiver;
class CKVFDeviceImporter;
class CParameterManagerModel;
class CTransferWindowInterface;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class DeviceLink;
class DeviceSettingInterface;
class FortschrittsanzeigeInterface;
class KVFParameterModel;
class ResultRecorder;
class SQLiteDBConnection;

// The identified analyser: its name ("MND-…"), its unit type and capability flags (476).
struct VqAnalyserIdentity {
    std::string name;
    std::string unitType;
    int capabilities = -1;
    // Flag 5: the analyser measures the transmission.
    bool flag5() const { return capabilities != -1 && (capabilities & 32) != 0; }
};

// What the client of an instruction is told and shown: the instruction's state with the code
// of its outcome, and the step's text and position in the client's progress display.
class VqProcessReport {
public:
    VqProcessReport();

    // The client's display; taken also for an instruction that is refused.
    void takeDisplay(ProcessClient* client) { m_display = client ? client->getProgressDisplay() : nullptr; }
    // The instruction begins for its client (null: none) with no error.
    void begin(const std::string& name, ProcessClient* client);
    // An instruction the process gives itself: no client, the last code stays.
    void beginUnasked(const std::string& name) {
        m_client = nullptr;
        m_state.reset(name);
    }
    // The status and code (-1: the last code stays) told to the client; its display cleared when
    // the process is `ready`. The state starts over without a name.
    void report(int status, int code, bool ready);
    // The display shows the step's position and text (steps without an entry show nothing).
    void showStep(int step);

    ProzessState& state() { return m_state; }
    const ProzessState& state() const { return m_state; }
    int lastError() const { return m_lastError; }
    void clearError() { m_lastError = 0; }
    FortschrittsanzeigeInterface* display() const { return m_display; }

private:
    struct Progress {
        int step;
        int percent;
        std::string text;
    };
    std::vector<Progress> m_progress;
    FortschrittsanzeigeInterface* m_display = nullptr;
    ProcessClient* m_client = nullptr;
    ProzessState m_state;
    int m_lastError = 0;
};

// The tox-test parameters ("ExternalVQParameters" of "vq.xml"): edited in their sheet, or lent
// to the parameter manager one at a time.
class VqToxParameters {
public:
    VqToxParameters(DeviceSettingInterface* settings, std::function<bool(KVFParameterModel&)> edit,
                    std::function<double()> now);
    ~VqToxParameters();
    VqToxParameters(const VqToxParameters&) = delete;
    VqToxParameters& operator=(const VqToxParameters&) = delete;

    // "vq.xml": the one given, else the user's file.
    DeviceSettingInterface* settings() const;
    // The sheet on the parameters; kept when the user confirms.
    void edit();
    // The parameters as the parameter manager's model, dated now, of the tox-test unit; null
    // while one is lent.
    CParameterManagerModel* lend(const std::string& veqtalName);
    // Keeps the model's values and takes it back; false for any other model.
    bool takeBack(CParameterManagerModel* model);

private:
    DeviceSettingInterface* m_settings;
    std::function<bool(KVFParameterModel&)> m_edit;
    std::function<double()> m_now;
    std::unique_ptr<KVFParameterModel> m_model;
    std::unique_ptr<CParameterManagerModel> m_manager;
};

// The measuring settings and readings of a measurement.
struct VqMeasurementValues {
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

// One line of a measurement with the time it arrived (OLE date, local time).
struct TimedResultLine {
    TimedResultLine(double t, std::string l) : time(t), line(std::move(l)) {}
    double time;
    std::string line;
};

// The data of the running measurement: its settings and readings, the F readings to average,
// the Fm data block, the fit of the analyser's parameter set and the result lines so far.
class VqMeasurementData {
public:
    explicit VqMeasurementData(std::function<double()> now);
    ~VqMeasurementData();
    VqMeasurementData(const VqMeasurementData&) = delete;
    VqMeasurementData& operator=(const VqMeasurementData&) = delete;

    VqMeasurementValues& values() { return m_values; }
    vqcmd::FReadings& fReadings() { return m_fReadings; }
    AnalyserFit& fit() { return m_fit; }
    // The measuring settings of the next measurement from "ExternalMNDParameters" of "mnd.xml".
    void readSettings(DeviceSettingInterface* mndSettings);
    // A new measurement: no Fm data, no result lines.
    void restart();
    void startFmBlock(const std::string& announcement);
    void addFmLine(const std::string& line);
    void endFmBlock();
    // The Fm result line ("C18") from the Fm data block and the F readings.
    void calcFM();
    void record(const std::string& line);
    void clearTransmissionValues();
    const std::vector<TimedResultLine>& resultLines() const { return m_resultLines; }
    void clearResultLines() { m_resultLines.clear(); }
    // The result lines as one data line.
    std::string dataLine() const;

private:
    std::function<double()> m_now;
    VqMeasurementValues m_values;
    vqcmd::FReadings m_fReadings;
    AnalyserFit m_fit;
    std::unique_ptr<CFMReceiver> m_fmReceiver;
    std::vector<unsigned char> m_fmData;
    double m_fmHeaderValue = 0.0;
    std::vector<TimedResultLine> m_resultLines;
};

// The online document the process measures into: its file, the import models and the comment
// configuration of the analyser's unit type on it, its reservation while the process is busy,
// the analyser's parameter set imported into it, and the comments of the measurements.
class VqOnlineDocument {
public:
    struct Setup {
        std::function<std::string()> databasePath;           // the file; null: the document's
        std::shared_ptr<COnlineDocumentInterface> document;  // followed while measuring
        DeviceSettingInterface* mndSettings = nullptr;
        DeviceSettingInterface* vqSettings = nullptr;  // the parameter snapshot of a result
    };
    VqOnlineDocument(Setup setup, ResultRecorder& recorder);
    ~VqOnlineDocument();
    VqOnlineDocument(const VqOnlineDocument&) = delete;
    VqOnlineDocument& operator=(const VqOnlineDocument&) = delete;

    // The document's database file ("" without one).
    std::string path() const;
    // The document follows the new data.
    void followNewData();

    // While busy the process holds the database's reservation.
    void setBusy(bool busy);
    // Only the mark, the reservation as it is (the measurement's own parameter import).
    void markBusy(bool busy) { m_busy = busy; }
    bool isBusy() const { return m_busy; }
    bool dbLockFailed() const { return m_dbLockFailed; }
    void setDbLockFailed() { m_dbLockFailed = true; }

    // The import model of the file (made again when the file changes); false without one.
    bool attach(const std::string& unitType);
    // The import models, the comment connection and the comment configuration of the unit
    // type on the file; false (all of them gone) when one fails.
    bool loadCommentTable(const std::string& path, const std::string& unitType);
    // Follows the file: a new one needs a new parameter import; false without one.
    bool refresh(const std::string& unitType);
    CCommentConfigModel* commentModel() { return m_commentModel.get(); }

    bool needsParamImport() const { return m_paramImportNeeded; }
    void clearParamImportFlag() { m_paramImportNeeded = false; }
    void requireParamImport() { m_paramImportNeeded = true; }
    // The parameter memory over the link into the file as the analyser's parameter set, with
    // the measuring settings of "mnd.xml"; the fit loads the new set. 0, or the failure's code.
    int importParameters(DeviceLink& link, AnalyserFit& fit, FortschrittsanzeigeInterface* progress);
    bool canImportParameters() const { return m_paramImportModel != nullptr; }

    // The comment fields ("commentN" and value) of the next measurements' analyser records.
    void setPendingCommentFields(const NamedValueList& fields);
    // A measurement begins with the pending comment fields.
    void beginComments();
    // The data line as the measurement of the request's analyser (else `analyserName`) with its
    // comments, tied to the request. A line not stored is kept whole in the refused-lines file
    // of its database (in the log when that cannot be written): `request` gets "refusedfile"
    // (the file, "" without a database) and, when it could not be written, "refusederror".
    vqimport::Stored importMeasurement(const std::string& dataLine, double time, ParamSet& request,
                                       const std::string& analyserName, const std::string& unitType);

private:
    void dropAll();
    void setAside(const std::string& dataLine, double time, ParamSet& request, const std::string& analyser,
                  const std::string& reason);

    Setup m_setup;
    ResultRecorder& m_recorder;
    std::unique_ptr<CZynImportModel> m_importModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    std::unique_ptr<CKVFDeviceImporter> m_importer;
    std::unique_ptr<SQLiteDBConnection> m_commentConnection;
    std::unique_ptr<CCommentConfigModel> m_commentModel;
    std::string m_documentPath;  // the document the last parameter import went to
    bool m_paramImportNeeded = true;
    double m_parameterSetTime = 0.0;  // the analyser's parameter set of the measurements
    bool m_busy = false;
    bool m_dbLockFailed = false;
    std::vector<KommentarFeld> m_pendingCommentFields;
    KommentarListe m_commentList;  // those of the running measurement
};
