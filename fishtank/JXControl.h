#pragma once
// The device control of the fish-tank monitor ("jx"), the panel the main frame knows. It stands
// on the device control skeleton, whose link reaches the monitor (a serial line at 19200 baud, or
// the simulated monitor for "DEMO"), and answers the main frame's contract; the page (JXPage)
// holds the settings "jx.xml", the run mode, heating, feeding, lamps, alarms and what is shown,
// and runs the polling step machine (JXCycle) on its 100 ms timer.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlCore.h"
#include "fishtank/JXMonitor.h"
#include "fishtank/JXPage.h"
#include "devices/frame/SendingSession.h"

class QWidget;

class JXControl : public DeviceControlCore, public JXDeviceInterface {
public:
    using RunMode = JXPage::RunMode;
    using enum JXPage::RunMode;
    // "Fish-tank panel": shows the control's window.
    static constexpr int kShowPanel = 33683;
    static constexpr int kIOTest = 33673;
    static constexpr int kCalibrateTemperature = JXPageDialogs::kCalibrateTemperature;
    static constexpr int kCalibrateFlowRate = JXPageDialogs::kCalibrateFlowRate;
    static constexpr int kStopCommand = JXPage::kStopCommand;
    static constexpr int kTimerMs = JXPage::kTimerMs;

    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        JXControlClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, JXControl& control)>;

    using Clock = JXClock;

    // The clock's tick, where it has one, stands for the context's.
    JXControl(const DeviceControlContext& context, const WindowFactory& makeWindow, JXClock clock = JXClock());
    ~JXControl() override;
    JXControl(const JXControl&) = delete;
    JXControl& operator=(const JXControl&) = delete;

    // The document that follows the monitor; the store binds to it.
    void setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document) override;

    // --- CZynOnlineDeviceInterface ---------------------------------------------------------
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    // The monitor is polled no more; its run mode stays for the next start.
    void stopBeforeLastTry() override;
    void startMeasurement(int mode) override;
    // The run mode as the toolbar shows it: 0 standby, 1 start-up, 2 run.
    int getMeasurementState() override { return getToolbarButtonMode(); }

    // --- CZynMFCOnlineDeviceInterface -----------------------------------------------------
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface (the search itself is the skeleton's) ----------------------
    std::string getComPort() override { return m_portName; }
    void setComPort(const std::string& port) override;

    // --- JXDeviceInterface ------------------------------------------------------------------
    int getToolbarButtonMode() override;
    JXAlarmInterface* getAlarm(int kind) override;

    // --- the control's own work ---------------------------------------------------------------
    // One tick of the timer.
    void nextStep() { m_page->nextStep(); }
    // The page and, through it, its parts: the dialogs and the alarm window it opens
    // (dialogs()), where the live state goes (liveState(): the online document's views and the
    // toolbar's progress display), the settings, outputs and store.
    JXPage& page() { return *m_page; }
    const JXPage& page() const { return *m_page; }
    const std::string& unitName() const { return link().unitName(); }
    // A window that follows the control: null once the control is gone.
    std::weak_ptr<JXControl*> handle() const { return m_self; }

private:
    // --- the skeleton's hooks ---------------------------------------------------------------------
    // The run mode outlives a lost line and a new search: polling goes on once the monitor is
    // back, and nothing is started again.
    bool isMeasuring() override { return false; }
    // A new search forgets the port; the run mode stays.
    void endMeasurementForSearch() override { m_portName.clear(); }
    void onLineLost() override { m_page->liveState().lineLost(); }
    void onOpened(const std::string& settings, bool opened) override;

    std::shared_ptr<JXControl*> m_self;
    SendingSession m_session;  // the name the store's imports go out under
    std::string m_portName;
    std::unique_ptr<JXPage> m_page;
};
