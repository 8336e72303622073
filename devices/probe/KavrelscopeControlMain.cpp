/*
 * Runs the probe's working page on two paths that share one link: a repeating timer tick and the
 * user's commands. Each tick takes or lends the link, moves the device cycle one step, then
 * attaches the import model and refreshes the window. Commands go through runCommand, which takes
 * the link first and puts the cycle back to Start when a line breaks; several of them only set the
 * cycle's state and leave the work to later ticks. While measuring, arriving bytes are also read
 * between ticks. The cycle's state decides what counts as measuring, so a measurement has to be
 * stopped before that state is reset.
 */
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

// Members are built in the order of their declaration in the class, not of this list. m_transfers
// and m_view keep the status of m_cycle and use m_models, m_run and m_settings, so those must stay
// declared before them.
CKavrelscopeControlMain::CKavrelscopeControlMain(ProbePageParts parts, CZynOnlineDeviceObserverInterface* observer,
                                                 TickSource tick)
    : m_link(parts.link),
      m_recorder(parts.recorder),
      m_start(parts.start),
      m_searchPort(std::move(parts.searchPort)),
      m_postToMainWindow(std::move(parts.postToMainWindow)),
      m_fellSilent(std::move(parts.fellSilent)),
      m_observer(observer),
      m_tick(tick ? tick : &platform::tickCount),
      m_cycle(std::make_unique<ProbeCycle>(parts.link, static_cast<ProbeCycleOwner&>(*this), observer)),
      m_importer(std::make_unique<CKVFDeviceImporter>()),
      m_models(*this),
      m_run(parts.link, parts.recorder, m_tick),
      m_transfers({*this, *this, parts.link, parts.recorder, *m_importer, m_models, m_run, m_settings, m_cycle->status()}),
      m_view({*this, parts.link, parts.recorder, m_models, m_run, m_settings, m_cycle->status()}) {
    m_recorder.setSession(this);
    m_recorder.setFamily(this);
    m_link.setArrivalHandler([this] { onArrival(); });
    m_cycle->restartCountdown(m_tick());
}

// The callbacks into this page are cut first: the arrival handler, the timer, then the queued
// commands. The recorder lets go of the page last, because endRepeats still needs it as family and
// session.
CKavrelscopeControlMain::~CKavrelscopeControlMain() {
    m_link.setArrivalHandler({});
    m_polling.stop();
    // Qt drops calls still queued for a destroyed object, so no command posted by later can run on
    // a page that is going away.
    m_context.reset();
    // A damaged line still owed is set aside with its time while the page's parts are there.
    m_run.endRepeats();
    m_recorder.setFamily(nullptr);
    m_recorder.setSession(nullptr);
}

// --- start-up and controls ------------------------------------------------------------------

void CKavrelscopeControlMain::initialize() {
    m_view.refreshPortList();
    std::string com = m_settings.savedPort();
    if (!com.empty()) {
        m_view.setChosenPort(com);
        // m_context does not exist yet, so later runs connectDevice at once, and the attempt is
        // over before the timer starts. Creating the context earlier would turn this into a queued
        // call.
        later([this] { connectDevice(); });
    }
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void CKavrelscopeControlMain::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

void CKavrelscopeControlMain::onActivated() {
    m_inactive = false;
    m_startNotice.clear();
    (void)m_link.addClient(this);
}

// A busy page keeps the link here; onTimer lends it on the first tick that finds the work done.
void CKavrelscopeControlMain::onDeactivated() {
    m_inactive = true;
    if (!isBusy()) lendLink();
}

// Asking to be client first shows whether the link is this page's to give up. If addClient
// refuses, neither the link nor m_linkLent is touched.
void CKavrelscopeControlMain::lendLink() {
    if (!m_link.addClient(this)) return;
    m_link.removeClient(this);
    // Tells the next tick that holds the link to let the cycle ask again, since another page may
    // have used the line meanwhile.
    m_linkLent = true;
}

void CKavrelscopeControlMain::choosePort(const std::string& port) {
    m_view.setChosenPort(port);
    OnPortChanged();
}

void CKavrelscopeControlMain::OnPortChanged() {
    // The count belongs to the probe on the former port, so it is cleared before the new
    // connection is tried.
    m_cycle->status().datasets = 0;
    connectDevice();
}

// Queues the action on m_context so that it runs from the event loop, outside the caller's stack.
// Without a context it runs immediately, so a caller can't rely on the delay before initialize has
// finished.
void CKavrelscopeControlMain::later(std::function<void()> action) {
    if (!m_context) {
        runCommand(action);
        return;
    }
    QMetaObject::invokeMethod(m_context.get(), [this, action = std::move(action)] { runCommand(action); },
                              Qt::QueuedConnection);
}

void CKavrelscopeControlMain::runCommand(const std::function<void()>& action) {
    // The page's commands talk to the probe: it takes the line when nobody holds it.
    (void)m_link.addClient(this);
    try {
        action();
    } catch (const YXOLiteException&) {
        // Logged by the thrower; the page goes back to its cycle.
        m_cycle->setState(Start);
    }
    update();
}

// Button actions are collected first and run together through runCommand. Ids not listed fall to
// the check boxes, whose toggle gives the result: false for an unknown id.
bool CKavrelscopeControlMain::onCommand(int id) {
    std::function<void()> action;
    switch (id) {
        case TestConnection: action = [this] { connectDevice(); }; break;
        case ReadParams: action = [this] { m_transfers.readParams(); }; break;
        case ReadParamsAndData: action = [this] { m_transfers.readParamsAndData(); }; break;
        // Only the state changes here; the cycle does the work on a later tick that holds the
        // link.
        case SyncClock: action = [this] { m_cycle->setState(SetClock); }; break;
        case StopMeasurementCmd:
        case AccStop: action = [this] { OnStopMeasurement(); }; break;
        case StartMeasurementCmd:
        case AccStart: action = [this] { OnStartMeasurement(); }; break;
        case ClosePanel:
            action = [this] { (void)(m_postToMainWindow && m_postToMainWindow(CKavrelscopeControl::kPostHideWindow)); };
            break;
        case EditParams: action = [this] { m_transfers.editParams(); }; break;
        case SearchDevice: action = [this] { searchDeviceNow(); }; break;
        case Airpressure: action = [this] { m_transfers.airpressure(); }; break;
        case DeleteData: action = [this] { m_transfers.deleteData(); }; break;
        case DeleteKvfFiles: action = [this] { OnDelKVF(); }; break;
        case ParamUtility: action = [this] { m_transfers.paramUtility(); }; break;
        case ParaDumpReceive: action = [this] { m_transfers.paraDumpReceive(); }; break;
        case ParaDumpSend: action = [this] { m_transfers.paraDumpSend(); }; break;
        default:
            (void)m_link.addClient(this);
            return toggleCheckBox(id);
    }
    runCommand(action);
    return true;
}

void CKavrelscopeControlMain::searchDevice() {
    runCommand([this] { searchDeviceNow(); });
}

void CKavrelscopeControlMain::startMeasurementLater() {
    later([this] { OnStartMeasurement(); });
}

void CKavrelscopeControlMain::airpressureLater() {
    later([this] { m_transfers.airpressure(); });
}

void CKavrelscopeControlMain::importDataLater() {
    later([this] { m_transfers.readParamsAndData(); });
}

void CKavrelscopeControlMain::editParametersLater() {
    later([this] { m_transfers.editParams(); });
}

// Called by the cycle, so the message box is queued: a modal box opened directly would hold up the
// cycle's step until the user answers.
void CKavrelscopeControlMain::kvfFilesDeleted(bool deleted) {
    later([deleted] {
        if (deleted) {
            platform::showMessage(instrumentText(33572), platform::MessageIcon::Information);
        } else {
            platform::showMessage(instrumentText(33573), platform::MessageIcon::Warning);
        }
    });
}

bool CKavrelscopeControlMain::isCheckBoxSet(int id) const {
    switch (id) {
        case AllData: return m_settings.allData();
        case AirpressureFromFirstData: return m_settings.airpressureFromFirstData();
        case CommentOnStart: return m_settings.commentOnStart();
        default: return false;
    }
}

// Toggles only on a real difference, so setting a box to the value it already has neither saves
// nor sends anything.
void CKavrelscopeControlMain::setCheckBox(int id, bool on) {
    if (isCheckBoxSet(id) != on) (void)toggleCheckBox(id);
}

bool CKavrelscopeControlMain::toggleCheckBox(int id) {
    switch (id) {
        case AllData: m_settings.setAllData(!m_settings.allData()); break;
        case AirpressureFromFirstData:
            // The setting is changed before its handler runs, because the handler reads the new
            // value from the settings to send it.
            m_settings.setAirpressureFromFirstData(!m_settings.airpressureFromFirstData());
            OnAirpressureFromFirstData();
            break;
        case CommentOnStart: m_settings.setCommentOnStart(!m_settings.commentOnStart()); break;
        default: return false;
    }
    update();
    return true;
}

bool CKavrelscopeControlMain::isConnected() const {
    return m_link.isConnected();
}

// Without a connection the page is never busy. With one, a probe that is not yet ready counts as
// busy just as a locked import model does, which also keeps the link from being lent.
bool CKavrelscopeControlMain::isBusy() const {
    if (!isConnected()) return false;
    return m_models.isLocked() || !status().deviceReady;
}

void CKavrelscopeControlMain::update() {
    if (m_client) m_client->updateFromModel();
}

// --- the link --------------------------------------------------------------------------------

bool CKavrelscopeControlMain::holdsLink() { return m_link.poll(this); }

void CKavrelscopeControlMain::lostConnection() {
    m_cycle->setState(Start);
    m_cycle->status().deviceReady = false;
    m_link.restartIdentification();
}

void CKavrelscopeControlMain::onLineLost() {
    // This has to come before the state is set to Start, after which isMeasuring would be false.
    // The false argument marks an end the user did not ask for.
    if (isMeasuring()) OnStopMeasurement(false);
    m_cycle->setState(Start);
    m_cycle->status().deviceReady = false;
    update();
}

// Opens the port and blocks until the probe is identified or the wait is over. A port that can't
// be opened ends the method early and leaves the cycle's state alone; an empty port or a timeout
// still resets the cycle and refreshes the window.
void CKavrelscopeControlMain::connectDevice() {
    m_startAfterRead = false;
    bool start = false;
    std::string port = m_link.portFromConnectionText();
    if (port.empty()) port = m_view.chosenPort();
    if (!port.empty()) {
        // A whole connection text in "COM" is used as it stands, its name is the port.
        const std::string settings = port == "DEMO" ? CKavrelscopeControl::kDemoConnection : probecmd::connectionText(port);
        if (!m_link.open(settings)) {
            platform::showMessage(instrumentText(33357), platform::MessageIcon::Warning);
            return;
        }
        if (m_client) m_client->setWaitCursor(true);
        const std::uint32_t begin = m_tick();
        // With a begin of 10000 the loop gives up once the tick reads 12500.
        while (platform::ticksSince(begin, m_tick()) < kConnectWaitMs) {
            m_link.identifyStep();
            if (isConnected()) {
                (void)rememberPort(port);
                // The request from the main frame is used up by the first successful connection.
                // It starts a measurement at the end of this method and also leaves
                // m_startAfterRead for roundRead.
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
    // Runs last, so the start finds the cycle reset and the import model attached.
    if (start) OnStartMeasurement();
}

void CKavrelscopeControlMain::searchDeviceNow() {
    std::string port = m_searchPort ? m_searchPort() : std::string();
    if (!port.empty()) {
        m_view.setChosenPort(port);
        (void)rememberPort(port);
    }
    if (isConnected()) m_cycle->status().deviceReady = true;
    (void)m_link.addClient(this);
}

// Called after each tick, so it returns early when there is no connection or the models already
// follow the recorder's database. A change of database during a measurement or transfer is picked
// up by a later call.
void CKavrelscopeControlMain::attachImportModel() {
    const std::string path = m_recorder.databasePath();
    if (!isConnected() || m_models.follows(path)) return;
    if (isMeasuring() || m_models.isLocked()) return;  // the running transfer keeps its model
    m_models.follow(path, m_settings.file());
}

bool CKavrelscopeControlMain::ping() {
    const probecmd::Command hello = probecmd::hello();
    sendCommand(hello.line, 13);
    // Each read waits up to 10 ms, so a silent probe is given up after about 100 x 10 ms, one
    // second. Only a line equal to the whole prefix counts; other lines are skipped.
    for (int i = 0; i < 100; ++i) {
        std::string line;
        readAnswer(line, false);
        if (line == hello.answerPrefix) return true;
    }
    return false;
}

// --- CLegacyConnectionAdapterInterface ---------------------------------------------------------

bool CKavrelscopeControlMain::query(const std::string& command, const std::string& prefix, std::string& answer,
                                    std::uint32_t budgetMs, bool decimalComma) {
    // Returns false at once if the page does not hold the link or the send fails; answer is then
    // left as it was, as it also is when no line matches.
    if (!holdsLink() || !m_link.send(command, 10)) return false;
    bool found = false;
    m_link.readLines(budgetMs, [&](std::string& line, std::uint32_t&) {
        // The change comes before the prefix test and affects every dot: "T1.5" becomes "T1,5".
        // With decimalComma a prefix must therefore contain no dot.
        if (decimalComma) std::replace(line.begin(), line.end(), '.', ',');
        if (!line.starts_with(prefix)) return true;
        answer = line;
        found = true;
        return false;
    });
    return found;
}

// Takes the first line that comes within 10 ms. Without the link or a line, the caller's string
// stays unchanged, so it should be empty beforehand if silence has to be recognised.
void CKavrelscopeControlMain::readAnswer(std::string& line, bool decimalComma) {
    if (!holdsLink()) return;
    m_link.readLines(10, [&](std::string& l, std::uint32_t&) {
        if (decimalComma) std::replace(l.begin(), l.end(), '.', ',');
        line = l;
        return false;
    });
}

// The terminator argument is ignored and 10 is passed to the link. Without the link the command is
// dropped silently.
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
        else if (!isBusy())
            lendLink();
        if (holdsLink()) {
            if (m_linkLent) m_cycle->askAgain();
            m_linkLent = false;
            m_cycle->countDown(now);
            m_cycle->step();
        } else {
            // Time spent without the link must not count towards the cycle's countdown, so it
            // begins anew on each such tick.
            m_cycle->restartCountdown(now);
        }
    } catch (const YXOLiteException&) {
        // A broken line or a garbled answer; logged by the thrower.
        if (!m_link.handleLoss()) {
            // Stopping comes before lostConnection, which sets the state to Start and would hide
            // the running measurement. When handleLoss returns true, neither happens and the cycle
            // keeps its state.
            if (isMeasuring()) OnStopMeasurement(false);
            lostConnection();
        }
    }
    attachImportModel();
    update();
    watchArrivals();
}

void CKavrelscopeControlMain::onArrival() {
    bool read = false;
    (void)m_polling.runBetweenTicks([&] {
        // Outside a measurement, or when another client has the link, the bytes are left alone,
        // since they may be the answer to someone else's command.
        if (getState() != Measuring || !m_link.isConnected() || m_link.client() != this) return;
        read = true;
        try {
            takeLines(true);
        } catch (const YXOLiteException&) {
            // As on the tick: a broken line, logged by the thrower.
            if (!m_link.handleLoss()) {
                if (isMeasuring()) OnStopMeasurement(false);
                lostConnection();
            }
        }
    });
    // What was not read here (inside a tick, or not measuring) the next tick reads, and its end
    // watches again.
    if (read) watchArrivals();
}

// Passing false outside Measuring switches the watch off, so it has to be called again after
// anything that may have changed the state.
void CKavrelscopeControlMain::watchArrivals() { m_link.watchArrivals(getState() == Measuring); }

void CKavrelscopeControlMain::roundRead() {
    if (m_startAfterRead) {
        // Cleared before the start is queued, so one request gives one start however many rounds
        // follow.
        m_startAfterRead = false;
        startMeasurementLater();
    }
}

void CKavrelscopeControlMain::OnDelKVF() {
    if (platform::showMessage(instrumentText(33571), platform::MessageIcon::Question, platform::MessageButtons::YesNo) ==
        platform::MessageAnswer::Yes) {
        // The deletion runs in the cycle, and its result comes back through kvfFilesDeleted.
        m_cycle->setState(DeleteKvf);
    }
}

// The measurement: KavrelscopeControlMeasurement.cpp with ProbeMeasurementRun; the parameters,
// dumps and stored data: ProbeTransfers; the settings file: ProbeSettings.

void CKavrelscopeControlMain::OnAirpressureFromFirstData() {
    // Without a connection or the link the option is changed in the settings only and nothing is
    // sent to the probe.
    if (isConnected() && holdsLink()) {
        const bool on = m_settings.airpressureFromFirstData();
        (void)m_link.send(probecmd::writeParameter(probecmd::AirPressureFromFirstData, std::int64_t{on ? 1 : 0}).line, 0);
    }
}
