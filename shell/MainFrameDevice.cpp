// The main frame's device side: creating and replacing the device control, switching the
// unit type, the active-device service, the device search and the device observer.

#include <QLabel>
#include <QToolBar>
#include <algorithm>

#include "DBCommon/Logger.h"
#include "comm/Connection.h"
#include "comm/ComPortDialogModels.h"
#include "comm/ui/ComPortDialogs.h"
#include "devices/frame/ResultRecorder.h"
#include "document/DBErrorText.h"
#include "document/ZyntharDoc.h"
#include "model/ModelSession.h"
#include "model/ZynDBSessionManager.h"
#include "platform/MessageBox.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "services/UnitCatalogue.h"
#include "services/ZynParameterPool.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"

#include "devices/kit/io/ui/IOConfigPages.h"
#include "shell/MainFrameSearchDevice.h"
#include "shell/OnlineSession.h"
#include "shell/ShellDialogModels.h"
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

// The document that follows the device, as the main frame finds it.
class FrameOnlineDocument : public COnlineDocumentInterface {
public:
    // Holds the frame and no document: every call looks the online document up again, so the
    // object stays usable when documents open and close. The frame is not owned and must outlive
    // it.
    explicit FrameOnlineDocument(CMainFrame* frame) : m_frame(frame) {}
    std::string getOnlineDatabasePath() override {
        platform::Document* document = m_frame->findOnlineDocument();
        return document ? document->getPathName() : std::string();
    }
    void setAutoUpdate(bool on) override {
        // Two switches: the document's own automatic update, which only a CZyntharDoc has, and the
        // view updates of the online session, which a document of any kind gets.
        if (ZynDocSessionInterface* session = docSession()) session->setAutoUpdate(on);
        if (COnlineSessionInterface* online = m_frame->getOnlineSession()) online->updateViews(on);
    }
    // The document reloads on the data-change event; the windows manager follows it.
    void onDataWritten() override {
        if (auto* document = dynamic_cast<CZyntharDoc*>(m_frame->findOnlineDocument())) {
            ZynWindowsManager::getInstance()->onDocumentActivated(document);
        }
    }
    std::string errorText(int code) override { return dispatchDBErrorToString(code); }

private:
    ZynDocSessionInterface* docSession() {
        auto* document = dynamic_cast<CZyntharDoc*>(m_frame->findOnlineDocument());
        // Null when no document is found or it is of another kind; setAutoUpdate then skips this
        // half.
        return document ? document->getDocSession() : nullptr;
    }

    CMainFrame* m_frame;
};

}  // namespace

// --- the device control ------------------------------------------------------------------------

bool CMainFrame::createDeviceControl(const std::string& unitType) {
    // A control of the same type is kept, so callers may ask again at any time. One of another
    // type goes before the new one is made: if the factory then delivers nothing, the frame is
    // left without a control.
    if (m_deviceControl && m_deviceUnitType != unitType) destroyDeviceControl();
    if (!m_deviceControl) {
        // Everything the control may need from the frame. The callbacks capture the frame and look
        // up documents when they are called, so the control does not hold on to a document that
        // has closed.
        DeviceControlContext context;
        context.parent = this;
        context.observer = this;
        context.activeDevice = this;
        context.tick = m_deviceClock;
        context.ports = m_devicePorts;
        context.timerMs = m_deviceTimerMs;
        // Posting returns at once and reports success in any case; the command runs later.
        // sendToMainWindow below passes on the result of the command instead.
        context.postToMainWindow = [this](int command) {
            postCommand(static_cast<platform::CommandId>(command));
            return true;
        };
        context.sendToMainWindow = [this](int command) { return sendCommand(static_cast<platform::CommandId>(command)); };
        // Each call makes a new object, which belongs to the control that asked for it.
        context.onlineDocument = [this] { return std::make_unique<FrameOnlineDocument>(this); };
        context.findOnlineDocument = [this] { return findOnlineDocument(); };
        // Null when no document is found or it is not a CZyntharDoc. The model stays the
        // document's.
        context.onlineModel = [this]() -> CZynModelInterface* {
            auto* document = dynamic_cast<CZyntharDoc*>(findOnlineDocument());
            return document ? document->getModel() : nullptr;
        };
        // The panel name is worked out now and kept by value, so the control goes on finding the
        // panel of its own type after the configured type has changed. The toolbar itself is
        // looked up on each call.
        context.panel = [this, name = panelNameOf(unitType)] { return toolBarByLayoutName(name); };
        std::unique_ptr<CZynMFCOnlineDeviceInterface> control = m_factory.create(unitType, std::move(context));
        // The factory may return nothing. The type is recorded only together with a control, so
        // m_deviceUnitType names the control that exists.
        if (control) {
            m_deviceControl = std::move(control);
            m_deviceUnitType = unitType;
            // A new control gives unit types the user declined earlier another chance to be asked
            // about.
            m_shell.forgetDeclinedUnitTypes();
            activateWindow();
        }
    }
    // From here on the steps run on every call, also when the control was kept or could not be
    // made, so the observers are told each time.
    m_activeUnitType.clear();
    notifyActiveDeviceObservers();
    if (m_logPort) {
        m_logPort->setUnitType(unitType);
        // Without a control this passes null and detaches the log port.
        attachLogPortDevice(m_deviceControl.get());
    }
    // Callers use m_deviceControl without a further test after a true result, so it must mean that
    // a control of the requested type is there.
    return m_deviceControl && m_deviceUnitType == unitType;
}

void CMainFrame::destroyDeviceControl() {
    if (m_deviceControl) {
        // The log port lets go first, or it would be left with a pointer to a destroyed control.
        if (m_logPort) attachLogPortDevice(nullptr);
        // The control takes its window with it.
        m_deviceControl.reset();
    }
    // Cleared even when there was no control: an empty type and a missing control belong together.
    m_deviceUnitType.clear();
    m_shell.forgetDeclinedUnitTypes();
}

void CMainFrame::remakeDeviceControlForDocument() {
    // The flag is set by canCloseOnlineDocument after it gave up the control; without it an
    // activation changes nothing here.
    if (!m_remakeDeviceControl) return;
    // After the activation is done: the frame that closed may still be on its way out.
    QMetaObject::invokeMethod(
        this,
        [this] {
            platform::guarded([this] {
                platform::MdiChildFrame* child = activeChildFrame();
                // A window on its way out is still current until it is gone.
                if (!m_remakeDeviceControl || !child || child->isHidden() || !child->document()) return;
                // Cleared only once a usable window is current. Until then the flag stays set and
                // the next activation tries again.
                m_remakeDeviceControl = false;
                if (!m_deviceControl && !viewerMode()) createDeviceControl(iniText("unittype", "null"));
            });
        },
        Qt::QueuedConnection);
}

void CMainFrame::adoptDeviceControl(std::unique_ptr<CZynMFCOnlineDeviceInterface> control,
                                    const std::string& unitType) {
    // Takes over a finished control in place of the present one. A null control leaves the frame
    // with none and an empty type. Unlike createDeviceControl this does not tell the observers.
    destroyDeviceControl();
    m_deviceControl = std::move(control);
    m_deviceUnitType = m_deviceControl ? unitType : std::string();
    if (m_logPort) attachLogPortDevice(m_deviceControl.get());
}

bool CMainFrame::isDeviceControlBusy() { return m_deviceControl && m_deviceControl->isBusy(); }

// Creates the control if necessary. A control without a window counts as shown once it exists;
// showNormal also brings back a minimised window.
void CMainFrame::showDeviceControl(const std::string& unitType) {
    if (!createDeviceControl(unitType)) return;
    if (QWidget* window = m_deviceControl->getWindow()) {
        window->showNormal();
        window->update();
        window->activateWindow();
    }
}

// Posts the connect command of the configured type, so the window appears later through the
// handler that registerDeviceCommands sets up. Types that do not start from a window, or have no
// such command, are passed over.
void CMainFrame::showWindowOfUnitType() {
    const units::UnitType* unit = units::find(iniText("unittype", "null"));
    if (viewerMode() || !unit || unit->start != units::StartRoad::Window || !unit->connectCommand) return;
    postCommand(static_cast<CommandId>(unit->connectCommand));
}

bool CMainFrame::closePanel() {
    // The order matters: closeConnection is reached only with an idle control. A missing or busy
    // control counts as success with nothing closed, so false means that an idle control refused.
    if (!m_deviceControl || m_deviceControl->isBusy() || m_deviceControl->closeConnection()) return true;
    ZYN_LOG(LoggerInterface::WARN, "CMainFrame::closePanel", "Das aktuelle ControlPanel konnte nicht geschlossen werden.");
    return false;
}

void CMainFrame::stopOnlineDevice() {
    // The views stop updating before the device is told to stop. The control itself stays, ready
    // for the next start.
    if (COnlineSessionInterface* session = getOnlineSession()) session->updateViews(false);
    if (m_deviceControl) m_deviceControl->stopMeasurement();
}

void CMainFrame::closeDeviceSession() {
    if (m_deviceControl) {
        // The order is stop, close the connection, then destroy, so that the control is still
        // whole while it lets go of the device.
        m_deviceControl->stopMeasurement();
        (void)m_deviceControl->closeConnection();
    }
    destroyDeviceControl();
    // Cleared last: the other way round the control would stop and disconnect with the database
    // sessions already gone.
    if (ZynDBSessionManager* sessions = ZynDBSessionManager::peekInstance()) sessions->clear();
}

void CMainFrame::unittypeChanged() {
    // Keeps a nested call out. The counter rests at -1: the outer call raises it to 0 and goes on,
    // a nested one gets 1, takes it back and leaves. Every way out below must lower it again, or
    // later changes of the unit type would be ignored.
    if (++m_unittypeChangedDepth != 0) {
        --m_unittypeChangedDepth;
        return;
    }
    // Read before hideDevicePanels below, which would make the answer false; it decides whether
    // the new type's panel is opened.
    bool panelsVisible = isAnyDevicePanelVisible();
    std::string unitType = iniText("unittype", "null");
    // The result is not used: settings, documents and panels follow the new type even if it has no
    // control.
    createDeviceControl(unitType);
    // Posted, so the connection is closed after this method has finished its work.
    postCommand(ids::ClosePanel);
    hideDevicePanels();
    // A pending macro unit type suppresses the start macro for this one change and is then
    // cleared. When the macro has run, neither the views nor the panel are adapted afterwards.
    bool makroRan = m_pendingMakroUnitType.empty() && applyStartMakro(unitType);
    m_pendingMakroUnitType.clear();
    if (!makroRan) adaptActiveDocumentViews(unitType);
    adoptUnitType(unitType);
    if (m_ioManager) m_ioManager->setUnitType(unitType);
    if (panelsVisible && !makroRan) {
        toggleToolBar(panelNameOf(unitType));
        // Also posted, after ClosePanel. m_panelUnitType is set further down and already names the
        // new type when the handler reads it.
        postCommand(ids::CreateHiddenDeviceControl);
    }
    // In viewer mode this removes the control made above. Otherwise, when none could be made, it
    // calls unittypeChanged again, and the counter turns that call back.
    applyViewerMode();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::unittypeChanged", "Unittype hat sich geändert auf : " + unitType);
    m_panelUnitType = unitType;
    reloadOnlineDocument(unitType, iniText("unitname", ""));
    --m_unittypeChangedDepth;
}

// The active document's views of another unit type close (its summary stays); views of the
// same unit type are offered again as for a newly activated document.
void CMainFrame::adaptActiveDocumentViews(const std::string& unitType) {
    auto* document = dynamic_cast<CZynMFCDocInterface*>(getActiveDocument());
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    if (!model) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::unittypeChanged",
                "Es konnte kein aktives Document/Model ermittelt werden.");
        return;
    }
    // The title is adapted for a CZyntharDoc only; documents of other kinds still get their views
    // closed or offered.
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
void CMainFrame::adoptUnitType(const std::string& unitType) {
    CZyntharApp* app = CZyntharApp::instance();
    if (!app || !app->docTemplate()) return;
    for (platform::Document* d : app->docTemplate()->documents()) {
        auto* document = dynamic_cast<CZynMFCDocInterface*>(d);
        CZynModelInterface* model = document ? document->getModel() : nullptr;
        // A loaded model keeps the type its data belongs to, and a model that already has the new
        // type is not written again.
        if (model && !model->isLoaded() && model->getUnitType() != unitType) model->setUnitType(unitType);
    }
}

// Entering viewer mode hides the panel and drops the control. Leaving it with no control runs the
// complete change to the configured type, not just the creation of a control.
void CMainFrame::applyViewerMode() {
    if (viewerMode()) {
        hideToolBar(panelNameOf(iniText("unittype", "null")));
        destroyDeviceControl();
    } else if (!m_deviceControl) {
        unittypeChanged();
    }
}

void CMainFrame::reloadOnlineDocument(const std::string& unitType, const std::string& unitName) {
    if (COnlineSessionInterface* session = getOnlineSession()) session->followUnit(unitType, unitName);
}

void CMainFrame::registerDeviceCommands() {
    onCommand(ids::HideDeviceControl, [this](CommandId) {
        if (QWidget* window = m_deviceControl ? m_deviceControl->getWindow() : nullptr) window->hide();
    });
    onCommand(ids::CreateHiddenDeviceControl, [this](CommandId) {
        // Uses the type last recorded by unittypeChanged or by the View command, which may no
        // longer be the configured one. The window is hidden because the panel serves as the
        // control's surface.
        if (createDeviceControl(m_panelUnitType)) {
            if (QWidget* window = m_deviceControl->getWindow()) window->hide();
        }
    });
    onCommand(ids::ClosePanel, [this](CommandId) { (void)closePanel(); });
    onCommand(ids::UnitTypeChanged, [this](CommandId) { unittypeChanged(); });
    onCommand(ids::AutostartMeasurement, [this](CommandId) { OnAutostartMeasurement(); });
    for (CommandId id : {ids::IOConfigAOut, ids::IOConfigDOut}) {
        // Both commands open the same sheet, and the last argument tells which was chosen. Without
        // a control it gets 0 channels, without a CZyntharDoc a null model.
        onCommand(id, [this](CommandId command) {
            auto* document = dynamic_cast<CZyntharDoc*>(findOnlineDocument());
            CZynModelInterface* model = document ? document->getModel() : nullptr;
            const unsigned channels = m_deviceControl ? m_deviceControl->getChannelCount() : 0;
            runIOConfigSheet(this, getIOManager(), model, channels, command == ids::IOConfigDOut);
        });
    }

    // The commands that show a control's window ("Tools > Kavrelscope Panel"): each shows the
    // control of the unit type that owns it, offered while a unit type with it is configured.
    for (const units::UnitType& unit : units::all()) {
        // Types without a connect command are skipped, and so are types that borrow another type's
        // control; the command is registered by the type that owns the control.
        if (!unit.connectCommand || unit.code != unit.controlCode) continue;
        const auto id = static_cast<CommandId>(unit.connectCommand);
        onCommand(id, [this, unitType = std::string(unit.code)](CommandId) { showDeviceControl(unitType); });
        onUpdate(id, [id](CommandState& s) {
            const units::UnitType* configured = units::find(iniText("unittype", "null"));
            // Compares commands, not types: a configured type that borrows the control and names
            // the same connect command enables the entry too.
            s.enable(!viewerMode() && configured && static_cast<CommandId>(configured->connectCommand) == id);
        });
    }

    onCommand(ids::ViewMeasurementBar, [this](CommandId) {
        if (viewerMode()) return;
        std::string unitType = iniText("unittype", "null");
        bool shown = toggleToolBar(panelNameOf(unitType));
        // toggleToolBar returns the new state: a panel that has just appeared needs its control,
        // one that has just gone gives up the connection. Being posted, the command runs after
        // m_panelUnitType is set on the next line.
        postCommand(shown ? ids::CreateHiddenDeviceControl : ids::ClosePanel);
        m_panelUnitType = unitType;
    });
    onUpdate(ids::ViewMeasurementBar, [this](CommandState& s) {
        // Checked for any device panel, also one that belongs to a type other than the configured
        // one.
        s.setCheck(isAnyDevicePanelVisible());
        s.enable(!viewerMode());
    });

    // One search for the menu entry and the connection state buttons. Only the menu entry is
    // greyed here when the control offers no search.
    auto search = [this](CommandId) { (void)searchComPort(); };
    onCommand(ids::ConnectComPort, search);
    onUpdate(ids::ConnectComPort,
             [this](CommandState& s) { s.enable(m_deviceControl && m_deviceControl->getSearchDevice()); });
    onCommand(ids::ConnectionStateButton, search);
    onCommand(ids::ConnectionStateButton2, search);
    onCommandRange(ids::ConnectionStateRangeFirst, ids::ConnectionStateRangeLast, search);
}

// --- the document that follows the device ---------------------------------------------------

COnlineSessionInterface* CMainFrame::getOnlineSession() {
    // The windows manager's online document (fixed to the active document when it is first
    // asked for); a document of another kind: the active one, else the first one open.
    CZyntharApp* app = CZyntharApp::instance();
    std::vector<platform::Document*> open;
    if (app && app->docTemplate()) open = app->docTemplate()->documents();
    platform::Document* document = nullptr;
    if (ZynDocSessionInterface* online = ZynWindowsManager::getInstance()->getOnlineDocument()) {
        for (platform::Document* d : open) {
            auto* doc = dynamic_cast<CZyntharDoc*>(d);
            // The windows manager knows the document session, not the document, so the document is
            // found by comparing session pointers.
            if (doc && doc->getDocSession() == online) document = d;
        }
    }
    // Reached when no online document is set or when it is not among the open ones.
    if (!document) document = getActiveDocument();
    if (!document && !open.empty()) document = open.front();
    if (!document) return nullptr;
    // The session object is kept as long as the document stays the same and replaced when it
    // changes. A pointer returned earlier is then invalid, so callers ask again instead of storing
    // it.
    if (!m_onlineSession || m_onlineSession->getDocument() != document) {
        if (auto* doc = dynamic_cast<CZyntharDoc*>(document)) {
            m_onlineSession = std::make_unique<CZyntharDocOnlineSession>(doc);
        } else {
            m_onlineSession = std::make_unique<CDocumentOnlineSession>(document);
        }
    }
    return m_onlineSession.get();
}

platform::Document* CMainFrame::findOnlineDocument() {
    COnlineSessionInterface* session = getOnlineSession();
    return session ? session->getDocument() : nullptr;
}

bool CMainFrame::isOnlineSessionBusy() {
    COnlineSessionInterface* session = getOnlineSession();
    return session && session->isDatabaseBusy();
}

// --- CActiveDeviceInterface ----------------------------------------------------------------

void CMainFrame::addActiveDeviceObserver(CActiveDeviceObserverInterface* observer) {
    if (!observer) return;
    // An observer is listed once however often it registers, so it is told once per change and one
    // removal is enough. The list does not own its observers.
    if (std::find(m_activeDeviceObservers.begin(), m_activeDeviceObservers.end(), observer) !=
        m_activeDeviceObservers.end()) {
        return;
    }
    m_activeDeviceObservers.push_back(observer);
}

void CMainFrame::removeActiveDeviceObserver(CActiveDeviceObserverInterface* observer) {
    if (!observer) return;
    m_activeDeviceObservers.erase(std::remove(m_activeDeviceObservers.begin(), m_activeDeviceObservers.end(), observer),
                                  m_activeDeviceObservers.end());
}

void CMainFrame::notifyActiveDeviceObservers() {
    // A copy: an observer may leave while it is told.
    std::vector<CActiveDeviceObserverInterface*> observers = m_activeDeviceObservers;
    // An observer that is removed by another during this round is still in the copy and gets this
    // call; one that joins meanwhile is told from the next round on.
    for (CActiveDeviceObserverInterface* o : observers) o->activeDeviceChanged();
}

CZynSearchDeviceInterface* CMainFrame::getSearchDevice() {
    // Made on first use and then kept. The frame owns it, so callers must not delete it.
    if (!m_searchDevice) m_searchDevice = std::make_unique<CMainFrameSearchDevice>(this);
    return m_searchDevice.get();
}

std::string CMainFrame::searchComPort() {
    // onConnectionState fills these two while the dialog runs. Emptied first, or the result of an
    // earlier search would be taken for a new answer.
    m_foundUnitType.clear();
    m_foundUnitText.clear();
    // A control that held a line before the search gets it back when the search finds nothing.
    const std::string previous = m_deviceControl ? m_deviceControl->connectionAfterSearch() : std::string();
    std::string port;
    {
        CSearchComport dialog(this, getSearchDevice());
        // Points to a local object and is valid only while the dialog runs. onConnectionState
        // takes a non-null value as a sign that a search is going on.
        m_searchDialog = &dialog;
        platform::execModal(dialog);
        m_searchDialog = nullptr;
        // Read before the block ends, which destroys the dialog; the old connection is opened
        // again only after that.
        port = dialog.getFoundPort();
    }
    // Not when an instrument of another type answered: its port is needed by the control that may
    // take over.
    if (port.empty() && !previous.empty() && m_foundUnitType.empty()) {
        if (CZynSearchDeviceInterface* search = getSearchDevice()) (void)search->open(previous);
    }
    if (!m_foundUnitType.empty()) {
        // The dialog was closed by the report of another unit type. The question is queued, so it
        // appears after this search has returned to its caller.
        m_shell.setReportedUnitType(m_foundUnitType, m_foundUnitText);
        QMetaObject::invokeMethod(
            this, [this] { platform::guarded([this] { askUnitTypeSwitch(); }); }, Qt::QueuedConnection);
    }
    return port;
}

// --- CZynOnlineDeviceObserverInterface -------------------------------------------------------

void CMainFrame::setDeviceText(const std::string& text) {
    if (QLabel* pane = statusPane(ids::StatusPaneDevice)) {
        pane->setText(qs(text));
        // Draws at once, so the text appears even if the event loop gets no turn for a while.
        pane->repaint();
    }
}

void CMainFrame::onDeviceMessage(int, const std::string& unitType, const std::string& text) {
    if (statusPane(ids::StatusPaneDevice)) {
        // Kept as the base text to which onDeviceInfo adds its details.
        m_deviceText = text;
        setDeviceText(text);
    }
    // The document is loaded before it is told to follow the unit, for which the device's text
    // serves as the unit name.
    if (COnlineSessionInterface* session = getOnlineSession()) session->ensureLoaded();
    reloadOnlineDocument(unitType, text);
    if (m_autostart) {
        if (findOnlineDocument()) {
            // Posted, so the measurement starts after the control's report has returned. Without a
            // document the autostart is given up, and a later message does not start it.
            postCommand(ids::AutostartMeasurement);
        } else {
            m_autostart = false;
        }
    }
}

void CMainFrame::onDeviceInfo(DeviceInfo* info) {
    // Details are shown only after a device message has set the base text; onConnectionState
    // empties it again.
    if (!info || m_deviceText.empty() || !statusPane(ids::StatusPaneDevice)) return;
    // Put together from the base text each time, so new details replace the old ones instead of
    // piling up behind them.
    setDeviceText(m_deviceText + info->render(*info));
}

void CMainFrame::onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                                   const std::string& unitText) {
    // The panel is told of every state, before the returns and conditions below.
    if (m_connectionStatePanel) m_connectionStatePanel->onConnectionState(state);
    if (!statusPane(ids::StatusPaneDevice)) return;
    if (state == 0 && m_shell.isForeignUnitType(unitType)) {
        // The control of the other unit type starts on the port where the instrument answered.
        CZynSearchDeviceInterface* search = sender ? sender->getSearchDevice() : nullptr;
        // The port shown in the search dialog comes first, then that of the sender's search
        // device. If neither names one, the port found earlier is kept.
        std::string port = m_searchDialog ? m_searchDialog->model().getShownPort() : std::string();
        if (port.empty() && search) port = search->getComPort();
        if (!port.empty()) m_foundComPort = port;
        if (m_searchDialog) {
            m_foundUnitType = unitType;
            m_foundUnitText = unitText;
            // The pointer is copied because m_searchDialog is null again once the search ends. The
            // call is queued on the dialog itself, so Qt drops it if the dialog is gone by then,
            // and the dialog does not close inside the control's report.
            CSearchComport* dialog = m_searchDialog;
            QMetaObject::invokeMethod(dialog, [dialog] { dialog->reject(); }, Qt::QueuedConnection);
        } else if (m_shell.noteReportedUnitType(unitType, unitText)) {
            // Asked once the control's report has returned, never inside it.
            QMetaObject::invokeMethod(
                this, [this] { platform::guarded([this] { askUnitTypeSwitch(); }); }, Qt::QueuedConnection);
        }
    }
    if (state == 0 || state == 1) {
        // States 0 and 1 empty the pane and the base text, so details that arrive later are
        // ignored until the next device message.
        m_deviceText.clear();
        setDeviceText({});
    }
}

// A device of another unit type answered: the configured type changes only when the user
// agrees; a declined type is not asked again while the control stays.
void CMainFrame::askUnitTypeSwitch() {
    // An empty result means that no change was agreed, and everything stays as it is.
    if (std::optional<UnitTypeSwitch> made = m_shell.askReportedUnitTypes()) {
        // Holds until the posted change runs: createDeviceControl clears it again.
        m_activeUnitType = made->unitText;
        postCommand(ids::UnitTypeChanged);
    }
}
