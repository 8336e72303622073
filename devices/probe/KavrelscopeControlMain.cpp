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
#include "devices/probe/InfoExtParams.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/probe/ProbeTexts.h"
#include "import/KVFDeviceImporter.h"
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
#include "services/ZyntharErrorHandler.h"

namespace {

constexpr const char* kSource = "CKavrelscopeControlMain";
constexpr const char* kExternalMap = "ExternalKVParameters";
constexpr double kUnixEpoch = 25569.0;
constexpr std::uint32_t kStrMeasurementNotStarted = 90003;
constexpr std::uint32_t kStrImportedAll = 90004;
// How long a stop waits for the probe's last result lines.
constexpr std::uint32_t kStopDrainMs = 300;

bool startsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

using probecmd::answerValue;

// OLE dates (days since 30 December 1899) of the local clock.
double oleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return 0.0;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    std::tm copy = t;
    if (timegm(&copy) == -1) return 0.0;
    long days = static_cast<long>(timegm(&copy) / 86400);
    return static_cast<double>(days) + kUnixEpoch + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::tm localNow(int plusSeconds) {
    std::time_t now = std::time(nullptr) + plusSeconds;
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

double oleOf(const std::tm& t) {
    return oleDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string clockText(double ole) {
    if (ole <= 0.0) return {};
    double days = std::floor(ole);
    long secs = std::lround((ole - days) * 86400.0);
    std::time_t unix = static_cast<std::time_t>((days - kUnixEpoch) * 86400.0) + secs;
    std::tm t{};
    gmtime_r(&unix, &t);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &t);
    return text;
}

}  // namespace

// A transfer of the page: the database reserved, the timer's cycle held (state 21) and the
// go-ahead of the transfer set until its progress window cancels it.
class CKavrelscopeControlMain::TransferScope {
public:
    explicit TransferScope(CKavrelscopeControlMain& page) : m_page(page) {
        m_page.lockDatabase(true);
        m_page.setTransferState(true);
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    ~TransferScope() {
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        m_page.setTransferState(false);
        m_page.lockDatabase(false);
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

private:
    CKavrelscopeControlMain& m_page;
};

CKavrelscopeControlMain::CKavrelscopeControlMain(CKavrelscopeControl* panel, CZynOnlineDeviceObserverInterface* observer,
                                                 TickSource tick)
    : m_panel(panel), m_observer(observer), m_tick(tick ? tick : &platform::tickCount) {
    if (!m_panel) YXO_THROW("CKavrelscopeControlMain::CKavrelscopeControlMain",
                            "Es konnte kein gültiges Parentsheet ermittelt werden.");
    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + "kv.xml"), nullptr);
    migrateSettings();
    m_strAirpressure = airpressureText(1000.0);
    m_importer = std::make_unique<CKVFDeviceImporter>();
    m_infoExt = std::make_unique<InfoExtParams>();
    m_countdownMark = m_tick();
}

CKavrelscopeControlMain::~CKavrelscopeControlMain() {
    if (m_timer) m_timer->stop();
    m_context.reset();
    if (!m_databasePath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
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

void CKavrelscopeControlMain::onActivated() { (void)m_panel->addConnectionClient(this); }

void CKavrelscopeControlMain::onDeactivated() {
    if (!isBusy()) m_panel->removeConnectionClient(this);
}

void CKavrelscopeControlMain::refreshPortList() {
    const std::vector<std::string>* ports = m_panel->getPortList(true);
    m_ports = ports ? *ports : std::vector<std::string>();
}

void CKavrelscopeControlMain::choosePort(const std::string& port) {
    m_selectedPort = port;
    OnPortChanged();
}

void CKavrelscopeControlMain::OnPortChanged() {
    m_deviceName.clear();
    m_datasets = 0;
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
    (void)m_panel->addConnectionClient(this);
    try {
        switch (id) {
            case TestConnection: connectDevice(); break;
            case ReadParams: OnReadParams(); break;
            case ReadParamsAndData: OnReadParamsAndData(); break;
            case SyncClock: m_state = SetClock; break;
            case StopMeasurementCmd:
            case AccStop: OnStopMeasurement(); break;
            case StartMeasurementCmd:
            case AccStart: OnStartMeasurement(); break;
            case ClosePanel: (void)m_panel->postToMainWindow(CKavrelscopeControl::kPostHideWindow); break;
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
        m_state = Start;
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
    return m_panel->getConnectionState() == CConnectionState::Connected;
}

bool CKavrelscopeControlMain::isBusy() const {
    if (!isConnected()) return false;
    return m_dbLocked != 0 || !m_deviceReady;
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
        if (isBusy() && m_state == Transfer) return probeText(40110);
    }
    return m_panel->getSearchStatusText();
}

std::string CKavrelscopeControlMain::getBatteryText() const {
    return isConnected() && m_state > 0 && m_battery > 0.0 ? userNumber(m_battery, 2) : std::string();
}

std::string CKavrelscopeControlMain::getClockText() const {
    return isConnected() && m_state > 0 ? clockText(m_deviceClock) : std::string();
}

std::string CKavrelscopeControlMain::getDatasetsText() const {
    return isConnected() && m_state > 0 ? probeTextWith(40105, m_datasets) : std::string();
}

std::string CKavrelscopeControlMain::getTitle() const {
    std::string name = m_panel->getUnitName();
    return name.empty() ? probeText(40104) : probeText(40104) + " [" + name + "]";
}

void CKavrelscopeControlMain::update() {
    m_deviceName = m_panel->getUnitName();
    if (m_client) m_client->updateFromModel();
}

// --- the link --------------------------------------------------------------------------------

bool CKavrelscopeControlMain::holdsLink() { return m_panel->pollConnection(this); }

bool CKavrelscopeControlMain::send(const std::string& line) { return m_panel->sendCommand(line, 0); }

template <typename Take>
void CKavrelscopeControlMain::readLines(Take take, std::uint32_t budgetMs) {
    std::uint32_t budget = budgetMs;
    while (budget > 0) {
        std::string line;
        m_panel->getAnswer(line, budget);
        if (line.empty()) continue;
        if (!take(line, budget)) break;
    }
}

void CKavrelscopeControlMain::lostConnection() {
    m_state = Start;
    m_deviceReady = false;
    m_panel->restartIdentification();
}

void CKavrelscopeControlMain::onLineLost() {
    if (isMeasuring()) OnStopMeasurement(false);
    m_state = Start;
    m_deviceReady = false;
    update();
}

void CKavrelscopeControlMain::connectDevice() {
    m_startAfterRead = false;
    bool start = false;
    std::string port = m_panel->getPortFromConnectionString();
    if (port.empty()) port = m_selectedPort;
    if (!port.empty()) {
        std::string settings = "name:" + port + ";baudrate:19200";
        if (port == "DEMO") {
            settings = CKavrelscopeControl::kDemoConnection;
        } else if (const std::size_t at = port.find("name:"); at != std::string::npos) {
            // A whole connection text in "COM": it is used as it stands, its name is the port.
            settings = port;
            port = port.substr(at + 5);
            port = port.substr(0, port.find(';'));
        }
        if (!m_panel->open(settings)) {
            platform::showMessage(probeText(33357), platform::MessageIcon::Warning);
            return;
        }
        if (m_client) m_client->setWaitCursor(true);
        const std::uint32_t begin = m_tick();
        while (platform::ticksSince(begin, m_tick()) < kConnectWaitMs) {
            m_panel->nextStep();
            if (isConnected()) {
                (void)rememberPort(port);
                if (m_panel->isAutoStartPending()) {
                    m_panel->setAutoStartPending(false);
                    m_startAfterRead = true;
                    start = true;
                }
                break;
            }
        }
        if (m_client) m_client->setWaitCursor(false);
    }
    m_state = Start;
    attachImportModel();
    update();
    if (start) OnStartMeasurement();
}

void CKavrelscopeControlMain::OnSearchDevice() {
    std::string port = m_panel->searchComPort();
    if (!port.empty()) {
        m_selectedPort = port;
        (void)rememberPort(port);
    }
    if (isConnected()) m_deviceReady = true;
    (void)m_panel->addConnectionClient(this);
}

void CKavrelscopeControlMain::attachImportModel() {
    const std::string path = m_panel->getOnlineDatabasePath();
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
    return paramConfigText(m_panel->getUnitType());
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
    if (!holdsLink() || !m_panel->sendCommand(command, 10)) return false;
    bool found = false;
    readLines(
        [&](std::string& line, std::uint32_t&) {
            if (decimalComma) std::replace(line.begin(), line.end(), '.', ',');
            if (!line.starts_with(prefix)) return true;
            answer = line;
            found = true;
            return false;
        },
        budgetMs);
    return found;
}

void CKavrelscopeControlMain::readAnswer(std::string& line, bool decimalComma) {
    if (!holdsLink()) return;
    readLines([&](std::string& l, std::uint32_t&) {
        if (decimalComma) std::replace(l.begin(), l.end(), '.', ',');
        line = l;
        return false;
    });
}

void CKavrelscopeControlMain::sendCommand(const std::string& command, int) {
    if (holdsLink()) (void)m_panel->sendCommand(command, 10);
}

CConnectionInterface* CKavrelscopeControlMain::getProtocol() { return m_panel->getConnection(); }

// --- the timer ---------------------------------------------------------------------------------

void CKavrelscopeControlMain::onTimer() {
    if (m_inTick) return;  // a dialog of this tick dispatches messages
    m_inTick = true;
    const std::uint32_t now = m_tick();
    try {
        (void)m_panel->addConnectionClient(this);
        if (holdsLink()) {
            while (platform::ticksSince(m_countdownMark, now) >= 100) {
                m_countdownMark += 100;
                if (m_countdown > 0) --m_countdown;
            }
            step();
        } else {
            m_countdownMark = now;
        }
    } catch (const YXOLiteException&) {
        // A broken line or a garbled answer; logged by the thrower.
        if (!m_panel->handleLineLoss()) {
            if (isMeasuring()) OnStopMeasurement(false);
            lostConnection();
        }
    }
    attachImportModel();
    update();
    m_inTick = false;
}

void CKavrelscopeControlMain::step() {
    switch (m_state) {
        case Start:
            if (!isConnected()) break;
            m_infoExt = std::make_unique<InfoExtParams>();
            m_state = ReadSetNote;
            break;
        case ReadSetNote: readSetNote(); break;
        case ReadCount:
            (void)send("134 1");
            m_countdown = 10;
            m_state = WaitCount;
            break;
        case WaitCount:
        case WaitAirFlag:
        case WaitSampleTemp:
        case WaitTransmission:
        case WaitBattery:
        case WaitDatasets:
        case WaitParam1011:
        case WaitDate:
        case WaitTime:
        case WaitClockDate: readCycleAnswer(); break;
        case ReadBattery:
            (void)send("146 4");
            m_countdown = 10;
            m_state = WaitBattery;
            break;
        case ReadDatasets:
            (void)send("300 0 0");
            m_countdown = 10;
            m_state = WaitDatasets;
            break;
        case ReadDate:
            (void)send("100");
            m_countdown = 10;
            m_state = WaitDate;
            break;
        case SetClock: {
            std::tm t = localNow(1);
            m_clockToSet = oleOf(t);
            char line[40];
            std::snprintf(line, sizeof line, "106 %04d %02d %02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
            (void)send(line);
            m_countdown = 10;
            m_state = WaitClockDate;
            break;
        }
        case Transfer: break;
        case StartPending: startMeasuringTick(); break;
        case Measuring: collectResultLines(); break;
        case DeleteKvf:
            (void)send("310 1");
            m_countdown = 20;
            m_state = WaitKvfDeleted;
            break;
        case WaitKvfDeleted: waitKvfDeleted(); break;
        default:
            m_state = Start;
            m_countdown = 0;
            break;
    }
}

void CKavrelscopeControlMain::readSetNote() {
    QELProtoProcessInterface& note = *m_infoExt;
    if (m_infoExt->getState() == InfoExtParams::Start) {
        std::string cmd = note.getNextCommand();
        if (!cmd.empty()) {
            (void)send(cmd);
            m_countdown = 10;
        }
    }
    int next = ReadSetNote;
    readLines([&](std::string& line, std::uint32_t&) {
        if (next != ReadSetNote) return true;
        if (note.processAnswer(line)) {
            std::string cmd = note.getNextCommand();
            if (!cmd.empty()) {
                (void)send(cmd);
                m_countdown = 10;
            }
        } else {
            next = ReadCount;
        }
        return true;
    });
    m_state = m_countdown == 0 ? ReadCount : next;
}

void CKavrelscopeControlMain::readCycleAnswer() {
    int next = m_state;
    bool lost = false;
    unsigned v = 0;
    readLines([&](std::string& line, std::uint32_t&) {
        switch (next) {
            case WaitCount:
                if (!startsWith(line, "135 1 ") || !answerValue(line, v)) return true;
                m_paramCount = v;
                if (v >= 464) {
                    (void)send("134 932");
                    m_countdown = 10;
                    next = WaitAirFlag;
                } else {
                    m_sampleTempSensor = m_transmissionSensor = false;
                    next = ReadBattery;
                }
                return false;
            case WaitAirFlag:
                if (!startsWith(line, "135")) return true;
                if (startsWith(line, "135 932 ")) {
                    if (answerValue(line, v) && (v != 0) != m_airpressureFromFirstData) (void)toggleCheckBox(AirpressureFromFirstData);
                } else if (startsWith(line, "135 ")) {
                    return true;
                }
                (void)send("134 464");
                m_countdown = 10;
                next = WaitSampleTemp;
                return false;
            case WaitSampleTemp:
                if (!startsWith(line, "135 464 ") || !answerValue(line, v)) return true;
                m_sampleTempSensor = v != 0;
                m_transmissionSensor = false;
                (void)send("134 463");
                m_countdown = 10;
                next = WaitTransmission;
                return false;
            case WaitTransmission:
                if (!startsWith(line, "135 463 ") || !answerValue(line, v)) return true;
                m_transmissionSensor = v != 0;
                next = ReadBattery;
                return false;
            case WaitBattery: {
                if (!startsWith(line, "147 4 ")) return true;
                std::istringstream in(line);
                in.imbue(std::locale::classic());
                unsigned a = 0, b = 0;
                double volts = 0.0;
                if (in >> a >> b >> volts) m_battery = volts;
                m_deviceReady = true;
                next = ReadDatasets;
                return false;
            }
            case WaitDatasets:
                if (startsWith(line, "555 ")) {
                    m_countdown = 10;
                    return true;
                }
                if (!startsWith(line, "301 ")) return true;
                if (answerValue(line, v)) m_datasets = v;
                (void)send("134 1011");
                next = WaitParam1011;
                return false;
            case WaitParam1011:
                if (!startsWith(line, "135")) return true;
                m_param1011 = startsWith(line, "135 1011 ") && line.size() > 9 ? line.substr(9) : std::string();
                m_paramSetDate = m_infoExt->getDate();
                m_paramSetName = m_infoExt->getName();
                next = ReadDate;
                return false;
            case WaitDate: {
                if (!startsWith(line, "101 ")) return true;
                std::vector<unsigned> n = probecmd::leadingNumbers(line, 4);
                m_deviceClock = n.size() == 4 ? oleDate(static_cast<int>(n[1]), static_cast<int>(n[2]),
                                                        static_cast<int>(n[3]))
                                              : 0.0;
                if (m_deviceClock < kUnixEpoch) m_deviceClock = kUnixEpoch;
                (void)send("102");
                m_countdown = 10;
                next = WaitTime;
                return false;
            }
            case WaitTime: {
                if (!startsWith(line, "103 ")) return true;
                std::vector<unsigned> n = probecmd::leadingNumbers(line, 4);
                if (n.size() == 4) m_deviceClock += (n[1] * 3600.0 + n[2] * 60.0 + n[3]) / 86400.0;
                checkClockAndReport();
                next = ReadCount;
                return false;
            }
            case WaitClockDate: {
                if (!startsWith(line, "101 ")) return true;
                double secs = std::round((m_clockToSet - std::floor(m_clockToSet)) * 86400.0);
                int s = static_cast<int>(secs);
                char cmd[40];
                std::snprintf(cmd, sizeof cmd, "108 %02d %02d %02d", s / 3600, (s / 60) % 60, s % 60);
                (void)send(cmd);
                next = ReadCount;
                return false;
            }
            default: return false;
        }
    });
    if (m_countdown == 0) {
        switch (m_state) {
            case WaitAirFlag:
                (void)send("134 464");
                m_countdown = 10;
                next = WaitSampleTemp;
                break;
            case WaitParam1011: next = ReadDate; break;
            default: lost = true; break;
        }
    }
    if (lost) {
        lostConnection();
        return;
    }
    m_state = next;
}

void CKavrelscopeControlMain::checkClockAndReport() {
    if (m_observer) {
        const bool withNote = m_paramSetDate != 0.0 && !m_paramSetName.empty();
        if (withNote && ++m_infoReports >= 3) {
            m_infoReports = 0;
            DeviceInfo info(m_paramSetDate, &m_paramSetName);
            m_observer->onDeviceInfo(&info);
        } else {
            DeviceInfo info(m_battery, m_deviceClock, &m_param1011);
            m_observer->onDeviceInfo(&info);
        }
    }
    const double difference = oleOf(localNow(0)) - std::round(m_deviceClock * 86400.0) / 86400.0;
    m_clockDeviates = std::fabs(difference) * 24.0 * 60.0 > 5.0 + 1e-6;
    if (m_startAfterRead) {
        m_startAfterRead = false;
        postCommand(StartMeasurementCmd);
    }
}

void CKavrelscopeControlMain::waitKvfDeleted() {
    bool done = false;
    readLines([&](std::string& line, std::uint32_t&) {
        if (startsWith(line, "311 ")) {
            if (line.compare(4, 7, "no file") != 0) {
                ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF",
                        "Unexpected answer to delete command: " + line.substr(4));
            }
            postCommand(KvfDeleted);
        } else if (startsWith(line, "801 ")) {
            ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnDelKVF", "Device does not support KVF file deletion");
            postCommand(KvfDeleteFailed);
        } else {
            return true;
        }
        done = true;
        return false;
    });
    if (done) {
        m_state = ReadCount;
    } else if (m_countdown == 0) {
        lostConnection();
    }
}

void CKavrelscopeControlMain::OnDelKVF() {
    if (platform::showMessage(probeText(33571), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
        m_state = DeleteKvf;
    }
}

// --- measurement -------------------------------------------------------------------------------

bool CKavrelscopeControlMain::isMeasurementModelActive() const {
    return m_measureModel && m_importModel == m_measureModel.get();
}

void CKavrelscopeControlMain::OnStartMeasurement() {
    const char* fn = "CKavrelscopeControlMain::OnStartMeasurement";
    if (m_panel->getOnlineDatabasePath().empty()) return;
    if (!isConnected() && m_panel->isAutoStartPending()) {
        OnSearchDevice();
        m_startAfterRead = true;
        m_panel->setAutoStartPending(false);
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
    const bool attended = m_panel->getRequestedMeasurementType() != 2;
    if (m_clockDeviates && attended && m_client) {
        setTransferState(true);
        m_client->runSetDeviceTime(*this);
        setTransferState(false);
    }
    if (m_commentOnStart && attended) {
        m_comments.clear();
        if (!m_client ||
            !m_client->runCommentDialog(m_importModel->getConnection(), m_panel->getUnitType(), m_comments)) {
            m_comments.clear();
            m_state = Start;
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
        m_device.setHandle(m_panel->getConnection());
        m_lastLineTick = m_tick();
        m_state = StartPending;
    }
}

void CKavrelscopeControlMain::startMeasuringTick() {
    if (CProbeOnlineDocumentInterface* doc = m_panel->getOnlineDocument()) doc->setAutoUpdate(true);
    (void)send("140");
    m_countdown = 0;
    m_state = Measuring;
    m_lastLineTick = m_tick();
    m_resultSeen = false;
    if (m_client) m_client->showWarmupWindow(true, m_sendResults, m_storeResults);
    m_deviceReady = false;
    m_startAfterRead = false;
}

void CKavrelscopeControlMain::collectResultLines() {
    unsigned taken = 0;
    bool stop = false;
    readLines([&](std::string& line, std::uint32_t& budget) {
        if (startsWith(line, "555 ")) {
            m_pendingLines.push_back(line);
            m_lastLineTick = m_tick();
            m_resultSeen = true;
            if (m_pendingLines.size() >= 10) (void)doIdleProcessing();
            if (m_client) m_client->showWarmupWindow(false, m_sendResults, m_storeResults);
            budget = 10;
            return ++taken < 10;
        }
        if (startsWith(line, "141")) {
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
    if (byUser && m_state == Measuring) {
        try {
            (void)send("000");
            // Results the probe sent before it took the stop are kept.
            bool end = false;
            readLines(
                [&](std::string& line, std::uint32_t&) {
                    if (startsWith(line, "555 ")) m_pendingLines.push_back(line);
                    end = startsWith(line, "141") || line == "001";
                    return !end;
                },
                kStopDrainMs);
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
    m_device.clearHandle();
    m_state = Start;
    lockDatabase(false);
    if (CProbeOnlineDocumentInterface* doc = m_panel->getOnlineDocument()) doc->setAutoUpdate(false);
}

void CKavrelscopeControlMain::dispatch(DataEvent& event, bool showErrors) {
    if (event.getUnitType() == "kv" || event.getUnitType() == "hdr") event.addHandledBy("KVFImporter");
    CZyntharErrorHandler::getInstance()->reset();
    ZynModelSessionHandler::getInstance()->processDataChange(this, &event);
    if (CProbeOnlineDocumentInterface* doc = m_panel->getOnlineDocument()) doc->onDataWritten();
    const int code = CZyntharErrorHandler::getInstance()->getErrorCode();
    if (showErrors && code > 0) platform::showMessage(probeErrorText(code), platform::MessageIcon::Error);
}

bool CKavrelscopeControlMain::doIdleProcessing() {
    if (m_pendingLines.empty() || m_inIdle) return false;
    m_inIdle = true;
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    if (m_importModel && m_importModel->begin()) {
        m_importBlockedLogged = false;
        std::size_t taken = 0;
        bool stored = false;
        bool writeFailed = false;
        for (const std::string& line : m_pendingLines) {
            std::map<std::string, Variant> comments;
            for (const ProbeCommentField& f : m_comments) comments[f.name] = f.value;
            m_device.setHandle(m_panel->getConnection());
            bool ok = false;
            try {
                ok = m_importer->importFromDeviceToModel(&m_device, m_importModel, line, 0.0, comments, false);
            } catch (const YXOLiteException&) {
                ok = false;
            }
            if (!ok) {
                if (m_importer->getError() == KvfErrorModelWrite) {
                    // The database refused the rows: the batch waits for the next call.
                    writeFailed = true;
                    m_importer->image().records.clear();
                    break;
                }
                ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::doIdleProcessing",
                        "FAILED to import data from: " + line);
                ++taken;
                break;
            }
            ++taken;
            stored = true;
            std::erase_if(m_comments, [](const ProbeCommentField& f) { return !f.keep; });
        }
        if (writeFailed) {
            m_importModel->rollback();
            // Only a garbled line before the failure would have been taken; none was.
        } else if (stored) {
            DataEvent event;
            try {
                event = m_importModel->commit();
            } catch (const YXOLiteException&) {
                stored = false;
                taken = 0;  // rolled back by the model: the lines are written again later
            }
            if (stored) {
                event.setFlags(1 | 16);
                dispatch(event, true);
            }
        } else {
            m_importModel->rollback();
        }
        m_pendingLines.erase(m_pendingLines.begin(), m_pendingLines.begin() + static_cast<std::ptrdiff_t>(taken));
    } else if (!m_importBlockedLogged) {
        // The database is held by another writer: the lines wait, none is dropped.
        m_importBlockedLogged = true;
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::doIdleProcessing",
                "Datenbank belegt, Messwerte werden später gespeichert: " + std::to_string(m_pendingLines.size()));
    }
    if (m_state == Measuring && m_importModel) (void)m_importModel->lockDB();
    ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    m_inIdle = false;
    return false;
}

void CKavrelscopeControlMain::drainResultLines() {
    // Lines kept for a database that was busy are written once it is free.
    (void)doIdleProcessing();
}

// --- air pressure and comments ------------------------------------------------------------------

void CKavrelscopeControlMain::OnAirpressure() {
    TransferScope transfer(*this);
    double value = 1000.0;
    if (m_client && m_client->runAirpressureDialog(*this, value)) {
        m_fixedAirpressure = true;
        m_airpressure = value;
        m_strAirpressure = airpressureText(value);
    } else {
        m_fixedAirpressure = false;
        m_strAirpressure = airpressureText(1000.0);
    }
}

void CKavrelscopeControlMain::OnAirpressureFromFirstData() {
    setExternalParameter("airpressurefromfirstdata", m_airpressureFromFirstData);
    if (isConnected() && holdsLink()) (void)send(m_airpressureFromFirstData ? "134 932 1" : "134 932 0");
}

void CKavrelscopeControlMain::OnCommentOnStart() { setExternalParameter("commentonmstart", m_commentOnStart); }

// --- parameters ----------------------------------------------------------------------------------

int CKavrelscopeControlMain::importDeviceParameters() {
    TransferScope transfer(*this);
    if (!isConnected()) connectDevice();
    int code = 20007;
    if (!m_importModel || !isConnected() || !m_importModel->begin()) return code;
    m_device.setHandle(m_panel->getConnection());
    auto window = openTransferWindow();
    bool ok = false;
    try {
        ok = m_importer->importFromDevice(&m_device, m_importModel, window ? window->display() : nullptr, layoutText());
    } catch (const YXOLiteException&) {
        ok = false;
    }
    if (ok) {
        DataEvent event = m_importModel->commit();
        event.setFlags(1);
        (void)updateFromDeviceParams(event);
        dispatch(event, false);
        code = 0;
    } else {
        m_importModel->rollback();
        code = m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite;
    }
    m_device.clearHandle();
    return code;
}

bool CKavrelscopeControlMain::updateFromDeviceParams(const DataEvent& event) {
    SQLiteDBConnection* c = m_importModel ? m_importModel->getConnection() : nullptr;
    if (!c) return false;
    const std::string set = m_panel->getUnitType() == "hdr" ? "hdr_common" : "kv_common";
    std::unique_ptr<DBStatement> query = c->prepare(
        "select pv.Value from T_ParameterValue pv, T_Co_ParameterValue co, T_Co_ParameterSet cs, T_ParameterSet ps, "
        "T_Unit u where pv.ID_Co_ParameterValue = co.ID_Co_ParameterValue and co.ID_Co_ParameterSet = "
        "cs.ID_Co_ParameterSet and pv.ID_ParameterSet = ps.ID_ParameterSet and ps.ID_Unit = u.ID_Unit and "
        "u.Name = ? and cs.Name = ? and co.Name = ? order by ps.DateTime desc limit 1");
    if (!query) return false;
    bool complete = true;
    for (auto [name, target] : {std::pair<const char*, bool*>{"sendresults", &m_sendResults},
                                std::pair<const char*, bool*>{"storeresults", &m_storeResults}}) {
        query->reset();
        query->bindAll({Variant(event.getUnitName()), Variant(set), Variant(std::string(name))});
        if (query->step() != 100 || query->columnIsNull(0)) {
            complete = false;
            continue;
        }
        *target = query->column(0, Variant::String).getAsString("1") != "0";
    }
    if (!complete) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::updateFromDeviceParams",
                "Parameter sendresults/storeresults fehlen in " + set);
    }
    return complete;
}

void CKavrelscopeControlMain::OnReadParams() {
    if (isBusy()) return;
    const int code = importDeviceParameters();
    if (code > 0 && code != 20007) {
        platform::showMessage(probeTextWith(40003, probeErrorText(code)), platform::MessageIcon::Error);
    }
    m_state = Start;
}

void CKavrelscopeControlMain::OnEditParams() {
    if (isBusy() || !isConnected() || !m_client) return;
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams", "Gerät beschäftigt");
        return;
    }
    TransferScope transfer(*this);
    KVFParameterModel params(m_panel->getUnitType());
    m_device.setHandle(m_panel->getConnection());
    const std::string layout = layoutText();
    if (!m_importer->importFromDevice(&m_device, &params, nullptr, layout)) {
        platform::showMessage(probeErrorText(m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite),
                              platform::MessageIcon::Error);
    } else if (params.getUnitName().empty()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnEditParams",
                "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
    } else if (m_client->runParameterEditor(params, ZynAppControler::getInstance()->getAccessLevel()) &&
               params.isModified()) {
        auto window = openTransferWindow();
        if (window) window->enableCancel(false);
        if (!m_importer->exportParameterToDevice(&m_device, &params, window ? window->display() : nullptr, layout,
                                                 nullptr)) {
            platform::showMessage(probeErrorText(m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite),
                                  platform::MessageIcon::Error);
        }
    }
    m_device.clearHandle();
}

void CKavrelscopeControlMain::OnParamUtility() {
    if (isBusy() || !isConnected() || !m_client) return;
    m_paramUtilityOpen = true;
    m_client->showParamUtility(true);
}

void CKavrelscopeControlMain::OnParaDumpReceive() {
    if (isBusy() || !isConnected() || !m_paramUtilityOpen) return;
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpReceive", "Gerät beschäftigt");
        return;
    }
    {
        TransferScope transfer(*this);
        m_device.setHandle(m_panel->getConnection());
        auto window = openTransferWindow(true);
        std::string dump = m_importer->runDeviceQuery(&m_device, window ? window->display() : nullptr);
        m_device.clearHandle();
        if (dump.empty()) {
            const int code = m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite;
            platform::showMessage(probeErrorText(code), platform::MessageIcon::Error);
        } else if (std::string file = m_client ? m_client->askDumpFile(true) : ""; !file.empty()) {
            std::string error;
            if (!writeParaDumpFile(file, dump, &error)) {
                ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpReceive", error);
                platform::showMessage(probeErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            }
        }
    }
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

void CKavrelscopeControlMain::OnParaDumpSend() {
    if (isBusy() || !isConnected() || !m_paramUtilityOpen) return;
    if (!ping()) {
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlMain::OnParaDumpSend", "Gerät beschäftigt");
        return;
    }
    bool sent = false;
    {
        TransferScope transfer(*this);
        std::string file = m_client ? m_client->askDumpFile(false) : "";
        std::string dump;
        if (std::string error; !file.empty() && !readParaDumpFile(file, dump, &error)) {
            ZYN_LOG(LoggerInterface::ERR, "CKavrelscopeControlMain::OnParaDumpSend", error);
            platform::showMessage(probeErrorText(KvfErrorCannotOpen) + "\n" + error, platform::MessageIcon::Error);
            dump.clear();
        }
        if (!dump.empty()) {
            m_device.setHandle(m_panel->getConnection());
            auto window = openTransferWindow(true);
            sent = m_importer->runDeviceParaDump(dump, &m_device, window ? window->display() : nullptr);
            m_device.clearHandle();
            if (!sent) {
                const int code = m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite;
                platform::showMessage(probeErrorText(code), platform::MessageIcon::Error);
            }
        }
    }
    if (sent) m_panel->restartIdentification();
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
}

// --- stored data -----------------------------------------------------------------------------------

void CKavrelscopeControlMain::OnReadParamsAndData() {
    const char* fn = "CKavrelscopeControlMain::OnReadParamsAndData";
    if (isBusy()) return;
    TransferScope transfer(*this);
    if (!isConnected()) connectDevice();
    if (!m_importModel) attachImportModel();
    if (!m_importModel || !isConnected()) return;
    if (!m_importModel->begin()) {
        m_lockFailed = true;
        return;
    }
    m_device.setHandle(m_panel->getConnection());
    auto window = openTransferWindow();
    m_deviceName = m_panel->getUnitName();
    if (m_deviceName.empty()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine Gerätename ermittelt werden.");
        m_importModel->rollback();
        m_device.clearHandle();
        return;
    }
    double since = 0.0;
    {
        CZynModel data;
        if (data.connect(m_importModel->getDBName())) {
            since = data.getNewestMeasurementTime(m_deviceName);
            if (since <= 0.0) since = kUnixEpoch;
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "kann Datenbank nicht öffnen: " + m_importModel->getDBName());
        }
    }
    if (m_allData) since = -1.0;
    int written = 0;
    int total = 0;
    bool ok = false;
    try {
        ok = m_importer->importFromDevice(&m_device, m_importModel, since, &written, &total,
                                          window ? window->display() : nullptr, layoutText());
    } catch (const YXOLiteException&) {
        ok = false;
    }
    if (ok) {
        DataEvent event = m_importModel->commit();
        event.setFlags(1 | 2);
        if (window) event.setProgressDisplay(window->display());
        dispatch(event, true);
        window.reset();
        // The hint to force the import only when the device holds more than came in.
        const bool fewer = !m_allData && static_cast<unsigned>(written) < m_datasets;
        platform::showMessage(probeTextWith(fewer ? 40217 : kStrImportedAll, m_datasets, static_cast<unsigned>(written)),
                              platform::MessageIcon::Information);
    } else {
        window.reset();
        m_importModel->rollback();
        const int code = m_importer->getError() ? m_importer->getError() : KvfErrorModelWrite;
        platform::showMessage(probeTextWith(40003, probeErrorText(code)), platform::MessageIcon::Error);
    }
    m_device.clearHandle();
}

void CKavrelscopeControlMain::OnDeleteData() {
    if (isBusy()) return;
    TransferScope transfer(*this);
    if (platform::showMessage(probeText(40156), platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
        platform::MessageAnswer::Yes) {
        return;
    }
    if (!m_panel->drainAnswers()) {
        platform::showMessage(probeText(40155), platform::MessageIcon::Error);
        return;
    }
    (void)send("302 0");
    std::string line;
    std::uint32_t budget = 1000;
    while (line.empty() && budget > 0) m_panel->getAnswer(line, budget);
    if (startsWith(line, "303")) {
        platform::showMessage(probeText(40154), platform::MessageIcon::Information);
    } else {
        platform::showMessage(probeText(40155), platform::MessageIcon::Error);
    }
}
