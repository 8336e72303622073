// Hostile files and serial lines, one row each: every reader fails with a clear error or reads
// what is sound, within its limits, and loses nothing stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/DBJobs.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/FitEngine.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Base64.h"
#include "comm/Connection.h"
#include "comm/DataTransfer.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/LineCodec.h"
#include "comm/PtyPair.h"
#include "BadInputFixture.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "devices/kit/KvfDeviceLink.h"
#include "import/ScriptedInstrument.h"
#include "fuzz/FuzzTargets.h"
#include "model/ModelTestSupport.h"
#include "model/ZynDBPatchReader.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/SchemaListe.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ZynParameterPool.h"
#include "support/CaptureStdout.h"
#include "support/TempDir.h"
#include "views/ViewDescriptor.h"

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const std::string& path) {
    std::string b;
    (void)readBinaryFile(path, b);
    return b;
}

void put(const std::string& path, const std::string& bytes) { ASSERT_TRUE(writeBinaryFile(path, bytes)); }

std::string nested(int levels) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
}

std::string kvXml(const std::string& declaration, const std::string& com) {
    return declaration + "<Settings><SingleParameters><Parameter  name=\"COM\">" + com +
           "</Parameter></SingleParameters><ValueKeyMapParameters></ValueKeyMapParameters></Settings>";
}

// The Fm maximum of `records` samples of 8 channels fitted onto one class, 10 % trimmed, windows
// 0.025 apart; false when it finds none.
bool fmChannelMaxima(const std::vector<float>& samples, int records, float rate, float windowTime, double (&channelMax)[8]) {
    FitEngine fit;
    fitInit(fit);
    const std::vector<double> ones(8, 1.0), deviations(8, 0.1);
    const std::int32_t mask[1] = {1};
    if (!fitSetFingerprints(fit, ones.data(), 8, 1) || !fitSetDeviations(fit, deviations.data(), 8, 1) ||
        !fitSetClassMask(fit, mask, 1))
        return false;
    double result = 0;
    FmDataMaxParams p;
    p.data = samples.data();
    p.sampleCount = records;
    p.channelCount = 8;
    p.resultCount = 1;
    p.fit = &fit;
    p.rate = rate;
    p.trimPercent = 10;
    p.windowTime = windowTime;
    p.windowSpacing = 0.025f;
    p.results = &result;
    p.channelMax = channelMax;
    return CFmDataMax().calculate(&p);
}

// A line with a checksum field that does not match it.
std::string damaged(const std::string& line) {
    char field[8];
    std::snprintf(field, sizeof field, " P%02X", (linecodec::byteSum(line) + 1) & 0xFF);
    return line + field;
}

// A connection that hands out fixed bytes in pieces and records what is written.
class BytesConnection : public CConnectionInterface {
public:
    explicit BytesConnection(std::string bytes, std::size_t piece = 4096) : m_bytes(std::move(bytes)), m_piece(piece) {}
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        std::size_t n = std::min<std::size_t>({m_piece, count, m_bytes.size() - m_pos});
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return static_cast<int>(n);
    }
    int write(const char* data, std::int32_t count, int) override {
        written.append(data, static_cast<std::size_t>(count));
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return {"BYTES", 19200}; }
    std::string written;

private:
    std::string m_bytes;
    std::size_t m_piece;
    std::size_t m_pos = 0;
};

// The simulated probe behind a line that damages the first answer of each listed kind and
// repeats its last line, sound, when asked by a NAK run.
std::uint32_t lateTick() {
    static std::uint32_t t = 0;
    return t += 100000u;
}

class DamagingLine : public CConnectionInterface {
public:
    explicit DamagingLine(std::vector<std::string> kinds) : m_kinds(std::move(kinds)) {
        // Every timer of the simulated probe has run out whenever it looks: its lines come at
        // once, not at the pace of the baud rate.
        m_probe.reset(CKVDemoConnectionFactory(&lateTick).create());
        m_probe->open("name:DEMO;baudrate:19200");
    }
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        char chunk[4096];
        for (int n; (n = m_probe->read(chunk, sizeof chunk, 0)) > 0;) m_raw.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t cr; (cr = m_raw.find('\r')) != std::string::npos;) {
            std::string line = m_raw.substr(0, cr);
            m_raw.erase(0, cr + 1);
            m_last = line;
            for (auto it = m_kinds.begin(); it != m_kinds.end(); ++it) {
                if (line.rfind(*it, 0) == 0) {
                    line = damaged(line);
                    m_kinds.erase(it);
                    break;
                }
            }
            m_out += line + "\r";
        }
        std::size_t n = std::min<std::size_t>(count, m_out.size());
        std::memcpy(buffer, m_out.data(), n);
        m_out.erase(0, n);
        return static_cast<int>(n);
    }
    int write(const char* data, std::int32_t count, int timeoutMs) override {
        std::string line(data, static_cast<std::size_t>(count));
        if (line.rfind("NAKNAK", 0) == 0) {
            ++naks;
            m_out += m_last + "\r";
            return count;
        }
        return m_probe->write(data, count, timeoutMs);
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return {"DEMO", 19200}; }
    int naks = 0;

private:
    std::unique_ptr<CConnectionInterface> m_probe;
    std::vector<std::string> m_kinds;
    std::string m_raw, m_out, m_last;
};

// A probe answering the transfer's questions with a range answer of our choice.
class RangePort : public CComPortInterface {
public:
    explicit RangePort(std::string range) : m_range(std::move(range)) {}
    bool open(const char*, std::uint32_t, int) override { return true; }
    bool setTimeout(int) override { return true; }
    bool flush() override { return true; }
    bool close() override { return true; }
    bool write(const char* data, std::uint32_t count) override {
        std::string c(data, count);
        if (c.rfind("000", 0) == 0) m_out += "001\r";
        if (c.rfind("134 1\r", 0) == 0) m_out += "135 1 500\r";
        if (c.rfind("134 476", 0) == 0) m_out += "135 476 0\r";
        if (c.rfind("170", 0) == 0) m_out += m_range + "\r";
        if (c.rfind("152", 0) == 0) ++blockRequests;
        return true;
    }
    int read(char* buffer, std::uint32_t count) override {
        std::size_t n = std::min<std::size_t>(count, m_out.size());
        std::memcpy(buffer, m_out.data(), n);
        m_out.erase(0, n);
        return static_cast<int>(n);
    }
    int blockRequests = 0;

private:
    std::string m_range;
    std::string m_out;
};

void noPause(std::uint32_t) {}

// Steps a transfer until it ends or completes, at most `boundMs`.
int runTransfer(CQELDataTransfer& t, int boundMs = testsupport::kEventBoundMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    int p = 0;
    while (t.isActive() && p != 10000 && std::chrono::steady_clock::now() < until) p = t.step();
    return p;
}

using badinput::Row;

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"kv.xml, Views.xml and SchemaPatches.xml nested 30,000 levels deep",
         [](const std::string& dir) {
             const std::string deep = nested(30000);
             XmlElement root;
             XmlDocument doc(deep, root);
             ASSERT_NE(doc.getErrors(), nullptr);
             EXPECT_NE(doc.getErrors()->str().find("nested deeper than 256"), std::string::npos);
             put(dir + "kv.xml", deep);
             ZynDeviceSetting settings(dir + "kv.xml", nullptr);
             EXPECT_FALSE(settings.load(dir + "kv.xml"));
             settings.setSingleParameter("COM", Variant("/dev/ttyS0"));
             EXPECT_FALSE(settings.save());
             EXPECT_EQ(bytesOf(dir + "kv.xml"), deep);
             put(dir + "SchemaPatches.xml", deep);
             EXPECT_THROW(ZynDBPatchReader(dir + "SchemaPatches.xml", nullptr), YXOLiteException);
             put(dir + "Views.xml", deep);
             { ZynViewDescriptor views(dir + "Views.xml", nullptr); }
             EXPECT_EQ(bytesOf(dir + "Views.xml.broken"), deep);
         }},
        {"\"171\" with a huge or overlong length, or a range outside the addresses",
         [](const std::string&) {
             for (const char* range : {"171 0 FFFFFFFF", "171 0 1FFFFFFFFFFFFFFFFFFFF", "171 7000 20000", "171 FFFFF000 2000",
                                       "171 1FFFFFFFF 200"}) {
                 SCOPED_TRACE(range);
                 RangePort port(range);
                 CQELDataTransfer t;
                 t.setPause(&noPause);
                 t.startRead(&port);
                 runTransfer(t);
                 EXPECT_TRUE(t.hasFailed());
                 EXPECT_EQ(port.blockRequests, 0);
                 int size = -1;
                 EXPECT_EQ(t.getData(&size), nullptr);
                 EXPECT_EQ(size, 0);
             }
         }},
        {"SchemaPatches.xml whose chain loops 1.1 -> 1.2 -> 1.1",
         [](const std::string& dir) {
             put(dir + "SchemaPatches.xml",
                 "<Patches><Patch version=\"1.1\" nextVersion=\"1.2\"><SQLSkript>select 1;</SQLSkript></Patch>"
                 "<Patch version=\"1.2\" nextVersion=\"1.1\"><SQLSkript>select 2;</SQLSkript></Patch></Patches>");
             ZynDBPatchReader reader(dir + "SchemaPatches.xml", nullptr);
             std::unique_ptr<DBSkriptQueue> queue = reader.getDBSkripte("");
             std::vector<double> walked;
             for (DBSkript s = queue->getFirstDBSkript(); !s.isEmpty() && walked.size() < 10; s = queue->getNextDBSkript())
                 walked.push_back(s.getVersion());
             EXPECT_EQ(walked, (std::vector<double>{1.1, 1.2}));
         }},
        {"kv.xml whose declared encoding also stands elsewhere, read with a converter",
         [](const std::string& dir) {
             // The encoding text "1" stands in the version before the encoding itself.
             const std::string file = kvXml("<?xml version=\"1.0\" encoding=\"1\" ?>", "COM\xe4");
             put(dir + "kv.xml", file);
             CWinNLSHelper converter;
             ZynDeviceSetting settings(dir + "kv.xml", &converter);
             EXPECT_TRUE(settings.isFileLoaded());
             EXPECT_EQ(settings.getSingleParameter("COM").getAsString(""), "COM\xc3\xa4");
             const std::string stored = bytesOf(dir + "kv.xml");
             EXPECT_LT(stored.size(), file.size() + 16);
             EXPECT_NE(stored.find("encoding=\"UTF-8\""), std::string::npos);
         }},
        {"a layout that names one parameter twice",
         [](const std::string&) {
             SchemaListe layout;
             try {
                 layout.loadFromString("12\tu16be\tsversion\n18\tu16be\tserial\n20\tu16be\tsversion\n");
                 ADD_FAILURE() << "the layout was taken";
             } catch (const YXOLiteException& e) {
                 EXPECT_NE(std::string(e.what()).find("doppelt: sversion"), std::string::npos) << e.what();
             }
         }},
        {"an ini value ending in CR",
         [](const std::string& dir) {
             const std::string path = dir + "Qel++.ini";
             put(path, "mark\tvalue\r\r\nlanguage\tGerman\r\n");
             {
                 ZynParameterPool pool(path);
                 EXPECT_EQ(pool.getParam("mark").getAsString(""), "value\r");
                 pool.setParam("unittype", Variant("kv"));
                 ASSERT_TRUE(pool.save());
             }
             ZynParameterPool again(path);
             EXPECT_EQ(again.getParam("mark").getAsString(""), "value\r");
             EXPECT_NE(bytesOf(path).find("mark\tvalue\r\r\n"), std::string::npos);
         }},
        {"a wrong checksum on \"001\", \"135 476\" and \"171\" during a block transfer",
         [](const std::string&) {
             DamagingLine line({"001", "135 476", "171"});
             CConnectionAdapter adapter(&line);
             CQELDataTransfer t;
             t.setPause(&noPause);
             t.startRead(&adapter);
             EXPECT_EQ(runTransfer(t), 10000);
             EXPECT_EQ(line.naks, 3);
             int size = 0;
             EXPECT_NE(t.getData(&size), nullptr);
             EXPECT_EQ(size, 0x2000);
         }},
        {"the serial line hangs up",
         [](const std::string&) {
             testsupport::PtyPair pair;
             ASSERT_TRUE(pair.ok());
             modeltest::LogCapture log;
             RS232Connection line;
             ASSERT_TRUE(line.open(makeConnectionText(pair.programEnd(), 19200)));
             char buf[64];
             EXPECT_EQ(line.read(buf, sizeof buf, 0), 0);
             pair.stop();
             const auto lost = std::chrono::steady_clock::now();
             bool thrown = false;
             while (!thrown && std::chrono::steady_clock::now() - lost < std::chrono::milliseconds(testsupport::kEventBoundMs)) {
                 try {
                     (void)line.read(buf, sizeof buf, 0);
                 } catch (const YXOLiteException& e) {
                     thrown = std::string(e.what()).find("connection lost") != std::string::npos;
                 }
             }
             EXPECT_TRUE(thrown);
             EXPECT_TRUE(line.isLost());
             EXPECT_FALSE(line.isOpen());
             EXPECT_EQ(line.read(buf, sizeof buf, 0), 0);
             EXPECT_NE(log.text().find("connection lost"), std::string::npos);
         }},
        {"a noise byte just before a line end",
         [](const std::string&) {
             BytesConnection line("135 1 1023\x01\r\n135 476 0\r\n");
             StdAsciiTransportProtocol protocol(&line);
             std::vector<std::string> answers;
             for (int i = 0; i < 2; ++i) {
                 std::string a;
                 std::uint32_t budget = 100;
                 protocol.getAnswer(a, budget);
                 answers.push_back(a);
             }
             EXPECT_EQ(answers, (std::vector<std::string>{"135 1 1023", "135 476 0"}));
         }},
        {"a truncated Views.xml",
         [](const std::string& dir) {
             const std::string truncated = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Views>\n\t<View name=\"Mine\" unit";
             put(dir + "Views.xml", truncated);
             { ZynViewDescriptor views(dir + "Views.xml", nullptr); }
             EXPECT_EQ(bytesOf(dir + "Views.xml.broken"), truncated);
             EXPECT_NE(bytesOf(dir + "Views.xml").find("<View "), std::string::npos);
         }},
        {"a zero-byte Qel++.ini",
         [](const std::string& dir) {
             const std::string path = dir + "Qel++.ini";
             put(path, "");
             ZynParameterPool pool(path);
             EXPECT_EQ(pool.getParam("language").getAsString(""), "English");
             pool.setParam("unittype", Variant("kv"));
             ASSERT_TRUE(pool.save());
             EXPECT_EQ(bytesOf(path), "unittype\tkv\r\n");
         }},
        {"a settings file larger than any the program writes",
         [](const std::string& dir) {
             // Sparse: the size is there without the disk space.
             const std::string path = dir + "Qel++.ini";
             put(path, "language\tGerman\r\n");
             fs::resize_file(path, kMaxSettingsFileBytes + 1);
             std::string bytes;
             EXPECT_EQ(readBinaryFile(path, bytes), FileReadResult::Failed);
             EXPECT_TRUE(bytes.empty());
             {
                 ZynParameterPool pool(path);
                 pool.setParam("unittype", Variant("kv"));
                 EXPECT_FALSE(pool.save());
             }
             EXPECT_EQ(fs::file_size(path), kMaxSettingsFileBytes + 1);
         }},
        {"kv.xml in Windows-1252 without a converter",
         [](const std::string& dir) {
             const std::string file = kvXml("<?xml version=\"1.0\" encoding=\"windows-1252\" ?>", "/dev/ttyUSB0");
             put(dir + "kv.xml", file + "<!-- Gr\xfc\xdf" "e -->");
             ZynDeviceSetting settings(dir + "kv.xml", nullptr);
             EXPECT_TRUE(settings.isFileLoaded());
             EXPECT_EQ(settings.getSingleParameter("COM").getAsString(""), "/dev/ttyUSB0");
             EXPECT_EQ(bytesOf(dir + "kv.xml"), file + "<!-- Gr\xfc\xdf" "e -->");
         }},
        {"a .prm of another unit",
         [](const std::string&) {
             std::string image(1600, '\0');
             const std::string dump = CParaDumpBuilder().buildParaDump(CParaDumpBuilder::TextLines, image.data(), image.size());
             ParaDumpContent content = checkParaDumpForUnit(dump, "kv");
             EXPECT_FALSE(content.ok());
             EXPECT_FALSE(content.error.empty());
         }},
        {"10 MB without a line end on the serial line",
         [](const std::string&) {
             BytesConnection line(std::string(10 * 1024 * 1024, 'x') + "\r001\r", 64 * 1024);
             StdAsciiTransportProtocol protocol(&line);
             // The whole line goes through its line end, none of it as a line of its own.
             std::vector<std::string> delivered;
             for (int i = 0; i < 5000 && (delivered.empty() || delivered.back() != "001"); ++i) {
                 std::uint32_t budget = 1;
                 std::string answer;
                 protocol.getAnswer(answer, budget);
                 if (!answer.empty()) delivered.push_back(answer);
             }
             EXPECT_EQ(delivered, std::vector<std::string>{"001"});
         }},
        {"a line of 9,000 bytes with its line end, then a result line",
         [](const std::string&) {
             for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
                 BytesConnection line(std::string(9000, 'x') + "\r555 C1 45000.5\r", piece);
                 StdAsciiTransportProtocol protocol(&line);
                 std::string answer;
                 std::uint32_t budget = 2000;
                 while (budget > 0 && answer.empty()) protocol.getAnswer(answer, budget);
                 EXPECT_EQ(answer, "555 C1 45000.5") << piece;
             }
         }},
        {"an Fm block of 11 to 18 records at rate 1000 (and 12 at 4000), shorter than its trim",
         [](const std::string&) {
             for (auto [records, rate] : {std::pair{11, 1000.0f}, std::pair{15, 1000.0f}, std::pair{18, 1000.0f},
                                          std::pair{12, 4000.0f}}) {
                 const std::vector<float> samples(static_cast<std::size_t>(records) * 8, 100.0f);
                 double channelMax[8] = {};
                 EXPECT_TRUE(fmChannelMaxima(samples, records, rate, 1.0f, channelMax)) << records;
                 EXPECT_DOUBLE_EQ(channelMax[0], 100.0) << records;
             }
         }},
        {"Fm announcements beyond the largest block or with a rate of 0, 1e-6, nan; a line number of 99999999",
         [](const std::string&) {
             CFMReceiver receiver;
             for (const char* announcement : {"555 C1 2 C8 33554431 1", "555 C8 16876 1000", "555 C8 10 0", "555 C8 10 1e-6",
                                              "555 C8 10 nan"}) {
                 receiver.startReceive(announcement, 32);
                 EXPECT_EQ(receiver.linesExpected(), 0u) << announcement;
                 receiver.addLine("557 99999999 A");
                 EXPECT_TRUE(receiver.takeData().empty()) << announcement;
             }
         }},
        {"Fm announcements with a \"+\" before the count or the rate are read; one without its rate gives no block, and "
         "the log says so",
         [](const std::string&) {
             CFMReceiver receiver;
             for (const char* announcement : {"555 C8 12 +4000", "555 C8 +12 4000"}) {
                 receiver.startReceive(announcement, 32);
                 EXPECT_EQ(receiver.getHeaderValue(), 4000.0) << announcement;
                 EXPECT_EQ(receiver.linesExpected(), 8u) << announcement;
             }
             modeltest::LogCapture log;
             receiver.startReceive("555 C8 12", 32);
             EXPECT_EQ(receiver.linesExpected(), 0u);
             EXPECT_NE(log.text().find("Fm block refused, rate missing: 555 C8 12"), std::string::npos) << log.text();
         }},
        {"an Fm block with windows of 2,000 samples, one per sample, at the largest \"fmintegration\" (65,535 ms): "
         "every outlier trimmed",
         [](const std::string&) {
             constexpr int kRecords = 1000;
             std::vector<float> samples(static_cast<std::size_t>(kRecords) * 8, 100.0f);
             for (int r = 0; r < kRecords; r += 25) {
                 for (int c = 0; c < 8; ++c) samples[static_cast<std::size_t>(r * 8 + c)] = r % 50 ? 1e6f : -1e6f;
             }
             double channelMax[8] = {};
             ASSERT_TRUE(fmChannelMaxima(samples, kRecords, 400, static_cast<float>(CFmDataMax::kMaxIntegrationMs / 1000.0),
                                         channelMax));
             for (double m : channelMax) EXPECT_EQ(m, 100.0);
         }},
        {"an Fm block of 1,024 bytes: its last line has the full length and carries 52 bytes",
         [](const std::string&) {
             std::vector<unsigned char> block(1024);
             for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
             CFMReceiver receiver;
             receiver.startReceive("555 C1 2 C8 16 1000", 64);
             for (const std::string& line : numberedBase64Lines("557 ", block)) receiver.addLine(line);
             EXPECT_EQ(receiver.takeData(), block);
         }},
        {"Fm data lines repeated and late",
         [](const std::string&) {
             std::vector<unsigned char> block(320);
             for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i / 32);
             const std::vector<std::string> lines = numberedBase64Lines("557 ", block);
             CFMReceiver receiver;
             receiver.startReceive("555 C1 2 C8 10 1000", 32);
             for (int i : {0, 1, 1, 3, 2, 4, 5, 5}) receiver.addLine(lines[static_cast<std::size_t>(i)]);
             EXPECT_EQ(receiver.takeData(), block);
         }},
        {"a data memory of 40 data sets searched for the first one after a time before them all",
         [](const std::string&) {
             testsupport::RecordMemory memory = testsupport::RecordMemory::withRecords(40);
             testsupport::ScriptedInstrument instrument(memory.script());
             KvfFileImage image;
             KvfDeviceLink link;
             link.timeouts().drainMs = 1;
             KvfDataMemoryReader reader(image, link);
             ASSERT_TRUE(link.prepareTransfer(&instrument));
             EXPECT_EQ(reader.findFirstRecordAfter(testsupport::RecordMemory::timeOf(0) - 1.0), 0);
         }},
    };
    return table;
}

class BadInput : public badinput::Fixture {};

}  // namespace

TEST_P(BadInput, FailsClearlyWithinItsLimits) { GetParam().run(tmp.dirWithSlash()); }

INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(rows()), badinput::rowName);
