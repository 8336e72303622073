#pragma once
// The contract between the main frame and the device controls: every device control
// implements the small core CZynMFCOnlineDeviceInterface and (all but the tox-test control)
// the device search; what only some families do is a role the main frame asks the control
// for: a small object the control owns, null where the family lacks it. What the main frame
// offers a unit type (its panel, how F5 starts it) is the unit catalogue's
// (services/UnitCatalogue.h). The main frame observes the controls and offers them its shared
// services.
//
// No operation throws to its caller; the core's defaults are those of a control without the
// feature: no options to start with, no idle work, variant 1, no features, one channel,
// measurement state -1. Everything is called on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "comm/SerCheck.h"  // TextResultSettings and the log port's view of a device control
#include "devices/frame/DeviceInfo.h"  // DeviceInfo and CZynOnlineDeviceObserverInterface
#include "devices/frame/ResultsAtEnd.h"

class QWidget;
class CParameterManagerModel;
class FortschrittsanzeigeInterface;
class CIOManagerInterface;
class ResultRecorder;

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

// --- optional roles: a control that has one hands out an object it owns, null otherwise -------

// The device's parameters lent to the parameter manager's "Online" page.
class DeviceParametersRole {
public:
    virtual ~DeviceParametersRole() = default;
    // Kept by the control until released; null when none can be lent now.
    virtual CParameterManagerModel* getOnlineParameterManagerModel() = 0;
    // False for any pointer other than the one handed out.
    virtual bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) = 0;
};

// The parameter sets stored in the device.
class DeviceParameterSetsRole {
public:
    virtual ~DeviceParameterSetsRole() = default;
    // The names (kept by the control), or null.
    virtual const std::vector<std::string>* getParameterSetNames() = 0;
    virtual bool selectDeviceParameterSet(const std::string& name) = 0;
};

// Reading the device's memory into the document.
class DeviceDataImportRole {
public:
    virtual ~DeviceDataImportRole() = default;
    virtual void importDeviceData() = 0;
};

// Editing the device's parameters in its own dialog.
class DeviceParameterEditRole {
public:
    virtual ~DeviceParameterEditRole() = default;
    virtual void editDeviceParameters() = 0;
};

// The calibration menu and its runs.
class DeviceCalibrationsRole {
public:
    virtual ~DeviceCalibrationsRole() = default;
    virtual void getCalibrations(std::vector<DeviceActionItem>& items) = 0;
    virtual bool startCalibration(int command) = 0;
};

// Named measurement options ("commentonmstart", "activity", ...), "0" or "1".
class DeviceOptionsRole {
public:
    virtual ~DeviceOptionsRole() = default;
    // "" for an option the device does not have.
    virtual std::string getOption(const std::string& name) = 0;
    virtual bool setOption(const std::string& name, const std::string& value) = 0;
};

// The daily text results.
class DeviceTextResultsRole {
public:
    virtual ~DeviceTextResultsRole() = default;
    virtual TextResultSettings getTextResultSettings() = 0;
    virtual bool setTextResultSettings(const TextResultSettings& settings) = 0;
};

// The device's cleaning unit (a piston in the measuring cell), commanded on the control's link.
class CCleaningDeviceInterface {
public:
    virtual ~CCleaningDeviceInterface() = default;
    // False without a link or while a command is pending; true when the raise was sent.
    virtual bool raisePiston() = 0;
    // Empties the queue and sends the lowering, also while a command is pending.
    virtual bool lowerPiston(bool now) = 0;
    // -1 while a command is pending (reads the answers for at most 10 ms first), else 0 to 4.
    virtual int getStatus() = 0;
    // Milliseconds the last completed command took.
    virtual std::uint32_t getLastDuration() = 0;
};

// The device's auxiliary units.
class DeviceAuxiliaryUnitsRole {
public:
    virtual ~DeviceAuxiliaryUnitsRole() = default;
    // Null when the device has none (or not yet).
    virtual CCleaningDeviceInterface* cleaningUnit() = 0;
};

// Setting the device's air pressure.
class DeviceAirPressureRole {
public:
    virtual ~DeviceAirPressureRole() = default;
    virtual void setAirPressure() = 0;
};

// The roles a control owns; those it lacks stay null.
struct DeviceRoles {
    std::unique_ptr<DeviceParametersRole> parameters;
    std::unique_ptr<DeviceParameterSetsRole> parameterSets;
    std::unique_ptr<DeviceDataImportRole> dataImport;
    std::unique_ptr<DeviceParameterEditRole> parameterEdit;
    std::unique_ptr<DeviceCalibrationsRole> calibrations;
    std::unique_ptr<DeviceOptionsRole> options;
    std::unique_ptr<DeviceTextResultsRole> textResults;
    std::unique_ptr<DeviceAuxiliaryUnitsRole> auxiliaryUnits;
    std::unique_ptr<DeviceAirPressureRole> airPressure;
};

// --- the core every control has -----------------------------------------------------------------

class CZynOnlineDeviceInterface : public CLogPortDeviceInterface {
public:
    virtual ~CZynOnlineDeviceInterface() = default;
    // Connected and identified; with connect = 1 a missing connection starts the search.
    virtual bool isConnected(int connect) = 0;
    // A measurement, measurement sequence or data transfer runs. A control without a
    // measurement of its own (the tox test runs its process from its window) is never busy,
    // and start and stop do nothing.
    virtual bool isBusy() { return false; }
    void stopMeasurement() override {}
    // Mode 1 searches first; modes 0 and 2 start when identified, or remember the start.
    void startMeasurement(int) override {}
    // A start with options; a control without them takes none.
    virtual void startMeasurementWith(const MeasurementStartRequest&) {}
    // Pending background work; true when more is pending.
    virtual bool doIdleProcessing() { return false; }
    // Closes the connection before destruction; true when the control was idle.
    virtual bool closeConnection() { return !isBusy(); }
    // The control goes (the program ends, the unit type changes): it measures no more from now
    // on, without changing what it keeps for its next start; its results that wait stay for
    // their last try. The default stops the measurement.
    virtual void stopBeforeLastTry() { stopMeasurement(); }
    // The results that wait get their last bounded try for `occasion` (at a close, those that
    // wait for `database`), and what still waits goes whole to the refused-lines file of its
    // database, logged; what went where.
    virtual ResultsSetAside lastTry(LastTryOccasion /*occasion*/, const std::string& /*database*/,
                                    const EndWait& /*wait*/) {
        return {};
    }
    // The recorder that keeps the control's results until they are stored or set aside (what
    // waits, what was refused), or null for a control that keeps none.
    virtual const ResultRecorder* resultRecorder() const { return nullptr; }
    // Asked before the document the control measures into closes: false keeps it open. A
    // control whose session the close would end asks the user first.
    virtual bool agreesToCloseDocument() { return true; }
    // The device search, or null for a control that has none.
    virtual CZynSearchDeviceInterface* getSearchDevice() { return nullptr; }
    // The connection a device search that found nothing opens again (the line the control held
    // before the search); empty: none.
    virtual std::string connectionAfterSearch() { return {}; }
    virtual int getDeviceVariant() { return 1; }
    virtual bool hasFeature(int) { return false; }
    // The sample channels the device measures in turn; 1 for every device with one.
    virtual unsigned getChannelCount() { return 1; }
    // The state a control shows of its measurement beside busy (the fish-tank monitor's run
    // mode, 0 to 2), which the active device's observers show; -1: none.
    virtual int getMeasurementState() { return -1; }

    // The roles (null: the control has none).
    virtual DeviceParametersRole* parametersRole() { return nullptr; }
    virtual DeviceParameterSetsRole* parameterSetsRole() { return nullptr; }
    virtual DeviceDataImportRole* dataImportRole() { return nullptr; }
    virtual DeviceParameterEditRole* parameterEditRole() { return nullptr; }
    virtual DeviceCalibrationsRole* calibrationsRole() { return nullptr; }
    virtual DeviceOptionsRole* optionsRole() { return nullptr; }
    virtual DeviceTextResultsRole* textResultsRole() { return nullptr; }
    virtual DeviceAuxiliaryUnitsRole* auxiliaryUnitsRole() { return nullptr; }
    virtual DeviceAirPressureRole* airPressureRole() { return nullptr; }

    // The log port's view: the text results of the role, empty without it. A control with
    // the role answers it itself.
    TextResultSettings getTextResultSettings() override {
        DeviceTextResultsRole* role = textResultsRole();
        return role ? role->getTextResultSettings() : TextResultSettings{};
    }
};

class CZynMFCOnlineDeviceInterface : public CZynOnlineDeviceInterface {
public:
    // The control's window, which the main frame shows, hides and destroys.
    virtual QWidget* getWindow() = 0;
    virtual void getDeviceActions(std::vector<DeviceActionItem>& items) = 0;
    virtual bool performDeviceAction(int command) = 0;
};

class CActiveDeviceObserverInterface {
public:
    virtual ~CActiveDeviceObserverInterface() = default;
    virtual void activeDeviceChanged() = 0;
    // The service it observes goes away (before the observer): it is not asked again.
    virtual void activeDeviceServiceEnds() {}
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
