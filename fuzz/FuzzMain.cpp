// One libFuzzer target; FUZZ_TARGET names its function in FuzzTargets.h.
#include "fuzz/FuzzTargets.h"
#include "fuzz/FuzzTargetsDevices.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::FUZZ_TARGET(data, size);
}
