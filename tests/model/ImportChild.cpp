// A second process for the tests: imports measurements into a database and, halfway, says
// so and waits to be killed.
//
// Arguments: database path, user data directory, number of measurements.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/TextHelpers.h"
#include "model/ZynImportModel.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    const int count = std::stoi(argv[3]);
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
    setProgramDir(argv[2]);
    setUserDataDir(argv[2]);
    ZynParameterPool::getInstance(getUserDataDir() + "Qel++.ini")->setParam("appVersion", Variant(1.88));

    CZynImportModel m;
    if (!m.connect(path) || !m.begin()) return 3;
    // A small page cache, so that the import's pages reach the file before the commit.
    if (m.getConnection()->execTransSQL("PRAGMA cache_size = 8;") != 0) return 4;
    if (!m.ensureUnit("kv", "KV-1")) return 5;
    for (int i = 0; i < count; ++i) {
        const double t = 45100.0 + i / 1440.0;
        if (m.addMeasurement("KV-1", t, i ? 1.0 / 1440.0 : 999999.0, i == 0) != 1) return 6;
        if (!m.addData("KV-1", t, "RawDataKVList", {{"led0", Variant(i * 1.0)}, {"pressure", Variant(0.2)}})) return 7;
        if (i == count / 2) {
            std::printf("halfway\n");
            std::fflush(stdout);
            for (;;) pause();
        }
    }
    m.commit();
    std::printf("done\n");
    return 0;
}
