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

JXStore::JXStore(JXStoreParts parts) : m_parts(std::move(parts)), m_importer(std::make_unique<JXImporter>(m_parts.now)) {
    using Result = ResultRecorder::PendingResult;
    m_parts.recorder.setSingleImport(
        {[this](ZynImportModelInterface& model, const Result& record) { return importRecord(model, record); },
         [this](const Result&) { recordStored(); },
         [this](const Result& record, ResultRecorder::RunOutcome outcome) { return recordWaits(record, outcome); }});
}

JXStore::~JXStore() {
    m_parts.recorder.setSingleImport({});
    detach();
}

void JXStore::add(std::string line, double time, NamedValueList comments) {
    m_parts.recorder.add(ResultRecorder::PendingResult{std::move(line), time, std::move(comments)});
    storePending();
}

void JXStore::monitorIdentified(std::uint32_t serial, const std::string& unitName) {
    if (unitName != m_knownUnitName) {
        m_settingsChanged = true;
        m_parameterSetPending = true;
        m_knownUnitName = unitName;
    }
    m_importer->setSerial(serial);
}

bool JXStore::importParameterSet(JXImporter& importer, ZynImportModelInterface& target) {
    CZynKavrelscopeDevice device;
    device.setHandle(m_parts.link.connection());
    // The set alone calculates nothing.
    const ResultRecorder::RunOutcome outcome =
        m_parts.recorder.commitOnly(target, [&] { return importer.importFromDevice(&device, &target); });
    device.clearHandle();
    return outcome == ResultRecorder::RunOutcome::Published;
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
        if (!m_storeFailureLogged) {
            ZYN_LOG(LoggerInterface::WARN, kFn, "no database: results waiting: " + std::to_string(waitingRecords()));
            m_storeFailureLogged = true;
        }
        return;
    }
    ImportTransferFlag goAhead;
    if (m_settingsChanged) m_parameterSetPending = true;
    if (m_parameterSetPending && !writeParameterSet()) {
        ZYN_LOG(LoggerInterface::WARN, kFn, "parameter set not written, error " + std::to_string(m_importer->getError()));
    }
    (void)m_parts.recorder.store(m_importModel.get());
}

bool JXStore::importRecord(ZynImportModelInterface& model, const ResultRecorder::PendingResult& record) {
    m_toxBefore = m_parts.toxAlarm.getState();
    CZynKavrelscopeDevice device;
    return m_importer->importFromDeviceToModel(&device, &model, record.line, record.time, record.comments, false);
}

void JXStore::recordStored() {
    ++m_storedRecords;
    m_lastStoreError = 0;
    m_storeFailureLogged = false;
    if (m_parts.toxAlarm.getState() != m_toxBefore && m_parts.toxAlarmChanged) m_parts.toxAlarmChanged();
}

bool JXStore::recordWaits(const ResultRecorder::PendingResult& record, ResultRecorder::RunOutcome outcome) {
    const int error = outcome == ResultRecorder::RunOutcome::ImportFailed ? m_importer->getError() : 0;
    m_lastStoreError = outcome == ResultRecorder::RunOutcome::NotBegun ? errorCode(ImportError::DatabaseBusy)
                       : error != 0                                   ? error
                                                                      : JXImporter::MeasurementNotWritten;
    // A line that does not parse, or a period stored already, can never be written: it goes.
    const bool hopeless = outcome == ResultRecorder::RunOutcome::ImportFailed &&
                          (error == 0 || error == JXImporter::MeasurementNotWritten);
    ZYN_LOG(LoggerInterface::WARN, kFn,
            std::string(hopeless ? "result dropped" : "result not stored, next try with the next measuring period") +
                ", error " + std::to_string(m_lastStoreError) + ": " + record.line.substr(0, 40));
    return !hopeless;
}

void JXStore::attach() {
    const std::string path = m_parts.recorder.databasePath();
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
    if (!m_importModel->connect(m_dbPath)) detach();  // tried again on the next tick
}

void JXStore::detach() {
    m_importModel.reset();
    m_baseImportModel.reset();
    if (!m_dbPath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(&m_parts.session);
    m_dbPath.clear();
}

ZynImportModelInterface* JXStore::importModel() const { return m_importModel.get(); }
