#pragma once
// The device controls by unit type: the control of a unit type is made by the maker of the
// family the unit catalogue names for it; every family of the build enters its maker
// (registerDeviceFamilies, written by the build from devices/families.list). A unit type
// without a control gets none, and the factory says so in the log.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlMakers.h"

class CZynMFCOnlineDeviceInterface;

// Enters the maker of every family of the build.
void registerDeviceFamilies(DeviceControlMakers& makers);

class CDeviceControlFactory {
public:
    using Creator = DeviceControlMakers::Maker;

    // The makers of every family of the build.
    CDeviceControlFactory();

    // Enters (or replaces) the control of these unit codes, in place of their family's.
    void registerControl(const std::vector<std::string>& codes, Creator creator);
    bool hasControl(const std::string& code) const;
    // The new control, or null: for a unit type without a control (logged), for any other
    // code ("null" included), or when the control could not be made (logged). The context's
    // unit type is the code.
    std::unique_ptr<CZynMFCOnlineDeviceInterface> create(const std::string& code, DeviceControlContext context) const;
    const DeviceControlMakers& makers() const { return m_makers; }

private:
    const Creator* creatorOf(const std::string& code) const;

    DeviceControlMakers m_makers;
    std::map<std::string, Creator> m_entered;
};
