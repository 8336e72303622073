/*
 * Hands the logger a callback that looks both values up in the ini store whenever it runs.
 */
#include "services/IniLoggerSettings.h"

#include "DBCommon/Logger.h"
#include "services/ZynParameterPool.h"

void installIniLoggerSettings() {
    LoggerInterface::setSettingsSource([] {
        ZynParameterPool* pool = iniStore();
        return LoggerSettings{pool->getParam("loggersize"), pool->getParamList("loggermodulsUsed")};
    });
}
