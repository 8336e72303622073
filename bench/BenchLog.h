#pragma once
// The log of a benchmark: $QELPP_BENCH_LOG names the log modules to enable (default ERR).

#include <cstdlib>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"

namespace benchsupport {

inline void logModulesFromEnvironment() {
    LoggerInterface::setSettingsSource([] {
        const char* modules = std::getenv("QELPP_BENCH_LOG");
        return LoggerSettings{Variant(1), splitToVariants(modules ? modules : "ERR", ';')};
    });
}

}  // namespace benchsupport
