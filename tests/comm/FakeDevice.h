#pragma once
// A device control that answers the core contract with the defaults, keeps the text results
// it is given and counts the starts and stops the log port asks for.

#include "devices/frame/DeviceControlInterfaces.h"

namespace testsupport {

class FakeDevice : public CZynMFCOnlineDeviceInterface, public DeviceTextResultsRole {
public:
    bool isConnected(int) override { return false; }
    void stopMeasurement() override { ++stops; }
    void startMeasurement(int mode) override { startModes.push_back(mode); }
    DeviceTextResultsRole* textResultsRole() override { return this; }
    TextResultSettings getTextResultSettings() override { return textResults; }
    bool setTextResultSettings(const TextResultSettings& s) override {
        textResults = s;
        return true;
    }
    QWidget* getWindow() override { return nullptr; }
    void getDeviceActions(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool performDeviceAction(int) override { return false; }

    TextResultSettings textResults;
    std::vector<int> startModes;
    int stops = 0;
};

}  // namespace testsupport
