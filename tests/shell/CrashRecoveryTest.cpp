// A measurement killed between its two commits: the program, measuring with a family's
// simulated instrument, is killed (SIGKILL, in a process of its own) after the raw data of its
// first measurement were committed and before the calculators committed its results. The next
// start opens the database as its document, and the results are there.

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ShellFixture.h"
#include "shell/MainFrame.h"
#include "support/ScriptDatabase.h"

extern char** environ;

namespace {

struct Family {
    const char* code;
    const char* rawTable;
    const char* resultTable;
};

std::ostream& operator<<(std::ostream& out, const Family& f) { return out << f.code; }

// The rows a query gives, -1 when it cannot run.
int count(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    int n = -1;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, ("select count(*) from (" + sql + ")").c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            n = sqlite3_column_int(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(handle);
    return n;
}

// Runs the measuring program until it ends; its wait status (-1: not started, or killed after
// the bound).
int runKilledMeasurement() {
    char* argv[] = {const_cast<char*>(QELPP_KILLED_MEASUREMENT), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

class CrashRecoveryTest : public ShellTest, public ::testing::WithParamInterface<Family> {};

}  // namespace

TEST_P(CrashRecoveryTest, ResultsLostToAKillAreCalculatedWhenTheDatabaseOpensAgain) {
    const Family& f = GetParam();
    const std::string db = tmp.file("online.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(db));
    writeIni({{"unittype", f.code}, {"accesslevel", "expert"}, {"autoopen", "true"}, {"defaultDB", db}});

    const int status = runKilledMeasurement();
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the measuring program ended with status " << status;
    const std::string raw = std::string("select * from ") + f.rawTable;
    const std::string results = std::string("select * from ") + f.resultTable;
    const std::string missing = raw + " r where not exists (select 1 from " + f.resultTable +
                                " s where s.ID_Measurement = r.ID_Measurement)";
    const int stored = count(db, raw);
    ASSERT_GT(stored, 0);
    ASSERT_EQ(count(db, results), 0);
    EXPECT_EQ(count(db, "select integrity_check from pragma_integrity_check where integrity_check <> 'ok'"), 0);

    // The next start opens the database: its measurements have their results before it shows them.
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    frame->setDevicePorts([](bool) { return std::vector<std::string>{}; });
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }, 15000));
    EXPECT_EQ(count(db, missing), 0);
    EXPECT_EQ(count(db, results), stored);
}

INSTANTIATE_TEST_SUITE_P(ProbeLabAndOnlineAnalyser, CrashRecoveryTest,
                         ::testing::Values(Family{"kv", "T_RawData_KV", "T_Result_KV"},
                                           Family{"mnd", "T_RawData_MND", "T_Result_MND"},
                                           Family{"yxo", "T_RawData_YXO", "T_Result_YXO"}),
                         [](const ::testing::TestParamInfo<Family>& family) { return std::string(family.param.code); });
