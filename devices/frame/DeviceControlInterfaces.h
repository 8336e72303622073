#pragma once
// The contract between the main frame and the device controls: every device control
// implements CZynMFCOnlineDeviceInterface and (all but the tox-test control) the device
// search; the main frame observes the controls and offers them its shared services.
//
// No operation throws to its caller; an operation a control does not support answers
// false, null, -1 (getMeasurementState), 1 (getDeviceVariant), an empty text or an empty
// list, and commands do nothing. Everything is called on the GUI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "comm/SerCheck.h"  // TextResultSettings and the log port's view of a device control
#include "devices/frame/DeviceInfo.h"  // DeviceInfo and CZynOnlineDeviceObserverInterface

class QWidget;
class CParameterManagerModel;
class FortschrittsanzeigeInterface;
class CIOManagerInterface;

// A start with options (the online analysers' batch toolbar).
struct MeasurementStartRequest {
    std::int32_t kind = 0;   // 1 batch with the two options, 2 special start, 3 indexed start
    std::int32_t index = 0;  // 0 to 7 for kind 3
    bool firstOption = false;
    bool secondOption = false;
};

// A menu entry: bit 0x10000 of the command shows it checked, the rest 0 disabled.
struct DeviceActionItem {
    std::string text;
    std::int32_t command = 0;
    bool checkable = false;  // an option shown with its check mark, not a plain action
};

class CZynOnlineDeviceInterface : public CLogPortDeviceInterface {
public:
    virtual ~CZynOnlineDeviceInterface() = default;
    // A measurement, measurement sequence or data transfer runs.
    virtual bool isBusy() = 0;
    // Connected and identified; with connect = 1 a missing connection starts the search.
    virtual bool isConnected(int connect) = 0;
    virtual void stopMeasurement() = 0;
    // Mode 1 searches first; modes 0 and 2 start when identified, or remember the start.
    virtual void startMeasurement(int mode) = 0;
    virtual void startMeasurementWith(const MeasurementStartRequest& request) = 0;
    // Pending background work; true when more is pending.
    virtual bool doIdleProcessing() = 0;
    // Closes the connection before destruction; true when the control was idle.
    virtual bool closeConnection() = 0;
    virtual void setAirPressure() = 0;
    virtual void importDeviceData() = 0;
    virtual void editDeviceParameters() = 0;
    // The device's parameters for the online editor, kept by the control until released.
    virtual CParameterManagerModel* getOnlineParameterManagerModel() = 0;
    // False for any pointer other than the one handed out.
    virtual bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) = 0;
    virtual CZynSearchDeviceInterface* getSearchDevice() = 0;
    virtual int getDeviceVariant() = 0;
    virtual bool hasFeature(int feature) = 0;
    virtual TextResultSettings getTextResultSettings() = 0;
    virtual bool setTextResultSettings(const TextResultSettings& settings) = 0;
    // The sample channels the device measures in turn; 1 for every device with one.
    virtual unsigned getChannelCount() { return 1; }
    // The names of the parameter sets in the device (kept by the control), or null.
    virtual const std::vector<std::string>* getParameterSetNames() = 0;
    virtual bool selectDeviceParameterSet(const std::string& name) = 0;
    virtual std::string getOption(const std::string& name) = 0;
    virtual bool setOption(const std::string& name, const std::string& value) = 0;
    virtual int getMeasurementState() = 0;
    // One of the control's two auxiliary units (index 0 or 1), or null.
    virtual void* getAuxiliaryUnit(int index) = 0;
};

class CZynMFCOnlineDeviceInterface : public CZynOnlineDeviceInterface {
public:
    // The control's window, which the main frame shows, hides and destroys.
    virtual QWidget* getWindow() = 0;
    virtual void getCalibrations(std::vector<DeviceActionItem>& items) = 0;
    virtual bool startCalibration(int command) = 0;
    virtual void getDeviceActions(std::vector<DeviceActionItem>& items) = 0;
    virtual bool performDeviceAction(int command) = 0;
};

class CActiveDeviceObserverInterface {
public:
    virtual ~CActiveDeviceObserverInterface() = default;
    virtual void activeDeviceChanged() = 0;
};

class CMeasurmentOptionProviderInterface {
public:
    virtual ~CMeasurmentOptionProviderInterface() = default;
    virtual bool getFirstOption() = 0;
    virtual bool getSecondOption() = 0;
};

class CActiveDeviceInterface {
public:
    virtual ~CActiveDeviceInterface() = default;
    virtual void addActiveDeviceObserver(CActiveDeviceObserverInterface* observer) = 0;
    virtual void removeActiveDeviceObserver(CActiveDeviceObserverInterface* observer) = 0;
    virtual void notifyActiveDeviceObservers() = 0;
    virtual CZynMFCOnlineDeviceInterface* getActiveDevice() = 0;
    // Never null.
    virtual CZynSearchDeviceInterface* getSearchDevice() = 0;
    virtual std::string getActiveUnitType() = 0;
    // The port where a device answered, or empty.
    virtual std::string searchComPort() = 0;
    virtual CIOManagerInterface* getIOManager() = 0;
    virtual CSerCheckInterface* getLogPort() = 0;
    // The port where an instrument of another unit type answered last, or empty; the next
    // control takes it as its start port.
    virtual std::string getFoundComPort() { return std::string(); }
    // The progress display of the main window's device panel, or null.
    virtual FortschrittsanzeigeInterface* getProgressDisplay() { return nullptr; }
};
