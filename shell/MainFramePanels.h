#pragma once
// The main frame's panels: the toolbars shown and hidden by name, the device panels over
// their toolbars, the status bar, the rows the panels dock in, the toolbar lock and the
// toolbars' own menu.

#include <memory>
#include <string>

class CActiveDeviceInterface;
class CBatchToolbar;
class CDeviceSearchToolbar;
class CMModeToolbar;
class CMNDToolbar;
class QMenu;
class QRect;
class QToolBar;
class QWidget;

namespace platform {
class MdiFrameWindow;
}

class MainFramePanels {
public:
    explicit MainFramePanels(platform::MdiFrameWindow& window);
    ~MainFramePanels();
    MainFramePanels(const MainFramePanels&) = delete;
    MainFramePanels& operator=(const MainFramePanels&) = delete;

    // The toolbars of the menu resources with their images, the device panels over theirs
    // (following `activeDevice`), the status bar and the docking rows.
    void create(CActiveDeviceInterface* activeDevice);
    // The measurement-mode and batch panels go before the device control.
    void releaseDevicePanels();

    // The standard toolbar and the status bar, the customisation menu, the panels shown and
    // hidden by name and the toolbar lock.
    void registerBarCommands();
    void registerCustomizeCommand();
    void registerNamedPanelCommands();
    void registerLockCommand();

    bool isToolBarVisible(const std::string& layoutName);
    void showToolBar(const std::string& layoutName);
    void hideToolBar(const std::string& layoutName);
    bool toggleToolBar(const std::string& layoutName);
    void hideDevicePanels();
    bool isAnyDevicePanelVisible();

    // A pane a unit macro keeps: a toolbar or "StatusBar".
    QWidget* layoutPane(const std::string& name) const;
    void floatToolBar(QToolBar& bar, const QRect& screen);
    void dockToolBar(QToolBar& bar);
    void lockToolbars();
    bool toolbarsLocked() const { return m_toolbarsLocked; }

    // In the toolbars' menu, a bar that the View menu shows and hides goes through that
    // command, and is offered as that command is.
    void offerViewCommands(QMenu& menu);

    CMModeToolbar* measurementModePanel() const { return m_mmodePanel.get(); }
    CBatchToolbar* batchPanel() const { return m_batchPanel.get(); }
    CMNDToolbar* analyserPanel() const { return m_mndPanel.get(); }
    CDeviceSearchToolbar* connectionStatePanel() const { return m_connectionStatePanel.get(); }

private:
    void createToolBars();
    void createDevicePanels(CActiveDeviceInterface* activeDevice);
    void buildStatusBar();
    void dockPanels();
    QToolBar* panel(const std::string& layoutName, const char* function) const;

    platform::MdiFrameWindow& m_window;
    bool m_toolbarsLocked = false;
    std::unique_ptr<CMModeToolbar> m_mmodePanel;
    std::unique_ptr<CBatchToolbar> m_batchPanel;
    std::unique_ptr<CMNDToolbar> m_mndPanel;
    std::unique_ptr<CDeviceSearchToolbar> m_connectionStatePanel;
};
