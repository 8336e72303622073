#include "devices/online/YXOControl.h"

#include <QTimer>
#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/DemoConnection.h"
#include "devices/frame/TimedOnlineDeviceObserver.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineDemoConnection.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlineTexts.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/TransferWindow.h"
#include "devices/kit/ParameterTransfers.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

constexpr int kOptionComment = 1827, kOptionActivity = 1853, kOptionContinuous = 1854, kOptionFmDump = 33633;
constexpr int kTestCleaning = 2228, kTestPump = 2229;
constexpr int kIOConfigAOut = 2195, kIOConfigDOut = 2196;
constexpr std::uint32_t kStrAnalogOutputs = 33539, kStrRelayOutputs = 33540;
constexpr int kNoImport = 100003;

// A plain serial line, or the simulated analyser of the configured kind for "DEMO".
std::unique_ptr<CConnectionInterface> onlineConnection(const std::string& text, RS232Connection*& serial,
                                                       const std::string& unitType, TickSource tick,
                                                       TickSource paceClock) {
    serial = nullptr;
    if (text.find("name:DEMO") != std::string::npos) {
        COnlineDemoConnectionFactory demo(unitType, tick, COnlineDemoConnectionFactory::kPistonTravelMs, true, paceClock);
        return std::unique_ptr<CConnectionInterface>(demo.create());
    }
    auto line = std::make_unique<RS232Connection>();
    serial = line.get();
    return line;
}

}  // namespace

YXOControl::YXOControl(const std::string& configuredType, QWidget* parent, const WindowFactory& makeWindow,
                       CZynOnlineDeviceObserverInterface* observer, CActiveDeviceInterface* activeDevice,
                       PortListSource ports, TickSource tick)
    : m_configuredType(configuredType),
      m_activeDevice(activeDevice),
      m_tick(tick ? tick : &platform::tickCount),
      m_link([this](const std::string& text, RS232Connection*& serial) {
                 return onlineConnection(text, serial, m_configuredType, m_tick, m_demoPaceClock);
             },
             std::move(ports),
             [this](int state, const std::string& type, const std::string& text) {
                 if (m_observer) m_observer->onConnectionState(this, state, type, text);
                 if (m_client) m_client->stateChanged();
             }),
      m_recorder([](DataEvent& event) {
          const std::string type = event.getUnitType();
          if (type == "yxo" || type == "wz" || type == "brund") event.addHandledBy("YXOImporter");
      }),
      m_stepTimer(m_tick),
      m_fit(configuredType) {
    m_waitMark = m_tick();
    if (observer) {
        m_timedObserver = std::make_unique<CTimedOnlineDeviceObserver>(observer, m_tick);
        m_observer = m_timedObserver.get();
    }
    m_identification = std::make_unique<OnlineIdentification>(m_link, m_tick, [this] { identified(); });
    m_link.setIdentification([this] { m_identification->step(); }, [this] { m_identification->restart(); });
    m_link.setLossHandler([this] { lineLost(); });
    // A piston still travelling when a run stopped answers while the analyser is idle.
    m_identification->setOtherLines([this](const std::string& line) {
        if (m_cleaning && m_cleaning->isPending()) (void)m_cleaning->takeAnswer(line);
    });
    m_link.setConnectedCheck([this] {
        if (m_step != kModal) showStepStatus(m_step);
        if (m_step == kModal) {  // a test or transfer has the line
            m_identification->hold();
            return;
        }
        if (m_step > kModal) {  // the measurement has the line; its steps time out
            m_identification->hold();
            measurementStep();
            return;
        }
        if (m_restartPending && FlowControl(-2)) {
            m_restartPending = false;
            (void)showAlert(40227);
            stopOrPost(33334);
            return;
        }
        m_identification->connectedStep();
        if (!m_link.isConnected() && m_client) m_client->stateChanged();
    });
    m_recorder.setSession(this);

    m_settings = std::make_unique<ZynDeviceSetting>(settingsPath(), nullptr);
    ParamSet stored;
    if (m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) stored = m_settings->getVarKeyDataMapParam(onlineparams::kMapName);
    (void)completeExternalParameters(stored, false);
    (void)readExternalParameters();
    if (m_settings->isFileLoaded()) {
        if (m_settings->hasSingleParameter("COM")) m_comPort = m_settings->getSingleParameter("COM").getAsString("");
        if (m_settings->hasSingleParameter("fmdump")) m_fmDump = m_settings->getSingleParameter("fmdump").getAsInt();
    }
    // The three online analysers share one output configuration.
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) (void)io->setUnitType("yxo");
    if (parent && makeWindow) {
        Window window = makeWindow(parent, *this);
        m_window = std::move(window.window);
        m_client = window.client;
    }
    m_context = std::make_unique<QObject>();
    m_timer = new QTimer(m_context.get());
    m_timer->setInterval(100);
    QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { onTimer(); });
    m_timer->start();
    const std::string port = m_comPort;
    QTimer::singleShot(0, m_context.get(), [this, port] {
        if (!port.empty() && m_link.connectionText().empty()) (void)open(port.find("name:") == 0 ? port : onlinecmd::connectionText(port));
    });
}

YXOControl::~YXOControl() {
    m_timer = nullptr;
    m_context.reset();
    if (m_link.connection()) (void)m_link.send(onlinecmd::kPumpOff);
    m_link.report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_client = nullptr;
    m_window.reset();
    m_link.detach();
    m_cleaning.reset();
    if (!m_sessionName.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_paramImportModel.reset();
    m_importModel.reset();
}

std::string YXOControl::settingsPath() const { return resolveUserFile(getUserDataDir() + "yxo.xml"); }

void YXOControl::setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) {
    m_recorder.setDocument(std::move(document));
}

QWidget* YXOControl::getWindow() { return m_window ? m_window->widget() : nullptr; }

bool YXOControl::postToMainWindow(int command) { return m_post && m_post(command); }

std::string YXOControl::statusText() const {
    std::string text = m_link.stateText();
    if (!m_link.unitName().empty() && m_link.isConnected()) text += " [" + m_link.unitName() + "]";
    // A step without a text of its own keeps the last one shown.
    const std::string step = m_step == kModal ? onlineText(40165) : stepStatus(m_step);
    if (!step.empty()) m_lastStepText = step;
    text += "\n" + m_lastStepText;
    return text;
}

// --- the link ------------------------------------------------------------------------------------

void YXOControl::activateMainFrameIfHidden() {
    // A hidden control window that still holds the activation hands it back to the main window,
    // and the application's own focus follows at once.
    if (m_window) m_window->handActivationToMainWindow(true);
}

void YXOControl::onTimer() {
    activateMainFrameIfHidden();
    const int before = m_link.state();
    (void)m_link.poll(nullptr);
    bindOnlineDocument();
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) io->updateWatchdog(m_stopped);
    if (m_client && m_link.state() != before) m_client->stateChanged();
}

void YXOControl::setTimerInterval(int ms) {
    if (m_timer) m_timer->setInterval(ms);
}

const std::vector<std::string>* YXOControl::getPortList(bool rescan) {
    m_portList = m_link.portList(rescan);
    return &m_portList;
}

bool YXOControl::open(const std::string& settings) {
    m_link.stopWatching();
    m_comPort.clear();
    const bool opened = m_link.open(settings);
    if (opened) {
        m_comPort = m_link.portName();
    } else if (!settings.empty()) {
        const std::vector<std::string>& ports = *getPortList(false);
        if (std::find(ports.begin(), ports.end(), m_link.portName()) == ports.end()) (void)postToMainWindow(kPostConnectComPort);
    }
    if (!m_cleaning) m_cleaning = std::make_unique<CCleaningDevice>(&m_link, kCleaningTimeoutMs, 1, m_tick);
    if (m_client) m_client->stateChanged();
    return opened;
}

void YXOControl::closeSearchConnection() {
    if (isBusy()) stopMeasurement();
    m_link.close();
    m_link.report(CConnectionState::Searching);
}

void YXOControl::setComPort(const std::string& port) {
    if (port.empty() || !m_settings) return;
    m_settings->setSingleParameter("COM", Variant(port));
    if (!m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::storePortName", "yxo.xml konnte nicht gespeichert werden.");
    }
}

void YXOControl::identified() {
    const std::string name = m_link.unitName();
    ZYN_LOG(LoggerInterface::STD, "YXOControl::identified", "Gerät erkannt: " + name);
    // The same analyser found again after a silence keeps the parameters imported for it.
    if (name != m_namedUnit) m_paramImportPending = true;
    m_namedUnit = name;
    if (m_link.unitType() == "brund") m_options.channelCount = 2;
    m_link.report(CConnectionState::Connected, m_link.unitType(), name);
    ZynParameterPool* ini = iniStore();
    ini->setParam("unittype", Variant(m_link.unitType()));
    ini->setParam("unitname", Variant(name));
    if (!ini->save()) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::identified", "Qel++.ini konnte nicht gespeichert werden.");
    }
    if (m_observer) {
        m_observer->onDeviceMessage(0, m_link.unitType(), name);
        // The name of the analyser's active parameter set, in brackets after the device text.
        DeviceInfo info(&m_identification->identity().activeSetName);
        m_observer->onDeviceInfo(&info);
    }
    if (m_client) m_client->stateChanged();
}

void YXOControl::lineLost() {
    ZYN_LOG(LoggerInterface::WARN, "YXOControl::onConnectionLost", "connection lost: " + m_link.portName());
    if (isBusy()) stopMeasurement();
    m_paramImportPending = true;
}

// --- measurement ----------------------------------------------------------------------------------

void YXOControl::stopMeasurement() {
    if (m_link.connection() && m_options.pumpMode != 1) (void)m_link.send(onlinecmd::kPumpOff);
    // A run stopped while pumping leaves no sample valve open.
    if (m_options.valveMode == 2) (void)FlowControl(-1);
    m_step = kIdle;
    // A cycle cut short stores nothing.
    m_records.clear();
    (void)CalcMediumF({});
    m_fit.data().fmData.clear();
    // The PLC that reads the outputs sees no stale result or alarm of the stopped run.
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) io->resetOutputs();
    // Many modules hold the event loop for a while: the analyser's pings start afresh.
    m_identification->hold();
    if (m_paramImportModel) (void)m_paramImportModel->releaseDB();
    m_stopped = true;
    if (m_client) m_client->stateChanged();
}

void YXOControl::bindOnlineDocument() {
    if (!m_link.isConnected()) return;
    const std::string path = m_recorder.databasePath();
    if (path == m_boundPath && (m_paramImportModel || path.empty())) return;
    m_paramImportModel.reset();
    m_importModel.reset();
    m_boundPath = path;
    if (path.empty()) return;
    // The session handler knows the control by the database it writes to.
    if (!m_sessionName.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_sessionName = path;
    ZynModelSessionHandler::getInstance()->registerSession(this);
    m_importModel = std::make_unique<CZynImportModel>();
    m_paramImportModel = std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_settings.get(),
                                                                        onlineparams::kMapName);
    if (!m_paramImportModel->connect(path)) {
        m_paramImportModel.reset();
        m_importModel.reset();
        m_boundPath.clear();
    }
}

int YXOControl::doYXOParamImport(ZynImportModelInterface* model) {
    const char* const fn = "YXOControl::doYXOParamImport";
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ungütiges Model übergeben.");
        return kNoImport;
    }
    if (!isConnected(-1)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es besteht zur Zeit keine gültige Verbindung zu Gerät.");
        return kNoImport;
    }
    if (isBusy()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Gerät ist bereits beschäftigt und kann keinen weiteren Anfragen entgegenehmen");
        return kNoImport;
    }
    m_step = 0;
    showStepStatus(m_step);
    if (m_client) m_client->stateChanged();
    if (!m_paramImporter) m_paramImporter = std::make_unique<CKVFDeviceImporter>();
    int result = 0;
    {
        // The connected check's pings would take the answers of the transfer.
        const int held = m_step;
        m_step = kModal;
        // The transfer goes on only while the application's go-ahead flag is set.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        const auto window = openTransferWindow(false);
        ParameterCommand command(m_link, *m_paramImporter, paramConfigText(m_link.unitType()));
        result = command.importInto(*model, m_recorder, window ? window->display() : nullptr, [this](DataEvent& event) {
            event.setFlags(2);
            if (event.getDBPath().empty()) event.setDBPath(m_recorder.databasePath());
            try {
                (void)initFit(event);
            } catch (const YXOLiteException&) {
                // logged by the thrower; the event goes on
            }
        });
        ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
        m_step = held;
    }
    endModal();
    return result;
}

void YXOControl::endModal() {
    // A transfer that held the event loop leaves no silence behind it: the pings start afresh.
    m_identification->hold();
    m_step = kIdle;
    if (m_client) m_client->stateChanged();
}

void YXOControl::startMeasurement(int kind) {
    const Nesting nesting(m_startNesting);
    if (m_startNesting != 0) return;
    if (holdsLine() || !m_link.connection()) return;
    if (m_recorder.databasePath().empty()) return;
    if (!isConnected(-1) && kind == 1 && m_activeDevice) (void)m_activeDevice->searchComPort();
    if (!isConnected(-1)) return;
    bindOnlineDocument();
    std::vector<CommentEntry>& comments = m_recorder.comments();
    comments.clear();
    if (m_options.commentOnMeasurementStart && kind != 2) {
        DBConnection* database = m_paramImportModel ? m_paramImportModel->getConnection() : nullptr;
        if (!database || !m_client || !m_client->runCommentDialog(database, comments)) {
            comments.clear();
            m_step = kIdle;
            return;
        }
    }
    if (m_paramImportPending) {
        // The imported set carries the brightness the analyser is set back to.
        restoreF0Brightness();
        const int code = doYXOParamImport(m_paramImportModel.get());
        if (code != 0) {
            platform::showMessage(errorText(code), platform::MessageIcon::Error);
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::startMeasurement",
                    "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten.");
            return;
        }
        m_paramImportPending = false;
    }
    (void)readExternalParameters();
    m_records.clear();
    m_fit.data().fmData.clear();
    m_fAveraging = m_options.fCount > 7 ? 2 : m_options.fCount > 3 ? 1 : 0;
    m_errorFlags = 0;
    m_tuneCycle = 0;
    if (isActivityUnsupported()) m_options.activity = false;
    m_activityOff = !m_options.activity;
    m_skipTransmission = false;
    m_skipCleaning = false;
    m_pumpStartupPending = true;
    m_nextCleaningTime = m_options.cleanInterval > 0 ? monotonicDayClockAt(m_tick()) + m_options.cleanInterval / 24.0 : -1.0;
    if (m_options.forceCleaning) m_nextCleaningTime = 0.0;
    m_restartPending = false;
    m_step = kCycleStart;
    if (m_paramImportModel) (void)m_paramImportModel->lockDB();
    m_stopped = false;
    if (!m_batchStartPending) {
        m_batchMode = false;
        m_channel = 0;
        // The first sample is drawn through the valve of the channel it is stored as.
        (void)FlowControl(-2);
    }
    m_batchStartPending = false;
    // Flow-through (the pump or the valves always on) leaves no time for the activity.
    const bool canStopFlow = m_link.unitType() == "brund" || (m_options.pumpMode != 1 && m_options.valveMode != 1);
    if (!m_activityOff && !canStopFlow && m_client) m_client->showSkipActivity();
    if (m_client) m_client->stateChanged();
}

void YXOControl::startMeasurementWith(const MeasurementStartRequest& request) {
    if (holdsLine()) return;
    switch (request.kind) {
        case 1:
            m_batchMode = true;
            m_batchStartPending = true;
            startMeasurement(1);
            if (m_stopped) {
                // The start did not happen (cancelled comments, failed import, no analyser or
                // document): the next start is an ordinary one.
                m_batchMode = false;
                m_batchStartPending = false;
            }
            m_skipTransmission = request.firstOption;
            m_skipCleaning = request.secondOption;
            break;
        case 2:
            m_step = kManualCleaning;
            m_restartPending = false;
            break;
        case 3:
            m_channel = request.index;
            (void)FlowControl(-2);
            m_step = kManualPumping;
            m_restartPending = false;
            break;
        default: break;
    }
    if (m_client) m_client->stateChanged();
}

bool YXOControl::isActivityUnsupported() const {
    const OnlineIdentity& id = m_identification->identity();
    return id.featuresKnown && !(id.features & onlinecmd::ActivityMeasurable);
}

bool YXOControl::hasFeature(int feature) {
    const OnlineIdentity& id = m_identification->identity();
    return feature == 1 && id.featuresKnown && (id.features & onlinecmd::TransmissionMeasurable);
}

const std::vector<std::string>* YXOControl::getParameterSetNames() { return &m_identification->identity().parameterSetNames; }

bool YXOControl::selectDeviceParameterSet(const std::string& name) {
    if (!isConnected(-1) || !m_link.connection()) return false;
    (void)m_link.send("134 1011 " + name);
    return true;
}

void* YXOControl::getAuxiliaryUnit(int index) {
    return index == 0 ? static_cast<CCleaningDeviceInterface*>(m_cleaning.get()) : nullptr;
}

void YXOControl::reportHardwareError(std::uint32_t textId) {
    if (m_client) m_client->showHardwareError(textId);
}

// --- settings -------------------------------------------------------------------------------------

bool YXOControl::completeExternalParameters(ParamSet map, bool forceSave) {
    if (!m_settings) return false;
    const bool added = onlineparams::complete(map);
    if (!added && !forceSave) return false;
    m_settings->setVarKeyDataMapParam(onlineparams::kMapName, map);
    (void)m_settings->save();
    m_paramImportPending = true;
    return true;
}

bool YXOControl::readExternalParameters() {
    bool result = false;
    if (m_settings && m_settings->isFileLoaded() && m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) {
        result = onlineparams::read(m_settings->getVarKeyDataMapParam(onlineparams::kMapName), m_options, m_link.unitType());
    }
    if (m_activeDevice) m_activeDevice->notifyActiveDeviceObservers();
    return result;
}

bool YXOControl::saveExternalOptions() {
    if (!m_settings || !m_settings->isFileLoaded() || !m_settings->hasVarKeyDataMapParam(onlineparams::kMapName)) return false;
    ParamSet map = m_settings->getVarKeyDataMapParam(onlineparams::kMapName);
    onlineparams::storeOptions(map, m_options);
    const bool wrote = completeExternalParameters(map, true);
    if (wrote && m_activeDevice) m_activeDevice->notifyActiveDeviceObservers();
    return wrote;
}

TextResultSettings YXOControl::getTextResultSettings() {
    TextResultSettings s;
    if (!m_settings || !m_settings->isFileLoaded()) return s;
    if (m_settings->hasSingleParameter("textresultpath")) s.path = m_settings->getSingleParameter("textresultpath").getAsString("");
    if (m_settings->hasSingleParameter("textresultview")) s.view = m_settings->getSingleParameter("textresultview").getAsString("");
    if (m_settings->hasSingleParameter("textresultmaxage")) {
        s.maxAge = m_settings->getSingleParameter("textresultmaxage").getAsInt(0);
        if (s.maxAge < 0) s.maxAge = 0;
    }
    return s;
}

bool YXOControl::setTextResultSettings(const TextResultSettings& s) {
    if (!m_settings || !m_settings->isFileLoaded()) return false;
    m_settings->setSingleParameter("textresultpath", Variant(s.path));
    m_settings->setSingleParameter("textresultview", Variant(s.view));
    m_settings->setSingleParameter("textresultmaxage", Variant(std::max(s.maxAge, 0)));
    return m_settings->save();
}

int YXOControl::getOptionState(int command) const {
    switch (command) {
        case kOptionComment: return m_options.commentOnMeasurementStart ? 1 : 0;
        case kOptionActivity: return m_options.activity ? 1 : 0;
        case kOptionContinuous: return m_options.continuous ? 1 : 0;
        case kOptionFmDump: return m_fmDump;
        default: return 0;
    }
}

bool YXOControl::toggleOption(int command) {
    switch (command) {
        case kOptionComment: m_options.commentOnMeasurementStart = !m_options.commentOnMeasurementStart; break;
        case kOptionActivity: m_options.activity = !m_options.activity; break;
        case kOptionContinuous: m_options.continuous = !m_options.continuous; break;
        case kOptionFmDump:
            m_fmDump = m_fmDump <= 0 ? 1 : 0;
            if (m_settings) {
                m_settings->setSingleParameter("fmdump", Variant(m_fmDump));
                (void)m_settings->save();
            }
            break;
        default: return false;
    }
    (void)saveExternalOptions();
    return true;
}

std::string YXOControl::getOption(const std::string& name) {
    if (name == "commentonmstart") return getOptionState(kOptionComment) ? "1" : "0";
    if (name == "activity") return getOptionState(kOptionActivity) ? "1" : "0";
    return {};
}

bool YXOControl::setOption(const std::string& name, const std::string& value) {
    const int command = name == "commentonmstart" ? kOptionComment : name == "activity" ? kOptionActivity : 0;
    if (!command) return false;
    // Any text but an empty one or one beginning with "0" switches the option on; a value the
    // option already has is a success too.
    const bool on = !value.empty() && value.front() != '0';
    if (on == (getOptionState(command) != 0)) return true;
    return toggleOption(command);
}

// --- menus ----------------------------------------------------------------------------------------

void YXOControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    const bool busy = isBusy();
    if (isConnected(-1)) {
        for (auto [command, textId] : {std::pair{kOptionComment, 33456u}, std::pair{kOptionActivity, 33460u},
                                       std::pair{kOptionContinuous, 33461u}, std::pair{kOptionFmDump, 33634u}}) {
            const int state = getOptionState(command);
            if (state < 0) continue;
            items.push_back({onlineText(textId), busy ? 0 : command | (state ? 0x10000 : 0), true});
        }
        items.push_back({onlineText(33565), busy ? 0 : kParamUtility});
    } else {
        items.push_back({onlineText(kDemoMode), kDemoMode});
    }
    const OnlineIdentity& id = m_identification->identity();
    if (id.featuresKnown && (id.features & onlinecmd::CleaningUnit)) items.push_back({onlineText(33559), busy ? 0 : kTestCleaning});
    if (m_options.hasPump) items.push_back({onlineText(33560), busy ? 0 : kTestPump});
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) {
        if (io->getAOutCount() > 0) items.push_back({onlineText(kStrAnalogOutputs), kIOConfigAOut});
        if (io->getDOutCount() > 0) items.push_back({onlineText(kStrRelayOutputs), kIOConfigDOut});
    }
}

bool YXOControl::performDeviceAction(int value) {
    const int command = value & ~0x10000;
    if (command == kDemoMode) {
        (void)open(kDemoConnection);
        return true;
    }
    // The IO sheets belong to the main window and open busy or not.
    if (command == kIOConfigAOut || command == kIOConfigDOut) return postToMainWindow(command);
    if (holdsLine()) return false;
    switch (command) {
        case kOptionComment:
        case kOptionActivity:
        case kOptionContinuous:
        case kOptionFmDump: return toggleOption(command);
        case kParamUtility:
        case kReceiveParameters:
        case kSendParameters: onParamUtilityCommand(command); return true;
        case kTestCleaning: {
            m_step = kModal;
            if (m_client) m_client->runCleaningTest(m_cleaning.get());
            endModal();
            const int status = m_cleaning ? m_cleaning->getStatus() : 1;
            if (status >= 2 && status <= 4) reportHardwareError(onlinecmd::cleaningStatusTextId(status));
            return true;
        }
        case kTestPump: {
            CPumpDevice pump(m_link.connection() ? &m_link : nullptr, m_tick);
            if (m_client) m_client->runPumpTest(&pump);
            return true;
        }
        default: return false;
    }
}
