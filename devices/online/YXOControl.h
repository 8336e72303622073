#pragma once
// The device control of the online analysers: Yxolind ("yxo"), Wezzit ("wz") and Brundel
// ("brund"), the panel the main frame talks to. It stands on the device control skeleton, whose
// link reaches the analyser (a plain serial line at 19200 baud, or the simulated analyser for
// "DEMO"); the control identifies the analyser, drives its cleaning unit and pump with their test dialogs, its
// calibrations and parameter transfers, and hands link and recorder to its page (`OnlinePage`:
// "yxo.xml", options, the parameter import at a start, the status text) and its step machine
// (`OnlineCycle`), which it drives on its 100 ms timer.
//
// The step: 1 idle, 15 a modal operation holds the line, above 15 a measurement or manual run.

#include <QObject>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlCore.h"
#include "devices/frame/Polling.h"
#include "devices/frame/ReentryGuard.h"
#include "devices/online/OnlineControlClient.h"
#include "devices/online/OnlineCycle.h"
#include "devices/online/OnlinePage.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/frame/SendingSession.h"
#include "services/UnitCatalogue.h"
#include "services/Timer.h"

class CCleaningDevice;
class CKVFDeviceImporter;
class CParameterManagerModel;
class KVFParameterModel;
class OnlineIdentification;
class ZynImportModelInterface;

class YXOControl : public DeviceControlCore, public CLegacyConnectionAdapterInterface {
public:
    // Step numbers of the cycle (`OnlineStep`).
    static constexpr int kIdle = static_cast<int>(OnlineStep::Idle);
    static constexpr int kModal = static_cast<int>(OnlineStep::Modal);
    static constexpr int kWaitNext = static_cast<int>(OnlineStep::WaitNext);
    static constexpr int kCycleStart = static_cast<int>(OnlineStep::CycleStart);
    static constexpr int kCycleEnd = static_cast<int>(OnlineStep::CycleEnd);
    static constexpr int kManualPumping = static_cast<int>(OnlineStep::ManualPumping);
    static constexpr int kManualCleaning = static_cast<int>(OnlineStep::ManualCleaning);
    static constexpr const char* kDemoConnection = units::kDemo.data();
    static constexpr std::uint32_t kCleaningTimeoutMs = 71000;

    // The control's window: the widget the main frame shows and the client the control asks
    // (one object). The online ui library makes it (makeYXOControlWindow); whoever builds the
    // control hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        COnlineControlClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, YXOControl& control)>;

    // The context's unit type is the one the main frame chose ("yxo", "wz" or "brund"); the
    // simulated analyser is of that kind. The port of "yxo.xml" is opened once the event
    // loop runs. Without a parent or a maker no window is made (tests hand a client instead).
    YXOControl(const DeviceControlContext& context, const WindowFactory& makeWindow);
    ~YXOControl() override;
    YXOControl(const YXOControl&) = delete;
    YXOControl& operator=(const YXOControl&) = delete;

    void setClient(COnlineControlClientInterface* client);
    // The clock that paces the simulated analyser's answer lines, from its next opening on
    // (null: the real clock, the pace of a serial line).
    void setDemoPaceClock(TickSource clock) { m_demoPaceClock = clock; }

    // --- CZynOnlineDeviceInterface --------------------------------------------------------------
    bool isBusy() override { return m_cycle.step() > OnlineStep::Modal; }
    unsigned getChannelCount() override { return static_cast<unsigned>(std::max(m_page.options().channelCount, 1)); }
    bool isConnected(int) override { return link().isConnected(); }
    void stopMeasurement() override;
    // Kind 1 from the main frame (searches for the analyser first), 2 from the log port.
    void startMeasurement(int kind) override;
    // Kind 1 batch start with its two options, 2 manual cleaning, 3 manual pumping of a channel.
    void startMeasurementWith(const MeasurementStartRequest& request) override;
    // The analyser keeps measuring: closing is allowed at any time.
    bool closeConnection() override { return true; }
    // 1: the analyser measures transmission (once its features are known).
    bool hasFeature(int feature) override;
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface (the search itself is the skeleton's) ----------------------------
    std::string getComPort() override { return m_comPort; }
    // Stores the port as "COM" of "yxo.xml".
    void setComPort(const std::string& port) override;

    // --- CLegacyConnectionAdapterInterface: the calibration dialogs' channel -------------------------
    bool query(const std::string& command, const std::string& prefix, std::string& answer, std::uint32_t budgetMs,
               bool decimalComma) override;
    void readAnswer(std::string& line, bool decimalComma) override;
    void sendCommand(const std::string& command, int terminator) override;
    CConnectionInterface* getProtocol() override;

    // --- calibrations and parameter transfers ------------------------------------------------------
    static constexpr int kCalibrations[] = {1798, 1799, 1855, 1800, 1801, 1802, 1803};
    static constexpr int kParamUtility = 2241;
    static constexpr int kReceiveParameters = 2245;
    static constexpr int kSendParameters = 2246;
    // The dialog template of a calibration for a unit type (0: none).
    static int calibrationDialogId(int command, const std::string& unitType);
    // The mode a calibration's dialog runs in for a unit type.
    static int calibrationMode(int command, const std::string& unitType);
    // Reads the analyser's parameters into the calibration model: 0 or the failure's code.
    int readDeviceParameters();
    // Writes the changed parameters of the model into the analyser and keeps its external
    // parameters in "yxo.xml": 0 (also when nothing changed) or the failure's code.
    int exportParameters();
    KVFParameterModel* parameterModel() const { return m_parameterModel.get(); }
    // The importer of the parameter transfers and dumps (the page's; tests shorten its waits).
    CKVFDeviceImporter& importer() { return m_page.importer(); }
    // 2241 opens the parameters utility (connected only); 2245 receives the parameter dump
    // into a ".prm" file, 2246 sends one (checked against the unit's layout first). Both
    // close the utility and leave the control idle.
    void onParamUtilityCommand(int command);
    // The message text of an error code.
    std::string errorText(int code) const;

    // --- the control's own ------------------------------------------------------------------------
    // One tick of the 100 ms timer: the link's poll (lost line, its return, identification,
    // the ping of a connected analyser, the cycle's step while it runs).
    void onTimer();
    // When the system's active window is the control's window and that window is hidden, the
    // main window becomes the active one.
    void activateMainFrameIfHidden();
    // The timer's period (100 ms; tests shorten it: the link's and the cycle's waits count
    // milliseconds of the clock, not ticks).
    void setTimerInterval(int ms);
    // Imports the analyser's parameters through `model` in the import step: 0, or the code of
    // the failure.
    int doYXOParamImport(ZynImportModelInterface* model);
    // The status text: connection, unit and step.
    std::string statusText() const { return m_page.statusText(m_cycle.stepText()); }

    OnlinePage& page() { return m_page; }
    OnlineCycle& cycle() { return m_cycle; }
    int step() const { return static_cast<int>(m_cycle.step()); }
    void setStep(int step) { m_cycle.setStep(static_cast<OnlineStep>(step)); }
    CConnectionInterface* getConnection() const { return link().connection(); }
    // The cleaning unit, once a port was opened.
    CCleaningDevice* cleaningDevice() const;

private:
    // The roles, each over the parts of the control it needs.
    class Parameters;
    class Calibrations;
    class Options;
    class CleaningUnit;

    // --- the skeleton's hooks ------------------------------------------------------------------------
    bool isMeasuring() override { return isBusy(); }
    void endMeasurementForSearch() override;
    // A measurement ends with the line; the analyser's parameters are imported again at the next start.
    void onLineLost() override;
    // The cleaning unit sits on the link from the first opening on.
    void onOpened(const std::string& settings, bool opened) override;

    void identified();
    void connectedCheck();
    bool runCalibration(int command);
    // A modal operation or a lent parameter model holds the line, or a measurement runs.
    bool holdsLine() const { return m_cycle.step() >= OnlineStep::Modal; }
    // Back to idle after a modal operation.
    void endModal();
    std::unique_ptr<CTransferWindowInterface> openTransferWindow(bool inParamUtility);
    void receiveParameters();
    void sendParameters();
    CIOManagerInterface* ioManager() const;

    std::string m_configuredType;
    TickSource m_demoPaceClock = nullptr;
    COnlineControlClientInterface* m_client = nullptr;

    SendingSession m_session;  // the name the page's imports go out under
    OnlineIdentification* m_identification;  // the skeleton keeps it
    OnlinePage m_page;
    OnlineCycle m_cycle;
    CleaningUnit* m_cleaning = nullptr;  // the auxiliary-units role
    // The analyser's parameters read for a calibration or the parameter manager.
    std::unique_ptr<KVFParameterModel> m_parameterModel;
    bool m_paramUtilityOpen = false;

    std::string m_comPort;
    std::string m_namedUnit;  // the unit name of the last identification
    ReentryGuard m_startGuard;  // a start the message loop nests does nothing

    std::unique_ptr<QObject> m_context;  // for calls after the current event
    Polling m_polling;
};
