#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "model/ZynImportModel.h"

extern char** environ;

namespace {

// Starts a helper program with its standard input and output on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int in = -1;
    std::string buffer;

    Child(const std::vector<std::string>& args) {
        int fds[2], input[2];
        if (pipe(fds) != 0) return;
        if (pipe(input) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        close(input[0]);
        out = fds[0];
        in = input[1];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (in >= 0) close(in);
    }
    // One byte on its standard input.
    bool tell() { return write(in, "g", 1) == 1; }
    // Its exit code once it ends (bounded by the caller's test time-out), -1 when it did not exit.
    int exitCode() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits (bounded) for a line holding `text`.
    bool waitFor(const std::string& text, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (buffer.find(text + "\n") == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }
    int killHard() {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

class KillTest : public modeltest::ModelTest {};

TEST_F(KillTest, ImportKilledHalfwayLeavesNoneOfItsRows) {
    const std::string path = newDatabase();
    {
        // Data committed before the import must stay.
        CZynImportModel m;
        ASSERT_TRUE(m.connect(path));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-0"));
        ASSERT_EQ(m.addMeasurement("KV-0", 45000.5, 999999.0, true), 1);
        m.commit();
    }
    ASSERT_EQ(SQLiteDBConnection::cachedUseCount(path), 0u);  // nothing of the file is open across the spawn

    Child child({QELPP_MODEL_IMPORT_CHILD, path, dataDir, "1000"});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.waitFor("halfway", 60000)) << child.buffer;
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));  // the import has written into the file
    int status = child.killHard();
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(scalar(path, "select integrity_check from pragma_integrity_check"), "ok");
    EXPECT_EQ(count(path, "select * from T_Unit where Name = 'KV-1'"), 0);
    EXPECT_EQ(count(path, "select * from T_Measurement"), 1);
    EXPECT_EQ(count(path, "select * from T_RawData_KV"), 0);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));

    // The file takes the next import.
    CZynImportModel again;
    ASSERT_TRUE(again.connect(path));
    ASSERT_TRUE(again.begin());
    ASSERT_TRUE(again.ensureUnit("kv", "KV-1"));
    EXPECT_EQ(again.addMeasurement("KV-1", 45100.0, 999999.0, true), 1);
    again.commit();
    EXPECT_EQ(count(path, "select * from T_Measurement"), 2);
}

// Two programs started at the same moment on one new database: both make it when they find it
// missing and both store their first import, whose unit and parameter set are the same. One
// of them finds the file, the unit's row and the set the other made, and takes them. Run many
// times, so that the two meet at every step.
TEST_F(KillTest, TwoProgramsStartingOnOneNewDatabaseBothStoreTheirFirstImport) {
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = tmp.file("new" + std::to_string(round) + ".qdb");
        std::vector<std::unique_ptr<Child>> programs;
        for (int p = 0; p < 2; ++p) {
            const std::string data = tmp.dirWithSlash() + "program" + std::to_string(p) + "/";
            std::filesystem::create_directories(data);
            programs.push_back(std::make_unique<Child>(std::vector<std::string>{
                QELPP_MODEL_START_CHILD, path, data, "KV-17-09", std::to_string(45100.0 + p)}));
            ASSERT_GT(programs.back()->pid, 0);
            ASSERT_TRUE(programs.back()->waitFor("ready", 60000));
        }
        // Both find the file missing at the same moment, then both begin their import at once.
        for (auto& program : programs) ASSERT_TRUE(program->tell());
        for (auto& program : programs) ASSERT_TRUE(program->waitFor("opened", 60000)) << program->buffer;
        for (auto& program : programs) ASSERT_TRUE(program->tell());
        for (auto& program : programs) {
            const int code = program->exitCode();
            program->waitFor("done", 1000);
            EXPECT_EQ(code, 0) << program->buffer;
        }
        EXPECT_EQ(count(path, "select * from T_Unit where Name = 'KV-17-09'"), 1);
        EXPECT_EQ(count(path, "select * from T_ParameterSet"), 1);
        EXPECT_EQ(count(path, "select * from T_Measurement"), 2);
    }
}

}  // namespace
