#include "shell/MainFrame.h"

#include "calc/ZynResultModelCalculatorDBMaintenance.h"
#include "devices/kit/io/OutputCalculators.h"
#include "views/ZynViewDef.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "DBCommon/Logger.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "comm/SerCheck.h"
#include "model/ZynDBHandler.h"
#include "model/ZynModelInterface.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/UnitCatalogue.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ModalDialog.h"
#include "platform/ui/WindowsDialog.h"
#include "services/AppControler.h"
#include "services/AppDirs.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "services/ui/ManualEnumerator.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrameSearchDevice.h"
#include "shell/MenuResources.h"
#include "shell/OnlineSession.h"
#include "views/ViewDescriptor.h"
#include "views/ViewInterface.h"
#include "views/WindowsManager.h"
#include "shell/PowerManagement.h"
#include "shell/ShellDialogs.h"
#include "shell/ShellIds.h"
#include "shell/ShellImages.h"
#include "shell/ShellText.h"
#include "shell/ShellToolbars.h"
#include "shell/StartupSettings.h"
#include "shell/ZyntharApp.h"

namespace fs = std::filesystem;
using platform::CommandId;
using platform::CommandState;

namespace {

constexpr std::size_t kMaxSubmenuEntries = 20;

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QSettings* appProfile() {
    CZyntharApp* app = CZyntharApp::instance();
    return app ? &app->profile() : nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The look of the application for a look command: Qt's own styles and palettes stand in for
// the visual managers.
void applyLook(CommandId look) {
    const char* styleName = (look == 205 || look == 207) ? "Windows" : "Fusion";
    if (QStyle* style = QStyleFactory::create(styleName)) QApplication::setStyle(style);
    QPalette palette = QApplication::style()->standardPalette();
    auto tint = [&palette](QColor window, QColor base, QColor text) {
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Text, text);
    };
    switch (look) {
        case 215: tint(QColor(0xd5, 0xe4, 0xf2), Qt::white, Qt::black); break;
        case 216: tint(QColor(0x35, 0x35, 0x35), QColor(0x25, 0x25, 0x25), QColor(0xee, 0xee, 0xee)); break;
        case 217: tint(QColor(0xe6, 0xe8, 0xec), Qt::white, Qt::black); break;
        case 218: tint(QColor(0xd2, 0xed, 0xf2), Qt::white, Qt::black); break;
        default: break;
    }
    QApplication::setPalette(palette);
}

}  // namespace

int getColorBrightness(unsigned long colour) {
    double red = static_cast<double>(colour & 0xff);
    double green = static_cast<double>((colour >> 8) & 0xff);
    double blue = static_cast<double>((colour >> 16) & 0xff);
    return static_cast<int>(0.3 * red + 0.6 * green + 0.1 * blue);
}

CMainFrame::CMainFrame(ShellDialogs& dialogs)
    : platform::MdiFrameWindow(&shellText), m_dialogs(dialogs), m_shell(*iniStore(), *ZynDBHandler::getInstance(), *this) {
    setWindowTitle(qs(shellText(ids::StrAppTitle)));
    QSettings* profile = appProfile();
    m_look = profile ? profile->value("ApplicationLook", ids::AppLookDefault).toInt() : ids::AppLookDefault;
    if (m_look < static_cast<int>(ids::AppLookFirst) || m_look > static_cast<int>(ids::AppLookLast)) {
        m_look = ids::AppLookDefault;
    }
    m_languages = {"English", "Deutsch"};
    if (chineseDialogsPresent) m_languages.push_back("Chinese");
    const std::string defaultDatabase = m_shell.prepareDefaultDatabase();
    if (!defaultDatabase.empty()) setPendingAutoOpen(defaultDatabase);
    registerCommands();
    setAcceptDrops(true);
}

CMainFrame::~CMainFrame() {
    if (ZynAppControler* controler = ZynAppControler::peekInstance()) controler->removeObserver(this);
    // Observers that go with the window's widgets, after this frame, stop observing now.
    for (CActiveDeviceObserverInterface* observer : std::exchange(m_activeDeviceObservers, {})) {
        observer->activeDeviceServiceEnds();
    }
    m_mmodePanel.reset();
    m_batchPanel.reset();
    m_searchDevice.reset();
    destroyDeviceControl();
    // The IO output manager goes between the device control and the log port; it drives
    // every output to 4 mA and every relay off.
    m_ioManager.reset();
    m_logPort.reset();
    m_power.reset();
}

CSerCheck* CMainFrame::getLogPort() {
    if (!m_logPort) {
        CNLSHelperInterface* nls = CZyntharApp::instance() ? CZyntharApp::instance()->nlsHelper() : nullptr;
        m_textViews = std::make_unique<CTextResultViewSource>(nls);
        m_logPort = std::make_unique<CSerCheck>(m_textViews.get());
        m_logPort->open(iniText("logport", ""), iniText("logportdcb", ""));
        m_logPort->setUnitType(m_deviceUnitType);
        attachLogPortDevice(m_deviceControl.get());
    }
    return m_logPort.get();
}

void CMainFrame::attachLogPortDevice(CZynMFCOnlineDeviceInterface* device) {
    try {
        m_logPort->setDevice(device);
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "CMainFrame::attachLogPortDevice",
                std::string("log port: no text-result view: ") + e.what());
    }
}

CIOManagerInterface* CMainFrame::getIOManager() {
    if (!m_ioManager) {
        m_ioManager = std::make_unique<CIOManager>(resolveUserFile(getUserDataDir() + "io.xml"), iniText("portnexa", ""));
        m_ioManager->setUnitType(iniText("unittype", "null"));
        m_ioManager->connect(iniText("ioport", ""), false);
        const std::string mcuPort = iniText("mcuport", "");
        if (!mcuPort.empty()) m_ioManager->connect(mcuPort, true);
    }
    return m_ioManager.get();
}

bool CMainFrame::LoadFrame() {
    // The session handler creates and registers the calculators entered at their places, in order.
    CalculatorContext calculators;
    calculators.fileMatcher = &m_fileMatcher;
    calculators.activeDevice = this;
    calculators.ioManager = getIOManager();
    if (CZyntharApp* app = CZyntharApp::instance()) calculators.nls = app->nlsHelper();
    try {
        registerOutputCalculators([nls = calculators.nls](CZynModelInterface* model) {
            return std::make_unique<CZynViewDef>(model, nls);
        });
        registerDatabaseMaintenanceCalculator();
        m_factory.makers().enterCalculators();
    } catch (const CalculatorPlaceTaken& e) {
        // Two calculators at one place: the order of the results is not known, nothing starts.
        ZYN_LOG(LoggerInterface::ERR, "CMainFrame::LoadFrame", e.what());
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
    ZynModelSessionHandler::getInstance(calculators);
    OnApplicationLook(m_look);
    if (ZynAppControler* controler = ZynAppControler::peekInstance()) {
        const int level = controler->getAccessLevel();
        m_basicMenu = level != 10000 && level != 20000;
    }
    setMenuResource(shellres::frameMenu(m_basicMenu));
    for (const platform::ToolBarSpec& spec : shellres::toolBars()) {
        QToolBar* bar = createToolBar(spec);
        // The device panels have large buttons with their texts in the image.
        const bool large = spec.layoutName == "ToolBar_mnd" || spec.layoutName == "ToolBar_batch" ||
                           spec.layoutName == "ToolBar_mmode" || spec.layoutName == "ToolBar_jx";
        setToolBarImages(*bar, large ? shellimages::kLarge : shellimages::kSmall,
                         [](CommandId id) { return shellText(ids::commandText(id)); });
    }
    if (QToolBar* standard = toolBarByLayoutName("ToolBar")) standard->show();
    auto run = [this](CommandId id) { (void)runCommand(id); };
    if (QToolBar* mmode = toolBarByLayoutName("ToolBar_mmode")) {
        m_mmodePanel = std::make_unique<CMModeToolbar>(*mmode, run);
        m_mmodePanel->setActiveDeviceService(this);
        m_mmodePanel->activeDeviceChanged();
    }
    if (QToolBar* batch = toolBarByLayoutName("ToolBar_batch")) {
        m_batchPanel = std::make_unique<CBatchToolbar>(*batch, run);
        m_batchPanel->setActiveDeviceService(this);
    }
    if (QToolBar* mnd = toolBarByLayoutName("ToolBar_mnd")) m_mndPanel = std::make_unique<CMNDToolbar>(*mnd);
    if (QToolBar* state = toolBarByLayoutName("ToolBar_ConnectionState")) {
        m_connectionStatePanel = std::make_unique<CDeviceSearchToolbar>(*state);
    }
    // The measurement panels of the unit types are shown and hidden with View > Measurement
    // (F10) for the configured unit type; the toolbars' own menu does not list them.
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_mnd", "ToolBar_jx"}) {
        if (QToolBar* bar = toolBarByLayoutName(name)) {
            bar->setWindowTitle(qs(shellText(ids::commandText(ids::ViewMeasurementBar))));
            bar->toggleViewAction()->setVisible(false);
        }
    }
    buildStatusBar();
    dockPanels();
    for (const auto& [id, key] : shellres::accelerators()) {
        QAction* a = commandAction(id);
        a->setShortcut(QKeySequence(qs(key)));
        addAction(a);
    }
    postCommand(ids::Startup);
    m_autostart = loadAutoSettings(*iniStore()).autostart;
    getLogPort();
    if (!m_power) setPowerManagement(createPowerManagement());
    setFrameTimer(ids::FrameTimer, ids::FrameTimerMs);
    if (QScreen* s = screen()) resize(s->availableGeometry().size() * 0.8);
    return true;
}

void CMainFrame::registerCommands() {
    onCommand(ids::Startup, [this](CommandId) { OnStartup(); });
    onCommandRange(ids::AppLookFirst, ids::AppLookLast, [this](CommandId id) { OnApplicationLook(id); });
    onUpdateRange(ids::AppLookFirst, ids::AppLookLast,
                  [this](CommandState& s) { s.setRadio(static_cast<int>(s.id) == m_look); });
    onCommand(ids::WindowManager, [this](CommandId) { OnWindowManager(); });
    onCommand(ids::ViewEditor, [this](CommandId) { OnViewEditor(); });
    onCommand(ids::ViewCustomize, [this](CommandId) { OnViewCustomize(); });
    onCommandRange(ids::LanguageFirst, ids::LanguageLast, [this](CommandId id) { OnLanguage(id); });
    onMenuFill(ids::LanguageFirst, [this](QMenu& menu, QAction&) { fillLanguageMenu(menu); });
    onMenuFill(ids::OpenViewFirst, [this](QMenu& menu, QAction&) { fillViewMenu(menu, ids::OpenViewFirst, "list"); });
    onMenuFill(ids::OpenView2First, [this](QMenu& menu, QAction&) { fillViewMenu(menu, ids::OpenView2First, "xy"); });
    onMenuFill(ids::OpenView3First, [this](QMenu& menu, QAction&) {
        fillViewMenu(menu, ids::OpenView3First, "list");
        keepUnitWindowItems(menu);
    });
    onMenuFill(ids::FileMruFirst, [this](QMenu& menu, QAction&) { fillRecentFiles(menu); });
    // File > Export (ASCII): the unit type's "asciiexport" descriptions; the document exports.
    onMenuFill(ids::AsciiExportFirst, [this](QMenu& menu, QAction&) {
        fillViewMenu(menu, ids::AsciiExportFirst, "asciiexport");
    });

    const CommandId menuSize = static_cast<CommandId>(kMaxSubmenuEntries) - 1;
    onCommandRange(ids::OpenViewFirst, ids::OpenViewFirst + menuSize,
                   [this](CommandId id) { OnOpenView(ids::OpenViewFirst, "list", "list", id); });
    onCommandRange(ids::OpenView2First, ids::OpenView2First + menuSize,
                   [this](CommandId id) { OnOpenView(ids::OpenView2First, "xy", "xy", id); });
    onCommandRange(ids::OpenView3First, ids::OpenView3First + menuSize,
                   [this](CommandId id) { OnOpenView(ids::OpenView3First, "list", "fullscreen", id); });
    onCommand(ids::FileNew, [](CommandId) {
        CZyntharApp* app = CZyntharApp::instance();
        if (app && app->docTemplate()) app->docTemplate()->openNewDocument(true);
    });
    onCommand(ids::FileOpen, [this](CommandId) { OnFileOpen(); });
    onCommandRange(ids::FileMruFirst, ids::FileMruLast, [](CommandId id) {
        CZyntharApp* app = CZyntharApp::instance();
        std::size_t index = id - ids::FileMruFirst;
        if (app && index < app->recentFiles().entries().size()) {
            std::string path = app->recentFiles().entries()[index];
            app->OpenDocumentFile(path);
        }
    });
    onCommand(ids::FileClose, [this](CommandId) {
        platform::MdiChildFrame* child = activeChildFrame();
        CZyntharApp* app = CZyntharApp::instance();
        if (!child || !app || !app->docTemplate()) return;
        for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*child->document())) f->close();
    });
    onUpdate(ids::FileClose, [this](CommandState& s) { s.enable(activeChildFrame() != nullptr); });
    registerDeviceCommands();
    registerMeasurementCommands();
    registerUtilityCommands();
    onCommand(ids::AppExit, [this](CommandId) { close(); });
    onCommand(ids::AppAbout, [this](CommandId) { OnAppAbout(); });
    for (CommandId bar : {ids::ViewToolbar, ids::ViewStatusBar}) {
        onCommand(bar, [this](CommandId id) {
            QWidget* w = id == ids::ViewToolbar ? static_cast<QWidget*>(toolBarByLayoutName("ToolBar")) : statusBar();
            if (w) w->setVisible(!w->isVisible());
        });
        onUpdate(bar, [this](CommandState& s) {
            QWidget* w = s.id == ids::ViewToolbar ? static_cast<QWidget*>(toolBarByLayoutName("ToolBar")) : statusBar();
            s.setCheck(w && w->isVisible());
        });
    }
}

void CMainFrame::buildStatusBar() {
    createStatusPanes({ids::StatusPaneDevice, ids::StatusPaneCaps, ids::StatusPaneNum, ids::StatusPaneScroll});
    if (QLabel* device = statusPane(ids::StatusPaneDevice)) {
        device->setMinimumWidth(device->fontMetrics().horizontalAdvance(qs(shellText(ids::StrStatusPaneWidth))));
        device->setText(QString());
    }
}

void CMainFrame::dockPanels() {
    // The menu bar and the standard toolbar stay where they are; each panel gets a row.
    static const char* const order[] = {"",         "ToolBar_kv",          "ToolBar_wd",         "ToolBar_mnd",
                                        "ToolBar_batch", "ToolBar_mmode",  "ToolBar_jx",         "ToolBar_NaviSession",
                                        "ToolBar_MakroPanel", "ToolBar_NaviPos", "ToolBar_NaviDelta",
                                        "ToolBar_ConnectionState"};
    for (const char* name : order) {
        QToolBar* bar = *name ? toolBarByLayoutName(name) : findChild<QToolBar*>("191");
        if (!bar) continue;
        Qt::ToolBarArea area = bar->isAreaAllowed(Qt::TopToolBarArea) ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
        addToolBarBreak(area);
        addToolBar(area, bar);
    }
}

// --- documents ---------------------------------------------------------------------------

platform::Document* CMainFrame::getActiveDocument() const {
    platform::MdiChildFrame* child = activeChildFrame();
    return child ? child->document() : nullptr;
}

bool CMainFrame::takePendingAutoOpen() { return std::exchange(m_pendingAutoOpen, false); }

void CMainFrame::setPendingAutoOpen(const std::string& path) {
    m_pendingAutoOpen = true;
    m_autoOpenPath = path;
}

void CMainFrame::setPendingStartMakro(const std::string& name, const std::string& unitType) {
    m_pendingStartMakroName = name;
    m_pendingStartMakroUnitType = unitType;
}

std::string CMainFrame::resolveOpenPath(const std::string& requested) {
    return m_shell.resolveOpenPath(requested, getProgramDir(), getUserDataDir());
}

bool CMainFrame::confirmMove(const std::string& from, const std::string& to, const std::string& relative) {
    return m_dialogs.confirmDatabaseMove(from, to, relative);
}

void CMainFrame::setBusy(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void CMainFrame::OnStartup() {
    ZynAppControler::getInstance()->addObserver(this);
    bool viewer = viewerMode();
    if (m_pendingAutoOpen && !m_autoOpenPath.empty()) {
        m_pendingStartMakroName.clear();
        m_pendingStartMakroUnitType.clear();
        if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(m_autoOpenPath);
        if (!m_pendingStartMakroName.empty() && !m_pendingStartMakroUnitType.empty()) {
            execUnitMakro(m_pendingStartMakroName, m_pendingStartMakroUnitType);
        }
        m_pendingStartMakroName.clear();
        m_pendingStartMakroUnitType.clear();
        showWindowOfUnitType();
    }
    if (!hasDeviceControl() && !viewer) unittypeChanged();
    ZYN_LOG(LoggerInterface::STD, "CMainFrame::OnStartup", "Programmstart abgeschlossen");
    m_started = true;
    // Into the active document, or a message that a database must be opened first.
    if (!m_pendingImport.empty()) {
        if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(std::exchange(m_pendingImport, {}));
    }
}

// --- commands ----------------------------------------------------------------------------

void CMainFrame::OnApplicationLook(CommandId id) {
    WaitCursor wait;
    m_look = static_cast<int>(id);
    applyLook(id);
    update();
    if (QSettings* profile = appProfile()) {
        if (profile->value("ApplicationLook").toInt() != m_look) {
            profile->setValue("ApplicationLook", m_look);
            profile->sync();
        }
    }
}

void CMainFrame::fillLanguageMenu(QMenu& menu) {
    menu.clear();
    std::string current = ZynAppControler::getInstance()->getLanguage();
    for (std::size_t i = 0; i < m_languages.size() && i < kMaxSubmenuEntries; ++i) {
        QAction* a = commandAction(ids::LanguageFirst + static_cast<CommandId>(i));
        a->setText(qs(m_languages[i]));
        a->setCheckable(true);
        a->setChecked(m_languages[i] == current);
        a->setEnabled(true);
        markFilled(*a);
        menu.addAction(a);
    }
}

void CMainFrame::OnLanguage(CommandId id) {
    std::size_t index = id - ids::LanguageFirst;
    if (index >= m_languages.size()) return;
    const std::string& language = m_languages[index];
    ZynAppControler* controler = ZynAppControler::getInstance();
    if (language == controler->getLanguage()) return;
    if (platform::showMessage(shellText(ids::StrAskLanguage), platform::MessageIcon::Question,
                              platform::MessageButtons::YesNo) == platform::MessageAnswer::Yes) {
        controler->setLanguage(language);
    }
}

std::string CMainFrame::activeUnitType() const {
    auto* document = dynamic_cast<CZynMFCDocInterface*>(getActiveDocument());
    CZynModelInterface* model = document ? document->getModel() : nullptr;
    return model ? model->getUnitTypeOfUnit("") : std::string();
}

std::vector<std::string> CMainFrame::viewNames(const std::string& unitType, const std::string& viewType) const {
    // Graph views are offered once their window exists.
    if (viewType == "xy" && !hasViewClass(ViewXY)) return {};
    ViewDescriptorInterface* descriptor = programViewDescriptor();
    return descriptor ? descriptor->getViews(unitType, viewType) : std::vector<std::string>();
}

void CMainFrame::OnOpenView(CommandId first, const std::string& listedType, const std::string& viewType, CommandId id) {
    const std::vector<std::string> names = viewNames(activeUnitType(), listedType);
    const std::size_t index = id - first;
    if (index >= names.size()) return;
    auto* document = dynamic_cast<CZynMFCDocInterface*>(getActiveDocument());
    ZynWindowsManager::getInstance()->createNewView(viewType, names[index], document);
}

void CMainFrame::fillViewMenu(QMenu& menu, CommandId first, const std::string& viewType) {
    menu.clear();
    std::vector<std::string> names = viewNames(activeUnitType(), viewType);
    if (names.empty()) {
        QAction* a = commandAction(first);
        a->setText(qs(shellText(ids::StrNotAvailable)));
        a->setEnabled(false);
        markFilled(*a);
        menu.addAction(a);
        return;
    }
    for (std::size_t i = 0; i < names.size() && i < kMaxSubmenuEntries; ++i) {
        QAction* a = commandAction(first + static_cast<CommandId>(i));
        a->setText(qs(names[i]));
        a->setEnabled(true);
        markFilled(*a);
        menu.addAction(a);
    }
}

void CMainFrame::keepUnitWindowItems(QMenu& menu) {
    auto* parent = qobject_cast<QMenu*>(menu.parentWidget());
    if (!parent) return;
    QList<QAction*> items = parent->actions();
    qsizetype at = items.indexOf(menu.menuAction());
    if (at < 0 || at + 1 >= items.size()) return;
    QAction* next = items[at + 1];
    const units::UnitType* unit = units::find(activeUnitType());
    const bool shown = unit && unit->windowCommands[0] != 0;
    if (next->isSeparator() && shown) {
        for (int command : unit->windowCommands) {
            if (!command) continue;
            const auto id = static_cast<CommandId>(command);
            QAction* a = commandAction(id);
            a->setText(qs(shellText(ids::commandText(id))));
            parent->insertAction(next, a);
        }
    } else if (!shown && !next->isSeparator()) {
        // The entries of the unit type before go, up to the separator.
        for (const units::UnitType& other : units::all()) {
            if (!other.windowCommands[0] || next != findCommandAction(static_cast<CommandId>(other.windowCommands[0])))
                continue;
            for (int command : other.windowCommands) {
                if (command) parent->removeAction(findCommandAction(static_cast<CommandId>(command)));
            }
        }
    }
}

void CMainFrame::fillRecentFiles(QMenu& menu) {
    QList<QAction*> items = menu.actions();
    QAction* first = findCommandAction(ids::FileMruFirst);
    qsizetype at = items.indexOf(first);
    QAction* before = nullptr;
    for (qsizetype i = at; i >= 0 && i < items.size(); ++i) {
        CommandId id = static_cast<CommandId>(items[i]->data().toULongLong());
        if (id < ids::FileMruFirst || id > ids::FileMruLast) {
            before = items[i];
            break;
        }
        menu.removeAction(items[i]);
    }
    CZyntharApp* app = CZyntharApp::instance();
    const std::vector<std::string> none;
    const auto& files = app ? app->recentFiles().entries() : none;
    for (std::size_t i = 0; i < files.size() || i == 0; ++i) {
        QAction* a = commandAction(ids::FileMruFirst + static_cast<CommandId>(i));
        if (files.empty()) {
            a->setText(qs(shellText(ids::commandText(ids::FileMruFirst))));
            a->setEnabled(false);
        } else {
            a->setText(QString("&%1 %2").arg(i + 1).arg(qs(files[i])));
            a->setEnabled(true);
        }
        markFilled(*a);
        menu.insertAction(before, a);
    }
}

void CMainFrame::OnWindowManager() {
    platform::WindowsDialog dialog(*mdiArea(), &shellText, ids::dialogText(ids::DlgWindows, 0), this);
    platform::execModal(dialog);
}

void CMainFrame::OnViewCustomize() {
    // Qt's own choice of toolbars stands in for the customisation dialog.
    std::unique_ptr<QMenu> menu(createPopupMenu());
    if (menu) menu->exec(QCursor::pos());
}

QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = platform::MdiFrameWindow::createPopupMenu();
    if (!menu) return menu;
    std::vector<std::pair<CommandId, std::string>> viewCommands = {{ids::ViewToolbar, "ToolBar"}};
    for (const auto* panels : {&shellres::namedPanels(), &shellres::devicePanels()}) {
        viewCommands.insert(viewCommands.end(), panels->begin(), panels->end());
    }
    for (const auto& [id, name] : viewCommands) {
        QToolBar* bar = toolBarByLayoutName(name);
        if (!bar || !menu->actions().contains(bar->toggleViewAction())) continue;
        QAction* command = commandAction(id);
        updateCommandState(command);
        auto* entry = new QAction(bar->toggleViewAction()->text(), menu);
        entry->setObjectName(QString::number(id));
        entry->setCheckable(true);
        entry->setChecked(bar->isVisible());
        entry->setEnabled(command->isEnabled());
        QObject::connect(entry, &QAction::triggered, command, &QAction::trigger);
        menu->insertAction(bar->toggleViewAction(), entry);
        menu->removeAction(bar->toggleViewAction());
    }
    return menu;
}

void CMainFrame::OnFileOpen() {
    QString filter = qs(docString(3)) + ";;" + qs(shellText(ids::StrAllFilesFilter)).replace("*.*", "*");
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(dialog.selectedFiles().front().toStdString());
}

void CMainFrame::OnAppAbout() {
    if (CZyntharApp* app = CZyntharApp::instance()) app->OnAppAbout();
}

std::string CMainFrame::commandText(CommandId id) const { return shellText(ids::commandText(id)); }

std::string CMainFrame::commandPrompt(CommandId id) const { return ::commandPrompt(id); }

// --- panels ------------------------------------------------------------------------------

QToolBar* CMainFrame::panel(const std::string& layoutName, const char* function) const {
    QToolBar* bar = toolBarByLayoutName(layoutName);
    if (!bar) ZYN_LOG(LoggerInterface::WARN, function, "Unbekannte Toolbar: " + layoutName);
    return bar;
}

bool CMainFrame::isToolBarVisible(const std::string& layoutName) {
    QToolBar* bar = panel(layoutName, "CMainFrame::isToolBarVisible");
    return bar && bar->isVisible();
}

void CMainFrame::showToolBar(const std::string& layoutName) {
    if (QToolBar* bar = panel(layoutName, "CMainFrame::showToolBar")) bar->show();
}

void CMainFrame::hideToolBar(const std::string& layoutName) {
    if (QToolBar* bar = panel(layoutName, "CMainFrame::hideToolBar")) bar->hide();
}

bool CMainFrame::toggleToolBar(const std::string& layoutName) {
    if (isToolBarVisible(layoutName)) {
        hideToolBar(layoutName);
        return false;
    }
    showToolBar(layoutName);
    return true;
}

void CMainFrame::hideDevicePanels() {
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_mnd", "ToolBar_batch", "ToolBar_mmode", "ToolBar_jx"}) {
        hideToolBar(name);
    }
}

bool CMainFrame::isAnyDevicePanelVisible() {
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_jx", "ToolBar_mnd"}) {
        QToolBar* bar = toolBarByLayoutName(name);
        if (bar && bar->isVisible()) return true;
    }
    return false;
}

// --- frame events ------------------------------------------------------------------------

void CMainFrame::onTimer(int) {
    // Every timer message of the frame serves the log port.
    if (m_logPort) m_logPort->processRequests();
    // A lost IO line shows at once and is opened again when it is back.
    if (m_ioManager) m_ioManager->checkLines();
}

bool CMainFrame::onClose() {
    if (isOnlineSessionBusy() || isDeviceControlBusy()) {
        if (platform::showMessage(shellText(ids::StrAskCloseDuringTransfer), platform::MessageIcon::Question,
                                  platform::MessageButtons::YesNo) != platform::MessageAnswer::Yes) {
            return false;
        }
        destroyDeviceControl();
    }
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
    if (withDocument) remakeDeviceControlForDocument();
    if (withDocument != m_documentMenuShown) {
        m_documentMenuShown = withDocument;
        setMenuResource(withDocument ? shellres::documentMenu(m_basicMenu) : shellres::frameMenu(m_basicMenu));
    }
    updateTitle();
}

void CMainFrame::updateTitle() {
    std::string title = shellText(ids::StrAppTitle);
    if (platform::Document* doc = getActiveDocument()) title += " - " + doc->getTitle();
    setWindowTitle(qs(title));
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    platform::guarded([&] {
        for (const QUrl& url : urls) {
            if (!url.isLocalFile()) continue;
            if (CZyntharApp* app = CZyntharApp::instance()) app->OpenDocumentFile(url.toLocalFile().toStdString());
        }
    });
}
