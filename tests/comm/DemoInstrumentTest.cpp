/*
 * Tests the simulated probe: its answers to single commands, its timing, the replayed profile,
 * block transfers and the data behind them. A command line is split into tokens and offered to a
 * chain of processors, and its answer becomes readable once the delay has passed. ask gives the
 * answer to a command, drain what is still to come. The fixture's tests run on a clock moved by
 * hand, so delays can be checked to the millisecond. Parameter queries and block transfers work on
 * the same memory, so a block write shows in a later 134 query.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "DemoSupport.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/DemoProcessors.h"

using namespace testsupport;

namespace {

class KVDemoTest : public ::testing::Test {
protected:
    // gtest builds the fixture anew for each test, so calibrated sensors and written parameters do
    // not carry over.
    std::unique_ptr<CDemoConnectionInterface> demo = makeKVDemo(manualTick);
};

TEST_F(KVDemoTest, AnswersTheProbeCommands) {
    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
        {"000", "001\r"},
        {"000 P3A", "001\r"},
        {"999", "801 Error: unknown Code\r"},
        {"302 0", "303 0\r"},
        {"300 0 0", "301 0 0\r"},
        {"134 466", "135 466 0.084952\r"},
        {"134 21", "135 21 0.283359\r"},
        {"134 1", "135 1 702\r"},
        {"134 9", "135 9 1709\r"},
        {"134 13", "135 13 0 0 180 143 172 146 170 174\r"},
        {"134 122 2", "135 122 2 Diatoms\r"},
        {"134 122 7", "135 122 7 Yellow substances\r"},
        {"134 122 8", "135 \r"},
        {"134 122", "135 \r"},
        {"134 703", "135 \r"},
        {"134 13 5 5", "135 13 0 0 180 143 172 146 170 174\r"},  // writes are not stored
        {"170", "171 7000 2000\r"},
        {"146 6", "801 Error: unknown Code\r"},
        {"146", "801 Error: unknown Code\r"},
        {"138 1", "139\r"},
        {"148", "149 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r"},
        {"\r\n", "801 Error: unknown Code\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(*demo, c.request), c.answer) << c.request;
    EXPECT_EQ(ask(*demo, "134 19").rfind("135 19 2.575", 0), 0u);
    EXPECT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    EXPECT_FALSE(demo->open("name:ttyS0;baudrate:19200"));
    EXPECT_EQ(demo->getSettings().name, "DEMO");
    EXPECT_EQ(demo->getSettings().baudrate, 19200);
}

TEST_F(KVDemoTest, SensorsGiveValuesOfTheirRange) {
    std::set<std::string> pressures;
    // One answer shows just one of the four values; sixty give each a chance to appear, which the
    // exact comparison requires.
    for (int i = 0; i < 60; ++i) pressures.insert(ask(*demo, "146 3"));
    EXPECT_EQ(pressures, (std::set<std::string>{"147 3 1.002\r", "147 3 1.004\r", "147 3 1.006\r", "147 3 1.008\r"}));
    // A sensor calibrated to a value reads that value from then on.
    EXPECT_EQ(ask(*demo, "146 3 1.5"), "147 3 1.5\r");
    EXPECT_EQ(ask(*demo, "146 3"), "147 3 1.5\r");
    for (int i = 0; i < 30; ++i) {
        std::string a = ask(*demo, "146 1");
        double v = std::stod(a.substr(6));
        // The margin of 1e-9 absorbs rounding when the decimal text is turned into a double.
        EXPECT_GE(v, 22.7 - 1e-9);
        EXPECT_LE(v, 22.79 + 1e-9);
    }
}

TEST_F(KVDemoTest, CalibrationsWriteParametersAndTheirExchangesAreAnswered) {
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"134 465 600", "135 465 600\r"},  {"134 465", "135 465 600\r"},       // a word
        {"134 466 0.05", "135 466 0.05\r"}, {"134 466", "135 466 0.05\r"},     // a float
        {"134 19 210.5", "135 19 210.5\r"}, {"134 122 1", "135 122 1 Bluegreen\r"},  // names are read
        {"134 465 x", "135 465 600\r"},
        {"142 1", "143 1\r"},              {"208 1", "209 1\r"},
        {"150 0", "151 0\r"},
    };
    // Order counts, as the cases share one demo: a written value is asked for again by a later
    // case, and "134 465 x" must still find the 600 stored by the first.
    for (const Case& c : cases) EXPECT_EQ(ask(*demo, c.command), c.answer) << c.command;
}

TEST_F(KVDemoTest, SplitsCommandLines) {
    auto* kv = dynamic_cast<CKVDemoConnection*>(demo.get());
    ASSERT_NE(kv, nullptr);
    // A checksum field such as P3A and the line end are cut off, and several blanks count as one
    // separator. A leading blank yields an empty first token, a leading tab none. Text made only
    // of line ends stays as one token, and a tab inside the third token is kept.
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"000\r\n", {"000"}},
        {"000 P3A", {"000"}},
        {"134   5", {"134", "5"}},
        {"\t134 5", {"134", "5"}},
        {" 134", {"", "134"}},
        {"\r\n\r", {"\r\n\r"}},
        {"", {}},
        {"156 0000 QUJD\tx", {"156", "0000", "QUJD\tx"}},
    };
    for (const auto& c : cases) EXPECT_EQ(kv->splitCommand(c.line), c.tokens) << c.line;
}

TEST_F(KVDemoTest, PacesItsLines) {
    std::string cmd = "148\r000\r";
    demo->write("148\r", 4, 0);
    demo->write("000\r", 4, 0);
    char buf[64];
    // A second would be enough for both answers, yet the read hands out only the first line, and
    // the wait for the second starts there.
    manualNow() += 1000;
    int n = demo->read(buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "149 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\r");
    EXPECT_EQ(demo->read(buf, sizeof buf, 0), 0);  // "001\r" waits 4 * 2 / 3 ms
    manualNow() += 2;
    EXPECT_EQ(demo->read(buf, sizeof buf, 0), 4);
    demo->write("148\r", 4, 0);
    manualNow() += 1000;
    // The first ten characters, "149 1 1 1 ", leave 13 of the 16 ones. The next piece needs time
    // as well, so an immediate second read gives 0.
    EXPECT_EQ(demo->read(buf, 10, 0), 10);  // a long line leaves in pieces
    EXPECT_EQ(demo->read(buf, 10, 0), 0);
    EXPECT_EQ(drain(*demo), "1 1 1 1 1 1 1 1 1 1 1 1 1\r");
}

TEST_F(KVDemoTest, DelayedAnswer) {
    demo->write("128\r", 4, 0);
    char buf[16];
    EXPECT_EQ(demo->read(buf, sizeof buf, 0), 0);
    // One millisecond short of the delay of 1500, so the boundary is checked from both sides.
    manualNow() += 1499;
    EXPECT_EQ(demo->read(buf, sizeof buf, 0), 0);
    manualNow() += 1;
    ASSERT_EQ(demo->read(buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "129\r");
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing '\r' adds no empty line: "129\r135 1 702\r" gives two.
    for (std::string l; std::getline(in, l, '\r');) lines.push_back(l);
    return lines;
}

TEST_F(KVDemoTest, ACommandWrittenWhenTheDelayedAnswerIsDueIsAnsweredAfterIt) {
    demo->write("128\r", 4, 0);
    // The delay runs from the write, not from the first read, so 129 is due here and must come
    // before the answer to 134.
    manualNow() += 1500;  // nothing read meanwhile (a run stopped during the LED tuning)
    EXPECT_EQ(splitLines(ask(*demo, "134 1")), (std::vector<std::string>{"129", "135 1 702"}));
    EXPECT_EQ(ask(*demo, "000"), "001\r");
}

TEST_F(KVDemoTest, ReplaysTheProfile) {
    auto lines = splitLines(ask(*demo, "140 0 0 1"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("555 C1 ", 0), 0u);
    EXPECT_NE(lines[0].find(" C2 1 C3 15.6 16 C4 -390 -0 "), std::string::npos);
    EXPECT_EQ(lines[1], "141");

    demo->write("140 1 1\r", 8, 0);
    EXPECT_EQ(drain(*demo, 7, 1000), "");  // the first line waits 8 s
    std::string replay = drain(*demo, 400 * 3, 200);  // every 333 ms a line
    lines = splitLines(replay);
    ASSERT_GE(lines.size(), 400u);
    // Only the part from C2 on is compared, leaving out what comes before it. A line without " C2
    // " would make substr throw.
    auto profileOf = [](const std::string& l) { return l.substr(l.find(" C2 ")); };
    EXPECT_EQ(profileOf(lines[372]), profileOf(lines[0]));
    EXPECT_EQ(profileOf(lines[399]), profileOf(lines[27]));
    // The next command ends the replay, which closes with 141 before 001 is answered.
    EXPECT_EQ(splitLines(ask(*demo, "000", 3)), (std::vector<std::string>{"141", "001"}));
}

TEST_F(KVDemoTest, BlockReadAndWriteOfTheMemory) {
    std::string one = ask(*demo, "152 7000 36");
    auto lines = splitLines(one);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 9), "153 0000 ");
    // 0x36 = 54 bytes become 72 Base64 characters, behind the nine of "153 0000 ".
    EXPECT_EQ(lines[0].size(), 9u + 72u);
    EXPECT_EQ(lines[1], "153");
    EXPECT_EQ(ask(*demo, "152 6FFF 36"), "153\r");
    EXPECT_EQ(splitLines(ask(*demo, "152 7000 37")).size(), 3u);  // 54 + 1 bytes

    // Parameter 1 becomes 0x0102 and parameter 2 0x0304.
    EXPECT_EQ(ask(*demo, "154 7002 4"), "");
    EXPECT_EQ(ask(*demo, "156 0000 AQIDBA=="), "155 0\r");
    EXPECT_EQ(ask(*demo, "134 1"), "135 1 258\r");
    EXPECT_EQ(ask(*demo, "156 0000 AQIDBA=="), "");  // no transfer announced
    // Four bytes from 0x8FFF would run past the end of the memory at 0x9000.
    EXPECT_EQ(ask(*demo, "154 8FFF 4"), "");          // out of range: status 1, no answer
    EXPECT_EQ(ask(*demo, "154 7000 2"), "");
    EXPECT_EQ(ask(*demo, "156 0000 AQ"), "155 4\r");  // an incomplete group
    EXPECT_EQ(ask(*demo, "154 7000 1"), "");
    EXPECT_EQ(ask(*demo, "156 0000 Ag=="), "155 0\r");  // a good transfer after a failed one
}

TEST(KVDemoDataTest, ProfileStaysInItsBounds) {
    CKVDemoDataFactory data;
    auto lines = data.getMeasurementData();
    ASSERT_EQ(lines.size(), 372u);
    EXPECT_EQ(lines[185].substr(0, 8), "C2 4.09 ");
    EXPECT_EQ(lines[371].substr(0, 8), "C2 9.44 ");
    int trailing = 0;
    double lastPressure = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.back() == ' ') ++trailing;
        std::istringstream in(l);
        std::string tag;
        double p, t1, t2, c[8], temp;
        // Read as text, because as a number -0 equals 0 and the sign would go unnoticed.
        std::string minusZero;
        in >> tag >> p >> tag >> t1 >> t2 >> tag >> c[0] >> minusZero;
        for (int k = 2; k < 8; ++k) in >> c[k];
        in >> tag >> temp;
        // A missing or malformed field leaves the stream failed, so this one check covers the
        // reads above.
        ASSERT_TRUE(in) << l;
        EXPECT_EQ(minusZero, "-0");
        EXPECT_GE(t1, 13.31); EXPECT_LE(t1, 17.94);
        EXPECT_GE(t2, 13.87); EXPECT_LE(t2, 16.10);
        EXPECT_GE(c[0], -456.92); EXPECT_LE(c[0], -326.38);
        for (int k = 2; k < 8; ++k) {
            EXPECT_GE(c[k], -37.30) << l;
            EXPECT_LE(c[k], 24.68) << l;
        }
        // Never below the air pressure of its parameters (1000 mbar): no depth above the surface.
        EXPECT_GE(p, 1.0) << l;
        // The first 84 lines stay at exactly 1.0; from index 84 on the pressure must rise
        // strictly, beginning above that 1.0.
        if (i < 84) {
            EXPECT_EQ(p, 1.0);
            EXPECT_GE(temp, 14.9); EXPECT_LE(temp, 15.28);
        } else {
            EXPECT_GT(p, lastPressure) << l;
        }
        lastPressure = p;
    }
    EXPECT_EQ(trailing, 254);
}

TEST(KVDemoDataTest, ParameterMemoryImage) {
    CKVDemoDataFactory data;
    std::string image = data.getParameterMemory();
    ASSERT_EQ(image.size(), 8192u);
    // Joins two bytes, the high one first; the offset is twice the parameter number. The casts
    // prevent sign extension: 702 is 0x02BE, and 0xBE as a signed char would turn the result
    // negative.
    auto word = [&](std::size_t off) { return (static_cast<unsigned char>(image[off]) << 8) | static_cast<unsigned char>(image[off + 1]); };
    EXPECT_EQ(word(0), 2577);
    EXPECT_EQ(word(2), 702);
    EXPECT_EQ(word(12), 227);
    EXPECT_EQ(word(18), 1709);
    EXPECT_EQ(word(952), 0);
    EXPECT_EQ(word(1212), 700);
    EXPECT_EQ(word(1226), 470);
    // Parameter 122 starts at 244; the name compared lies 60 bytes further on and must end in a
    // zero byte.
    EXPECT_STREQ(image.c_str() + 244 + 60, "Cryptophyta");
    // The upper 4096 bytes repeat the lower ones except for the 31 bytes from 963 to 993, which
    // must differ somewhere.
    for (std::size_t i = 0; i < 4096; ++i) {
        if (i >= 963 && i <= 993) continue;
        ASSERT_EQ(image[i], image[4096 + i]) << i;
    }
    EXPECT_NE(image.compare(963, 31, image, 4096 + 963, 31), 0);
}

TEST(KVDemoDefaultTest, TheDemoProbeAnswersThroughTheLineProtocol) {
    std::unique_ptr<CDemoConnectionInterface> demo(CKVDemoConnectionFactory().create());
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    StdAsciiTransportProtocol protocol(demo.get());
    auto query = [&](const std::string& cmd, const std::string& prefix) {
        EXPECT_TRUE(protocol.sendCmd(cmd, 100));
        // The loop relies on getAnswer lowering the budget, as nothing else ends it when the
        // wanted prefix stays away. Lines with another prefix are skipped.
        std::uint32_t budget = 1000;
        std::string answer;
        while (budget > 0) {
            answer.clear();
            protocol.getAnswer(answer, budget);
            if (answer.rfind(prefix, 0) == 0) return answer;
        }
        return std::string("<timeout>");
    };
    EXPECT_EQ(query("000", "001"), "001");
    std::string serial = query("134 9", "135 9 ");
    int value = std::stoi(serial.substr(6));
    char unit[32];
    // 1709 / 100 = 17 and 1709 % 100 = 9 give "KV-17-09".
    std::snprintf(unit, sizeof unit, "KV-%02d-%02d", value / 100, value % 100);
    EXPECT_STREQ(unit, "KV-17-09");
}

TEST(DemoProcessorTest, SelectorsAndChains) {
    unsigned char memory[64] = {};
    memory[3] = 30;  // parameter 1: highest number 30
    memory[38] = 0xFF;
    memory[39] = 0xFF;  // parameter 19: -1
    CKVDemoConnection c(nullptr);
    // Both processors serve code 134, so the one limited to number 19 has to come first. p follows
    // the end of the chain, where the next one is attached.
    auto* p = c.setCommandProcessor(new CKVDemoConnectionSingleFloatParamCommandProcessor("134", "135 $\r", memory, 64, "19"));
    p = p->setNext(new CKVDemoConnectionSingleParamCommandProcessor("134", "135 $\r", memory, 64));
    p->setNext(new CKVDemoConnectionSimpleCommandProcessor("1", ""));
    EXPECT_EQ(ask(c, "134 19").rfind("135 19 ", 0), 0u);  // the float processor
    // The selector is compared as text, so "019" passes on to the general processor, which takes
    // it as number 19 and gives the word 0xFFFF as -1.
    EXPECT_EQ(ask(c, "134 019"), "135 019 -1\r");          // not the selector: the next one
    EXPECT_EQ(ask(c, "134 20"), "135 20 0\r");
    EXPECT_EQ(ask(c, "0134 1"), "");  // nobody: parked, offered once more, dropped
}

}  // namespace
