// The handhelds' control maker (for "wd" and "gw") and their calculators, entered by the
// build's list of families (devices/families.list).

#include "devices/handheld/HandheldCalculators.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/ui/HandheldControlWindow.h"

void registerHandheldControls(DeviceControlMakers& makers) {
    makers.add("handheld", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<CHandheldControl>(c, makeHandheldControlWindow);
    });
    makers.addCalculators(registerHandheldCalculators);
}
