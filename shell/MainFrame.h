#pragma once
// The one top-level window of the program: menu bar, standard toolbar, the instrument and
// navigation panels, the status bar and the MDI area. It prepares the default database
// while it is constructed, opens it once the event loop runs, and owns its parts: the
// menus, the panels, the device connection, the measurement commands, the unit macros, the
// options, the outputs, the online document, the power handling and the view editor.

#include <memory>
#include <string>

#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/FileMatcher.h"
#include "shell/DeviceConnection.h"
#include "shell/MainFrameHost.h"
#include "shell/MainFrameMacros.h"
#include "shell/MainFrameMeasurement.h"
#include "shell/MainFrameMenus.h"
#include "shell/MainFrameOnlineDocument.h"
#include "shell/MainFrameOptions.h"
#include "shell/MainFrameOutputs.h"
#include "shell/MainFramePanels.h"
#include "shell/MainFramePower.h"
#include "shell/MainFrameViewEditor.h"
#include "shell/ShellController.h"

class ShellDialogs;

namespace platform {
class Document;
}

class CMainFrame : public platform::MdiFrameWindow,
                   public AppControlerObserverInterface,
                   public MainFrameHost,
                   private ShellPrompts {
public:
    // Prepares the default database; the window itself is made by LoadFrame. `dialogs`
    // (the shell's own dialogs and windows) outlives the frame.
    explicit CMainFrame(ShellDialogs& dialogs);
    ~CMainFrame() override;

    // Creates panes, toolbars and status bar, the session handler, the timer, and posts
    // the start-up command. False when a part could not be made.
    bool LoadFrame();

    // --- documents -------------------------------------------------------------------
    platform::Document* getActiveDocument() const override;
    std::string getOpeningPath() const { return m_openingPath; }
    void setOpeningPath(const std::string& path) { m_openingPath = path; }
    // The path a requested file is really opened from; "" to open it unchanged. A database
    // in the program directory is moved into the user data directory first.
    std::string resolveOpenPath(const std::string& requested);
    // The decisions of the shell that need no window.
    CShellController& shellController() override { return m_shell; }
    bool takePendingAutoOpen();
    void setPendingAutoOpen(const std::string& path);
    bool hasPendingAutoOpen() const { return m_pendingAutoOpen; }
    // The start-up work after the event loop began is done.
    bool started() const { return m_started; }
    // A device data file to import once the start-up has opened the default database.
    void setPendingImport(const std::string& path) { m_pendingImport = path; }
    const std::string& autoOpenPath() const { return m_autoOpenPath; }

    // The menus of the access level: basic at 40000, full at 20000 and 10000.
    void onAccessLevelChanged() override;

    // --- the parts -------------------------------------------------------------------------
    platform::MdiFrameWindow& frameWindow() override { return *this; }
    ShellDialogs& dialogs() override { return m_dialogs; }
    DeviceConnection& device() override { return m_device; }
    MainFrameMacros& macros() override { return m_macros; }
    MainFrameMenus& menus() override { return m_menus; }
    MainFrameOnlineDocument& onlineDocument() override { return m_onlineDocument; }
    MainFrameOutputs& outputs() override { return m_outputs; }
    MainFramePanels& panels() override { return m_panels; }
    MainFramePower& power() override { return m_power; }
    MainFrameMeasurement& measurement() { return m_measurement; }
    MainFrameOptions& options() { return m_options; }

    // The toolbars' menu (also on a right click beside the toolbars): a bar that the View menu
    // shows and hides goes through that command, and is offered as that command is.
    QMenu* createPopupMenu() override;

protected:
    std::string commandText(platform::CommandId id) const override;
    std::string commandPrompt(platform::CommandId id) const override;
    void onTimer(int id) override;
    bool onClose() override;
    void onChildActivated(platform::MdiChildFrame* frame) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnStartup();

private:
    void registerCommands();
    void registerPartCommands();
    // ShellPrompts
    bool confirmMove(const std::string& from, const std::string& to, const std::string& relative) override;
    void setBusy(bool on) override;
    void updateTitle();

    std::string m_openingPath;
    bool m_pendingAutoOpen = false;
    std::string m_autoOpenPath;
    std::string m_pendingImport;
    CMFCFileMatcher m_fileMatcher;
    bool m_started = false;
    ShellDialogs& m_dialogs;
    CShellController m_shell;
    QMetaObject::Connection m_childTitleConnection;
    // The parts, in the order they are made; they reach each other through the frame.
    MainFrameMenus m_menus;
    MainFrameOutputs m_outputs;
    MainFrameOnlineDocument m_onlineDocument;
    DeviceConnection m_device;
    MainFramePanels m_panels;
    MainFramePower m_power;
    MainFrameMacros m_macros;
    MainFrameMeasurement m_measurement;
    MainFrameOptions m_options;
    MainFrameViewEditor m_viewEditor;
};

// Brightness of an RGB colour value (red in the low byte): 0.3 R + 0.6 G + 0.1 B, truncated.
int getColorBrightness(unsigned long colour);
