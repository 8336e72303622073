#include "devices/probe/KavrelscopeControlMain.h"

#include <QObject>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <sstream>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "parameters/ParameterManagerModel.h"
#include "comm/Connection.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/kit/InstrumentClock.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/KVFDeviceImporter.h"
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

constexpr const char* kExternalMap = "ExternalKVParameters";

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
    }, [this](bool kept) {
        if (m_importer) m_importer->settleResultLines(kept);
    });
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "kv.xml"), nullptr);
    migrateSettings();
    m_strAirpressure = airpressureText(1000.0);
    m_importer = std::make_unique<CKVFDeviceImporter>();
    m_cycle->restartCountdown(m_tick());
}

CKavrelscopeControlMain::~CKavrelscopeControlMain() {
    m_polling.stop();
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

// --- start-up and controls ------------------------------------------------------------------

void CKavrelscopeControlMain::initialize() {
    refreshPortList();
    std::string com = m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : "";
    if (!com.empty()) {
        m_selectedPort = com;
        postCommand(TestConnection);
    }
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void CKavrelscopeControlMain::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

void CKavrelscopeControlMain::onActivated() {
    m_inactive = false;
    (void)m_link.addClient(this);
}

void CKavrelscopeControlMain::onDeactivated() {
    m_inactive = true;
    if (!isBusy() && m_link.addClient(this)) m_link.removeClient(this);
}

void CKavrelscopeControlMain::refreshPortList() {
    m_ports = m_link.portList(true);
}

std::string CKavrelscopeControlMain::getSelectedPort() const {
    const std::string open = isConnected() ? m_link.portFromConnectionText() : std::string();
    return open.empty() ? m_selectedPort : open;
}

std::vector<std::string> CKavrelscopeControlMain::getPortList() const {
    std::vector<std::string> ports = m_ports;
    const std::string port = getSelectedPort();
    if (!port.empty() && std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    return ports;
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
            case KvfDeleted: platform::showMessage(instrumentText(33572), platform::MessageIcon::Information); break;
            case KvfDeleteFailed: platform::showMessage(instrumentText(33573), platform::MessageIcon::Warning); break;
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
        if (isMeasuring()) return m_recorder.withNotice(instrumentText(40111));
        if (isBusy() && getState() == Transfer) return m_recorder.withNotice(instrumentText(40110));
    }
    return m_recorder.withNotice(m_link.stateText());
}

std::string CKavrelscopeControlMain::getBatteryText() const {
    return isConnected() && getState() != Start && status().battery > 0.0 ? userNumber(status().battery, 2) : std::string();
}

std::string CKavrelscopeControlMain::getClockText() const {
    return isConnected() && getState() != Start ? instrumentclock::clockText(status().deviceClock) : std::string();
}

std::string CKavrelscopeControlMain::getDatasetsText() const {
    return isConnected() && getState() != Start ? instrumentTextWith(40105, {status().datasets}) : std::string();
}

std::string CKavrelscopeControlMain::getTitle() const {
    const std::string& name = m_link.unitName();
    return name.empty() ? instrumentText(40104) : instrumentText(40104) + " [" + name + "]";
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
            platform::showMessage(instrumentText(33357), platform::MessageIcon::Warning);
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
        if (m_lockFailed) platform::showMessage(instrumentText(40082), platform::MessageIcon::Warning);
        return;
    }
    m_lockFailed = m_importModel && !m_importModel->releaseDB();
    m_dbLocked = 0;
}

std::string CKavrelscopeControlMain::layoutText() const {
    return paramConfigText(m_link.unitType());
}

bool CKavrelscopeControlMain::ping() {
    const probecmd::Command hello = probecmd::hello();
    sendCommand(hello.line, 13);
    for (int i = 0; i < 100; ++i) {
        std::string line;
        readAnswer(line, false);
        if (line == hello.answerPrefix) return true;
    }
    return false;
}

std::unique_ptr<CTransferWindowInterface> CKavrelscopeControlMain::openTransferWindow(bool inParamUtility) {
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
    const std::uint32_t now = m_tick();
    try {
        // Another page is shown: the link is let go once the work in hand is done.
        if (!m_inactive)
            (void)m_link.addClient(this);
        else if (!isBusy() && m_link.addClient(this))
            m_link.removeClient(this);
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
}

void CKavrelscopeControlMain::roundRead() {
    if (m_startAfterRead) {
        m_startAfterRead = false;
        postCommand(StartMeasurementCmd);
    }
}

void CKavrelscopeControlMain::OnDelKVF() {
    if (platform::showMessage(instrumentText(33571), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
        m_cycle->setState(DeleteKvf);
    }
}

// The settings: KavrelscopeControlSettings.cpp; the measurement: KavrelscopeControlMeasurement.cpp;
// the parameters, dumps and stored data: KavrelscopeControlTransfers.cpp.
