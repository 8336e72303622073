/*
 * Joins the parts of the main window and passes its life-cycle events on to them. The constructor
 * registers the commands, LoadFrame then enters the calculators, builds menus and panels and posts
 * the start-up command, and OnStartup opens the remembered database or sets up the device control.
 * Closing asks first, then lets the device control go while the documents are still open, and
 * closes these last.
 */
#include "shell/MainFrame.h"

#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "devices/kit/io/OutputCalculators.h"
#include "views/ZynViewDef.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <cstdio>

#include "DBCommon/Logger.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Guard.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "shell/DocTemplate.h"
#include "shell/MenuResources.h"
#include "shell/PowerManagement.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/StartupSettings.h"
#include "shell/ZyntharApp.h"

using platform::CommandId;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Weights the channels 0.3, 0.6 and 0.1 with red in the lowest byte. 0xFF8000 therefore has red 0,
// green 128 and blue 255: 76.8 + 25.5 = 102.3, cut to 102.
int getColorBrightness(unsigned long colour) {
    double red = static_cast<double>(colour & 0xff);
    double green = static_cast<double>((colour >> 8) & 0xff);
    double blue = static_cast<double>((colour >> 16) & 0xff);
    return static_cast<int>(0.3 * red + 0.6 * green + 0.1 * blue);
}

CMainFrame::CMainFrame(ShellDialogs& dialogs)
    : platform::MdiFrameWindow(&shellText),
      m_dialogs(dialogs),
      m_shell(*iniStore(), *ZynDBHandler::getInstance(), *this),
      m_menus(*this),
      m_outputs(*this),
      m_onlineDocument(*this),
      m_device(*this),
      m_panels(*this),
      m_power(*this),
      m_macros(*this),
      m_measurement(*this),
      m_options(*this),
      m_viewEditor(*this) {
    setWindowTitle(qs(shellText(ids::StrAppTitle)));
    // Only remembered here; OnStartup opens it, once the panels and calculators exist.
    const std::string defaultDatabase = m_shell.prepareDefaultDatabase();
    if (!defaultDatabase.empty()) setPendingAutoOpen(defaultDatabase);
    registerCommands();
    setAcceptDrops(true);
}

CMainFrame::~CMainFrame() {
    // Undoes the registration made in OnStartup, so the controller keeps no pointer to a frame
    // that is gone.
    if (ZynAppControler* controler = ZynAppControler::peekInstance()) controler->removeObserver(this);
    // Observers that go with the window's widgets, after this frame, stop observing now.
    m_device.endService();
    // Panels and search go before the device control. onClose destroys the control too; the call
    // here also serves a frame that ends without passing through it.
    m_panels.releaseDevicePanels();
    m_device.releaseSearch();
    (void)m_device.destroyDeviceControl(LastTryOccasion::End);
    // The IO output manager goes between the device control and the log port; it drives
    // every output to 4 mA and every relay off.
    m_outputs.close();
    m_power.releasePowerManagement();
}

bool CMainFrame::LoadFrame() {
    // The session handler creates and registers the calculators entered at their places, in order.
    CalculatorContext calculators;
    // Filled before the session handler is first asked for below, since it makes its calculators
    // from this context.
    calculators.fileMatcher = &m_fileMatcher;
    calculators.activeDevice = &m_device;
    calculators.ioManager = m_outputs.getIOManager();
    if (CZyntharApp* app = CZyntharApp::instance()) calculators.nls = app->nlsHelper();
    try {
        // The language helper is captured by value, because the context is local to this function
        // while the registered lambda can outlive it.
        registerOutputCalculators([nls = calculators.nls](CZynModelInterface* model) {
            return std::make_unique<CZynViewDef>(model, nls);
        });
        registerDatabaseMaintenanceCalculator();
        m_device.deviceControlFactory().makers().enterCalculators();
    } catch (const CalculatorPlaceTaken& e) {
        // Two calculators at one place: the order of the results is not known, nothing starts.
        ZYN_LOG(LoggerInterface::ERR, "CMainFrame::LoadFrame", e.what());
        std::fprintf(stderr, "%s\n", e.what());
        // Returned before the start-up command is posted and the timer set, so no database is
        // opened.
        return false;
    }
    ZynModelSessionHandler::getInstance(calculators);
    m_menus.OnApplicationLook(m_menus.applicationLook());
    m_menus.setInitialMenu();
    m_panels.create(&m_device);
    for (const auto& [id, key] : shellres::accelerators()) {
        QAction* a = commandAction(id);
        a->setShortcut(QKeySequence(qs(key)));
        // A Qt shortcut works only while its action belongs to a widget; added to the frame, it
        // does not depend on a menu showing it.
        addAction(a);
    }
    // Posted, not called: start-up is left to the event loop, so the remaining steps here come
    // first.
    postCommand(ids::Startup);
    m_power.armAutostart(loadAutoSettings(*iniStore()).autostart);
    m_outputs.getLogPort();
    // One that was set before LoadFrame is kept.
    if (!m_power.hasPowerManagement()) m_power.setPowerManagement(createPowerManagement());
    setFrameTimer(ids::FrameTimer, ids::FrameTimerMs);
    // 80 % of the area left free by task bars: 1920 x 1040 gives 1536 x 832.
    if (QScreen* s = screen()) resize(s->availableGeometry().size() * 0.8);
    return true;
}

// The parts enter their commands in this order: where ranges meet, the first entry answers.
void CMainFrame::registerCommands() {
    onCommand(ids::Startup, [this](CommandId) { OnStartup(); });
    m_menus.registerLookCommands();
    m_menus.registerWindowManagerCommand();
    m_viewEditor.registerCommand();
    m_panels.registerCustomizeCommand();
    m_menus.registerSubmenus();
    m_menus.registerFileCommands();
    registerPartCommands();
    m_menus.registerExitAndAbout();
    m_panels.registerBarCommands();
}

void CMainFrame::registerPartCommands() {
    m_device.registerCommands();
    m_measurement.registerCommands();
    m_options.registerSheetCommands();
    m_macros.registerPendingCommand();
    m_panels.registerNamedPanelCommands();
    m_device.registerDevicePanelCommands();
    m_panels.registerLockCommand();
    m_options.registerFolderCommands();
    m_macros.registerPanelCommands();
    m_options.registerSingleValueView();
}

// --- documents ---------------------------------------------------------------------------

platform::Document* CMainFrame::getActiveDocument() const {
    platform::MdiChildFrame* child = activeChildFrame();
    return child ? child->document() : nullptr;
}

// Clears the flag but leaves the path. Whoever takes it before OnStartup thereby stops the
// automatic opening, which needs both.
bool CMainFrame::takePendingAutoOpen() { return std::exchange(m_pendingAutoOpen, false); }

void CMainFrame::setPendingAutoOpen(const std::string& path) {
    m_pendingAutoOpen = true;
    m_autoOpenPath = path;
}

std::string CMainFrame::resolveOpenPath(const std::string& requested) {
    return m_shell.resolveOpenPath(requested, getProgramDir(), getUserDataDir());
}

bool CMainFrame::confirmMove(const std::string& from, const std::string& to, const std::string& relative) {
    return m_dialogs.confirmDatabaseMove(from, to, relative);
}

void CMainFrame::setBusy(bool on) {
    if (on) {
        // Qt stacks override cursors, so each call with true needs its own call with false, or the
        // wait cursor stays.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void CMainFrame::OnStartup() {
    ZynAppControler::getInstance()->addObserver(this);
    bool viewer = viewerMode();
    if (m_pendingAutoOpen && !m_autoOpenPath.empty()) {
        // Emptied before the opening, so that what runs afterwards can only be a macro set while
        // the database opened.
        m_macros.setPendingStartMakro(std::string(), std::string());
        if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(m_autoOpenPath);
        m_macros.runPendingStartMakro();
        m_device.showWindowOfUnitType();
    }
    // Reached with or without a database: when no control exists by now, the unit type of the ini
    // store is applied, except in viewer mode.
    if (!m_device.deviceControl() && !viewer) m_device.unittypeChanged();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::OnStartup", "Programmstart abgeschlossen");
    m_started = true;
    // Into the active document, or a message that a database must be opened first.
    if (!m_pendingImport.empty()) {
        // The path is emptied before the call, so the same file is not imported a second time.
        if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(std::exchange(m_pendingImport, {}));
    }
}

void CMainFrame::onAccessLevelChanged() { m_menus.onAccessLevelChanged(); }

QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = platform::MdiFrameWindow::createPopupMenu();
    if (menu) m_panels.offerViewCommands(*menu);
    return menu;
}

std::string CMainFrame::commandText(CommandId id) const { return shellText(ids::commandText(id)); }

std::string CMainFrame::commandPrompt(CommandId id) const { return ::commandPrompt(id); }

// --- frame events ------------------------------------------------------------------------

void CMainFrame::onTimer(int) {
    // Every timer message of the frame serves the log port and the IO lines, and shows what
    // results wait.
    m_outputs.serve();
    m_device.showResultState();
}

bool CMainFrame::onClose() {
    const bool busy = m_onlineDocument.isOnlineSessionBusy() || m_device.isDeviceControlBusy();
    // Results waiting for a file another program holds: how many, and where they go.
    const std::string waiting = m_device.waitingResultsText();
    // While busy the question starts with the transfer text, and the waiting results follow after
    // a blank line. Not busy, the waiting results come first and the question about ending the
    // program is added. With neither, the program ends unasked.
    if (busy || !waiting.empty()) {
        std::string question = busy ? shellText(ids::StrAskCloseDuringTransfer) : std::string();
        if (!waiting.empty()) {
            question += (question.empty() ? "" : "\n\n") + waiting;
            if (!busy) question += "\n\n" + shellText(ids::StrEndProgram);
        }
        if (platform::showMessage(question, platform::MessageIcon::Question, platform::MessageButtons::YesNo) !=
            platform::MessageAnswer::Yes) {
            // Nothing has been stopped or closed up to here, so a refusal leaves the measurement
            // running.
            return false;
        }
    }
    // While the documents are open the results that wait have their database; the control
    // measures no more from here on, and it goes before the user is told what the end did.
    m_device.tellSetAside(m_device.destroyDeviceControl(LastTryOccasion::End), LastTryOccasion::End);
    if (CZyntharApp* app = CZyntharApp::instance()) {
        if (app->docTemplate()) app->docTemplate()->closeAllDocuments();
    }
    return true;
}

void CMainFrame::onChildActivated(platform::MdiChildFrame* frame) {
    // The title follows the active document's title (its unit changes with the data shown).
    QObject::disconnect(m_childTitleConnection);
    if (frame) {
        m_childTitleConnection = QObject::connect(frame, &QWidget::windowTitleChanged, this,
                                                  [this] { platform::guarded([this] { updateTitle(); }); });
    }
    bool withDocument = frame != nullptr;
    if (withDocument) m_device.remakeDeviceControlForDocument();
    m_menus.showDocumentMenu(withDocument);
    updateTitle();
}

void CMainFrame::updateTitle() {
    std::string title = shellText(ids::StrAppTitle);
    // The application title stands alone while no document is active.
    if (platform::Document* doc = getActiveDocument()) title += " - " + doc->getTitle();
    setWindowTitle(qs(title));
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL is accepted here; dropEvent sorts out those that are not local files.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    platform::guarded([&] {
        for (const QUrl& url : urls) {
            // Skips only this entry: a web link dropped among files does not keep the others from
            // opening.
            if (!url.isLocalFile()) continue;
            if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(url.toLocalFile().toStdString());
        }
    });
}
