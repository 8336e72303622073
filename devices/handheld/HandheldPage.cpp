#include "devices/handheld/HandheldPage.h"

#include <QObject>
#include <QObject>
#include <algorithm>
#include <cstdio>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParamConfigs.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/ImportTransferFlag.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr std::uint32_t kStrTransfer = 40110;
constexpr std::uint32_t kStrMeasuring = 40111;
constexpr std::uint32_t kStrImportSkipped = 40003;
constexpr std::uint32_t kStrDatabaseBusy = 40082;
constexpr std::uint32_t kStrTestOk = 40000;
constexpr std::uint32_t kStrTestFailed = 40001;
constexpr std::uint32_t kStrSelectPort = 40002;
constexpr std::uint32_t kStrPortNotOpened = 33357;
constexpr std::uint32_t kStrNoAnswer = 33284;
// How long "Test connection" waits for the handheld.
constexpr std::uint32_t kTestWaitMs = 7000;

}  // namespace

CHandheldPage::CHandheldPage(HandheldPageParts parts, CZynOnlineDeviceObserverInterface* observer, TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_family(parts.family),
      m_searchPort(std::move(parts.searchPort)),
      m_observer(observer),
      m_tick(tick ? tick : &platform::tickCount) {
    m_cycle = std::make_unique<HandheldCycle>(
        m_link, m_family, observer, m_tick, [this] { measurementStartTick(); }, [this] { measuringTick(); });
    m_recorder.setSession(this);
    m_recorder.setLineImport([this](ZynImportModelInterface& model, const std::string& line, const NamedValueList& comments) {
        return importResultLine(model, line, comments);
    }, [this](bool kept) {
        if (m_importer) m_importer->settleResultLines(kept);
    });
    const std::string path = resolveUserFile(getUserDataDir() + m_family.settingsFile);
    m_settings = std::make_unique<ZynDeviceSetting>(path, nullptr);
    migrateSettings();
    m_importer = std::make_unique<CKVFDeviceImporter>();
    // A line pulled during a transfer ends it at once.
    m_importer->device().link().setLineCheck([this] { return m_link.lineLost(); });
}

CHandheldPage::~CHandheldPage() {
    m_polling.stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setLineImport({});
    m_recorder.setSession(nullptr);
    if (m_importModel && m_transferBusy) (void)m_importModel->releaseDB();
    m_importModel.reset();
    m_baseImportModel.reset();
}

// --- settings ---------------------------------------------------------------------------------

void CHandheldPage::migrateSettings() {
    bool commentDefault = false;
    bool changed = false;
    if (m_settings->isFileLoaded() && m_settings->hasSingleParameter("autocomment")) {
        commentDefault = m_settings->getSingleParameter("autocomment").getAsInt(0) != 0;
        m_settings->delSingleParameter("autocomment");
        changed = true;
    }
    ParamSet map = m_settings->hasVarKeyDataMapParam(m_family.externalMap)
                       ? m_settings->getVarKeyDataMapParam(m_family.externalMap)
                       : ParamSet();
    if (!map.contains("commentonmstart")) {
        map.set("commentonmstart", Variant(commentDefault));
        m_settings->setVarKeyDataMapParam(m_family.externalMap, map);
        changed = true;
    }
    if (changed && !m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::migrateSettings",
                std::string(m_family.settingsFile) + " konnte nicht gespeichert werden.");
    }
    m_commentOnStart = map.get("commentonmstart", true).getAsBool(false);
}

bool CHandheldPage::storeExternalParameter(const std::string& key, bool value) {
    ParamSet map = m_settings->getVarKeyDataMapParam(m_family.externalMap);
    map.set(key, Variant(value));
    m_settings->setVarKeyDataMapParam(m_family.externalMap, map);
    return m_settings->save();
}

bool CHandheldPage::rememberPort(const std::string& port) {
    if (port.empty() || port == hhcmd::kDemoPort) return false;
    m_settings->setSingleParameter("COM", Variant(port));
    return m_settings->save();
}

std::string CHandheldPage::storedPort() {
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}

// --- start-up, port and link ---------------------------------------------------------------------

void CHandheldPage::initialize() {
    refreshPortList();
    // The port of the settings file; the search runs only when the user asks for it.
    const std::string port = storedPort();
    if (!port.empty()) {
        m_selectedPort = port;
        connectPort(port);
    }
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void CHandheldPage::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

void CHandheldPage::refreshPortList() { m_ports = m_link.portList(true); }

std::vector<std::string> CHandheldPage::getPortList() const {
    std::vector<std::string> ports = m_ports;
    if (!m_selectedPort.empty() && std::find(ports.begin(), ports.end(), m_selectedPort) == ports.end()) {
        ports.push_back(m_selectedPort);
    }
    return ports;
}

void CHandheldPage::choosePort(const std::string& port) {
    m_selectedPort = port;
    connectPort(port);
}

void CHandheldPage::connectPort(const std::string& port) {
    if (isMeasuring()) OnStopMeasurement();
    m_link.stopWatching();
    m_cycle->restart();
    // The timer identifies the handheld; the window stays responsive meanwhile.
    if (!m_link.open(hhcmd::connectionText(port))) {
        message(instrumentText(kStrPortNotOpened), 0);
        m_testPending = false;
        return;
    }
    (void)m_link.addClient(this);
    attachImportModel();
    update();
}

bool CHandheldPage::isConnected() const {
    return m_link.isConnected() && m_link.unitType() == m_family.unitCode;
}

void CHandheldPage::onLineLost() {
    if (isMeasuring()) OnStopMeasurement();
    m_cycle->restart();
}

void CHandheldPage::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (path == m_databasePath && (m_importModel || path.empty())) return;
    if (m_transferBusy) return;  // the running transfer keeps its model
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    m_importModel.reset();
    m_baseImportModel.reset();
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
    m_databasePath = path;
    if (m_databasePath.empty()) return;
    sessions->registerSession(this);
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_importModel = std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), m_settings.get(),
                                                                   m_family.externalMap);
    if (!m_importModel->connect(m_databasePath)) {
        m_importModel.reset();
        m_baseImportModel.reset();
    }
}

std::string CHandheldPage::layoutText() const { return paramConfigText(m_family.unitCode); }

void CHandheldPage::setTransferBusy(bool on) {
    // A transfer goes on until its progress window's Cancel clears the go-ahead.
    if (on) {
        m_transferFlag.emplace();
        m_transferBusy = true;
        m_lockFailed = m_importModel && !m_importModel->lockDB();
        if (m_lockFailed) message(instrumentText(kStrDatabaseBusy), 1);
        return;
    }
    m_lockFailed = m_importModel && !m_importModel->releaseDB();
    m_transferBusy = false;
    m_transferFlag.reset();
}

void CHandheldPage::message(const std::string& text, int icon) {
    m_lastMessage = text;
    ZYN_LOG(LoggerInterface::STD, "CHandheldPage", text);
    const auto kind = icon == 0 ? platform::MessageIcon::Error
                      : icon == 1 ? platform::MessageIcon::Warning
                                  : platform::MessageIcon::Information;
    platform::showMessage(text, kind);
}

void CHandheldPage::update() {
    if (m_client) m_client->updateFromModel();
}

bool CHandheldPage::isReady() {
    if (!isConnected()) return false;
    (void)m_link.drainAnswers();
    (void)m_link.send(hhcmd::kHello);
    bool ready = false;
    m_link.readLines(kReadyWaitMs, [&](std::string& line, std::uint32_t&) {
        ready = line == hhcmd::kHelloAnswer;
        return !ready;
    });
    if (!ready) ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::isReady", "Geräte beschäftigt");
    return ready;
}

// --- the timer ---------------------------------------------------------------------------------

void CHandheldPage::onTimer() {
    try {
        (void)m_link.addClient(this);
        const bool wasConnected = isConnected();
        (void)m_link.poll(this);
        if (isConnected()) {
            if (!wasConnected) {
                // A handheld found: its port is the one to open next time.
                m_cycle->restart();
                (void)rememberPort(m_link.portFromConnectionText());
            }
            m_cycle->step();
        } else if (m_link.state() == CConnectionState::Searching) {
            m_cycle->restart();
        }
    } catch (const YXOLiteException&) {
        // A broken line: logged by the thrower.
        if (!m_link.handleLoss()) {
            if (isMeasuring()) OnStopMeasurement();
            m_link.restartIdentification();
        }
    }
    if (m_testPending) {
        if (isConnected()) {
            m_testPending = false;
            message(instrumentText(kStrTestOk), 2);
        } else if (platform::ticksSince(m_testStart, m_tick()) >= kTestWaitMs) {
            m_testPending = false;
            message(instrumentText(kStrTestFailed), 0);
        }
    }
    if (m_start.autoStartPending && isConnected() && m_cycle->status().roundRead) {
        m_start.autoStartPending = false;
        OnStartMeasurement();
    }
    attachImportModel();
    update();
}

// --- commands ------------------------------------------------------------------------------------

void CHandheldPage::postCommand(int id) {
    if (!m_context) {
        (void)onCommand(id);
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), [this, id] { (void)onCommand(id); }, Qt::QueuedConnection);
}

bool CHandheldPage::onCommand(int id) {
    switch (id) {
        case TestConnection:
            if (m_selectedPort.empty()) {
                message(instrumentText(kStrSelectPort), 0);
                return true;
            }
            m_testPending = true;
            m_testStart = m_tick();
            connectPort(m_selectedPort);
            return true;
        case ImportParams: OnImportParams(); break;
        case ImportData: OnImportData(); break;
        case SyncClock:
            if (isConnected() && !isBusy()) m_cycle->setState(HandheldCycle::State::SetClock);
            break;
        case AllData: break;  // read when data are imported
        case CommentOnStart: OnCommentOnStart(); break;
        case StartMeasurementCmd:
        case AccStart: OnStartMeasurement(); break;
        case StopMeasurementCmd:
        case AccStop: OnStopMeasurement(); break;
        case SearchDevice: OnSearchDevice(); break;
        case ParamUtility: OnParamUtility(); break;
        case ParaDumpReceive: OnParaDump(true); break;
        case ParaDumpSend: OnParaDump(false); break;
        default: return false;
    }
    update();
    return true;
}

bool CHandheldPage::isCheckBoxSet(int id) const {
    if (id == AllData) return m_allData;
    if (id == CommentOnStart) return m_commentOnStart;
    return false;
}

void CHandheldPage::setCheckBox(int id, bool on) {
    if (id == AllData) m_allData = on;
    if (id == CommentOnStart) {
        m_commentOnStart = on;
        OnCommentOnStart();
    }
    update();
}

bool CHandheldPage::toggleCheckBox(int id) {
    if (!isCheckBox(id)) return false;
    setCheckBox(id, !isCheckBoxSet(id));
    return true;
}

void CHandheldPage::OnCommentOnStart() {
    if (!storeExternalParameter("commentonmstart", m_commentOnStart)) {
        ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::OnCommentOnStart",
                std::string(m_family.settingsFile) + " konnte nicht gespeichert werden.");
    }
}

void CHandheldPage::OnSearchDevice() {
    if (isMeasuring()) return;
    const std::string port = m_searchPort ? m_searchPort() : std::string();
    if (port.empty()) return;
    m_selectedPort = port;
    (void)rememberPort(port);
    // The search left the line open on that port: the timer identifies the handheld.
    (void)m_link.addClient(this);
}

// --- what the window shows -------------------------------------------------------------------------

bool CHandheldPage::isControlEnabled(int id) const {
    const bool ready = isConnected() && !isMeasuring();
    const bool idle = !m_transferBusy;
    switch (id) {
        case SyncClock:
        case ImportParams: return ready && idle;
        case AllData:
        case ImportData: return ready && m_importModel && idle;
        case Battery:
        case Clock:
        case Datasets: return ready;
        case PortCombo:
        case TestConnection: return !isMeasuring() && idle;
        case StartMeasurementCmd:
        case AccStart: return isConnected() && !isMeasuring() && idle && m_importModel;
        case StopMeasurementCmd:
        case AccStop: return isMeasuring();
        case SearchDevice: return !isMeasuring() && idle;
        case CommentOnStart: return true;
        default: return true;
    }
}

std::string CHandheldPage::getTitle() const {
    std::string title = instrumentText(m_family.captionId);
    if (!m_link.unitName().empty()) title += " [" + m_link.unitName() + "]";
    return title;
}

std::string CHandheldPage::getStatusText() const {
    if (m_link.state() == CConnectionState::Connected) {
        if (isMeasuring()) return m_recorder.withNotice(instrumentText(kStrMeasuring));
        if (m_transferBusy) return m_recorder.withNotice(instrumentText(kStrTransfer));
    }
    return m_recorder.withNotice(m_link.stateText());
}

std::string CHandheldPage::getBatteryText() const {
    if (!isConnected() || !status().roundRead) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", status().battery);
    return text;
}

std::string CHandheldPage::getClockText() const {
    if (!isConnected() || !status().roundRead) return {};
    return instrumentclock::clockText(status().deviceClock);
}

std::string CHandheldPage::getDatasetsText() const {
    if (!isConnected() || !status().roundRead) return {};
    return instrumentTextWith(m_family.recordTextId, {status().records});
}

// --- measurement -------------------------------------------------------------------------------------

void CHandheldPage::OnStartMeasurement() {
    const char* fn = "CHandheldPage::OnStartMeasurement";
    attachImportModel();
    if (!m_importModel) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement without model.");
        return;
    }
    if (isBusy()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement, device is busy already.");
        return;
    }
    if (!isConnected()) {
        m_start.autoStartPending = true;  // starts once the handheld is identified
        return;
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && m_start.requestedType != 2) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_family.unitCode, comments)) {
            comments.clear();
            m_cycle->restart();
            return;
        }
    }
    // A handheld that does not answer its hello within a second is busy (a menu open, a
    // measurement of its own): the parameter import would only run into its time-out.
    if (!isReady()) {
        message(instrumentText(kStrNoAnswer), 1);
        m_cycle->restart();
        return;
    }
    if (const int code = runParameterImport(); code > 0) {
        if (code != ImportError::DatabaseBusy) message(instrumentTextWith(kStrImportSkipped, {instrumentErrorText(code)}), 0);
        return;
    }
    setTransferBusy(true);
    if (m_lockFailed) {
        setTransferBusy(false);
        return;
    }
    m_cycle->setState(HandheldCycle::State::MeasurementStart);
}

void CHandheldPage::measurementStartTick() {
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    (void)m_link.send(hhcmd::kMeasure);
    m_cycle->setState(HandheldCycle::State::Measuring);
}

void CHandheldPage::measuringTick() {
    bool stored = false;
    m_link.readLines(HandheldCycle::kMeasuringWindowMs, [&](std::string& line, std::uint32_t&) {
        if (line.rfind(hhcmd::kResultLine, 0) == 0) {
            m_recorder.add(line);
            stored = true;
            return false;
        }
        if (line.rfind(hhcmd::kMeasurementDone, 0) == 0) {
            (void)m_link.send(hhcmd::kMeasure);
            return false;
        }
        return true;
    });
    if (!stored) return;
    // Each line in its own transaction, with the views following.
    int code = 0;
    {
        ImportTransferFlag goAhead;
        code = m_recorder.store(m_importModel.get());
        if (m_importModel) (void)m_importModel->lockDB();
    }
    if (code > 0) message(instrumentErrorText(code), 0);
}

void CHandheldPage::OnStopMeasurement() {
    if (!isMeasuring()) return;
    // Lines that wait for a free database go now, if they can.
    if (m_recorder.pendingCount() > 0) (void)m_recorder.store(m_importModel.get());
    m_cycle->restart();
    setTransferBusy(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

ResultRecorder::LineOutcome CHandheldPage::importResultLine(ZynImportModelInterface& model, const std::string& line,
                                                            const NamedValueList& comments) {
    return importResultLineWith(*m_importer, model, line, comments);
}
