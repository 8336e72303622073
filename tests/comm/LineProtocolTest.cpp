#include <gtest/gtest.h>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "FakeConnection.h"
#include "support/CaptureStdout.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/LineCodec.h"

#include <cstdio>
#include <vector>

using testsupport::FakeConnection;

namespace {

TEST(LineCodecTest, FramesCommands) {
    struct Case {
        const char* command;
        const char* line;
        const char* checksum;
    } cases[] = {
        {"000", "000\r", "P90 "},
        {"134\t1", "134 1\r", nullptr},
        {"134 1\r\n134 2", "134 1\r", nullptr},
        {"\n000", "\r", "P00 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linecodec::frameCommand(c.command), c.line) << c.command;
        if (c.checksum) {
            EXPECT_EQ(linecodec::commandChecksumText(c.command), c.checksum) << c.command;
        }
    }
}

TEST(LineCodecTest, ChecksumFields) {
    using F = linecodec::ChecksumField;
    struct Case {
        const char* line;
        F field;
        const char* payload;
        bool sound;
    } cases[] = {
        {"001 P91", F::Suffix, "001", true},
        {"P91 001", F::Prefix, "001", true},
        {"001 P92", F::Suffix, "001", false},
        {"001", F::None, "001", true},
        {"135 1 702", F::None, "135 1 702", true},
        {"147 3 PAB", F::Suffix, "147 3", false},  // a value that looks like a field is one
        {"P9", F::None, "P9", true},
    };
    for (const auto& c : cases) {
        auto s = linecodec::splitChecksum(c.line);
        EXPECT_EQ(s.field, c.field) << c.line;
        EXPECT_EQ(s.payload, c.payload) << c.line;
        if (c.field != F::None) {
            EXPECT_EQ(linecodec::checksumMatches(s), c.sound) << c.line;
        }
    }
}

TEST(LineCodecTest, NakRuns) {
    for (const char* yes : {"NAKNAK", "AKNAKN", "KNAKNA", "NAKNAKNAKNAKNAK", "xxNAK"})
        EXPECT_TRUE(linecodec::isNakRun(yes)) << yes;
    for (const char* no : {"NAK", "NA", "001", "NAKK"}) EXPECT_FALSE(linecodec::isNakRun(no)) << no;
}

// A line with its checksum field, or with one that does not fit it.
std::string withField(const std::string& line, bool bad = false) {
    char field[8];
    std::snprintf(field, sizeof field, " P%02X", (linecodec::byteSum(line) + (bad ? 1 : 0)) & 0xFF);
    return line + field;
}

// A sound line repeats a damaged one only when it is the same text, or the damaged text differs
// from it in a few bytes and the damaged line's checksum field is that of the sound one.
TEST(LineCodecTest, TellsTheRepeatOfADamagedLineFromAnotherLine) {
    const std::string sent = "555 C1 45000.5 C2 0.950 C3 20.5";
    const std::string field = withField(sent).substr(sent.size());  // " P.."
    struct Case {
        std::string damaged;
        bool repeat;
    } cases[] = {
        {withField(sent, true), true},                        // only the field was hit
        {"555 C1 45000.5 C2 0.9#0 C3 20.5" + field, true},    // a byte changed
        {"555 C1 45000.5 C2 0.90 C3 20.5" + field, true},     // a byte lost
        {"555 C1 45000.5 C2 0.9500 C3 20.5" + field, true},   // a byte added
        {"555 C1 45000.5 C2 0.#5# C3 #0.5" + field, true},    // three bytes
        {"555 C1 45000.5 C2 0.### C3 #0.5" + field, false},   // four bytes
        {"555 C1 45000.5 C2 0.9#0 C3 20.5 P00", false},       // text and field hit
        {withField("555 C1 45000.5 C2 0.951 C3 20.6", true), false},  // another line
    };
    for (const Case& c : cases) EXPECT_EQ(linecodec::isRepeatOf(sent, c.damaged), c.repeat) << c.damaged;
}

TEST(LineCodecTest, TakesLinesFromBytes) {
    struct Case {
        std::string bytes;
        std::string pendingBefore;
        bool complete;
        std::string pendingAfter;
        std::string rest;
    } cases[] = {
        {"001\r\n", "", true, "001\r", ""},
        {"\n\r\x01" "001\r002\r", "", true, "001\r", "002\r"},
        {"00", "", false, "00", ""},
        {"1\r", "00", true, "001\r", ""},
        {"a\tb\x02" "c\r", "", true, "a\tbc\r", ""},  // noise inside a line is dropped
        {"a\tb\x02", "", false, "a\tb", ""},
        // Noise just before a line end never takes the line end with it.
        {"135 1 1023\x01\r\n135 476 0\r\n", "", true, "135 1 1023\r", "135 476 0\r\n"},
        {"\xe4\xfc\r", "", true, "\xe4\xfc\r", ""},     // bytes above 127 are text
    };
    for (const auto& c : cases) {
        std::string buf = c.bytes;
        std::size_t len = buf.size();
        std::string pending = c.pendingBefore;
        EXPECT_EQ(linecodec::takeLine(buf.data(), len, pending), c.complete) << c.bytes;
        EXPECT_EQ(pending, c.pendingAfter) << c.bytes;
        EXPECT_EQ(std::string(buf.data(), len), c.rest) << c.bytes;
    }
}

class ProtocolTest : public ::testing::Test {
protected:
    std::string answer(std::uint32_t budget = 50) {
        std::string a = "<none>";
        remaining = budget;
        protocol.getAnswer(a, remaining);
        return a;
    }
    FakeConnection conn;
    StdAsciiTransportProtocol protocol{&conn};
    std::uint32_t remaining = 0;
};

TEST_F(ProtocolTest, SendsCommandLines) {
    EXPECT_TRUE(protocol.sendCmd("134\t1\r\nrest", 77));
    EXPECT_EQ(conn.written, "134 1\r");
    EXPECT_EQ(conn.lastTimeout, 77);
    EXPECT_EQ(protocol.getLastCommand(), "134\t1\r\nrest");
    conn.failWrites = true;
    EXPECT_FALSE(protocol.sendCmd("000", 0));
    protocol.setConnector(nullptr);
    EXPECT_THROW(protocol.sendCmd("000", 0), YXOLiteException);
}

TEST_F(ProtocolTest, DeliversLinesOneByOne) {
    conn.chunks = {"001\r\n135 1 702\r"};
    EXPECT_EQ(answer(0), "001");
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(answer(0), "135 1 702");
    EXPECT_EQ(answer(0), "<none>");  // time-out leaves the answer alone
    EXPECT_EQ(remaining, 0u);
}

TEST_F(ProtocolTest, CompletesLinesArrivingInPieces) {
    conn.chunks = {"0", "0", "1", "\r"};
    EXPECT_EQ(answer(), "001");
    conn.chunks = {"13"};
    EXPECT_EQ(answer(0), "<none>");
    conn.chunks = {"5 1\r"};  // the begun line is kept across calls
    EXPECT_EQ(answer(0), "135 1");
}

TEST_F(ProtocolTest, WrongChecksumAsksForRepeat) {
    protocol.sendCmd("000", 0);
    conn.written.clear();
    conn.chunks = {"001 P92\r"};
    EXPECT_EQ(answer(), "");
    EXPECT_GE(remaining, 1u);
    EXPECT_EQ(conn.written, "NAKNAKNAKNAKNAK\r");
    conn.chunks = {"P91 001\r"};
    EXPECT_EQ(answer(), "001");
    // The instrument's NAK after that repeats the command, not the NAK.
    conn.written.clear();
    conn.chunks = {"NAKNAK\r"};
    EXPECT_EQ(answer(10), "");
    EXPECT_EQ(conn.written, "000\r");
}

TEST_F(ProtocolTest, NakRunRepeatsTheCommandAtMostTwice) {
    protocol.sendCmd("134 1", 0);
    conn.written.clear();
    conn.chunks = {"NAKNAK\rNAKNAK\rNAKNAK\r"};
    EXPECT_EQ(answer(30), "");  // three runs in one budget, then the time-out
    EXPECT_EQ(conn.written, "134 1\r134 1\r");
    conn.written.clear();
    conn.chunks = {"NAK\rNAKNAK\r"};  // "NAK" alone is an answer and resets the count
    EXPECT_EQ(answer(), "NAK");
    EXPECT_EQ(answer(10), "");
    EXPECT_EQ(conn.written, "134 1\r");
}

// The instrument answers the request for a repeat with a NAK run of its own ("say again"): the
// request goes out again, not the command (which would start anew what it is doing), also after
// newer lines it sent before it took the request. Once the repeat came, or a new command went,
// a NAK run rejects the command again. At most two repetitions in a row, either way.
TEST_F(ProtocolTest, ANakRunAnsweringTheRequestForARepeatAsksAgainNotTheCommand) {
    const std::string damaged = withField("555 C1 45000.5 C2 1", true);
    const std::string newer = "555 C1 45000.6 C2 2";
    const std::string kRequest = "NAKNAKNAKNAKNAK\r";
    protocol.sendCmd("140", 0);
    conn.written.clear();
    conn.chunks = {damaged + "\r" + withField(newer) + "\rNAKNAK\r"};
    EXPECT_EQ(answer(), "");
    EXPECT_EQ(answer(), newer);
    EXPECT_EQ(answer(10), "");
    EXPECT_EQ(conn.written, kRequest + kRequest);
    EXPECT_EQ(protocol.takeDamaged(), std::vector<std::string>{damaged});
    EXPECT_TRUE(protocol.takeDamaged().empty());

    conn.written.clear();
    conn.chunks = {withField("555 C1 45000.5 C2 1") + "\rNAKNAK\r"};
    EXPECT_EQ(answer(), "555 C1 45000.5 C2 1");
    EXPECT_EQ(answer(10), "");
    EXPECT_EQ(conn.written, "140\r");

    // Three runs in a row: the request twice more, then nothing until another line came.
    conn.written.clear();
    conn.chunks = {damaged + "\rNAKNAK\rNAKNAK\rNAKNAK\r"};
    EXPECT_EQ(answer(), "");
    EXPECT_EQ(answer(30), "");
    EXPECT_EQ(conn.written, kRequest + kRequest + kRequest);

    // A new command: the instrument's NAK run is about it.
    protocol.sendCmd("000", 0);
    conn.written.clear();
    conn.chunks = {"001\rNAKNAK\r"};
    EXPECT_EQ(answer(), "001");
    EXPECT_EQ(answer(10), "");
    EXPECT_EQ(conn.written, "000\r");
}

TEST_F(ProtocolTest, AnOverlongLineIsDroppedThroughItsLineEndAndTheNextLineComesWhole) {
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(0), {Variant("ERR")}}; });
    testsupport::CaptureStdout log;
    // 9,000 bytes, a line end and a result line, in pieces of any size: only the long line goes.
    for (std::size_t piece : {std::size_t{1000}, std::size_t{4096}, std::size_t{8191}, std::size_t{20000}}) {
        SCOPED_TRACE(piece);
        const std::string bytes = std::string(9000, 'A') + "\r555 C1 45000.5\r";
        for (std::size_t at = 0; at < bytes.size(); at += piece) conn.chunks.push_back(bytes.substr(at, piece));
        EXPECT_EQ(answer(1000), "555 C1 45000.5");
        EXPECT_EQ(answer(0), "<none>");
    }
    // A line without end takes what follows with it up to its line end; the next line is whole.
    conn.chunks = {std::string(8192, 'A'), "001\r", "002\r"};
    EXPECT_EQ(answer(1000), "002");
    EXPECT_NE(log.text().find("Antwortbuffer zu klein !!"), std::string::npos);
    LoggerInterface::destroyInstance();
    LoggerInterface::setSettingsSource(nullptr);

    conn.overdeliver = true;  // a driver that hands out one byte more than asked
    conn.chunks = {std::string(8192, 'B')};
    EXPECT_THROW(answer(), YXOLiteException);
    conn.overdeliver = false;
    conn.chunks = {"001\r"};
    EXPECT_EQ(answer(), "001");
}

TEST(ConnectionAdapterTest, ForwardsToTheConnection) {
    FakeConnection conn;
    CConnectionAdapter adapter(&conn);
    EXPECT_TRUE(adapter.open("ttyUSB0", 19200, 50));
    EXPECT_EQ(conn.opened, "name:ttyUSB0;baudrate:19200");
    EXPECT_TRUE(adapter.write("abc", 3));
    EXPECT_EQ(conn.lastTimeout, 50);
    conn.failWrites = true;
    EXPECT_FALSE(adapter.write("abc", 3));
    conn.chunks = {"xy"};
    char buf[8];
    EXPECT_EQ(adapter.read(buf, 8), 2);
    CConnectionAdapter none(nullptr);
    EXPECT_FALSE(none.open("x", 1, 0));
    EXPECT_FALSE(none.write("a", 1));
    EXPECT_EQ(none.read(buf, 8), 0);
    EXPECT_FALSE(none.flush());
}

}  // namespace
