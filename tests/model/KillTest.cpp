#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "ModelTestSupport.h"
#include "model/ZynImportModel.h"

extern char** environ;

namespace {

// Starts the import helper with its standard output on a pipe.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;

    Child(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fds[0];
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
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

}  // namespace
