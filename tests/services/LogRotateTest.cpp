/*
 * Drives the log rotation with a clock set by the tests and checks which files it leaves behind. A
 * rotation sends the process's standard output to a fresh log file and moves the older logs up by
 * one generation, so text printed afterwards lands in the new file. The clock is a global variable
 * read through a function pointer, and a test moves time on by adding seconds to it.
 */
#include "services/ZynLogRotate.h"

#include <unistd.h>

#include <filesystem>

#include "ServicesFixture.h"
#include "support/CaptureStdout.h"

namespace {

std::time_t g_now = 0;
std::time_t fakeClock() { return g_now; }

// Each test keeps the process's standard output and puts it back afterwards.
class LogRotateTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Text still buffered must go to the old output before a test redirects it.
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        // This is 10 March 2024, 12:00 local time: years count from 1900 and months from 0. With
        // tm_isdst at -1, mktime finds out itself whether summer time applies.
        std::tm noon{};
        noon.tm_year = 124;
        noon.tm_mon = 2;
        noon.tm_mday = 10;
        noon.tm_hour = 12;
        noon.tm_isdst = -1;
        g_now = std::mktime(&noon);
        log = dataDir + "Error.log";
    }
    void TearDown() override {
        // The flush comes before dup2, or the rest of the test's text would end up in the restored
        // output.
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        ServicesTest::TearDown();
    }
    void say(const char* text) {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
    int saved = -1;
    std::string log;
};

TEST_F(LogRotateTest, ForcedStepShiftsTenGenerations) {
    CZynLogRotate r(log, &fakeClock);
    put(log, "current");
    for (int n = 1; n <= 10; ++n) put(r.generationPath(n), "gen" + std::to_string(n));
    ASSERT_TRUE(r.rotate(true));
    say("new text");
    EXPECT_EQ(bytesOf(log), "new text");
    EXPECT_EQ(bytesOf(dataDir + "Error.log.001"), "current");
    // Each file moves up by one, so gen9 ends as number 10 and the old gen10 is dropped.
    for (int n = 2; n <= 10; ++n) EXPECT_EQ(bytesOf(r.generationPath(n)), "gen" + std::to_string(n - 1));
    EXPECT_FALSE(exists(r.generationPath(11)));
    EXPECT_FALSE(exists(log + ".new"));
}

TEST_F(LogRotateTest, FirstStepWithoutFilesAndOncePerDay) {
    CZynLogRotate r(log, &fakeClock);
    ASSERT_TRUE(r.rotate(true));
    EXPECT_EQ(bytesOf(log), "");
    EXPECT_FALSE(exists(r.generationPath(1)));
    say("day one");
    // The forced step counts as the rotation of this day.
    EXPECT_FALSE(r.rotate(false));
    g_now += 6 * 3600;  // 18:00, same day
    EXPECT_FALSE(r.rotate(false));
    // 18:00 plus 8 hours is 02:00 on the next day.
    g_now += 8 * 3600;  // past midnight
    ASSERT_TRUE(r.rotate(false));
    EXPECT_EQ(bytesOf(r.generationPath(1)), "day one");
    EXPECT_FALSE(r.rotate(false));
}

TEST_F(LogRotateTest, WithoutPathNothingRotates) {
    CZynLogRotate none;
    EXPECT_FALSE(none.rotate(true));
    EXPECT_EQ(CZynLogRotate::localDayNumber(g_now), 45361);  // 2024-03-10
}

TEST_F(LogRotateTest, AFailedRedirectIsLoggedAndTheCurrentLogStays) {
    CZynLogRotate r(log, &fakeClock);
    ASSERT_TRUE(r.rotate(true));
    say("kept");
    // A folder with content stands where the new log should be created.
    std::filesystem::create_directories(log + ".new/x");  // the new log cannot be opened
    EXPECT_FALSE(r.rotate(true));
    say(" and more");
    EXPECT_NE(bytesOf(log).find("kept"), std::string::npos);
    EXPECT_NE(bytesOf(log).find(" and more"), std::string::npos);
    EXPECT_NE(bytesOf(log).find("Error in the logging system. No error will be traced"), std::string::npos);
    // No generation was shifted, so the failed step left the current log in its place.
    EXPECT_FALSE(exists(r.generationPath(1)));
}

TEST_F(LogRotateTest, TheByteLimitStartsAgainWithEachFile) {
    CZynLogRotate r(log, &fakeClock);
    ASSERT_TRUE(r.rotate(true));
    LoggerInterface* logger = LoggerInterface::getInstance();
    // One byte above the limit silences the logger; the rotation must set the count back to zero
    // to wake it.
    ZynLogger::setByteCount(ZynLogger::byteLimit + 1);
    EXPECT_FALSE(logger->isActive());
    g_now += 24 * 3600;
    ASSERT_TRUE(r.rotate(false));
    EXPECT_EQ(ZynLogger::byteCount(), 0u);
    EXPECT_TRUE(logger->isActive());
}

}  // namespace
