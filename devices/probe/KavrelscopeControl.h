#pragma once
// The device control of the probes (unit types "kv" and "hdr"): the panel owns the link to the
// probe (a serial line with the RS485 prefix, or the simulated probe for "DEMO"), identifies
// the instrument behind it step by step and reports the link to the main frame. Its main page
// (CKavrelscopeControlMain) does the measuring, importing and parameter work; the panel maps
// the main frame's device operations and menus onto it.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ConnectionState.h"
#include "comm/DeviceControlInterfaces.h"
#include "model/ModelSession.h"
#include "services/Timer.h"

class CConnectionInterface;
class RS232Connection;
class CKavrelscopeControlMain;
class CKavrelscopeControlWindow;
class CTimedOnlineDeviceObserver;
class StdAsciiTransportProtocol;

// The document that follows the device, as the probe sees it.
class CProbeOnlineDocumentInterface {
public:
    virtual ~CProbeOnlineDocumentInterface() = default;
    // Its database file; empty while no document follows the device.
    virtual std::string getOnlineDatabasePath() = 0;
    // It follows the newest data while a measurement runs (true), and no longer afterwards.
    virtual void setAutoUpdate(bool on) = 0;
    // New data of the device were written into its database.
    virtual void onDataWritten() = 0;
};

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

    // The window starts hidden; the main page connects to the port of "kv.xml" once the
    // event loop runs.
    CKavrelscopeControl(unsigned captionId, QWidget* parent, int selectedPage,
                        CZynOnlineDeviceObserverInterface* observer, CActiveDeviceInterface* activeDevice,
                        PortListSource ports = {}, TickSource tick = nullptr);
    ~CKavrelscopeControl() override;
    CKavrelscopeControl(const CKavrelscopeControl&) = delete;
    CKavrelscopeControl& operator=(const CKavrelscopeControl&) = delete;

    // The document that follows the device (owned); without one no measurement starts.
    void setOnlineDocument(std::unique_ptr<CProbeOnlineDocumentInterface> document);
    CProbeOnlineDocumentInterface* getOnlineDocument() const { return m_onlineDocument.get(); }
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
    CParameterManagerModel* getOnlineParameterManagerModel() override { return nullptr; }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel*) override { return false; }
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    int getDeviceVariant() override { return 1; }
    bool hasFeature(int feature) override;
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
    // No calibration page in this program: no entries.
    void getCalibrations(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool startCalibration(int) override { return false; }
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

    // --- the link, for the pages --------------------------------------------------------------
    std::string getUnitType() const { return m_unitType; }
    std::string getUnitName() const { return m_unitName; }
    std::string getPortName() const { return m_portName; }
    CConnectionInterface* getConnection() const { return m_connection.get(); }
    int getConnectionState() const { return m_connectionState.getState(); }
    bool sendCommand(const std::string& line, int option = 0);
    // Reads and drops pending answer lines (100 ms, at most 16 reads); false when lines kept coming.
    bool drainAnswers();
    // One answer line ("" when none came) and the budget lowered by the time spent.
    void getAnswer(std::string& line, std::uint32_t& budgetMs);
    // One step of the identification (runs while the probe is not connected).
    void nextStep();
    // Link state 1: the next poll identifies the probe again.
    void restartIdentification();
    // When the serial line went away (hang-up, I/O error, device node gone): a running
    // measurement ends with its lines stored, the link is closed and reported unconnected,
    // and the panel watches for the same port to come back. False when the line is sound.
    bool handleLineLoss();
    // The port whose return the panel waits for ("" when it waits for none).
    std::string getWatchedPort() const;
    bool isAutoStartPending() const { return m_autoStartPending; }
    void setAutoStartPending(bool pending) { m_autoStartPending = pending; }
    int getRequestedMeasurementType() const { return m_requestedType; }
    // The port of the open connection string ("" when none).
    std::string getPortFromConnectionString() const;
    // The main frame's device search; the port found, "" when none.
    std::string searchComPort();
    bool isDeleteFilesSupported() const { return m_deleteFilesSupported; }
    std::uint32_t getParam704() const { return m_param704; }
    CKavrelscopeControlMain* getMainPage() const { return m_mainPage.get(); }
    CZynOnlineDeviceObserverInterface* getObserver() const { return m_observer; }
    // Posts a command to the main window; false without one.
    bool postToMainWindow(int command);

private:
    bool openLine(const std::string& settings, bool askOnFailure);
    bool lineLost();
    // Reopens the watched port once its device node is back; identification follows.
    void watchForPort();
    // Reads answer lines while the budget lasts; `take` returns false to stop reading.
    void readLines(std::uint32_t budgetMs, const std::function<bool(const std::string&)>& take);
    void setLinkState(int state);
    void report(int state, const std::string& unitType = {}, const std::string& unitText = {});
    void identified(unsigned serial);
    void countDown();

    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    CActiveDeviceInterface* m_activeDevice;
    std::unique_ptr<CProbeOnlineDocumentInterface> m_onlineDocument;
    PortListSource m_ports;
    TickSource m_tick;
    std::vector<std::string> m_portList;

    std::unique_ptr<CConnectionInterface> m_connection;
    RS232Connection* m_serial = nullptr;  // the serial line inside m_connection, if any
    std::string m_watchedConnection;      // the lost line's connection text
    int m_resumeType = -1;                // the measurement to start again once identified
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

    std::unique_ptr<CKavrelscopeControlMain> m_mainPage;
    QPointer<CKavrelscopeControlWindow> m_window;
};
