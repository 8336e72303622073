#pragma once
// Clocks for the simulated instruments: a hand-set one, and one that has always run out.

#include <cstdint>
#include <memory>
#include <string>

#include "comm/KVDemoConnectionFactory.h"

namespace testsupport {

inline std::uint32_t& manualNow() {
    static std::uint32_t now = 1000;
    return now;
}
inline std::uint32_t manualTick() { return manualNow(); }
// Every call is a minute later: every countdown has run out.
inline std::uint32_t hastyTick() {
    static std::uint32_t now = 0;
    return now += 60000;
}

inline std::unique_ptr<CDemoConnectionInterface> makeKVDemo(TickSource tick) {
    CKVDemoConnectionFactory factory(tick);
    return std::unique_ptr<CDemoConnectionInterface>(factory.create());
}

// Everything the instrument hands out over at most `reads` reads, moving a hand-set clock
// on by `stepMs` before each read.
inline std::string drain(CConnectionInterface& c, int reads = 20, std::uint32_t stepMs = 1000) {
    std::string out;
    char buf[256];
    for (int i = 0; i < reads; ++i) {
        manualNow() += stepMs;
        int n = c.read(buf, sizeof buf, 0);
        if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

inline std::string ask(CConnectionInterface& c, const std::string& command, int reads = 20) {
    std::string line = command + "\r";
    c.write(line.data(), static_cast<std::int32_t>(line.size()), 0);
    return drain(c, reads);
}

}  // namespace testsupport
