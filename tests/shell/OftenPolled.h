#pragma once
// The main frame's device control polled every `ms` milliseconds rather than at its own pace:
// its waits count milliseconds, not ticks, so a test only spends less time between the polls.
// The probe's period is given to the frame before it makes the control
// (DeviceConnection::setDeviceTimerInterval); the other controls take it once made. The
// parameter reads of the probe, the online and lab analysers and the handheld (at a start, a
// reopen) pause a hundredth, a twentieth and a twentieth of their pause before each command.

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/handheld/HandheldControl.h"
#include "devices/handheld/HandheldPage.h"
#include "devices/labanalyser/MNDControl.h"
#include "devices/labanalyser/MNDMainPage.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/online/YXOControl.h"
#include "devices/probe/KavrelscopeControl.h"
#include "devices/probe/QuickProbeTransfers.h"
#include "support/FastTiming.h"

namespace testsupport {

inline void pollOften(CZynMFCOnlineDeviceInterface& control, int ms = 10) {
    if (auto* online = dynamic_cast<YXOControl*>(&control)) {
        online->setTimerInterval(ms);
        online->importer().device().link().timeouts().transferPause = &fasterPause<20>;
    }
    if (auto* probe = dynamic_cast<CKavrelscopeControl*>(&control); probe && probe->getMainPage()) {
        quickProbeTransfers(*probe->getMainPage());
    }
    if (auto* analyser = dynamic_cast<MNDControl*>(&control)) {
        analyser->setTimerInterval(ms);
        if (analyser->getMainPage()) analyser->getMainPage()->importer().device().link().timeouts().transferPause = &fasterPause<20>;
    }
    if (auto* handheld = dynamic_cast<CHandheldControl*>(&control); handheld && handheld->page()) {
        handheld->page()->setTimerInterval(ms);
        handheld->page()->importer().device().link().timeouts().transferPause = &fasterPause<20>;
    }
}

}  // namespace testsupport
