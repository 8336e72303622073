/*
 * Turns the client's instructions into step objects and advances the current one on each
 * nextStep() call. "Connect" opens the link and starts an identification step; "StartMeasurement"
 * first checks the database file, follows the document, completes the settings and imports the
 * analyser's parameters when needed, and only then starts a measurement step. These paths share
 * the step state and the document's busy flag: an instruction is taken only in state Ready, and
 * import and measurement both set the flag. A lost line ends a running measurement and arms one
 * new identification for its return. calcResults() turns the collected result lines into one
 * stored measurement.
 */
#include "tox/process/ZynVeqtalerProzessor.h"

#include <optional>

#include "DBCommon/Logger.h"
#include "comm/Connection.h"
#include "devices/frame/DeviceInfo.h"
#include "devices/kit/AnalyserExternalParameters.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/TransferWindow.h"
#include "model/ImportError.h"
#include "model/ZynModelSessionHandler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"
#include "services/NLSHelper.h"
#include "services/ZynDeviceSetting.h"
#include "tox/planner/DocumentConnection.h"
#include "tox/process/VeqtalerAblauf.h"
#include "tox/process/VqDemoAnalyser.h"

namespace {

// The caller owns the returned connection; serial and demo only point into it and are valid no
// longer than it lives. Both are cleared first, so after a call exactly one is set and a pointer
// from an earlier connection does not linger. The match is a plain search:
// "name:DEMO;baudrate:19200" gives the simulated analyser, "name:COM3;baudrate:19200" a serial
// line.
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
    // The recorder owns this wrapper while the document stays shared. The forwards do not check
    // for null, so the process builds the wrapper only when a document was given.
    std::shared_ptr<COnlineDocumentInterface> m_document;
};

// Lets the one-argument constructor delegate; the other fields keep their defaults, so
// registerSession stays true.
ZynVeqtalerProzessor::Environment observedBy(CZynOnlineDeviceObserverInterface* observer) {
    ZynVeqtalerProzessor::Environment environment;
    environment.observer = observer;
    return environment;
}

}  // namespace

ZynVeqtalerProzessor::ZynVeqtalerProzessor(CZynOnlineDeviceObserverInterface* observer)
    : ZynVeqtalerProzessor(observedBy(observer)) {}

// Members are initialised in the order of their declaration in the header, not of this list:
// m_document may use m_recorder and m_mndSettings only because both are declared before it. The
// default connection factory writes m_demo, which is declared after m_link, so it must not run
// before construction has passed that member.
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
          }),
      m_mndSettings(m_env.mndSettings ? m_env.mndSettings : ZynDeviceSetting::getInstance()),
      m_toxParameters(m_env.vqSettings, m_env.editParameters, [this] { return now(); }),
      m_data([this] { return now(); }),
      m_document({m_env.databasePath, m_env.document, m_mndSettings, m_env.vqSettings}, m_recorder) {
    // The parts hold lambdas that read m_env.now at each call, not a copy of it, so a default set
    // this late still reaches them.
    if (!m_env.now) m_env.now = localOleNow;
    m_link.setLossHandler([this] { onLineLost(); });
    // After a lost line came back, the analyser is identified again.
    m_link.setIdentification([this] { identifyAfterReturn(); }, [] {});
    m_recorder.setSession(this);
    if (m_env.document) m_recorder.setDocument(std::make_unique<SharedDocument>(m_env.document));
    // Registered last, when getSessionName() can already answer from a finished m_document.
    if (m_env.registerSession) registerSessionWithoutDocument(this, "ZynVeqtalerProzessor::ZynVeqtalerProzessor");
}

ZynVeqtalerProzessor::~ZynVeqtalerProzessor() {
    if (m_document.isBusy()) m_document.setBusy(false);
    if (m_env.registerSession) unregisterSessionWithoutDocument(this, "ZynVeqtalerProzessor::~ZynVeqtalerProzessor");
    if (m_env.observer) m_env.observer->onConnectionState(nullptr, 0, {}, {});
    m_currentStep.reset();
}

// The link is polled even without a step, so a lost line is noticed while idle. The step is looked
// at only after the poll, because identifyAfterReturn() may put a new one in place.
bool ZynVeqtalerProzessor::nextStep() {
    m_link.poll(nullptr);  // a lost line, its return
    if (!m_currentStep) return false;
    return m_currentStep->next();
}

// True says only that the instruction is known and was taken: connect() and startMeasurement()
// return nothing and tell their failures through reportState(). The display is taken over before
// the ready check, so a refusal with code 20 already has the new client's display. "GetParameter"
// while busy opens nothing and still returns true.
bool ZynVeqtalerProzessor::startProzess(const std::string& name, const ParamSet& params, ProcessClient* client) {
    m_report.takeDisplay(client);
    if (!isReady()) {
        reportState(ProzessState::Failed, 20);
        return false;
    }
    if (m_report.display()) m_report.display()->setRange(100, 0);
    m_report.begin(name, client);
    if (name == "Connect") {
        connect(params);
        return true;
    }
    if (name == "StartMeasurement") {
        startMeasurement(params);
        return true;
    }
    if (name == "GetParameter") {
        if (!isBusy()) m_toxParameters.edit();
        return true;
    }
    if (name == "StopMeasurement") return true;
    ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startProzess", "Unbekannte Prozessanweisung: " + name);
    return false;
}

CParameterManagerModel* ZynVeqtalerProzessor::openParameterModel() {
    if (isBusy()) return nullptr;
    return m_toxParameters.lend(getVeqtalDeviceName());
}

void ZynVeqtalerProzessor::stopProzess() {
    if (!m_currentStep) return;
    // The step gets its stop() call while it still exists; this method itself touches neither the
    // step state nor the busy flag.
    m_currentStep->stop();
    m_currentStep.reset();
}

bool ZynVeqtalerProzessor::open(const std::string& connectionText) {
    // An unchanged text keeps the link and the known identity; true here does not say that the
    // line is up.
    if (connectionText == m_link.connectionText()) return true;
    if (connectionText.empty()) {
        ZYN_LOG(LoggerInterface::STD, "ZynVeqtalerProzessor::open", "leerer COM-Port übergeben");
        return false;
    }
    m_stepState = Step::Ready;
    // getVeqtalDeviceName() and the document's unit type are derived from the identity, so the
    // previous analyser's values must not outlive its connection.
    m_identity.name.clear();
    m_identity.unitType.clear();
    m_identifyOnReturn = false;
    return m_link.open(connectionText);
}

void ZynVeqtalerProzessor::connect(const ParamSet& params) {
    if (!params.contains("con")) {
        reportState(ProzessState::Failed, 100);
        return;
    }
    // A "con" of "COM3" becomes "name:COM3;baudrate:19200". The "name:" prefix is also what
    // analyserConnection() searches for.
    const std::string text = "name:" + params.get("con", true).getAsString("") + ";baudrate:19200";
    if (!open(text)) {
        reportState(ProzessState::Failed, 200);
        return;
    }
    m_currentStep = std::make_unique<VeqtalerAblaufFindDeviceType>(*this, m_env.observer, m_env.ini);
    m_currentStep->start(params);
    m_report.state().setStatus(ProzessState::Running);
}

void ZynVeqtalerProzessor::identifyAfterReturn() {
    // The link reopened a returned line: identify the analyser again, once, without a client.
    if (m_link.connectionText().empty() || m_stepState != Step::Ready || !m_identifyOnReturn) return;
    // onLineLost() sets the flag and open() clears it, so a line opened by "Connect" is not
    // identified a second time. Cleared before the step starts, it allows one attempt for each
    // loss.
    m_identifyOnReturn = false;
    m_report.beginUnasked("Connect");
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
        m_data.clearResultLines();
        // reportState() passes isReady() on, so the state has to be Ready before this call.
        reportState(ProzessState::Failed, 10);
    }
}

bool ZynVeqtalerProzessor::measurementMayBegin() {
    // The start reads the comment fields and writes the parameter set: a file another program
    // holds is told as busy at once, and nothing begins.
    if (databaseHeldAtStart(m_document.path())) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startMeasurement", "database busy: " + m_document.path());
        reportState(ProzessState::Failed, errorCode(ImportError::DatabaseBusy));
        return false;
    }
    if (!refreshOnlineDocument()) {
        reportState(ProzessState::Failed, 500);
        return false;
    }
    // Must come before needsParamImport(): added defaults call for an import, which the check
    // below then sees.
    completeMeasuringSettings();
    if (!needsParamImport()) return true;
    const int result = doMNDParamImport();
    if (result != 0) {
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startMeasurement",
                "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten." + errorMessage(result));
        // A file taken since the look above is told as busy as well: nothing was measured.
        if (result == errorCode(ImportError::DatabaseBusy)) reportState(ProzessState::Failed, result);
        return false;
    }
    // Reached only after a successful import, so a failed one is tried again at the next start.
    clearParamImportFlag();
    return true;
}

void ZynVeqtalerProzessor::completeMeasuringSettings() {
    if (!m_mndSettings) return;
    ParamSet map = m_mndSettings->hasVarKeyDataMapParam(analyserparams::kExternalMap)
                       ? m_mndSettings->getVarKeyDataMapParam(analyserparams::kExternalMap)
                       : ParamSet();
    if (!analyserparams::complete(map)) return;
    m_mndSettings->setVarKeyDataMapParam(analyserparams::kExternalMap, map);
    // A failed save is only logged: the completed map is already set in memory, and the import is
    // required either way.
    if (!m_mndSettings->save())
        ZYN_LOG(LoggerInterface::WARN, "ZynVeqtalerProzessor::startMeasurement", "mnd.xml konnte nicht gespeichert werden.");
    m_document.requireParamImport();
}

void ZynVeqtalerProzessor::startMeasurement(const ParamSet& params) {
    static int guard = -1;
    // Keeps a nested call out, across all instances because the counter is static. The first call
    // raises it from -1 to 0 and goes on; a call inside it reaches 1, goes back to 0 and returns.
    // Leave brings it back to -1 on every way out below.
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
    if (!measurementMayBegin()) return;
    m_data.readSettings(m_mndSettings);
    // The simulated analyser is given what the task puts into its cuvette.
    if (m_demo && m_link.connection() == static_cast<CConnectionInterface*>(m_demo))
        m_demo->loadCuvette(params.get("measurementtype", true).getAsString(""));
    m_document.beginComments();
    // The old step goes before the data it may have worked on is restarted.
    m_currentStep.reset();
    m_data.restart();
    m_currentStep = std::make_unique<VeqtalerAblaufStartMeasurement>(*this);
    m_currentStep->start(params);
    m_report.state().setStatus(ProzessState::Running);
    // Set after start() has returned, so the next tick begins at Begin; from here on
    // startProzess() refuses instructions.
    m_stepState = Step::Begin;
    setBusy(true);
}

// Returns 0, the importer's code, or 100003 when a precondition fails before anything was changed.
// During the import the state is Import, and afterwards it becomes Ready whatever it was before,
// so call it only from Ready.
int ZynVeqtalerProzessor::doMNDParamImport() {
    const char* fn = "ZynVeqtalerProzessor::doMNDParamImport";
    const int refused = 100003;
    if (!m_document.canImportParameters()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "ungütiges Model übergeben.");
        return refused;
    }
    if (!isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es besteht zur Zeit keine gültige Verbindung zu Gerät.");
        return refused;
    }
    if (isBusy()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Gerät ist bereits beschäftigt und kann keinen weiteren Anfragen entgegenehmen");
        return refused;
    }
    setBusy(true);
    setImportActivity(true);
    m_report.showStep(20);
    // The transfer goes on only while the application's go-ahead flag is set.
    std::optional<ImportTransferFlag> goAhead(std::in_place);
    // The import shows its progress in a window of its own while it runs.
    std::unique_ptr<CTransferWindowInterface> window = m_env.progressWindow ? m_env.progressWindow() : nullptr;
    FortschrittsanzeigeInterface* display = m_report.display();
    const int result = m_document.importParameters(m_link, m_data.fit(), window ? window->display() : display);
    window.reset();
    // The optional lets the flag end here, before the process turns Ready again, and not at the
    // closing brace.
    goAhead.reset();
    if (display) display->setRange(100, 0);  // the import set its own
    if (result == errorCode(ImportError::DatabaseBusy)) m_document.setDbLockFailed();
    setImportActivity(false);
    setBusy(false);
    return result;
}

// The result lines are cleared whether or not the import succeeded, so a second call finds none
// and answers No. An import given in the environment yields only Yes or No; otherwise the
// document's own answer is passed through.
vqimport::Stored ZynVeqtalerProzessor::calcResults(ParamSet& request) {
    if (m_data.resultLines().empty()) return vqimport::Stored::No;
    const std::string dataLine = m_data.dataLine();
    // The calculators go on only while the application's go-ahead flag is set.
    vqimport::Stored stored = vqimport::Stored::No;
    {
        ImportTransferFlag goAhead;
        if (m_env.import)
            stored = m_env.import(dataLine, now(), request) ? vqimport::Stored::Yes : vqimport::Stored::No;
        else
            stored = m_document.importMeasurement(dataLine, now(), request, m_identity.name, m_identity.unitType);
    }
    m_data.clearResultLines();
    return stored;
}
