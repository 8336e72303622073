#pragma once
// The logic of the two COM-port dialogs ("Connect COM port" and "Device Search"): on a
// 100 ms tick they try one port after the other through the active device control's
// device search until the control reports the connection. Each port gets 22 ticks.

#include <cstddef>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"

class CComPortSearchModel : public CZynSearchDeviceClientInterface {
public:
    enum Step { Idle = 0, TryPort = 1, WaitForDevice = 2, MoveOn = 3 };
    static constexpr int kTicksPerPort = 22;
    static constexpr unsigned kBaudRate = 19200;

    // The search object is not owned and may be null.
    explicit CComPortSearchModel(CZynSearchDeviceInterface* search) : m_search(search) {}
    ~CComPortSearchModel() override;
    CComPortSearchModel(const CComPortSearchModel&) = delete;
    CComPortSearchModel& operator=(const CComPortSearchModel&) = delete;

    // One timer tick: the status text, then one step of the search.
    void tick();
    // Hands the connection back when this dialog had registered for it (on closing).
    void release();

    int getStep() const { return m_step; }
    const std::string& getStatusText() const { return m_status; }
    const std::vector<std::string>& getPortList() const { return m_ports; }
    // The port shown: under test, chosen, or found.
    const std::string& getShownPort() const { return m_shownPort; }
    // The port the next tick opens, so that it is shown before the open waits; else empty.
    std::string getPortToTry() const {
        return m_step == TryPort && m_position < m_ports.size() ? m_ports[m_position] : std::string();
    }

protected:
    virtual void advance() = 0;
    virtual void renewList() = 0;
    virtual void found(const std::string& port) = 0;
    void setFoundStatus();
    std::string connectionText(const std::string& port) const;

    CZynSearchDeviceInterface* m_search;
    std::vector<std::string> m_ports;
    std::size_t m_position = 0;
    int m_countdown = 0;
    int m_step = Idle;
    bool m_clientRegistered = false;
    std::string m_status;
    std::string m_shownPort;
};

// Dialog 244: the user picks a port or starts a search; the dialog stays open.
class CConnectComportModel : public CComPortSearchModel {
public:
    using CComPortSearchModel::CComPortSearchModel;
    // Fills the port list; no port under test; shows the configured port.
    void init();
    // The user chose a port: it is opened and stored, no search.
    void onSelchangePort(const std::string& port);
    // The search starts at the port after the current one.
    void onSearchDevice() { m_step = MoveOn; }
    bool isSearchButtonEnabled() const { return m_step == Idle; }
    // True once after the port list changed (the combo box is refilled).
    bool takePortListChanged();

protected:
    void advance() override;
    void renewList() override { fillPortList(); }
    void found(const std::string& port) override;

private:
    void fillPortList();
    bool m_listChanged = false;
};

// Dialog 356: searches from its first port as soon as it opens and closes on success.
class CSearchComportModel : public CComPortSearchModel {
public:
    using CComPortSearchModel::CComPortSearchModel;
    void init();
    // Empty until an instrument answered.
    const std::string& getFoundPort() const { return m_foundPort; }
    bool isCloseRequested() const { return m_closeRequested; }

protected:
    void advance() override { ++m_position; }
    void renewList() override;
    void found(const std::string& port) override;

private:
    std::string m_foundPort;
    bool m_closeRequested = false;
};
