// The online analysers' control maker (for "yxo", "wz" and "brund") and their calculators,
// entered by the build's list of families (devices/families.list).

#include "devices/kit/AnalyserCalculators.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/online/YXOControl.h"
#include "devices/online/ui/YXOControlWindow.h"

void registerOnlineControls(DeviceControlMakers& makers) {
    makers.add("online", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<YXOControl>(c, makeYXOControlWindow);
    });
    makers.addCalculators(registerAnalyserCalculators);  // the kit's, shared with the laboratory analysers
}
