/*
 * Owns the main window's device control and keeps it in step with the configured unit type, the
 * viewer mode and the open documents. Controls are made in createDeviceControl or handed to
 * adoptDeviceControl, and they go through destroyDeviceControl, which first gives waiting results
 * a last try at being stored. The control reports back through the observer methods; when an
 * instrument of another unit type answers, the user is asked, and agreement leads by a posted
 * command to unittypeChanged. Work that could destroy the control or open a dialog inside one of
 * its own calls is queued to the event loop.
 */
#include "shell/DeviceConnection.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <thread>

#include "DBCommon/Logger.h"
#include "comm/ComPortDialogModels.h"
#include "comm/ui/ComPortDialogs.h"
#include "devices/kit/io/ui/IOConfigPages.h"
#include "document/ZyntharDoc.h"
#include "model/ZynDBSessionManager.h"
#include "devices/frame/ResultRecorder.h"
#include "platform/MessageBox.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/EndSignals.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MdiFrame.h"
#include "platform/ui/ModalDialog.h"
#include "DBCommon/TextHelpers.h"
#include "services/AppDirs.h"
#include "services/TextFill.h"
#include "services/UnitCatalogue.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrameHost.h"
#include "shell/MainFrameMacros.h"
#include "shell/MainFrameOnlineDocument.h"
#include "shell/MainFrameOutputs.h"
#include "shell/MainFramePanels.h"
#include "shell/MainFramePower.h"
#include "shell/MainFrameSearchDevice.h"
#include "shell/MenuResources.h"
#include "shell/OnlineSession.h"
#include "shell/ShellController.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/ShellToolbars.h"
#include "shell/StartupSettings.h"
#include "shell/ZyntharApp.h"
#include "views/WindowsManager.h"

using platform::CommandId;
using platform::CommandState;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The measurement panel of a unit type ("ToolBar_<code>" for a code that is none).
std::string panelNameOf(const std::string& unitType) {
    const units::UnitType* unit = units::find(unitType);
    return unit ? unit->panelName() : "ToolBar_" + unitType;
}

}  // namespace

DeviceConnection::DeviceConnection(MainFrameHost& host) : m_host(host) {}

DeviceConnection::~DeviceConnection() = default;

// --- the device control ------------------------------------------------------------------------

DeviceControlContext DeviceConnection::controlContext(const std::string& unitType) {
    // The callbacks below hold references to the window and the online document part, so both must
    // outlive the control that receives this context.
    platform::MdiFrameWindow& window = m_host.frameWindow();
    MainFrameOnlineDocument& online = m_host.onlineDocument();
    DeviceControlContext context;
    context.parent = &window;
    context.observer = this;
    context.activeDevice = this;
    context.tick = m_deviceClock;
    context.ports = m_devicePorts;
    context.timerMs = m_deviceTimerMs;
    // Posting returns true at once because the command has not run yet; sendToMainWindow runs it
    // and passes on its result.
    context.postToMainWindow = [&window](int command) {
        window.postCommand(static_cast<platform::CommandId>(command));
        return true;
    };
    context.sendToMainWindow = [&window](int command) { return window.sendCommand(static_cast<platform::CommandId>(command)); };
    context.onlineDocument = [&online] { return online.makeOnlineDocument(); };
    context.findOnlineDocument = [&online] { return online.findOnlineDocument(); };
    context.onlineModel = [&online] { return online.onlineModel(); };
    // The name is fixed for this unit type, but the panel is looked up at each call, so no pointer
    // to a toolbar is kept.
    context.panel = [&window, name = panelNameOf(unitType)] { return window.toolBarByLayoutName(name); };
    return context;
}

// Makes the control of the unit type, or keeps the present one if the type is the same. A control
// of another type is destroyed before the factory is asked, so two never exist side by side, but a
// factory that makes none leaves the window without a control and the result is false.
bool DeviceConnection::createDeviceControl(const std::string& unitType) {
    if (m_deviceControl && m_deviceUnitType != unitType) destroyDeviceControl(LastTryOccasion::UnitChange);
    if (!m_deviceControl) {
        std::unique_ptr<CZynMFCOnlineDeviceInterface> control = m_factory.create(unitType, controlContext(unitType));
        if (control) {
            m_deviceControl = std::move(control);
            m_deviceUnitType = unitType;
            m_host.shellController().forgetDeclinedUnitTypes();
            m_host.frameWindow().activateWindow();
        }
    }
    m_activeUnitType.clear();
    // Observers and outputs are told on every call, also when the control was kept or none could
    // be made, so they must cope with an unchanged or missing device.
    notifyActiveDeviceObservers();
    m_host.outputs().followDevice(unitType, m_deviceControl.get());
    return m_deviceControl && m_deviceUnitType == unitType;
}

// The order is fixed: last try, state text, log port, deletion, message. Without a control it
// still clears the unit type and the declined types, and returns an empty report.
ResultsSetAside DeviceConnection::destroyDeviceControl(LastTryOccasion occasion) {
    ResultsSetAside report;
    if (m_deviceControl) {
        // Its waiting results get their last try while the window shows it.
        report = lastTry(occasion, {}, true);
        // The recorder belongs to the control, so its text is copied before the reset;
        // showResultState goes on showing it. An empty text leaves an earlier one in place.
        if (const ResultRecorder* recorder = m_deviceControl->resultRecorder()) {
            if (std::string state = recorder->stateText(); !state.empty()) m_keptState = std::move(state);
        }
        // The log port was given a pointer to this control and has to let go of it before the
        // control is deleted.
        m_host.outputs().setLogPortDevice(nullptr);
        // The control takes its window with it.
        m_deviceControl.reset();
        // The end tells what it did once the control has gone.
        if (occasion != LastTryOccasion::End) tellSetAside(report, occasion);
    }
    m_deviceUnitType.clear();
    m_host.shellController().forgetDeclinedUnitTypes();
    return report;
}

// Does nothing unless closeDeviceSession or canCloseOnlineDocument took a control away and set the
// flag.
void DeviceConnection::remakeDeviceControlForDocument() {
    if (!m_remakeDeviceControl) return;
    // After the activation is done: the frame that closed may still be on its way out.
    QMetaObject::invokeMethod(
        &m_host.frameWindow(),
        [this] {
            platform::guarded([this] {
                // The flag is tested again because several activations may queue this call before
                // the first one runs. If no usable child window is found, the flag stays set and a
                // later activation tries again.
                platform::MdiChildFrame* child = m_host.frameWindow().activeChildFrame();
                // A window on its way out is still current until it is gone.
                if (!m_remakeDeviceControl || !child || child->isHidden() || !child->document()) return;
                m_remakeDeviceControl = false;
                if (!m_deviceControl && !viewerMode()) createDeviceControl(iniText("unittype", "null"));
            });
        },
        Qt::QueuedConnection);
}

// Takes over a control made elsewhere. The present one gets its last try and goes first; a null
// control leaves the window with none and with an empty unit type.
void DeviceConnection::adoptDeviceControl(std::unique_ptr<CZynMFCOnlineDeviceInterface> control,
                                          const std::string& unitType) {
    destroyDeviceControl(LastTryOccasion::UnitChange);
    m_deviceControl = std::move(control);
    m_deviceUnitType = m_deviceControl ? unitType : std::string();
    m_host.outputs().setLogPortDevice(m_deviceControl.get());
}

void DeviceConnection::showDeviceControl(const std::string& unitType) {
    if (!createDeviceControl(unitType)) return;
    if (QWidget* window = m_deviceControl->getWindow()) {
        window->showNormal();
        window->update();
        window->activateWindow();
    }
}

void DeviceConnection::showWindowOfUnitType() {
    const units::UnitType* unit = units::find(iniText("unittype", "null"));
    // Only unit types that start with a window get one here. The posted command reaches the
    // handler set in registerCommands, which calls showDeviceControl.
    if (viewerMode() || !unit || unit->start != units::StartRoad::Window || !unit->connectCommand) return;
    m_host.frameWindow().postCommand(static_cast<CommandId>(unit->connectCommand));
}

bool DeviceConnection::closePanel() {
    // The order of the tests matters: closeConnection is reached only for a control that exists
    // and is not busy. A busy control keeps its connection and still counts as success, so false
    // means that closing was tried and refused.
    if (!m_deviceControl || m_deviceControl->isBusy() || m_deviceControl->closeConnection()) return true;
    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::closePanel", "Das aktuelle ControlPanel konnte nicht geschlossen werden.");
    return false;
}

void DeviceConnection::stopOnlineDevice() {
    if (COnlineSessionInterface* session = m_host.onlineDocument().getOnlineSession()) session->updateViews(false);
    if (m_deviceControl) m_deviceControl->stopMeasurement();
}

// Results for the closing database are tried first, while the control is still connected. Only
// then is the control stopped, disconnected and destroyed, which gives whatever else is waiting
// its own last try.
void DeviceConnection::closeDeviceSession(const std::string& database) {
    databaseClosing(database);
    if (m_deviceControl) {
        m_deviceControl->stopMeasurement();
        (void)m_deviceControl->closeConnection();
    }
    // Read before destroyDeviceControl empties the pointer. If there was no control, none is
    // promised for the next document.
    const bool hadControl = m_deviceControl != nullptr;
    destroyDeviceControl(LastTryOccasion::Close);
    // Made again, as at the start, once a document is open.
    if (hadControl) m_remakeDeviceControl = true;
    if (ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance()) sessions->clear();
}

void DeviceConnection::databaseClosing(const std::string& database) {
    // An empty name is turned away because destroyDeviceControl passes one to lastTry when the
    // whole control goes; here the control stays and only one database is meant.
    if (!m_deviceControl || database.empty()) return;
    tellSetAside(lastTry(LastTryOccasion::Close, database, false), LastTryOccasion::Close);
}

// Shows the ending window if results wait for a held file, stops the control, then lets it try to
// store the results with waitAtEnd as the pause between tries. The caller must pass the report on
// to the user, since nothing is shown here.
ResultsSetAside DeviceConnection::lastTry(LastTryOccasion occasion, const std::string& database, bool controlGoes) {
    if (!m_deviceControl) return {};
    // Set before the first showEnding, which picks its text by the occasion.
    m_occasion = occasion;
    // While the file is held the window shows at once, before the control stops and tries.
    if (resultsWaitingForHeldFile() > 0) showEnding(resultsWaitingForHeldFile());
    // The control measures no more; one that stays ends a measurement into the closing database.
    // The views of a document that closes (or of a program that ends) are not told of the stop.
    const ResultRecorder* recorder = m_deviceControl->resultRecorder();
    {
        MainFrameOnlineDocument& online = m_host.onlineDocument();
        const bool wasGoing = online.viewsGoing();
        // The guard puts the flag back at the end of this inner block, also when stopping throws.
        // The flag thus covers the stop alone and not the last try that follows.
        const auto restore = qScopeGuard([&] { online.setViewsGoing(wasGoing); });
        // A close or the end of the program sets the flag for the stop; a unit change leaves it as
        // it was, so views that stay open are still told.
        online.setViewsGoing(wasGoing || occasion != LastTryOccasion::UnitChange);
        if (controlGoes) {
            // A control that stays is stopped only if it records into the closing database: with
            // a.db closing, a measurement into b.db runs on.
            m_deviceControl->stopBeforeLastTry();
        } else if (recorder && FileHelper::sameFile(recorder->databasePath(), database)) {
            m_deviceControl->stopMeasurement();
        }
    }
    const ResultsSetAside report =
        m_deviceControl->lastTry(occasion, database, [this](std::size_t waiting) { return waitAtEnd(waiting); });
    // Closed before the report is shown, so the message does not appear beside a window that still
    // speaks of waiting. The next last try makes a new one.
    m_endingWindow.reset();
    // Adds up over the controls that come and go, so the count covers more than the latest report.
    m_onlyInLog += report.logged();
    return report;
}

// Builds one message from the whole report, with a blank line between its parts. A file with 3
// results kept and 2 logged gives two parts; an empty report shows no message at all.
void DeviceConnection::tellSetAside(const ResultsSetAside& report, LastTryOccasion occasion) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "\n\n") + part; };
    const std::string log = getUserDataDir() + "Error.log";
    for (const ResultsSetAside::File& f : report.files) {
        if (f.kept > 0) add(fillText(shellText(ids::StrResultsKept), {f.kept, f.database, f.file}));
        if (f.logged == 0) continue;
        // Named where they stay: the file beside the log, else the log alone.
        const bool beside = !f.besideLog.empty();
        const std::string where = beside ? f.besideLog : log;
        // Results without a database have no file name or error to tell, so their texts take only
        // the count and the place; the others take five values. The number and order of values
        // must match the chosen text.
        if (f.database.empty()) {
            add(fillText(shellText(beside ? ids::StrResultsWithoutDatabaseBesideLog : ids::StrResultsWithoutDatabase),
                         {f.logged, where}));
        } else {
            add(fillText(shellText(beside ? ids::StrResultsBesideLog : ids::StrResultsOnlyInLog),
                         {f.logged, f.database, f.file, f.error, where}));
        }
    }
    if (report.logged() > 0 && occasion == LastTryOccasion::End) add(shellText(ids::StrExitCodeTellsLog));
    if (text.empty()) return;
    // The status bar says it with the message, not at the timer's next tick.
    showResultState();
    platform::showMessage(text, platform::MessageIcon::Warning);
}

std::size_t DeviceConnection::resultsWaitingForHeldFile() const {
    const ResultRecorder* recorder = m_deviceControl ? m_deviceControl->resultRecorder() : nullptr;
    // Pending results count only while the recorder is busy: 5 pending with a recorder that is not
    // busy gives 0, and no ending window is shown for them.
    return recorder && recorder->busy() ? recorder->pendingCount() : 0;
}

std::string DeviceConnection::waitingDatabase() const {
    const ResultRecorder* recorder = m_deviceControl ? m_deviceControl->resultRecorder() : nullptr;
    return recorder ? recorder->waitingDatabase() : std::string();
}

std::string DeviceConnection::waitingResultsText(const std::string& database) const {
    const std::size_t waiting = resultsWaitingForHeldFile();
    const std::string held = waitingDatabase();
    // An empty name asks about whichever file is held. With a name, the text comes back empty
    // unless that very file is the held one, so closing another document brings no warning.
    if (waiting == 0 || (!database.empty() && !FileHelper::sameFile(held, database))) return {};
    return fillText(shellText(ids::StrResultsWaitAtEnd), {waiting, held, ResultRecorder::refusedLinesFile(held)});
}

void DeviceConnection::showEnding(std::size_t waiting) {
    // Made at the first call of a last try and reused by the later ones, which only refresh the
    // count. If the dialogs supply none, the tries go on without a window.
    if (!m_endingWindow) m_endingWindow = m_host.dialogs().makeEndingWindow(&m_host.frameWindow());
    if (!m_endingWindow) return;
    const std::uint32_t text = m_occasion == LastTryOccasion::Close        ? ids::StrClosingWindow
                               : m_occasion == LastTryOccasion::UnitChange ? ids::StrChangingWindow
                                                                           : ids::StrEndingWindow;
    m_endingWindow->show(fillText(shellText(text), {waiting, waitingDatabase()}));
    // The event loop does not run during a last try, so the window would stay blank without this.
    // User input is held back, so a click cannot start a command before the control has stopped.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Called between two tries: true asks for another try, false gives up at once. It returns false on
// a second end signal or when the user chooses to end now, and true once the full pause has
// passed.
bool DeviceConnection::waitAtEnd(std::size_t waiting) {
    // A second end signal hurries the end.
    if (platform::EndSignals::received() >= 2) return false;
    showEnding(waiting);
    // The windows paint meanwhile; the wait is the recorder's pause between its tries.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ResultRecorder::kBusyWaitMs);
    while (std::chrono::steady_clock::now() < until) {
        // User input is let in here, unlike in showEnding, because the ending window's own choice
        // has to arrive. Handlers of other events can run too.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (platform::EndSignals::received() >= 2 || (m_endingWindow && m_endingWindow->endNowChosen())) return false;
        // The short sleep keeps the loop from using a whole processor core, while a choice or
        // signal is still noticed within a few hundredths of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void DeviceConnection::showResultState() {
    QLabel* pane = m_host.frameWindow().statusPane(ids::StatusPaneResults);
    if (!pane) return;
    const ResultRecorder* recorder = m_deviceControl ? m_deviceControl->resultRecorder() : nullptr;
    std::string state = recorder ? recorder->stateText() : std::string();
    // What the results of a control that went came to stays until the next measurement.
    if (!state.empty() || (m_deviceControl && m_deviceControl->isBusy())) m_keptState.clear();
    const QString text = qs(state.empty() ? m_keptState : state);
    // This runs at each timer tick, so an unchanged text returns before the label is set and laid
    // out again.
    if (text == pane->text()) return;
    pane->setText(text);
    pane->setVisible(!text.isEmpty());
}

// Decides whether the online document may close, and on consent also removes the control whose
// session lives in it. Unit types without such a session agree at once and keep their control.
bool DeviceConnection::canCloseOnlineDocument(const std::string& closing) {
    const units::UnitType* unit = units::find(m_deviceUnitType);
    if (!m_deviceControl || !unit || !unit->sessionInDocument) return true;
    QWidget* window = m_deviceControl->getWindow();
    // A busy control refuses only while its window is visible. The control is asked for its
    // consent after that, and nothing has been changed up to then.
    if (window && window->isVisible() && m_deviceControl->isBusy()) return false;
    if (!m_deviceControl->agreesToCloseDocument()) return false;
    // An empty name means that no database closes, so the last try and its texts are those of a
    // unit change. The flag set next brings the control back with the next document.
    destroyDeviceControl(closing.empty() ? LastTryOccasion::UnitChange : LastTryOccasion::Close);
    m_remakeDeviceControl = true;
    return true;
}

void DeviceConnection::endService() {
    // Observers that go with the window's widgets, after this part, stop observing now.
    for (CActiveDeviceObserverInterface* observer : std::exchange(m_activeDeviceObservers, {})) {
        observer->activeDeviceServiceEnds();
    }
}

// Ends the life of the pointer that getSearchDevice handed out, so nobody may use it afterwards. A
// later call there would make a new object.
void DeviceConnection::releaseSearch() { m_searchDevice.reset(); }

// --- the unit type -------------------------------------------------------------------------------

void DeviceConnection::unittypeChanged() {
    // The counter has to rest at -1: the outermost call brings it to 0 and goes on, a nested one
    // brings it to 1, takes it back and returns. Nesting does happen: if no control could be made,
    // applyViewerMode below calls this method again, which would otherwise never end.
    if (++m_unittypeChangedDepth != 0) {
        --m_unittypeChangedDepth;
        return;
    }
    MainFramePanels& panels = m_host.panels();
    // Read before the panels are hidden, since it decides whether the new unit type's panel is
    // opened further down.
    bool panelsVisible = panels.isAnyDevicePanelVisible();
    std::string unitType = iniText("unittype", "null");
    createDeviceControl(unitType);
    m_host.frameWindow().postCommand(ids::ClosePanel);
    panels.hideDevicePanels();
    // A start macro that ran takes the place of both the adapting of the views and the reopening
    // of the panel.
    bool makroRan = m_host.macros().applyStartMakroUnlessPending(unitType);
    if (!makroRan) adaptActiveDocumentViews(unitType);
    adoptUnitType(unitType);
    m_host.outputs().followUnitType(unitType);
    if (panelsVisible && !makroRan) {
        panels.toggleToolBar(panelNameOf(unitType));
        m_host.frameWindow().postCommand(ids::CreateHiddenDeviceControl);
    }
    applyViewerMode();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::unittypeChanged", "Unittype hat sich geändert auf : " + unitType);
    // CreateHiddenDeviceControl, posted above, reads this member when it runs. That happens after
    // this method has returned, so setting it here is early enough.
    m_panelUnitType = unitType;
    reloadOnlineDocument(unitType, iniText("unitname", ""));
    --m_unittypeChangedDepth;
}

// The active document's views of another unit type close (its summary stays); views of the
// same unit type are offered again as for a newly activated document.
void DeviceConnection::adaptActiveDocumentViews(const std::string& unitType) {
    // The cast gives null for a missing document as well as for one of another kind, so both end
    // in the warning below.
    auto* document = dynamic_cast<CZynMFCDocInterface*>(m_host.getActiveDocument());
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::unittypeChanged",
                "Es konnte kein aktives Document/Model ermittelt werden.");
        return;
    }
    auto* zynDocument = dynamic_cast<CZyntharDoc*>(document);
    if (model->getUnitType() != unitType) {
        ZynWindowsManager::getInstance()->closeViewsOfDocument(document);
        // No view shows the unit of the type before any more: the title no longer names it.
        if (zynDocument) zynDocument->showUnitInTitle(false);
    } else {
        ZynWindowsManager::getInstance()->onDocumentActivated(document);
        if (zynDocument) zynDocument->showUnitInTitle(true);
    }
}

// Open documents with nothing loaded take the new unit type.
void DeviceConnection::adoptUnitType(const std::string& unitType) {
    CZyntharApp* app = CZyntharApp::instance();
    if (!app || !app->docTemplate()) return;
    for (platform::Document* d : app->docTemplate()->documents()) {
        auto* document = dynamic_cast<CZynMFCDocInterface*>(d);
        CZynModelInterface* model = document ? document->getModel() : nullptr;
        if (model && !model->isLoaded() && model->getUnitType() != unitType) model->setUnitType(unitType);
    }
}

// Viewer mode takes the panel and the control away; leaving it builds them again through
// unittypeChanged. With viewer mode off and a control present nothing happens, which is the usual
// case at the end of unittypeChanged.
void DeviceConnection::applyViewerMode() {
    if (viewerMode()) {
        m_host.panels().hideToolBar(panelNameOf(iniText("unittype", "null")));
        destroyDeviceControl(LastTryOccasion::UnitChange);
    } else if (!m_deviceControl) {
        unittypeChanged();
    }
}

void DeviceConnection::reloadOnlineDocument(const std::string& unitType, const std::string& unitName) {
    if (COnlineSessionInterface* session = m_host.onlineDocument().getOnlineSession()) session->followUnit(unitType, unitName);
}

// --- commands --------------------------------------------------------------------------------------

void DeviceConnection::registerCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    window.onCommand(ids::HideDeviceControl, [this](CommandId) {
        if (QWidget* control = m_deviceControl ? m_deviceControl->getWindow() : nullptr) control->hide();
    });
    window.onCommand(ids::CreateHiddenDeviceControl, [this](CommandId) {
        // Uses the unit type noted when the panel was toggled. If the control cannot be made there
        // is nothing to hide.
        if (createDeviceControl(m_panelUnitType)) {
            if (QWidget* control = m_deviceControl->getWindow()) control->hide();
        }
    });
    window.onCommand(ids::ClosePanel, [this](CommandId) { (void)closePanel(); });
    window.onCommand(ids::UnitTypeChanged, [this](CommandId) { unittypeChanged(); });
    window.onCommand(ids::AutostartMeasurement, [this](CommandId) { m_host.power().OnAutostartMeasurement(); });
    for (CommandId id : {ids::IOConfigAOut, ids::IOConfigDOut}) {
        window.onCommand(id, [this](CommandId command) {
            CZynModelInterface* model = m_host.onlineDocument().onlineModel();
            // Without a control the sheet still opens, with 0 channels.
            const unsigned channels = m_deviceControl ? m_deviceControl->getChannelCount() : 0;
            runIOConfigSheet(&m_host.frameWindow(), getIOManager(), model, channels, command == ids::IOConfigDOut);
        });
    }

    // The commands that show a control's window ("Tools > Kavrelscope Panel"): each shows the
    // control of the unit type that owns it, offered while a unit type with it is configured.
    for (const units::UnitType& unit : units::all()) {
        // Types that borrow another type's control are left out, so a shared command is registered
        // by the owner of the control.
        if (!unit.connectCommand || unit.code != unit.controlCode) continue;
        const auto id = static_cast<CommandId>(unit.connectCommand);
        window.onCommand(id, [this, unitType = std::string(unit.code)](CommandId) { showDeviceControl(unitType); });
        window.onUpdate(id, [id](CommandState& s) {
            const units::UnitType* configured = units::find(iniText("unittype", "null"));
            // Compares commands and not codes: a configured type that borrows a control but has
            // the same connect command enables the entry too.
            s.enable(!viewerMode() && configured && static_cast<CommandId>(configured->connectCommand) == id);
        });
    }

    window.onCommand(ids::ViewMeasurementBar, [this](CommandId) {
        if (viewerMode()) return;
        std::string unitType = iniText("unittype", "null");
        bool shown = m_host.panels().toggleToolBar(panelNameOf(unitType));
        // Showing the bar needs a control behind it, made without its window; hiding the bar
        // closes the connection if the control is not busy.
        m_host.frameWindow().postCommand(shown ? ids::CreateHiddenDeviceControl : ids::ClosePanel);
        m_panelUnitType = unitType;
    });
    window.onUpdate(ids::ViewMeasurementBar, [this](CommandState& s) {
        s.setCheck(m_host.panels().isAnyDevicePanelVisible());
        s.enable(!viewerMode());
    });

    auto search = [this](CommandId) { (void)searchComPort(); };
    window.onCommand(ids::ConnectComPort, search);
    window.onUpdate(ids::ConnectComPort,
                    [this](CommandState& s) { s.enable(m_deviceControl && m_deviceControl->getSearchDevice()); });
    window.onCommand(ids::ConnectionStateButton, search);
    window.onCommand(ids::ConnectionStateButton2, search);
    window.onCommandRange(ids::ConnectionStateRangeFirst, ids::ConnectionStateRangeLast, search);
}

// The batch and measurement-mode panels go with a device control of their unit types.
void DeviceConnection::registerDevicePanelCommands() {
    platform::MdiFrameWindow& window = m_host.frameWindow();
    for (const auto& [id, name] : shellres::devicePanels()) {
        window.onCommand(id, [this, bar = std::string(name)](CommandId) {
            if (viewerMode()) return;
            const std::string unitType = iniText("unittype", "null");
            const bool shown = m_host.panels().toggleToolBar(bar);
            // The control is touched only if the configured type differs from the one the panels
            // last worked with. Toggling a second panel of the same type therefore leaves a
            // running control alone.
            if (unitType != m_panelUnitType) {
                m_host.frameWindow().postCommand(shown ? ids::CreateHiddenDeviceControl : ids::ClosePanel);
            }
            m_panelUnitType = unitType;
        });
        // The explicit id = id is needed because a structured binding cannot be captured by its
        // plain name before C++20.
        window.onUpdate(id, [this, id = id, bar = std::string(name)](CommandState& s) {
            const bool visible = m_host.panels().isToolBarVisible(bar);
            const units::UnitType* unit = units::find(iniText("unittype", "null"));
            const unsigned panel = id == 33526 ? units::BatchPanel : units::ModePanel;
            const bool offered = unit && (unit->panels & panel) != 0;
            s.setCheck(visible);
            // A visible panel stays enabled even if the unit type no longer offers it, so the user
            // can still close it.
            s.enable(!viewerMode() && (visible || offered));
        });
    }
}

// --- CActiveDeviceInterface ----------------------------------------------------------------

void DeviceConnection::addActiveDeviceObserver(CActiveDeviceObserverInterface* observer) {
    if (!observer) return;
    // An observer added twice is told once and needs only one removal. The list does not own its
    // observers.
    if (std::find(m_activeDeviceObservers.begin(), m_activeDeviceObservers.end(), observer) !=
        m_activeDeviceObservers.end()) {
        return;
    }
    m_activeDeviceObservers.push_back(observer);
}

void DeviceConnection::removeActiveDeviceObserver(CActiveDeviceObserverInterface* observer) {
    if (!observer) return;
    m_activeDeviceObservers.erase(std::remove(m_activeDeviceObservers.begin(), m_activeDeviceObservers.end(), observer),
                                  m_activeDeviceObservers.end());
}

void DeviceConnection::notifyActiveDeviceObservers() {
    // A copy: an observer may leave while it is told.
    std::vector<CActiveDeviceObserverInterface*> observers = m_activeDeviceObservers;
    for (CActiveDeviceObserverInterface* o : observers) o->activeDeviceChanged();
}

CZynSearchDeviceInterface* DeviceConnection::getSearchDevice() {
    if (!m_searchDevice) m_searchDevice = std::make_unique<CMainFrameSearchDevice>(this);
    return m_searchDevice.get();
}

CIOManagerInterface* DeviceConnection::getIOManager() { return m_host.outputs().getIOManager(); }

CSerCheckInterface* DeviceConnection::getLogPort() { return m_host.outputs().getLogPort(); }

FortschrittsanzeigeInterface* DeviceConnection::getProgressDisplay() {
    // A control with a progress display on a panel of its own gets none here.
    const units::UnitType* unit = units::find(m_deviceUnitType);
    // An unknown unit type is no obstacle here; it falls through to the analyser panel, which
    // counts only if it has a progress bar.
    if (unit && !unit->panelProgress) return nullptr;
    CMNDToolbar* panel = m_host.panels().analyserPanel();
    return panel && panel->progressBar() ? panel : nullptr;
}

std::string DeviceConnection::searchComPort() {
    m_foundUnitType.clear();
    m_foundUnitText.clear();
    // A control that held a line before the search gets it back when the search finds nothing.
    const std::string previous = m_deviceControl ? m_deviceControl->connectionAfterSearch() : std::string();
    std::string port;
    {
        CSearchComport dialog(&m_host.frameWindow(), getSearchDevice());
        // Set only while the dialog runs: onConnectionState takes it as the sign of a search in
        // progress. It is cleared before the dialog is destroyed at the end of this block.
        m_searchDialog = &dialog;
        platform::execModal(dialog);
        m_searchDialog = nullptr;
        port = dialog.getFoundPort();
    }
    // The old line is not reopened if another unit type answered, because the control for that
    // type is to start on the port just found.
    if (port.empty() && !previous.empty() && m_foundUnitType.empty()) {
        if (CZynSearchDeviceInterface* search = getSearchDevice()) (void)search->open(previous);
    }
    // Filled by onConnectionState during the search, which also closed the dialog. The question
    // waits until this method has returned.
    if (!m_foundUnitType.empty()) {
        m_host.shellController().setReportedUnitType(m_foundUnitType, m_foundUnitText);
        askUnitTypeSwitchLater();
    }
    return port;
}

// --- CZynOnlineDeviceObserverInterface -------------------------------------------------------

void DeviceConnection::setDeviceText(const std::string& text) {
    if (QLabel* pane = m_host.frameWindow().statusPane(ids::StatusPaneDevice)) {
        pane->setText(qs(text));
        // Draws the text at once, as the caller may keep the event loop busy for a while.
        pane->repaint();
    }
}

void DeviceConnection::onDeviceMessage(int, const std::string& unitType, const std::string& text) {
    if (m_host.frameWindow().statusPane(ids::StatusPaneDevice)) {
        // Kept apart from the label, because onDeviceInfo appends to this text.
        m_deviceText = text;
        setDeviceText(text);
    }
    MainFrameOnlineDocument& online = m_host.onlineDocument();
    if (COnlineSessionInterface* session = online.getOnlineSession()) session->ensureLoaded();
    reloadOnlineDocument(unitType, text);
    MainFramePower& power = m_host.power();
    if (power.isAutostartPending()) {
        // A pending autostart goes on only if the session now has an online document to measure
        // into; otherwise it is dropped rather than left waiting.
        if (online.findOnlineDocument()) {
            m_host.frameWindow().postCommand(ids::AutostartMeasurement);
        } else {
            power.cancelAutostart();
        }
    }
}

void DeviceConnection::onDeviceInfo(DeviceInfo* info) {
    if (!info || m_deviceText.empty() || !m_host.frameWindow().statusPane(ids::StatusPaneDevice)) return;
    // Built from the stored text each time, so a second report replaces the first instead of
    // piling up behind it.
    setDeviceText(m_deviceText + info->render(*info));
}

void DeviceConnection::onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                                         const std::string& unitText) {
    // The panel is told of each state first, even if there is no status pane and the rest is
    // skipped.
    if (CDeviceSearchToolbar* panel = m_host.panels().connectionStatePanel()) panel->onConnectionState(state);
    if (!m_host.frameWindow().statusPane(ids::StatusPaneDevice)) return;
    CShellController& shell = m_host.shellController();
    if (state == 0 && shell.isForeignUnitType(unitType)) {
        // The control of the other unit type starts on the port where the instrument answered.
        CZynSearchDeviceInterface* search = sender ? sender->getSearchDevice() : nullptr;
        // The port shown in the search dialog comes first, then the one of the sender's search
        // device. If both are empty, a port found earlier is kept.
        std::string port = m_searchDialog ? m_searchDialog->model().getShownPort() : std::string();
        if (port.empty() && search) port = search->getComPort();
        if (!port.empty()) m_foundComPort = port;
        if (m_searchDialog) {
            m_foundUnitType = unitType;
            m_foundUnitText = unitText;
            CSearchComport* dialog = m_searchDialog;
            // Queued because the report may come from inside the dialog's own search. With the
            // dialog as receiver, Qt drops the call if the dialog is destroyed first.
            QMetaObject::invokeMethod(dialog, [dialog] { dialog->reject(); }, Qt::QueuedConnection);
        } else if (shell.noteReportedUnitType(unitType, unitText)) {
            // Asked once the control's report has returned, never inside it.
            askUnitTypeSwitchLater();
        }
    }
    // States 0 and 1 also clear the device text; with any other state it stays as it is.
    if (state == 0 || state == 1) {
        m_deviceText.clear();
        setDeviceText({});
    }
}

void DeviceConnection::askUnitTypeSwitchLater() {
    // The main window is the receiver, so Qt drops the question if the window is gone before its
    // turn.
    QMetaObject::invokeMethod(
        &m_host.frameWindow(), [this] { platform::guarded([this] { askUnitTypeSwitch(); }); }, Qt::QueuedConnection);
}

// A device of another unit type answered: the configured type changes only when the user
// agrees; a declined type is not asked again while the control stays.
void DeviceConnection::askUnitTypeSwitch() {
    if (std::optional<UnitTypeSwitch> made = m_host.shellController().askReportedUnitTypes()) {
        m_activeUnitType = made->unitText;
        // Posted, so the change of control runs after the question has been dealt with;
        // unittypeChanged then reads the unit type from the settings.
        m_host.frameWindow().postCommand(ids::UnitTypeChanged);
    }
}
