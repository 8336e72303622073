#pragma once
// The search for an instrument on the serial ports, as the port dialogs and the main frame
// drive it: a device control that can search implements CZynSearchDeviceInterface; the pages
// and dialogs that use its connection are its clients.

#include <string>
#include <vector>

// A connection client's identity: its address.
class CZynSearchDeviceClientInterface {
public:
    virtual ~CZynSearchDeviceClientInterface() = default;
};

class CZynSearchDeviceInterface {
public:
    virtual ~CZynSearchDeviceInterface() = default;
    // The serial ports to try (getComPortList with the flag passed on), or null.
    virtual const std::vector<std::string>* getPortList(bool rescan) = 0;
    // Opens "name:<port>;baudrate:<rate>" and starts identifying; true when the port opened.
    virtual bool open(const std::string& settings) = 0;
    // One identification step; true once identified and `client` holds the connection.
    virtual bool pollConnection(CZynSearchDeviceClientInterface* client) = 0;
    // False when another client holds the connection.
    virtual bool addConnectionClient(CZynSearchDeviceClientInterface* client) = 0;
    virtual void removeConnectionClient(CZynSearchDeviceClientInterface* client) = 0;
    virtual bool isDeviceFound() = 0;
    virtual std::string getSearchStatusText() = 0;
    virtual void closeSearchConnection() = 0;
    virtual std::string getComPort() = 0;
    virtual void setComPort(const std::string& port) = 0;
};
