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
#include "services/UnitCatalogue.h"
#include "services/Timer.h"

class CConnectionInterface;
class CKavrelscopeCalibPageClientInterface;
class CKavrelscopeControlCalib;
class CKavrelscopeControlMain;
class CKavrelscopeMainPageClientInterface;
class ProbeIdentification;

// The document that follows the device, as the probe sees it.
using CProbeOnlineDocumentInterface = COnlineDocumentInterface;

class CKavrelscopeControl : public DeviceControlCore {
public:
    static constexpr unsigned kCaptionId = 40104;
    static constexpr const char* kDemoConnection = units::kDemo.data();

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
    CKavrelscopeControl(const DeviceControlContext& context, const WindowFactory& makeWindow);
    ~CKavrelscopeControl() override;
    CKavrelscopeControl(const CKavrelscopeControl&) = delete;
    CKavrelscopeControl& operator=(const CKavrelscopeControl&) = delete;

    // The clock of the simulated probe ("DEMO") opened from now on; null: the panel's own.
    // Tests run the simulation faster than the panel.
    void setSimulatorClock(TickSource tick) { m_simulatorClock = tick; }
    // The pause after each transfer on a serial line, from its next opening on (null: the
    // line's own 3 ms; tests shorten it).
    void setLinePause(RS485Connection::Pause pause) { m_linePause = pause; }

    CProbeOnlineDocumentInterface* getOnlineDocument() const { return recorder().document(); }
    std::string getOnlineDatabasePath() const;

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

    // The line the probe held before a search that found nothing.
    std::string connectionAfterSearch() override;

    // --- the device search ---------------------------------------------------------------------
    // "COM" of "kv.xml".
    std::string getComPort() override;
    // Stores the port as "COM" of "kv.xml" (never "DEMO").
    void setComPort(const std::string& port) override;

    // --- the pages ------------------------------------------------------------------------------
    CConnectionInterface* getConnection() const { return link().connection(); }
    int getRequestedMeasurementType() const { return startRequest().requestedType; }
    bool isDeleteFilesSupported() const;
    std::uint32_t getParam704() const;
    // The parameter sets the probe named at its identification.
    const std::vector<std::string>* getParameterSetNames();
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
