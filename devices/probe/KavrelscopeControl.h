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
#include "devices/frame/DeviceControlCore.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CConnectionInterface;
class CKavrelscopeCalibPageClientInterface;
class CKavrelscopeControlCalib;
class CKavrelscopeControlMain;
class CKavrelscopeMainPageClientInterface;
class ProbeIdentification;

// The document that follows the device, as the probe sees it.
using CProbeOnlineDocumentInterface = COnlineDocumentInterface;

class CKavrelscopeControl : public ZynModelSessionInterface,
                            public DeviceControlCore,
                            public DeviceParametersRole,
                            public DeviceParameterSetsRole,
                            public DeviceDataImportRole,
                            public DeviceParameterEditRole,
                            public DeviceCalibrationsRole,
                            public DeviceTextResultsRole,
                            public DeviceAirPressureRole {
public:
    static constexpr unsigned kCaptionId = 40104;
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

    CProbeOnlineDocumentInterface* getOnlineDocument() const { return m_recorder.document(); }
    std::string getOnlineDatabasePath() const;

    // --- ZynModelSessionInterface: the panel takes no event ----------------------------------
    std::string getSessionName() override { return {}; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- the core contract -----------------------------------------------------------------
    bool isBusy() override;
    // Mode 1 runs the main page's device search first when the probe is not connected.
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int type) override;
    bool doIdleProcessing() override;
    // Hides the window (command 104); true when the probe was idle. The link stays.
    bool closeConnection() override;
    bool hasFeature(int feature) override;
    // "DEMO mode" while no probe is connected, else the main page's actions.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    DeviceParametersRole* parametersRole() override { return this; }
    DeviceParameterSetsRole* parameterSetsRole() override { return this; }
    DeviceDataImportRole* dataImportRole() override { return this; }
    DeviceParameterEditRole* parameterEditRole() override { return this; }
    DeviceCalibrationsRole* calibrationsRole() override { return this; }
    DeviceTextResultsRole* textResultsRole() override { return this; }
    DeviceAirPressureRole* airPressureRole() override { return this; }

    // --- the roles --------------------------------------------------------------------------------
    void setAirPressure() override;
    void importDeviceData() override;
    void editDeviceParameters() override;
    CParameterManagerModel* getOnlineParameterManagerModel() override;
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override;
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;
    const std::vector<std::string>* getParameterSetNames() override;
    // Sends "134 1011 <name>" while connected.
    bool selectDeviceParameterSet(const std::string& name) override;
    // The calibrations of the connected probe (none while busy): sensors, sample temperature
    // (with its sensor), transmission (with its sensor), offsets, fingerprints, correction factors.
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    // Runs one of them on the calibration page; false while busy or for another command.
    bool startCalibration(int command) override;

    // --- the device search ---------------------------------------------------------------------
    // "COM" of "kv.xml".
    std::string getComPort() override;
    // Stores the port as "COM" of "kv.xml" (never "DEMO").
    void setComPort(const std::string& port) override;

    // --- the pages ------------------------------------------------------------------------------
    CConnectionInterface* getConnection() const { return m_link.connection(); }
    int getRequestedMeasurementType() const { return m_start.requestedType; }
    bool isDeleteFilesSupported() const;
    std::uint32_t getParam704() const;
    CKavrelscopeControlMain* getMainPage() const { return m_mainPage.get(); }
    CKavrelscopeControlCalib* getCalibrationPage() const { return m_calibPage.get(); }
    // Makes the page the visible one: it takes the link, the other page lets it go.
    void activatePage(int page);
    int getActivePage() const { return m_activePage; }

private:
    bool isMeasuring() override;
    void endMeasurementForSearch() override;
    // A lost line: a running measurement ends with its lines stored and is started again
    // once the probe is back.
    void onLineLost() override;
    void identified(unsigned serial);

    TickSource m_simulatorClock = nullptr;
    RS485Connection::Pause m_linePause = nullptr;
    ProbeIdentification* m_identification = nullptr;

    std::unique_ptr<CKavrelscopeControlMain> m_mainPage;
    std::unique_ptr<CKavrelscopeControlCalib> m_calibPage;
    int m_activePage = MainPage;
    std::function<void(int)> m_showPage;
};
