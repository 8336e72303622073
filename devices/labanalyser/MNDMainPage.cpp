#include "devices/labanalyser/MNDMainPage.h"

#include <QObject>
#include <QTimer>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/probe/KVFDeviceImporter.h"
#include "devices/probe/ProbeTexts.h"
#include "import/KvfFileImage.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrDatabaseBusy = 40082;

// The defaults of the keys a measurement reads.
struct Default {
    const char* key;
    double value;
};
constexpr Default kDefaults[] = {{"tuneledcnt", 1}, {"fmintegration", 250}, {"minterval_m", 0},  {"fcnt", 1},
                                 {"mtime_f0", 6},   {"mtime_fm", 1},        {"mtime_f", 5},      {"mtime_trans", 5},
                                 {"activity", 1},   {"continuous", 0},      {"commentonmstart", 0}};

}  // namespace

MNDMainPage::MNDMainPage(MNDPageParts parts, TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_identity(std::move(parts.identity)),
      m_tick(tick ? tick : &platform::tickCount) {
    m_sequence = std::make_unique<AnalyserSequence>(
        m_link, m_tick,
        AnalyserSequence::Events{[this](const std::string& record) { onRecord(record); },
                                 [this](const std::string& why) { onStopped(why); },
                                 [this] {
                                     ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::runSequenceStep",
                                             "Das Gerät antwortet nicht mehr: " + m_link.portName());
                                     m_link.restartIdentification();
                                 },
                                 [](const std::string&) {}});
    m_recorder.setSession(this);
    m_recorder.setLineImport([this](ZynImportModelInterface& model, const std::string& record, const NamedValueList& comments) {
        return importRecord(model, record, comments);
    });
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "mnd.xml"), nullptr);
    const ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                          : ParamSet();
    m_activity = map.contains("activity") ? map.get("activity", true).getAsBool(true) : true;
    m_commentOnStart = map.contains("commentonmstart") && map.get("commentonmstart", true).getAsBool(false);
    m_sequence->setContinuous(map.contains("continuous") && map.get("continuous", true).getAsBool(false));
    m_importer = std::make_unique<CKVFDeviceImporter>();
}

MNDMainPage::~MNDMainPage() {
    if (m_timer) m_timer->stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setLineImport({});
    m_recorder.setSession(nullptr);
    if (m_importModel && m_dbLocked) (void)m_importModel->releaseDB();
}

void MNDMainPage::initialize() {
    const std::string port = portName();
    if (!port.empty()) (void)m_link.open(port == "DEMO" ? "name:DEMO;baudrate:19200" : port);
    m_context = std::make_unique<QObject>();
    m_timer = new QTimer(m_context.get());
    QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { onTimer(); });
    m_timer->start(kTimerMs);
}

// --- settings --------------------------------------------------------------------------------

std::string MNDMainPage::portName() const {
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}

void MNDMainPage::storePortName(const std::string& port) {
    if (port.empty() || port == "DEMO" || port == portName()) return;
    m_settings->setSingleParameter("COM", Variant(port));
    saveSettings();
}

void MNDMainPage::saveSettings() {
    if (!m_settings->save()) ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage", "mnd.xml konnte nicht gespeichert werden.");
}

AnalyserSequence::Settings MNDMainPage::measurementSettings() {
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    bool added = false;
    for (const Default& d : kDefaults) {
        if (map.contains(d.key)) continue;
        map.set(d.key, Variant(static_cast<std::int32_t>(d.value)));
        added = true;
    }
    if (added) {
        m_settings->setVarKeyDataMapParam(kExternalMap, map);
        saveSettings();
    }
    auto number = [&](const char* key) {
        for (const Default& d : kDefaults)
            if (std::string(d.key) == key) return map.get(key, true).getAsDouble(d.value);
        return 0.0;
    };
    AnalyserSequence::Settings s;
    s.tuneLedCount = static_cast<int>(number("tuneledcnt"));
    s.timeF0 = number("mtime_f0");
    s.timeFm = number("mtime_fm");
    s.timeF = number("mtime_f");
    s.timeTrans = number("mtime_trans");
    s.fRepeatCount = std::max(1, static_cast<int>(number("fcnt")));
    s.intervalMinutes = number("minterval_m");
    s.activity = m_activity;
    s.transmission = true;
    return s;
}

bool MNDMainPage::toggleOption(int command) {
    const char* key = nullptr;
    bool value = false;
    switch (command) {
        case Activity:
            m_activity = !m_activity;
            key = "activity";
            value = m_activity;
            break;
        case Continuous:
            m_sequence->setContinuous(!m_sequence->isContinuous());
            key = "continuous";
            value = m_sequence->isContinuous();
            break;
        case CommentOnStart:
            m_commentOnStart = !m_commentOnStart;
            key = "commentonmstart";
            value = m_commentOnStart;
            break;
        default: return false;
    }
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                    : ParamSet();
    map.set(key, Variant(static_cast<std::int32_t>(value ? 1 : 0)));
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    saveSettings();
    if (m_client) m_client->updateFromModel();
    return true;
}

std::string MNDMainPage::getOption(const std::string& name) const {
    if (name == "commentonmstart") return m_commentOnStart ? "1" : "0";
    if (name == "activity") return m_activity ? "1" : "0";
    return {};
}

bool MNDMainPage::setOption(const std::string& name, const std::string& value) {
    const bool wanted = !value.empty() && value[0] != '0';
    if (name == "commentonmstart") {
        if (wanted != m_commentOnStart) (void)toggleOption(CommentOnStart);
        return true;
    }
    if (name == "activity") {
        if (wanted != m_activity) (void)toggleOption(Activity);
        return true;
    }
    return false;
}

// --- the timer -----------------------------------------------------------------------------------

void MNDMainPage::onTimer() {
    if (m_inTick) return;  // a dialog of this tick dispatches messages
    m_inTick = true;
    try {
        (void)m_link.addClient(this);
        if (m_link.poll(this)) m_sequence->step();
    } catch (const std::exception& e) {
        // A broken line, or a step that failed: the line's loss is handled, else the
        // sequence goes on from its phase at the next tick (its time-out still runs).
        if (!m_link.handleLoss()) {
            m_lastMessage = e.what();
            ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler im Messablauf: ") + e.what());
        }
    }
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
    m_inTick = false;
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
}

void MNDMainPage::lockDatabase(bool lock) {
    if (!m_importModel) return;
    if (lock) {
        m_dbLocked = true;
        if (!m_importModel->lockDB()) platform::showMessage(probeText(kStrDatabaseBusy), platform::MessageIcon::Warning);
        return;
    }
    (void)m_importModel->releaseDB();
    m_dbLocked = false;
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
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && m_start.requestedType != 2) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            return false;
        }
    }
    m_sequence->setNequira(m_link.unitType() == "nqu");
    m_sequence->start(measurementSettings());
    m_lastMessage.clear();
    lockDatabase(true);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    return true;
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
    (void)storePending();
}

std::size_t MNDMainPage::storePending() {
    if (m_recorder.pendingCount() == 0) return 0;
    const std::size_t before = m_recorder.pendingCount();
    m_storedInRun = 0;
    if (m_importModel) {
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        const int code = m_recorder.store(m_importModel.get());
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        if (code > 0) platform::showMessage(probeErrorText(code), platform::MessageIcon::Error);
        if (m_dbLocked) (void)m_importModel->lockDB();
    }
    const std::size_t left = m_recorder.pendingCount();
    if (left < before) m_stored += m_storedInRun;
    if (left > 0) {
        m_lastMessage = std::to_string(left) + " measurement(s) waiting to be stored";
    } else if (m_lastMessage.find("waiting to be stored") != std::string::npos) {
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
        ok = m_importer->importResultLine(&model, record, comments, true);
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
    std::string text;
    if (!m_link.isConnected()) {
        text = m_link.stateText();
        if (const std::string watched = m_link.watchedPort(); !watched.empty()) text += " (connection lost: " + watched + ")";
        return text;
    }
    text = m_link.unitName();
    if (!m_sequence->parameterSetName().empty()) text += " [" + m_sequence->parameterSetName() + "]";
    if (m_sequence->isMeasuring() && m_sequence->phase() != AnalyserSequence::WaitNext && m_sequence->silentMs() >= 1000)
        text += " - waiting for the analyser: " + std::to_string(m_sequence->silentMs() / 1000) + " s";
    return text;
}

std::string MNDMainPage::phaseText() const {
    const int phase = m_sequence->phase();
    std::string text = AnalyserSequence::phaseText(phase);
    if (phase == AnalyserSequence::WaitNext) {
        const std::string secs = std::to_string(m_sequence->msUntilNext() / 1000);
        if (auto at = text.find("%u"); at != std::string::npos) text.replace(at, 2, secs);
    }
    if (text.empty() && m_sequence->isMeasuring()) text = "Measuring";
    return text;
}

int MNDMainPage::phaseProgress() const {
    int progress = 0;
    (void)AnalyserSequence::phaseText(m_sequence->phase(), &progress);
    return progress;
}
