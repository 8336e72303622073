#pragma once
// The device control of the probes (unit types "kv" and "hdr"): the panel owns the link to the
// probe (a serial line with the RS485 prefix, or the simulated probe for "DEMO"), identifies
// the instrument behind it step by step and reports the link to the main frame. Its main page
// (CKavrelscopeControlMain) does the measuring, importing and parameter work; the panel maps
// the main frame's device operations and menus onto it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionDecorators.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceWindow.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/frame/StartRequest.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CConnectionInterface;
class CKavrelscopeCalibPageClientInterface;
class CKavrelscopeControlCalib;
class CKavrelscopeControlMain;
class CKavrelscopeMainPageClientInterface;
class CTimedOnlineDeviceObserver;
class ProbeIdentification;

// The document that follows the device, as the probe sees it.
using CProbeOnlineDocumentInterface = COnlineDocumentInterface;

class CKavrelscopeControl : public ZynModelSessionInterface,
                            public CZynMFCOnlineDeviceInterface,
                            public CZynSearchDeviceInterface {
public:
    // The ports the search tries; getComPortList when none is given.
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;

    static constexpr unsigned kCaptionId = 40104;
    static constexpr int kDemoMode = 33478;
    static constexpr int kPostHideWindow = 104;
    static constexpr int kPostConnectComPort = 33434;
    static constexpr const char* kDemoConnection = "name:DEMO;baudrate:19200";

    // The panel's window: the widget the main frame shows and the client that answers the
    // main page's dialogs (one object). The probe's ui library makes it
    // (makeKavrelscopeControlWindow); whoever builds the panel hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        CKavrelscopeMainPageClientInterface* client = nullptr;
        CKavrelscopeCalibPageClientInterface* calibrationClient = nullptr;
        // Shows page 0 (main) or 1 (calibrations) when the panel activates it.
        std::function<void(int)> showPage;
    };
    enum Page : int { MainPage = 0, CalibrationPage = 1 };
    using WindowFactory = std::function<Window(QWidget* parent, unsigned captionId, CKavrelscopeControl& panel)>;

    // The window starts hidden; the main page connects to the port of "kv.xml" once the
    // event loop runs.
    CKavrelscopeControl(unsigned captionId, QWidget* parent, const WindowFactory& makeWindow, int selectedPage,
                        CZynOnlineDeviceObserverInterface* observer, CActiveDeviceInterface* activeDevice,
                        PortListSource ports = {}, TickSource tick = nullptr);
    ~CKavrelscopeControl() override;
    CKavrelscopeControl(const CKavrelscopeControl&) = delete;
    CKavrelscopeControl& operator=(const CKavrelscopeControl&) = delete;

    // The clock of the simulated probe ("DEMO") opened from now on; null: the panel's own.
    // Tests run the simulation faster than the panel.
    void setSimulatorClock(TickSource tick) { m_simulatorClock = tick; }
    // The pause after each transfer on a serial line, from its next opening on (null: the
    // line's own 3 ms; tests shorten it).
    void setLinePause(RS485Connection::Pause pause) { m_linePause = pause; }

    // The document that follows the device (owned); without one no measurement starts.
    void setOnlineDocument(std::unique_ptr<CProbeOnlineDocumentInterface> document);
    CProbeOnlineDocumentInterface* getOnlineDocument() const { return m_recorder.document(); }
    std::string getOnlineDatabasePath() const;

    // --- ZynModelSessionInterface: the panel takes no event ----------------------------------
    std::string getSessionName() override { return {}; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- CZynOnlineDeviceInterface ------------------------------------------------------
    bool isBusy() override;
    // Mode 1 runs the main page's device search first when the probe is not connected.
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int type) override;
    void startMeasurementWith(const MeasurementStartRequest&) override {}
    bool doIdleProcessing() override;
    // Hides the window (command 104); true when the probe was idle. The link stays.
    bool closeConnection() override;
    void setAirPressure() override;
    void importDeviceData() override;
    void editDeviceParameters() override;
    CParameterManagerModel* getOnlineParameterManagerModel() override;
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override;
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    int getDeviceVariant() override { return 1; }
    bool hasFeature(int feature) override;
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;
    const std::vector<std::string>* getParameterSetNames() override;
    // Sends "134 1011 <name>" while connected.
    bool selectDeviceParameterSet(const std::string& name) override;
    std::string getOption(const std::string&) override { return {}; }
    bool setOption(const std::string&, const std::string&) override { return false; }
    int getMeasurementState() override { return -1; }
    void* getAuxiliaryUnit(int) override { return nullptr; }

    // --- CZynMFCOnlineDeviceInterface ---------------------------------------------------
    QWidget* getWindow() override;
    // The calibrations of the connected probe (none while busy): sensors, sample temperature
    // (with its sensor), transmission (with its sensor), offsets, fingerprints, correction factors.
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    // Runs one of them on the calibration page; false while busy or for another command.
    bool startCalibration(int command) override;
    // "DEMO mode" while no probe is connected, else the main page's actions.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface ------------------------------------------------------
    const std::vector<std::string>* getPortList(bool rescan) override;
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface* client) override;
    bool addConnectionClient(CZynSearchDeviceClientInterface* client) override;
    void removeConnectionClient(CZynSearchDeviceClientInterface* client) override;
    bool isDeviceFound() override { return isConnected(-1); }
    std::string getSearchStatusText() override;
    void closeSearchConnection() override;
    // "COM" of "kv.xml".
    std::string getComPort() override;
    // Stores the port as "COM" of "kv.xml" (never "DEMO").
    void setComPort(const std::string& port) override;

    // --- the link -------------------------------------------------------------------------------
    DeviceLink& link() { return m_link; }
    ResultRecorder& recorder() { return m_recorder; }
    std::string getUnitType() const { return m_link.unitType(); }
    std::string getUnitName() const { return m_link.unitName(); }
    std::string getPortName() const { return m_link.portName(); }
    CConnectionInterface* getConnection() const { return m_link.connection(); }
    int getConnectionState() const { return m_link.state(); }
    // The port whose return the panel waits for ("" when it waits for none).
    std::string getWatchedPort() const { return m_link.watchedPort(); }
    int getRequestedMeasurementType() const { return m_start.requestedType; }
    bool isDeleteFilesSupported() const;
    std::uint32_t getParam704() const;
    CKavrelscopeControlMain* getMainPage() const { return m_mainPage.get(); }
    CKavrelscopeControlCalib* getCalibrationPage() const { return m_calibPage.get(); }
    // Makes the page the visible one: it takes the link, the other page lets it go.
    void activatePage(int page);
    int getActivePage() const { return m_activePage; }
    CZynOnlineDeviceObserverInterface* getObserver() const { return m_observer; }
    // Posts a command to the main window; false without one.
    bool postToMainWindow(int command);

private:
    bool openLine(const std::string& settings, bool askOnFailure);
    // A lost line: a running measurement ends with its lines stored and is started again
    // once the probe is back.
    void lineLost();
    void identified(unsigned serial);

    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    CActiveDeviceInterface* m_activeDevice;
    TickSource m_tick;
    TickSource m_simulatorClock = nullptr;
    RS485Connection::Pause m_linePause = nullptr;
    std::vector<std::string> m_portList;

    DeviceLink m_link;
    ResultRecorder m_recorder;
    StartRequest m_start;
    std::unique_ptr<ProbeIdentification> m_identification;
    int m_resumeType = -1;  // the measurement to start again once identified

    std::unique_ptr<CKavrelscopeControlMain> m_mainPage;
    std::unique_ptr<CKavrelscopeControlCalib> m_calibPage;
    int m_activePage = MainPage;
    std::function<void(int)> m_showPage;
    std::unique_ptr<CDeviceWindowInterface> m_window;
};
