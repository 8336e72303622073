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
#include <string>
#include <thread>
#include <vector>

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

bool exec(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    bool done = sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    return done;
}

// Runs the measuring program until it ends; its wait status (-1: not started, or killed after
// the bound). `killAtCalculator`: the start of a following calculator it is killed at (0: its
// first commit of results).
int runKilledMeasurement(int killAtCalculator = 0) {
    char* argv[] = {const_cast<char*>(QELPP_KILLED_MEASUREMENT), nullptr};
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) variables.emplace_back(*v);
    if (killAtCalculator > 0) variables.push_back("QELPP_KILL_BETWEEN_CALCULATORS=" + std::to_string(killAtCalculator));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) return -1;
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
    frame->device().setDevicePorts([](bool) { return std::vector<std::string>{}; });
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    EXPECT_EQ(count(db, missing), 0);
    EXPECT_EQ(count(db, results), stored);
}

INSTANTIATE_TEST_SUITE_P(ProbeLabAndOnlineAnalyser, CrashRecoveryTest,
                         ::testing::Values(Family{"kv", "T_RawData_KV", "T_Result_KV"},
                                           Family{"mnd", "T_RawData_MND", "T_Result_MND"},
                                           Family{"yxo", "T_RawData_YXO", "T_Result_YXO"}),
                         [](const ::testing::TestParamInfo<Family>& family) { return std::string(family.param.code); });

namespace {

// Where the probe's program is killed in its second event: as the calculator after the one named
// starts on the event's rows (the first event's three followers started before).
struct KillPoint {
    const char* after;
    int start;
};

std::ostream& operator<<(std::ostream& out, const KillPoint& k) { return out << k.after; }

class ProbeKilledBetweenCalculatorsTest : public ShellTest, public ::testing::WithParamInterface<KillPoint> {};

// The result columns of the Kavrelscope row, but its key.
std::vector<std::string> kvResultColumns(const std::string& db) {
    std::vector<std::string> columns;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, "select name from pragma_table_info('T_Result_KV') where name <> 'ID_Result'", -1,
                               &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(handle);
    return columns;
}

}  // namespace

// A probe measurement killed between two of its calculators leaves no half-written result row:
// the next open finds the measurement without results and calculates it whole, and what the
// open calculates equals what the live run wrote.
TEST_P(ProbeKilledBetweenCalculatorsTest, LeavesNoHalfWrittenResultsAndTheOpenCompletesThemAsTheLiveRun) {
    const KillPoint& k = GetParam();
    const std::string db = tmp.file("probe.qdb");
    ASSERT_TRUE(testsupport::copyTemplateDatabase(db));
    writeIni({{"unittype", "kv"}, {"accesslevel", "expert"}, {"autoopen", "true"}, {"defaultDB", db}});

    const int status = runKilledMeasurement(k.start);
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the measuring program ended with status " << status;
    const std::vector<std::string> columns = kvResultColumns(db);
    ASSERT_FALSE(columns.empty());
    const std::string missing =
        "select * from T_RawData_KV r where not exists (select 1 from T_Result_KV s where s.ID_Measurement = r.ID_Measurement)";
    // The first event's measurements have their results, the killed event's have none at all:
    // every row stored holds what the first holds.
    ASSERT_GT(count(db, "select * from T_Result_KV"), 0);
    EXPECT_GT(count(db, missing), 0);
    const std::string first = "(select * from T_Result_KV order by ID_Measurement limit 1)";
    for (const std::string& column : columns) {
        EXPECT_EQ(count(db, "select 1 from T_Result_KV r, " + first + " f where (r." + column + " is null) <> (f." + column +
                                " is null)"),
                  0)
            << column;
    }
    EXPECT_EQ(count(db, "select integrity_check from pragma_integrity_check where integrity_check <> 'ok'"), 0);

    // The live results are kept aside and taken away: the open calculates the first event again,
    // with the killed one.
    ASSERT_TRUE(exec(db, "create table live as select * from T_Result_KV; delete from T_Result_KV"));
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    frame->device().setDevicePorts([](bool) { return std::vector<std::string>{}; });
    ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() != nullptr; }));
    EXPECT_EQ(count(db, missing), 0);
    EXPECT_EQ(count(db, "select * from T_Result_KV"), count(db, "select * from T_RawData_KV"));
    for (const std::string& column : columns) {
        if (column == "ID_Measurement") continue;
        // As the live run wrote them.
        EXPECT_EQ(count(db, "select 1 from T_Result_KV r join live l on l.ID_Measurement = r.ID_Measurement where r." +
                                column + " is not l." + column),
                  0)
            << column;
        // The killed event's measurements have every value the live run gave the others.
        EXPECT_EQ(count(db, "select 1 from T_Result_KV r, (select * from live limit 1) l where (r." + column +
                                " is null) <> (l." + column + " is null)"),
                  0)
            << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, ProbeKilledBetweenCalculatorsTest,
                         ::testing::Values(KillPoint{"transmission", 4}, KillPoint{"depth", 5},
                                           KillPoint{"concentrations", 6}),
                         [](const ::testing::TestParamInfo<KillPoint>& k) { return std::string(k.param.after); });
