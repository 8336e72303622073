/*
 * Drives single measurements and series from a timer: each tick may poll the link and advance the
 * sequence, then refreshes the display, stores waiting records and handles a pending automatic
 * start. The sequence reports back through callbacks that feed the records and run onStopped.
 * startMeasurement passes its checks, the comment entry and the parameter import before it starts
 * the sequence and locks the database; onStopped or endAfterFailure releases that lock. While
 * another page is shown, the timer still refreshes but does not step, and that page calls runStep
 * instead.
 */
#include "devices/labanalyser/MNDMainPage.h"

#include <QObject>
#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/StartRequest.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/kit/DatabaseHold.h"
#include "devices/kit/InstrumentTexts.h"
#include "model/ImportError.h"
#include "model/ZynDBSessionManager.h"
#include "model/ZynImportModel.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"

namespace {

// "database busy", as the panels of the other families say it.
constexpr std::uint32_t kStrDatabaseBusy = 90070;
// "The database is busy and cannot process further requests for the moment. ..."
constexpr std::uint32_t kStrDatabaseHeld = 40082;
// Texts for the panel's last message: a start refused by a busy analyser, a start without an
// import model, and a measurement ended by an error, whose text is inserted.
constexpr std::uint32_t kStrAnalyserBusy = 90085;
constexpr std::uint32_t kStrNoDatabase = 90086;
constexpr std::uint32_t kStrEndedAfterError = 90087;

}  // namespace

// m_common is built first and the later parts take references to it and to each other, so the
// member order in the header has to match these dependencies.
MNDMainPage::MNDMainPage(MNDPageParts parts, TickSource tick)
    : m_common(parts.link, parts.recorder, std::move(parts.identity), newSequence(parts.link, tick)),
      m_start(parts.start),
      m_deviceInfo(std::move(parts.deviceInfo)),
      m_options(m_common),
      m_records(m_common, m_options),
      m_transfers(m_common, m_options, m_records),
      m_display(m_common, m_transfers) {}

// Runs while m_common is still being built, so it takes the link as an argument and must not touch
// members itself. The callbacks do use m_common and m_records through this, which is fine only
// because they are called after construction.
std::unique_ptr<AnalyserSequence> MNDMainPage::newSequence(DeviceLink& link, TickSource tick) {
    return std::make_unique<AnalyserSequence>(
        link, tick ? tick : &platform::tickCount,
        AnalyserSequence::Events{[this](const std::string& record) { m_records.add(record); },
                                 [this](const std::string& why) { onStopped(why); },
                                 [this] {
                                     ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::runSequenceStep",
                                             "the device does not answer any more: " + m_common.link.portName());
                                     // Identification starts over, so the link looks for an
                                     // analyser again instead of waiting for the silent one.
                                     m_common.link.restartIdentification();
                                 },
                                 [this](const std::string& name) {
                                     // The main frame shows the active parameter set beside the unit.
                                     if (m_deviceInfo) m_deviceInfo(name);
                                 },
                                 [this](AnalyserFit::Measurement& m) { return m_records.calcFm(m); }});
}

MNDMainPage::~MNDMainPage() {
    // The timer stops first so that no tick meets a half-destroyed page. Destroying the context
    // object then discards calls that later() has queued but that have not run yet.
    m_polling.stop();
    m_context.reset();
}

void MNDMainPage::initialize() {
    const std::string port = m_options.portName();
    // Without a stored port the link is not opened here; the timer starts all the same.
    if (!port.empty()) (void)m_common.link.open(mndcmd::connectionTextOf(port));
    m_context = std::make_unique<QObject>();
    m_polling.startPolling(m_polling.period(), [this] { onTimer(); });
}

void MNDMainPage::setTimerInterval(int ms) {
    m_polling.setPeriod(ms);
}

// --- the timer -----------------------------------------------------------------------------------

void MNDMainPage::setActive(bool active) {
    m_active = active;
    // A measuring page keeps the line when it is left, so the measurement can go on through
    // runStep; onStopped gives the line up at its end.
    if (!active && m_common.sequence->isIdle() && m_common.link.client() == this) m_common.link.removeClient(this);
}

void MNDMainPage::runStep() {
    // The insideTick test keeps a step from starting inside another one, which would advance the
    // sequence while it is still working.
    if (m_polling.insideTick() || m_active) return;  // a shown page steps on its own timer
    DeviceLink& link = m_common.link;
    // Another client keeps a connected line as long as no measurement runs. During a measurement,
    // or while no analyser is connected, its role is taken away so that this page can poll.
    if (CZynSearchDeviceClientInterface* holder = link.client(); holder && holder != this) {
        if (!m_common.sequence->isMeasuring() && link.isConnected()) return;  // another page uses the line
        link.removeClient(holder);
    }
    // Passes true because m_active is false here and the plain onTimer would not step.
    m_polling.runAsTick([this] { onTimer(true); });
    // Gives the line back after the step once the sequence is idle, so the shown page can claim it
    // on its next tick.
    if (!m_active && m_common.sequence->isIdle() && link.client() == this) link.removeClient(this);
}

// The page's own timer steps only while the page is shown; the rest of the tick runs in both
// cases.
void MNDMainPage::onTimer() { onTimer(m_active); }

void MNDMainPage::onTimer(bool step) {
    if (m_keepActive) m_keepActive();
    DeviceLink& link = m_common.link;
    if (step) {
        try {
            (void)link.addClient(this);
            // The sequence advances only when the poll succeeds for this page as client.
            if (link.poll(this)) m_common.sequence->step();
        } catch (const std::exception& e) {
            // A broken line, or a step that failed: the line's loss is handled, else the
            // measurement ends (its clean-up runs) and the sequence goes on from idle.
            if (!link.handleLoss()) {
                m_common.lastMessage = e.what();
                ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler im Messablauf: ") + e.what());
                endAfterFailure(e.what());
            }
        }
    }
    // From here on the work is done on each tick, stepped or not, so messages and waiting records
    // are also dealt with while another page is shown.
    m_display.showPhase();
    m_options.dropUnavailableActivity();
    dropBusyMessageWhenFree();
    try {
        m_records.attach();
        // A record that could not be stored stays pending and is tried again on later ticks,
        // though not during a measurement.
        if (m_common.recorder.pendingCount() > 0 && !m_common.sequence->isMeasuring()) (void)m_records.storePending();
        if (link.isConnected() && m_start.autoStartPending && m_common.sequence->isIdle()) {
            // Cleared before the start, so a start that is refused or throws is not repeated on
            // each tick.
            m_start.autoStartPending = false;
            (void)startMeasurement();
        }
    } catch (const std::exception& e) {
        // Caught separately from the step: trouble with storing or the automatic start is logged
        // and does not end the tick before the client is updated.
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", e.what());
    }
    m_common.updateClient();
}

void MNDMainPage::endAfterFailure(const std::string& what) {
    // The measurement ends and the database is released; a record that could not be stored
    // stays waiting in the recorder.
    AnalyserSequence& sequence = *m_common.sequence;
    // stop may throw again, for instance when its callback fails to store a record; that must not
    // skip the clean-up below.
    try {
        if (sequence.isMeasuring()) sequence.stop("Fehler im Messablauf: " + what);
    } catch (const std::exception& again) {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::OnTimer", std::string("Fehler beim Beenden: ") + again.what());
    }
    // Still measuring means that stop did not get through; this call puts the sequence back to its
    // idle cycle.
    if (sequence.isMeasuring()) sequence.setParameterTransfer(false);
    // onStopped normally unlocks and ends the automatic update. Both are repeated here for the
    // case that it was not reached or broke off half-way.
    if (m_records.isLocked()) m_records.lockDatabase(false);
    if (COnlineDocumentInterface* doc = m_common.recorder.document()) doc->setAutoUpdate(false);
    // Set last, so it replaces the text onStopped put there.
    m_common.lastMessage = instrumentTextWith(kStrEndedAfterError, {what});
}

void MNDMainPage::dropBusyMessageWhenFree() {
    if (m_busyMessage.empty()) return;
    // Another message took its place, or the file is free again (for this program's other
    // writers as well): "database busy" goes.
    if (m_common.lastMessage == m_busyMessage) {
        const std::string& path = m_records.databasePath();
        // Both checks are needed: one sees locks held on the file elsewhere, the other
        // reservations made within this program. An empty path counts as free.
        if (!path.empty() &&
            (SQLiteDBConnection::isLockedElsewhere(path) || ZynDBSessionManager::getInstance()->isReserved(path)))
            return;
        m_common.lastMessage.clear();
    }
    m_busyMessage.clear();
}

// Always returns false, so startMeasurement can return its result directly. The copy in
// m_busyMessage is what later lets the timer recognise and remove this message.
bool MNDMainPage::refuseStartWhileHeld(const char* function, const std::string& why) {
    // The panel says it as the probe's does, and a start later may go.
    platform::showMessage(instrumentText(kStrDatabaseHeld), platform::MessageIcon::Warning);
    ZYN_LOG(LoggerInterface::WARN, function, why);
    m_common.lastMessage = instrumentText(kStrDatabaseBusy);
    m_busyMessage = m_common.lastMessage;
    return false;
}

void MNDMainPage::later(std::function<void()> call) {
    if (!m_context) {
        call();
        return;
    }
    // The call is queued with m_context as receiver: it runs from the event loop and is dropped if
    // the page is destroyed before.
    QMetaObject::invokeMethod(m_context.get(), std::move(call), Qt::QueuedConnection);
}

void MNDMainPage::startMeasurementLater() {
    later([this] { (void)startMeasurement(); });
}

void MNDMainPage::editParametersLater() {
    later([this] { (void)m_transfers.editParameters(); });
}

bool MNDMainPage::onCommand(int command) {
    switch (command) {
        case StartMeasurementCmd: return startMeasurement();
        case StopMeasurementCmd: stopMeasurement(); return true;
        default: return toggleOption(command);
    }
}

bool MNDMainPage::toggleOption(int command) {
    // Transfers get the id first, then the options; false means that neither knows it. The client
    // is updated here only after an option has changed.
    if (m_transfers.run(command)) return true;
    if (!m_options.toggle(command)) return false;
    m_common.updateClient();
    return true;
}

bool MNDMainPage::isOptionEnabled(int command) const {
    switch (command) {
        case Activity: return !m_options.isActivityUnavailable();
        case FmDumpLogging: return m_options.fmDumpSetting() >= 0;
        case EditParameters: return m_transfers.canStart() && !m_transfers.isImporting();
        // Ids without a condition of their own count as enabled.
        default: return true;
    }
}

// --- measurement ---------------------------------------------------------------------------------

bool MNDMainPage::startMeasurement() {
    const char* fn = "MNDMainPropPage::startMeasurementDummy";
    AnalyserSequence& sequence = *m_common.sequence;
    DeviceLink& link = m_common.link;
    // m_starting refuses a second start that arrives while the first is still in the comment entry
    // or the parameter import, when the sequence may still be idle.
    if (m_starting || !sequence.isIdle()) return false;
    if (!link.isConnected()) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Funktion darf nicht ausgeführt werden, wenn keine gültige Verbindung zu einem MND-Gerät besteht ");
        return false;
    }
    m_records.attach();
    if (!m_records.importModel()) {
        m_common.lastMessage = instrumentText(kStrNoDatabase);
        return false;
    }
    // The assignment yields m_starting itself, so the guard refers to the member and sets it in
    // one go. Its destructor clears the flag on each return below and also when something throws.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_starting = true};
    // The idle cycle's answers are read here; it starts again from its first phase.
    sequence.setParameterTransfer(false);
    if (!m_transfers.analyserFree()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Geräte beschäftigt");
        m_common.lastMessage = instrumentText(kStrAnalyserBusy);
        return false;
    }
    // A requested type of 2 skips the comment entry even when the option is on.
    const bool commentEntry = m_options.commentOnStart() && m_start.requestedType != 2;
    // The comment entry reads the catalogues, the parameter import writes: a file another
    // program holds says so at once.
    if ((commentEntry || m_common.deviceChanged) && databaseHeldAtStart(m_records.databasePath()))
        return refuseStartWhileHeld(fn, "database busy, the measurement does not start");
    std::vector<CommentEntry>& comments = m_common.recorder.comments();
    if (commentEntry) {
        // Old comments go before the dialog opens, and again when it is cancelled or there is no
        // client, so a refused start leaves none behind for a later measurement.
        comments.clear();
        MNDMainPageClientInterface* client = m_common.client;
        if (!client || !client->runCommentDialog(m_records.importModel()->getConnection(), link.unitType(), comments)) {
            comments.clear();
            return false;
        }
    }
    // The external parameters go with the parameter set of the import.
    (void)m_options.ensureExternalParameterDefaults(false);
    // Skipped when the analyser's parameters were already imported and have not changed since, so
    // repeated starts go straight to the measurement.
    if (m_common.deviceChanged) {
        m_options.restoreF0Brightness();
        const int err = m_transfers.importParameters(m_records.importModel(), m_records.parameterImportModel());
        // A busy database gets the message that disappears by itself once the file is free; the
        // text of another error stays until something replaces it.
        if (err == ImportError::DatabaseBusy) return refuseStartWhileHeld(fn, "database busy, the parameters were not imported");
        if (err != 0) {
            platform::showMessage(instrumentErrorText(err), platform::MessageIcon::Warning);
            ZYN_LOG(LoggerInterface::WARN, fn, "Beim Importieren der Parameter vom Gerät ist ein fehler aufgetreten.");
            m_common.lastMessage = instrumentErrorText(err);
            return false;
        }
        // Cleared only after a successful import, so after a failure the next start imports again.
        m_common.deviceChanged = false;
        m_records.setHasParameterSet();
    }
    sequence.setNequira(link.unitType() == "nqu");
    sequence.start(m_options.measurementSettings());
    m_common.lastMessage.clear();
    // The refusals lie above this point, so a start that returns false has not taken the lock.
    m_records.lockDatabase(true);
    if (COnlineDocumentInterface* doc = m_common.recorder.document()) doc->setAutoUpdate(true);
    return true;
}

// A running sequence is stopped and its callback leads to onStopped. If nothing is measuring but
// the database is still locked, the clean-up is called directly; otherwise there is nothing to do.
void MNDMainPage::stopMeasurement(const std::string& why) {
    if (m_common.sequence->isMeasuring()) {
        m_common.sequence->stop(why);
    } else if (m_records.isLocked()) {
        onStopped(why);
    }
}

void MNDMainPage::onStopped(const std::string& why) {
    m_records.lockDatabase(false);
    // A hidden page held the line only for its measurement and now frees it for the page that is
    // shown.
    if (!m_active && m_common.link.client() == this) m_common.link.removeClient(this);
    // An empty reason, as from the stop button, keeps the message that is already showing.
    if (!why.empty()) m_common.lastMessage = why;
    (void)m_records.storePending();
    if (COnlineDocumentInterface* doc = m_common.recorder.document()) doc->setAutoUpdate(false);
}

void MNDMainPage::onLineLost() {
    // Losing the line while idle needs no clean-up here, since no measurement has to be ended.
    if (!m_common.sequence->isMeasuring()) return;
    m_common.sequence->stop("connection lost: " + m_common.link.portName());
}
