/*
 * Tests the connection wrappers and the texts of the connection state. RS485Connection and
 * CLoggedConnection wrap another connection and, built with true, own it; calls pass inwards, and
 * deleting the outermost takes the chain down. The log tests replace the logger's settings,
 * capture standard output and count the texts found there. Logger and language formatter are
 * shared by the whole process, so TearDown resets both.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "DBCommon/Logger.h"
#include "FakeConnection.h"
#include "comm/ConnectionDecorators.h"
#include "comm/ConnectionState.h"
#include "services/ZynLanguageFormatter.h"
#include "support/CaptureStdout.h"

using testsupport::FakeConnection;

namespace {

class LoggingTest : public ::testing::Test {
protected:
    // The old logger is destroyed first, so that the next use builds one from the new settings.
    // "CON;ERR" is cut into two modules; the second ends at the string's end, 7, and start = 8
    // then stops the loop.
    void enable(const char* modules) {
        LoggerInterface::destroyInstance();
        std::string m = modules;
        // m is captured by value, because the source can be called after enable has returned.
        LoggerInterface::setSettingsSource([m] {
            LoggerSettings s;
            s.size = Variant(0);
            for (std::size_t start = 0; start <= m.size();) {
                auto semi = m.find(';', start);
                if (semi == std::string::npos) semi = m.size();
                s.modules.emplace_back(m.substr(start, semi - start));
                start = semi + 1;
            }
            return s;
        });
    }
    void TearDown() override {
        LoggerInterface::destroyInstance();
        LoggerInterface::setSettingsSource(nullptr);
        ZynLanguageFormatter::destroyInstance();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
};

TEST(RS485Test, PrefixAndCounts) {
    auto* inner = new FakeConnection;
    {
        RS485Connection rs(inner, true);
        EXPECT_EQ(rs.write("000\r", 4, 0), 4);
        EXPECT_EQ(inner->written, "000\r");
        // From here on five carriage returns go out before the data. The result leaves them out: 9
        // written less 5 gives 4, and a failed write, 0 less 5, gives -5.
        rs.setAddress('\r', 5);
        inner->written.clear();
        EXPECT_EQ(rs.write("000\r", 4, 0), 4);
        EXPECT_EQ(inner->written, "\r\r\r\r\r000\r");
        inner->failWrites = true;
        EXPECT_EQ(rs.write("000\r", 4, 0), -5);
        EXPECT_EQ(rs.write(nullptr, 4, 0), 0);
        rs.setAddress('\r', 0);
        EXPECT_EQ(rs.write("000\r", 4, 0), 0);
        EXPECT_EQ(rs.getSettings().name, "FAKE");
        inner->chunks = {"abc"};
        char buf[8];
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(rs.read(buf, 8, 0), 3);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3));
    }
    // Without an inner connection the calls still return: open gives false, read gives 0, and the
    // settings report 9600.
    RS485Connection none(nullptr, true);
    EXPECT_FALSE(none.open("name:x;baudrate:1"));
    EXPECT_EQ(none.getSettings().baudrate, 9600);
    char buf[4];
    EXPECT_EQ(none.read(buf, 4, 0), 0);
}

TEST(RS485Test, DeletingTheOuterConnectionClosesAndDeletesTheChain) {
    struct Probe : FakeConnection {
        explicit Probe(int& closed, int& deleted) : m_closed(closed), m_deleted(deleted) {}
        ~Probe() override { ++m_deleted; }
        void close() override { ++m_closed; }
        int& m_closed;
        int& m_deleted;
    };
    int closed = 0, deleted = 0;
    delete new CLoggedConnection(new RS485Connection(new Probe(closed, deleted), true), true);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(deleted, 1);
}

TEST_F(LoggingTest, LoggedConnectionLogsWholeLines) {
    enable("CON;ERR");
    auto* inner = new FakeConnection;
    CLoggedConnection logged(inner, true);
    testsupport::CaptureStdout cap;
    char buf[64];
    // The first line arrives in two pieces and must be logged once, complete. "A\r\rB\r" brings
    // two lines in one read: A is logged at once, B with the read that follows.
    inner->chunks = {"001 12", "34\r", "A\r\rB\r", "X\r\nY\r"};
    for (int i = 0; i < 4; ++i) logged.read(buf, sizeof buf, 0);
    logged.write("000\r", 4, 0);
    std::string out = cap.text();
    EXPECT_EQ(count(out, "Fkt: CLoggedConnection::logReceived\tMsg: 001 1234"), 1);
    EXPECT_EQ(count(out, "Msg: A\n"), 1);
    EXPECT_EQ(count(out, "Msg: B\n"), 1);  // logged with the next read
    EXPECT_EQ(count(out, "Msg: X\n"), 1);
    EXPECT_EQ(count(out, "Fkt: CLoggedConnection::logSent\tMsg: 000"), 1);

    // With CON off, Q is dropped rather than kept back: it must not turn up when logging is on
    // again and R arrives.
    enable("ERR");
    testsupport::CaptureStdout quiet;
    inner->chunks = {"Q\r"};
    logged.read(buf, sizeof buf, 0);
    enable("CON;ERR");
    inner->chunks = {"R\r"};
    logged.read(buf, sizeof buf, 0);
    out = quiet.text();
    EXPECT_EQ(count(out, "Msg: Q"), 0);
    EXPECT_EQ(count(out, "Msg: R"), 1);
}

TEST_F(LoggingTest, ConnectionStateTexts) {
    enable("WARN;ERR");
    CConnectionState s;
    EXPECT_EQ(s.getState(), 0);
    struct Case {
        int state;
        const char* english;
        const char* german;
    } cases[] = {
        {0, "Status: unconnected", "Status: unverbunden"},
        {1, "Status: searching for device", "Status: Gerät suchen"},
        {2, "Status: connected", "Status: verbunden"},
        {3, "Status: unknown device", "Status: unbekanntes Gerät"},
        {4, "Status: unconnected", "Status: unverbunden"},
        {-1, "Status: unknown", "Status: unbekannt"},
    };
    testsupport::CaptureStdout cap;
    for (const auto& c : cases) {
        // The state is set once and its text asked for twice, so the language active at the time
        // of the call decides.
        s.setState(c.state);
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        EXPECT_EQ(s.getConStateDesc(), c.english);
        ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
        EXPECT_EQ(s.getConStateDesc(), c.german);
    }
    // Only -1 counts as unknown, and it is asked for in two languages, hence two warnings.
    EXPECT_EQ(count(cap.text(), "Fkt: CConnectionState::getConStateDesc\tMsg: unbekannter Status"), 2);
}

}  // namespace
