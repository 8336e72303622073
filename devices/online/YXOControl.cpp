/*
 * Connects the main window's requests and a periodic timer to one analyser line that several users
 * share. The step decides who has the line: when idle the identification may ping, at the modal
 * step a dialog or transfer has it, and above that the cycle runs. A start may ask for comments
 * and import parameters before it begins the cycle. A lost line stops the run and marks the
 * parameters for a new import; once the analyser is identified again, a continuous run can resume.
 */
#include "devices/online/YXOControl.h"

#include <QTimer>
#include <algorithm>

#include "DBCommon/DataTable.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/Connection.h"
#include "comm/DemoConnection.h"
#include "devices/online/CleaningDevice.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineDemoConnection.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlineTexts.h"
#include "devices/online/YXOControlRoles.h"
#include "devices/frame/TextResultSettingsFile.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/LinkParameterSets.h"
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

namespace {

constexpr int kOptionComment = OnlinePage::kOptionComment, kOptionActivity = OnlinePage::kOptionActivity,
              kOptionContinuous = OnlinePage::kOptionContinuous, kOptionFmDump = OnlinePage::kOptionFmDump;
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

// Member order matters: the page takes the session, and the cycle takes the page and the
// identification, so the declarations in the class must keep that order. The lambdas handed to the
// base capture this before the members exist; the base must store them and not call them while it
// is being constructed.
YXOControl::YXOControl(const DeviceControlContext& context, const WindowFactory& makeWindow)
    : DeviceControlCore(context,
                        {.connection =
                             [this](const std::string& text, RS232Connection*& serial) {
                                 return onlineConnection(text, serial, m_configuredType, tickSource(), m_demoPaceClock);
                             },
                         // The connected check pings the analyser instead.
                         .silenceCheck = false,
                         .logName = "YXOControl",
                         // The search opens each port and asks isConnected; the control keeps the line.
                         .takesClients = false,
                         .reported =
                             [this] {
                                 if (m_client) m_client->stateChanged();
                             }}),
      m_configuredType(context.unitType),
      m_session([this] { return m_page.sessionName(); }),
      m_identification(&identifyWith(std::make_unique<OnlineIdentification>(link(), tickSource(), [this] { identified(); }))),
      m_page({link(), recorder(), m_session, context.activeDevice}),
      m_cycle({link(), recorder(), m_page, *m_identification, [this] { return ioManager(); },
               [this] { return activeDevice() ? activeDevice()->getProgressDisplay() : nullptr; },
               [this](int command) { return postToMainWindow(command); }, [this] { startMeasurement(1); }, tickSource()},
              context.unitType) {
    // A piston still travelling when a run stopped answers while the analyser is idle.
    auto cleaning = std::make_unique<CleaningUnit>();
    m_cleaning = cleaning.get();
    roles().auxiliaryUnits = std::move(cleaning);
    roles().parameters = std::make_unique<Parameters>(*this);
    roles().parameterSets = std::make_unique<LinkParameterSets>(
        link(), [&identification = *m_identification] { return &identification.identity().parameterSetNames; },
        [](const std::string& name) { return onlinecmd::selectParameterSet(name); });
    roles().calibrations = std::make_unique<Calibrations>(*this);
    roles().options = std::make_unique<Options>(m_page);
    roles().textResults = std::make_unique<SettingsFileTextResults>([this] { return m_page.settings(); },
                                                                    SettingsFileTextResults::Rules{.ageAtLeastZero = true});

    // Lines the identification passes on go to the cleaning unit, and only while it waits for an
    // answer; at other times they are dropped here.
    m_identification->setOtherLines([this](const std::string& line) {
        CCleaningDevice* unit = cleaningDevice();
        if (unit && unit->isPending()) (void)unit->takeAnswer(line);
    });
    link().setConnectedCheck([this] { connectedCheck(); });
    recorder().setSession(&m_session);

    m_comPort = m_page.storedPort();
    // The three online analysers share one output configuration.
    if (CIOManagerInterface* io = ioManager()) (void)io->setUnitType("yxo");
    if (context.parent && makeWindow) {
        Window window = makeWindow(context.parent, *this);
        setWindow(std::move(window.window));
        setClient(window.client);
    }
    // Receiver of the deferred open below: Qt drops the queued call when this object is destroyed,
    // so the captured this is not used after the destructor has reset it.
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(100, [this] { onTimer(); });
    const std::string port = m_comPort;
    QTimer::singleShot(0, m_context.get(), [this, port] {
        if (!port.empty() && link().connectionText().empty()) (void)open(port.find("name:") == 0 ? port : onlinecmd::connectionText(port));
    });
    takeOnlineDocument(context);
}

// The order is essential: the timer and the deferred open go first, so neither can run into a
// half-dismantled control. The pump is switched off while the link can still send. The client is
// forgotten before the window it belongs to is destroyed, and the cycle drops its cleaning unit
// before that role is reset.
YXOControl::~YXOControl() {
    m_polling.stop();
    m_context.reset();
    if (link().connection()) (void)link().send(onlinecmd::kPumpOff);
    leaveMainFrame();
    setClient(nullptr);
    setWindow(nullptr);
    link().detach();
    m_cycle.setCleaningUnit(nullptr);
    m_cleaning->reset();
    m_page.unbind();
}

// Control and cycle each keep the pointer without owning it; setting both here, null included,
// keeps either from calling a client that is gone.
void YXOControl::setClient(COnlineControlClientInterface* client) {
    m_client = client;
    m_cycle.setClient(client);
}

CIOManagerInterface* YXOControl::ioManager() const {
    return activeDevice() ? activeDevice()->getIOManager() : nullptr;
}

// --- the link ------------------------------------------------------------------------------------

void YXOControl::activateMainFrameIfHidden() {
    // A hidden control window that still holds the activation hands it back to the main window,
    // and the application's own focus follows at once.
    if (window()) window()->handActivationToMainWindow(true);
}

void YXOControl::onTimer() {
    activateMainFrameIfHidden();
    const int before = link().state();
    (void)link().poll(nullptr);
    m_page.bindDocument();
    if (CIOManagerInterface* io = ioManager()) io->updateWatchdog(m_cycle.isStopped());
    if (m_client && link().state() != before) m_client->stateChanged();
}

// Splits on the step. Below Modal the cycle may first restart a run that ended on a valve failure;
// that takes the turn, and the identification does nothing. From Modal on the identification is
// held instead, because a ping's answer would mix with the answers the current user of the line
// waits for.
void YXOControl::connectedCheck() {
    const OnlineStep step = m_cycle.step();
    // At the modal step the status is left alone, so the import text that doYXOParamImport showed
    // before switching to Modal is not overwritten.
    if (step != OnlineStep::Modal) m_cycle.showStepStatus(step);
    if (step == OnlineStep::Modal) {  // a test or transfer has the line
        m_identification->hold();
        return;
    }
    if (step > OnlineStep::Modal) {  // the measurement has the line; its steps time out
        m_identification->hold();
        m_cycle.tick();
        return;
    }
    if (m_cycle.restartAfterValveFailure()) return;
    m_identification->connectedStep();
    if (!link().isConnected() && m_client) m_client->stateChanged();
}

void YXOControl::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

void YXOControl::onOpened(const std::string&, bool opened) {
    m_comPort = opened ? link().portName() : std::string();
    // Made on the first call, even after a failed opening, and then reused: the device sits on the
    // link, not on one connection.
    if (!m_cleaning->device()) m_cycle.setCleaningUnit(&m_cleaning->make(link(), tickSource()));
    if (m_client) m_client->stateChanged();
}

void YXOControl::endMeasurementForSearch() {
    if (isBusy()) stopMeasurement();
}

void YXOControl::setComPort(const std::string& port) { m_page.storePort(port); }

void YXOControl::identified() {
    const std::string name = link().unitName();
    ZYN_LOG(LoggerInterface::STD, "YXOControl::identified", "device identified: " + name);
    // The same analyser found again after a silence keeps the parameters imported for it.
    if (name != m_namedUnit) m_page.setParamImportPending(true);
    // Overwritten only after the comparison; otherwise a newly connected analyser would look like
    // the known one and its parameters would not be marked for import.
    m_namedUnit = name;
    if (link().unitType() == "brund") m_page.options().channelCount = 2;
    link().report(CConnectionState::Connected, link().unitType(), name);
    storeUnit(link().unitType(), name);
    if (observer()) {
        observer()->onDeviceMessage(0, link().unitType(), name);
        // The name of the analyser's active parameter set, in brackets after the device text.
        DeviceInfo info(&m_identification->identity().activeSetName);
        observer()->onDeviceInfo(&info);
    }
    if (m_client) m_client->stateChanged();
    // Back after a lost line: the continuous run it ended starts again, its parameters imported first.
    if (int type = -1; takeResume(type)) m_cycle.restartAfterLineLoss();
}

void YXOControl::onLineLost() {
    // Only a continuous run starts again when the analyser is back (a single or batch
    // measurement and a manual run are over with the line).
    if (!m_cycle.isContinuousRun()) forgetResume();
    // Stops the cycle directly: stopMeasurement would also forget the resume, which a continuous
    // run still needs when the line returns. The question about a continuous run is asked before
    // the cycle is stopped.
    if (isBusy()) m_cycle.stop();
    m_page.setParamImportPending(true);
}

// --- measurement ----------------------------------------------------------------------------------

void YXOControl::stopMeasurement() {
    // Stopped while the line is away: the run is not started again when it is back.
    forgetResume();
    m_cycle.stop();
}

// Returns 0, kNoImport when a check at the top refuses, or the code importParameters gave. The
// import step is shown first, then replaced by Modal for the transfer itself. Success and failure
// codes alike pass through endModal, so the caller finds the control idle again.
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
    m_cycle.setStep(OnlineStep::ParamImport);
    m_cycle.showStepStatus(OnlineStep::ParamImport);
    if (m_client) m_client->stateChanged();
    int result = 0;
    {
        // The connected check's pings would take the answers of the transfer.
        m_cycle.setStep(OnlineStep::Modal);
        // The window lives until the end of this block, so it is gone before endModal tells the
        // client of the idle step. It may be null; the import then gets no progress display.
        const auto window = openTransferWindow(false);
        result = m_page.importParameters(*model, window ? window->display() : nullptr, [this](DataEvent& event) {
            try {
                (void)m_cycle.initFit(event);
            } catch (const YXOLiteException&) {
                // logged by the thrower; the event goes on
            }
        });
        m_cycle.setStep(OnlineStep::ParamImport);
    }
    endModal();
    return result;
}

void YXOControl::endModal() {
    // A transfer that held the event loop leaves no silence behind it: the pings start afresh.
    m_identification->hold();
    m_cycle.setStep(OnlineStep::Idle);
    if (m_client) m_client->stateChanged();
}

// Returns without a message when the line is held, no connection exists or no database path is
// set; a busy database and a failed import show one. Kind 1 may search for the analyser, so the
// connection is tested again afterwards. Kind 2 neither searches nor asks for comments.
void YXOControl::startMeasurement(int kind) {
    ReentryGuard::Scope scope(m_startGuard);
    if (!scope) return;
    if (holdsLine() || !link().connection()) return;
    if (recorder().databasePath().empty()) return;
    if (!isConnected(-1) && kind == 1 && activeDevice()) (void)activeDevice()->searchComPort();
    if (!isConnected(-1)) return;
    m_page.bindDocument();
    const bool commentEntry = m_page.options().commentOnMeasurementStart && kind != 2;
    // The comment entry reads the catalogues, the parameter import writes: a file another
    // program holds says so at once.
    if ((commentEntry || m_page.isParamImportPending()) && databaseHeldAtStart(recorder().databasePath())) {
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::startMeasurement", "database busy, the measurement does not start");
        platform::showMessage(errorText(errorCode(ImportError::DatabaseBusy)), platform::MessageIcon::Warning);
        return;
    }
    std::vector<CommentEntry>& comments = recorder().comments();
    comments.clear();
    if (commentEntry) {
        DBConnection* database = m_page.importModel() ? m_page.importModel()->getConnection() : nullptr;
        // A cancelled dialog may have filled the list already, so it is emptied again. A missing
        // database or client also ends the start, since the comments that were asked for cannot be
        // entered.
        if (!database || !m_client || !m_client->runCommentDialog(database, comments)) {
            comments.clear();
            m_cycle.setStep(OnlineStep::Idle);
            return;
        }
    }
    if (m_page.isParamImportPending()) {
        // The imported set carries the brightness the analyser is set back to.
        m_page.restoreF0Brightness(m_identification->identity());
        // A failure leaves the pending flag set, so the next start imports again; the flag is
        // cleared only after code 0, and the cycle does not begin without it.
        const int code = doYXOParamImport(m_page.importModel());
        if (code != 0) {
            platform::showMessage(errorText(code), platform::MessageIcon::Error);
            ZYN_LOG(LoggerInterface::WARN, "YXOControl::startMeasurement",
                    "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten.");
            return;
        }
        m_page.setParamImportPending(false);
    }
    (void)m_page.readExternalParameters();
    m_cycle.begin();
}

void YXOControl::startMeasurementWith(const MeasurementStartRequest& request) {
    if (holdsLine()) return;
    switch (request.kind) {
        case 1:
            // Set before the start, so the cycle already knows of the batch when begin runs; the
            // two options follow once startMeasurement has returned.
            m_cycle.setBatchStart(true);
            startMeasurement(1);
            m_cycle.batchStarted(request.firstOption, request.secondOption);
            break;
        case 2: m_cycle.beginManualCleaning(); break;
        case 3: m_cycle.beginManualPumping(request.index); break;
        default: break;
    }
    if (m_client) m_client->stateChanged();
}

CCleaningDevice* YXOControl::cleaningDevice() const { return m_cleaning->device(); }

bool YXOControl::hasFeature(int feature) { return feature == 1 && m_cycle.measuresTransmission(); }

// --- menus ----------------------------------------------------------------------------------------

void YXOControl::getDeviceActions(std::vector<DeviceActionItem>& items) {
    items.clear();
    const bool busy = isBusy();
    if (isConnected(-1)) {
        for (auto [command, textId] : {std::pair{kOptionComment, 33456u}, std::pair{kOptionActivity, 33460u},
                                       std::pair{kOptionContinuous, 33461u}, std::pair{kOptionFmDump, 33634u}}) {
            const int state = m_page.optionState(command);
            if (state < 0) continue;
            // A busy control keeps the entry but gives it command 0. Otherwise an option that is
            // on carries 0x10000 on top of its command: 2228 would become 67764, and
            // performDeviceAction masks the bit off to get 2228 back.
            items.push_back({onlineText(textId), busy ? 0 : command | (state ? 0x10000 : 0), true});
        }
        items.push_back({onlineText(33565), busy ? 0 : kParamUtility});
    } else {
        items.push_back({onlineText(kDemoMode), kDemoMode});
    }
    const OnlineIdentity& id = m_identification->identity();
    // The cleaning entry waits until the features are known, since the bit means nothing before;
    // the pump entry depends on the page's options alone. Neither asks for a live connection here.
    if (id.featuresKnown && (id.features & onlinecmd::CleaningUnit)) items.push_back({onlineText(33559), busy ? 0 : kTestCleaning});
    if (m_page.options().hasPump) items.push_back({onlineText(33560), busy ? 0 : kTestPump});
    if (CIOManagerInterface* io = ioManager()) {
        if (io->getAOutCount() > 0) items.push_back({onlineText(kStrAnalogOutputs), kIOConfigAOut});
        if (io->getDOutCount() > 0) items.push_back({onlineText(kStrRelayOutputs), kIOConfigDOut});
    }
}

// For the demo mode and the tests, true means only that the command was taken, not that it
// succeeded. False also covers unknown commands and those refused because the line is held. The
// order of the checks matters: demo mode and the output sheets must be handled before holdsLine
// can refuse them.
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
        case kOptionFmDump: return m_page.toggleOption(command);
        case kParamUtility:
        case kReceiveParameters:
        case kSendParameters: onParamUtilityCommand(command); return true;
        case kTestCleaning: {
            // Modal keeps the connected check from pinging while the dialog runs, since the
            // cleaning unit's answers come over the same line.
            m_cycle.setStep(OnlineStep::Modal);
            if (m_client) m_client->runCleaningTest(cleaningDevice());
            endModal();
            const int status = cleaningDevice() ? cleaningDevice()->getStatus() : 1;
            (void)m_cycle.reportCleaningStatus(status);
            return true;
        }
        case kTestPump: {
            // Lives on the stack for the length of the dialog, so the client must not keep the
            // pointer. With no connection it gets a null link.
            CPumpDevice pump(link().connection() ? &link() : nullptr, tickSource());
            if (m_client) m_client->runPumpTest(&pump);
            return true;
        }
        default: return false;
    }
}
