// Qt's own worker threads (the pool that converts and blends large images) hand their work
// over through futexes that ThreadSanitizer does not see; their allocations are not races.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QArrayData::reallocateUnaligned\n"
           "race:QArrayData::allocate\n";
}
