#include "services/IniLoggerSettings.h"

#include "DBCommon/Logger.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

void installIniLoggerSettings() {
    LoggerInterface::setSettingsSource([] {
        ZynParameterPool* pool =
            Singleton<ZynParameterPool>::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"));
        return LoggerSettings{pool->getParam("loggersize"), pool->getParamList("loggermodulsUsed")};
    });
}
