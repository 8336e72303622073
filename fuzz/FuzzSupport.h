#pragma once
// What every fuzz target uses: the input as text, the report of a finding, raw file writes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/SettingsFile.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A finding: the target stops the process so the fuzzer keeps the input.
[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

inline bool writeRaw(const std::string& path, const std::string& bytes) { return writeBinaryFile(path, bytes); }

}  // namespace fuzz
