#pragma once
// The page of the fish-tank control: the settings of "jx.xml" in use, the run mode, what the
// monitor's inputs and light barriers read, heating by pulse-width over the measuring period with
// the PI controller, feeding, signal lamps, relays and tank light by run mode and alarms, the two
// alarms, the dialogs and what the views and the control's window show. One step per tick of its
// 100 ms timer: the periodic outputs, then one step of the polling machine (JXCycle), whose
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
class JXIOTestModel;
class JXStore;
class JXToxAlarm;
class KVFParameterModel;
class ResultRecorder;
class TwoPointCalibrationModel;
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
    static constexpr int kCalibrateTemperature = 33644;
    static constexpr int kCalibrateFlowRate = 33645;
    static constexpr int kStopCommand = 33335;
    static constexpr int kTimerMs = 100;

    JXPage(JXPageParts parts, JXClock clock);
    ~JXPage() override;
    JXPage(const JXPage&) = delete;
    JXPage& operator=(const JXPage&) = delete;

    // --- wiring ---------------------------------------------------------------------------------
    void setClient(JXControlClientInterface* client) { m_live.setClient(client); }
    // The dialogs and the alarm window the page opens (none: nothing is shown).
    void setDialogs(std::unique_ptr<JXDialogsInterface> dialogs);
    // Where the live state goes (the online document's views) and the toolbar's progress display.
    void setObserverModel(std::function<JXObserverModelInterface*()> lookup) { m_live.setObserverModel(std::move(lookup)); }
    void setProgressDisplay(std::function<FortschrittsanzeigeInterface*()> lookup) {
        m_live.setProgressDisplay(std::move(lookup));
    }
    // The work begins once the window is there: settings, averages, ignore masks, the timer.
    void begin();
    void stopTimer();

    // --- the timer --------------------------------------------------------------------------------
    // One tick of the timer.
    void nextStep();
    int step() const { return static_cast<int>(m_cycle->step()); }
    const JXCycle& cycle() const { return *m_cycle; }
    JXCycle& cycle() { return *m_cycle; }
    // A line was opened: the outputs follow the run mode.
    void lineOpened();
    // The line went away: what the inputs and light barriers read is void until the monitor is back.
    void lineLost();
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

    // --- settings -------------------------------------------------------------------------------------
    ZynDeviceSetting& settings() { return m_settings.file(); }
    const JXSettingsValues& settingsValues() const { return m_settings.values(); }
    bool applySettings();
    bool completeSettings(ParamSet map, bool force);
    bool saveRunMode();
    // The start dialog; its fish count and new set of fish are taken over.
    void runStartDialog();
    // A record for the next stored period's comment (the start of a new set of fish).
    const std::string& pendingComment() const { return m_pendingComment; }

    // --- calibrations, IO test, parameters lent -----------------------------------------------------------
    void calibrations(std::vector<DeviceActionItem>& items) const;
    bool startCalibration(int command);
    void calibrateTemperature();
    void calibrateFlowRate();
    bool saveCalibration();
    void runIOTest();
    // The IO test, while it runs (the page's own outputs pause).
    JXIOTestModel* ioTestModel() const { return m_ioTestModel; }
    TwoPointCalibrationModel* calibrationModel() const {
        return m_temperatureCalibration ? m_temperatureCalibration : m_flowRateCalibration;
    }
    // The monitor's parameter set read anew, with the settings of "jx.xml" beside it, for the
    // parameter manager's Online page; null unless in standby, connected and not lent already.
    // Polling pauses while the model is lent.
    CParameterManagerModel* lendParameters();
    // The edited settings are written to "jx.xml" and taken over; the monitor is identified
    // again. False, and nothing changed, for a model the page did not lend.
    bool takeParametersBack(CParameterManagerModel* model);

    // --- what is shown -------------------------------------------------------------------------------
    const JXInputs& inputs() const { return m_live.inputs(); }
    double temperature() const { return inputs().temperature; }
    double flowRate() const { return inputs().flowRate; }
    bool inputsValid() const { return inputs().valid; }
    double heatingDuty() const { return m_outputs->heatingDuty(); }
    // The minute marker of the toolbar: the share of the current minute in percent.
    unsigned minuteMarker() const;
    JXStore& store() { return *m_store; }
    const JXStore& store() const { return *m_store; }
    ZynImportModelInterface* importModel() const;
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
    void updateHardwareAlarm();
    void storeMeasurement(bool inputsOnly);
    void reportToxAlarm();
    void reportHardwareAlarm();
    void resetAlarms();

    // The run modes and the alarms shown (JXPageRunModes.cpp).
    void setRunModeOutputs() { m_outputs->setRunModeOutputs(m_runMode); }
    void updateProgressDisplay();
    bool outputsPaused() const { return m_ioTestModel != nullptr; }

    std::uint32_t tick() const { return m_clock.tick(); }
    double now() const { return m_clock.now(); }

    JXPageParts m_parts;
    JXClock m_clock;
    JXPageSettings m_settings;
    std::unique_ptr<JXToxAlarm> m_toxAlarm;
    std::unique_ptr<JXHardwareAlarm> m_hardwareAlarm;
    std::unique_ptr<JXStore> m_store;
    std::unique_ptr<JXCycle> m_cycle;
    ReentryGuard m_tickGuard;
    JXPageParameters m_parameters;
    int m_runMode = Standby;

    JXPageLiveState m_live;
    int m_lastHardwareAlarmCause = -1;

    std::unique_ptr<JXPageOutputs> m_outputs;
    std::string m_pendingComment;

    std::unique_ptr<JXDialogsInterface> m_dialogs;
    JXIOTestModel* m_ioTestModel = nullptr;
    TwoPointCalibrationModel* m_temperatureCalibration = nullptr;
    TwoPointCalibrationModel* m_flowRateCalibration = nullptr;
    Polling m_polling{kTimerMs};
};
