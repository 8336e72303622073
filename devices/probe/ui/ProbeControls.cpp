// The probe family's control maker (for "kv" and "hdr"), entered by the build's list of
// families (devices/families.list).

#include "devices/frame/DeviceControlMakers.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/ui/KavrelscopeControlWindow.h"

void registerProbeControls(DeviceControlMakers& makers) {
    makers.add("probe", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<CKavrelscopeControl>(c, makeKavrelscopeControlWindow);
    });
}
