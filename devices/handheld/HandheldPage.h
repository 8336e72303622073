#pragma once
// The working page of a handheld control as a model without widgets: the port and the link;
// its parts (HandheldPageParts.h) hold the settings file ("wd.xml" / "gw.xml"), the imports of
// parameters and stored data sets, the online measurement whose result lines are stored one by
// one, and what the window shows (status, battery, device clock, stored data sets). A 100 ms
// timer polls the link (identification, lost line) and runs the step machine of the connected
// handheld. The window shows the model and hands the user's actions to onCommand; dialogs come
// from the client.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "devices/frame/Polling.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/handheld/HandheldPageParts.h"
#include "services/Timer.h"

class QObject;

// What the page works with: the panel's link, recorder and start request, the family, the
// main frame's device search.
struct HandheldPageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    StartRequest& start;
    const hhcmd::Family& family;
    std::function<std::string()> searchPort;
};

// The page ties its parts: the 100 ms timer polls the link and steps the handheld, the port is
// chosen and tested here, and the window's ids are dispatched to the parts.
class CHandheldPage : public CZynSearchDeviceClientInterface {
public:
    enum Id : int {
        PortCombo = 1012,
        TestConnection = 1013,
        ImportParams = 1014,
        ImportData = 1015,
        Battery = 1016,
        Clock = 1017,
        SyncClock = 1018,
        Datasets = 1031,
        StopMeasurementCmd = 1130,
        AllData = 1131,
        StartMeasurementCmd = 1791,
        StatusText = 1804,
        SearchDevice = 1812,
        CommentOnStart = 1827,
        ParamUtility = 2241,
        ParaDumpReceive = 2245,
        ParaDumpSend = 2246,
        AccStart = 33334,
        AccStop = 33335,
    };
    static constexpr int kTimerMs = 100;

    CHandheldPage(HandheldPageParts parts, CZynOnlineDeviceObserverInterface* observer, TickSource tick = nullptr);
    ~CHandheldPage() override;
    CHandheldPage(const CHandheldPage&) = delete;
    CHandheldPage& operator=(const CHandheldPage&) = delete;

    void setClient(CHandheldPageClientInterface* client) { m_common.client = client; }
    // Fills the port list, connects to the port of the settings file, starts the timer.
    void initialize();

    // --- the parts ------------------------------------------------------------------------------
    HandheldSettings& settings() { return m_settings; }
    HandheldTransfers& transfers() { return m_transfers; }
    const HandheldPageView& view() const { return m_view; }

    // --- the window's buttons and check boxes by id ---------------------------------------------
    bool onCommand(int id);
    // The check boxes 1131 and 1827.
    bool isCheckBoxSet(int id) const;
    void setCheckBox(int id, bool on);
    bool toggleCheckBox(int id);
    static bool isCheckBox(int id) { return id == AllData || id == CommentOnStart; }
    bool isControlEnabled(int id) const;
    void choosePort(const std::string& port);
    void refreshPortList();
    // The machine's ports, and the chosen one after them when it is not among them ("DEMO",
    // an adapter that was pulled): the port box shows the line in use.
    std::vector<std::string> getPortList() const;
    const std::string& getSelectedPort() const { return m_selectedPort; }

    // --- the timer --------------------------------------------------------------------------
    void onTimer();
    // The timer's period (tests shorten it: the cycle's waits count milliseconds, not ticks).
    void setTimerInterval(int ms);
    // The instrument side of the imports and dumps (tests shorten its waits).
    CKVFDeviceImporter& importer() { return *m_common.importer; }
    HandheldCycle::State getState() const { return m_common.cycle->state(); }
    const HandheldStatus& status() const { return m_common.status(); }

    // --- what the panel calls ---------------------------------------------------------------------
    bool isBusy() const { return m_transfers.isBusy() || isMeasuring(); }
    bool isMeasuring() const { return m_common.isMeasuring(); }
    bool isConnected() const { return m_common.isConnected(); }
    // Starts a measurement after the current event (the main frame's start).
    void startMeasurementLater();
    // Imports the stored data sets after the current event (the main frame's import).
    void importDataLater();
    // The main frame's device search; the timer identifies the handheld found.
    void searchDevice();
    void stopMeasurement();
    // The line went away: a running measurement ends with its lines stored.
    void onLineLost();
    // The last message shown to the user (for the tests and the log).
    const std::string& lastMessage() const { return m_common.lastMessage; }

private:
    void connectPort(const std::string& port);
    void testConnection();
    void onSearchDevice();
    // Runs `call` after the current event (at once before the timer's context exists).
    void later(std::function<void()> call);

    HandheldPageCommon m_common;
    StartRequest& m_start;
    std::function<std::string()> m_searchPort;
    TickSource m_tick;
    HandheldSettings m_settings;
    HandheldTransfers m_transfers;
    HandheldMeasurement m_measurement;
    HandheldPageView m_view;

    std::vector<std::string> m_ports;
    std::string m_selectedPort;
    bool m_testPending = false;
    std::uint32_t m_testStart = 0;

    std::unique_ptr<QObject> m_context;
    Polling m_polling{kTimerMs};
};
