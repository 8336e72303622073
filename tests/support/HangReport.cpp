// Linked into every test program: a program still running some time before ctest's time-out
// ends it prints the test that runs and the stacks of its threads (through gdb, when there is
// one), so that a hang leaves in the log where it waits.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Below the 300 s that ctest gives each entry.
constexpr auto kReportAfter = std::chrono::seconds(240);

std::mutex g_mutex;
std::string g_running = "(none)";

class RunningTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard lock(g_mutex);
        g_running = std::string(info.test_suite_name()) + "." + info.name();
    }
};

void report() {
    std::string running;
    {
        std::lock_guard lock(g_mutex);
        running = g_running;
    }
    std::fprintf(stderr, "\n*** still running after %lld s, in %s; the stacks follow\n",
                 static_cast<long long>(kReportAfter.count()), running.c_str());
    std::fflush(stderr);
    (void)prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string command = "gdb -p " + std::to_string(getpid()) +
                                " -batch -nx -ex 'thread apply all bt 40' 1>&2 2>/dev/null || echo 'no gdb' 1>&2";
    (void)std::system(command.c_str());
}

const bool g_started = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTest);
    std::thread([] {
        std::this_thread::sleep_for(kReportAfter);
        report();
    }).detach();
    return true;
}();

}  // namespace
