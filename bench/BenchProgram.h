#pragma once

// The program's folders, ini and database language for a benchmark that runs a device control
// in a temporary folder: the same start for every family.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchLog.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "parameters/ParamConfigs.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/TempDir.h"

namespace benchsupport {

inline void startProgramIn(const testsupport::TempDir& dir, const char* unitType) {
    logModulesFromEnvironment();
    std::filesystem::create_directories(dir.dirWithSlash() + "run");
    setenv("XDG_RUNTIME_DIR", (dir.dirWithSlash() + "run").c_str(), 1);
    setProgramDir(dir.dirWithSlash());
    setUserDataDir(dir.dirWithSlash());
    ZynParameterPool* ini = ZynParameterPool::getInstance(dir.file("Qel++.ini"));
    ini->setParam("appVersion", Variant(1.88));
    ini->setParam("unittype", Variant(unitType));
    SQLiteDBFacade::getInstance()->setLanguage("English");
    registerParamConfigResources();
}

}  // namespace benchsupport
