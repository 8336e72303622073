#pragma once
// The main frame's device side: the one device control of the configured unit type, made,
// replaced and destroyed here; the active-device service the panels and calculators follow;
// the device search and the connection reports of the control; the switch of the unit type.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "shell/DeviceControlFactory.h"

class CMainFrameSearchDevice;
class CSearchComport;
class MainFrameHost;
class ShellEndingWindow;

class DeviceConnection : public CActiveDeviceInterface, public CZynOnlineDeviceObserverInterface {
public:
    explicit DeviceConnection(MainFrameHost& host);
    ~DeviceConnection() override;
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // The device commands, the commands of the device panels and the connection commands.
    void registerCommands();
    void registerDevicePanelCommands();

    CDeviceControlFactory& deviceControlFactory() { return m_factory; }
    // The clock the device controls made from now on run on (null: the real one).
    void setDeviceClock(TickSource tick) { m_deviceClock = tick; }
    // The ports the device controls made from now on search (empty: the machine's ports).
    void setDevicePorts(std::function<std::vector<std::string>(bool rescan)> ports) { m_devicePorts = std::move(ports); }
    // The timer period of the probe controls made from now on (0: their own; tests shorten it).
    void setDeviceTimerInterval(int ms) { m_deviceTimerMs = ms; }
    // Makes sure the control of the unit type exists; true when it does. A control of another
    // unit type goes first (with the last try of a unit change).
    bool createDeviceControl(const std::string& unitType);
    // The control goes: it measures no more, and what still waits has its last try for
    // `occasion` first, while another program holds their file the ending window shows it (a
    // second end signal or its "End now" ends the tries); the status bar keeps what its results
    // came to until the next measurement. What was set aside: told here but at the end, whose
    // caller tells it.
    ResultsSetAside destroyDeviceControl(LastTryOccasion occasion);
    // The control that went with its document's close is made again once a document is active.
    void remakeDeviceControlForDocument();
    // Takes a control made elsewhere; the previous one is destroyed first.
    void adoptDeviceControl(std::unique_ptr<CZynMFCOnlineDeviceInterface> control, const std::string& unitType = {});
    CZynMFCOnlineDeviceInterface* deviceControl() const { return m_deviceControl.get(); }
    const std::string& deviceUnitType() const { return m_deviceUnitType; }
    bool isDeviceControlBusy() const { return m_deviceControl && m_deviceControl->isBusy(); }
    // Switches to the unit type of the ini store: control, panels, documents, viewer mode.
    void unittypeChanged();
    void applyViewerMode();
    // Shows the control's window, made first when needed.
    void showDeviceControl(const std::string& unitType);
    // The configured unit type's window, when its window runs the measurements (posted).
    void showWindowOfUnitType();
    // Closes the control's connection unless it is busy; false when that failed.
    bool closePanel();
    // The views of the online document hear of the stop; the control stops.
    void stopOnlineDevice();
    // The online document's last window closes during a transfer: as databaseClosing, then the
    // control closes its connection and goes, to be made again once a document is open.
    void closeDeviceSession(const std::string& database);
    // The user closes the document of `database`: a measurement into it stops, the results that
    // wait for it get their last try and what still waits goes to its own refused-lines file;
    // the user is told.
    void databaseClosing(const std::string& database);
    // Tells the user what a last try set aside: how many results each refused-lines file keeps,
    // and where the log holds those no file took (at the end: that the exit code says so).
    void tellSetAside(const ResultsSetAside& report, LastTryOccasion occasion);
    // Results set aside into the log only (no file took them) since the program started.
    std::size_t resultsOnlyInLog() const { return m_onlyInLog; }
    // Results that wait for a file another program holds (0 while it is free), and that file.
    std::size_t resultsWaitingForHeldFile() const;
    std::string waitingDatabase() const;
    // What a question before an end or a close says of them: how many wait, for which file, and
    // where what still waits after the last try is kept; empty while none wait (or, with
    // `database`, while none wait for that file).
    std::string waitingResultsText(const std::string& database = {}) const;
    // The status bar's results pane follows the control's recorder: shown with what waits or
    // was set aside, hidden while nothing.
    void showResultState();
    // Asked before the online document gives way (`closing`: its database closes, else another
    // document takes its place): false keeps it; the tox test's control (asking first when its
    // session is under way) goes with it and is made again once a document is open.
    bool canCloseOnlineDocument(const std::string& closing);
    // The panel the device panels' commands showed last for this unit type.
    void setPanelUnitType(const std::string& unitType) { m_panelUnitType = unitType; }
    // The service ends: the observers that are still there stop observing.
    void endService();
    // The search of the active control goes.
    void releaseSearch();
    // The search dialog running now, or null.
    CSearchComport* searchDialog() const { return m_searchDialog; }

    // CActiveDeviceInterface
    void addActiveDeviceObserver(CActiveDeviceObserverInterface* observer) override;
    void removeActiveDeviceObserver(CActiveDeviceObserverInterface* observer) override;
    void notifyActiveDeviceObservers() override;
    CZynMFCOnlineDeviceInterface* getActiveDevice() override { return m_deviceControl.get(); }
    CZynSearchDeviceInterface* getSearchDevice() override;
    std::string getActiveUnitType() override { return m_activeUnitType; }
    std::string searchComPort() override;
    CIOManagerInterface* getIOManager() override;
    CSerCheckInterface* getLogPort() override;
    // The port where an instrument of another unit type answered last; "" when none.
    std::string getFoundComPort() override { return m_foundComPort; }
    // The analysers' panel's progress display (none for the fish-tank monitor's panel).
    FortschrittsanzeigeInterface* getProgressDisplay() override;

    // CZynOnlineDeviceObserverInterface
    void onDeviceMessage(int device, const std::string& unitType, const std::string& text) override;
    void onDeviceInfo(DeviceInfo* info) override;
    void onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                           const std::string& unitText) override;

private:
    DeviceControlContext controlContext(const std::string& unitType);
    void reloadOnlineDocument(const std::string& unitType, const std::string& unitName);
    void adaptActiveDocumentViews(const std::string& unitType);
    void adoptUnitType(const std::string& unitType);
    void setDeviceText(const std::string& text);
    void askUnitTypeSwitch();
    void askUnitTypeSwitchLater();
    // The control's last try for `occasion` (at a close, of the results of `database`), while
    // the ending window shows it once the file is found held; counted when only the log took
    // them. The control measures no more first: one that goes stops for good, one that stays
    // ends a measurement into `database`.
    ResultsSetAside lastTry(LastTryOccasion occasion, const std::string& database, bool controlGoes);
    // The ending window with the results still waiting, painted.
    void showEnding(std::size_t waiting);
    // Between the last tries: the ending window and the events for about 0.1 s.
    bool waitAtEnd(std::size_t waiting);

    MainFrameHost& m_host;
    CDeviceControlFactory m_factory;
    std::unique_ptr<CZynMFCOnlineDeviceInterface> m_deviceControl;
    std::unique_ptr<CMainFrameSearchDevice> m_searchDevice;
    std::string m_deviceUnitType;
    bool m_remakeDeviceControl = false;  // the control went with its document's close
    std::vector<CActiveDeviceObserverInterface*> m_activeDeviceObservers;
    std::string m_panelUnitType;
    std::string m_deviceText;
    std::string m_activeUnitType;
    std::string m_foundUnitType;
    std::string m_foundUnitText;
    std::string m_foundComPort;
    CSearchComport* m_searchDialog = nullptr;
    TickSource m_deviceClock = nullptr;
    std::function<std::vector<std::string>(bool rescan)> m_devicePorts;
    int m_deviceTimerMs = 0;
    int m_unittypeChangedDepth = -1;
    std::unique_ptr<ShellEndingWindow> m_endingWindow;
    LastTryOccasion m_occasion = LastTryOccasion::End;  // of the last try under way
    std::size_t m_onlyInLog = 0;
    // What the results of the control that went came to, shown until the next measurement.
    std::string m_keptState;
};
