#pragma once
// A device control that answers every operation with the defaults and counts the starts
// and stops the log port asks for.

#include "devices/frame/DeviceControlInterfaces.h"

namespace testsupport {

class FakeDevice : public CZynMFCOnlineDeviceInterface {
public:
    bool isBusy() override { return false; }
    bool isConnected(int) override { return false; }
    void stopMeasurement() override { ++stops; }
    void startMeasurement(int mode) override { startModes.push_back(mode); }
    void startMeasurementWith(const MeasurementStartRequest&) override {}
    bool doIdleProcessing() override { return false; }
    bool closeConnection() override { return true; }
    void setAirPressure() override {}
    void importDeviceData() override {}
    void editDeviceParameters() override {}
    CParameterManagerModel* getOnlineParameterManagerModel() override { return nullptr; }
    bool releaseOnlineParameterManagerModel(CParameterManagerModel*) override { return false; }
    CZynSearchDeviceInterface* getSearchDevice() override { return nullptr; }
    int getDeviceVariant() override { return 1; }
    bool hasFeature(int) override { return false; }
    TextResultSettings getTextResultSettings() override { return textResults; }
    bool setTextResultSettings(const TextResultSettings& s) override {
        textResults = s;
        return true;
    }
    const std::vector<std::string>* getParameterSetNames() override { return nullptr; }
    bool selectDeviceParameterSet(const std::string&) override { return false; }
    std::string getOption(const std::string&) override { return {}; }
    bool setOption(const std::string&, const std::string&) override { return false; }
    int getMeasurementState() override { return -1; }
    void* getAuxiliaryUnit(int) override { return nullptr; }
    QWidget* getWindow() override { return nullptr; }
    void getCalibrations(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool startCalibration(int) override { return false; }
    void getDeviceActions(std::vector<DeviceActionItem>& items) override { items.clear(); }
    bool performDeviceAction(int) override { return false; }

    TextResultSettings textResults;
    std::vector<int> startModes;
    int stops = 0;
};

}  // namespace testsupport
