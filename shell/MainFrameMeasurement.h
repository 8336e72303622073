#pragma once
// The main frame's measurement and device commands: F5 and F6, the start and stop commands
// of the panels, the calibration and device menus, the parameter sets and the device options.

#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "platform/Commands.h"

class MainFrameHost;
class QMenu;

class MainFrameMeasurement {
public:
    explicit MainFrameMeasurement(MainFrameHost& host) : m_host(host) {}
    MainFrameMeasurement(const MainFrameMeasurement&) = delete;
    MainFrameMeasurement& operator=(const MainFrameMeasurement&) = delete;

    void registerCommands();

    bool canStartMeasurement();
    bool canStopMeasurement();
    // Runs F6 at once.
    void sendStopMeasurement();
    void startActiveDeviceMeasurement();

private:
    void registerStartStopCommands();
    void registerDeviceDataCommands();
    void registerDeviceMenus();
    void registerDeviceCommands();
    void registerParameterSets();
    void registerOptionToggles();
    void OnAccF5();
    void OnAccF6();
    // The control when it is there and not busy.
    bool deviceIdle() const;
    // The calibrations or the device actions of the control; empty without one.
    std::vector<DeviceActionItem> deviceMenuItems(bool calibrations);
    void fillDeviceMenu(QMenu& menu, platform::CommandId first, bool calibrations);
    void toggleOption(const std::string& name);
    // The device's parameter sets the menu offers (at most 20); empty without a control.
    std::vector<std::string> parameterSetNames();
    CZynMFCOnlineDeviceInterface* control() const;

    MainFrameHost& m_host;
};
