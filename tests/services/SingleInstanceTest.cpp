#include "services/SingleInstance.h"

#include "ChildProcess.h"
#include "ServicesFixture.h"

using SingleInstanceTest = ServicesTest;
using testsupport::ChildProcess;

TEST(CommandLineTest, InstanceOptionAndFileName) {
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
    EXPECT_EQ(second.readLine(), "result=2");
    EXPECT_EQ(second.readLine(), "Error: another instance of Qel++ is running in the background.");
    EXPECT_EQ(first.readLine(), "activated");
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
