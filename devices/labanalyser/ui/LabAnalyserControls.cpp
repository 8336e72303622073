// The laboratory analysers' control maker (for "mnd" and "nqu"), their calculators and the
// eternal fingerprints, entered by the build's list of families (devices/families.list).

#include "calc/EternalFPInterface.h"
#include "devices/kit/AnalyserCalculators.h"
#include "devices/frame/DeviceControlMakers.h"
#include "devices/labanalyser/EternalFP.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/ui/MNDControlWindow.h"

void registerLabAnalyserControls(DeviceControlMakers& makers) {
    makers.add("labanalyser", [](const DeviceControlContext& c) -> std::unique_ptr<CZynMFCOnlineDeviceInterface> {
        return std::make_unique<MNDControl>(c, makeMNDControlWindow);
    });
    makers.addCalculators(registerAnalyserCalculators);
    // The eternal fingerprints the list view imports; the analyser calculator asks them.
    auto eternal = std::make_shared<std::unique_ptr<EternalFP>>();
    makers.addService(
        [eternal] {
            *eternal = std::make_unique<EternalFP>();
            setEternalFP(eternal->get());
        },
        [eternal] {
            setEternalFP(nullptr);
            eternal->reset();
        });
}
