#include "devices/probe/KavrelscopeControlMain.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <sstream>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ProbeClock.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/probe/ProbeTexts.h"
#include "devices/probe/ProbeTransfers.h"
#include "devices/probe/KVFDeviceImporter.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParamConfigs.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

namespace {

constexpr const char* kSource = "CKavrelscopeControlMain";
constexpr const char* kExternalMap = "ExternalKVParameters";
using probeclock::kUnixEpoch;
constexpr std::uint32_t kStrMeasurementNotStarted = 90003;
// How long a stop waits for the probe's last result lines.
constexpr std::uint32_t kStopDrainMs = 300;

}  // namespace

CKavrelscopeControlMain::CKavrelscopeControlMain(ProbePageParts parts, CZynOnlineDeviceObserverInterface* observer,
                                                 TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_searchPort(std::move(parts.searchPort)),
      m_postToMainWindow(std::move(parts.postToMainWindow)),
      m_observer(observer),
      m_tick(tick ? tick : &platform::tickCount),
      m_cycle(std::make_unique<ProbeCycle>(parts.link, static_cast<ProbeCycleOwner&>(*this), observer)) {
    m_recorder.setSession(this);
    m_recorder.setLineImport([this](ZynImportModelInterface& model, const std::string& line, const NamedValueList& comments) {
        return importResultLine(model, line, comments);
    });
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "kv.xml"), nullptr);
    migrateSettings();
    m_strAirpressure = airpressureText(1000.0);
    m_importer = std::make_unique<CKVFDeviceImporter>();
    m_cycle->restartCountdown(m_tick());
}

CKavrelscopeControlMain::~CKavrelscopeControlMain() {
    if (m_timer) m_timer->stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setLineImport({});
    m_recorder.setSession(nullptr);
    if (m_importModel && m_dbLocked) (void)m_importModel->releaseDB();
    m_importModel = nullptr;
    m_measureModel.reset();
    m_dlgParamModel.reset();
    m_baseImportModel.reset();
}

// --- settings ------------------------------------------------------------------------------

void CKavrelscopeControlMain::migrateSettings() {
    bool airDefault = false;
    bool commentDefault = false;
    bool changed = false;
    if (m_settings->isFileLoaded()) {
        for (auto [key, target] : {std::pair<const char*, bool*>{"airpressure", &airDefault},
                                   std::pair<const char*, bool*>{"autocomment", &commentDefault}}) {
            if (!m_settings->hasSingleParameter(key)) continue;
            *target = m_settings->getSingleParameter(key).getAsInt(0) != 0;
            m_settings->delSingleParameter(key);
            changed = true;
        }
    }
    ParamSet map = m_settings->hasVarKeyDataMapParam(kExternalMap) ? m_settings->getVarKeyDataMapParam(kExternalMap)
                                                                   : ParamSet();
    bool mapChanged = false;
    for (const char* key : {"turbidity_correction", "ftu_poly_a", "ftu_poly_b", "ftu_poly_c"}) mapChanged |= map.remove(key);
    for (int i = 0; i < 8; ++i) {
        mapChanged |= map.remove("reflection_led" + std::to_string(i));
        mapChanged |= map.remove("mitigation_led" + std::to_string(i));
    }
    addDefaultExternalParameters(map, airDefault, commentDefault, mapChanged);
    if (mapChanged) m_settings->setVarKeyDataMapParam(kExternalMap, map);
    if ((changed || mapChanged) && !m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::CKavrelscopeControlMain",
                "kv.xml konnte nicht gespeichert werden.");
    }
    m_airpressureFromFirstData = map.get("airpressurefromfirstdata", true).getAsBool(false);
    m_commentOnStart = map.get("commentonmstart", true).getAsBool(false);
}

void CKavrelscopeControlMain::addDefaultExternalParameters(ParamSet& map, bool airpressureDefault,
                                                           bool commentDefault, bool& changed) {
    auto add = [&](const std::string& key, const Variant& value) {
        if (map.contains(key)) return;
        map.set(key, value);
        changed = true;
    };
    add("commentonmstart", Variant(commentDefault ? 1 : 0));
    add("airpressurefromfirstdata", Variant(airpressureDefault ? 1 : 0));
    for (const char* prefix : {"conc", "cellcount"}) {
        for (int c = 0; c < 12; ++c) {
            const char* dim = (c == 7 || c == 11) ? "r.u." : c == 9 ? "FTU" : "";
            add(prefix + std::to_string(c) + "_dim", Variant(std::string(dim)));
        }
    }
}

void CKavrelscopeControlMain::setExternalParameter(const std::string& key, bool value) {
    ParamSet map = m_settings->getVarKeyDataMapParam(kExternalMap);
    map.set(key, Variant(value ? 1 : 0));
    m_settings->setVarKeyDataMapParam(kExternalMap, map);
    if (!m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::setExternalParameter",
                "kv.xml konnte nicht gespeichert werden.");
    }
}

bool CKavrelscopeControlMain::rememberPort(const std::string& port) {
    if (port.empty() || port == "DEMO") return false;
    m_settings->setSingleParameter("COM", Variant(port));
    return m_settings->save();
}

TextResultSettings CKavrelscopeControlMain::getTextResultSettings() {
    TextResultSettings s;
    if (!m_settings->isFileLoaded()) return s;
    if (m_settings->hasSingleParameter("textresultpath")) s.path = m_settings->getSingleParameter("textresultpath").getAsString("");
    if (m_settings->hasSingleParameter("textresultview")) s.view = m_settings->getSingleParameter("textresultview").getAsString("");
    if (m_settings->hasSingleParameter("textresultmaxage")) s.maxAge = m_settings->getSingleParameter("textresultmaxage").getAsInt(0);
    return s;
}

bool CKavrelscopeControlMain::setTextResultSettings(const TextResultSettings& settings) {
    m_settings->setSingleParameter("textresultpath", Variant(settings.path));
    m_settings->setSingleParameter("textresultview", Variant(settings.view));
    m_settings->setSingleParameter("textresultmaxage", Variant(settings.maxAge));
    return m_settings->save();
}

// --- start-up and controls ------------------------------------------------------------------

void CKavrelscopeControlMain::initialize() {
    refreshPortList();
    std::string com = m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : "";
    if (!com.empty()) {
        m_selectedPort = com;
        postCommand(TestConnection);
    }
    m_context = std::make_unique<QObject>();
    m_timer = new QTimer(m_context.get());
    QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { onTimer(); });
    m_timer->start(kTimerMs);
}

void CKavrelscopeControlMain::onActivated() { (void)m_link.addClient(this); }

void CKavrelscopeControlMain::onDeactivated() {
    if (!isBusy()) m_link.removeClient(this);
}

void CKavrelscopeControlMain::refreshPortList() {
    m_ports = m_link.portList(true);
}

void CKavrelscopeControlMain::choosePort(const std::string& port) {
    m_selectedPort = port;
    OnPortChanged();
}

void CKavrelscopeControlMain::OnPortChanged() {
    m_deviceName.clear();
    m_cycle->status().datasets = 0;
    connectDevice();
}

void CKavrelscopeControlMain::postCommand(int id) {
    if (!m_context) {
        (void)onCommand(id);
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), [this, id] { (void)onCommand(id); }, Qt::QueuedConnection);
}

bool CKavrelscopeControlMain::onCommand(int id) {
    // The page's commands talk to the probe: it takes the line when nobody holds it.
    (void)m_link.addClient(this);
    try {
        switch (id) {
            case TestConnection: connectDevice(); break;
            case ReadParams: OnReadParams(); break;
            case ReadParamsAndData: OnReadParamsAndData(); break;
            case SyncClock: m_cycle->setState(SetClock); break;
            case StopMeasurementCmd:
            case AccStop: OnStopMeasurement(); break;
            case StartMeasurementCmd:
            case AccStart: OnStartMeasurement(); break;
            case ClosePanel: (void)(m_postToMainWindow && m_postToMainWindow(CKavrelscopeControl::kPostHideWindow)); break;
            case EditParams: OnEditParams(); break;
            case SearchDevice: OnSearchDevice(); break;
            case Airpressure: OnAirpressure(); break;
            case DeleteData: OnDeleteData(); break;
            case DeleteKvfFiles: OnDelKVF(); break;
            case KvfDeleted: platform::showMessage(probeText(33572), platform::MessageIcon::Information); break;
            case KvfDeleteFailed: platform::showMessage(probeText(33573), platform::MessageIcon::Warning); break;
            case ParamUtility: OnParamUtility(); break;
            case ParaDumpReceive: OnParaDumpReceive(); break;
            case ParaDumpSend: OnParaDumpSend(); break;
            case AllData:
            case AirpressureFromFirstData:
            case CommentOnStart: return toggleCheckBox(id);
            default: return false;
        }
    } catch (const YXOLiteException&) {
        // Logged by the thrower; the page goes back to its cycle.
        m_cycle->setState(Start);
    }
    update();
    return true;
}

bool CKavrelscopeControlMain::isCheckBoxSet(int id) const {
    switch (id) {
        case AllData: return m_allData;
        case AirpressureFromFirstData: return m_airpressureFromFirstData;
        case CommentOnStart: return m_commentOnStart;
        default: return false;
    }
}

void CKavrelscopeControlMain::setCheckBox(int id, bool on) {
    if (isCheckBoxSet(id) != on) (void)toggleCheckBox(id);
}

bool CKavrelscopeControlMain::toggleCheckBox(int id) {
    switch (id) {
        case AllData: m_allData = !m_allData; break;
        case AirpressureFromFirstData:
            m_airpressureFromFirstData = !m_airpressureFromFirstData;
            OnAirpressureFromFirstData();
            break;
        case CommentOnStart:
            m_commentOnStart = !m_commentOnStart;
            OnCommentOnStart();
            break;
        default: return false;
    }
    update();
    return true;
}

bool CKavrelscopeControlMain::isConnected() const {
    return m_link.isConnected();
}

bool CKavrelscopeControlMain::isBusy() const {
    if (!isConnected()) return false;
    return m_dbLocked != 0 || !status().deviceReady;
}

bool CKavrelscopeControlMain::isControlEnabled(int id) const {
    const bool connected = isConnected();
    const bool busy = isBusy();
    const bool model = m_importModel != nullptr;
    switch (id) {
        case SyncClock:
        case ReadParams:
        case EditParams:
        case Airpressure:
        case AirpressureFromFirstData:
        case CommentOnStart: return connected && !busy;
        case AllData:
        case ReadParamsAndData:
        case DeleteData: return connected && model && !busy;
        case Battery:
        case Clock:
        case Datasets: return connected;
        case PortCombo:
        case SearchDevice: return !isMeasuring() && !busy;
        case AirpressureText: return connected && !busy && m_fixedAirpressure && !m_airpressureFromFirstData;
        case StartMeasurementCmd: return connected && model && !busy;
        case StopMeasurementCmd: return isMeasuring();
        default: return true;
    }
}

std::string CKavrelscopeControlMain::getStatusText() const {
    if (isConnected()) {
        if (isMeasuring()) return probeText(40111);
        if (isBusy() && getState() == Transfer) return probeText(40110);
    }
    return m_link.stateText();
}

std::string CKavrelscopeControlMain::getBatteryText() const {
    return isConnected() && getState() > 0 && status().battery > 0.0 ? userNumber(status().battery, 2) : std::string();
}

std::string CKavrelscopeControlMain::getClockText() const {
    return isConnected() && getState() > 0 ? probeclock::clockText(status().deviceClock) : std::string();
}

std::string CKavrelscopeControlMain::getDatasetsText() const {
    return isConnected() && getState() > 0 ? probeTextWith(40105, status().datasets) : std::string();
}

std::string CKavrelscopeControlMain::getTitle() const {
    const std::string& name = m_link.unitName();
    return name.empty() ? probeText(40104) : probeText(40104) + " [" + name + "]";
}

void CKavrelscopeControlMain::update() {
    m_deviceName = m_link.unitName();
    if (m_client) m_client->updateFromModel();
}

// --- the link --------------------------------------------------------------------------------

bool CKavrelscopeControlMain::holdsLink() { return m_link.poll(this); }

bool CKavrelscopeControlMain::send(const std::string& line) { return m_link.send(line, 0); }

void CKavrelscopeControlMain::lostConnection() {
    m_cycle->setState(Start);
    m_cycle->status().deviceReady = false;
    m_link.restartIdentification();
}

void CKavrelscopeControlMain::onLineLost() {
    if (isMeasuring()) OnStopMeasurement(false);
    m_cycle->setState(Start);
    m_cycle->status().deviceReady = false;
    update();
}

void CKavrelscopeControlMain::connectDevice() {
    m_startAfterRead = false;
    bool start = false;
    std::string port = m_link.portFromConnectionText();
    if (port.empty()) port = m_selectedPort;
    if (!port.empty()) {
        // A whole connection text in "COM" is used as it stands, its name is the port.
        const std::string settings = port == "DEMO" ? CKavrelscopeControl::kDemoConnection : probecmd::connectionText(port);
        if (!m_link.open(settings)) {
            platform::showMessage(probeText(33357), platform::MessageIcon::Warning);
            return;
        }
        if (m_client) m_client->setWaitCursor(true);
        const std::uint32_t begin = m_tick();
        while (platform::ticksSince(begin, m_tick()) < kConnectWaitMs) {
            m_link.identifyStep();
            if (isConnected()) {
                (void)rememberPort(port);
                if (m_start.autoStartPending) {
                    m_start.autoStartPending = false;
                    m_startAfterRead = true;
                    start = true;
                }
                break;
            }
        }
        if (m_client) m_client->setWaitCursor(false);
    }
    m_cycle->setState(Start);
    attachImportModel();
    update();
    if (start) OnStartMeasurement();
}

void CKavrelscopeControlMain::OnSearchDevice() {
    std::string port = m_searchPort ? m_searchPort() : std::string();
    if (!port.empty()) {
        m_selectedPort = port;
        (void)rememberPort(port);
    }
    if (isConnected()) m_cycle->status().deviceReady = true;
    (void)m_link.addClient(this);
}

void CKavrelscopeControlMain::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (isConnected() && !path.empty() && path == m_databasePath && m_importModel) return;
    if (!isConnected() || (path == m_databasePath && m_documentAttached == !path.empty())) return;
    if (isMeasuring() || m_dbLocked) return;  // the running transfer keeps its model
    m_importModel = nullptr;
    m_measureModel.reset();
    m_dlgParamModel.reset();
    m_baseImportModel.reset();
    // The page is the session of the document's file: its events do not come back to it.
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_databasePath.empty()) sessions->unregisterSession(this);
    m_databasePath = path;
    if (!m_databasePath.empty()) sessions->registerSession(this);
    m_documentAttached = !path.empty();
    if (!m_documentAttached) return;
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_dlgParamModel = std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), m_settings.get(), kExternalMap);
    if (!m_dlgParamModel->connect(m_databasePath)) {
        m_dlgParamModel.reset();
        m_baseImportModel.reset();
        m_documentAttached = false;
        return;
    }
    m_importModel = m_dlgParamModel.get();
}

void CKavrelscopeControlMain::lockDatabase(bool lock) {
    if (lock) {
        m_dbLocked = 1;
        m_lockFailed = m_importModel && !m_importModel->lockDB();
        if (m_lockFailed) platform::showMessage(probeText(40082), platform::MessageIcon::Warning);
        return;
    }
    m_lockFailed = m_importModel && !m_importModel->releaseDB();
    m_dbLocked = 0;
}

std::string CKavrelscopeControlMain::layoutText() const {
    return paramConfigText(m_link.unitType());
}

bool CKavrelscopeControlMain::ping() {
    sendCommand("000", 13);
    for (int i = 0; i < 100; ++i) {
        std::string line;
        readAnswer(line, false);
        if (line == "001") return true;
    }
    return false;
}

std::unique_ptr<CProbeTransferWindowInterface> CKavrelscopeControlMain::openTransferWindow(bool inParamUtility) {
    return m_client ? m_client->openTransferWindow(inParamUtility) : nullptr;
}

// --- CLegacyConnectionAdapterInterface ---------------------------------------------------------

bool CKavrelscopeControlMain::query(const std::string& command, const std::string& prefix, std::string& answer,
                                    std::uint32_t budgetMs, bool decimalComma) {
    if (!holdsLink() || !m_link.send(command, 10)) return false;
    bool found = false;
    m_link.readLines(budgetMs, [&](std::string& line, std::uint32_t&) {
        if (decimalComma) std::replace(line.begin(), line.end(), '.', ',');
        if (!line.starts_with(prefix)) return true;
        answer = line;
        found = true;
        return false;
    });
    return found;
}

void CKavrelscopeControlMain::readAnswer(std::string& line, bool decimalComma) {
    if (!holdsLink()) return;
    m_link.readLines(10, [&](std::string& l, std::uint32_t&) {
        if (decimalComma) std::replace(l.begin(), l.end(), '.', ',');
        line = l;
        return false;
    });
}

void CKavrelscopeControlMain::sendCommand(const std::string& command, int) {
    if (holdsLink()) (void)m_link.send(command, 10);
}

CConnectionInterface* CKavrelscopeControlMain::getProtocol() { return m_link.connection(); }

// --- the timer ---------------------------------------------------------------------------------

void CKavrelscopeControlMain::onTimer() {
    if (m_inTick) return;  // a dialog of this tick dispatches messages
    m_inTick = true;
    const std::uint32_t now = m_tick();
    try {
        (void)m_link.addClient(this);
        if (holdsLink()) {
            m_cycle->countDown(now);
            m_cycle->step();
        } else {
            m_cycle->restartCountdown(now);
        }
    } catch (const YXOLiteException&) {
        // A broken line or a garbled answer; logged by the thrower.
        if (!m_link.handleLoss()) {
            if (isMeasuring()) OnStopMeasurement(false);
            lostConnection();
        }
    }
    attachImportModel();
    update();
    m_inTick = false;
}

void CKavrelscopeControlMain::roundRead() {
    if (m_startAfterRead) {
        m_startAfterRead = false;
        postCommand(StartMeasurementCmd);
    }
}

void CKavrelscopeControlMain::OnDelKVF() {
    if (platform::showMessage(probeText(33571), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
        m_cycle->setState(DeleteKvf);
    }
}

// --- measurement -------------------------------------------------------------------------------

bool CKavrelscopeControlMain::isMeasurementModelActive() const {
    return m_measureModel && m_importModel == m_measureModel.get();
}

void CKavrelscopeControlMain::OnStartMeasurement() {
    const char* fn = "CKavrelscopeControlMain::OnStartMeasurement";
    if (m_recorder.databasePath().empty()) return;
    if (!isConnected() && m_start.autoStartPending) {
        OnSearchDevice();
        m_startAfterRead = true;
        m_start.autoStartPending = false;
        attachImportModel();
        return;
    }
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        return;
    }
    attachImportModel();
    if (!m_dlgParamModel) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement without model.");
        return;
    }
    if (m_dbLocked || isMeasuring()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Cannot start measurement, device is busy already.");
        return;
    }
    if (isMeasurementModelActive()) m_importModel = m_dlgParamModel.get();
    m_measureModel.reset();
    if (m_airpressureFromFirstData) {
        m_measureModel = std::make_unique<CZynImportModelWithAirpressureFromFirstData>(m_dlgParamModel.get(), false);
    } else if (m_fixedAirpressure) {
        m_measureModel = std::make_unique<CZynImportModelWithFixedAirpressure>(m_dlgParamModel.get(), m_airpressure);
    }
    if (m_measureModel) m_importModel = m_measureModel.get();
    const bool attended = m_start.requestedType != 2;
    if (status().clockDeviates && attended && m_client) {
        setTransferState(true);
        m_client->runSetDeviceTime(*this);
        setTransferState(false);
    }
    std::vector<CommentEntry>& comments = m_recorder.comments();
    if (m_commentOnStart && attended) {
        comments.clear();
        if (!m_client || !m_client->runCommentDialog(m_importModel->getConnection(), m_link.unitType(), comments)) {
            comments.clear();
            m_cycle->setState(Start);
            lockDatabase(false);
            return;
        }
    }
    if (int code = importDeviceParameters(); code > 0) {
        platform::showMessage(probeTextWith(kStrMeasurementNotStarted, probeErrorText(code)), platform::MessageIcon::Error);
        return;
    }
    connectDevice();
    if (isConnected() && m_importModel && m_importModel->lockDB()) {
        m_dbLocked = 1;
        m_lastLineTick = m_tick();
        m_cycle->setState(StartPending);
    }
}

void CKavrelscopeControlMain::startPendingTick() {
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    (void)send(probecmd::measure(probecmd::Measurement::Normal).line);
    m_cycle->setCountdown(0);
    m_cycle->setState(Measuring);
    m_lastLineTick = m_tick();
    m_resultSeen = false;
    if (m_client) m_client->showWarmupWindow(true, m_sendResults, m_storeResults);
    m_cycle->status().deviceReady = false;
    m_startAfterRead = false;
}

void CKavrelscopeControlMain::measuringTick() {
    unsigned taken = 0;
    bool stop = false;
    m_link.readLines(10, [&](std::string& line, std::uint32_t& budget) {
        if (line.starts_with(probecmd::ResultLine)) {
            m_recorder.add(line);
            m_lastLineTick = m_tick();
            m_resultSeen = true;
            if (m_recorder.pendingCount() >= 10) (void)doIdleProcessing();
            if (m_client) m_client->showWarmupWindow(false, m_sendResults, m_storeResults);
            budget = 10;
            return ++taken < 10;
        }
        if (line.starts_with(probecmd::MeasurementEnd)) {
            stop = true;
            return false;
        }
        return true;
    });
    if (stop) {
        OnStopMeasurement(false);
        return;
    }
    // A probe that sends results and falls silent has gone: the lines kept are stored.
    if ((m_sendResults || m_resultSeen) && platform::ticksSince(m_lastLineTick, m_tick()) > m_silenceLimitMs) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnTimer", "Keine Messwerte mehr vom Gerät: Verbindung verloren");
        OnStopMeasurement(false);
        lostConnection();
    }
}

void CKavrelscopeControlMain::OnStopMeasurement(bool byUser) {
    if (!isMeasuring()) return;
    // The probe ends its measurement on the next command it receives; its hello is
    // harmless to any probe and answered with "001".
    if (byUser && getState() == Measuring) {
        try {
            const probecmd::Command hello = probecmd::hello();
            (void)send(hello.line);
            // Results the probe sent before it took the stop are kept.
            bool end = false;
            m_link.readLines(kStopDrainMs, [&](std::string& line, std::uint32_t&) {
                if (line.starts_with(probecmd::ResultLine)) m_recorder.add(line);
                end = line.starts_with(probecmd::MeasurementEnd) || line == hello.answerPrefix;
                return !end;
            });
        } catch (const YXOLiteException&) {
            // The line is gone; what came before stays pending.
        }
    }
    if (isMeasurementModelActive()) {
        // Lines still pending go with the decorated model of the measurement.
        (void)doIdleProcessing();
        m_importModel = m_dlgParamModel.get();
        m_measureModel.reset();
    }
    if (m_client) m_client->showWarmupWindow(false, m_sendResults, m_storeResults);
    m_cycle->setState(Start);
    lockDatabase(false);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(false);
}

void CKavrelscopeControlMain::showPublishError(int code) {
    if (code > 0) platform::showMessage(probeErrorText(code), platform::MessageIcon::Error);
}

ResultRecorder::LineOutcome CKavrelscopeControlMain::importResultLine(ZynImportModelInterface& model,
                                                                      const std::string& line,
                                                                      const NamedValueList& comments) {
    bool ok = false;
    try {
        ok = m_importer->importResultLine(&model, line, comments);
    } catch (const YXOLiteException&) {
        ok = false;
    }
    if (ok) return ResultRecorder::LineOutcome::Stored;
    if (m_importer->getError() == KvfErrorModelWrite) {
        m_importer->image().records.clear();
        return ResultRecorder::LineOutcome::WriteFailed;
    }
    return ResultRecorder::LineOutcome::Rejected;
}

bool CKavrelscopeControlMain::doIdleProcessing() {
    if (m_recorder.pendingCount() == 0 || m_inIdle) return false;
    m_inIdle = true;
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    showPublishError(m_recorder.store(m_importModel));
    if (getState() == Measuring && m_importModel) (void)m_importModel->lockDB();
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    m_inIdle = false;
    return false;
}

// --- air pressure and comments ------------------------------------------------------------------

void CKavrelscopeControlMain::OnAirpressureFromFirstData() {
    setExternalParameter("airpressurefromfirstdata", m_airpressureFromFirstData);
    if (isConnected() && holdsLink()) {
        (void)send(probecmd::writeParameter(probecmd::AirPressureFromFirstData, std::int64_t{m_airpressureFromFirstData ? 1 : 0}).line);
    }
}

void CKavrelscopeControlMain::OnCommentOnStart() { setExternalParameter("commentonmstart", m_commentOnStart); }

// The parameters, dumps and stored data: KavrelscopeControlTransfers.cpp.
