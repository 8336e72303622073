#pragma once
// The device control of the probes (unit types "kv" and "hdr") in its first form: it owns
// the link to the probe (a serial line with the RS485 prefix, or the simulated probe for
// "DEMO"), identifies the instrument behind it on a 100 ms timer, reads the battery and
// the probe clock while idle, starts and stops a measurement and serves the device search.
// Result lines are counted and kept until the next start; storing them is the import's.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionState.h"
#include "comm/DeviceControlInterfaces.h"
#include "services/Timer.h"

class CConnectionInterface;
class CKavrelscopeControlWindow;
class CTimedOnlineDeviceObserver;
class QTimer;
class StdAsciiTransportProtocol;

class CKavrelscopeControl : public CZynMFCOnlineDeviceInterface, public CZynSearchDeviceInterface {
public:
    // The ports the search tries; getComPortList when none is given.
    using PortListSource = std::function<std::vector<std::string>(bool rescan)>;

    static constexpr unsigned kCaptionId = 40104;
    static constexpr int kTimerMs = 100;
    // Device actions and commands of the panel.
    static constexpr int kDemoMode = 33478;
    static constexpr int kPostHideWindow = 104;
    static constexpr const char* kDemoConnection = "name:DEMO;baudrate:19200";

    // Measurement steps: 26 start command pending, 27 collecting result lines.
    enum MeasureStep { NotMeasuring = 0, StartPending = 26, Measuring = 27 };

    // Opens the port of "COM" in "kv.xml" when one is set. The window starts hidden.
    CKavrelscopeControl(unsigned captionId, QWidget* parent, int selectedPage,
                        CZynOnlineDeviceObserverInterface* observer, CActiveDeviceInterface* activeDevice,
                        PortListSource ports = {}, TickSource tick = nullptr);
    ~CKavrelscopeControl() override;
    CKavrelscopeControl(const CKavrelscopeControl&) = delete;
    CKavrelscopeControl& operator=(const CKavrelscopeControl&) = delete;

    // --- CZynOnlineDeviceInterface ------------------------------------------------------
    bool isBusy() override;
    bool isConnected(int connect) override;
    void stopMeasurement() override;
    void startMeasurement(int mode) override;
    void startMeasurementWith(const MeasurementStartRequest&) override {}
    bool doIdleProcessing() override { return false; }
    // Hides the window; true when the probe was idle. The link stays.
    bool closeConnection() override;
    void setAirPressure() override {}
    void importDeviceData() override {}
    void editDeviceParameters() override {}
    CParameterManagerModel* getOnlineParameterManagerModel() override { return nullptr; }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel*) override { return false; }
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    int getDeviceVariant() override { return 1; }
    bool hasFeature(int) override { return false; }
    TextResultSettings getTextResultSettings() override;
    bool setTextResultSettings(const TextResultSettings& settings) override;
    const std::vector<std::string>* getParameterSetNames() override { return &m_parameterSetNames; }
    // Sends "134 1011 <name>" while connected.
    bool selectDeviceParameterSet(const std::string& name) override;
    std::string getOption(const std::string&) override { return {}; }
    bool setOption(const std::string&, const std::string&) override { return false; }
    int getMeasurementState() override { return -1; }
    void* getAuxiliaryUnit(int) override { return nullptr; }

    // --- CZynMFCOnlineDeviceInterface ---------------------------------------------------
    QWidget* getWindow() override;
    void getCalibrations(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool startCalibration(int) override { return false; }
    // "DEMO mode" while no probe is connected; nothing more yet.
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
    std::string getComPort() override;
    // Stores the port as "COM" of "kv.xml" (never "DEMO").
    void setComPort(const std::string& port) override;

    // --- the panel's own ----------------------------------------------------------------
    std::string getUnitType() const { return m_unitType; }
    std::string getUnitName() const { return m_unitName; }
    std::string getPortName() const { return m_portName; }
    int getConnectionState() const { return m_connectionState.getState(); }
    int getMeasureStep() const { return m_measureStep; }
    bool isAutoStartPending() const { return m_autoStartPending; }
    int getRequestedMeasurementType() const { return m_requestedType; }
    // Result lines received since the last start.
    const std::vector<std::string>& getResultLines() const { return m_resultLines; }
    double getBatteryVoltage() const { return m_battery; }

    // "Search for device": the main frame's COM-port search; the port found is remembered.
    void searchDevice();
    // One step of the identification (runs while the probe is not connected).
    void nextStep();
    // One tick of the window timer.
    void onTimer();

private:
    bool sendCommand(const std::string& line);
    // Reads answer lines while the budget lasts; `take` returns false to stop reading.
    void readLines(std::uint32_t budgetMs, const std::function<bool(const std::string&)>& take);
    void setLinkState(int state);
    void report(int state, const std::string& unitType = {}, const std::string& unitText = {});
    void identified(unsigned serial);
    void lostConnection();
    void cycleStep();
    void measureStep();
    void countDown();
    bool linkHeldByOther() const;
    void updateWindow();

    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    CActiveDeviceInterface* m_activeDevice;
    PortListSource m_ports;
    TickSource m_tick;
    std::vector<std::string> m_portList;

    std::unique_ptr<CConnectionInterface> m_connection;
    std::unique_ptr<StdAsciiTransportProtocol> m_protocol;
    CZynSearchDeviceClientInterface* m_currentClient = nullptr;
    std::string m_portName;
    std::string m_connectionString;
    std::string m_unitName;
    std::string m_unitType;
    bool m_deleteFilesSupported = false;
    CConnectionState m_connectionState;
    int m_step = 0;
    int m_countdown = 0;
    std::uint32_t m_clockMark = 0;
    std::uint32_t m_param476 = 0xFFFFFFFFu;
    std::uint32_t m_param704 = 0;
    std::vector<std::string> m_parameterSetNames;

    bool m_autoStartPending = false;
    int m_requestedType = -1;
    int m_measureStep = NotMeasuring;
    int m_cycleStep = 0;
    double m_battery = -1.0;
    double m_deviceDate = 0.0;
    std::vector<std::string> m_resultLines;
    bool m_inTick = false;

    std::unique_ptr<QTimer> m_timer;
    QPointer<CKavrelscopeControlWindow> m_window;
    unsigned m_captionId;
};
