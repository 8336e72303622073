// The measurement run's records: the database of the online document, the records through the
// recorder's import road, the Fm calculation.
#include <exception>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/TransferWindow.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDPageParts.h"
#include "import/KvfFileImage.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/ImportTransferFlag.h"
#include "services/ZynDeviceSetting.h"

namespace {

// Ties the measurement run to the shared recorder by registering itself there as session and
// family. A record enters through `add()`, waits in the recorder and is written by `storeNow()`,
// during whose store `importLine()` handles the single record and reports its outcome. `attach()`
// has to find a reachable document before anything can be written; without an import model the
// records just wait. The store results, the counters and the page's message are kept in step here,
// so that the window can say how many records are still waiting.
constexpr std::uint32_t kStrDatabaseBusy = 40082;
constexpr std::uint32_t kStrWaiting = 90074;
constexpr std::uint32_t kStrFmDumpNotWritten = 90089;

}  // namespace

// A client without a progress window still gets its transfers: the callers test the pointer and
// hand the command a null display.
std::unique_ptr<CTransferWindowInterface> MNDMainPageClientInterface::openTransferWindow(bool, bool) {
    return nullptr;
}

MNDPageCommon::MNDPageCommon(DeviceLink& line, ResultRecorder& results, std::function<AnalyserIdentity()> identified,
                             std::unique_ptr<AnalyserSequence> steps)
    : link(line),
      recorder(results),
      identify(std::move(identified)),
      sequence(std::move(steps)),
      importer(std::make_unique<CKVFDeviceImporter>()) {}

// Defaulted here because the header only forward-declares `CKVFDeviceImporter`, and destroying its
// `unique_ptr` needs the complete type.
MNDPageCommon::~MNDPageCommon() = default;

MNDMeasurementRecords::MNDMeasurementRecords(MNDPageCommon& common, MNDPageOptions& options)
    : m_common(common), m_options(options) {
    ResultRecorder& recorder = m_common.recorder;
    // The recorder gets pointers to this object, so the destructor must take both back before the
    // object is gone.
    recorder.setSession(this);
    recorder.setFamily(this);
}

// Undoes what the constructor, `attach()` and `lockDatabase()` set up. The path tells whether a
// session is registered, since `attach()` registers for every non-empty path, even when connecting
// fails afterwards. The parameter model goes before the import model it was built on.
MNDMeasurementRecords::~MNDMeasurementRecords() {
    m_common.recorder.setFamily(nullptr);
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_common.recorder.setSession(nullptr);
    if (m_importModel && m_dbLocked) (void)m_importModel->releaseDB();
    m_paramImportModel.reset();
}

ZynImportModelInterface* MNDMeasurementRecords::parameterImportModel() { return m_paramImportModel.get(); }

void MNDMeasurementRecords::attach() {
    const std::string path = m_common.recorder.databasePath();
    if (path == m_databasePath) return;
    if (m_common.sequence->isMeasuring() || m_common.recorder.pendingCount() > 0) return;  // the running transfer keeps its file
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
    // The parameter model holds a plain pointer to the import model, so it has to go first.
    m_paramImportModel.reset();
    m_importModel.reset();
    m_databasePath = path;
    if (m_databasePath.empty()) return;
    sessions->registerSession(this);
    auto model = std::make_unique<CZynImportModel>();
    if (!model->connect(m_databasePath)) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::checkOnlineDocument", "Datenbank nicht erreichbar: " + m_databasePath);
        return;
    }
    // Taken over only after a successful connect: `importModel()` is either null or was connected
    // to `m_databasePath`.
    m_importModel = std::move(model);
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), &m_options.settings(),
                                                                        MNDPageOptions::kExternalMap);
}

void MNDMeasurementRecords::lockDatabase(bool lock) {
    if (!m_importModel) return;
    if (lock) {
        // Set before the lock is tried and kept when it fails. `isLocked()` then still holds
        // parameter transfers off for the run, and `storeNow()` calls `lockDB()` again after each
        // store.
        m_dbLocked = true;
        if (!m_importModel->lockDB()) platform::showMessage(instrumentText(kStrDatabaseBusy), platform::MessageIcon::Warning);
        return;
    }
    (void)m_importModel->releaseDB();
    m_dbLocked = false;
}

std::string MNDMeasurementRecords::calcFm(AnalyserFit::Measurement& m) {
    m.fmIntegrationMs = m_options.fmIntegrationMs();
    std::string dumpError;
    // Takes the setting with its three states, not `fmDump()`, so that "not in the file" (-1)
    // stays distinct from "off" (0). A dump that fails only sets the message; the calculated part
    // is returned all the same.
    std::string part = m_common.fit.calcFM(m, m_common.recorder.comments(), m_options.fmDumpSetting(), &dumpError);
    if (!dumpError.empty()) m_common.lastMessage = instrumentTextWith(kStrFmDumpNotWritten, {dumpError});
    return part;
}

void MNDMeasurementRecords::add(const std::string& record) {
    m_common.recorder.add(record);
    // Inside the sequence step: an unexpected failure ends the measurement at the timer.
    (void)storeNow();
}

// The variant for callers that must not see an exception. The text of the last failure is
// remembered, so repeated attempts failing for the same reason log it once; `storeNow()` forgets
// it when nothing waits any more, and a later failure is logged again.
std::size_t MNDMeasurementRecords::storePending() {
    try {
        return storeNow();
    } catch (const std::exception& e) {
        // The records stay waiting; the next call tries again.
        if (e.what() != m_storeFailure) {
            ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults",
                    std::string("A measurement could not be stored: ") + e.what());
        }
        m_storeFailure = e.what();
        const std::size_t left = m_common.recorder.pendingCount();
        showWaiting(left, m_storeFailure);
        return left;
    }
}

std::size_t MNDMeasurementRecords::storeNow() {
    ResultRecorder& recorder = m_common.recorder;
    // Records wait, or calculations that found the file held.
    if (recorder.pendingCount() == 0 && recorder.unpublishedCount() == 0) return 0;
    // Kept to see whether the store made progress. `importLine()` counts into `m_storedInRun`,
    // which therefore starts at zero for each store.
    const std::size_t before = recorder.pendingCount();
    m_storedInRun = 0;
    m_rejected = false;
    if (m_importModel) {
        ImportTransferFlag goAhead;
        const int code = recorder.store(m_importModel.get());
        if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        if (m_dbLocked) (void)m_importModel->lockDB();
    }
    const std::size_t left = recorder.pendingCount();
    // Only new records count, and only when the queue became shorter. With 3 waiting, 2 stored and
    // 1 already present, `left` is 0 and `m_stored` grows by 2.
    if (left < before) m_stored += m_storedInRun;
    if (left == 0) m_storeFailure.clear();
    // Comes before the recorder's notice below, which replaces the waiting text when a record was
    // rejected.
    showWaiting(left);
    // A record that could not be read is told as the recorder keeps it.
    if (m_rejected) m_common.lastMessage = recorder.notice();
    return left;
}

void MNDMeasurementRecords::showWaiting(std::size_t left, const std::string& why) {
    std::string& message = m_common.lastMessage;
    if (left > 0) {
        message = instrumentTextWith(kStrWaiting, {left, m_common.recorder.waitingDatabase()}) + (why.empty() ? "" : ": " + why);
        m_waitingMessage = message;
        return;
    }
    // Clears the message only while it is still the one set here; a text written by another part
    // of the page since then stays.
    if (!m_waitingMessage.empty() && message == m_waitingMessage) message.clear();
    m_waitingMessage.clear();
}

double MNDMeasurementRecords::lineTime(const std::string& record) const { return resultLineTime(*m_common.importer, record); }

void MNDMeasurementRecords::markEvent(DataEvent& event) {
    if (mndcmd::isAnalyser(event.getUnitType())) event.addHandledBy("MNDImporter");
}

void MNDMeasurementRecords::linesSettled(bool kept) {
    if (m_common.importer) m_common.importer->settleResultLines(kept);
}

// Imports one record through the shared importer and translates the result for the recorder.
// Success splits into present and stored; failure splits into postponed, write failed and
// rejected, depending on the importer's error code.
ResultRecorder::LineOutcome MNDMeasurementRecords::importLine(ZynImportModelInterface& model, const std::string& record,
                                                                const NamedValueList& comments) {
    const AnalyserIdentity id = m_common.identity();
    CKVFDeviceImporter& importer = *m_common.importer;
    KvfFileImage& image = importer.image();
    // The image is shared with the parameter transfers and earlier lines, so old records are
    // dropped and the identity is filled in again for each line.
    image.records.clear();
    image.capabilities = static_cast<std::int32_t>(id.flags);
    image.capabilities2 = static_cast<std::int32_t>(id.variant);
    image.serial = static_cast<std::int32_t>(id.serial);
    image.deviceKind = KvfKindLabAnalyser;
    image.dataflags |= 0x1;
    bool ok = false;
    try {
        // With the parameter set of the last import; none before one.
        ok = importer.importResultLine(&model, record, comments, !m_hasParameterSet);
    } catch (const YXOLiteException&) {
        ok = false;
    }
    // Asked before the stored case because the import also succeeds for a line that is already
    // there; such a line must not raise the counter.
    if (ok && importer.resultLinePresent()) return ResultRecorder::LineOutcome::Present;
    if (ok) {
        ++m_storedInRun;
        return ResultRecorder::LineOutcome::Stored;
    }
    if (importer.getError() == errorCode(ImportError::Aborted)) {
        // Not the record's fault: it waits for an import that may go ahead.
        image.records.clear();
        return ResultRecorder::LineOutcome::Postponed;
    }
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults", "Cannot import results: " + record);
    // A failed write says nothing against the record, so only the other errors set `m_rejected`
    // and bring up the recorder's notice.
    const bool writeFailed = importer.getError() == KvfErrorModelWrite;
    if (!writeFailed) m_rejected = true;
    image.records.clear();
    return writeFailed ? ResultRecorder::LineOutcome::WriteFailed : ResultRecorder::LineOutcome::Rejected;
}
