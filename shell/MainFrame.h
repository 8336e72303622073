#pragma once
// The one top-level window of the program: menu bar, standard toolbar, the instrument and
// navigation panels, the status bar and the MDI area. It prepares the default database
// while it is constructed, opens it once the event loop runs, and owns the device side.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/FileMatcher.h"

class CSerCheck;
class CZynMFCOnlineDeviceInterface;
class QToolBar;

namespace platform {
class Document;
}

class CMainFrame : public platform::MdiFrameWindow, public AppControlerObserverInterface {
public:
    // Prepares the default database; the window itself is made by LoadFrame.
    CMainFrame();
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
    virtual bool takePendingAutoOpen();
    virtual void setPendingAutoOpen(const std::string& path);
    void setPendingStartMakro(const std::string& name, const std::string& unitType);
    bool hasPendingAutoOpen() const { return m_pendingAutoOpen; }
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

    void onAccessLevelChanged() override;

    // The serial log port, created and opened with "logport" and "logportdcb" on first use.
    CSerCheck* getLogPort();

    // Takes the one device control; the previous one is destroyed first.
    void adoptDeviceControl(std::unique_ptr<CZynMFCOnlineDeviceInterface> control);
    CZynMFCOnlineDeviceInterface* deviceControl() const { return m_deviceControl.get(); }

    // Idle work of the frame; true while more is wanted.
    virtual bool onIdle(int count) { return false; }

protected:
    virtual void prepareDB();
    // Runs a unit macro; false when none ran.
    virtual bool execUnitMakro(const std::string& name, const std::string& unitType) { return false; }

    // The device side: the frame owns the one device control (the device-control factory
    // hands it over) and the serial log port.
    virtual bool isOnlineSessionBusy() { return false; }
    virtual bool isDeviceControlBusy();
    bool hasDeviceControl() const { return m_deviceControl != nullptr; }
    virtual void destroyDeviceControl();
    virtual void unittypeChanged() {}

    std::string commandText(platform::CommandId id) const override;
    void onTimer(int id) override;
    bool onClose() override;
    void onChildActivated(platform::MdiChildFrame* frame) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnStartup();
    void OnApplicationLook(platform::CommandId id);
    void OnLanguage(platform::CommandId id);
    void OnWindowManager();
    void OnViewCustomize();
    void OnFileOpen();
    void OnAppAbout();

private:
    void registerCommands();
    void buildStatusBar();
    void dockPanels();
    void fillLanguageMenu(QMenu& popup);
    void fillViewMenu(QMenu& popup, platform::CommandId first, const std::string& viewType);
    void keepFishTankItems(QMenu& popup);
    void fillRecentFiles(QMenu& popup);
    std::string activeUnitType() const;
    std::vector<std::string> viewNames(const std::string& unitType, const std::string& viewType) const;
    QToolBar* panel(const std::string& layoutName, const char* function) const;
    void updateTitle();

    std::vector<std::string> m_languages;
    std::string m_openingPath;
    std::string m_pendingStartMakroName;
    std::string m_pendingStartMakroUnitType;
    bool m_pendingAutoOpen = false;
    std::string m_autoOpenPath;
    CMFCFileMatcher m_fileMatcher;
    bool m_autostart = false;
    int m_look = 0;
    bool m_documentMenuShown = false;
    std::unique_ptr<CZynMFCOnlineDeviceInterface> m_deviceControl;
    std::unique_ptr<CSerCheck> m_logPort;
};

// Brightness of an RGB colour value (red in the low byte): 0.3 R + 0.6 G + 0.1 B, truncated.
int getColorBrightness(unsigned long colour);
