/*
 * Builds menus, toolbars and status panes from resource data and ties them to the command routing.
 * commandAction() keeps the actions by id; a trigger goes through sendCommand() along
 * commandChain(), and the visible toolbars are refreshed after it. State flows the other way: a
 * menu about to open runs its fillers, then asks the chain through updateCommandState(), as
 * updateToolBars() does for the bars. Signal handlers that reach commands, fillers or virtual
 * methods run inside guarded(), so their exceptions do not unwind into Qt.
 */
#include "platform/ui/MdiFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QCoreApplication>
#include <QPointer>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "platform/ui/DocTemplate.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/Guard.h"

namespace platform {
namespace {

constexpr const char* kFilledProperty = "qelppFilled";

// An action whose data is no number, such as a separator or a submenu's own entry, gives 0, which
// updateCommandState() takes as "no command".
CommandId commandOf(const QAction& a) {
    bool ok = false;
    CommandId id = static_cast<CommandId>(a.data().toULongLong(&ok));
    return ok ? id : 0;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

Qt::ToolBarAreas toAreas(std::uint8_t sides) {
    Qt::ToolBarAreas areas;
    if (sides & DockTop) areas |= Qt::TopToolBarArea;
    if (sides & DockBottom) areas |= Qt::BottomToolBarArea;
    if (sides & DockLeft) areas |= Qt::LeftToolBarArea;
    if (sides & DockRight) areas |= Qt::RightToolBarArea;
    return areas;
}

}  // namespace

void forwardStatusTips(QMenu& menu, QWidget& owner) {
    auto tell = [owner = QPointer<QWidget>(&owner)](const QString& text) {
        if (!owner) return;
        QStatusTipEvent tip(text);
        QCoreApplication::sendEvent(owner, &tip);
    };
    QObject::connect(&menu, &QMenu::hovered, &owner, [tell](QAction* action) { tell(action->statusTip()); });
    // An empty tip clears the last entry's help when the menu goes away.
    QObject::connect(&menu, &QMenu::aboutToHide, &owner, [tell] { tell(QString()); });
}

MdiFrameWindow::MdiFrameWindow(TextLookup texts) : m_texts(std::move(texts)), m_mdi(new QMdiArea(this)) {
    m_mdi->setObjectName(QString::number(kMdiClientId));
    setCentralWidget(m_mdi);
    QObject::connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        // While a dialog or another program is active the area reports no window; its last
        // active window stays the one the menus and commands follow.
        if (!w) {
            w = m_mdi->currentSubWindow();
            if (w && w->isHidden()) w = nullptr;  // one that is closing
        }
        // A subwindow that is no MdiChildFrame is reported as null, the same as no window.
        guarded([&] { onChildActivated(dynamic_cast<MdiChildFrame*>(w)); });
    });
}

MdiFrameWindow::~MdiFrameWindow() {
    // The MDI area closes its windows after this part of the frame is gone; it must not
    // report their activation to it any more.
    QObject::disconnect(m_mdi, nullptr, this, nullptr);
}

MdiChildFrame* MdiFrameWindow::activeChildFrame() const {
    return dynamic_cast<MdiChildFrame*>(m_mdi->currentSubWindow());
}

QAction* MdiFrameWindow::commandAction(CommandId id) {
    if (QAction* a = findCommandAction(id)) return a;
    auto* a = new QAction(this);
    a->setObjectName(QString::number(id));
    a->setData(static_cast<qulonglong>(id));
    // Read once, when the action is made; a prompt that changes later does not reach it.
    a->setStatusTip(qs(commandPrompt(id)));
    QObject::connect(a, &QAction::triggered, this, [this, id] {
        guarded([&] {
            sendCommand(id);
            // The command may have changed the state of others, so the visible bars are asked
            // again right after it.
            updateToolBars();
        });
    });
    m_actions[id] = a;
    return a;
}

QAction* MdiFrameWindow::findCommandAction(CommandId id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// The resource is a flat list in which Popup opens a level and EndPopup closes it. buildMenu()
// moves `pos` past the popup's entries: for Popup, Item, Item, EndPopup, Popup it starts at 1 and
// returns with 4, where this loop meets the second popup.
void MdiFrameWindow::setMenuResource(const MenuResource& menu) {
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QString::number(kMenuBarId));
    std::size_t pos = 0;
    while (pos < menu.size()) {
        const MenuEntry& e = menu[pos++];
        if (e.kind == MenuKind::Popup) {
            QMenu* popup = bar->addMenu(qs(m_texts(e.textId)));
            buildMenu(*popup, menu, pos);
        } else if (e.kind == MenuKind::Item) {
            QAction* a = commandAction(e.id);
            a->setText(qs(m_texts(e.textId)));
            bar->addAction(a);
        }
    }
    // Qt deletes the previous bar with its popups; the command actions are children of the frame,
    // so they survive and are used again.
    setMenuBar(bar);
}

void MdiFrameWindow::buildMenu(QMenu& menu, const MenuResource& res, std::size_t& pos) {
    // Connected for each submenu as well, since a menu announces only its own opening.
    QObject::connect(&menu, &QMenu::aboutToShow, this, [this, m = &menu] { guarded([&] { updateMenu(*m); }); });
    while (pos < res.size()) {
        const MenuEntry& e = res[pos++];
        switch (e.kind) {
            case MenuKind::EndPopup: return;
            case MenuKind::Separator: menu.addSeparator(); break;
            case MenuKind::Popup: {
                QMenu* sub = menu.addMenu(qs(m_texts(e.textId)));
                buildMenu(*sub, res, pos);
                break;
            }
            case MenuKind::Item: {
                QAction* a = commandAction(e.id);
                a->setText(qs(m_texts(e.textId)));
                menu.addAction(a);
                break;
            }
        }
    }
}

// A command has one filler; a second call for the same id replaces the first.
void MdiFrameWindow::onMenuFill(CommandId id, MenuFiller filler) { m_fillers[id] = std::move(filler); }

// Only updateMenu() heeds the mark; updateToolBars() asks for the state of a marked action too.
void MdiFrameWindow::markFilled(QAction& action) { action.setProperty(kFilledProperty, true); }

void MdiFrameWindow::updateMenu(QMenu& menu) {
    // The items with fillers first: a filler may rebuild the menu under our feet.
    std::vector<std::pair<CommandId, QPointer<QAction>>> filled;
    // Collected before any filler runs. The QPointer turns null when a filler deletes the item,
    // whose own filler is then skipped; an id that occurs twice in the menu is taken once, with
    // its first item.
    for (QAction* a : menu.actions()) {
        CommandId id = commandOf(*a);
        bool seen = std::any_of(filled.begin(), filled.end(), [id](const auto& f) { return f.first == id; });
        if (m_fillers.count(id) && !seen) filled.emplace_back(id, a);
    }
    for (auto& [id, action] : filled) {
        if (action) m_fillers[id](menu, *action);
    }
    // The list is fetched again because the fillers may have added or removed actions.
    for (QAction* a : menu.actions()) {
        if (!a->menu() && !a->isSeparator() && !a->property(kFilledProperty).toBool()) updateCommandState(a);
    }
    // A popup whose items are all taken out goes too, with the separator before it.
    QList<QAction*> items = menu.actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QMenu* popup = items[i]->menu();
        if (!popup) continue;
        bool any = false;
        // The popup's own update runs when it opens, too late to decide whether its entry shows
        // here, so its items are asked now. A popup nested deeper counts with the visibility it
        // has at this moment.
        for (QAction* a : popup->actions()) {
            if (!a->menu() && !a->isSeparator() && !a->property(kFilledProperty).toBool()) updateCommandState(a);
            any = any || (!a->isSeparator() && a->isVisible());
        }
        items[i]->setVisible(any);
        // For Open, separator, popup with two items that both turn invisible, `any` stays false
        // and the popup's entry and the separator hide. One visible item brings both back the next
        // time.
        if (i > 0 && items[i - 1]->isSeparator()) items[i - 1]->setVisible(any);
    }
}

// Enabled is written on every call, while checked, text and visible are applied only when a target
// has set them. Otherwise the action keeps what it had, and one made checkable stays so.
void MdiFrameWindow::updateCommandState(QAction* action) {
    CommandId id = commandOf(*action);
    if (id == 0) return;
    CommandState state;
    state.id = id;
    routeUpdate(commandChain(), state);
    action->setEnabled(state.enabled);
    if (state.checked) {
        action->setCheckable(true);
        action->setChecked(*state.checked);
    }
    if (state.text) action->setText(qs(*state.text));
    if (state.visible) action->setVisible(*state.visible);
}

void MdiFrameWindow::updateToolBars() {
    for (QToolBar* bar : m_toolBars) {
        // Hidden bars are skipped, so a bar shown later is up to date only after the next call.
        if (!bar->isVisible()) continue;
        for (QAction* a : bar->actions()) {
            if (!a->isSeparator()) updateCommandState(a);
        }
    }
}

QToolBar* MdiFrameWindow::createToolBar(const ToolBarSpec& spec) {
    std::string title = spec.titleId ? m_texts(spec.titleId) : spec.layoutName;
    auto* bar = new QToolBar(qs(title), this);
    bar->setObjectName(QString::number(spec.windowId));
    bar->setAllowedAreas(toAreas(spec.dockSides));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (CommandId id : spec.buttons) {
        if (id == 0) {
            bar->addSeparator();
        } else {
            QAction* a = commandAction(id);
            // A text from a menu stays. One that a menu sets later replaces this one on the button
            // too, as both show the same action.
            if (a->text().isEmpty()) a->setText(qs(commandText(id)));
            bar->addAction(a);
        }
    }
    Qt::ToolBarArea area = (spec.dockSides & DockTop) ? Qt::TopToolBarArea : Qt::BottomToolBarArea;
    addToolBar(area, bar);
    bar->hide();
    m_toolBars.push_back(bar);
    // A later bar of the same name takes over the lookup; the earlier one is still updated through
    // m_toolBars.
    if (!spec.layoutName.empty()) m_toolBarsByName[spec.layoutName] = bar;
    return bar;
}

QToolBar* MdiFrameWindow::toolBarByLayoutName(const std::string& layoutName) const {
    auto it = m_toolBarsByName.find(layoutName);
    return it == m_toolBarsByName.end() ? nullptr : it->second;
}

void MdiFrameWindow::createStatusPanes(const std::vector<CommandId>& paneIds) {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(kStatusBarId));
    // A text longer than the room of its pane is cut with "…".
    m_messagePane = new ElidedLabel(bar);
    m_messagePane->setObjectName("0");
    // The stretch of 1 gives this pane the room the others leave. A temporary message such as a
    // status tip may cover it, but not the permanent panes.
    bar->addWidget(m_messagePane, 1);
    for (CommandId id : paneIds) {
        auto* pane = new ElidedLabel(bar);
        pane->setObjectName(QString::number(id));
        pane->setFrameShape(QFrame::StyledPanel);
        bar->addPermanentWidget(pane);
        m_panes[id] = pane;
    }
}

QLabel* MdiFrameWindow::statusPane(CommandId id) const {
    if (id == 0) return m_messagePane;
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second;
}

bool MdiFrameWindow::setStatusText(const std::string& text) {
    if (!m_messagePane) return false;
    m_messagePane->setText(qs(text));
    // Painted at once, so the text shows even if the caller works on without returning to the
    // event loop.
    m_messagePane->repaint();
    return true;
}

// Built anew for each command or state query, so it follows the current child frame. The view's
// entry is null when the frame has no view target, and whatever walks the chain must expect that.
std::vector<CommandTarget*> MdiFrameWindow::commandChain() {
    std::vector<CommandTarget*> chain;
    if (MdiChildFrame* child = activeChildFrame()) {
        chain.push_back(child->viewTarget());
        chain.push_back(child->document());
    }
    chain.push_back(this);
    return chain;
}

bool MdiFrameWindow::sendCommand(CommandId id) { return routeCommand(commandChain(), id); }

// The chain is built when the command runs, not when it is posted, so it goes to the child frame
// that is current then. Destroying the window drops commands still waiting.
void MdiFrameWindow::postCommand(CommandId id) {
    QMetaObject::invokeMethod(
        this, [this, id] { guarded([&] { sendCommand(id); }); }, Qt::QueuedConnection);
}

void MdiFrameWindow::setFrameTimer(int id, int milliseconds) {
    // A new id starts as a null entry, filled through this reference. A known id reuses its timer:
    // 500 and then 200 for the same id leaves one timer firing every 200 ms.
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        QObject::connect(t, &QTimer::timeout, this, [this, id] { guarded([&] { onTimer(id); }); });
    }
    t->start(milliseconds);
}

void MdiFrameWindow::stopFrameTimer(int id) {
    auto it = m_timers.find(id);
    // The timer stays in the map, stopped, for the next setFrameTimer().
    if (it != m_timers.end()) it->second->stop();
}

bool MdiFrameWindow::frameTimerActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void MdiFrameWindow::closeEvent(QCloseEvent* event) {
    // Starts as false so that an exception in onClose() leaves the window open; guarded() has then
    // already asked the event loops to end.
    bool close = false;
    guarded([&] { close = onClose(); });
    if (close) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace platform
