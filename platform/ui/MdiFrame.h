#pragma once
// The main window of a multiple-document program: menu bar, toolbars, status bar and the
// MDI area, with the program's command ids on every action.
//
// One QAction per command id serves every menu and toolbar that shows the command; its
// objectName is the id and its data the id as a number. Triggering it routes the command
// through the command chain. Before a menu opens, and on every idle step for the toolbars,
// each action's state is asked through the same chain (see platform/Commands.h).

#include <QMainWindow>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Commands.h"
#include "platform/MenuSpec.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;

namespace platform {

class MdiChildFrame;

// A context menu is a window of its own, so the status tips of its entries stop at it: this
// hands them to the widget it was opened for, whose frame's status bar shows them.
void forwardStatusTips(QMenu& menu, QWidget& owner);

using TextLookup = std::function<std::string(std::uint32_t id)>;

class MdiFrameWindow : public QMainWindow, public CommandTarget {
public:
    // Ids of the frame's own windows.
    static constexpr CommandId kMdiClientId = 59648;
    static constexpr CommandId kStatusBarId = 59393;
    static constexpr CommandId kMenuBarId = 59398;

    explicit MdiFrameWindow(TextLookup texts);
    ~MdiFrameWindow() override;

    QMdiArea* mdiArea() const { return m_mdi; }
    MdiChildFrame* activeChildFrame() const;
    std::string text(std::uint32_t id) const { return m_texts(id); }

    // The action of a command, created on first use.
    QAction* commandAction(CommandId id);
    QAction* findCommandAction(CommandId id) const;

    // Replaces the menu bar's menus by those of the resource.
    void setMenuResource(const MenuResource& menu);
    // A filler of every menu that holds the command `id`: it runs with the menu and that
    // item each time the menu is about to open, and may rebuild the menu. The actions it
    // marks as filled keep the state it gives them; the others are asked as usual.
    using MenuFiller = std::function<void(QMenu& menu, QAction& item)>;
    void onMenuFill(CommandId id, MenuFiller filler);
    static void markFilled(QAction& action);

    // A toolbar with the spec's buttons, docked on its sides, hidden until shown.
    QToolBar* createToolBar(const ToolBarSpec& spec);
    QToolBar* toolBarByLayoutName(const std::string& layoutName) const;

    // Status bar panes: pane 0 holds messages; the others get their ids as object names.
    void createStatusPanes(const std::vector<CommandId>& paneIds);
    QLabel* statusPane(CommandId id) const;
    bool setStatusText(const std::string& text);

    // Runs a command now through the chain (a sent command); false when nobody handled it.
    bool sendCommand(CommandId id);
    // Runs a command once the event loop is back (a posted command).
    void postCommand(CommandId id);
    // Asks the chain for the state of the command and shows it on its action.
    void updateCommandState(QAction* action);
    // Updates the actions of every visible toolbar.
    void updateToolBars();

    // The targets a command passes, in order: the active child frame's view and document,
    // then the frame itself.
    virtual std::vector<CommandTarget*> commandChain();

    // A repeating timer; `onTimer` runs with its id.
    void setFrameTimer(int id, int milliseconds);
    void stopFrameTimer(int id);
    bool frameTimerActive(int id) const;

protected:
    // The text of a toolbar button whose command no menu has named yet.
    virtual std::string commandText(CommandId id) const { return {}; }
    // The status-bar help of a command's menu entries and toolbar buttons ("" for none).
    virtual std::string commandPrompt(CommandId id) const { return {}; }
    virtual void onTimer(int id) {}
    // Called for a close request of the window; false keeps it open.
    virtual bool onClose() { return true; }
    // Called when another child frame (or none) became active.
    virtual void onChildActivated(MdiChildFrame* frame) {}

    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenu(QMenu& menu, const MenuResource& res, std::size_t& pos);
    void updateMenu(QMenu& menu);

    TextLookup m_texts;
    QMdiArea* m_mdi;
    std::map<CommandId, QAction*> m_actions;
    std::map<CommandId, MenuFiller> m_fillers;
    std::map<std::string, QToolBar*> m_toolBarsByName;
    std::vector<QToolBar*> m_toolBars;
    QLabel* m_messagePane = nullptr;
    std::map<CommandId, QLabel*> m_panes;
    std::map<int, QTimer*> m_timers;
};

}  // namespace platform
