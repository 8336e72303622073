// The line protocol and the block transfer over a real serial line: a socat pair of
// pseudo-terminals with a scripted instrument on the far end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DBCommon/YXOLiteException.h"
#include "PtyPair.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Base64.h"
#include "comm/ConnectionDecorators.h"
#include "comm/ConnectionState.h"
#include "comm/DataTransfer.h"
#include "comm/SerialPort.h"
#include "services/ZynLanguageFormatter.h"
#include "support/ErrorText.h"

using namespace testsupport;

namespace {

// Each test first starts a ScriptedPeer on the device end and only then calls connect(), so that
// the script is listening before the first command goes out. The peer answers from its own thread,
// which is why state shared with a script is atomic.
class SerialLineTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() makes gtest skip the test body, so no test runs against a missing
    // line. TearDown() still runs.
    void SetUp() override { ASSERT_TRUE(pair.ok()) << "socat did not start"; }
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }

    // Opens the program's end through the RS485 decorator, as the probe control does.
    void connect() {
        auto* serial = new RS232Connection();
        link = std::make_unique<RS485Connection>(serial, true);
        // Every command now goes out behind five carriage returns. The far end sees them as empty
        // lines, which match no entry of a script; GoodExchangeBehindTheRS485Prefix checks the raw
        // bytes.
        link->setAddress('\r', 5);
        ASSERT_TRUE(link->open(makeConnectionText(pair.programEnd(), 19200)));
        protocol = std::make_unique<StdAsciiTransportProtocol>(link.get());
    }
    // As a device control asks: send, then read lines until one has the prefix.
    std::string query(const std::string& command, const std::string& prefix, std::uint32_t budgetMs = testsupport::kEventBoundMs) {
        if (!protocol->sendCmd(command, 100)) return "<not sent>";
        // getAnswer() takes the budget by reference and lowers it by the time it used, so lines
        // with another prefix are dropped and the next read gets only what is left. The loop ends
        // when the budget reaches 0. The marker texts in angle brackets cannot be mistaken for an
        // answer of the instrument.
        std::uint32_t budget = budgetMs;
        while (budget > 0) {
            std::string answer;
            protocol->getAnswer(answer, budget);
            if (!answer.empty() && answer.rfind(prefix, 0) == 0) return answer;
        }
        return "<timeout>";
    }
    // The identification of a device control: searching, then connected or unconnected.
    void identify(std::uint32_t budgetMs = testsupport::kEventBoundMs) {
        state.setState(CConnectionState::Searching);
        // The comparison is with the whole line, not just the prefix. It holds for "001 P91" only
        // because the protocol has already removed the checksum.
        state.setState(query("000", "001", budgetMs) == "001" ? CConnectionState::Connected
                                                               : CConnectionState::Unconnected);
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // protocol goes before the link whose raw pointer it holds, and the link before the
    // pseudo-terminals it is opened on.
    PtyPair pair;
    std::unique_ptr<RS485Connection> link;
    std::unique_ptr<StdAsciiTransportProtocol> protocol;
    CConnectionState state;
};

TEST_F(SerialLineTest, GoodExchangeBehindTheRS485Prefix) {
    ScriptedPeer peer(pair.deviceEnd(), [](const std::string& line, ScriptedPeer& p) {
        // The checksum is the low byte of the sum of the characters, in hex: "001" gives 48 + 48 +
        // 49 = 145, which is 91. The separating space is not counted.
        if (line == "000") p.send("001 P91\r\n");
        // Here the checksum stands in front. The characters of "135 9 1709" add up to 483, hex
        // 1E3, of which E3 remains. This answer ends with a bare CR and the one above with CR LF,
        // so both line ends are covered.
        if (line == "134 9") p.send("PE3 135 9 1709\r");
    });
    ASSERT_TRUE(peer.ok());
    connect();
    identify();
    EXPECT_EQ(state.getState(), CConnectionState::Connected);
    EXPECT_EQ(state.getConStateDesc(), "Status: connected");
    EXPECT_EQ(query("134 9", "135 9"), "135 9 1709");
    EXPECT_EQ(peer.received().substr(0, 9), "\r\r\r\r\r000\r");
    EXPECT_EQ(link->getSettings().baudrate, 19200);
}

TEST_F(SerialLineTest, WrongChecksumIsAnsweredByNakAndResent) {
    std::atomic<int> naks{0};
    ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, ScriptedPeer& p) {
        // The sum of "001" is hex 91, so 92 is wrong by one and the protocol must refuse the line.
        // The good answer is sent only in reply to the NAK line, so query() can succeed only by
        // way of the repeat.
        if (line == "000") p.send("001 P92\r");
        if (line == "NAKNAKNAKNAKNAK") {
            ++naks;
            p.send("001 P91\r");
        }
    });
    connect();
    EXPECT_EQ(query("000", "001"), "001");
    EXPECT_EQ(naks.load(), 1);
}

TEST_F(SerialLineTest, GarbageBytesDoNotHideTheAnswer) {
    ScriptedPeer peer(pair.deviceEnd(), [](const std::string& line, ScriptedPeer& p) {
        // The length 12 is needed because the literal holds a zero byte; without it the string
        // would stop after the first ten bytes. Junk stands both in a line of its own and directly
        // before the LF that precedes 001.
        if (line == "000") p.send(std::string("\x01\x02\x80\x81junk\x7f\r\x00\x1b", 12) + "\xff\xfe\n001\r");
    });
    connect();
    identify();
    EXPECT_EQ(state.getState(), CConnectionState::Connected);
}

TEST_F(SerialLineTest, SilentDeviceTimesOut) {
    ScriptedPeer peer(pair.deviceEnd(), nullptr);
    connect();
    auto start = std::chrono::steady_clock::now();
    // The peer has no script, so the whole 300 ms must be used up. The lower bound of 295 leaves a
    // little room for rounding between the clocks.
    identify(300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(295));  // the wait was kept
    EXPECT_EQ(state.getState(), CConnectionState::Unconnected);
    EXPECT_EQ(state.getConStateDesc(), "Status: unconnected");
}

// A read waits on the line itself: an answer that comes late in the wait is taken as it comes,
// and a line that hangs up during the wait ends it as lost, long before the wait's budget.
TEST_F(SerialLineTest, AWaitOnTheLineEndsWithTheAnswerOrTheHangUp) {
    ScriptedPeer peer(pair.deviceEnd(), [](const std::string& line, ScriptedPeer& p) {
        if (line != "000") return;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        p.send("001\r");
    });
    connect();
    std::uint32_t budget = testsupport::kEventBoundMs;
    std::string answer;
    // The protocol is called directly instead of through query(), so that the rest of the budget
    // can be examined after the read.
    ASSERT_TRUE(protocol->sendCmd("000", 100));
    protocol->getAnswer(answer, budget);
    EXPECT_EQ(answer, "001");
    EXPECT_GT(budget, 0u);  // taken as it came, not at the end of the budget

    // The line is pulled down from a second thread while this one is blocked in getAnswer(). Only
    // non-fatal checks may stand before the join: an ASSERT would leave the function with the
    // thread still joinable, and that terminates the program.
    std::thread hangUp([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pair.stop();
    });
    budget = testsupport::kEventBoundMs;
    answer.clear();
    EXPECT_EQ(testsupport::errorText([&] { protocol->getAnswer(answer, budget); }).rfind("connection lost", 0), 0u);
    hangUp.join();
    EXPECT_GT(budget, 0u);  // ended by the hang-up, not by the budget
    EXPECT_TRUE(answer.empty());
}

TEST_F(SerialLineTest, AnOverlongLineIsDroppedAndTheLineAfterItComesWhole) {
    ScriptedPeer peer(pair.deviceEnd(), [](const std::string& line, ScriptedPeer& p) {
        if (line == "000") p.send(std::string(9000, 'A') + "\r001\r");
        // The 8192 characters stay without an end throughout the second query. The CR that opens
        // the reply to 004 ends them, so the dropping has to last across several reads and must
        // stop exactly there, or 005 would be lost too.
        if (line == "002") p.send(std::string(8192, 'A'));  // no line end yet
        if (line == "004") p.send("\r005\r");
    });
    connect();
    EXPECT_EQ(query("000", "001"), "001");
    EXPECT_EQ(query("002", "003", 300), "<timeout>");
    EXPECT_EQ(query("004", "005"), "005");
}

TEST_F(SerialLineTest, PeerVanishingMidTransferEndsIt) {
    // Set only after all five lines are sent, so the test's thread cannot hang up too early. It
    // also keeps the script from answering a later 152 request again.
    std::atomic<bool> halfSent{false};
    ScriptedPeer peer(pair.deviceEnd(), [&](const std::string& line, ScriptedPeer& p) {
        if (line == "000") p.send("001\r");
        if (line == "134 1") p.send("135 1 100\r");
        if (line == "170") p.send("171 7000 400\r");
        if (line.rfind("152 ", 0) == 0 && !halfSent) {
            std::string data(270, 'x');
            CBase64 enc;
            enc.initEncode(reinterpret_cast<const unsigned char*>(data.data()), 270);
            char text[80];
            for (int i = 0; i < 5; ++i) {
                enc.encodeLine(text);
                char head[16];
                std::snprintf(head, sizeof head, "153 %04d ", i);
                p.send(head + std::string(text) + "\r");
            }
            halfSent = true;
        }
    });
    RS232Connection serial;
    ASSERT_TRUE(serial.open(makeConnectionText(pair.programEnd(), 19200)));
    CConnectionAdapter adapter(&serial);
    CQELDataTransfer t;
    t.startRead(&adapter);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventBoundMs);
    bool stopped = false;
    // The deadline turns a transfer that never notices the loss into a failed check instead of a
    // test that hangs.
    while (t.isActive() && std::chrono::steady_clock::now() < deadline) {
        t.step();
        if (halfSent && !stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the lines pass
            pair.stop();
            stopped = true;
        }
    }
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(t.isActive());
    EXPECT_TRUE(t.hasFailed());
    EXPECT_LT(t.step(), 10000);
    EXPECT_EQ(serial.write("000\r", 4, 0), 0);  // the line is gone
}

TEST(SerialPortTest, OpeningAndItsErrors) {
    PtyPair pair;
    ASSERT_TRUE(pair.ok());
    RS232Connection a;
    ASSERT_TRUE(a.open("name:" + pair.programEnd() + ";baudrate:38400"));  // the port keeps its rate
    RS232Connection b;
    EXPECT_FALSE(b.open("name:" + pair.programEnd() + ";baudrate:19200"));  // exclusive
    a.close();
    // The words before the colons are not examined; the first field is the name and the second the
    // rate. The open also shows that close() gave up the exclusive hold on the port.
    EXPECT_TRUE(b.open("x:" + pair.programEnd() + ";y:4800"));
    EXPECT_EQ(b.getSettings().baudrate, 4800);
    char buf[8];
    EXPECT_EQ(b.read(buf, sizeof buf, 0), 0);  // nothing queued: at once

    RS232Connection missing;
    EXPECT_FALSE(missing.open("name:/dev/qelpp-no-such-port;baudrate:19200"));
    EXPECT_EQ(missing.write("000\r", 4, 0), 0);
    EXPECT_EQ(missing.read(buf, 8, 0), 0);
    missing.flush();
    missing.close();

    // A malformed text throws, while a well-formed text whose port cannot be opened only returns
    // false. The last member is the name left in the settings after the throw: it is stored before
    // the rate is read, so errors in the rate leave COM3 behind.
    struct Case {
        const char* text;
        const char* message;
        const char* name;
    } cases[] = {
        {"name:COM3", "kein ConnectionName im ConnectionString", ""},
        {"COM3;baudrate:19200", "ConnectionName fehlerhaft", ""},
        {"name:COM3;baudrate:19200;", "'Bautrate' ist das letzte impletierte Element im ConnectionString", "COM3"},
        {"name:COM3;19200", "ConnectionBauderate fehlerhaft", "COM3"},
        {"name:COM3;baudrate:fast", "nicht numerische Zeichen in 'fast': konvertierung zum Int nicht möglich", "COM3"},
        {"name:COM3;baudrate:", "Leersring kann nicht in ein Int konvertiert werden", "COM3"},
    };
    for (const auto& c : cases) {
        RS232Connection r;
        try {
            r.open(c.text);
            ADD_FAILURE() << c.text;
        } catch (const YXOLiteException& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
            EXPECT_EQ(e.getFunction(), "RS232Connection::open");
        }
        EXPECT_EQ(r.getSettings().name, c.name) << c.text;
    }
    std::string name;
    std::int32_t rate = 0;
    // Only the first colon separates key and value, so the name may contain more of them. The rate
    // loses its fraction: 96.5 becomes 96.
    parseConnectionText("name:a:b;baudrate:96.5", name, rate);
    EXPECT_EQ(name, "a:b");
    EXPECT_EQ(rate, 96);
}

TEST(SerialPortTest, PortNamesAndEnumeration) {
    // COM numbers count from one and ttyS numbers from zero, so COM3 is ttyS2. A full path stays
    // as it is, a bare name gets /dev/ in front, and an empty name falls back to the first port.
    EXPECT_EQ(serialport::devicePath("COM3"), "/dev/ttyS2");
    EXPECT_EQ(serialport::devicePath("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(serialport::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(serialport::devicePath(""), "/dev/ttyS0");

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qelpp-dev-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const char* n : {"ttyS0", "ttyS1", "ttyS10", "ttyUSB10", "ttyUSB2", "ttyACM0", "rfcomm1", "tty", "ttyS", "console", "ttyUSBx"})
        std::ofstream(dir / n).put('x');
    // The predicate can veto a port, as it does ttyS0 here. The result is grouped by kind and
    // ordered by number within a kind, so ttyUSB2 comes before ttyUSB10; names without a number at
    // the end are left out.
    auto ports = serialport::scanPorts(dir.string(), [](const std::string& n) { return n != "ttyS0"; });
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"ttyS1", "ttyS10", "ttyUSB2", "ttyUSB10", "ttyACM0", "rfcomm1"}));
    fs::remove_all(dir);
    EXPECT_FALSE(getComPortList(true).empty());
}

}  // namespace
