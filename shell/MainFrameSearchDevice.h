#pragma once
// The device search of whatever control is active: every operation asks the active-device
// service for the control's search side anew, so a search dialog keeps working when the
// control is replaced. Without a search side the operations answer null, false or "".

#include "devices/frame/DeviceControlInterfaces.h"

class CMainFrameSearchDevice : public CZynSearchDeviceInterface {
public:
    explicit CMainFrameSearchDevice(CActiveDeviceInterface* activeDevice) : m_activeDevice(activeDevice) {}

    const std::vector<std::string>* getPortList(bool rescan) override;
    bool open(const std::string& settings) override;
    bool pollConnection(CZynSearchDeviceClientInterface* client) override;
    bool addConnectionClient(CZynSearchDeviceClientInterface* client) override;
    void removeConnectionClient(CZynSearchDeviceClientInterface* client) override;
    bool isDeviceFound() override;
    std::string getSearchStatusText() override;
    void closeSearchConnection() override;
    std::string getComPort() override;
    void setComPort(const std::string& port) override;

    CZynSearchDeviceInterface* getSearch() const;

private:
    CActiveDeviceInterface* m_activeDevice;
};
