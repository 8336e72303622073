#pragma once
// The probe's block transfers as the tests run them: a hundredth of the pause before each
// command, and a short drain after an answer.

#include "devices/kit/KVFDeviceImporter.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "support/FastTiming.h"

namespace testsupport {

inline void quickProbeTransfers(CKavrelscopeControlMain& page) {
    KvfDeviceLink::Timeouts& timeouts = page.importer().device().link().timeouts();
    timeouts.transferPause = &fasterPause<100>;
    timeouts.drainMs = 20;
}

}  // namespace testsupport
