#include "devices/labanalyser/MNDMainPage.h"

#include <QObject>
#include <QObject>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"
#include "import/KvfFileImage.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "devices/kit/TransferWindow.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/ImportTransferFlag.h"
#include "services/AppDirs.h"
#include "services/TextFill.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrDatabaseBusy = 40082;
constexpr std::uint32_t kStrMeasuring = 40111;
constexpr std::uint32_t kStrTransfer = 40110;
// " - waiting for the analyser: %u s", a text of the measurement page (dialog 194).
constexpr std::uint32_t kStrWaitingForAnalyser = 1019409;

}  // namespace

std::unique_ptr<CTransferWindowInterface> MNDMainPageClientInterface::openTransferWindow(bool, bool) {
    return nullptr;
}

MNDMainPage::MNDMainPage(MNDPageParts parts, TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_identity(std::move(parts.identity)),
      m_deviceInfo(std::move(parts.deviceInfo)),
      m_tick(tick ? tick : &platform::tickCount) {
    m_sequence = std::make_unique<AnalyserSequence>(
        m_link, m_tick,
        AnalyserSequence::Events{[this](const std::string& record) { onRecord(record); },
                                 [this](const std::string& why) { onStopped(why); },
                                 [this] {
                                     ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::runSequenceStep",
                                             "the device does not answer any more: " + m_link.portName());
                                     m_link.restartIdentification();
                                 },
                                 [this](const std::string& name) {
                                     // The main frame shows the active parameter set beside the unit.
                                     if (m_deviceInfo) m_deviceInfo(name);
                                 },
                                 [this](AnalyserFit::Measurement& m) { return calcFm(m); }});
    m_recorder.setSession(this);
    m_recorder.setLineImport([this](ZynImportModelInterface& model, const std::string& record, const NamedValueList& comments) {
        return importRecord(model, record, comments);
    }, [this](bool kept) {
        if (m_importer) m_importer->settleResultLines(kept);
    });
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr);
    migrateSettings();
    m_importer = std::make_unique<CKVFDeviceImporter>();
    if (m_settings->hasSingleParameter("fmdump")) m_fmDumpSetting = m_settings->getSingleParameter("fmdump").getAsInt(-1);
}

MNDMainPage::~MNDMainPage() {
    m_polling.stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setLineImport({});
    m_recorder.setSession(nullptr);
    if (m_importModel && m_dbLocked) (void)m_importModel->releaseDB();
    m_paramImportModel.reset();
}

void MNDMainPage::initialize() {
    const std::string port = portName();
    if (!port.empty()) (void)m_link.open(mndcmd::connectionTextOf(port));
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void MNDMainPage::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

// --- the timer -----------------------------------------------------------------------------------

void MNDMainPage::setActive(bool active) {
    m_active = active;
    if (!active && m_sequence->isIdle() && m_link.client() == this) m_link.removeClient(this);
}

void MNDMainPage::runStep() {
    if (m_polling.insideTick() || m_active) return;  // a shown page steps on its own timer
    if (CZynSearchDeviceClientInterface* holder = m_link.client(); holder && holder != this) {
        if (!m_sequence->isMeasuring() && m_link.isConnected()) return;  // another page uses the line
        m_link.removeClient(holder);
    }
    m_polling.runAsTick([this] { onTimer(true); });
    if (!m_active && m_sequence->isIdle() && m_link.client() == this) m_link.removeClient(this);
}

void MNDMainPage::onTimer() { onTimer(m_active); }

void MNDMainPage::onTimer(bool step) {
    if (m_keepActive) m_keepActive();
    if (step) {
        try {
            (void)m_link.addClient(this);
            if (m_link.poll(this)) m_sequence->step();
        } catch (const std::exception& e) {
            // A broken line, or a step that failed: the line's loss is handled, else the
            // measurement ends (its clean-up runs) and the sequence goes on from idle.
            if (!m_link.handleLoss()) {
                m_lastMessage = e.what();
                ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler im Messablauf: ") + e.what());
                endAfterFailure(e.what());
            }
        }
    }
    showPhase();
    // An analyser without activity measurement measures without it; the stored key stays.
    if (m_activity && isActivityUnavailable()) m_activity = false;
    try {
        attachImportModel();
        if (m_recorder.pendingCount() > 0 && !m_sequence->isMeasuring()) (void)storePending();
        if (m_link.isConnected() && m_start.autoStartPending && m_sequence->isIdle()) {
            m_start.autoStartPending = false;
            (void)startMeasurement();
        }
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", e.what());
    }
    if (m_client) m_client->updateFromModel();
}

void MNDMainPage::endAfterFailure(const std::string& what) {
    // The measurement ends and the database is released; a record that could not be stored
    // stays waiting in the recorder.
    try {
        if (m_sequence->isMeasuring()) m_sequence->stop("Fehler im Messablauf: " + what);
    } catch (const std::exception& again) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler beim Beenden: ") + again.what());
    }
    if (m_sequence->isMeasuring()) m_sequence->setParameterTransfer(false);
    if (m_dbLocked) lockDatabase(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
    m_lastMessage = "The measurement ended after an error: " + what;
}

void MNDMainPage::postCommand(int command) {
    if (!m_context) {
        (void)onCommand(command);
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), [this, command] { (void)onCommand(command); }, Qt::QueuedConnection);
}

bool MNDMainPage::onCommand(int command) {
    switch (command) {
        case StartMeasurementCmd: return startMeasurement();
        case StopMeasurementCmd: stopMeasurement(); return true;
        default: return toggleOption(command);
    }
}

// --- measurement ---------------------------------------------------------------------------------

void MNDMainPage::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (path == m_databasePath) return;
    if (m_sequence->isMeasuring() || m_recorder.pendingCount() > 0) return;  // the running transfer keeps its file
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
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
    m_importModel = std::move(model);
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_settings.get(), kExternalMap);
}

void MNDMainPage::lockDatabase(bool lock) {
    if (!m_importModel) return;
    if (lock) {
        m_dbLocked = true;
        if (!m_importModel->lockDB()) platform::showMessage(instrumentText(kStrDatabaseBusy), platform::MessageIcon::Warning);
        return;
    }
    (void)m_importModel->releaseDB();
    m_dbLocked = false;
}

bool MNDMainPage::analyserFree() {
    bool free = false;
    int reads = 0;
    (void)m_link.send(std::string(mndcmd::Hello));
    m_link.readLines(10000, [&](std::string& answer, std::uint32_t&) {
        if (answer.empty()) return true;
        free = answer == mndcmd::HelloAnswer;
        return !free && ++reads < 100;
    });
    return free;
}

bool MNDMainPage::startMeasurement() {
    const char* fn = "MNDMainPropPage::startMeasurementDummy";
    if (m_starting || !m_sequence->isIdle()) return false;
    if (!m_link.isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Funktion darf nicht ausgeführt werden, wenn keine gültige Verbindung zu einem MND-Gerät besteht ");
        return false;
    }
    attachImportModel();
    if (!m_importModel) {
        m_lastMessage = "No database follows the analyser.";
        return false;
    }
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_starting = true};
    // The idle cycle's answers are read here; it starts again from its first phase.
    m_sequence->setParameterTransfer(false);
    if (!analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        m_lastMessage = "The analyser is busy.";
        return false;
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && m_start.requestedType != 2) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            return false;
        }
    }
    // The external parameters go with the parameter set of the import.
    (void)ensureExternalParameterDefaults(false);
    if (m_deviceChanged) {
        restoreF0Brightness();
        const int err = doMNDParamImport(m_importModel.get(), m_paramImportModel.get());
        if (err != 0) {
            platform::showMessage(instrumentErrorText(err), platform::MessageIcon::Warning);
            ZYN_LOG(LoggerInterface::WARN, fn, "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten.");
            m_lastMessage = instrumentErrorText(err);
            return false;
        }
        m_deviceChanged = false;
        m_hasParameterSet = true;
    }
    m_sequence->setNequira(m_link.unitType() == "nqu");
    m_sequence->start(measurementSettings());
    m_lastMessage.clear();
    lockDatabase(true);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    return true;
}

void MNDMainPage::restoreF0Brightness() {
    const AnalyserIdentity id = m_identity ? m_identity() : AnalyserIdentity();
    if (id.f0Brightness != 100.0 || !m_settings->isFileLoaded()) return;
    const std::string key = "LastKnownF0Brightness_" + m_link.unitName();
    if (!m_settings->hasSingleParameter(key)) return;
    const Variant value = m_settings->getSingleParameter(key);
    const double x = value.getAsDouble(-1.0);
    if (x < 0 || x >= 100) return;
    (void)m_link.send(mndcmd::setF0Brightness(Variant(x).getAsString("")));
    m_settings->delSingleParameter(key);
    saveSettings();
}

std::string MNDMainPage::calcFm(AnalyserFit::Measurement& m) {
    m.fmIntegrationMs = m_fmIntegration;
    std::string dumpError;
    std::string part = m_fit.calcFM(m, m_recorder.comments(), m_fmDumpSetting, &dumpError);
    if (!dumpError.empty()) m_lastMessage = "The Fm dump could not be written: " + dumpError;
    return part;
}

void MNDMainPage::stopMeasurement(const std::string& why) {
    if (m_sequence->isMeasuring()) {
        m_sequence->stop(why);
    } else if (m_dbLocked) {
        onStopped(why);
    }
}

void MNDMainPage::onStopped(const std::string& why) {
    lockDatabase(false);
    if (!m_active && m_link.client() == this) m_link.removeClient(this);
    if (!why.empty()) m_lastMessage = why;
    (void)storePending();
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

void MNDMainPage::onLineLost() {
    if (!m_sequence->isMeasuring()) return;
    m_sequence->stop("connection lost: " + m_link.portName());
}

void MNDMainPage::onRecord(const std::string& record) {
    m_recorder.add(record);
    // Inside the sequence step: an unexpected failure ends the measurement at the timer.
    (void)storeNow();
}

std::size_t MNDMainPage::storePending() {
    try {
        return storeNow();
    } catch (const std::exception& e) {
        // The records stay waiting; the next call tries again.
        const std::string text = std::string("A measurement could not be stored: ") + e.what();
        if (text != m_lastMessage) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults", text);
        m_lastMessage = text;
        return m_recorder.pendingCount();
    }
}

std::size_t MNDMainPage::storeNow() {
    if (m_recorder.pendingCount() == 0) return 0;
    const std::size_t before = m_recorder.pendingCount();
    m_storedInRun = 0;
    if (m_importModel) {
        ImportTransferFlag goAhead;
        const int code = m_recorder.store(m_importModel.get());
        if (code > 0) platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
        if (m_dbLocked) (void)m_importModel->lockDB();
    }
    const std::size_t left = m_recorder.pendingCount();
    if (left < before) m_stored += m_storedInRun;
    if (left > 0) {
        m_lastMessage = std::to_string(left) + " measurement(s) waiting to be stored";
    } else if (m_lastMessage.find("waiting to be stored") != std::string::npos ||
               m_lastMessage.find("could not be stored") != std::string::npos) {
        m_lastMessage.clear();
    }
    return left;
}

ResultRecorder::LineOutcome MNDMainPage::importRecord(ZynImportModelInterface& model, const std::string& record,
                                                      const NamedValueList& comments) {
    const AnalyserIdentity id = m_identity ? m_identity() : AnalyserIdentity();
    KvfFileImage& image = m_importer->image();
    image.records.clear();
    image.capabilities = static_cast<std::int32_t>(id.flags);
    image.capabilities2 = static_cast<std::int32_t>(id.variant);
    image.serial = static_cast<std::int32_t>(id.serial);
    image.deviceKind = KvfKindLabAnalyser;
    image.dataflags |= 0x1;
    bool ok = false;
    try {
        // With the parameter set of the last import; none before one.
        ok = m_importer->importResultLine(&model, record, comments, !m_hasParameterSet);
    } catch (const YXOLiteException&) {
        ok = false;
    }
    if (ok) {
        ++m_storedInRun;
        return ResultRecorder::LineOutcome::Stored;
    }
    ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::calcResults", "Cannot import results: " + record);
    const bool writeFailed = m_importer->getError() == KvfErrorModelWrite;
    if (!writeFailed) m_lastMessage = "A measurement was rejected: its answer could not be read (see the log).";
    image.records.clear();
    return writeFailed ? ResultRecorder::LineOutcome::WriteFailed : ResultRecorder::LineOutcome::Rejected;
}

// --- display ---------------------------------------------------------------------------------------

std::string MNDMainPage::statusText() const {
    std::string text = m_link.stateText();
    if (!m_link.isConnected()) {
        if (const std::string watched = m_link.watchedPort(); !watched.empty()) text += " (connection lost: " + watched + ")";
        return m_recorder.withNotice(text);
    }
    using Step = AnalyserSequence::Step;
    const Step phase = m_sequence->phase();
    if (phase == Step::Begin || phase == Step::AwaitF) {
        text = instrumentText(kStrMeasuring);
    } else if (isBusy() || m_importing) {
        text = instrumentText(kStrTransfer);
    }
    if (m_sequence->isMeasuring() && phase != Step::WaitNext && m_sequence->silentMs() >= 1000)
        text += instrumentTextWith(kStrWaitingForAnalyser, {static_cast<unsigned>(m_sequence->silentMs() / 1000)});
    return m_recorder.withNotice(text);
}

void MNDMainPage::showPhase() {
    // A phase without a text of its own leaves the last one shown.
    const AnalyserSequence::Step phase = m_importing ? AnalyserSequence::Step::Import : m_sequence->phase();
    if (!AnalyserSequence::phaseText(phase).empty()) m_shownPhase = phase;
}

std::string MNDMainPage::phaseText() const {
    const AnalyserSequence::Step phase = m_importing ? AnalyserSequence::Step::Import : m_shownPhase;
    std::string text = AnalyserSequence::phaseText(phase);
    if (phase == AnalyserSequence::Step::WaitNext) text = fillText(text, {std::to_string(m_sequence->msUntilNext() / 1000)});
    return text;
}

int MNDMainPage::phaseProgress() const {
    int progress = 0;
    (void)AnalyserSequence::phaseText(m_importing ? AnalyserSequence::Step::Import : m_shownPhase, &progress);
    return progress;
}
