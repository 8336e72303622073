/*
 * Takes each record line from the control to the database through the recorder's queue. add queues
 * the line and storePending opens the import models, writes a parameter set that is due and starts
 * the recorder, which calls back importResult to write a record and resultStored or
 * resultNotStored with how it ended. The flags for the parameter set are cleared only after a
 * successful write, so a failed one comes up again on the next pass. m_dbPath ties the models and
 * the registered session together: attach sets it up and detach takes all of it down.
 */
#include "fishtank/JXStore.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/ImportDevice.h"
#include "fishtank/JXAlarms.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXImporter.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ImportTransferFlag.h"
#include "services/ZynDeviceSetting.h"

namespace {
constexpr const char* kFn = "JXStore::storePending";
}

// The importer gets its clock from m_parts because the parameter has been moved from by then; this
// relies on m_parts being declared before m_importer.
JXStore::JXStore(JXStoreParts parts) : m_parts(std::move(parts)), m_importer(std::make_unique<JXImporter>(m_parts.now)) {
    m_parts.recorder.setFamily(this);
}

JXStore::~JXStore() {
    // The recorder lets go of this object first, so it cannot call back into a store that is being
    // taken down.
    m_parts.recorder.setFamily(nullptr);
    detach();
}

void JXStore::markEvent(DataEvent& event) {
    // The mark is what lets the result calculator tell the control's live records from a
    // recalculation of stored periods.
    if (event.getUnitType() == jxcmd::kUnitType) event.addHandledBy("JXImporter");
}

bool JXStore::takeStoreRoad() {
    storePending();
    return true;
}

void JXStore::add(std::string line, double time, NamedValueList comments) {
    m_parts.recorder.add(ResultRecorder::PendingResult{std::move(line), time, std::move(comments), {}});
    storePending();
}

void JXStore::monitorIdentified(std::uint32_t serial, const std::string& unitName) {
    // The first identification counts as a change too, since the known name starts empty.
    if (unitName != m_knownUnitName) {
        m_settingsChanged = true;
        m_parameterSetPending = true;
        m_knownUnitName = unitName;
    }
    m_importer->setSerial(serial);
}

// Importer and target come from the caller, so a set read for another target leaves the store's
// own pending flags alone; writeParameterSet clears those.
bool JXStore::importParameterSet(JXImporter& importer, ZynImportModelInterface& target) {
    CZynKavrelscopeDevice device;
    device.setHandle(m_parts.link.connection());
    // The set alone calculates nothing.
    const ResultRecorder::RunOutcome outcome =
        m_parts.recorder.commitOnly(target, [&] { return importer.importFromDevice(&device, &target); });
    // The connection is the link's and only lent to the local device, which gives it up before it
    // is destroyed.
    device.clearHandle();
    const bool kept = outcome == ResultRecorder::RunOutcome::Published;
    importer.settle(kept);
    return kept;
}

bool JXStore::writeParameterSet() {
    const bool ok = importParameterSet(*m_importer, *m_importModel);
    if (ok) {
        m_settingsChanged = false;
        m_parameterSetPending = false;
    }
    return ok;
}

void JXStore::storePending() {
    attach();
    if (!m_importModel) {
        // Logged once, not on every try; the next stored record arms the warning again.
        if (!m_storeFailureLogged) {
            ZYN_LOG(LoggerInterface::WARN, kFn, "no database: results waiting: " + std::to_string(waitingRecords()));
            m_storeFailureLogged = true;
        }
        return;
    }
    ImportTransferFlag goAhead;
    if (m_settingsChanged) m_parameterSetPending = true;
    // A set that fails does not hold back the records: they are stored below and the set stays
    // due.
    if (m_parameterSetPending && !writeParameterSet()) {
        ZYN_LOG(LoggerInterface::WARN, kFn, "parameter set not written, error " + std::to_string(m_importer->getError()));
    }
    (void)m_parts.recorder.store(m_importModel.get());
}

bool JXStore::importResult(ZynImportModelInterface& model, const ResultRecorder::PendingResult& record) {
    // Taken before the import, which can move the alarm's state; resultStored compares against it.
    m_toxBefore = m_parts.toxAlarm.getState();
    CZynKavrelscopeDevice device;
    return m_importer->importFromDeviceToModel(&device, &model, record.line, record.time, record.comments, false);
}

void JXStore::resultStored(const ResultRecorder::PendingResult&) {
    m_importer->settle(true);
    ++m_storedRecords;
    m_lastStoreError = 0;
    m_storeFailureLogged = false;
    // The change is reported only once the record is stored, so an import that fails sends no
    // notice.
    if (m_parts.toxAlarm.getState() != m_toxBefore && m_parts.toxAlarmChanged) m_parts.toxAlarmChanged();
}

ResultRecorder::NotStored JXStore::resultNotStored(const ResultRecorder::PendingResult& record,
                                                   ResultRecorder::RunOutcome outcome) {
    using Outcome = ResultRecorder::RunOutcome;
    using NotStored = ResultRecorder::NotStored;
    // The importer's code belongs to this record only when the import itself failed; for other
    // outcomes it could be left from an earlier one.
    const int error = outcome == Outcome::ImportFailed ? m_importer->getError() : 0;
    const std::string line = record.line.substr(0, 40);
    if (error == JXImporter::MeasurementPresent) {
        // The database holds the period already: it counts as stored.
        m_importer->settle(true);
        ++m_storedRecords;
        m_lastStoreError = 0;
        ZYN_LOG(LoggerInterface::STD, kFn, "result stored already: " + line);
        return NotStored::Present;
    }
    m_importer->settle(false);
    if (outcome == Outcome::NotBegun) {
        m_lastStoreError = errorCode(ImportError::DatabaseBusy);
        // Once per busy period: the recorder tries again about once a second.
        if (!m_parts.recorder.busy()) {
            ZYN_LOG(LoggerInterface::WARN, kFn, "result not stored, stored once the file is free, error " +
                                                    std::to_string(m_lastStoreError) + ": " + line);
        }
        return NotStored::Waits;
    }
    // The database refused its rows (a trigger, a read-only or full file) or the line does not
    // parse: it goes to the refused-lines file, the periods after it are stored.
    m_lastStoreError = error != 0 ? error : JXImporter::MeasurementNotWritten;
    return NotStored::Refused;
}

void JXStore::attach() {
    const std::string path = m_parts.recorder.databasePath();
    // Nothing to do while the path is the same and the models stand, or while there is no
    // database. After a failed connect detach has cleared m_dbPath, so the path differs again and
    // the next call retries.
    if (path == m_dbPath && (m_importModel || path.empty())) return;
    detach();
    // The control's session is named by the database it writes into.
    m_dbPath = path;
    if (m_dbPath.empty()) return;
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    sessions->registerSession(&m_parts.session);
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_importModel = std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), &m_parts.settings,
                                                                   jxcmd::kExternalMap);
    if (!m_importModel->connect(m_dbPath)) {
        detach();  // tried again on the next tick
        return;
    }
    // Another database gets the monitor's parameter set before its first record.
    m_parameterSetPending = true;
}

void JXStore::detach() {
    // The decorating model holds a plain pointer to the base model and so goes first. The session
    // is unregistered while m_dbPath still names it; a second call finds the path empty and does
    // nothing.
    m_importModel.reset();
    m_baseImportModel.reset();
    if (!m_dbPath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(&m_parts.session);
    m_dbPath.clear();
}

ZynImportModelInterface* JXStore::importModel() const { return m_importModel.get(); }
