/*
 * Simulates a port search without hardware: opening a port restarts the poll count, and polling
 * finds the device once the open port is the instrument's and enough polls have passed. One client
 * at a time holds the search, and counters record how it was used.
 */
#pragma once
// A device control's search side with an instrument on one port that identifies itself
// after a few polls.

#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"

namespace testsupport {

class FakeSearch : public CZynSearchDeviceInterface {
public:
    const std::vector<std::string>* getPortList(bool rescan) override {
        if (rescan) ++rescans;
        return &ports;
    }
    bool open(const std::string& settings) override {
        opened.push_back(settings);
        // Takes the text between a five-character prefix and the first semicolon:
        // "name:ttyUSB0;baudrate:19200" gives "ttyUSB0".
        current = settings.substr(5, settings.find(';') - 5);
        polls = 0;
        return current != unopenable;
    }
    bool pollConnection(CZynSearchDeviceClientInterface* c) override {
        // Polls by other clients count too, though they get false; by default the third poll after
        // opening is the first that can succeed.
        ++polls;
        return isDeviceFound() && c == client;
    }
    bool addConnectionClient(CZynSearchDeviceClientInterface* c) override {
        // The client already registered may add itself again.
        if (client && client != c) return false;
        client = c;
        return true;
    }
    void removeConnectionClient(CZynSearchDeviceClientInterface* c) override {
        // A removal by another client is counted, yet still clears the registered one.
        if (c != client) ++strangers;
        client = nullptr;
        ++removals;
    }
    bool isDeviceFound() override { return current == instrumentPort && polls >= pollsToIdentify; }
    std::string getSearchStatusText() override { return current.empty() ? "Status: unconnected" : "Status: searching for device"; }
    void closeSearchConnection() override { current.clear(); }
    std::string getComPort() override { return stored; }
    void setComPort(const std::string& port) override { stored = port; }

    std::vector<std::string> ports;
    std::string instrumentPort;
    std::string unopenable;
    int pollsToIdentify = 3;
    std::string current, stored;
    std::vector<std::string> opened;
    CZynSearchDeviceClientInterface* client = nullptr;
    int polls = 0, rescans = 0, removals = 0, strangers = 0;
};

}  // namespace testsupport
