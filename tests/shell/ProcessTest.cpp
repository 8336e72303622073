// The program as separate processes: one instance per instance id.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ShellFixture.h"
#include "support/RunProcess.h"

namespace {

// The program started in the background with the test's environment.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) : m_args{std::string(QELPP_PROGRAM)} {
        for (const auto& a : args) m_args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : m_args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (running()) kill(m_pid, SIGKILL);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    bool running() const {
        return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
    }

private:
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
};

bool logShows(const std::string& log, const std::string& text) {
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

}  // namespace

TEST_F(ShellTest, SecondStartBringsTheFirstForwardAndEndsAnotherIdRunsBeside) {
    const std::string marker = "Programmstart abgeschlossen";
    Program first({});
    ASSERT_TRUE(waitFor([&] { return logShows(dataDir + "Error.log", marker); }, 20000));

    testsupport::ProcessResult second = testsupport::runProcess({QELPP_PROGRAM});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err.find("another instance"), std::string::npos);
    EXPECT_TRUE(first.running());

    std::string otherData = tmp.dirWithSlash() + "share/Qel++b/";
    Program other({"--instanceid=b"});
    EXPECT_TRUE(waitFor([&] { return logShows(otherData + "Error.log", marker); }, 20000));
    EXPECT_TRUE(other.running());
    EXPECT_TRUE(first.running());
}
