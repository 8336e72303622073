/*
 * Checks how the logger is built from its settings and what it writes to standard output. The
 * instance, the settings source, the byte count and the time cache are static and outlive a test,
 * so a test first destroys the instance, then sets a source, and the next getInstance() builds a
 * logger from it. Output is captured and compared as text. Lines can wait in a buffer, so a test
 * that needs them all destroys the instance before it reads the capture.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"

namespace {

// Each test builds the logger from its own settings and leaves the defaults behind.
class LoggerTest : public ::testing::Test {
protected:
    void useSettings(Variant size, const std::string& modules) {
        // An existing instance would keep its old settings, so it has to go before the new source
        // can take effect. The lambda copies both values because it is called after this function
        // has returned.
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource([size, modules] {
            return LoggerSettings{size, splitToVariants(modules, ';')};
        });
    }
    void TearDown() override {
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
        ZynLogger::resetTimeCache();
    }
};

TEST_F(LoggerTest, DefaultsEnableStdErrWarn) {
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource(nullptr);
    auto* log = dynamic_cast<ZynLogger*>(LoggerInterface::getInstance());
    ASSERT_NE(log, nullptr);
    // 11 is 8 + 2 + 1: STD, WARN and ERR.
    EXPECT_EQ(log->getModuleMask(), 11u);
    EXPECT_FALSE(log->isEnabled(LoggerInterface::DBG));
    EXPECT_TRUE(log->isEnabled(LoggerInterface::ERR));
}

TEST_F(LoggerTest, LineLayout) {
    useSettings(Variant(1), "ERR");
    LoggerInterface* log = LoggerInterface::getInstance();
    testsupport::CaptureStdout cap;
    // The path mixes both kinds of separator; only the part after the last one is printed.
    log->log("C:\\src\\db/Conn.cpp", 77, LoggerInterface::ERR, "A::b", "first\nsecond");
    log->log("bare.cpp", 1, LoggerInterface::ERR, "C::d", "x");
    std::string out = cap.text();
    std::regex line(
        "\nTime: \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\tModul: ERR\tFile: Conn.cpp\tLine: 77\tFkt: A::b\tMsg: first\n  second"
        "\nTime: \\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\tModul: ERR\tFile: bare.cpp\tLine: 1\tFkt: C::d\tMsg: x");
    // The whole capture must match. Each entry starts with a line break and none follows the last,
    // and the second line of a message is indented by two spaces.
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(LoggerTest, ModuleListParsing) {
    // The mask is the or of the module bits, so a repeated name counts once. A blank before a name
    // is ignored: "STD; ERR" gives 8 + 1 = 9. RS232, DB and CON give 32 + 16 + 64 = 112.
    struct Case { const char* modules; std::uint32_t mask; } cases[] = {
        {"ERR;ERR", 1}, {"STD; ERR", 9}, {"RS232;DB;CON", 112}, {"", 0},
    };
    for (auto c : cases) {
        useSettings(Variant(1), c.modules);
        auto* log = dynamic_cast<ZynLogger*>(LoggerInterface::getInstance());
        ASSERT_NE(log, nullptr) << c.modules;
        EXPECT_EQ(log->getModuleMask(), c.mask) << c.modules;
    }
}

TEST_F(LoggerTest, UnknownModuleLeavesTheFallbackInService) {
    // The trailing semicolon leaves a third, empty name, which is refused.
    useSettings(Variant(1), "STD;ERR;");
    testsupport::CaptureStdout cap;
    try {
        LoggerInterface::getInstance();
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "unbekanntes LoggerModul:");
    }
    // After the failed build the next call does not throw again but returns a fallback, which has
    // every tested module enabled, even DBG, and stays the same object.
    LoggerInterface* fallback = LoggerInterface::getInstance();
    EXPECT_NE(dynamic_cast<ZynLoggerNoInitStdOut*>(fallback), nullptr);
    EXPECT_TRUE(fallback->isEnabled(LoggerInterface::DBG));
    EXPECT_EQ(fallback, LoggerInterface::getInstance());
    std::string out = cap.text();
    EXPECT_NE(out.find("Fkt: LoggerInterface::stringToLogModul\tMsg: unbekanntes LoggerModul:"), std::string::npos);
}

TEST_F(LoggerTest, BuffersByLoggerSize) {
    // The size is accepted as text too: "3" holds back two lines and writes with the third.
    useSettings(Variant("3"), "STD");
    LoggerInterface* log = LoggerInterface::getInstance();
    testsupport::CaptureStdout cap;
    log->log("f", 1, LoggerInterface::STD, "F", "one");
    log->log("f", 2, LoggerInterface::STD, "F", "two");
    EXPECT_EQ(ZynLogger::byteCount(), 0u);
    log->log("f", 3, LoggerInterface::STD, "F", "three");
    EXPECT_GT(ZynLogger::byteCount(), 0u);
    log->log("f", 4, LoggerInterface::STD, "F", "four");
    LoggerInterface::destroyInstance();  // writes the pending line
    std::string out = cap.text();
    EXPECT_NE(out.find("Msg: four"), std::string::npos);
    EXPECT_NE(out.find("Msg: three"), std::string::npos);
}

TEST_F(LoggerTest, NonNumericSizeWritesAtOnce) {
    useSettings(Variant("lots"), "STD");
    LoggerInterface* log = LoggerInterface::getInstance();
    testsupport::CaptureStdout cap;
    log->log("f", 1, LoggerInterface::STD, "F", "now");
    EXPECT_GT(ZynLogger::byteCount(), 0u);
}

TEST_F(LoggerTest, StopsAfterTheByteLimit) {
    useSettings(Variant(1), "STD;ERR");
    LoggerInterface* log = LoggerInterface::getInstance();
    // Five bytes are left, so the next line crosses the limit. After that setEnabled(true) does
    // not bring the logger back.
    ZynLogger::setByteCount(ZynLogger::byteLimit - 5);
    testsupport::CaptureStdout cap;
    log->log("f", 1, LoggerInterface::STD, "F", "pushes it over the limit");
    EXPECT_FALSE(log->isActive());
    EXPECT_FALSE(log->isEnabled(LoggerInterface::ERR));
    log->setEnabled(true);
    EXPECT_FALSE(log->isEnabled(LoggerInterface::ERR));
}

TEST_F(LoggerTest, SetEnabledSwitchesAround) {
    useSettings(Variant(1), "STD");
    LoggerInterface* log = LoggerInterface::getInstance();
    log->setEnabled(false);
    EXPECT_FALSE(log->isEnabled(LoggerInterface::STD));
    log->setEnabled(true);
    EXPECT_TRUE(log->isEnabled(LoggerInterface::STD));
}

TEST_F(LoggerTest, MillisecondRule) {
    // The calls below depend on one another through the static cache, so it is emptied first and
    // their order matters. 990 and 10 come back unchanged; 20 in the same second then gives 9, and
    // so does 30 in the next second.
    ZynLogger::resetTimeCache();
    struct tm t1 {};
    t1.tm_sec = 7;
    struct tm t2 = t1;
    t2.tm_sec = 8;
    EXPECT_EQ(ZynLogger::adjustMilliseconds(990, t1), 990u);
    EXPECT_EQ(ZynLogger::adjustMilliseconds(10, t1), 10u);
    EXPECT_EQ(ZynLogger::adjustMilliseconds(20, t1), 9u);
    EXPECT_EQ(ZynLogger::adjustMilliseconds(30, t2), 9u);
}

TEST_F(LoggerTest, ModuleNames) {
    EXPECT_EQ(LoggerInterface::logModulToString(32), "RS232");
    EXPECT_EQ(LoggerInterface::stringToLogModul("CON"), 64u);
    try {
        // 3 is two module bits together and names no single module.
        LoggerInterface::logModulToString(3);
        FAIL();
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "unbekanntes LoggerModul:3");
    }
    // Names are matched by case: "ERR" is known, "err" is not.
    EXPECT_THROW(LoggerInterface::stringToLogModul("err"), YXOLiteException);
}

TEST_F(LoggerTest, ConcurrentLinesStayWhole) {
    // With size 4 the threads share a buffer that is written many times during the run.
    useSettings(Variant(4), "STD");
    LoggerInterface::getInstance();  // made before the threads log
    testsupport::CaptureStdout cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                ZYN_LOG(LoggerInterface::STD, "T::run", "thread " + std::to_string(t) + " line " + std::to_string(i));
            }
        });
    }
    // All threads must be done before the instance is destroyed, which writes the lines still
    // pending.
    for (auto& th : threads) th.join();
    LoggerInterface::destroyInstance();
    std::string out = cap.text();
    std::size_t lines = 0;
    // The twelve characters are the time, such as 12:34:56:789. Text mixed in from another thread
    // breaks the pattern.
    std::regex whole("Time: [0-9:]{12}\tModul: STD\tFile: LoggerTest.cpp\tLine: \\d+\tFkt: T::run\tMsg: thread \\d line \\d+");
    std::size_t pos = 0;
    // Each entry begins with a line break, so an entry runs from one break to the next, and the
    // last one to the end of the text.
    while ((pos = out.find('\n', pos)) != std::string::npos) {
        std::size_t end = out.find('\n', pos + 1);
        std::string l = out.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
        EXPECT_TRUE(std::regex_match(l, whole)) << l;
        ++lines;
        pos = pos + 1;
    }
    // 4 threads with 500 lines each; a lost line shows here.
    EXPECT_EQ(lines, 2000u);
}

}  // namespace
