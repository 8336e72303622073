/*
 * Creates the frame's toolbars, places the device panels over some of them, gives the panels their
 * docking rows, and connects the commands that show, hide, lock and list them. The window owns the
 * toolbars and is asked for them by layout name at the time of use, so the code here expects null
 * for a name it does not know. The command handlers capture this object and must not run after it
 * is gone. Layout callers float and dock single bars through the same window.
 */
#include "shell/MainFramePanels.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

#include "DBCommon/Logger.h"
#include "platform/ui/MdiFrame.h"
#include "shell/MenuResources.h"
#include "shell/ShellIds.h"
#include "shell/ShellImages.h"
#include "shell/ShellText.h"
#include "shell/ShellToolbars.h"

using platform::CommandId;
using platform::CommandState;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainFramePanels::MainFramePanels(platform::MdiFrameWindow& window) : m_window(window) {}

MainFramePanels::~MainFramePanels() = default;

// The toolbars come first because the later steps look them up by name. Before createToolBars()
// those lookups would find nothing, and the device panels would be left out without a message.
void MainFramePanels::create(CActiveDeviceInterface* activeDevice) {
    createToolBars();
    createDevicePanels(activeDevice);
    // The measurement panels of the unit types are shown and hidden with View > Measurement
    // (F10) for the configured unit type; the toolbars' own menu does not list them.
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_mnd", "ToolBar_jx"}) {
        if (QToolBar* bar = m_window.toolBarByLayoutName(name)) {
            bar->setWindowTitle(qs(shellText(ids::commandText(ids::ViewMeasurementBar))));
            bar->toggleViewAction()->setVisible(false);
        }
    }
    buildStatusBar();
    dockPanels();
}

void MainFramePanels::createToolBars() {
    for (const platform::ToolBarSpec& spec : shellres::toolBars()) {
        QToolBar* bar = m_window.createToolBar(spec);
        // The device panels have large buttons with their texts in the image.
        const bool large = spec.layoutName == "ToolBar_mnd" || spec.layoutName == "ToolBar_batch" ||
                           spec.layoutName == "ToolBar_mmode" || spec.layoutName == "ToolBar_jx";
        setToolBarImages(*bar, large ? shellimages::kLarge : shellimages::kSmall,
                         [](CommandId id) { return shellText(ids::commandText(id)); });
    }
    if (QToolBar* standard = m_window.toolBarByLayoutName("ToolBar")) standard->show();
}

void MainFramePanels::createDevicePanels(CActiveDeviceInterface* activeDevice) {
    // The panels hand their commands back to the window, which runs them by id; the result is
    // dropped.
    auto run = [this](CommandId id) { (void)m_window.runCommand(id); };
    if (QToolBar* mmode = m_window.toolBarByLayoutName("ToolBar_mmode")) {
        m_mmodePanel = std::make_unique<CMModeToolbar>(*mmode, run);
        m_mmodePanel->setActiveDeviceService(activeDevice);
        // This panel is brought up to date at once, while the batch panel below is only given the
        // service.
        m_mmodePanel->activeDeviceChanged();
    }
    if (QToolBar* batch = m_window.toolBarByLayoutName("ToolBar_batch")) {
        m_batchPanel = std::make_unique<CBatchToolbar>(*batch, run);
        m_batchPanel->setActiveDeviceService(activeDevice);
    }
    if (QToolBar* mnd = m_window.toolBarByLayoutName("ToolBar_mnd")) m_mndPanel = std::make_unique<CMNDToolbar>(*mnd);
    if (QToolBar* state = m_window.toolBarByLayoutName("ToolBar_ConnectionState")) {
        m_connectionStatePanel = std::make_unique<CDeviceSearchToolbar>(*state);
    }
}

// Releases just the two panels that were given the active device service; the other two never
// received it. Their accessors return null from here on, so callers have to check.
void MainFramePanels::releaseDevicePanels() {
    m_mmodePanel.reset();
    m_batchPanel.reset();
}

void MainFramePanels::buildStatusBar() {
    m_window.createStatusPanes({ids::StatusPaneResults, ids::StatusPaneDevice, ids::StatusPaneCaps, ids::StatusPaneNum,
                                ids::StatusPaneScroll});
    if (QLabel* results = m_window.statusPane(ids::StatusPaneResults)) results->hide();
    if (QLabel* device = m_window.statusPane(ids::StatusPaneDevice)) {
        // The resource text serves only as a measure: its width in the pane's font becomes the
        // minimum width. The pane thus keeps its room while its text is empty.
        device->setMinimumWidth(device->fontMetrics().horizontalAdvance(qs(shellText(ids::StrStatusPaneWidth))));
        device->setText(QString());
    }
}

void MainFramePanels::dockPanels() {
    // The menu bar and the standard toolbar stay where they are; each panel gets a row.
    static const char* const order[] = {"",         "ToolBar_kv",          "ToolBar_wd",         "ToolBar_mnd",
                                        "ToolBar_batch", "ToolBar_mmode",  "ToolBar_jx",         "ToolBar_NaviSession",
                                        "ToolBar_MakroPanel", "ToolBar_NaviPos", "ToolBar_NaviDelta",
                                        "ToolBar_ConnectionState"};
    for (const char* name : order) {
        // The empty entry in the list stands for the bar with the object name "191", which is
        // searched among the window's children rather than by layout name.
        QToolBar* bar = *name ? m_window.toolBarByLayoutName(name) : m_window.findChild<QToolBar*>("191");
        if (!bar) continue;
        // A bar that may not dock at the top goes to the bottom. The break has to come before
        // addToolBar(), which moves the bar to the end of that area and so onto the new row; in
        // the top area the list's order is therefore the order of the rows.
        Qt::ToolBarArea area = bar->isAreaAllowed(Qt::TopToolBarArea) ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
        m_window.addToolBarBreak(area);
        m_window.addToolBar(area, bar);
    }
}

// --- commands ------------------------------------------------------------------------------------

void MainFramePanels::registerCustomizeCommand() {
    m_window.onCommand(ids::ViewCustomize, [this](CommandId) {
        // Qt's own choice of toolbars stands in for the customisation dialog.
        std::unique_ptr<QMenu> menu(m_window.createPopupMenu());
        // The menu belongs to the caller and can be null. exec() returns only when the menu has
        // closed, so the local pointer keeps it alive long enough.
        if (menu) menu->exec(QCursor::pos());
    });
}

void MainFramePanels::registerNamedPanelCommands() {
    for (const auto& [id, name] : shellres::namedPanels()) {
        // Each handler holds its own copy of the name, as it is called long after the loop has
        // ended.
        m_window.onCommand(id, [this, bar = std::string(name)](CommandId) { (void)toggleToolBar(bar); });
        m_window.onUpdate(id, [this, bar = std::string(name)](CommandState& s) { s.setCheck(isToolBarVisible(bar)); });
    }
}

void MainFramePanels::registerLockCommand() {
    m_window.onCommand(ids::LockToolbars, [this](CommandId) { lockToolbars(); });
    m_window.onUpdate(ids::LockToolbars, [this](CommandState& s) { s.setCheck(m_toolbarsLocked); });
}

void MainFramePanels::registerBarCommands() {
    for (CommandId bar : {ids::ViewToolbar, ids::ViewStatusBar}) {
        // Finds the widget anew on each call instead of keeping a pointer. The cast is needed
        // because a toolbar and a status bar pointer have no common type in a conditional
        // expression.
        auto widget = [this](CommandId id) {
            return id == ids::ViewToolbar ? static_cast<QWidget*>(m_window.toolBarByLayoutName("ToolBar"))
                                          : m_window.statusBar();
        };
        m_window.onCommand(bar, [widget](CommandId id) {
            if (QWidget* w = widget(id)) w->setVisible(!w->isVisible());
        });
        m_window.onUpdate(bar, [widget](CommandState& s) {
            QWidget* w = widget(s.id);
            s.setCheck(w && w->isVisible());
        });
    }
}

// Swaps a toolbar's own toggle entry for one that triggers the View command, so that a click runs
// the command's handler. Bars that do not exist or whose toggle action is not in the menu are
// skipped.
void MainFramePanels::offerViewCommands(QMenu& menu) {
    std::vector<std::pair<CommandId, std::string>> viewCommands = {{ids::ViewToolbar, "ToolBar"}};
    for (const auto* panels : {&shellres::namedPanels(), &shellres::devicePanels()}) {
        viewCommands.insert(viewCommands.end(), panels->begin(), panels->end());
    }
    for (const auto& [id, name] : viewCommands) {
        QToolBar* bar = m_window.toolBarByLayoutName(name);
        if (!bar || !menu.actions().contains(bar->toggleViewAction())) continue;
        QAction* command = m_window.commandAction(id);
        // Refreshes the command first, since its enabled state is copied into the entry below. The
        // check mark and the enabled state are a snapshot and do not follow later changes while
        // the menu is open.
        m_window.updateCommandState(command);
        auto* entry = new QAction(bar->toggleViewAction()->text(), &menu);
        entry->setObjectName(QString::number(id));
        entry->setCheckable(true);
        entry->setChecked(bar->isVisible());
        entry->setEnabled(command->isEnabled());
        QObject::connect(entry, &QAction::triggered, command, &QAction::trigger);
        // The old action marks the position, so the new entry goes in before the old one is taken
        // out; the other way round it would land at the end of the menu.
        menu.insertAction(bar->toggleViewAction(), entry);
        menu.removeAction(bar->toggleViewAction());
    }
}

// --- panels by name ------------------------------------------------------------------------------

QToolBar* MainFramePanels::panel(const std::string& layoutName, const char* function) const {
    // Callers pass their own name for the log line and treat null as nothing to do.
    QToolBar* bar = m_window.toolBarByLayoutName(layoutName);
    if (!bar) ZYN_LOG(LoggerInterface::WARN, function, "Unbekannte Toolbar: " + layoutName);
    return bar;
}

bool MainFramePanels::isToolBarVisible(const std::string& layoutName) {
    QToolBar* bar = panel(layoutName, "CMainFrame::isToolBarVisible");
    return bar && bar->isVisible();
}

void MainFramePanels::showToolBar(const std::string& layoutName) {
    if (QToolBar* bar = panel(layoutName, "CMainFrame::showToolBar")) bar->show();
}

void MainFramePanels::hideToolBar(const std::string& layoutName) {
    if (QToolBar* bar = panel(layoutName, "CMainFrame::hideToolBar")) bar->hide();
}

// Returns the state that was asked for, not one read back. An unknown name counts as hidden, so
// the call logs two warnings and returns true.
bool MainFramePanels::toggleToolBar(const std::string& layoutName) {
    if (isToolBarVisible(layoutName)) {
        hideToolBar(layoutName);
        return false;
    }
    showToolBar(layoutName);
    return true;
}

void MainFramePanels::hideDevicePanels() {
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_mnd", "ToolBar_batch", "ToolBar_mmode", "ToolBar_jx"}) {
        hideToolBar(name);
    }
}

// Looks at four of the six bars that hideDevicePanels() hides: with only "ToolBar_batch" or
// "ToolBar_mmode" visible the result is false. It asks the window directly, so a missing bar is
// not logged.
bool MainFramePanels::isAnyDevicePanelVisible() {
    for (const char* name : {"ToolBar_kv", "ToolBar_wd", "ToolBar_jx", "ToolBar_mnd"}) {
        QToolBar* bar = m_window.toolBarByLayoutName(name);
        if (bar && bar->isVisible()) return true;
    }
    return false;
}

// --- layout ----------------------------------------------------------------------------------------

QWidget* MainFramePanels::layoutPane(const std::string& name) const {
    if (name == "StatusBar") return m_window.statusBar();
    return m_window.toolBarByLayoutName(name);
}

void MainFramePanels::floatToolBar(QToolBar& bar, const QRect& screen) {
    // A bar that already floats keeps its flags, because setWindowFlags() hides a widget. After a
    // change of flags the bar is not shown again here; that is left to the caller.
    if (!bar.isFloating()) {
        // As the toolbar floats itself when it is dragged off its row.
        bar.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    }
    // The larger value wins in each dimension: a stored 200 x 10 with a minimum hint of 120 x 30
    // becomes 200 x 30, at the stored top left corner.
    bar.setGeometry(QRect(screen.topLeft(), screen.size().expandedTo(bar.minimumSizeHint())));
}

void MainFramePanels::dockToolBar(QToolBar& bar) {
    // A docked pane stays on its row; a floating one goes back to the side it came from.
    if (!bar.isFloating()) return;
    // The window may report no area for the bar, or one the bar does not allow; then top is tried
    // before bottom, as in dockPanels().
    Qt::ToolBarArea area = m_window.toolBarArea(&bar);
    if (area == Qt::NoToolBarArea || !bar.isAreaAllowed(area)) {
        area = bar.isAreaAllowed(Qt::TopToolBarArea) ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
    }
    // Takes away the tool window flags, so that the bar is an ordinary child again before the
    // window lays it out.
    bar.setWindowFlags(Qt::Widget);
    m_window.addToolBar(area, &bar);
}

// Switches the lock over at each call. It reaches every toolbar below the window at that moment,
// with or without a layout name; one created later keeps its own setting until the next call.
void MainFramePanels::lockToolbars() {
    m_toolbarsLocked = !m_toolbarsLocked;
    for (QToolBar* bar : m_window.findChildren<QToolBar*>()) bar->setMovable(!m_toolbarsLocked);
}
