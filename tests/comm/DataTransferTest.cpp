/*
 * Tests block transfers of an instrument's parameter memory in both directions, over demo
 * instruments and a scripted connection. A transfer gets its settings first (setData,
 * setTransferType), then startRead or startWrite with an adapter, and is advanced by step until
 * isActive turns false. Commands pass from the transfer through the adapter, and often a Recorder,
 * to the instrument, and the answers come back the same way. These objects are stacked by plain
 * pointers, so the tests declare the instrument first and the transfer last.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "DemoSupport.h"
#include "FakeConnection.h"
#include "comm/DataTransfer.h"
#include "comm/LineCodec.h"
#include "comm/DemoProcessors.h"
#include "support/EventBound.h"

using namespace testsupport;

namespace {

// Passes everything through and keeps the command lines written.
class Recorder : public CConnectionInterface {
public:
    // The inner connection is not owned and must outlive the recorder.
    explicit Recorder(CConnectionInterface* inner) : m_inner(inner) {}
    bool open(const std::string& t) override { return m_inner->open(t); }
    void close() override { m_inner->close(); }
    int read(char* b, std::uint32_t n, int t) override { return m_inner->read(b, n, t); }
    int write(const char* d, std::int32_t n, int t) override {
        std::string s(d, static_cast<std::size_t>(n));
        // Dropping the line end lets the tests compare bare commands such as "152 7000 200".
        if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
        commands.push_back(s);
        if (onWrite) onWrite(s);
        return m_inner->write(d, n, t);
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return m_inner->getSettings(); }
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : commands)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
    std::vector<std::string> commands;
    std::function<void(const std::string&)> onWrite;

private:
    CConnectionInterface* m_inner;
};

// An instrument with a memory range of its own, answering at once.
std::unique_ptr<CKVDemoConnection> rangeInstrument(std::vector<unsigned char>& memory, unsigned base) {
    // The answers to 152 and 154 work directly on the caller's vector, which must therefore
    // outlive the connection and keep its size.
    auto c = std::make_unique<CKVDemoConnection>(nullptr);
    char text[48];
    std::snprintf(text, sizeof text, "171 %X %X", base, static_cast<unsigned>(memory.size()));
    char range[64];
    // With a checksum field, which the transfer checks and removes.
    std::snprintf(range, sizeof range, "%s P%02X\r", text, linecodec::byteSum(text));
    // Order matters: the processor with the empty code takes what no earlier one claimed, so it
    // has to stay last.
    auto* p = c->setCommandProcessor(new CKVDemoConnectionSimpleCommandProcessor("000", "001\r"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("134", "135 1 100\r"));
    p = p->setNext(new CKVDemoConnectionSimpleCommandProcessor("170", range));
    auto size = static_cast<unsigned>(memory.size());
    p = p->setNext(new CKVDemoConnectionBulkReadParamCommandProcessor("152", "153\r", memory.data(), size, base));
    p = p->setNext(new CKVDemoConnectionBulkWriteParamCommandProcessor("154", "155 $\r", memory.data(), size, base, "156"));
    p->setNext(new CKVDemoConnectionSimpleCommandProcessor("", "801 Error: unknown Code\r"));
    return c;
}

// Steps until the transfer ends (or the event bound passed); the last progress.
int run(CQELDataTransfer& t, const std::function<void(int)>& onProgress = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventBoundMs);
    int progress = 0;
    while (t.isActive() && std::chrono::steady_clock::now() < deadline) {
        int p = t.step();
        // Repeated values are not reported, nor is a leading 0, because progress starts there.
        if (p != progress && onProgress) onProgress(p);
        progress = p;
    }
    // A finished transfer gives 10000; a smaller value means that it failed or that the deadline
    // passed.
    return progress;
}

std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> v(n);
    // i * 13 alone would repeat after 256 bytes; i / 251 shifts it, so v[0] is 0 but v[256] is 1.
    // A block stored at the wrong place then shows up in the comparison.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 13 + i / 251);
    return v;
}

TEST(DataTransferTest, ReadsTheWholeParameterMemory) {
    auto demo = makeKVDemo(hastyTick);
    Recorder rec(demo.get());
    CConnectionAdapter adapter(&rec);
    CQELDataTransfer t;
    t.startRead(&adapter);
    ASSERT_EQ(run(t), 10000);
    int size = 0;
    unsigned char* data = t.getData(&size);
    ASSERT_EQ(size, 8192);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 8192), CKVDemoDataFactory().getParameterMemory());
    EXPECT_EQ(t.getStatus(), 2);
    auto requests = rec.startingWith("152 ");
    // 8192 bytes in blocks of 0x200 make 16 requests, the last at 0x7000 + 15 * 0x200 = 0x8E00.
    ASSERT_EQ(requests.size(), 16u);
    EXPECT_EQ(requests[0], "152 7000 200");
    EXPECT_EQ(requests[15], "152 8E00 200");
    EXPECT_EQ(rec.startingWith("134 476").size(), 1u);  // parameter 1 is 702
}

TEST(DataTransferTest, WritesLineByLine) {
    auto demo = makeKVDemo(hastyTick);
    Recorder rec(demo.get());
    CConnectionAdapter adapter(&rec);
    std::vector<unsigned char> image(100, 0);
    // Words are stored high byte first at twice the parameter number, so 0x012C = 300 goes to
    // offset 2.
    image[2] = 0x01;
    image[3] = 0x2C;  // parameter 1: 300
    CQELDataTransfer t;
    t.setData(image.data(), 100);
    t.startWrite(&adapter);
    std::vector<int> progress;
    EXPECT_EQ(run(t, [&](int p) { progress.push_back(p); }), 10000);
    // The first line carries 54 (0x36) of 100 bytes, hence 5400; the remaining 46 (0x2E) follow at
    // 0x7036.
    EXPECT_EQ(progress, (std::vector<int>{5400, 10000}));
    EXPECT_EQ(rec.startingWith("154 "), (std::vector<std::string>{"154 7000 0036", "154 7036 002E"}));
    EXPECT_EQ(t.getData(nullptr), nullptr);
    EXPECT_EQ(ask(*demo, "134 1"), "135 1 300\r");
}

TEST(DataTransferTest, ShortLastBlockAndHalfRanges) {
    std::vector<unsigned char> memory = pattern(0x2A0);
    auto inst = rangeInstrument(memory, 0x1000);
    CConnectionAdapter adapter(inst.get());
    CQELDataTransfer t;
    t.startRead(&adapter);
    ASSERT_EQ(run(t), 10000);
    int size = 0;
    unsigned char* data = t.getData(&size);
    ASSERT_EQ(size, 0x2A0);
    EXPECT_EQ(std::memcmp(data, memory.data(), 0x2A0), 0);

    std::vector<unsigned char> big = pattern(0x6000);
    auto inst2 = rangeInstrument(big, 0x10000);
    Recorder rec(inst2.get());
    CConnectionAdapter adapter2(&rec);
    CQELDataTransfer half;
    // For 0x6000 bytes type 2 yields 0x4000: 0x2000 from offset 0x1000 and 0x2000 from offset
    // 0x4000, both 0x1000 into their half of 0x3000. In the result the two parts lie directly one
    // behind the other.
    half.setTransferType(2);
    half.startRead(&adapter2);
    ASSERT_EQ(run(half), 10000);
    data = half.getData(&size);
    ASSERT_EQ(size, 0x4000);
    EXPECT_EQ(rec.startingWith("152 ").front(), "152 11000 200");
    EXPECT_EQ(std::memcmp(data, big.data() + 0x1000, 0x2000), 0);
    EXPECT_EQ(std::memcmp(data + 0x2000, big.data() + 0x4000, 0x2000), 0);
}

TEST(DataTransferTest, EmptyRangeEndsWithAnError) {
    std::vector<unsigned char> none;
    auto inst = rangeInstrument(none, 0x7000);
    CConnectionAdapter adapter(inst.get());
    CQELDataTransfer t;
    t.startRead(&adapter);
    EXPECT_EQ(run(t), 0);
    EXPECT_FALSE(t.isActive());
    EXPECT_TRUE(t.hasFailed());
    // Starts at -1 to show that getData sets the size to 0 along with its null result.
    int size = -1;
    EXPECT_EQ(t.getData(&size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(DataTransferTest, WritesStayInsideTheRange) {
    // The range takes only 64 of the image's 100 bytes: 54 in the first line, then 10 (0x0A). The
    // transfer still ends with 10000.
    std::vector<unsigned char> memory(0x40, 0xEE);
    auto inst = rangeInstrument(memory, 0x7000);
    Recorder rec(inst.get());
    CConnectionAdapter adapter(&rec);
    std::vector<unsigned char> image = pattern(100);
    CQELDataTransfer t;
    t.setData(image.data(), 100);
    t.startWrite(&adapter);
    EXPECT_EQ(run(t), 10000);
    EXPECT_EQ(rec.startingWith("154 "), (std::vector<std::string>{"154 7000 0036", "154 7036 000A"}));
    EXPECT_EQ(std::memcmp(memory.data(), image.data(), 0x40), 0);
}

TEST(DataTransferTest, AFullBufferWithoutLineEndIsDropped) {
    testsupport::FakeConnection conn;
    // The first chunk fills the buffer without a line end. It has to be thrown away before "001"
    // can be recognised and the next command sent.
    conn.chunks = {std::string(CQELDataTransfer::kReceiveSize - 1, 'G'), "\n001\r\n"};
    CConnectionAdapter adapter(&conn);
    CQELDataTransfer t;
    t.startRead(&adapter);
    for (int i = 0; i < 5 && conn.written.find("134 1") == std::string::npos; ++i) t.step();
    EXPECT_NE(conn.written.find("000\r\n134 1\r\n"), std::string::npos);
}

TEST(DataTransferTest, TwoTransfersKeepTheirOwnBookkeeping) {
    auto a = makeKVDemo(hastyTick);
    auto b = makeKVDemo(hastyTick);
    CConnectionAdapter pa(a.get()), pb(b.get());
    CQELDataTransfer ta, tb;
    // The two are stepped in turn, so shared state would mix their results. Type 3 gives the first
    // 0x800 bytes, type 6 the 0x800 from 0x1800 on.
    ta.setTransferType(3);
    tb.setTransferType(6);
    ta.startRead(&pa);
    tb.startRead(&pb);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::kEventBoundMs);
    while ((ta.isActive() || tb.isActive()) && std::chrono::steady_clock::now() < deadline) {
        ta.step();
        tb.step();
    }
    std::string image = CKVDemoDataFactory().getParameterMemory();
    int sa = 0, sb = 0;
    unsigned char* da = ta.getData(&sa);
    unsigned char* db = tb.getData(&sb);
    ASSERT_EQ(sa, 0x800);
    ASSERT_EQ(sb, 0x800);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(da), 0x800), image.substr(0, 0x800));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(db), 0x800), image.substr(0x1800, 0x800));
}

}  // namespace
