// The handheld page's transfers: the parameter utility's dumps and the imports of the
// parameter memory and of the stored data sets into the document.
#include "devices/handheld/HandheldPageParts.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/DeviceLink.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParamConfigs.h"
#include "services/ZynDeviceSetting.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"

namespace {

constexpr std::uint32_t kStrImportSkipped = 40003;
constexpr std::uint32_t kStrParamsUpdated = 40071;
constexpr std::uint32_t kStrImportResult = 40217;
constexpr std::uint32_t kStrDatabaseBusy = 40082;

}  // namespace

HandheldTransfers::HandheldTransfers(HandheldPageCommon& common, HandheldSettings& settings)
    : m_common(common), m_settings(settings) {
    // Hands the recorder a plain pointer to this object; the destructor takes it back before the
    // object goes.
    m_common.recorder.setSession(this);
}

HandheldTransfers::~HandheldTransfers() {
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_common.recorder.setSession(nullptr);
    // Still busy means the database may be locked by a transfer or measurement, so it is released
    // while the model exists.
    if (m_importModel && m_busy) (void)m_importModel->releaseDB();
    // The outer model was given a plain pointer to the base model, so it has to go first. attach()
    // keeps the same order.
    m_importModel.reset();
    m_baseImportModel.reset();
}

void HandheldTransfers::attach() {
    const std::string path = m_common.recorder.databasePath();
    // Runs in each timer tick, so the usual case leaves here: same path, with its model present or
    // no document at all. A path whose connect() failed has no model and gets past this line,
    // which means the next tick tries it again.
    if (path == m_databasePath && (m_importModel || path.empty())) return;
    if (m_busy) return;  // the running transfer keeps its model
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    m_importModel.reset();
    m_baseImportModel.reset();
    // getSessionName() answers with m_databasePath, so the session is unregistered while the old
    // path is still set and registered once the new one is in place.
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
    m_databasePath = path;
    if (m_databasePath.empty()) return;
    sessions->registerSession(this);
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_importModel = std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), &m_settings.file(),
                                                                   m_common.family.externalMap);
    if (!m_importModel->connect(m_databasePath)) {
        // Without a model importModel() is null, which disables the data import and the start of a
        // measurement in the window.
        m_importModel.reset();
        m_baseImportModel.reset();
    }
}

ZynImportModelInterface* HandheldTransfers::importModel() const { return m_importModel.get(); }

DBConnection* HandheldTransfers::connection() const { return m_importModel ? m_importModel->getConnection() : nullptr; }

std::string HandheldTransfers::layoutText() const { return paramConfigText(m_common.family.unitCode); }

// Calls come in pairs. Even when the lock fails the page counts as busy, so a caller has to look
// at the lock's outcome and still end with setBusy(false).
void HandheldTransfers::setBusy(bool on) {
    // A transfer goes on until its progress window's Cancel clears the go-ahead.
    if (on) {
        m_transferFlag.emplace();
        m_busy = true;
        // With no document there is nothing to lock and this becomes false, so a missing model has
        // to be checked separately.
        m_lockFailed = m_importModel && !m_importModel->lockDB();
        if (m_lockFailed) m_common.message(instrumentText(kStrDatabaseBusy), 1);
        return;
    }
    // From here on m_lockFailed speaks of the release; whoever needs the outcome of the lock reads
    // it before this call.
    m_lockFailed = m_importModel && !m_importModel->releaseDB();
    m_busy = false;
    m_transferFlag.reset();
}

bool HandheldTransfers::isReady() {
    // Sends the hello only to a connected handheld and first drops answers still waiting, as a
    // leftover from the cycle could otherwise be taken for the reply.
    if (!m_common.isConnected()) return false;
    DeviceLink& link = m_common.link;
    (void)link.drainAnswers();
    (void)link.send(hhcmd::kHello);
    bool ready = false;
    // The callback asks for more lines until one equals the hello's answer, so other lines in
    // between are passed over. If none matches within kReadyWaitMs, ready stays false.
    link.readLines(kReadyWaitMs, [&](std::string& line, std::uint32_t&) {
        ready = line == hhcmd::kHelloAnswer;
        return !ready;
    });
    if (!ready) ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::isReady", "Geräte beschäftigt");
    return ready;
}

void HandheldTransfers::openParamUtility() {
    if (m_busy || m_common.isMeasuring() || !m_common.isConnected() || !m_common.client) return;
    // transferDump() refuses to work unless this is set, and closes the utility again after each
    // run, so a second dump needs it opened anew.
    m_paramUtilityOpen = true;
    m_common.client->showParamUtility(true);
}

void HandheldTransfers::closeParamUtility() {
    m_paramUtilityOpen = false;
    if (m_common.client) m_common.client->showParamUtility(false);
}

// The instrument's parameter memory as received, written to and read from the file unchanged.
void HandheldTransfers::transferDump(bool receive) {
    const char* fn = "CHandheldPage::OnParaDump";
    if (m_busy || m_common.isMeasuring() || !m_common.isConnected() || !m_paramUtilityOpen) return;
    setBusy(true);
    // The timer can go on ticking during the transfer; the Paused state holds the cycle back until
    // restart() below.
    m_common.cycle->setState(HandheldCycle::State::Paused);
    int code = 0;
    bool sent = false;
    {
        // Lives in its own block so that the command is gone before the loss check, the cycle's
        // restart and the release of the go-ahead.
        DumpCommand command(m_common.link, *m_common.importer);
        if (receive) {
            FortschrittsanzeigeInterface* progress = m_common.client ? m_common.client->showTransferProgress(true) : nullptr;
            // The importer hands the memory over in its dump form; the file holds the memory alone.
            const ParaDumpContent memory = readParaDump(command.receive(progress));
            if (m_common.client) (void)m_common.client->showTransferProgress(false);
            if (memory.data.empty()) {
                // An empty memory is a failure even when the command names no error, and then
                // ModelWrite is reported. A cancelled file dialog leaves code at 0 and ends
                // without a message.
                code = command.error() > 0 ? command.error() : errorCode(ImportError::ModelWrite);
            } else if (const std::string file = m_common.client ? m_common.client->askDumpFile(true) : ""; !file.empty()) {
                if (std::string error; !writeParaDumpFile(file, memory.data, &error)) ZYN_LOG(LoggerInterface::WARN, fn, error);
            }
        } else if (const std::string file = m_common.client ? m_common.client->askDumpFile(false) : ""; !file.empty()) {
            std::string memory, error;
            if (!readParaDumpFile(file, memory, &error)) {
                ZYN_LOG(LoggerInterface::WARN, fn, error);
                code = errorCode(ImportError::CannotOpen);
            } else if (!memory.empty()) {
                // The file holds the bare memory, so it has to be wrapped in the dump form again
                // before sending: BinaryV4 for the unit code "gw", BinaryV3 for the rest.
                const bool gowrin = std::string(m_common.family.unitCode) == "gw";
                const std::string dump = CParaDumpBuilder().buildParaDump(
                    gowrin ? CParaDumpBuilder::BinaryV4 : CParaDumpBuilder::BinaryV3, memory.data(), memory.size());
                FortschrittsanzeigeInterface* progress = m_common.client ? m_common.client->showTransferProgress(true) : nullptr;
                sent = command.send(dump, progress);
                if (m_common.client) (void)m_common.client->showTransferProgress(false);
                if (!sent) code = command.error() > 0 ? command.error() : errorCode(ImportError::ModelWrite);
            }
        }
    }
    (void)m_common.link.handleLoss();
    if (code > 0) m_common.message(instrumentErrorText(code), 0);
    closeParamUtility();
    m_common.cycle->restart();
    setBusy(false);
    // After a send the handheld holds new parameters, so it is identified anew; a receive has
    // changed nothing there.
    if (sent) m_common.link.restartIdentification();
}

int HandheldTransfers::runParameterImport() {
    setBusy(true);
    m_common.cycle->setState(HandheldCycle::State::Paused);
    // Failures set a code instead of returning, because each path has to reach restart() and
    // setBusy(false) at the end. An early return would leave the cycle paused and the page busy.
    int code = 0;
    if (!m_common.isConnected()) {
        code = errorCode(ImportError::ParameterRead);  // nothing can be read: never a success
    } else if (!m_importModel) {
        code = errorCode(ImportError::DatabaseBusy);
    } else if (m_lockFailed) {
        code = errorCode(ImportError::DatabaseBusy);
    } else {
        FortschrittsanzeigeInterface* progress = m_common.client ? m_common.client->showTransferProgress(true) : nullptr;
        ParameterCommand command(m_common.link, *m_common.importer, layoutText());
        // A result of 0 means imported, and a line lost only after that keeps the success. Any
        // code above 0 gives way to ParameterRead below when the line is gone.
        code = command.importInto(*m_importModel, m_common.recorder, progress, [](DataEvent&) {});
        if (m_common.client) (void)m_common.client->showTransferProgress(false);
        if (code == ImportError::DatabaseBusy) m_lockFailed = true;
        // A line pulled during the import shows at once, and is what the user is told.
        if (m_common.link.handleLoss() && code > 0) code = errorCode(ImportError::ParameterRead);
    }
    m_common.cycle->restart();
    setBusy(false);
    return code;
}

void HandheldTransfers::importParameters() {
    if (m_busy || m_common.isMeasuring()) return;
    if (!isReady()) {
        m_common.message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(errorCode(ImportError::ParameterRead))}), 0);
        return;
    }
    const int code = runParameterImport();
    if (code == ImportError::DatabaseBusy) return;  // told by the reservation
    if (code > 0) {
        m_common.message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
    } else {
        m_common.message(instrumentText(kStrParamsUpdated), 2);
    }
}

void HandheldTransfers::importData() {
    const char* fn = "CHandheldPage::OnImportData";
    if (m_busy || m_common.isMeasuring()) return;
    if (!isReady()) {
        m_common.message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(errorCode(ImportError::DataRead))}), 0);
        return;
    }
    // The recorder's document may have changed since the last tick. This is the last chance to
    // follow it, since attach() does not switch models once the page is busy.
    attach();
    if (!m_importModel) return;
    // The name selects whose newest measurement is looked up below; without it there is no
    // starting point for the import.
    const std::string unitName = m_common.link.unitName();
    if (unitName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        return;
    }
    setBusy(true);
    m_common.cycle->setState(HandheldCycle::State::Paused);
    if (!m_lockFailed) {
        // The time of the newest measurement stored for this unit, handed to the import as its
        // starting point. It is 0.0 when the database cannot be opened or the lookup answers
        // 999999.0.
        double since = 0.0;
        {
            // A separate model that lives only for this lookup and is gone before the import
            // begins to write.
            CZynModel data;
            if (data.connect(m_importModel->getDBName())) {
                since = data.getNewestMeasurementTime(unitName);
                if (since == 999999.0) since = 0.0;
            } else {
                ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_importModel->getDBName());
            }
        }
        // Overrides whatever was found: with a newest time of 45000.5 the import gets 45000.5, or
        // -1.0 when all data are asked for.
        if (m_allData) since = -1.0;
        int written = 0;
        int publishError = 0;
        FortschrittsanzeigeInterface* progress = m_common.client ? m_common.client->showTransferProgress(true) : nullptr;
        MemoryCommand command(m_common.link, *m_common.importer, layoutText());
        const auto outcome = command.importInto(*m_importModel, m_common.recorder, since, written, progress, publishError);
        if (m_common.client) (void)m_common.client->showTransferProgress(false);
        // A line pulled during the import shows at once, and is what the user is told.
        const bool lost = m_common.link.handleLoss();
        // Set after a run whatever its outcome; an early return or a failed lock keeps the number
        // of the import before.
        m_lastImported = written;
        if (outcome == ResultRecorder::RunOutcome::NotBegun) {
            m_lockFailed = true;
        } else if (outcome == ResultRecorder::RunOutcome::Published) {
            // A publishing error does not undo the import, so the result message follows it. With
            // 12 records in the handheld's status and 3 written, the text is filled with 12 and 3.
            if (publishError > 0) m_common.message(instrumentErrorText(publishError), 0);
            m_common.message(instrumentTextWith(kStrImportResult, {m_common.status().records, static_cast<unsigned>(written)}), 2);
        } else {
            const int code = lost ? errorCode(ImportError::DataRead) : command.error();
            m_common.message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
        }
    }
    // Also needed after a failed lock, since the cycle was paused and the page made busy before
    // that check.
    m_common.cycle->restart();
    setBusy(false);
}
