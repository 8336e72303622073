/*
 * Checks the parsing of the command line and the rule that an instance id runs only once at a
 * time. The parsing tests mostly feed argument lists to MyCommandLineInfo in this process and
 * compare with tables. The instance tests need real processes, so they start the helper program
 * and read its printed lines. Waiting for "result=0" from the first helper before starting the
 * next keeps them in order, since the helper prints it after setting its activation handler.
 */
#include "services/SingleInstance.h"

#include "ChildProcess.h"
#include "ServicesFixture.h"

using SingleInstanceTest = ServicesTest;
using testsupport::ChildProcess;

TEST(CommandLineTest, InstanceOptionAndFileName) {
    // Some characters are dropped from an id without refusing it: "a-b.c" gives "ab.c", and the
    // two bytes of the umlaut vanish, leaving "z_1". Repeated options add up ("a" and "b" give
    // "ab"), a single leading dash sets no id, and the first of two file names wins.
    struct Case {
        std::vector<std::string> args;
        const char* id;
        const char* file;
    } cases[] = {
        {{"--instanceid=lab2"}, "lab2", ""},
        {{"/-instanceid=lab2"}, "lab2", ""},
        {{"-instanceid=lab2"}, "", ""},
        {{"--instanceid=a-b.c"}, "ab.c", ""},
        {{"--INSTANCEID=x"}, "x", ""},
        {{"--instanceid=a", "--instanceid=b"}, "ab", ""},
        {{"--instanceid"}, "", ""},
        {{"--instanceid=\xc3\xa4z_1"}, "z_1", ""},
        {{"/data/my file.qdb", "--instanceid=q"}, "q", "/data/my file.qdb"},
        {{"a.qdb", "b.qdb"}, "", "a.qdb"},
    };
    for (const auto& c : cases) {
        MyCommandLineInfo info;
        info.parse(c.args);
        EXPECT_EQ(info.getInstanceId(), c.id) << c.args[0];
        EXPECT_EQ(info.getFileName(), c.file) << c.args[0];
    }
}

// The test options take a whole number within their range and nothing else: any other value is
// refused with a message naming the option, and its pace stays 1.
TEST(CommandLineTest, TestPaceOptionsTakeOnlyAWholeNumberWithinTheirRange) {
    // A refused value also takes back a pace set earlier: "20" followed by "x" ends at 1, with
    // only the "x" reported. An option without "=" is reported as if it had an empty value.
    struct Case {
        std::vector<std::string> args;
        std::uint32_t testPace;
        std::uint32_t heldFilePace;
        const char* refused;
    } cases[] = {
        {{}, 1, 1, ""},
        {{"--testpace=20", "--heldfilepace=5"}, 20, 5, ""},
        {{"/-testpace=1000", "--HeldFilePace=20", "lake.qdb"}, 1000, 20, ""},
        {{"--testpace=1", "--heldfilepace=1"}, 1, 1, ""},
        {{"--testpace=20abc"}, 1, 1, "--testpace=20abc refused: a whole number from 1 to 1000 is needed; the pace stays 1"},
        {{"--heldfilepace=21"}, 1, 1, "--heldfilepace=21 refused: a whole number from 1 to 20 is needed; the pace stays 1"},
        {{"--testpace=1001"}, 1, 1, "--testpace=1001 refused"},
        {{"--testpace=0"}, 1, 1, "--testpace=0 refused"},
        {{"--testpace=-5"}, 1, 1, "--testpace=-5 refused"},
        {{"--testpace=+5"}, 1, 1, "--testpace=+5 refused"},
        {{"--testpace= 5"}, 1, 1, "--testpace= 5 refused"},
        {{"--testpace=5 "}, 1, 1, "--testpace=5  refused"},
        {{"--testpace=2.5"}, 1, 1, "--testpace=2.5 refused"},
        {{"--testpace=99999999999999999999"}, 1, 1, "--testpace=99999999999999999999 refused"},
        {{"--testpace="}, 1, 1, "--testpace= refused"},
        {{"--testpace"}, 1, 1, "--testpace= refused"},
        {{"--testpace=20", "--testpace=x"}, 1, 1, "--testpace=x refused"},
    };
    for (const auto& c : cases) {
        // The first row has no arguments, so args[0] can't be used unchecked as in the test above.
        const std::string shown = c.args.empty() ? "" : c.args[0];
        MyCommandLineInfo info;
        info.parse(c.args);
        EXPECT_EQ(info.getTestPace(), c.testPace) << shown;
        EXPECT_EQ(info.getHeldFilePace(), c.heldFilePace) << shown;
        EXPECT_EQ(info.getFileName(), c.args.size() == 3 ? c.args[2] : "") << shown;
        EXPECT_EQ(info.getInstanceId(), "") << shown;
        if (*c.refused == 0) {
            EXPECT_TRUE(info.getRefusedOptions().empty()) << shown;
        } else {
            ASSERT_EQ(info.getRefusedOptions().size(), 1u) << shown;
            // rfind with position 0 matches only at the start, so a row may give just the
            // beginning of the message.
            EXPECT_EQ(info.getRefusedOptions()[0].rfind(c.refused, 0), 0u) << info.getRefusedOptions()[0];
        }
    }
}

// A program started with the former pace variables in its environment runs at pace 1: only its
// command line sets a test pace.
TEST(CommandLineTest, TheEnvironmentSetsNoPace) {
    setenv("QELPP_TEST_PACE", "1000", 1);
    setenv("QELPP_HELD_FILE_PACE", "20", 1);
    // The helper takes over the environment when it starts, so the variables can be removed right
    // after this. The "-" fills the argument count that its main() asks for.
    ChildProcess program({QELPP_SERVICES_HELPER, "paces", "-"});
    unsetenv("QELPP_TEST_PACE");
    unsetenv("QELPP_HELD_FILE_PACE");
    EXPECT_EQ(program.readLine(), "test pace 1, held-file pace 1");
    EXPECT_EQ(program.finish(), 0);
}

TEST(CommandLineTest, MainWindowTitles) {
    EXPECT_TRUE(SingleInstance::isMainWindowTitle("Qel++"));
    EXPECT_TRUE(SingleInstance::isMainWindowTitle("Qel++ - lake.qdb"));
    EXPECT_FALSE(SingleInstance::isMainWindowTitle("Qel++ starting"));
    EXPECT_FALSE(SingleInstance::isMainWindowTitle("My Qel++ - a.qdb"));
}

TEST_F(SingleInstanceTest, SecondStartOfTheSameInstanceIsRefused) {
    ChildProcess first({QELPP_SERVICES_HELPER, "instance", "t1"});
    ASSERT_EQ(first.readLine(), "result=0");
    ChildProcess other({QELPP_SERVICES_HELPER, "instance", "t2"});
    EXPECT_EQ(other.readLine(), "result=0");
    ChildProcess second({QELPP_SERVICES_HELPER, "instance", "t1"});
    // The first helper runs without "show", so its handler prints "activated" and returns false;
    // the second start then reports 2 and adds the message.
    EXPECT_EQ(second.readLine(), "result=2");
    EXPECT_EQ(second.readLine(), "Error: another instance of Qel++ is running in the background.");
    EXPECT_EQ(first.readLine(), "activated");
    // The first has to end before the third starts, or "t1" would still be taken.
    EXPECT_EQ(first.finish(), 0);
    // After the first has ended, the instance starts again.
    ChildProcess third({QELPP_SERVICES_HELPER, "instance", "t1"});
    EXPECT_EQ(third.readLine(), "result=0");
}

TEST_F(SingleInstanceTest, RunningInstanceWithItsWindowIsBroughtForward) {
    ChildProcess first({QELPP_SERVICES_HELPER, "instance", "t3", "show"});
    ASSERT_EQ(first.readLine(), "result=0");
    ChildProcess second({QELPP_SERVICES_HELPER, "instance", "t3"});
    EXPECT_EQ(second.readLine(), "result=1");
    EXPECT_EQ(second.finish(), 1);
}
