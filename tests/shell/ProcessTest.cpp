// The program as separate processes: one instance per instance id.

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "ShellFixture.h"
#include "model/RefusedResults.h"
#include "services/ZynDeviceSetting.h"
#include "support/FileDigest.h"
#include "support/RunProcess.h"

namespace {

// The program started in the background with the test's environment and `variables` added to
// it (and a limit of the size of the files it writes, in bytes, when one is given).
class Program {
public:
    explicit Program(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0,
                     const std::vector<std::string>& variables = {})
        : m_args{std::string(QELPP_PROGRAM)}, m_variables(variables) {
        for (const auto& a : args) m_args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : m_args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** v = environ; *v; ++v) m_variables.emplace_back(*v);
        std::vector<char*> envp;
        for (auto& v : m_variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        if (fileSizeLimit != 0) {
            m_pid = fork();
            if (m_pid == 0) {
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 2);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                setrlimit(RLIMIT_FSIZE, &limit);
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            }
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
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
    std::vector<std::string> m_variables;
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

// A look at what the program does (its whole log read, its database opened) every 10 ms, the
// events of this process run between them: on a busy machine the looks take no core from it.
bool waitForProgram(const std::function<bool()>& condition) {
    return testsupport::spinUntil(condition, testsupport::kEventBoundMs,
                                  [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

// Another program holding a database file.
class Holder {
public:
    explicit Holder(const std::string& db) {
        if (sqlite3_open(db.c_str(), &m_db) == SQLITE_OK) held = sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Holder() { release(); }
    void release() {
        if (!m_db) return;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    bool held = false;

private:
    sqlite3* m_db = nullptr;
};

}  // namespace

TEST_F(ShellTest, SecondStartBringsTheFirstForwardAndEndsAnotherIdRunsBeside) {
    const std::string marker = "Programmstart abgeschlossen";
    Program first({});
    ASSERT_TRUE(waitForProgram([&] { return logShows(dataDir + "Error.log", marker); }));

    testsupport::ProcessResult second = testsupport::runProcess({QELPP_PROGRAM});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err.find("another instance"), std::string::npos);
    EXPECT_TRUE(first.running());

    std::string otherData = tmp.dirWithSlash() + "share/Qel++b/";
    Program other({"--instanceid=b"});
    EXPECT_TRUE(waitForProgram([&] { return logShows(otherData + "Error.log", marker); }));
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
        ASSERT_TRUE(waitForProgram([&] { return logShows(log, "Programmstart abgeschlossen"); }));
        program.signal(number);
        ASSERT_TRUE(waitForProgram([&] { return !program.running(); }));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(logShows(log, "signal " + std::to_string(number) + " received, the program ends"));
    }
}

// The test paces come from the command line only, never from the environment; the log names
// each that is not 1 at the start, and refuses a value that is not a whole number within its
// range (that pace stays 1).
TEST_F(ShellTest, TheTestPacesComeFromTheCommandLineAndTheLogNamesThem) {
    const std::string log = dataDir + "Error.log";
    const std::vector<std::string> environment{"QELPP_TEST_PACE=1000", "QELPP_HELD_FILE_PACE=20"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {{"--testpace=20", "--heldfilepace=5"},
         {"test pace 20: the simulated probe and the automatic start's countdown run that many times as fast",
          "held-file pace 5: the waits for a database file another program holds run that many times shorter"},
         {"refused"}},
        {{"--testpace=20abc"},
         {"--testpace=20abc refused: a whole number from 1 to 1000 is needed; the pace stays 1"},
         {"test pace ", "held-file pace "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::filesystem::remove(log);
        Program program(c.args, 0, environment);
        ASSERT_TRUE(waitForProgram([&] { return logShows(log, "Programmstart abgeschlossen"); })) << fileText(log);
        for (const std::string& line : c.shown) EXPECT_TRUE(logShows(log, line)) << fileText(log);
        for (const std::string& text : c.absent) EXPECT_FALSE(logShows(log, text)) << fileText(log);
        program.signal(SIGTERM);
        ASSERT_TRUE(waitForProgram([&] { return !program.running(); }));
    }
}

// The program measuring with the simulated probe (started by the automatic start; both at twenty
// times their pace) into a database that another program then holds: results wait for it.
class MeasuringProgramTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        db = tmp.file("lake.qdb");
        ASSERT_TRUE(testsupport::copyTemplateDatabase(db));
        // The log also gets the lines the probe sends ("CON").
        writeIni({{"unittype", "kv"}, {"autoopen", "true"}, {"defaultDB", db}, {"autostart", "true"},
                  {"loggermodulsUsed", "STD;ERR;WARN;CON"}});
        ZynDeviceSetting kv(dataDir + "kv.xml", nullptr);
        kv.setSingleParameter("COM", Variant(std::string("DEMO")));
        ASSERT_TRUE(kv.save());
        log = dataDir + "Error.log";
    }
    // The program measuring (and the file-size limit it gets, when one is given; its waits for
    // the held file shortened, when a test does not wait within them).
    std::unique_ptr<Program> startMeasuring(rlim_t fileSizeLimit = 0, bool shortHeldFileWaits = false) {
        std::vector<std::string> args{"--testpace=20"};
        if (shortHeldFileWaits) args.push_back("--heldfilepace=5");
        return std::make_unique<Program>(args, fileSizeLimit);
    }
    // Lets the program store a few results, then holds the file until three result lines came
    // from the probe after the hold (the log shows each line the probe sends): those wait for it.
    void measureUntilResultsWait(Program& program, std::unique_ptr<Holder>& holder) {
        ASSERT_TRUE(waitForProgram([&] { return logShows(log, "Programmstart abgeschlossen"); })) << fileText(log);
        ASSERT_TRUE(waitForProgram([&] { return measurementsIn(db) >= 2; })) << fileText(log);
        // Taken between two of the program's writes.
        ASSERT_TRUE(waitForProgram([&] {
            holder = std::make_unique<Holder>(db);
            return holder->held;
        }));
        const std::size_t from = fileText(log).size();
        ASSERT_TRUE(waitForProgram([&] { return resultLinesFrom(fileText(log), from) >= 3; })) << fileText(log);
        ASSERT_TRUE(program.running());
    }
    // The probe's result lines in the log from `from` on.
    static int resultLinesFrom(const std::string& text, std::size_t from) {
        int lines = 0;
        for (std::size_t at = text.find("Msg: 555 C1 ", from); at != std::string::npos; at = text.find("Msg: 555 C1 ", at + 1))
            ++lines;
        return lines;
    }
    std::string db;
    std::string log;
};

// A signal's end gives the waiting results their last try: the file freed within it, they are
// stored and nothing is set aside.
TEST_F(MeasuringProgramTest, AnEndSignalGivesTheWaitingResultsTheirLastTry) {
    std::unique_ptr<Program> measuring = startMeasuring();
    Program& program = *measuring;
    std::unique_ptr<Holder> holder;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(program, holder));
    program.signal(SIGTERM);
    ASSERT_TRUE(waitForProgram([&] { return logShows(log, "signal 15 received"); }));
    holder->release();
    ASSERT_TRUE(waitForProgram([&] { return !program.running(); }));
    EXPECT_EQ(program.exitCode(), 0);
    const std::string text = fileText(log);
    const std::string freed = "database free again, results stored since it was busy: ";
    const std::size_t at = text.rfind(freed);
    ASSERT_NE(at, std::string::npos) << text;
    // How many waited depends on the probe's pace under load; every one of them is stored.
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_GE(std::stoi(line.substr(freed.size())), 1) << line;
    EXPECT_TRUE(line.ends_with(", waiting: 0")) << line;
    EXPECT_FALSE(std::filesystem::exists(db + ".refused.txt"));
}

// A second end signal once the first is taken, while the file stays held: it cuts the last try
// short, never the set-aside: every result that waited is in the refused-lines file, whole, and
// the log counts what was written.
TEST_F(MeasuringProgramTest, ASecondEndSignalCutsTheLastTryShortButEveryWaitingResultIsKept) {
    std::unique_ptr<Program> measuring = startMeasuring();
    Program& program = *measuring;
    std::unique_ptr<Holder> holder;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(program, holder));
    program.signal(SIGTERM);
    ASSERT_TRUE(waitForProgram([&] { return logShows(log, "signal 15 received"); }));
    program.signal(SIGTERM);
    ASSERT_TRUE(waitForProgram([&] { return !program.running(); }));
    EXPECT_EQ(program.exitCode(), 0);
    holder->release();
    const std::string text = fileText(log);
    const std::string file = db + ".refused.txt";
    const std::string counted = " results not stored (its database was held by another program when the program ended), written to " + file;
    const std::size_t at = text.find(counted);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t lineStart = text.rfind("Msg: ", at);
    ASSERT_NE(lineStart, std::string::npos);
    const int written = std::stoi(text.substr(lineStart + 5));
    EXPECT_GE(written, 3) << text;
    const std::vector<RefusedResults::Record> kept = RefusedResults::read(file);
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(written));
    for (const RefusedResults::Record& r : kept) {
        EXPECT_EQ(r.family, "probe");
        EXPECT_EQ(r.result.rfind("555 ", 0), 0u) << r.result;
        EXPECT_FALSE(RefusedResults::timeText(r.time).empty());
    }
    EXPECT_EQ(fileText(file).back(), '\n');
}

// A file-size limit (ulimit -f) does not end the program inside the refused-lines file's write:
// the write fails as on a full disk, the file stays as it was, the log holds the results, and
// the exit code says that only the log holds them.
TEST_F(MeasuringProgramTest, AFileSizeLimitFailsTheSetAsideWithoutEndingTheProgramAndTheExitCodeTellsIt) {
    const std::string file = db + ".refused.txt";
    // Kept there earlier: a file larger than the limit the program gets, which leaves its
    // database room to grow.
    const std::uintmax_t limit = std::filesystem::file_size(db) + (4u << 20);
    {
        std::ofstream out(file, std::ios::binary);
        const std::string line(99, 'e');
        for (std::uintmax_t size = 0; size < limit + (4u << 20); size += 100) out << line << '\n';
    }
    const testsupport::Digest before = testsupport::fileDigest(file);
    ASSERT_LT(limit, before.size);
    std::unique_ptr<Program> measuring = startMeasuring(limit, true);
    Program& program = *measuring;
    std::unique_ptr<Holder> holder;
    ASSERT_NO_FATAL_FAILURE(measureUntilResultsWait(program, holder));
    program.signal(SIGTERM);
    ASSERT_TRUE(waitForProgram([&] { return !program.running(); }));
    EXPECT_EQ(program.exitCode(), 3);
    holder->release();
    EXPECT_EQ(testsupport::fileDigest(file), before);
    const std::string text = fileText(log);
    EXPECT_NE(text.find("results cannot be written to " + file + " (" + file + ": File too large)"), std::string::npos)
        << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
}
