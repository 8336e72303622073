#include "fishtank/JXControl.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/ConnectionState.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ImportDevice.h"
#include "fishtank/JXActivity.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXDemo.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/JXImporter.h"
#include "fishtank/PIController.h"
#include "fishtank/TwoPointCalibration.h"
#include "import/ImportTransferFlag.h"
#include "import/KVFParameterModel.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/Tick.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace {

constexpr const char* kFn = "JXControl::nextStep";
constexpr std::uint32_t kReadBudgetMs = 50;
constexpr std::uint32_t kStrSpecificActivity = 33681;
constexpr std::uint32_t kStrLowActivity = 33682;
constexpr std::uint32_t kStrFlowLow = 33676;
constexpr std::uint32_t kStrDoorOpen = 33678;
constexpr std::uint32_t kStrLevelHigh = 33679;
constexpr std::uint32_t kStrAnalogOutputs = 33539;
constexpr std::uint32_t kStrRelayOutputs = 33540;
constexpr std::uint32_t kStrTemperature = 33531;
constexpr std::uint32_t kStrFlowRate = 33646;
constexpr std::uint32_t kStrIOTest = 33672;
constexpr std::uint32_t kStrNewFish = 33680;
constexpr std::uint32_t kStrTemperatureWarning = 33300;
constexpr std::uint32_t kStrGradientZero = 33301;
constexpr std::uint32_t kStrFlowRateWarning = 33647;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string connectionTextFor(const std::string& port) { return "name:" + port + ";baudrate:19200"; }

}  // namespace

JXControl::JXControl(QWidget* parent, const WindowFactory& makeWindow, CZynOnlineDeviceObserverInterface* observer,
                     CActiveDeviceInterface* activeDevice, PortListSource ports, JXClock clock)
    : m_clock(std::move(clock)),
      m_observer(observer),
      m_activeDevice(activeDevice),
      m_self(std::make_shared<JXControl*>(this)),
      m_link(
          [tick = m_clock.tick](const std::string& text, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
              serial = nullptr;
              if (text.find(std::string("name:") + jxcmd::kDemoPort) != std::string::npos) {
                  return JXDemoConnectionFactory::create(tick);
              }
              auto line = std::make_unique<RS232Connection>();
              serial = line.get();
              return line;
          },
          std::move(ports),
          [this](int state, const std::string& type, const std::string& text) {
              if (m_observer) m_observer->onConnectionState(this, state, type, text);
          }),
      m_recorder([](DataEvent& event) {
          if (event.getUnitType() == jxcmd::kUnitType) event.addHandledBy("JXImporter");
      }) {
    if (!m_clock.tick) m_clock.tick = &platform::tickCount;
    if (!m_clock.now) m_clock.now = &jxcmd::localOleNow;
    if (!m_clock.sleep) m_clock.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    m_periodStartTick = tick();
    m_tickMark = tick();
    m_blinkTick = tick();
    m_recorder.setSession(this);
    m_importer = std::make_unique<JXImporter>(m_clock.now);

    m_settings = std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + jxcmd::kSettingsFile), nullptr);
    m_toxAlarm = std::make_unique<JXToxAlarm>();
    m_hardwareAlarm = std::make_unique<JXHardwareAlarm>();
    const ParamSet map = m_settings->hasVarKeyDataMapParam(jxcmd::kExternalMap)
                             ? m_settings->getVarKeyDataMapParam(jxcmd::kExternalMap)
                             : ParamSet();
    (void)completeSettings(map, false);
    (void)applySettings();
    if (m_settings->isFileLoaded()) {
        if (m_settings->hasSingleParameter("COM")) m_portName = m_settings->getSingleParameter("COM").getAsString("");
        if (!m_settings->hasSingleParameter("runmode")) {
            m_settings->setSingleParameter("runmode", Variant(std::string("standby")));
            (void)m_settings->save();
        }
        const std::string mode = m_settings->getSingleParameter("runmode").getAsString("");
        m_runMode = mode == "run" ? Run : mode == "startup" ? Startup : Standby;
    }
    m_link.setIdentification([this] { identifyStep(); }, [this] { restartIdentification(); });
    m_link.setLossHandler([this] { lineLost(); });

    Window window = makeWindow ? makeWindow(parent, *this) : Window{};
    m_window = std::move(window.window);
    m_client = window.client;

    // What the dialog's initialisation did: the port of the settings, the averages, the timer.
    const std::string port = m_portName;
    if (!port.empty()) (void)open(connectionTextFor(port));
    (void)applySettings();
    resetAverages();
    loadIgnoreMasks();
    if (m_clock.runTimer) {
        m_context = std::make_unique<QObject>();
        m_timer = new QTimer(m_context.get());
        QObject::connect(m_timer, &QTimer::timeout, m_context.get(), [this] { nextStep(); });
        m_timer->start(m_clock.timerMs > 0 ? m_clock.timerMs : kTimerMs);
    }
}

JXControl::~JXControl() {
    *m_self = nullptr;
    m_self.reset();
    if (m_timer) m_timer->stop();
    m_context.reset();
    m_client = nullptr;
    m_window.reset();
    try {
        if (m_link.connection()) (void)m_link.send(jxcmd::kGoodbye);
    } catch (const YXOLiteException&) {
        // A line that went away takes no goodbye; logged by the thrower.
    }
    m_link.report(CConnectionState::Unconnected);
    m_observer = nullptr;
    m_link.detach();
    if (!m_dbPath.empty()) ZynModelSessionHandler::getInstance()->unregisterSession(this);
    m_recorder.setSession(nullptr);
    m_importModel.reset();
    m_baseImportModel.reset();
    setSpecificActivityAverage(nullptr);
}

void JXControl::setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) {
    m_recorder.setDocument(std::move(document));
    attachImportModel();
}

// --- settings -----------------------------------------------------------------------------------

bool JXControl::completeSettings(ParamSet map, bool force) {
    if (!m_settings) return false;
    if (!jxsettings::complete(*m_settings, map, force)) return false;
    m_settingsChanged = true;
    return true;
}

bool JXControl::applySettings() {
    if (!m_settings || !m_settings->isFileLoaded() || !m_settings->hasVarKeyDataMapParam(jxcmd::kExternalMap)) return false;
    const jxsettings::Applied a = jxsettings::apply(m_settings->getVarKeyDataMapParam(jxcmd::kExternalMap), m_values);
    if (a.toxComplete) m_toxAlarm->setParameters(&a.tox);
    if (a.hardwareComplete) m_hardwareAlarm->setParameters(&a.hardware);
    return a.complete;
}

bool JXControl::saveRunMode() {
    if (!m_settings || !m_settings->isFileLoaded()) return false;
    const char* word = m_runMode == Startup ? "startup" : (m_runMode >= 3 && m_runMode <= 5) ? "run" : "standby";
    m_settings->setSingleParameter("runmode", Variant(std::string(word)));
    return m_settings->save();
}

TextResultSettings JXControl::getTextResultSettings() { return readTextResultSettings(*m_settings); }

bool JXControl::setTextResultSettings(const TextResultSettings& s) {
    return m_settings->isFileLoaded() && writeTextResultSettings(*m_settings, s);
}

void JXControl::setComPort(const std::string& port) {
    m_settings->setSingleParameter("COM", Variant(port));
    (void)m_settings->save();
}

void JXControl::loadIgnoreMasks() {
    ZynParameterPool* ini = iniStore();
    for (int row = 0; row < 8; ++row) {
        const std::string key = "LBIgnoreMaskRow" + std::to_string(row);
        const int value = ini ? ini->getParamOr(key, Variant(0)).getAsInt(0) : 0;
        m_lbIgnoreMasks[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(value & 0xFFFF);
    }
}

void JXControl::resetAverages() {
    m_temperatureAverage = std::make_unique<MovingAverage>(30);
    m_flowRateAverage = std::make_unique<MovingAverage>(30);
    setSpecificActivityAverage(std::make_unique<MovingAverage>(10));
}

// --- the connection ----------------------------------------------------------------------------------

const std::vector<std::string>* JXControl::getPortList(bool rescan) {
    m_portList = m_link.portList(rescan);
    return &m_portList;
}

bool JXControl::open(const std::string& settings) {
    m_deviceAnswered = false;
    m_portName.clear();
    m_link.stopWatching();
    const bool opened = m_link.open(settings);
    if (opened) m_portName = m_link.portName();
    setRunModeOutputs();
    update();
    return opened;
}

void JXControl::closeSearchConnection() {
    m_link.close();
    m_portName.clear();
    report(CConnectionState::Searching);
}

bool JXControl::isConnected(int) { return m_link.isConnected() && m_link.unitType() == jxcmd::kUnitType; }

void JXControl::report(int state, const std::string& type, const std::string& text) { m_link.report(state, type, text); }

bool JXControl::send(const std::string& line) { return m_link.connection() && m_link.send(line); }

void JXControl::readAnswers(const std::function<bool(const std::string&)>& take) {
    m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) { return !take(line); });
}

void JXControl::restartIdentification() {
    m_step = 0;
    m_timeoutTicks = 0;
}

void JXControl::lineLost() {
    ZYN_LOG(LoggerInterface::WARN, "JXControl::lineLost", "connection lost: " + m_link.portName() + "; warte auf das Gerät");
    m_inputsValid = false;
    m_lbCountsValid = false;
    m_deviceAnswered = false;
}

// --- the state machine ---------------------------------------------------------------------------------

void JXControl::nextStep() {
    try {
        controlHeating(false);
        updateSignalOutputs();
        updateTankLight();
        m_fed = controlFeeding() || m_fed;
        updateProgressDisplay();
    } catch (const YXOLiteException&) {
        (void)m_link.handleLoss();  // a broken line: logged by the thrower
    }
    if (m_link.connection() || !m_link.watchedPort().empty()) {
        {
            // A nested tick (a message loop inside a step) stays out of the state machine.
            ReentryGuard::Scope scope(m_tickGuard);
            if (!scope) return;
            const std::uint32_t t = tick();
            while (t - m_tickMark >= 100u) {
                m_tickMark += 100u;
                if (m_timeoutTicks > 0) --m_timeoutTicks;
            }
            if (m_step > 9 && t - m_periodStartTick >= m_periodLength) m_step = 14;
            try {
                (void)m_link.poll(nullptr);
                if (m_link.isConnected() && m_step >= 10) pollingStep();
            } catch (const YXOLiteException&) {
                if (!m_link.handleLoss()) restartIdentification();
            }
        }
        attachImportModel();
    }
    update();
}

void JXControl::identifyStep() {
    switch (m_step) {
        case 0:
            if (m_link.connection() == nullptr) return;
            (void)send(jxcmd::kHello);
            m_timeoutTicks = 20;
            m_step = 1;
            break;
        case 1: {
            bool answered = false;
            readAnswers([&](const std::string& line) { return answered = startsWith(line, jxcmd::kHelloAnswer); });
            if (answered) {
                m_deviceAnswered = true;
                const int state = m_link.state();
                m_step = (state <= CConnectionState::Connected || (state == 3 && m_timeoutTicks == 0)) ? 3 : 0;
            } else {
                (void)send(jxcmd::kHello);
                m_step = 2;
            }
            break;
        }
        case 2: {
            bool answered = false;
            readAnswers([&](const std::string& line) { return answered = startsWith(line, jxcmd::kHelloAnswer); });
            if (answered) {
                m_deviceAnswered = true;
                m_step = 3;
            } else if (m_timeoutTicks == 0) {
                m_step = 0;
                m_link.setState(CConnectionState::Searching);
                report(CConnectionState::Searching);
            }
            break;
        }
        case 3:
            (void)send(jxcmd::kFamilyQuery);
            m_timeoutTicks = 20;
            m_step = 4;
            m_link.setState(CConnectionState::Searching);
            report(CConnectionState::Searching);
            break;
        case 4: {
            bool done = false;
            readAnswers([&](const std::string& line) {
                if (startsWith(line, jxcmd::kError)) {
                    m_step = 5;
                    return done = true;
                }
                if (const auto type = jxcmd::familyUnitType(line)) {
                    m_link.setUnitType(*type);
                    foreignInstrument();
                    m_step = 0;
                    return done = true;
                }
                return false;
            });
            if (!done && m_timeoutTicks == 0) m_step = 0;
            break;
        }
        case 5:
            (void)send(jxcmd::kStateQuery);
            m_timeoutTicks = 5;
            m_step = 6;
            break;
        case 6: {
            bool done = false;
            readAnswers([&](const std::string& line) {
                if (startsWith(line, jxcmd::kError)) {
                    foreignInstrument();
                    m_step = 0;
                    return done = true;
                }
                if (startsWith(line, jxcmd::kAnyLbAnswer)) {
                    m_link.setUnitType(jxcmd::kUnitType);
                    m_step = 7;
                    return done = true;
                }
                return false;
            });
            if (!done && m_timeoutTicks == 0) m_step = 0;
            break;
        }
        case 7:
            (void)send(jxcmd::kSerialQuery);
            m_timeoutTicks = 20;
            m_step = 8;
            break;
        case 8: {
            bool done = false;
            readAnswers([&](const std::string& line) {
                if (!startsWith(line, jxcmd::kSerialAnswer)) return false;
                done = true;
                if (const auto serial = jxcmd::parseSerial(line)) {
                    if (m_link.unitType() == jxcmd::kUnitType) {
                        identified(*serial);
                    } else if (!m_link.unitType().empty()) {
                        ZYN_LOG(LoggerInterface::WARN, kFn, "Gerät konnte nicht ermittelt werden.");
                        m_link.setState(CConnectionState::Unconnected);
                        report(CConnectionState::Unconnected, m_portName);
                    }
                }
                return true;
            });
            if (!done && m_timeoutTicks == 0) m_step = 0;
            break;
        }
        default: break;
    }
}

void JXControl::foreignInstrument() {
    m_link.setState(3);
    report(CConnectionState::Unconnected, m_link.unitType(), m_portName);
}

void JXControl::identified(std::uint32_t serial) {
    const std::string name = jxcmd::unitName(serial);
    if (name != m_knownUnitName) {
        m_settingsChanged = true;
        m_parameterSetPending = true;
        m_knownUnitName = name;
    }
    m_importer->setSerial(serial);
    m_link.setUnitName(name);
    m_link.setState(CConnectionState::Connected);
    report(CConnectionState::Connected);
    if (ZynParameterPool* ini = iniStore()) {
        ini->setParam("unittype", Variant(std::string(jxcmd::kUnitType)));
        ini->setParam("unitname", Variant(name));
        if (!ini->save()) ZYN_LOG(LoggerInterface::WARN, kFn, "ParameterPool konnte nicht gespeichert werden.");
    }
    if (m_observer) m_observer->onDeviceMessage(0, jxcmd::kUnitType, name);
    if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    // While the parameters are lent, polling waits for their return.
    m_step = m_parameterManagerModel ? 9 : 10;
}

void JXControl::pollingStep() {
    switch (m_step) {
        case 10:
            (void)send(jxcmd::kInputsQuery);
            m_timeoutTicks = 20;
            m_step = 11;
            break;
        case 11: {
            bool done = false;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t& budget) {
                if (startsWith(line, jxcmd::kInputsAnswer)) {
                    parseInputs(line);
                    updateHardwareAlarm();
                    m_step = 12;
                    done = true;
                    return false;
                }
                if (startsWith(line, jxcmd::kInputsNotReady)) {
                    (void)send(jxcmd::kInputsQuery);
                    budget = kReadBudgetMs;
                }
                return true;
            });
            if (!done && m_timeoutTicks == 0) restartIdentification();
            break;
        }
        case 12:
            (void)send(jxcmd::kStateQuery);
            m_timeoutTicks = 20;
            m_step = 13;
            break;
        case 13: {
            bool done = false;
            readAnswers([&](const std::string& line) {
                if (!startsWith(line, jxcmd::kStateAnswer)) return false;
                (void)parseLightBarrierState(line.substr(6));
                m_step = 10;
                return done = true;
            });
            if (!done && m_timeoutTicks == 0) restartIdentification();
            break;
        }
        case 14:
            (void)send(jxcmd::kCountsQuery);
            m_timeoutTicks = 20;
            m_step = 15;
            closePeriod();
            [[fallthrough]];
        case 15: {
            bool done = false;
            readAnswers([&](const std::string& line) {
                if (!startsWith(line, jxcmd::kCountsAnswer)) return false;
                if (parseLightBarrierCounts(line.substr(6))) {
                    storeMeasurement(false);
                    controlHeating(true);
                }
                m_step = 10;
                return done = true;
            });
            if (!done && m_timeoutTicks == 0) restartIdentification();
            break;
        }
        default: break;
    }
    // A time-out leaves the polling: the monitor is identified again from the start.
    if (m_step == 0) m_link.setState(CConnectionState::Searching);
}

void JXControl::closePeriod() {
    const std::uint32_t t = tick();
    m_lastPeriodLength = t - m_periodStartTick;
    m_periodStartTick = t;
    m_lbCountsValid = false;
    const jxcmd::PeriodClose c = jxcmd::closePeriod(now());
    m_periodTime = c.stamp;
    m_periodLength = c.nextLengthMs;
}

bool JXControl::parseLightBarrierState(const std::string& text) {
    m_lbRowsValid = jxcmd::parseRowWords(text, m_lbIgnoreMasks, m_lbRows);
    if (m_lbRowsValid) {
        if (!m_topRowBitCount) m_topRowBitCount = std::make_unique<BitCount>();
        m_topRowBitCount->add(m_lbRows[0]);
        JXMonitorState state;
        std::copy(m_lbRows.begin(), m_lbRows.end(), state.lbRows);
        state.lbRowsValid = true;
        notify(state);
    }
    return m_lbRowsValid;
}

unsigned JXControl::minuteMarker() const {
    const double s = std::fmod(m_clock.now() * 86400.0, 60.0);
    return static_cast<unsigned>(s * 100.0 / 60.0 + 0.5);
}

std::string JXControl::runModeText() const {
    switch (m_runMode) {
        case 2:
        case 3: return "Startup";
        case 4: return "Run";
        case 5: return "Hardware";
        default: return "Standby";
    }
}

// --- run modes and outputs -----------------------------------------------------------------------------

void JXControl::setStandbyOutputs() {
    for (const char* c : {"702 0 0", "702 1 0", "702 2 0", "702 3 0", "702 4 0", "702 5 1", "702 6 0", "702 7 0",
                          "720 10 0"}) {
        (void)send(c);
    }
}

void JXControl::setRunModeOutputs() {
    try {
        if (m_runMode == Standby || m_runMode == HardwareAlarm) {
            setStandbyOutputs();
        } else if (m_runMode == Startup || m_runMode == Run) {
            for (const char* c : {"702 3 0", "702 4 0", "702 5 0", "702 7 1"}) (void)send(c);
        }
    } catch (const YXOLiteException&) {
        // The next poll notices the lost line.
    }
}

int JXControl::getToolbarButtonMode() { return m_runMode == Standby ? 0 : m_runMode == Startup ? 1 : 2; }

JXAlarmInterface* JXControl::getAlarm(int kind) {
    if (kind == 0) return m_toxAlarm.get();
    if (kind == 1) return m_hardwareAlarm.get();
    return nullptr;
}

void JXControl::startMeasurement(int) {
    const int target = m_runMode == Standby ? Startup : Run;
    if (target == m_runMode) return;
    if (target == Run) {
        runStartDialog();
        if (COnlineDocumentInterface* doc = m_recorder.document()) doc->setAutoUpdate(true);
    }
    m_runMode = target;
    (void)saveRunMode();
    setRunModeOutputs();
    resetAverages();
    m_toxAlarm->reset();
    m_hardwareAlarm->reset();
    m_lastHardwareAlarmCause = -1;
    update();
}

void JXControl::stopMeasurement() {
    const int target = (m_runMode == Run || m_runMode == HardwareAlarm) ? Startup : Standby;
    if (target == m_runMode) return;
    m_runMode = target;
    (void)saveRunMode();
    m_hardwareAlarm->reset();
    m_lastHardwareAlarmCause = -1;
    m_toxAlarm->reset();
    if (m_dialogs) m_dialogs->confirmAlarms();
    setRunModeOutputs();
    update();
}

void JXControl::acknowledgeAlarms() {
    const int tox = m_toxAlarm->getState();
    const int hw = m_hardwareAlarm->getState();
    if (tox != JXToxAlarm::kAlarm && hw != JXHardwareAlarm::kAlarm) return;
    if (tox != JXToxAlarm::kAlarm) {
        m_runMode = Run;
        m_toxAlarm->reset();
        m_hardwareAlarm->reset();
        m_lastHardwareAlarmCause = -1;
        setRunModeOutputs();
        update();
        return;
    }
    if (m_runMode >= Run && !postToMainWindow(kStopCommand)) stopMeasurement();
}

bool JXControl::postToMainWindow(int command) { return m_post && m_post(command); }

void JXControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (isConnected(-1)) {
        items.push_back({instrumentText(kStrIOTest), m_runMode == Standby ? kIOTest : 0});
    } else {
        items.push_back({instrumentText(kDemoMode), kDemoMode});
    }
    if (getWindow()) items.push_back({instrumentText(kShowPanel), kShowPanel});
    if (CIOManagerInterface* io = m_activeDevice ? m_activeDevice->getIOManager() : nullptr) {
        if (io->getAOutCount() > 0) items.push_back({instrumentText(kStrAnalogOutputs), 2195});
        if (io->getDOutCount() > 0) items.push_back({instrumentText(kStrRelayOutputs), 2196});
    }
}

bool JXControl::performDeviceAction(int command) {
    if (command == kDemoMode || command == (kDemoMode | 0x10000)) {
        (void)open(connectionTextFor(jxcmd::kDemoPort));
        return true;
    }
    command &= ~0x10000;
    if (command == kShowPanel && getWindow()) {
        m_window->bringToFront();
        return true;
    }
    if (command == kIOTest && !isBusy()) {
        runIOTest();
        return true;
    }
    if (command == 2195 || command == 2196) return postToMainWindow(command);
    return false;
}

void JXControl::runIOTest() {
    if (m_ioTestModel) return;
    JXIOTestModel model([this](const std::string& line) { return send(line); }, m_clock.sleep);
    m_ioTestModel = &model;
    if (m_dialogs) m_dialogs->runIOTest(model);
    setRunModeOutputs();
    m_ioTestModel = nullptr;
}

void JXControl::getCalibrations(std::vector<DeviceActionItem>& items) {
    items.clear();
    if (!isConnected(-1) || m_runMode != Standby) return;
    items.push_back({instrumentText(kStrTemperature), kCalibrateTemperature});
    items.push_back({instrumentText(kStrFlowRate), kCalibrateFlowRate});
}

bool JXControl::startCalibration(int command) {
    if (m_runMode != Standby) return false;
    if (command == kCalibrateTemperature) {
        calibrateTemperature();
        return true;
    }
    if (command == kCalibrateFlowRate) {
        calibrateFlowRate();
        return true;
    }
    return false;
}

void JXControl::calibrateTemperature() {
    if (m_temperatureCalibration || m_flowRateCalibration) return;
    TwoPointCalibrationModel model(10.0, m_values.tempOffs, m_values.tempGrad);
    m_temperatureCalibration = &model;
    if (m_dialogs) m_dialogs->runCalibration(model, 401, kStrTemperatureWarning, kStrGradientZero);
    m_temperatureCalibration = nullptr;
    if (model.getOffset() != m_values.tempOffs || model.getGradient() != m_values.tempGrad) {
        m_values.tempOffs = model.getOffset();
        m_values.tempGrad = model.getGradient();
        (void)saveCalibration();
    }
}

void JXControl::calibrateFlowRate() {
    if (m_temperatureCalibration || m_flowRateCalibration) return;
    TwoPointCalibrationModel model(10.0, m_values.flowRateOffs, m_values.flowRateGrad);
    m_flowRateCalibration = &model;
    (void)send(jxcmd::output(jxcmd::MainValve, true));
    if (m_dialogs) m_dialogs->runCalibration(model, 402, kStrFlowRateWarning, kStrGradientZero);
    (void)send(jxcmd::output(jxcmd::MainValve, false));
    m_flowRateCalibration = nullptr;
    if (model.getOffset() != m_values.flowRateOffs || model.getGradient() != m_values.flowRateGrad) {
        m_values.flowRateOffs = model.getOffset();
        m_values.flowRateGrad = model.getGradient();
        (void)saveCalibration();
    }
}

bool JXControl::saveCalibration() {
    if (!m_settings || !m_settings->isFileLoaded() || !m_settings->hasVarKeyDataMapParam(jxcmd::kExternalMap)) return false;
    ParamSet map = m_settings->getVarKeyDataMapParam(jxcmd::kExternalMap);
    map.set("tempoffs", Variant(m_values.tempOffs));
    map.set("tempgrad", Variant(m_values.tempGrad));
    map.set("flowrateoffs", Variant(m_values.flowRateOffs));
    map.set("flowrategrad", Variant(m_values.flowRateGrad));
    m_settings->setVarKeyDataMapParam(jxcmd::kExternalMap, map);
    const bool saved = m_settings->save();
    if (saved) m_settingsChanged = true;
    return saved;
}

// --- online parameter edit --------------------------------------------------------------------------

CParameterManagerModel* JXControl::getOnlineParameterManagerModel() {
    if (m_parameterModel || m_parameterManagerModel) return nullptr;
    if (m_runMode > Standby || !isConnected(-1) || !m_link.connection()) return nullptr;
    m_parameterModel = std::make_unique<KVFParameterModel>(jxcmd::kUnitType, 0.0);
    m_step = 9;  // polling pauses
    {
        ImportTransferFlag goAhead;
        JXImporter importer(m_clock.now);
        if (importParameterSet(importer, *m_parameterModel)) {
            if (m_settings->hasVarKeyDataMapParam(jxcmd::kExternalMap))
                m_parameterModel->setParamSet(m_settings->getVarKeyDataMapParam(jxcmd::kExternalMap));
            (void)m_parameterModel->ensureUnit(jxcmd::kUnitType, m_link.unitName());
            m_parameterManagerModel = std::make_unique<CParameterManagerModel>(m_parameterModel.get());
            (void)m_parameterManagerModel->setUnit(jxcmd::kUnitType);
            m_parameterManagerModel->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            (void)m_parameterManagerModel->selectParameterSet(m_link.unitName(), -1.0);
        }
    }
    if (!m_parameterManagerModel) {
        m_parameterModel.reset();
        // A failed read does not leave the monitor unpolled: it is identified again.
        identifyAgain();
    }
    return m_parameterManagerModel.get();
}

bool JXControl::releaseOnlineParameterManagerModel(CParameterManagerModel* model) {
    if (!model || model != m_parameterManagerModel.get()) return false;
    (void)completeSettings(m_parameterModel->getParamSet(), true);
    m_parameterManagerModel.reset();
    m_parameterModel.reset();
    (void)applySettings();
    identifyAgain();
    return true;
}

void JXControl::identifyAgain() {
    restartIdentification();
    // A lost line stays unconnected until its port is back.
    if (m_link.isConnected()) m_link.setState(CConnectionState::Searching);
}

void JXControl::runStartDialog() {
    if (!m_dialogs) return;
    unsigned count = static_cast<unsigned>(std::max(m_values.fishCount, 0));
    bool newFish = false;
    m_dialogs->runStartDialog(count, newFish);
    if (count != 0 && count != static_cast<unsigned>(m_values.fishCount)) {
        m_values.fishCount = static_cast<std::int32_t>(count);
        if (m_settings && m_settings->isFileLoaded() && m_settings->hasVarKeyDataMapParam(jxcmd::kExternalMap)) {
            ParamSet map = m_settings->getVarKeyDataMapParam(jxcmd::kExternalMap);
            if (!map.get("fishcnt", true).isNull()) {
                map.set("fishcnt", Variant(static_cast<int>(count)));
                m_settings->setVarKeyDataMapParam(jxcmd::kExternalMap, map);
                (void)m_settings->save();
                m_settingsChanged = true;
            }
        }
    }
    if (newFish) m_pendingComment = instrumentText(kStrNewFish);
}

// --- measurement data ------------------------------------------------------------------------------------

void JXControl::parseInputs(const std::string& line) {
    m_inputsValid = false;
    const auto inputs = jxcmd::parseInputs(line);
    if (!inputs || !m_settings) return;
    m_levelInput = inputs->level;
    m_doorInput = inputs->door;
    int rawTemperature = inputs->rawTemperature;
    int rawFlow = inputs->rawFlow;
    m_unsmoothedTemperature = rawTemperature;
    m_unsmoothedFlowRate = rawFlow;
    if (m_temperatureAverage) rawTemperature = static_cast<int>(m_temperatureAverage->push(rawTemperature) + 0.5);
    if (m_flowRateAverage) rawFlow = static_cast<int>(m_flowRateAverage->push(rawFlow) + 0.5);
    m_rawTemperature = rawTemperature;
    m_rawFlowRate = rawFlow;
    m_temperature = (m_rawTemperature - m_values.tempOffs) * m_values.tempGrad;
    m_flowRate = (m_rawFlowRate - m_values.flowRateOffs) * m_values.flowRateGrad;
    if (m_observer) {
        DeviceInfo info(m_flowRate);
        m_observer->onDeviceInfo(&info);
    }
    m_inputsValid = true;
    if (m_temperatureCalibration) m_temperatureCalibration->setRawValue(m_unsmoothedTemperature);
    if (m_flowRateCalibration) m_flowRateCalibration->setRawValue(m_unsmoothedFlowRate);
    if (m_ioTestModel) {
        (void)m_ioTestModel->setState(JXIOTestModel::Door, m_doorInput != 0 ? 5 : 4);
        (void)m_ioTestModel->setState(JXIOTestModel::LevelSensor, m_levelInput != 0 ? 16 : 17);
        (void)m_ioTestModel->setValue(JXIOTestModel::Temperature, m_temperature);
        (void)m_ioTestModel->setValue(JXIOTestModel::FlowRate, m_flowRate);
    }
}

void JXControl::updateHardwareAlarm() {
    if (!m_hardwareAlarm || !m_inputsValid) return;
    JXHardwareSample sample;
    sample.time = now();
    sample.flowRate = m_flowRate;
    sample.door = m_doorInput != 0 ? 1 : 0;
    sample.waterLevel = m_levelInput != 0 ? 2 : 0;
    if (getToolbarButtonMode() == 0) return;
    (void)m_hardwareAlarm->checkHardware(&sample);
    int bits = m_hardwareAlarm->getCause();
    if (m_lastHardwareAlarmCause == -1 && bits == 0) m_lastHardwareAlarmCause = 0;
    if (bits != m_lastHardwareAlarmCause) {
        reportHardwareAlarm();
        storeMeasurement(true);
        if (bits == 0 && m_runMode == HardwareAlarm) {
            m_runMode = Run;
            m_toxAlarm->reset();
            setRunModeOutputs();
        }
    }
    m_lastHardwareAlarmCause = bits;
}

bool JXControl::parseLightBarrierCounts(const std::string& text) {
    const auto counts = jxcmd::parseCounts(text);
    m_lbCountsValid = counts.has_value();
    if (!counts) return false;
    m_elapsedMs = counts->elapsedMs;
    m_lbCounts = counts->cells;
    jxcmd::clearIgnoredCounts(m_lbIgnoreMasks, m_lbCounts);
    JXMonitorState state;
    std::copy(m_lbCounts.begin(), m_lbCounts.end(), state.lbCounts);
    state.lbCountsValid = true;
    notify(state);
    return true;
}

void JXControl::storeMeasurement(bool inputsOnly) {
    if (!inputsOnly && !(m_lbCountsValid && m_inputsValid)) return;
    const int bits = m_hardwareAlarm ? m_hardwareAlarm->getCause() : 0;
    PendingRecord record;
    if (inputsOnly) {
        record.line = jxcmd::inputsRecordLine(m_flowRate, bits, m_runMode);
        record.time = now();
    } else {
        double coverage = 0.0;
        if (m_topRowBitCount) coverage = 100.0 * m_topRowBitCount->getRatio(15);
        if (m_values.fishCount != 0) coverage /= m_values.fishCount;
        jxcmd::Record r;
        r.elapsedMs = m_elapsedMs;
        r.counts = m_lbCounts;
        r.temperature = m_temperature;
        r.flowRate = m_flowRate;
        r.heatingPercent = m_heatingDuty * 100.0;
        r.hardwareBits = bits;
        r.fed = m_fed ? 1 : 0;
        r.runMode = m_runMode;
        r.lastPeriodMs = m_lastPeriodLength;
        r.coverage = coverage;
        r.withIntegral = m_values.enableHeating;
        r.heatingIntegral = m_heatingIntegral;
        m_fed = false;
        record.line = jxcmd::fullRecordLine(r);
        record.time = m_periodTime;
    }
    if (!m_pendingComment.empty()) {
        record.comments.emplace_back("comment0", Variant(m_pendingComment));
        m_pendingComment.clear();
    }
    m_pending.push_back(std::move(record));
    storePending();
}

bool JXControl::importParameterSet(JXImporter& importer, ZynImportModelInterface& target) {
    ImportRun run(target);
    if (!run) return false;
    CZynKavrelscopeDevice device;
    device.setHandle(m_link.connection());
    bool ok = false;
    try {
        ok = importer.importFromDevice(&device, &target);
        if (ok) (void)run.commit();  // the set alone calculates nothing
    } catch (const YXOLiteException&) {
        ok = false;  // logged by the thrower; the run rolls back
    }
    device.clearHandle();
    return ok;
}

bool JXControl::writeParameterSet() {
    const bool ok = importParameterSet(*m_importer, *m_importModel);
    if (ok) {
        m_settingsChanged = false;
        m_parameterSetPending = false;
    }
    return ok;
}

void JXControl::storePending() {
    const char* fn = "JXControl::storeMeasurement";
    attachImportModel();
    if (!m_importModel) {
        if (!m_storeFailureLogged) {
            ZYN_LOG(LoggerInterface::WARN, fn, "keine Datenbank: Messwerte warten: " + std::to_string(m_pending.size()));
            m_storeFailureLogged = true;
        }
        return;
    }
    ZynAppControler* app = ZynAppControler::getInstance();
    app->setFlag(ZynAppControler::FlagGoAhead);
    if (m_settingsChanged) m_parameterSetPending = true;
    if (m_parameterSetPending && !writeParameterSet()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Parametersatz nicht geschrieben, Fehler " + std::to_string(m_importer->getError()));
    }
    while (!m_pending.empty()) {
        const PendingRecord& record = m_pending.front();
        const int toxBefore = m_toxAlarm->getState();
        CZynKavrelscopeDevice device;
        const ResultRecorder::RunOutcome outcome = m_recorder.run(
            *m_importModel, 1 | 16,
            [&] {
                return m_importer->importFromDeviceToModel(&device, m_importModel.get(), record.line, record.time,
                                                           record.comments, false);
            });
        if (outcome == ResultRecorder::RunOutcome::Published) {
            m_pending.pop_front();
            ++m_storedRecords;
            m_lastStoreError = 0;
            m_storeFailureLogged = false;
            if (m_toxAlarm->getState() != toxBefore) reportToxAlarm();
            continue;
        }
        const int error = outcome == ResultRecorder::RunOutcome::ImportFailed ? m_importer->getError() : 0;
        m_lastStoreError = outcome == ResultRecorder::RunOutcome::NotBegun ? errorCode(ImportError::DatabaseBusy)
                           : error != 0                                   ? error
                                                                          : JXImporter::MeasurementNotWritten;
        // A line that does not parse, or a period stored already, can never be written: it goes.
        const bool hopeless = outcome == ResultRecorder::RunOutcome::ImportFailed &&
                              (error == 0 || error == JXImporter::MeasurementNotWritten);
        ZYN_LOG(LoggerInterface::WARN, fn,
                std::string(hopeless ? "Messwert verworfen" : "Messwert nicht gespeichert, neuer Versuch mit der nächsten Messperiode") +
                    ", Fehler " + std::to_string(m_lastStoreError) + ": " + record.line.substr(0, 40));
        if (!hopeless) break;
        m_pending.pop_front();
    }
    app->clearFlag(ZynAppControler::FlagGoAhead);
}

void JXControl::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (path == m_dbPath && (m_importModel || path.empty())) return;
    m_importModel.reset();
    m_baseImportModel.reset();
    // The control's session is named by the database it writes into.
    ZynModelSessionHandler* sessions = ZynModelSessionHandler::getInstance();
    if (!m_dbPath.empty()) sessions->unregisterSession(this);
    m_dbPath = path;
    if (m_dbPath.empty()) return;
    sessions->registerSession(this);
    m_baseImportModel = std::make_unique<CZynImportModel>();
    m_importModel = std::make_unique<CZynImportModelWithDlgParams>(m_baseImportModel.get(), m_settings.get(),
                                                                   jxcmd::kExternalMap);
    if (!m_importModel->connect(m_dbPath)) {
        m_importModel.reset();
        m_baseImportModel.reset();
        sessions->unregisterSession(this);
        m_dbPath.clear();  // tried again on the next tick
    }
}

ZynImportModelInterface* JXControl::importModel() const { return m_importModel.get(); }

// --- heating, lamps, light, feeding ----------------------------------------------------------------------

void JXControl::controlHeating(bool afterMeasurement) {
    if (afterMeasurement && !m_heatingController) {
        const TickSource t = m_clock.tick;
        m_heatingController = std::make_unique<PIController>(true, [t] { return t() / 86400000.0 + 25569.0; });
        (void)m_heatingController->init(m_values.heatingP, m_values.heatingI / 86400.0, m_values.heatingRequired, 0.0);
    }
    if (!m_heatingController) return;
    if (afterMeasurement && m_values.enableHeating && m_inputsValid) (void)m_heatingController->update(m_temperature);
    double p = 0.0, i = 0.0, step = 0.0, integral = 0.0;
    m_heatingController->getTerms(p, i, step, integral);
    m_heatingIntegral = integral;
    m_heatingDuty = std::clamp(p + i, 0.0, 1.0);
    if (!m_values.enableHeating) m_heatingDuty = 0.0;
    if (!m_link.connection() || outputsPaused()) return;
    const double ratio = m_periodLength ? static_cast<double>(tick() - m_periodStartTick) / m_periodLength : 1.0;
    (void)send(jxcmd::heater(ratio < m_heatingDuty));
}

void JXControl::updateSignalOutputs() {
    if (m_step == 9 || !m_link.connection() || outputsPaused()) return;
    if (tick() - m_blinkTick > 1000u) {
        m_blink = !m_blink;
        m_blinkTick = tick();
    }
    JXMonitorState state;
    state.lampsValid = true;
    auto out = [&](int channel, bool on) { (void)send(jxcmd::output(channel, on)); };
    if (m_runMode == Standby) {
        out(0, false), out(3, false), out(1, false), out(2, false);
    } else if (m_runMode == Startup) {
        out(0, false), out(3, false), out(1, false), out(2, m_blink);
        state.lampGreen = m_blink;
    } else {
        const int tox = m_toxAlarm->getState();
        if (tox == 0) {
            out(0, false), out(3, false), out(1, false);
            if (m_runMode == Run) {
                out(2, true);
                state.lampGreen = true;
            }
        } else if (tox == 1) {
            out(0, false), out(3, false), out(1, true), out(2, false);
            state.lampYellow = true;
        } else {
            out(0, true), out(3, true), out(1, false), out(2, false);
            state.lampRed = true;
        }
        if (m_hardwareAlarm->getState() == JXHardwareAlarm::kAlarm) {
            out(4, true);
            out(1, m_blink);
            state.lampYellow = m_blink;
        } else {
            out(4, false);
        }
    }
    notify(state);
}

void JXControl::updateTankLight() {
    if (!m_link.connection() || m_runMode != Run || outputsPaused()) return;
    (void)send(jxcmd::output(jxcmd::TankLight, m_toxAlarm->getState() == 1));
}

bool JXControl::controlFeeding() {
    const double t = now();
    if (m_nextFeedingTime < 0.0) {
        const double day = std::floor(t);
        const int d = static_cast<int>((t - day) * 86400.0);
        m_nextFeedingTime = day + jxcmd::nextFeedingSecond(m_values.feeding, d) / 86400.0;
    }
    if (m_nextFeedingTime > t || !m_link.connection() || outputsPaused()) return false;
    m_toxAlarm->setFeedingTime(t);
    (void)send(jxcmd::output(jxcmd::Feeder, true));
    m_clock.sleep(200);
    (void)send(jxcmd::output(jxcmd::Feeder, false));
    m_nextFeedingTime = -1.0;
    return true;
}

// --- alarms shown ------------------------------------------------------------------------------------------

void JXControl::reportToxAlarm() {
    if (getToolbarButtonMode() != 2 || !m_dialogs) return;
    std::string text;
    const int cause = m_toxAlarm->getCause();
    if (cause & 1) text = instrumentText(kStrSpecificActivity);
    if (cause & 4) text += (text.empty() ? "" : "\r\n") + instrumentText(kStrLowActivity);
    if (!text.empty()) m_dialogs->addAlarmMessage(text, m_toxAlarm->getAlarmTime());
}

void JXControl::reportHardwareAlarm() {
    if (getToolbarButtonMode() != 2) return;
    const int previous = m_lastHardwareAlarmCause == -1 ? 0 : m_lastHardwareAlarmCause;
    const int bits = m_hardwareAlarm->getCause();
    std::string text;
    for (const auto& [bit, id] : {std::pair{jxcmd::kFlowLow, kStrFlowLow}, std::pair{jxcmd::kDoorOpen, kStrDoorOpen},
                                  std::pair{jxcmd::kLevelHigh, kStrLevelHigh}}) {
        if ((bits & bit) && !(previous & bit)) text += (text.empty() ? "" : "\r\n") + instrumentText(id);
    }
    if (text.empty()) return;
    if (m_dialogs) m_dialogs->addAlarmMessage(text, m_hardwareAlarm->getAlarmTime());
    if (m_runMode != HardwareAlarm) {
        m_runMode = HardwareAlarm;
        setRunModeOutputs();
    }
}

void JXControl::notify(const JXMonitorState& state) {
    if (m_client) m_client->onStateChanged(state);
    if (JXObserverModelInterface* observers = m_observerModel ? m_observerModel() : nullptr) {
        observers->notifyClients(state);
    }
}

void JXControl::updateProgressDisplay() {
    FortschrittsanzeigeInterface* display = m_progress ? m_progress() : nullptr;
    if (!display) return;
    display->setPos(static_cast<int>(m_heatingDuty * 100.0 + 0.5));
    display->setText(std::to_string(minuteMarker()) + "|" + runModeText());
}

void JXControl::update() {
    if (m_client) m_client->updateFromControl();
    // The toolbar's stop button follows the run mode.
    if (m_activeDevice && getToolbarButtonMode() != m_notifiedButtonMode) {
        m_notifiedButtonMode = getToolbarButtonMode();
        if (m_activeDevice->getActiveDevice() == this) m_activeDevice->notifyActiveDeviceObservers();
    }
}
