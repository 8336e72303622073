#include "tox/process/ZynVeqtalerProzessor.h"

#include <optional>
#include <cmath>
#include <ctime>
#include <limits>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comments/CommentConfigModel.h"
#include "devices/frame/DeviceInfo.h"
#include "model/ZynModelSessionHandler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "tox/planner/DocumentConnection.h"
#include "tox/process/VeqtalerAblauf.h"
#include "tox/process/VqDemoAnalyser.h"
#include "tox/process/VqResultImport.h"
#include "model/ZynImportModel.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ImportError.h"
#include "model/AppSchema.h"
#include "model/DataEvent.h"
#include "import/KVFParameterModel.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/TransferWindow.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ParameterTransfers.h"
#include "services/AppControler.h"
#include "services/ImportTransferFlag.h"
#include "services/AppDirs.h"

namespace {

std::unique_ptr<CConnectionInterface> analyserConnection(const std::string& text, RS232Connection*& serial,
                                                         VqDemoAnalyser*& demo) {
    serial = nullptr;
    demo = nullptr;
    if (text.find("name:DEMO") != std::string::npos) {
        auto analyser = std::make_unique<VqDemoAnalyser>();
        demo = analyser.get();
        return analyser;
    }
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

namespace {
ZynVeqtalerProzessor::Environment observedBy(CZynOnlineDeviceObserverInterface* observer) {
    ZynVeqtalerProzessor::Environment environment;
    environment.observer = observer;
    return environment;
}
}  // namespace

ZynVeqtalerProzessor::ZynVeqtalerProzessor(CZynOnlineDeviceObserverInterface* observer)
    : ZynVeqtalerProzessor(observedBy(observer)) {}

ZynVeqtalerProzessor::ZynVeqtalerProzessor(Environment environment)
    : m_env(std::move(environment)),
      m_link(
          m_env.connectionFactory
              ? m_env.connectionFactory
              : DeviceLink::ConnectionFactory([this](const std::string& text, RS232Connection*& serial) {
                    return analyserConnection(text, serial, m_demo);
                }),
          [](bool) { return std::vector<std::string>(); },
          [this](int state, const std::string& unitType, const std::string& unitText) {
              if (m_env.observer) m_env.observer->onConnectionState(nullptr, state, unitType, unitText);
          }) {
    if (!m_env.now) m_env.now = localOleNow;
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
    if (m_busy) setBusy(false);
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

CParameterManagerModel* ZynVeqtalerProzessor::openParameterModel() {
    if (m_vqParameterModel || m_vqParameterManager || m_busy) return nullptr;
    DeviceSettingInterface* settings = vqSettings();
    if (!settings) return nullptr;
    try {
        auto model = std::make_unique<KVFParameterModel>("vq", now());
        model->setParamSet(settings->getVarKeyDataMapParam("ExternalVQParameters"));
        model->ensureUnit("vq", getVeqtalDeviceName());
        auto manager = std::make_unique<CParameterManagerModel>(model.get());
        manager->setUnit(model->getCoUnitName());
        manager->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
        manager->selectParameterSet(model->getUnitName(), -1.0);
        m_vqParameterModel = std::move(model);
        m_vqParameterManager = std::move(manager);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "ZynVeqtalerProzessor::openParameterModel");
    }
    return m_vqParameterManager.get();
}

bool ZynVeqtalerProzessor::closeParameterModel(CParameterManagerModel* model) {
    if (!model || model != m_vqParameterManager.get()) return false;
    m_vqParameterManager.reset();
    DeviceSettingInterface* settings = vqSettings();
    if (m_vqParameterModel && settings) {
        settings->setVarKeyDataMapParam("ExternalVQParameters", m_vqParameterModel->getParamSet());
        if (!settings->save())
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::closeParameterModel",
                    "Die Parameter konnten nicht gespeichert werden.");
    }
    m_vqParameterModel.reset();
    return true;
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
    m_stepState = Step::Ready;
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
    if (m_link.connectionText().empty() || m_stepState != Step::Ready || !m_identifyOnReturn) return;
    m_identifyOnReturn = false;
    m_client = nullptr;
    m_state.reset("Connect");
    m_currentStep = std::make_unique<VeqtalerAblaufFindDeviceType>(*this, m_env.observer, m_env.ini);
    m_currentStep->start({});
}

void ZynVeqtalerProzessor::onLineLost() {
    ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::onLineLost", "connection lost");
    m_identifyOnReturn = true;
    if (m_stepState != Step::Ready) {
        // A measurement cannot go on on another line: it ends, nothing of it is stored.
        m_stepState = Step::Ready;
        setBusy(false);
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
    sendCmd(vqcmd::session(false));
    m_stepState = Step::Ready;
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
    m.fmIntegration = CFmDataMax::integrationMs(number("fmintegration"));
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
    if (!refreshOnlineDocument()) {
        reportState(ProzessState::Failed, 500);
        return;
    }
    if (needsParamImport()) {
        const int result = doMNDParamImport();
        if (result != 0) {
            ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startMeasurement",
                    "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten." + errorMessage(result));
            return;
        }
        clearParamImportFlag();
    }
    readMeasurementSettings();
    // The simulated analyser is given what the task puts into its cuvette.
    if (m_demo && m_link.connection() == static_cast<CConnectionInterface*>(m_demo))
        m_demo->loadCuvette(params.get("measurementtype", true).getAsString(""));
    m_commentList.setUnitType("mnd");
    m_commentList.setFields(m_pendingCommentFields);
    m_currentStep.reset();
    m_fmData.clear();
    m_resultLines.clear();
    m_currentStep = std::make_unique<VeqtalerAblaufStartMeasurement>(*this);
    m_currentStep->start(params);
    m_state.setStatus(ProzessState::Running);
    m_stepState = Step::Begin;
    setBusy(true);
}

void ZynVeqtalerProzessor::setPendingCommentFields(const NamedValueList& fields) {
    m_pendingCommentFields.clear();
    for (const auto& [name, value] : fields) m_pendingCommentFields.push_back({name, false, value});
}

void ZynVeqtalerProzessor::setBusy(bool busy) {
    if (busy) {
        m_busy = true;
        m_dbLockFailed = m_paramImportModel ? !m_importModel->lockDB() : false;
    } else {
        m_dbLockFailed = m_paramImportModel ? !m_importModel->releaseDB() : false;
        m_busy = false;
    }
}

bool ZynVeqtalerProzessor::attachImportModel() {
    const std::string path = getSessionName();
    if (path.empty()) return false;
    if (m_importModel && m_importModel->getDBName() == path) return true;
    if (m_busy && m_importModel) return false;  // the running measurement keeps its file
    return loadCommentTable(path);
}

bool ZynVeqtalerProzessor::loadCommentTable(const std::string& path) {
    const char* fn = "ZynVeqtalerProzessor::loadCommentTable";
    m_commentConnection.reset();
    m_paramImportModel.reset();
    m_importModel.reset();
    auto dropAll = [this] {
        m_commentModel.reset();
        m_paramImportModel.reset();
        m_importModel.reset();
        m_commentConnection.reset();
    };
    m_importModel = std::make_unique<CZynImportModel>();
    if (!m_importModel->connect(path)) {
        dropAll();
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine gültige Datenbank geöffnet werden:" + path);
        return false;
    }
    m_paramImportModel =
        std::make_unique<CZynImportModelWithDlgParams>(m_importModel.get(), m_mndSettings, "ExternalMNDParameters");
    auto connection = std::make_unique<SQLiteDBConnection>();
    connection->setConnectionParams(makeConnectionParams(path, appSchemaSetting()));
    if (connection->open(10) != 0) {
        dropAll();
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Es konnte keine gültige Datenbank für die CommentConnection geöffnet werden:" + path);
        return false;
    }
    m_commentConnection = std::move(connection);
    bool loaded = false;
    try {
        if (m_commentModel) {
            loaded = m_commentModel->reload(m_commentConnection.get());
        } else {
            auto model = std::make_unique<CCommentConfigModel>(m_commentConnection.get(), true);
            model->setUnittype(m_unitType);
            model->setMode(2);
            loaded = model->reload(nullptr);
            m_commentModel = std::move(model);
        }
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, fn);
        loaded = false;
    }
    if (!loaded) {
        ZYN_LOG(LoggerInterface::WARN, fn, "CommentModel konnte Unittype nicht landen:" + m_unitType);
        dropAll();
        return false;
    }
    return true;
}

bool ZynVeqtalerProzessor::refreshOnlineDocument() {
    if (!attachImportModel()) return false;
    const std::string path = getSessionName();
    if (path != m_documentPath) {
        m_documentPath = path;
        m_paramImportNeeded = true;
        m_parameterSetTime = 0.0;
    }
    return true;
}

int ZynVeqtalerProzessor::doMNDParamImport() {
    const char* fn = "ZynVeqtalerProzessor::doMNDParamImport";
    const int refused = 100003;
    if (!m_paramImportModel) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ungütiges Model übergeben.");
        return refused;
    }
    if (!isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es besteht zur Zeit keine gültige Verbindung zu Gerät.");
        return refused;
    }
    if (m_busy) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Gerät ist bereits beschäftigt und kann keinen weiteren Anfragen entgegenehmen");
        return refused;
    }
    setBusy(true);
    setImportActivity(true);
    showStepProgress(20);
    if (!m_importer) m_importer = std::make_unique<CKVFDeviceImporter>();
    // The transfer goes on only while the application's go-ahead flag is set.
    std::optional<ImportTransferFlag> goAhead(std::in_place);
    int result = 0;
    // The import shows its progress in a window of its own while it runs.
    std::unique_ptr<CTransferWindowInterface> window = m_env.progressWindow ? m_env.progressWindow() : nullptr;
    FortschrittsanzeigeInterface* progress = window ? window->display() : m_progressDisplay;
    try {
        ParameterCommand command(m_link, *m_importer, paramConfigText("mnd"));
        const std::string path = m_importModel->getDBName();
        result = command.importInto(*m_paramImportModel, m_recorder, progress, [this, &path](DataEvent& event) {
            event.setFlags(DataEvent::DeviceData | DataEvent::ParameterSet | DataEvent::ShowProgress);
            if (event.getDBPath().empty()) event.setDBPath(path);
            m_parameterSetTime = event.getParamDateTime();
            if (!m_fit.initFit(event))
                ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::initFit", "Datenbank nicht erreichbar: " + path);
        });
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, fn);
        result = refused;
    }
    window.reset();
    goAhead.reset();
    if (m_progressDisplay) m_progressDisplay->setRange(100, 0);  // the import set its own
    if (result == errorCode(ImportError::DatabaseBusy)) m_dbLockFailed = true;
    setImportActivity(false);
    setBusy(false);
    return result;
}

void ZynVeqtalerProzessor::startFmBlock(const std::string& announcement) {
    if (!m_fmReceiver) m_fmReceiver = std::make_unique<CFMReceiver>();
    m_fmReceiver->startReceive(announcement, 32);
}

void ZynVeqtalerProzessor::addFmLine(const std::string& line) {
    if (m_fmReceiver) m_fmReceiver->addLine(line);
}

void ZynVeqtalerProzessor::endFmBlock() {
    if (!m_fmReceiver) return;
    m_fmData = m_fmReceiver->takeData();
    m_fmHeaderValue = m_fmReceiver->getHeaderValue();
}

void ZynVeqtalerProzessor::calcFM() {
    if (m_fmData.empty()) return;
    AnalyserFit::Measurement m;
    for (int i = 0; i < 8; ++i) {
        m.fSignals[i] = m_measurement.fValues[i];
        m.transmission[i] = m_measurement.transmissionValues[i];
    }
    m.fmData = std::move(m_fmData);
    m_fmData.clear();
    m.fmHeaderValue = m_fmHeaderValue;
    m.fmIntegrationMs = m_measurement.fmIntegration;
    const std::string line = m_fit.calcFM(m, {}, 0);
    for (int i = 0; i < 8; ++i) m_measurement.fValues[i] = m.fSignals[i];
    if (!line.empty()) record(line);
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
    // The calculators go on only while the application's go-ahead flag is set.
    bool ok = false;
    {
        ImportTransferFlag goAhead;
        ok = m_env.import ? m_env.import(dataLine, now(), request) : importIntoDocument(dataLine, now(), request);
    }
    m_resultLines.clear();
    return ok;
}

bool ZynVeqtalerProzessor::importIntoDocument(const std::string& dataLine, double time, ParamSet& request) {
    if (!attachImportModel()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::calcResults",
                "Veqtal-Messung konnten wegen unvollständiger Bearbeitungsinformationen nicht weiter bearbeitet werden.");
        return false;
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
    m_commentList.removeUndefinedFields();
    NamedValueList comments;
    for (const KommentarFeld& field : m_commentList.getFields()) comments.emplace_back(field.name, field.value);
    const bool stored = vqimport::importMeasurement(*m_importModel, m_recorder, analyser, dataLine, time, request,
                                                    m_env.vqSettings, comments, m_parameterSetTime);
    if (stored) m_commentList.removeUnflaggedFields();
    // The commit gave up the reservation the busy process holds.
    if (m_busy) m_dbLockFailed = !m_importModel->lockDB();
    return stored;
}
