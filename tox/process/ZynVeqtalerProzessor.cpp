#include "tox/process/ZynVeqtalerProzessor.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "devices/frame/DeviceInfo.h"
#include "model/ZynModelSessionHandler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "tox/planner/DocumentConnection.h"
#include "tox/process/VeqtalerAblauf.h"
#include "tox/process/VqDemoAnalyser.h"
#include "tox/process/VqResultImport.h"
#include "model/ZynImportModel.h"
#include "import/KVFParameterModel.h"
#include "services/AppDirs.h"

namespace {

std::unique_ptr<CConnectionInterface> analyserConnection(const std::string& text, RS232Connection*& serial,
                                                         TickSource tick) {
    serial = nullptr;
    if (text.find("name:DEMO") != std::string::npos) return std::make_unique<VqDemoAnalyser>(tick);
    auto line = std::make_unique<RS232Connection>();
    serial = line.get();
    return line;
}

// The recorder's view of the document the process shares with its owner.
class SharedDocument : public COnlineDocumentInterface {
public:
    explicit SharedDocument(std::shared_ptr<COnlineDocumentInterface> document) : m_document(std::move(document)) {}
    std::string getOnlineDatabasePath() override { return m_document->getOnlineDatabasePath(); }
    void setAutoUpdate(bool on) override { m_document->setAutoUpdate(on); }
    void onDataWritten() override { m_document->onDataWritten(); }

private:
    std::shared_ptr<COnlineDocumentInterface> m_document;
};

}  // namespace

ZynVeqtalerProzessor::ZynVeqtalerProzessor(CZynOnlineDeviceObserverInterface* observer)
    : ZynVeqtalerProzessor(Environment{observer}) {}

ZynVeqtalerProzessor::ZynVeqtalerProzessor(Environment environment)
    : m_env(std::move(environment)),
      m_link(
          m_env.connectionFactory
              ? m_env.connectionFactory
              : DeviceLink::ConnectionFactory([tick = m_env.tick](const std::string& text, RS232Connection*& serial) {
                    return analyserConnection(text, serial, tick);
                }),
          [](bool) { return std::vector<std::string>(); },
          [this](int state, const std::string& unitType, const std::string& unitText) {
              if (m_env.observer) m_env.observer->onConnectionState(nullptr, state, unitType, unitText);
          }) {
    if (!m_env.now) m_env.now = vqcmd::localOleNow;
    m_mndSettings = m_env.mndSettings ? m_env.mndSettings : ZynDeviceSetting::getInstance();
    m_link.setLossHandler([this] { onLineLost(); });
    // After a lost line came back, the analyser is identified again.
    m_link.setIdentification([this] { identifyAfterReturn(); }, [] {});
    m_recorder.setSession(this);
    if (m_env.document) m_recorder.setDocument(std::make_unique<SharedDocument>(m_env.document));
    if (m_env.registerSession) registerSessionWithoutDocument(this, "ZynVeqtalerProzessor::ZynVeqtalerProzessor");
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    const std::pair<int, std::pair<int, std::uint32_t>> table[] = {
        {0, {0, 40165}}, {20, {0, 33140}}, {24, {10, 40166}}, {33, {20, 40167}},
        {36, {40, 40168}}, {42, {60, 40169}}, {44, {80, 40170}}};
    for (const auto& [step, entry] : table) m_progressTable.push_back({step, entry.first, texts->getString(entry.second)});
    clearTransmissionValues();
}

ZynVeqtalerProzessor::~ZynVeqtalerProzessor() {
    if (m_env.registerSession) unregisterSessionWithoutDocument(this, "ZynVeqtalerProzessor::~ZynVeqtalerProzessor");
    if (m_env.observer) m_env.observer->onConnectionState(nullptr, 0, {}, {});
    m_currentStep.reset();
}

double ZynVeqtalerProzessor::now() const { return m_env.now(); }

std::string ZynVeqtalerProzessor::getSessionName() {
    if (m_env.databasePath) return m_env.databasePath();
    return m_env.document ? m_env.document->getOnlineDatabasePath() : std::string();
}

void ZynVeqtalerProzessor::followNewData() {
    if (m_env.document) m_env.document->setAutoUpdate(true);
}

bool ZynVeqtalerProzessor::nextStep() {
    m_link.poll(nullptr);  // a lost line, its return
    if (!m_currentStep) return false;
    return m_currentStep->next();
}

bool ZynVeqtalerProzessor::startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) {
    m_progressDisplay = client ? client->getProgressDisplay() : nullptr;
    if (!isReady()) {
        reportState(ProzessState::Failed, 20);
        return false;
    }
    if (m_progressDisplay) m_progressDisplay->setRange(100, 0);
    m_lastError = 0;
    m_state.reset(name);
    m_client = client;
    if (name == "Connect") {
        connect(params);
        return true;
    }
    if (name == "StartMeasurement") {
        startMeasurement(params);
        return true;
    }
    if (name == "GetParameter") {
        editParameters();
        return true;
    }
    if (name == "StopMeasurement") return true;
    ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startProzess", "Unbekannte Prozessanweisung: " + name);
    return false;
}

DeviceSettingInterface* ZynVeqtalerProzessor::vqSettings() {
    if (m_env.vqSettings) return m_env.vqSettings;
    return ZynDeviceSetting::getVQInstance(resolveUserFile(getUserDataDir() + "vq.xml"));
}

void ZynVeqtalerProzessor::editParameters() {
    if (m_busy || !m_env.editParameters) return;
    DeviceSettingInterface* settings = vqSettings();
    if (!settings) return;
    try {
        KVFParameterModel parameters("vq", now());
        parameters.setParamSet(settings->getVarKeyDataMapParam("ExternalVQParameters"));
        if (!m_env.editParameters(parameters)) return;
        settings->setVarKeyDataMapParam("ExternalVQParameters", parameters.getParamSet());
        if (!settings->save()) {
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::editParameters",
                    "Die Parameter konnten nicht gespeichert werden.");
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "ZynVeqtalerProzessor::editParameters");
    }
}

void ZynVeqtalerProzessor::stopProzess() {
    if (!m_currentStep) return;
    m_currentStep->stop();
    m_currentStep.reset();
}

bool ZynVeqtalerProzessor::open(const std::string& connectionText) {
    if (connectionText == m_link.connectionText()) return true;
    if (connectionText.empty()) {
        ZYN_LOG(LoggerInterface::STD, "ZynVeqtalerProzessor::open", "leerer COM-Port übergeben");
        return false;
    }
    m_stepState = 0;
    m_analyserName.clear();
    m_unitType.clear();
    m_identifyOnReturn = false;
    return m_link.open(connectionText);
}

void ZynVeqtalerProzessor::connect(const ParamSet& params) {
    if (!params.contains("con")) {
        reportState(ProzessState::Failed, 100);
        return;
    }
    const std::string text = "name:" + params.get("con", true).getAsString("") + ";baudrate:19200";
    if (!open(text)) {
        reportState(ProzessState::Failed, 200);
        return;
    }
    m_currentStep = std::make_unique<VeqtalerAblaufFindDeviceType>(*this, m_env.observer, m_env.ini);
    m_currentStep->start(params);
    m_state.setStatus(ProzessState::Running);
}

void ZynVeqtalerProzessor::identifyAfterReturn() {
    // The link reopened a returned line: identify the analyser again, once, without a client.
    if (m_link.connectionText().empty() || m_stepState != 0 || !m_identifyOnReturn) return;
    m_identifyOnReturn = false;
    m_client = nullptr;
    m_state.reset("Connect");
    m_currentStep = std::make_unique<VeqtalerAblaufFindDeviceType>(*this, m_env.observer, m_env.ini);
    m_currentStep->start({});
}

void ZynVeqtalerProzessor::onLineLost() {
    ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::onLineLost", "connection lost");
    m_identifyOnReturn = true;
    if (m_stepState != 0) {
        // A measurement cannot go on on another line: it ends, nothing of it is stored.
        m_stepState = 0;
        m_busy = false;
        m_resultLines.clear();
        reportState(ProzessState::Failed, 10);
    }
}

void ZynVeqtalerProzessor::reportState(int status, int code) {
    m_state.setStatus(status);
    if (code >= 0) m_lastError = code;
    if (m_client) {
        if (m_progressDisplay && isReady()) {
            m_progressDisplay->setPos(0);
            m_progressDisplay->setText("");
        }
        m_state.addValue("err", Variant(m_lastError));
        m_client->processStateChanged(m_state);
    }
    m_state.reset("");
}

void ZynVeqtalerProzessor::showStepProgress(int stepState) {
    for (const Progress& entry : m_progressTable) {
        if (entry.stepState != stepState) continue;
        if (m_progressDisplay) {
            m_progressDisplay->setPos(entry.percent);
            m_progressDisplay->setText(entry.text);
        }
        return;
    }
}

void ZynVeqtalerProzessor::stopMeasurement() {
    sendCmd("500 0");
    m_stepState = 0;
    setBusy(false);
    if (m_state.getName() != "StopMeasurement")
        reportState(ProzessState::Failed, 40);
    else
        reportState(ProzessState::Finished, -1);
}

void ZynVeqtalerProzessor::readMeasurementSettings() {
    ParamSet map = m_mndSettings ? m_mndSettings->getVarKeyDataMapParam("ExternalMNDParameters") : ParamSet();
    auto number = [&map](const char* key) { return map.get(key, true).getAsDouble(0.0); };
    Measurement& m = m_measurement;
    m.tuneLedCount = static_cast<int>(number("tuneledcnt"));
    m.mtimeF0 = vqcmd::tenths(number("mtime_f0"));
    m.mtimeFm = vqcmd::tenths(number("mtime_fm"));
    m.mtimeF = vqcmd::tenths(number("mtime_f"));
    m.mtimeTrans = map.contains("mtime_trans") ? vqcmd::tenths(number("mtime_trans")) : -1;
    m.fCount = std::max(1, static_cast<int>(number("fcnt")));
    m.fmIntegration = number("fmintegration");
    m.trimClass = vqcmd::trimClassOf(m.fCount);
    m.measurementFlags = 0;
}

void ZynVeqtalerProzessor::startMeasurement(const ParamSet& params) {
    static int guard = -1;
    if (++guard != 0) {
        --guard;
        return;
    }
    struct Leave {
        ~Leave() { --guard; }
    } leave;
    if (!isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startMeasurement",
                "Funktion darf nicht ausgeführt werden, wenn keine gültige Verbindung zu einem MND-Gerät besteht ");
        return;
    }
    if (getSessionName().empty()) {
        reportState(ProzessState::Failed, 500);
        return;
    }
    readMeasurementSettings();
    m_commentFields = m_pendingCommentFields;
    m_currentStep.reset();
    m_resultLines.clear();
    m_currentStep = std::make_unique<VeqtalerAblaufStartMeasurement>(*this);
    m_currentStep->start(params);
    m_state.setStatus(ProzessState::Running);
    m_stepState = 18;
    setBusy(true);
}

void ZynVeqtalerProzessor::record(const std::string& line) { m_resultLines.emplace_back(now(), line); }

void ZynVeqtalerProzessor::clearTransmissionValues() {
    for (double& v : m_measurement.transmissionValues) v = std::numeric_limits<double>::quiet_NaN();
}

bool ZynVeqtalerProzessor::calcResults(ParamSet& request) {
    if (m_resultLines.empty()) return false;
    std::vector<std::string> lines;
    for (const TimedResultLine& line : m_resultLines) lines.push_back(line.line);
    const std::string dataLine = vqcmd::assembleDataLine(lines, m_measurement.measurementFlags);
    const bool ok = m_env.import ? m_env.import(dataLine, now(), request) : importIntoDocument(dataLine, now(), request);
    m_resultLines.clear();
    return ok;
}

bool ZynVeqtalerProzessor::importIntoDocument(const std::string& dataLine, double time, ParamSet& request) {
    const std::string path = getSessionName();
    if (path.empty()) return false;
    if (!m_importModel || m_importModel->getDBName() != path) {
        m_importModel = std::make_unique<CZynImportModel>();
        if (!m_importModel->connect(path)) {
            m_importModel.reset();
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::calcResults",
                    "Es konnte keine gültige Datenbank geöffnet werden:" + path);
            return false;
        }
    }
    // The analyser of the request's tox-test unit, else the one connected.
    bool named = false;
    std::string analyser =
        vqcmd::analyserNameOfVeqtal(request.get("unitVEQTAL", true).getAsString("unknown"), &named);
    if (!named) {
        if (request.contains("unitVEQTAL"))
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::getMNDNameFromParamSet",
                    "Cannot determine device name: " + analyser);
        analyser = m_analyserName;
    }
    return vqimport::importMeasurement(*m_importModel, m_recorder, analyser, dataLine, time, request,
                                       m_env.vqSettings, m_commentFields);
}
