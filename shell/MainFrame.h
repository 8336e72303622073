#pragma once
// The one top-level window of the program: menu bar, standard toolbar, the instrument and
// navigation panels, the status bar and the MDI area. It prepares the default database
// while it is constructed, opens it once the event loop runs, and owns the device side.

#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "comm/SerCheck.h"
#include "devices/kit/io/IOManager.h"
#include "shell/TextResultViewSource.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/FileMatcher.h"
#include "shell/DeviceControlFactory.h"
#include "shell/OptionsPages.h"
#include "shell/ShellController.h"

class CManualEnumeratorInterface;
class CBatchToolbar;
class CMModeToolbar;
class CMNDToolbar;
class CDeviceSearchToolbar;
class CMainFrameSearchDevice;
class QDialog;
class ShellAlertLog;
class ShellDialogs;
class COnlineSessionInterface;
class CPowerManagementInterface;
class CSearchComport;
class QRect;
class QToolBar;

namespace platform {
class Document;
}

class CMainFrame : public platform::MdiFrameWindow,
                   public AppControlerObserverInterface,
                   public CZynOnlineDeviceObserverInterface,
                   public CActiveDeviceInterface,
                   private ShellPrompts,
                   private OptionsHost {
public:
    // Prepares the default database; the window itself is made by LoadFrame. `dialogs`
    // (the shell's own dialogs and windows) outlives the frame.
    explicit CMainFrame(ShellDialogs& dialogs);
    ~CMainFrame() override;

    // Creates panes, toolbars and status bar, the session handler, the timer, and posts
    // the start-up command. False when a part could not be made.
    bool LoadFrame();

    // --- documents -------------------------------------------------------------------
    platform::Document* getActiveDocument() const;
    std::string getOpeningPath() const { return m_openingPath; }
    void setOpeningPath(const std::string& path) { m_openingPath = path; }
    // The path a requested file is really opened from; "" to open it unchanged. A database
    // in the program directory is moved into the user data directory first.
    std::string resolveOpenPath(const std::string& requested);
    // The decisions of the shell that need no window.
    CShellController& shellController() { return m_shell; }
    virtual bool takePendingAutoOpen();
    virtual void setPendingAutoOpen(const std::string& path);
    void setPendingStartMakro(const std::string& name, const std::string& unitType);
    bool hasPendingAutoOpen() const { return m_pendingAutoOpen; }
    // The start-up work after the event loop began is done.
    bool started() const { return m_started; }
    // A device data file to import once the start-up has opened the default database.
    void setPendingImport(const std::string& path) { m_pendingImport = path; }
    const std::string& autoOpenPath() const { return m_autoOpenPath; }

    // --- panels ------------------------------------------------------------------------
    bool isToolBarVisible(const std::string& layoutName);
    void showToolBar(const std::string& layoutName);
    void hideToolBar(const std::string& layoutName);
    bool toggleToolBar(const std::string& layoutName);
    void hideDevicePanels();
    bool isAnyDevicePanelVisible();

    // --- look and language -----------------------------------------------------------------
    int applicationLook() const { return m_look; }
    const std::vector<std::string>& languages() const { return m_languages; }

    // The menus of the access level: basic at 40000, full at 20000 and 10000.
    void onAccessLevelChanged() override;
    bool hasBasicMenu() const { return m_basicMenu; }

    // --- options and unit macros ----------------------------------------------------------------
    // The options sheet on the page of that dialog id (-1: the first page).
    void showOptions(int startPage);
    // Adds the frame's panes ("ControlBar" elements) and the client area size to the macro.
    // With the active document's view windows when the document keeps them.
    void storeLayout(MacroInterface& macro) override;
    void storeControlBars(MacroInterface& macro);
    // Floating panes float at their rectangle, visible docked ones dock on their side,
    // invisible ones are hidden.
    void applyControlBars(MacroInterface& macro);
    // Runs the unit macro; with no active document it runs once more after command 118.
    // False when no macro was applied now.
    virtual bool execUnitMakro(const std::string& name, const std::string& unitType);
    // Runs the first start macro of the unit type; false when there is none.
    virtual bool applyStartMakro(const std::string& unitType);
    bool toolbarsLocked() const { return m_toolbarsLocked; }

    // --- device control (one at a time, of the configured unit type) -------------------
    CDeviceControlFactory& deviceControlFactory() { return m_factory; }
    // The clock the device controls made from now on run on (null: the real one).
    void setDeviceClock(TickSource tick) { m_deviceClock = tick; }
    // The ports the device controls made from now on search (empty: the machine's ports).
    void setDevicePorts(std::function<std::vector<std::string>(bool rescan)> ports) { m_devicePorts = std::move(ports); }
    // The timer period of the probe controls made from now on (0: their own; tests shorten it).
    void setDeviceTimerInterval(int ms) { m_deviceTimerMs = ms; }
    // Makes sure the control of the unit type exists; true when it does.
    bool createDeviceControl(const std::string& unitType);
    void destroyDeviceControl();
    // The control that went with its document's close is made again once a document is active.
    void remakeDeviceControlForDocument();
    // Hands the active device control to the log port, which rebuilds its header and units
    // lines from the control's text-result view; a view that cannot be read is logged.
    void attachLogPortDevice(CZynMFCOnlineDeviceInterface* device);
    // Takes a control made elsewhere; the previous one is destroyed first.
    void adoptDeviceControl(std::unique_ptr<CZynMFCOnlineDeviceInterface> control, const std::string& unitType = {});
    CZynMFCOnlineDeviceInterface* deviceControl() const { return m_deviceControl.get(); }
    const std::string& deviceUnitType() const { return m_deviceUnitType; }
    // Switches to the unit type of the ini store: control, panels, documents, viewer mode.
    void unittypeChanged() override;
    void applyViewerMode();
    // Closes the control's connection unless it is busy; false when that failed.
    bool closePanel();
    // The views of the online document hear of the stop; the control stops.
    void stopOnlineDevice();
    // The online document's last window closes: the control stops, closes and goes.
    void closeDeviceSession();

    // --- the document that follows the device ----------------------------------------------
    // The online session: the active document, else the first one open; null without one.
    virtual COnlineSessionInterface* getOnlineSession();
    platform::Document* findOnlineDocument();
    bool isOnlineSessionBusy();

    // --- CActiveDeviceInterface ------------------------------------------------------------
    void addActiveDeviceObserver(CActiveDeviceObserverInterface* observer) override;
    void removeActiveDeviceObserver(CActiveDeviceObserverInterface* observer) override;
    void notifyActiveDeviceObservers() override;
    CZynMFCOnlineDeviceInterface* getActiveDevice() override { return m_deviceControl.get(); }
    CZynSearchDeviceInterface* getSearchDevice() override;
    std::string getActiveUnitType() override { return m_activeUnitType; }
    std::string searchComPort() override;
    // The IO output manager, created on first use with "io.xml" and connected to the ports of
    // "ioport" and "mcuport" ("portnexa" is the address of the network port "COM99").
    CIOManagerInterface* getIOManager() override;
    // The serial log port, created and opened with "logport" and "logportdcb" on first use.
    CSerCheck* getLogPort() override;
    // The port where an instrument of another unit type answered last; "" when none.
    std::string getFoundComPort() override { return m_foundComPort; }
    // The analysers' panel's progress display (none for the fish-tank monitor's panel).
    FortschrittsanzeigeInterface* getProgressDisplay() override;

    // --- CZynOnlineDeviceObserverInterface ---------------------------------------------------
    void onDeviceMessage(int device, const std::string& unitType, const std::string& text) override;
    void onDeviceInfo(DeviceInfo* info) override;
    void onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                           const std::string& unitText) override;
    CMModeToolbar* measurementModePanel() const { return m_mmodePanel.get(); }
    CBatchToolbar* batchPanel() const { return m_batchPanel.get(); }
    CMNDToolbar* analyserPanel() const { return m_mndPanel.get(); }
    CDeviceSearchToolbar* connectionStatePanel() const { return m_connectionStatePanel.get(); }
    // The search dialog running now, or null.
    CSearchComport* searchDialog() const { return m_searchDialog; }

    // --- measurement commands ----------------------------------------------------------------
    bool canStartMeasurement();
    bool canStopMeasurement();
    // Runs F6 at once.
    void sendStopMeasurement();
    void startActiveDeviceMeasurement();
    // Asked before the online document closes: false keeps it open; the tox test's control
    // (asking first when its session is under way) goes with it and is made again once a
    // document is open.
    bool canCloseOnlineDocument();

    // --- power, session end, idle work, automatic start -----------------------------------------
    // Keep-awake and the suspend and resume events go through this service.
    void setPowerManagement(std::unique_ptr<CPowerManagementInterface> power);
    // A power event (4 suspend, 7 resume).
    void OnPowerBroadcast(int event);
    void OnEndSession(bool ending);
    // Idle work of the frame; true while more is wanted.
    bool onIdle(int count);
    bool isLogFull();
    void keepAwake();
    bool isKeptAwake() const { return m_keepAwake; }
    void OnAutostartMeasurement();
    bool isAutostartPending() const { return m_autostart; }
    QDialog* autostartDelay() const { return m_autostartDelay; }
    ShellAlertLog* suspendAlerter() const { return m_suspendAlerter; }
    QDialog* logFullWarning() const { return m_logFullWarning; }

    // The toolbars' menu (also on a right click beside the toolbars): a bar that the View menu
    // shows and hides goes through that command, and is offered as that command is.
    QMenu* createPopupMenu() override;

protected:
    bool isDeviceControlBusy();
    bool hasDeviceControl() const { return m_deviceControl != nullptr; }

    std::string commandText(platform::CommandId id) const override;
    std::string commandPrompt(platform::CommandId id) const override;
    void onTimer(int id) override;
    bool onClose() override;
    void onChildActivated(platform::MdiChildFrame* frame) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnStartup();
    void OnApplicationLook(platform::CommandId id);
    void OnLanguage(platform::CommandId id);
    void OnWindowManager();
    void OnViewEditor();
    void OnViewCustomize();
    void OnFileOpen();
    void OnAppAbout();

private:
    void registerCommands();
    void registerDeviceCommands();
    void registerMeasurementCommands();
    void registerUtilityCommands();
    QWidget* layoutPane(const std::string& name) const;
    void floatToolBar(QToolBar& bar, const QRect& screen);
    void dockToolBar(QToolBar& bar);
    void lockToolbars();
    // OptionsHost
    bool isActiveDocumentBusy() override;
    void viewerModeChanged() override;
    bool hasActiveDocument() override;
    void runUnitMakro(const std::string& name, const std::string& unitType) override;
    bool askAdminPassword() override;
    ExpertAnswer askExpertPassword() override;
    std::vector<std::pair<std::string, std::string>> unitTypes() override;
    std::vector<std::string> optionViewNames(const std::string& unitType, const std::string& viewType) override;
    std::string viewNameEnglish(const std::string& unitType, const std::string& viewType,
                                const std::string& name) override;
    std::string viewNameLocalised(const std::string& unitType, const std::string& viewType,
                                  const std::string& name) override;
    void showDeviceControl(const std::string& unitType);
    // The configured unit type's window, when its window runs the measurements (posted).
    void showWindowOfUnitType();
    void reloadOnlineDocument(const std::string& unitType, const std::string& unitName);
    void adaptActiveDocumentViews(const std::string& unitType);
    void adoptUnitType(const std::string& unitType);
    void setDeviceText(const std::string& text);
    void askUnitTypeSwitch();
    // ShellPrompts
    bool confirmMove(const std::string& from, const std::string& to, const std::string& relative) override;
    void setBusy(bool on) override;
    void showSuspendWarning(bool resuming);
    void OnAccF5();
    void OnAccF6();
    // The calibrations or the device actions of the control; empty without one.
    std::vector<DeviceActionItem> deviceMenuItems(bool calibrations);
    void fillDeviceMenu(QMenu& menu, platform::CommandId first, bool calibrations);
    void toggleOption(const std::string& name);
    // The device's parameter sets the menu offers (at most 20); empty without a control.
    std::vector<std::string> parameterSetNames();
    void buildStatusBar();
    void dockPanels();
    void fillLanguageMenu(QMenu& popup);
    void fillViewMenu(QMenu& popup, platform::CommandId first, const std::string& viewType);
    void keepUnitWindowItems(QMenu& popup);
    void fillRecentFiles(QMenu& popup);
    std::string activeUnitType() const;
    std::vector<std::string> viewNames(const std::string& unitType, const std::string& viewType) const;
    // Opens the view named at `id` - `first` among the views of `listedType` as a `viewType` view.
    void OnOpenView(platform::CommandId first, const std::string& listedType, const std::string& viewType,
                    platform::CommandId id);
    QToolBar* panel(const std::string& layoutName, const char* function) const;
    void updateTitle();

    std::vector<std::string> m_languages;
    std::string m_openingPath;
    std::string m_pendingStartMakroName;
    std::string m_pendingStartMakroUnitType;
    bool m_pendingAutoOpen = false;
    std::string m_autoOpenPath;
    std::string m_pendingImport;
    CMFCFileMatcher m_fileMatcher;
    bool m_autostart = false;
    int m_look = 0;
    bool m_documentMenuShown = false;
    std::unique_ptr<CIOManager> m_ioManager;
    std::unique_ptr<CTextResultViewSource> m_textViews;
    std::unique_ptr<CSerCheck> m_logPort;
    ShellAlertLog* m_suspendAlerter = nullptr;
    QDialog* m_logFullWarning = nullptr;
    bool m_logFullWarned = false;
    bool m_keepAwake = false;
    std::string m_panelUnitType;
    std::string m_deviceText;
    std::string m_activeUnitType;
    std::string m_foundUnitType;
    std::string m_foundUnitText;
    std::string m_foundComPort;
    CSearchComport* m_searchDialog = nullptr;
    CDeviceControlFactory m_factory;
    std::unique_ptr<CZynMFCOnlineDeviceInterface> m_deviceControl;
    std::unique_ptr<CMainFrameSearchDevice> m_searchDevice;
    std::string m_deviceUnitType;
    bool m_remakeDeviceControl = false;  // the control went with its document's close
    std::string m_pendingMakroName;
    std::string m_pendingMakroUnitType;
    bool m_toolbarsLocked = false;
    bool m_started = false;
    bool m_basicMenu = true;
    bool m_menuLevelKnown = false;
    std::unique_ptr<CManualEnumeratorInterface> m_manuals;
    std::vector<CActiveDeviceObserverInterface*> m_activeDeviceObservers;
    // After the observers: they leave the list when they go.
    std::unique_ptr<CMModeToolbar> m_mmodePanel;
    std::unique_ptr<CBatchToolbar> m_batchPanel;
    std::unique_ptr<CMNDToolbar> m_mndPanel;
    std::unique_ptr<CDeviceSearchToolbar> m_connectionStatePanel;
    QDialog* m_autostartDelay = nullptr;
    std::unique_ptr<CPowerManagementInterface> m_power;
    std::unique_ptr<COnlineSessionInterface> m_onlineSession;
    ShellDialogs& m_dialogs;
    TickSource m_deviceClock = nullptr;
    std::function<std::vector<std::string>(bool rescan)> m_devicePorts;
    int m_deviceTimerMs = 0;
    CShellController m_shell;
    int m_unittypeChangedDepth = -1;
    QMetaObject::Connection m_childTitleConnection;
};

// Brightness of an RGB colour value (red in the low byte): 0.3 R + 0.6 G + 0.1 B, truncated.
int getColorBrightness(unsigned long colour);
