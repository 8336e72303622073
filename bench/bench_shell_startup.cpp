// Cold start of the program to its main window with the default database open: the
// program is started offscreen in fresh directories and the time runs until the start-up
// marker stands in its log. Reference: one database made from the creation script through
// SQLite directly, the largest single piece of work of a first start.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "resources/SqlScript.h"
#include "support/ScriptDatabase.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

constexpr const char* kMarker = "Programmstart abgeschlossen";

bool logHasMarker(const std::string& log) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(kMarker) != std::string::npos;
}

// Starts the program in the directories below `dir` and waits for its start-up marker.
bool startOnce(const testsupport::TempDir& dir, double& seconds) {
    std::string data = dir.dirWithSlash() + "share/Qel++/";
    std::filesystem::remove(data + "Error.log");
    setenv("XDG_DATA_HOME", (dir.dirWithSlash() + "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.dirWithSlash() + "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.dirWithSlash() + "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::string program = QELPP_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    bool ok = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) return false;
    const auto bound = begin + std::chrono::seconds(20);
    while (!(ok = logHasMarker(data + "Error.log")) && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return ok;
}

enum Start { FirstStart = 0, DefaultDatabaseExists = 1, Restart = 2 };

// One measured start in fresh directories set up for the kind of start.
bool measuredStart(Start kind, double& seconds) {
    testsupport::TempDir dir;
    std::string data = dir.dirWithSlash() + "share/Qel++/";
    std::string run = dir.dirWithSlash() + "run";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    std::string db = dir.file("default.qdb");
    if (kind == DefaultDatabaseExists && testsupport::createScriptDatabase(db) != 0) return false;
    std::ofstream(data + "Qel++.ini", std::ios::binary) << "autoopen\ttrue\r\ndefaultDB\t" << db << "\r\n";
    // A restart finds everything the first start left: settings, reference database, default database.
    if (kind == Restart && !startOnce(dir, seconds)) return false;
    return startOnce(dir, seconds);
}

void BM_ColdStart(benchmark::State& state) {
    for (auto _ : state) {
        double seconds = 0;
        if (!measuredStart(static_cast<Start>(state.range(0)), seconds)) {
            state.SkipWithError("no start-up marker");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ReferenceScriptDatabase(benchmark::State& state) {
    const std::string script(resources::sqlCreationScript());
    testsupport::TempDir dir;
    int n = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        std::string path = dir.file("raw" + std::to_string(++n) + ".qdb");
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("script failed");
        }
        sqlite3_close(db);
    }
}

}  // namespace

// Argument 0: first start, everything is created; 1: the default database exists already;
// 2: a later start in the same directories.
BENCHMARK(BM_ColdStart)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceScriptDatabase)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
