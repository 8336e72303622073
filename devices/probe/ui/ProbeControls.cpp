// The probe family's control maker (for "kv" and "hdr") and its calculators, entered by the
// build's list of families (devices/families.list).

#include "devices/probe/ProbeCalculators.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"

void registerProbeControls(DeviceControlMakers& makers) {
    makers.add("probe", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<CKavrelscopeControl>(c, makeKavrelscopeControlWindow);
    });
    makers.addCalculators(registerProbeCalculators);
}
