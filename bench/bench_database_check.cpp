// The check of a database file that every road opening one runs first (ZynDBHandler::
// checkDatabase): of a file another program holds (a second connection in BEGIN EXCLUSIVE),
// which must tell "busy" soon, against the same check of the free file in the same run.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "BenchRepetitions.h"

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "model/DatabaseFile.h"
#include "model/ZynDBHandler.h"
#include "resources/SqlScript.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"
#include "support/HeldDatabase.h"
#include "support/TempDir.h"

namespace {

struct Environment {
    testsupport::TempDir dir;
    std::string path;
    Environment() {
        LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), splitToVariants("ERR", ';')}; });
        setProgramDir(dir.dirWithSlash());
        setUserDataDir(dir.dirWithSlash());
        ZynParameterPool::getInstance(dir.file("Qel++.ini"))->setParam("appVersion", Variant(1.88));
        path = dir.file("lab.qdb");
        if (!createDatabaseFile(std::string(resources::sqlCreationScript()), path, Variant(1.88)).ok()) std::abort();
    }
};

Environment& environment() {
    static Environment e;
    return e;
}

// Argument: 1 when another program holds the file.
void BM_CheckDatabase(benchmark::State& state) {
    Environment& env = environment();
    const bool held = state.range(0) == 1;
    std::optional<testsupport::HeldDatabase> other;
    if (held) other.emplace(env.path);
    if (other && !other->held()) state.SkipWithError("the file could not be held");
    const DatabaseCheck expected = held ? DatabaseCheck::Held : DatabaseCheck::Ours;
    for (auto _ : state) {
        if (ZynDBHandler::getInstance()->checkDatabase(env.path) != expected) state.SkipWithError("wrong answer");
    }
}

}  // namespace

BENCHMARK(BM_CheckDatabase)->Arg(0)->Arg(1)->Apply([](benchmark::internal::Benchmark* b) {
    benchsupport::minAndMedian(b, 5);
});
BENCHMARK_MAIN();
