#pragma once
// The page of the fish-tank control: the run mode and the two alarms, over the parts it owns and
// lends out: the settings of "jx.xml" (JXPageSettings), what the monitor's inputs and light
// barriers read and where it is shown (JXPageLiveState), heating, feeding, signal lamps, relays
// and tank light (JXPageOutputs), the dialogs (JXPageDialogs) and the store (JXStore). One step
// per tick of its 100 ms timer: the periodic outputs, then one step of the polling machine (JXCycle), whose
// answers come back here; every full minute the period's record goes to JXStore. The page gets
// the link and the recorder of its panel and never calls back into it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/Polling.h"
#include "devices/frame/ReentryGuard.h"
#include "fishtank/JXCycle.h"
#include "fishtank/JXMonitor.h"
#include "fishtank/JXPageDialogs.h"
#include "fishtank/JXPageLiveState.h"
#include "fishtank/JXPageOutputs.h"
#include "fishtank/JXPageParameters.h"
#include "fishtank/JXPageSettings.h"
#include "fishtank/JXSettings.h"
#include "fishtank/JXStore.h"
#include "services/Timer.h"

class CParameterManagerModel;
class DeviceLink;
class FortschrittsanzeigeInterface;
class JXAlarmInterface;
class JXHardwareAlarm;
class JXToxAlarm;
class KVFParameterModel;
class ResultRecorder;
class ZynDeviceSetting;
class ZynImportModelInterface;
class ZynModelSessionInterface;

// The clocks a fish-tank control runs on: the tick counter, the local time as an OLE date and the
// wait of the feeding pulse (the real ones when empty). A control for tests may run without its
// timer and be stepped by nextStep.
struct JXClock {
    TickSource tick = nullptr;
    std::function<double()> now;
    std::function<void(unsigned ms)> sleep;
    bool runTimer = true;
    // The timer's period (0: the control's own; tests shorten it, its waits count milliseconds).
    int timerMs = 0;
};

// What the page gets of its panel.
struct JXPageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    // The control as the database's models and the main frame know it.
    ZynModelSessionInterface& session;
    const CZynMFCOnlineDeviceInterface* device;
    CActiveDeviceInterface* activeDevice;
    CZynOnlineDeviceObserverInterface* observer;
    // The port the control opened ("" none).
    std::function<std::string()> portName;
    std::function<bool(int)> postToMainWindow;
    // The monitor is named: the link connected and reported, the unit stored in the settings.
    std::function<void(const std::string& unitName)> unitIdentified;
};

class JXPage : private JXCycleOwner {
public:
    enum RunMode : int {
        Standby = jxmode::Standby,
        Startup = jxmode::Startup,
        Run = jxmode::Run,
        HardwareAlarm = jxmode::HardwareAlarm
    };
    static constexpr int kStopCommand = 33335;
    static constexpr int kTimerMs = 100;

    JXPage(JXPageParts parts, JXClock clock);
    ~JXPage() override;
    JXPage(const JXPage&) = delete;
    JXPage& operator=(const JXPage&) = delete;

    // --- the parts --------------------------------------------------------------------------------
    // The settings file "jx.xml" and its values.
    JXPageSettings& settings() { return m_settings; }
    const JXPageSettings& settings() const { return m_settings; }
    // What the monitor reads and where it is shown (the window, the views, the toolbar).
    JXPageLiveState& liveState() { return m_live; }
    const JXPageLiveState& liveState() const { return m_live; }
    // Heating, lamps, relays, tank light and feeding.
    const JXPageOutputs& outputs() const { return *m_outputs; }
    // The start dialog, the calibrations, the IO test and the alarm window.
    JXPageDialogs& dialogs() { return m_dialogs; }
    const JXPageDialogs& dialogs() const { return m_dialogs; }
    JXStore& store() { return *m_store; }
    const JXStore& store() const { return *m_store; }
    const JXCycle& cycle() const { return *m_cycle; }
    JXCycle& cycle() { return *m_cycle; }

    // The work begins once the window is there: settings, averages, ignore masks, the timer.
    void begin();
    void stopTimer();
    // The work ends for good (the control goes): the timer stops and no step runs any more; the
    // run mode stays as saved for the next start.
    void end();

    // --- the timer --------------------------------------------------------------------------------
    // One tick of the timer.
    void nextStep();
    // A line was opened: the outputs follow the run mode.
    void lineOpened();
    // The link reaches a monitor ("jx").
    bool connected() const;

    // --- run modes and alarms -----------------------------------------------------------------------
    int runMode() const { return m_runMode; }
    std::string runModeText() const;
    // Standby to start-up, start-up to run (after the start dialog).
    void start();
    // Run to start-up, start-up to standby.
    void stop();
    // The user confirmed the alarms shown.
    void acknowledgeAlarms();
    // 0 standby, 1 start-up, 2 run (also with a hardware alarm).
    int toolbarButtonMode() const;
    JXAlarmInterface* alarm(int kind);
    JXToxAlarm& toxAlarm() { return *m_toxAlarm; }
    JXHardwareAlarm& hardwareAlarm() { return *m_hardwareAlarm; }
    // A record for the next stored period's comment (the start of a new set of fish).
    const std::string& pendingComment() const { return m_pendingComment; }

    // --- parameters lent ----------------------------------------------------------------------------------
    // The monitor's parameter set read anew, with the settings of "jx.xml" beside it, for the
    // parameter manager's Online page; null unless in standby, connected and not lent already.
    // Polling pauses while the model is lent.
    CParameterManagerModel* lendParameters();
    // The edited settings are written to "jx.xml" and taken over; the monitor is identified
    // again. False, and nothing changed, for a model the page did not lend.
    bool takeParametersBack(CParameterManagerModel* model);

    // --- what is shown -------------------------------------------------------------------------------
    // The minute marker of the toolbar: the share of the current minute in percent.
    unsigned minuteMarker() const;
    // The window and the toolbar follow the page.
    void update();

private:
    // JXCycleOwner
    bool monitorIdentified(std::uint32_t serial) override;
    void inputsRead(const std::string& line) override;
    void rowsRead(const std::string& words) override;
    void countsRead(const std::string& counts) override;

    void identifyAgain();
    bool send(const std::string& line);
    bool saveRunMode();
    void updateHardwareAlarm();
    void storeMeasurement(bool inputsOnly);

    // The run modes and the alarms shown (JXPageRunModes.cpp).
    void setRunModeOutputs() { m_outputs->setRunModeOutputs(m_runMode); }
    void updateProgressDisplay();
    void reportToxAlarm();
    void reportHardwareAlarm();
    void resetAlarms();

    JXPageParts m_parts;
    JXClock m_clock;
    std::unique_ptr<JXToxAlarm> m_toxAlarm;
    std::unique_ptr<JXHardwareAlarm> m_hardwareAlarm;
    JXPageSettings m_settings;
    std::unique_ptr<JXStore> m_store;
    std::unique_ptr<JXCycle> m_cycle;
    ReentryGuard m_tickGuard;
    JXPageParameters m_parameters;
    int m_runMode = Standby;

    JXPageLiveState m_live;
    int m_lastHardwareAlarmCause = -1;

    std::unique_ptr<JXPageOutputs> m_outputs;
    std::string m_pendingComment;
    JXPageDialogs m_dialogs;
    Polling m_polling{kTimerMs};
    bool m_ended = false;
};
