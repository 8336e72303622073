// Qt's own worker threads (the pool that converts, scales and blends large images) hand their
// work over through futexes that ThreadSanitizer does not see. Qt is not instrumented, so its
// calls into the sanitizer's interceptors are left out; races in our own code are still seen.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

extern "C" const char* __tsan_default_suppressions() {
    return "race:QArrayData::reallocateUnaligned\n"
           "race:QArrayData::allocate\n";
}
