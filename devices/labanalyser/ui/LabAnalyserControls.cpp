// The laboratory analysers' control maker (for "mnd" and "nqu"), entered by the build's list of
// families (devices/families.list).

#include "devices/frame/DeviceControlMakers.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"

void registerLabAnalyserControls(DeviceControlMakers& makers) {
    makers.add("labanalyser", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<MNDControl>(c, makeMNDControlWindow);
    });
}
