/*
 * Exercises parameter transfer in both directions between KvfDeviceDialogue and simulated
 * instruments: memory is read into an image and a dump text, and changed values or a whole dump
 * are written back. A typical test prepares an instrument, puts a CommandRecorder in front of it,
 * reads first so that the importer holds the current parameters, then exports and compares
 * commands and bytes with what it expects. The cases about lost, late or damaged lines run over a
 * pseudo-terminal pair with a scripted peer. setWord counts 16-bit words while the memory vector
 * counts bytes, so word 53 is bytes 106 and 107, high byte first.
 */
#include <gtest/gtest.h>


#include "comm/DemoSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "DBCommon/DataTable.h"
#include "import/ProbeInstrument.h"
#include "import/ProgressRecorder.h"
#include "import/ScriptedInstrument.h"
#include "comm/Connection.h"
#include "comm/SettledLine.h"
#include "devices/kit/KvfDeviceDialogue.h"
#include "import/KvfReader.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParamConfigs.h"
#include "services/AppControler.h"
#include "support/FastTiming.h"
#include "support/ScriptedMessageBox.h"

using namespace testsupport;
using platform::MessageAnswer;

namespace {

// Builds the table that exportParameterValues takes, one row per pair in the order given. The
// export finds its data under these two column names, so they must stay as spelled. A value may be
// text or a number: the tests pass both "1234" and 999 for req_led3.
DataTable valueTable(std::initializer_list<std::pair<const char*, Variant>> values) {
    DataTable t;
    t.setColCount(2);
    t.setColName(0, "Name_CO_ParameterValue", 3);
    t.setColName(1, "Value", 3);
    for (const auto& [name, value] : values) {
        int r = t.addDataSet();
        t.setValue(r, "Name_CO_ParameterValue", Variant(name));
        t.setValue(r, "Value", value);
    }
    return t;
}

// Joins four bytes, highest first, into the bits of a float, whatever the byte order of the host:
// 3F 00 00 00 becomes 0x3F000000, which is 0.5. The index is not checked, so at + 3 must lie
// inside the vector.
float floatBE(const std::vector<unsigned char>& m, std::size_t at) {
    std::uint32_t bits = (std::uint32_t{m[at]} << 24) | (std::uint32_t{m[at + 1]} << 16) | (std::uint32_t{m[at + 2]} << 8) | m[at + 3];
    float f;
    // Copying the bytes keeps the bit pattern; a cast to float would convert the integer's value
    // instead.
    std::memcpy(&f, &bits, 4);
    return f;
}

// Gives each test a fresh importer with the kv schema and short waits. Tests that build a further
// importer have to repeat both steps, because SetUp prepares just this one.
class KvfParameterTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller is a singleton that outlives a test, and a cleared go-ahead flag cancels
        // a transfer, so each test begins by setting it.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        importer.memory().probeSchema = paramConfigText("kv");
        shorten(importer);
    }
    // Suits instruments that answer within the process: silence is noticed after 200 to 300 ms, so
    // the tests of failing reads end quickly.
    static void shorten(KvfDeviceDialogue& i) {
        auto& t = i.link().timeouts();
        t.answerMs = 300;
        t.parameterMs = 300;
        t.optionalParameterMs = 200;
        t.transferStallMs = 1500;
        t.transferPause = &testsupport::fasterPause<10>;
    }
    // An instrument on a pseudo-terminal answers every query and sends every block, however late
    // a busy machine lets it through: the waits for answers and for a transfer's progress are the
    // event bound (`factor` times it on a clock that many times as fast). A test that awaits a
    // transfer's end without progress shortens that wait again.
    static void patient(KvfDeviceDialogue& i, std::uint32_t factor = 1) {
        auto& t = i.link().timeouts();
        t.answerMs = t.parameterMs = t.optionalParameterMs = t.transferStallMs = factor * testsupport::kEventBoundMs;
    }
    // A parameter read that must succeed.
    void read(CConnectionInterface& c) { ASSERT_TRUE(importer.importParamsViaConnection(&c)) << importer.lastFailure(); }

    KvfDeviceDialogue importer;
};

}  // namespace

TEST_F(KvfParameterTransferTest, ReadsIdentityParametersAndTheMemoryOfTheSimulatedProbe) {
    auto demo = makeKVDemo(hastyTick);
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    CommandRecorder line(*demo);
    ProgressRecorder progress;
    importer.link().setProgress(&progress);
    read(line);
    const KvfFileImage& img = importer.image();
    const KvfParameterMemory& mem = importer.memory();
    EXPECT_EQ(importer.getError(), 0);
    EXPECT_EQ(mem.parameterCount, 702);
    EXPECT_EQ(img.capabilities, 0);
    EXPECT_EQ(img.sversion, 227);
    EXPECT_EQ(img.headerText, "Version 2.27, Ser.Nr. 1709");
    EXPECT_EQ(serialFromHeader(img.headerText), 1709);
    // Word 476 is inside the 702 parameters the probe reports, so it is asked for, whereas word
    // 704 is not.
    EXPECT_GE(line.count("134 476"), 1);
    EXPECT_EQ(line.count("134 704"), 0);  // the memory ends below it
    EXPECT_EQ(img.algaename[0], "Green Algae");
    EXPECT_EQ(img.algaename[7], "Yellow substances");  // from the memory
    EXPECT_EQ(img.da_led[2], 180);
    EXPECT_TRUE(img.settingsRead);
    // Of the two bits masked here, 0x4 must be set and 0x2 clear.
    EXPECT_EQ(img.dataflags & 0x6, 0x4);
    EXPECT_TRUE(mem.probeParameterImage == CKVDemoDataFactory().getParameterMemory().substr(0, 4096));
    int format = -1;
    // Decoding the dump text must give back the very bytes of the image, so both results of one
    // read describe the same memory.
    EXPECT_TRUE(CParaDumpBuilder().extractParaDump(&format, mem.paraDumpText) == mem.probeParameterImage);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(progress.rangeUpper, 10000u);
    EXPECT_EQ(progress.stepped, 1);
}

TEST_F(KvfParameterTransferTest, AFailedReadLeavesNoImage) {
    // A case either changes the instrument before the read (prepare) or interferes while it runs
    // (during); an empty function means that step is skipped.
    struct Case {
        const char* what;
        std::function<void(ProbeInstrument&)> prepare;
        std::function<void()> during;
    };
    const Case cases[] = {
        {"memory shorter than the layout", [](ProbeInstrument& p) { p = ProbeInstrument(p.block(8192), 0x400); }, nullptr},
        {"a memory of one byte", [](ProbeInstrument& p) { p = ProbeInstrument(p.block(8192), 0x2); }, nullptr},
        {"cancelled", nullptr, [] { ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead); }},
    };
    for (const Case& c : cases) {
        ProbeInstrument probe;
        if (c.prepare) c.prepare(probe);
        ProgressRecorder progress;
        // The flag is cleared from within a progress report, so the cancellation arrives while the
        // read is under way and not before it starts.
        if (c.during) progress.onPos = [&](int) { c.during(); };
        // A new importer for each case keeps an error or image of the case before from satisfying
        // the checks.
        KvfDeviceDialogue i;
        shorten(i);
        i.memory().probeSchema = paramConfigText("kv");
        i.link().setProgress(&progress);
        EXPECT_FALSE(i.importParamsViaConnection(probe.connection.get())) << c.what;
        EXPECT_EQ(i.getError(), KvfErrorParameterRead) << c.what;
        EXPECT_TRUE(i.memory().probeParameterImage.empty()) << c.what;
        EXPECT_TRUE(i.memory().paraDumpText.empty()) << c.what;
        // Undoes the cancelled case; without it later reads in this process would see the cleared
        // flag.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    }
    // An instrument that does not answer the size query.
    ScriptedInstrument mute([](const std::string&, const Send&) {});
    EXPECT_FALSE(importer.importParamsViaConnection(&mute));
    EXPECT_EQ(importer.getError(), KvfErrorParameterRead);
}

TEST_F(KvfParameterTransferTest, ClassNamesAndFlagsOfTheAnswers) {
    ProbeInstrument probe;
    // Names are fields of 20 bytes, index 0 at byte 244 and index 1 at 264. Clearing the field
    // first leaves zeros behind the seven bytes copied in, which end the name.
    std::memset(&probe.memory[264], 0, 20);
    std::memcpy(&probe.memory[264], "\xd6lalgen", 7);  // Windows-1252
    std::memset(&probe.memory[244], 0, 20);            // no first name
    probe.setWord(4, 0x8000);
    read(*probe.connection);
    EXPECT_EQ(importer.image().algaename[1], "Ölalgen");
    EXPECT_EQ(importer.image().algaename[0], "");  // the memory's empty name replaces "#1"
}

TEST_F(KvfParameterTransferTest, WritesChangedValuesAndNothingWhenNothingChanged) {
    ProbeInstrument probe;
    CommandRecorder line(*probe.connection);
    read(line);
    // The values cover different kinds of storage: text, a 16-bit word, a float, a value outside
    // the plain layout and the capabilities.
    DataTable values = valueTable({{"algaename2", Variant("Grünalgen")},
                                   {"req_led3", Variant("1234")},
                                   {"fingerprint_led2_class1", Variant("0.5")},
                                   {"salinity", Variant("35")},
                                   {"capabilities", Variant("512")}});
    ASSERT_TRUE(importer.exportParameterValues(&line, "kv", values)) << importer.lastFailure();
    EXPECT_GT(line.count("154 "), 0);
    EXPECT_EQ(line.commands.back(), "000");
    // 1234 is 0x04D2, stored as 4 and 210: 4 * 256 + 210.
    EXPECT_EQ(probe.memory[106] * 256 + probe.memory[107], 1234);
    // Ten bytes are compared: nine characters, with the umlaut as the single byte FC, and the zero
    // that ends them. The explicit length is needed because a std::string made from the literal
    // alone would stop at that zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&probe.memory[284]), 10), std::string("Gr\xfcnalgen\0", 10));
    // The table starts at byte 404 with 32 bytes for each LED and 4 for each class, so LED 2,
    // class 1 is at 404 + 64 + 4 = 472.
    EXPECT_EQ(floatBE(probe.memory, 404 + 32 * 2 + 4), 0.5f);
    // The word at byte 952 is word 476, the capabilities. The table gave 512 for it, yet the
    // instrument must still hold 0.
    EXPECT_EQ(probe.memory[952] * 256 + probe.memory[953], 0);

    // Read back by a new importer: the extended value came with the memory.
    KvfDeviceDialogue again;
    shorten(again);
    again.memory().probeSchema = paramConfigText("kv");
    ASSERT_TRUE(again.importParamsViaConnection(probe.connection.get()));
    EXPECT_EQ(again.image().salinity, 35.0);
    EXPECT_EQ(again.image().algaename[2], "Grünalgen");

    // The first export must also have updated what the importer compares against, or the second
    // would send the same lines again.
    const int writes = line.count("154 ");
    ASSERT_TRUE(importer.exportParameterValues(&line, "kv", values));
    EXPECT_EQ(line.count("154 "), writes);  // the same values again: nothing sent
}

TEST_F(KvfParameterTransferTest, ValuesThatDoNotConvertAreRefusedBeforeAnythingIsSent) {
    ProbeInstrument probe;
    CommandRecorder line(*probe.connection);
    read(line);
    const std::vector<unsigned char> before = probe.memory;
    // Trailing letters, a number above the 65535 a 16-bit word can hold, and a fraction. The valid
    // algaename2 in the same table must not be sent either: one bad value stops the whole export.
    for (const char* bad : {"12abc", "70000", "1.5"}) {
        DataTable values = valueTable({{"algaename2", Variant("new")}, {"req_led3", Variant(bad)}});
        EXPECT_FALSE(importer.exportParameterValues(&line, "kv", values)) << bad;
        EXPECT_EQ(importer.getError(), KvfErrorUnknownFormat) << bad;
        EXPECT_NE(importer.lastFailure().find("req_led3"), std::string::npos) << importer.lastFailure();
    }
    // An extended value has to be checked before sending too, and the failure text must name it.
    DataTable ext = valueTable({{"salinity", Variant("salty")}});
    EXPECT_FALSE(importer.exportParameterValues(&line, "kv", ext));
    EXPECT_NE(importer.lastFailure().find("salinity"), std::string::npos);
    EXPECT_EQ(line.count("154 "), 0);
    EXPECT_EQ(probe.memory, before);
}

TEST_F(KvfParameterTransferTest, DumpsGoOnlyToTheirOwnInstrument) {
    ProbeInstrument probe;
    CommandRecorder line(*probe.connection);
    read(line);
    const std::string own = importer.memory().probeParameterImage;
    // The export accepts the bare memory image here in place of dump text; format 0 says how to
    // take it.
    importer.memory().paraDumpText = own;
    importer.memory().paraDumpFormat = 0;
    EXPECT_TRUE(importer.exportParamsViaConnection(&line, nullptr)) << importer.lastFailure();
    EXPECT_GT(line.count("154 "), 0);

    struct Case {
        const char* what;
        unsigned instrumentSerial;
        std::string image;
        std::deque<MessageAnswer> answers;
        // Tells whether write commands are expected, which must agree with the export's result.
        bool written;
        int error;
    };
    std::string foreign = own;
    // Bytes 18 and 19 are word 9, the serial: 0x1092 is 4096 + 146 = 4242. The length stays the
    // same, so the serial alone can cause the refusal.
    foreign[18] = 0x10;
    foreign[19] = 0x92;  // serial 4242
    // A real but different serial is refused without a question. Serials 0 and 1 both count as
    // missing, and then the user's answer decides.
    const Case cases[] = {
        {"another serial", 1709, foreign, {}, false, KvfErrorSerialMismatch},
        {"instrument without serial, user says no", 1, own, {MessageAnswer::No}, false, KvfErrorSerialMismatch},
        {"instrument without serial, user agrees", 0, own, {MessageAnswer::Yes}, true, 0},
        {"length that does not fit", 1709, own.substr(0, 3000), {}, false, KvfErrorUnknownFormat},
    };
    for (const Case& c : cases) {
        ProbeInstrument target;
        target.setWord(9, c.instrumentSerial);
        CommandRecorder to(*target.connection);
        ScriptedMessageBox box(c.answers);
        // One importer serves all cases, so the error is cleared; the case expecting 0 follows one
        // that ends in a serial mismatch.
        importer.setError(0);
        importer.memory().paraDumpText = c.image;
        EXPECT_EQ(importer.exportParamsViaConnection(&to, nullptr), c.written) << c.what;
        EXPECT_EQ(importer.getError(), c.error) << c.what;
        EXPECT_EQ(to.count("154 ") > 0, c.written) << c.what;
        // As many questions as prepared answers: a case without answers must not open a box at
        // all.
        EXPECT_EQ(box.asked.size(), c.answers.size()) << c.what;
        if (!box.asked.empty()) {
            EXPECT_NE(box.asked[0].text.find("1709"), std::string::npos) << box.asked[0].text;
            EXPECT_EQ(box.asked[0].buttons, platform::MessageButtons::YesNo);
        }
    }
}

TEST_F(KvfParameterTransferTest, AWriteWithoutAcknowledgementTimesOutAndStillRestarts) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    ProbeInstrument probe;
    const std::vector<unsigned char> before = probe.memory;
    bool acknowledge = true;
    // The probe still receives each line and carries it out; only its 155 acknowledgements are
    // swallowed, and only once the flag is switched off after the read.
    ScriptedPeer peer(pty.deviceEnd(), bridgeTo(*probe.connection, [&](const std::string& l) {
                          return !acknowledge && l.rfind("155", 0) == 0 ? std::string() : l;
                      }));
    RS232Connection line;
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    patient(importer);
    read(line);
    acknowledge = false;
    // Set after patient and after the read, so that only the write gives up early.
    importer.link().timeouts().transferStallMs = 400;
    DataTable values = valueTable({{"req_led3", Variant(999)}});
    EXPECT_FALSE(importer.exportParameterValues(&line, "kv", values));
    EXPECT_EQ(importer.getError(), KvfErrorParameterTimeout);
    auto lines = peer.lines();
    ASSERT_GE(lines.size(), 2u);
    // Even after the timeout the transfer has to be closed with these two commands, in this order.
    EXPECT_EQ(lines[lines.size() - 2], "134 0 0");
    EXPECT_EQ(lines.back(), "000");
    line.close();
}

TEST_F(KvfParameterTransferTest, ALineAcknowledgedLateAndTwiceLeavesTheWriteASuccess) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    ProbeInstrument probe;
    ScriptedPeer::Script bridge = bridgeTo(*probe.connection);
    // The first line of the write is acknowledged only when it came again (the transfer sends
    // it again after its silence), and then twice: the late answer and the repeat's.
    enum { Writing, Late, Answered };
    // Atomic because the peer's script changes it while the test body reads it at the end.
    std::atomic<int> first{Writing};
    ScriptedPeer peer(pty.deviceEnd(), [&](const std::string& l, ScriptedPeer& p) {
        // Returning before the bridge means the probe never sees this line, so nothing is
        // acknowledged until the transfer repeats it.
        if (first == Writing && l.rfind("156 ", 0) == 0) {
            first = Late;
            return;
        }
        bridge(l, p);
        if (first == Late && l.rfind("156 ", 0) == 0) {
            first = Answered;
            // The bridge has just answered the repeated line; this second acknowledgement must not
            // be taken for a failure or upset the lines that follow.
            p.send("155 0\r");
        }
    });
    RS232Connection line;
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    patient(importer);
    read(line);
    DataTable values = valueTable({{"req_led3", Variant(999)}});
    EXPECT_TRUE(importer.exportParameterValues(&line, "kv", values)) << importer.lastFailure();
    EXPECT_EQ(importer.getError(), 0);
    // Shows that the repeat really happened; a write that never lost a line would also pass the
    // checks above.
    EXPECT_EQ(first, Answered);
    EXPECT_EQ(probe.memory[106] * 256 + probe.memory[107], 999);
    line.close();
}

TEST_F(KvfParameterTransferTest, ABlockLineWithAWrongChecksumIsReadAgainOrFailsTheRead) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    ProbeInstrument probe;
    int damaged = 0;
    bool always = false;
    auto traffic = std::make_shared<testsupport::LineTraffic>();
    ScriptedPeer peer(pty.deviceEnd(),
                      bridgeTo(*probe.connection,
                               [&](const std::string& l) {
                                   // While always is false, the first matching line finds the
                                   // counter at 0 and is damaged; the next finds 1 and passes,
                                   // leaving 2. Once always is true the counter is no longer
                                   // touched.
                                   if (l.rfind("153 0003 ", 0) == 0 && (always || damaged++ == 0))
                                       return withChecksum(l, true);
                                   return l;
                               }),
                      traffic);
    // The transfer's silence before each read again passes on a faster clock, and starts only
    // once the probe's answers have come, however late a busy machine lets them through.
    testsupport::SettledLine line(traffic);
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    importer.link().setClock(LineClock{&testsupport::fasterClock<7>});
    // The clock runs seven times as fast, so the waits are multiplied by seven to last as long in
    // real time as before.
    patient(importer, 7);
    read(line);
    EXPECT_TRUE(importer.memory().probeParameterImage == probe.block());
    // A count above 1 proves that the line was fetched a second time.
    EXPECT_GT(damaged, 1);

    // Damaged each time: the transfer makes no more progress and gives up.
    always = true;
    // On the fast clock 1500 ms pass in about 214 ms of real time.
    importer.link().timeouts().transferStallMs = 1500;
    EXPECT_FALSE(importer.importParamsViaConnection(&line));
    EXPECT_EQ(importer.getError(), KvfErrorParameterRead);
    EXPECT_TRUE(importer.memory().probeParameterImage.empty());
    line.close();
}

TEST_F(KvfParameterTransferTest, AHandheldSendsItsParameterBlock) {
    // Starts from 2048 zero bytes, so what the importer recognises comes from the three words set
    // below.
    ProbeInstrument wendrik(std::string(2048, '\0'));
    wendrik.setWord(1, 700);
    wendrik.setWord(476, 0x2000);
    wendrik.setWord(760, 321);  // serial at byte 1520
    CommandRecorder line(*wendrik.connection);
    // Must be set before the read, next to the kv schema from SetUp, as the importer learns from
    // the instrument which family it is talking to.
    importer.memory().handheldSchema = paramConfigText("wd");
    read(line);
    // The instrument holds 0x2000; the importer adds the bit 0x0200 itself.
    EXPECT_EQ(importer.image().capabilities, 0x2200);
    EXPECT_EQ(importer.memory().handheldParameterImage.size(), 2048u);
    EXPECT_EQ(line.count("134 13"), 0);
    ParaDumpContent dump = readParaDump(importer.memory().paraDumpText);
    EXPECT_EQ(dump.format, CParaDumpBuilder::BinaryV3);
    EXPECT_TRUE(dump.data == importer.memory().handheldParameterImage);
}
