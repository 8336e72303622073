#pragma once
// The records of the fish-tank monitor's measuring periods on their way into the document's
// database: the import models on the database (the control's session is named by it), the
// monitor's parameter set before the first record and after every change of the settings or
// of the monitor. Every record goes the recorder's one import road, each on its own, and waits
// in the recorder's queue while the database is busy; one the database refuses goes to the
// recorder's refused-lines file.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DBCommon/Variant.h"
#include "devices/frame/ResultRecorder.h"

class CZynImportModel;
class CZynImportModelWithDlgParams;
class DeviceLink;
class JXImporter;
class JXToxAlarm;
class ZynDeviceSetting;
class ZynImportModelInterface;
class ZynModelSessionInterface;

struct JXStoreParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    // The control as the session the database's models know it by.
    ZynModelSessionInterface& session;
    ZynDeviceSetting& settings;
    JXToxAlarm& toxAlarm;
    // A stored record changed the state of the toxicity alarm.
    std::function<void()> toxAlarmChanged;
    std::function<double()> now;
};

class JXStore : private ResultRecorder::Family {
public:
    explicit JXStore(JXStoreParts parts);
    ~JXStore();
    JXStore(const JXStore&) = delete;
    JXStore& operator=(const JXStore&) = delete;

    // A record line with its time and comments; it is stored at once or waits.
    void add(std::string line, double time, NamedValueList comments);
    // The import models follow the document's database (tried again while it cannot be opened).
    void attach();
    // Leaves the database and its session.
    void detach();
    // The monitor identified: its serial names the parameter set; another monitor writes its set anew.
    void monitorIdentified(std::uint32_t serial, const std::string& unitName);
    // The settings changed: the parameter set is written again before the next record.
    void settingsChanged() { m_settingsChanged = true; }
    // Reads the monitor's parameter set into `target` in one import run.
    bool importParameterSet(JXImporter& importer, ZynImportModelInterface& target);

    const std::string& databasePath() const { return m_dbPath; }
    ZynImportModelInterface* importModel() const;
    std::size_t storedRecords() const { return m_storedRecords; }
    std::size_t waitingRecords() const { return m_parts.recorder.pendingCount(); }
    // The error code of the last record import that failed (0 none since the last success).
    int lastStoreError() const { return m_lastStoreError; }

private:
    void storePending();
    bool writeParameterSet();

    // --- ResultRecorder::Family: each record on its own -------------------------------------------
    ResultRecorder::Origin origin() const override { return ResultRecorder::originOf(m_parts.link); }
    void markEvent(DataEvent& event) override;
    // The recorder's tries go the way of a new record: the parameter set first when due.
    bool takeStoreRoad() override;
    bool storesSingly() const override { return true; }
    // Writes a waiting record in the recorder's import run.
    bool importResult(ZynImportModelInterface& model, const ResultRecorder::PendingResult& record) override;
    void resultStored(const ResultRecorder::PendingResult& record) override;
    // A record not stored: it waits for the recorder's next try while the database is busy,
    // counts as stored when the database holds it already, and is refused otherwise.
    ResultRecorder::NotStored resultNotStored(const ResultRecorder::PendingResult& record,
                                              ResultRecorder::RunOutcome outcome) override;

    JXStoreParts m_parts;
    std::unique_ptr<JXImporter> m_importer;
    std::unique_ptr<CZynImportModel> m_baseImportModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_importModel;
    std::string m_dbPath;
    std::string m_knownUnitName;  // the unit of the last identification
    bool m_settingsChanged = false;
    bool m_parameterSetPending = true;
    std::size_t m_storedRecords = 0;
    int m_lastStoreError = 0;
    bool m_storeFailureLogged = false;
    int m_toxBefore = 0;  // the toxicity alarm's state before the record's import
};
