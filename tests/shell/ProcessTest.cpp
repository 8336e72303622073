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
        if (running()) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() {
        if (m_pid <= 0 || m_ended) return false;
        m_ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return !m_ended;
    }
    void signal(int number) const { kill(m_pid, number); }
    // The exit code once it ended by itself; -1 when a signal ended it or it still runs.
    int exitCode() const { return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }

private:
    std::vector<std::string> m_args;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool logShows(const std::string& log, const std::string& text) { return fileText(log).find(text) != std::string::npos; }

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

// Ended by a signal (a session's end, kill, Ctrl+C) the program ends as after File > Exit, which
// gives waiting results their last try and sets aside what still waits: it says so in the log
// and returns from its end normally.
TEST_F(ShellTest, ASignalEndsTheProgramAsFileExitDoes) {
    const std::string log = dataDir + "Error.log";
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        std::filesystem::remove(log);
        Program program({});
        ASSERT_TRUE(waitFor([&] { return logShows(log, "Programmstart abgeschlossen"); }, 20000));
        program.signal(number);
        ASSERT_TRUE(waitFor([&] { return !program.running(); }, 30000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(logShows(log, "signal " + std::to_string(number) + " received, the program ends"));
    }
}
