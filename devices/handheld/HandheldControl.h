#pragma once
// The device control of the handhelds, Wendrik ("wd", WendrikControl) and Gowrin ("gw",
// GowrinControl): the panel owns the link (a serial line at 19200 baud, or the simulated
// handheld for the port "DEMO"), identifies the instrument step by step and reports the link
// to the main frame. Its page (CHandheldPage) reads the handheld, imports and measures; the
// panel maps the main frame's device operations and menus onto it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceWindow.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/frame/StartRequest.h"
#include "devices/handheld/HandheldCommands.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CHandheldPage;
class CHandheldPageClientInterface;
class CTimedOnlineDeviceObserver;
class HandheldIdentification;
class QWidget;

class CHandheldControl : public ZynModelSessionInterface,
                         public CZynMFCOnlineDeviceInterface,
                         public CZynSearchDeviceInterface {
public:
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;
    static constexpr int kDemoMode = 33478;
    static constexpr int kPostHideWindow = 104;
    static constexpr int kPostConnectComPort = 33434;

    // The panel's window: the widget the main frame shows and the client that answers the
    // page's dialogs (one object). The handheld's ui library makes it
    // (makeHandheldControlWindow); whoever builds the panel hands the maker in.
    struct Window {
        std::unique_ptr<CDeviceWindowInterface> window;
        CHandheldPageClientInterface* client = nullptr;
    };
    using WindowFactory = std::function<Window(QWidget* parent, CHandheldControl& panel)>;

    CHandheldControl(const hhcmd::Family& family, QWidget* parent, const WindowFactory& makeWindow,
                     CZynOnlineDeviceObserverInterface* observer,
                     CActiveDeviceInterface* activeDevice, PortListSource ports = {}, TickSource tick = nullptr);
    ~CHandheldControl() override;
    CHandheldControl(const CHandheldControl&) = delete;
    CHandheldControl& operator=(const CHandheldControl&) = delete;

    // The document that follows the device (owned); without one nothing is imported.
    void setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document);
    const hhcmd::Family& family() const { return m_family; }

    // --- ZynModelSessionInterface: the panel takes no event -----------------------------------
    std::string getSessionName() override { return {}; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

    // --- CZynOnlineDeviceInterface ---------------------------------------------------------
    bool isBusy() override;
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int type) override;
    void startMeasurementWith(const MeasurementStartRequest&) override {}
    bool doIdleProcessing() override { return false; }
    bool closeConnection() override;
    void setAirPressure() override {}
    void importDeviceData() override;
    void editDeviceParameters() override {}
    CParameterManagerModel* getOnlineParameterManagerModel() override { return nullptr; }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel*) override { return false; }
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    int getDeviceVariant() override { return 1; }
    // The Wendrik: feature 1 when the option word of the identified handheld is negative.
    bool hasFeature(int feature) override;
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;
    const std::vector<std::string>* getParameterSetNames() override { return nullptr; }
    bool selectDeviceParameterSet(const std::string&) override { return false; }
    std::string getOption(const std::string&) override { return {}; }
    bool setOption(const std::string&, const std::string&) override { return false; }
    int getMeasurementState() override { return -1; }
    void* getAuxiliaryUnit(int) override { return nullptr; }

    // --- CZynMFCOnlineDeviceInterface -----------------------------------------------------
    QWidget* getWindow() override;
    void getCalibrations(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool startCalibration(int) override { return false; }
    // "DEMO mode" while no handheld is connected, else the handheld's actions.
    void getDeviceActions(std::vector<DeviceActionItem>& items) override;
    bool performDeviceAction(int command) override;

    // --- CZynSearchDeviceInterface --------------------------------------------------------
    const std::vector<std::string>* getPortList(bool rescan) override;
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface* client) override;
    bool addConnectionClient(CZynSearchDeviceClientInterface* client) override;
    void removeConnectionClient(CZynSearchDeviceClientInterface* client) override;
    bool isDeviceFound() override { return isConnected(-1); }
    std::string getSearchStatusText() override;
    void closeSearchConnection() override;
    std::string getComPort() override;
    void setComPort(const std::string& port) override;

    // --- for the window and the tests ----------------------------------------------------------
    DeviceLink& link() { return m_link; }
    ResultRecorder& recorder() { return m_recorder; }
    CHandheldPage* page() const { return m_page.get(); }
    std::string getUnitName() const { return m_link.unitName(); }
    int getConnectionState() const { return m_link.state(); }
    std::string getWatchedPort() const { return m_link.watchedPort(); }
    bool postToMainWindow(int command);

private:
    void identified(std::uint32_t serial);
    void lineLost();

    const hhcmd::Family& m_family;
    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    CActiveDeviceInterface* m_activeDevice;
    TickSource m_tick;
    std::vector<std::string> m_portList;

    DeviceLink m_link;
    ResultRecorder m_recorder;
    StartRequest m_start;
    std::unique_ptr<HandheldIdentification> m_identification;
    bool m_resumeMeasurement = false;
    std::unique_ptr<CHandheldPage> m_page;
    std::unique_ptr<CDeviceWindowInterface> m_window;
};

class WendrikControl : public CHandheldControl {
public:
    WendrikControl(QWidget* parent, const WindowFactory& makeWindow, CZynOnlineDeviceObserverInterface* observer,
                   CActiveDeviceInterface* activeDevice,
                   PortListSource ports = {}, TickSource tick = nullptr)
        : CHandheldControl(hhcmd::wendrik(), parent, makeWindow, observer, activeDevice, std::move(ports), tick) {}
};

class GowrinControl : public CHandheldControl {
public:
    GowrinControl(QWidget* parent, const WindowFactory& makeWindow, CZynOnlineDeviceObserverInterface* observer,
                  CActiveDeviceInterface* activeDevice,
                  PortListSource ports = {}, TickSource tick = nullptr)
        : CHandheldControl(hhcmd::gowrin(), parent, makeWindow, observer, activeDevice, std::move(ports), tick) {}
};
