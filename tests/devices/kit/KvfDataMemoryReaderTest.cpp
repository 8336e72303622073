/*
 * Tests how stored records get from an instrument into a KvfFileImage, mostly against scripted
 * instruments and once over a pseudo-terminal pair. The reader asks for records in blocks through
 * the KvfDeviceLink, checks each line and fills the image, which the fixture shares with it, so
 * settings made on image or link act on the next import. An import replaces the records held,
 * while a single result line is appended. The go-ahead flag must be set before an import, because
 * clearing it is the way to cancel one. The last test covers ResultLineTimes alone, which gives
 * result lines distinct times.
 */
#include <gtest/gtest.h>

#include "comm/DemoSupport.h"

#include <cmath>
#include <limits>
#include <numeric>

#include "import/ProgressRecorder.h"
#include "import/ScriptedInstrument.h"
#include "comm/Connection.h"
#include "comm/KVDemoConnectionFactory.h"
#include "comm/PtyPair.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "devices/kit/KvfDeviceLink.h"
#include "services/AppControler.h"

using namespace testsupport;

namespace {

// Times are counted in days: a day has 86400 seconds and so 864000 tenths.
constexpr double kTenth = 1.0 / 864000.0;

class KvfDataMemoryReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set again for every test, because the cancel test clears it and the singleton keeps that
        // state.
        ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
        image.deviceKind = KvfKindProbe;
        // With these two values a reading of 100 becomes a transmission of (100 + 120) * 0.5 =
        // 110.
        image.trans_offset = -120.0;
        image.trans_gradient = 0.5;
        image.dataflags = 0x4;
        // Short waits: the instruments here answer at once or not at all; the waits count on the
        // test clock, which passes without waiting while the line is idle.
        link.timeouts().recordLineMs = 300;
        link.timeouts().drainMs = 20;
        link.timeouts().answerMs = 300;
        link.setClock(framefakes::TestClock::line());
    }

    // Picks the requests for records, which have the form "300 count first": "300 5 20" asks for
    // five records from number 20 on. "300 0 0" asks for none and so is no block.
    std::vector<std::string> blockCommands(const ScriptedInstrument& inst) {
        std::vector<std::string> out;
        for (const auto& l : inst.lines)
            if (l.rfind("300 ", 0) == 0 && l != "300 0 0") out.push_back(l);
        return out;
    }

    KvfFileImage image;
    KvfDeviceLink link;
    // Members are built in the order of their declaration, so the image and the link have to stand
    // before the reader that is given them.
    KvfDataMemoryReader reader{image, link};
};

}  // namespace

// A single record left over is joined to the block before it instead of being asked for alone: 11
// records are one block of 11, while 12 are split into 10 and 2. A lone record in the memory still
// gets its own request.
TEST_F(KvfDataMemoryReaderTest, ReadsEveryRecordInBlocksOfTen) {
    struct Case {
        int stored;
        std::vector<std::string> blocks;
    };
    const Case cases[] = {
        {11, {"300 11 0"}},
        {12, {"300 10 0", "300 2 10"}},
        {25, {"300 10 0", "300 10 10", "300 5 20"}},
        {1, {"300 1 0"}},
    };
    for (const Case& c : cases) {
        RecordMemory memory = RecordMemory::withRecords(c.stored);
        ScriptedInstrument inst(memory.script());
        ProgressRecorder progress;
        // The link is given a pointer to a recorder that lives for one pass, so each pass has to
        // set its own before the import.
        link.setProgress(&progress);
        ASSERT_TRUE(reader.importDataViaConnection(&inst, -1.0)) << c.stored;
        EXPECT_EQ(blockCommands(inst), c.blocks);
        ASSERT_EQ(image.recordCount(), c.stored);
        const KVFRecord& last = image.records.back();
        EXPECT_EQ(last.number, c.stored - 1);
        EXPECT_EQ(last.datetime, RecordMemory::timeOf(c.stored - 1));
        EXPECT_EQ(last.channel[0], 100.0);  // negated
        EXPECT_EQ(last.transmission, (100.0 + 120.0) * 0.5);
        EXPECT_EQ(last.sampletemp, 15.25);
        EXPECT_EQ(progress.steps, std::vector<int>{2});
        EXPECT_EQ(progress.rangeUpper, static_cast<unsigned>(c.stored));
        // For 25 records the last text is "4:25/25", so the display ends at the full count.
        EXPECT_EQ(progress.stepTexts.back(), "4:" + std::to_string(c.stored) + "/" + std::to_string(c.stored));
    }
}

TEST_F(KvfDataMemoryReaderTest, ReadsOnlyTheRecordsAfterAGivenTime) {
    RecordMemory memory = RecordMemory::withRecords(30);
    ScriptedInstrument inst(memory.script());
    const double t17 = RecordMemory::timeOf(17);
    // The limit is strict: record 17 has exactly the given time and is left out. Records 18 to 29
    // make twelve, read as ten from 18 and two from 28.
    ASSERT_TRUE(reader.importDataViaConnection(&inst, t17));
    ASSERT_EQ(image.recordCount(), 12);
    EXPECT_EQ(image.records.front().datetime, RecordMemory::timeOf(18));
    EXPECT_EQ(blockCommands(inst).back(), "300 2 28");
    // Nothing newer than the last record, or nothing stored: true and no record.
    ASSERT_TRUE(reader.importDataViaConnection(&inst, RecordMemory::timeOf(29)));
    // The twelve records of the import before are gone as well, so finding nothing new also
    // empties the image.
    EXPECT_EQ(image.recordCount(), 0);
    RecordMemory empty;
    ScriptedInstrument none(empty.script());
    EXPECT_TRUE(reader.importDataViaConnection(&none, 0));
    EXPECT_EQ(image.recordCount(), 0);
    // The simulated probe keeps no records.
    auto demo = makeKVDemo(hastyTick);
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    EXPECT_TRUE(reader.importDataViaConnection(demo.get(), -1.0));
    EXPECT_EQ(image.recordCount(), 0);
}

// The sizes from 1 to 64 without a gap, and 200 as a larger one, bring out a search that is off by
// one at some particular count.
TEST_F(KvfDataMemoryReaderTest, TheFirstRecordAfterATimeIsFoundExactlyForEveryCount) {
    link.timeouts().drainMs = 1;
    std::vector<int> counts(64);
    std::iota(counts.begin(), counts.end(), 1);
    counts.push_back(200);
    for (int n : counts) {
        SCOPED_TRACE(std::to_string(n) + " records");
        RecordMemory memory = RecordMemory::withRecords(n);
        ScriptedInstrument inst(memory.script());
        // The search is called directly and takes no connection, so the link has to be given the
        // instrument first.
        ASSERT_TRUE(link.prepareTransfer(&inst));
        // Less than the distance between two records, so timeOf(k) + half falls between record k
        // and the next one. As a fraction with a power of two below, it is represented exactly.
        const double half = 0.5 / 1024.0;
        // (time, the first record later than it)
        std::vector<std::pair<double, int>> cases = {{RecordMemory::timeOf(0) - 1.0, 0},
                                                     {RecordMemory::timeOf(0), n > 1 ? 1 : -1},
                                                     {RecordMemory::timeOf(n - 1), -1},
                                                     {RecordMemory::timeOf(n - 1) + 1.0, -1}};
        // With one record n - 2 is -1 and is skipped, and both quotients name record 0, after
        // which nothing comes, so -1 is expected. With ten records the 3 from n / 3 expects record
        // 4.
        for (int k : {n / 3, n / 2, n - 2})
            if (k >= 0) cases.push_back({RecordMemory::timeOf(k) + half, k + 1 < n ? k + 1 : -1});
        for (const auto& [time, first] : cases) EXPECT_EQ(reader.findFirstRecordAfter(time), first) << time;
    }
    // A first import with a time before every record keeps the first one.
    RecordMemory memory = RecordMemory::withRecords(40);
    ScriptedInstrument inst(memory.script());
    // Here the search finds record 0, which is a valid result and must not be mistaken for the -1
    // that means none.
    ASSERT_TRUE(reader.importDataViaConnection(&inst, RecordMemory::timeOf(0) - 1.0));
    ASSERT_EQ(image.recordCount(), 40);
    EXPECT_EQ(image.records.front().datetime, RecordMemory::timeOf(0));
}

TEST_F(KvfDataMemoryReaderTest, AFailingBlockIsAskedForAgainAndNeverHalfKept) {
    // Record 14 carries another number the first time: its block is read again.
    RecordMemory once = RecordMemory::withRecords(20);
    // The script passes the record number, the attempt counted from 0 and the correct line; what
    // is returned is sent in its place.
    once.tamper = [](int i, int attempt, const std::string& line) {
        return i == 14 && attempt == 0 ? RecordMemory::recordLine(99, 45001.0) : line;
    };
    ScriptedInstrument inst(once.script());
    ASSERT_TRUE(reader.importDataViaConnection(&inst, -1.0));
    EXPECT_EQ(blockCommands(inst), (std::vector<std::string>{"300 10 0", "300 10 10", "300 10 10"}));
    EXPECT_EQ(image.recordCount(), 20);

    // The last line of a block always broken: three attempts, then nothing at all.
    RecordMemory always = RecordMemory::withRecords(20);
    // Record 9 is the last of the first block, so nine good lines come before the broken one and
    // still must not be kept.
    always.tamper = [](int i, int, const std::string& line) { return i == 9 ? std::string("555 C1 x") : line; };
    ScriptedInstrument broken(always.script());
    EXPECT_FALSE(reader.importDataViaConnection(&broken, -1.0));
    EXPECT_EQ(image.recordCount(), 0);
    // All three requests are for the first block; the second is never reached.
    EXPECT_EQ(blockCommands(broken).size(), 3u);
    // The failure text names the record at which the reading broke off.
    EXPECT_NE(reader.lastFailure().find("Datensatz 9"), std::string::npos) << reader.lastFailure();
}

// Unlike a cancel, a silent instrument makes the import fail, and the records that had already
// arrived are dropped with it.
TEST_F(KvfDataMemoryReaderTest, AnInstrumentThatStopsMidDownloadLeavesNoRecords) {
    RecordMemory memory = RecordMemory::withRecords(40);
    memory.silentAfter = 15;
    ScriptedInstrument inst(memory.script());
    EXPECT_FALSE(reader.importDataViaConnection(&inst, -1.0));
    EXPECT_EQ(image.recordCount(), 0);
    EXPECT_NE(reader.lastFailure().find("keine Antwort"), std::string::npos) << reader.lastFailure();
    // No hello at all: false at once.
    ScriptedInstrument mute([](const std::string&, const Send&) {});
    EXPECT_FALSE(reader.importDataViaConnection(&mute, -1.0));
}

TEST_F(KvfDataMemoryReaderTest, CancelKeepsTheRecordsReadSoFar) {
    RecordMemory memory = RecordMemory::withRecords(35);
    ScriptedInstrument inst(memory.script());
    ProgressRecorder progress;
    progress.onPos = [](int pos) {
        // The callback clears the flag in the middle of the import, once 20 of the 35 records are
        // reported, which is the end of the second block.
        if (pos >= 20) ZynAppControler::getInstance()->clearFlag(ZynAppControler::FlagGoAhead);
    };
    link.setProgress(&progress);
    // A cancelled import counts as a success: the finished blocks stay, so a caller cannot tell it
    // from a complete one by the result alone.
    EXPECT_TRUE(reader.importDataViaConnection(&inst, -1.0));
    EXPECT_EQ(image.recordCount(), 20);
}

// Lines beginning with 555 carry fields marked by a tag, in free order and each optional; those
// beginning with a semicolon carry values by position. What a tag means, and whether it is
// accepted, depends on the device kind.
TEST_F(KvfDataMemoryReaderTest, ParsesBothLineForms) {
    struct Case {
        const char* line;
        int kind;
        bool ok;
        std::function<void(const KVFRecord&)> check;
    };
    const Case cases[] = {
        {"555 no fields", KvfKindProbe, true,
         [](const KVFRecord& r) {
             // A line without fields is accepted and shows the values of an untouched record. The
             // longitude of 1000 lies outside the possible 180 degrees and so cannot be taken for
             // a position.
             EXPECT_EQ(r.datetime, 0.0);
             EXPECT_EQ(r.longitude, 1000.0);
             EXPECT_TRUE(std::isnan(r.fmdet[0]));
             EXPECT_EQ(r.hardwareerror, -1);
         }},
        {"555 C2 1.013", KvfKindProbe, true,
         [](const KVFRecord& r) {
             EXPECT_EQ(r.pressure, 1.013);
             EXPECT_TRUE(std::isnan(r.airpressure));
         }},
        {"555 C2 1.013 C1 45000.5", KvfKindGowrin, true,
         [](const KVFRecord& r) {
             // For this kind C2 does not set the pressure, yet the line is accepted and the C1
             // behind it is still read.
             EXPECT_EQ(r.pressure, 0.0);
             EXPECT_EQ(r.datetime, 45000.5);
         }},
        {"555 C2 1.5 7.25", KvfKindWendrik, true, [](const KVFRecord& r) { EXPECT_EQ(r.depth, 7.25); }},
        {"555 C2 C1 1", KvfKindWendrik, false, nullptr},
        {"555 C18 1 2 3 4 5 6 7 8 C19 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", KvfKindLabAnalyser, true,
         [](const KVFRecord& r) {
             // The values of C18 change their sign, those of C19 do not. C18 has eight numbers
             // here, so the ninth place keeps its 0.
             EXPECT_EQ(r.fm[7], -8.0);
             EXPECT_EQ(r.fm[8], 0.0);
             EXPECT_EQ(r.fmdet[15], 16.0);
         }},
        {"555 C35 1.5 x 3 C36 4294967295", KvfKindProbe, true,
         [](const KVFRecord& r) {
             EXPECT_EQ(r.auxdata[0], 1.5);
             // The unreadable entry becomes NaN in its own place, so the 3 behind it keeps index 2
             // and does not move up.
             EXPECT_TRUE(std::isnan(r.auxdata[1]));
             EXPECT_EQ(r.auxdata[2], 3.0);
             // All 32 bits are set, which is -1 in the signed field, so the comparison is made
             // unsigned.
             EXPECT_EQ(static_cast<std::uint32_t>(r.hardwareerror), 4294967295u);
         }},
        {"555 C27 3", KvfKindProbe, false, nullptr},
        {"555 C27 3", KvfKindGowrin, true, [](const KVFRecord& r) { EXPECT_EQ(r.transmission, 3.0); }},
        {"555 C6 5", KvfKindProbe, false, nullptr},  // record 4 was asked for
        {"555 C4 1 2 3", KvfKindProbe, false, nullptr},
        {";45000.25 3.5 20 19 1 2 3 4 5 6 7 8", KvfKindProbe, true,
         [](const KVFRecord& r) {
             EXPECT_EQ(r.datetime, 45000.25);
             EXPECT_EQ(r.depth, 3.5);
             // The last eight positions are the channels, with their sign changed as in the tagged
             // form; a line that ends before them is refused.
             EXPECT_EQ(r.channel[7], -8.0);
         }},
        {";45000.25 3.5 20", KvfKindProbe, false, nullptr},
    };
    for (const Case& c : cases) {
        // A new record for each line, so that no value from the case before can pass for one just
        // read.
        KVFRecord r;
        EXPECT_EQ(KvfDataMemoryReader::dataToSet(4, c.line, r, c.kind), c.ok) << c.line;
        if (c.ok && c.check) c.check(r);
    }
}

TEST_F(KvfDataMemoryReaderTest, OutOfRangeTimesAreNumberedAndEqualLineTimesSpread) {
    RecordMemory memory = RecordMemory::withRecords(3);
    memory.records[1] = "555 C1 0";
    memory.records[2] = "555 C1 3000000";
    ScriptedInstrument inst(memory.script());
    ASSERT_TRUE(reader.importDataViaConnection(&inst, -1.0));
    ASSERT_EQ(image.recordCount(), 3);
    // A time out of range is replaced by the number of records already held plus 2.5. While the
    // first block is read the image holds none, so records 1 and 2 both get 2.5 and the later one
    // moves on by a tenth.
    EXPECT_EQ(image.records[1].datetime, 2.5);
    EXPECT_EQ(image.records[2].datetime, 2.5 + kTenth);  // the two equal times are spread

    // Blank records up to index 36, so that the new lines stand at 37 to 40 and the replacement
    // time shows that it counts the records held.
    image.records.assign(37, KVFRecord{});
    ASSERT_TRUE(reader.addDataLine("555 C1 45000.5 C2 1", 0));
    ASSERT_TRUE(reader.addDataLine("555 C1 45000.5 C2 2", 0));
    // The time passed in goes before the one in the line: 45000.1 is ignored and 45000.5 used, the
    // third line at that time, hence two tenths later. A 0 leaves the line its own time.
    ASSERT_TRUE(reader.addDataLine("555 C1 45000.1 C2 3", 45000.5));
    ASSERT_TRUE(reader.addDataLine("555 C1 -4", 0));
    EXPECT_FALSE(reader.addDataLine("555 C3 1", 0));
    // 37 blank records and four accepted lines; the refused line has added nothing.
    ASSERT_EQ(image.recordCount(), 41);
    EXPECT_EQ(image.records[37].datetime, 45000.5);
    // Doubles near 45000 lie about 7e-12 apart, so this tolerance accepts only the very same
    // value.
    EXPECT_NEAR(image.records[38].datetime, 45000.5 + kTenth, 1e-12);
    EXPECT_NEAR(image.records[39].datetime, 45000.5 + 2 * kTenth, 1e-12);
    EXPECT_EQ(image.records[40].datetime, 42.5);  // 40 records held before it
}

TEST_F(KvfDataMemoryReaderTest, ReadsAnInstrumentOnASerialLineWithChecksums) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "socat";
    RecordMemory memory = RecordMemory::withRecords(23);
    memory.checksums = true;
    // Record 12 arrives damaged once: the protocol refuses it and the block is read again.
    memory.tamper = [](int i, int attempt, const std::string& line) {
        return withChecksum(line, i == 12 && attempt == 0);
    };
    ScriptedPeer peer(pty.deviceEnd(), [&](const std::string& line, ScriptedPeer& p) {
        memory.answer(line, [&](const std::string& bytes) { p.send(bytes); });
    });
    ASSERT_TRUE(peer.ok());
    RS232Connection line;
    ASSERT_TRUE(line.open("name:" + pty.programEnd() + ";baudrate:19200"));
    link.setClock({});  // a real line: the machine's clock
    // Every answer and record comes, however late a busy machine lets it through.
    link.timeouts().answerMs = link.timeouts().recordLineMs = testsupport::kEventBoundMs;
    ASSERT_TRUE(reader.importDataViaConnection(&line, -1.0));
    EXPECT_EQ(image.recordCount(), 23);
    // The repeated block has put record 12 in its own place, not behind the damaged attempt.
    EXPECT_EQ(image.records[12].number, 12);
    // The refusal goes out to the instrument as five NAK in a row.
    EXPECT_NE(peer.received().find("NAKNAKNAKNAKNAK"), std::string::npos);

    // A record whose checksum is always wrong: the read fails and keeps nothing.
    memory.tamper = [](int i, int, const std::string& l) { return withChecksum(l, i == 5); };
    EXPECT_FALSE(reader.importDataViaConnection(&line, -1.0));
    // The failed import has also removed the 23 records of the successful one before it.
    EXPECT_EQ(image.recordCount(), 0);
    line.close();
}

// The times of result lines: each line of a probe time the next tenth after those of that time
// before it, never a tenth given to another line; a time taken back is free again.
TEST(ResultLineTimesTest, EveryLineGetsATenthOfItsOwnAfterThoseOfItsProbeTime) {
    constexpr double S = 45000.5;              // a probe second
    constexpr double T = S + 1.0 / 86400.0;    // the next one
    constexpr double NoTime = std::numeric_limits<double>::quiet_NaN();
    enum Op { Line, Mark, TakeBack };
    struct Step {
        Op op;
        double time = 0;
        int tenths = 0;  // the tenths the line's time gets
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    std::vector<Step> crowded;  // eleven lines in S: the eleventh passes over T's first tenth
    for (int i = 0; i < 10; ++i) crowded.push_back({Line, S, i});
    // Ten lines fill S + 0 to S + 9 tenths, and T's first line takes T + 0, which is S + 10. The
    // next line of S therefore gets S + 11, which is T + 1, and so the next one of T has to go on
    // to T + 2.
    for (Step s : {Step{Line, T, 0}, Step{Line, S, 11}, Step{Line, T, 2}}) crowded.push_back(s);
    const Case cases[] = {
        {"equal times 0.1 s apart", {{Line, S, 0}, {Line, S, 1}, {Line, S, 2}}},
        {"a repeat after a newer line keeps its place",
         {{Line, S, 0}, {Line, S, 1}, {Line, T, 0}, {Line, S, 2}, {Line, T, 1}, {Line, S, 3}}},
        {"a second running past its end", crowded},
        {"times taken back are free again, kept ones stay taken",
         {{Line, S, 0}, {Mark}, {Line, S, 1}, {Line, T, 0}, {TakeBack}, {Line, T, 0}, {Line, S, 1}, {Mark},
          {Line, S, 2}, {Line, S, 3}, {TakeBack}, {Line, S, 2}}},
        {"a time that is no date passes as it is", {{Line, NoTime}, {Line, S, 0}, {Line, NoTime}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultLineTimes times;
        ResultLineTimes::Mark mark = 0;
        std::vector<double> given;
        for (const Step& s : c.steps) {
            if (s.op == Mark) mark = times.mark();
            if (s.op == TakeBack) {
                // The mark is the number of times handed out when it was taken, so it also serves
                // as the index from which the test shortens its own list. Times given before it
                // stay taken.
                times.takeBack(mark);
                given.erase(given.begin() + static_cast<std::ptrdiff_t>(mark), given.end());
            }
            if (s.op != Line) continue;
            const double t = times.give(s.time);
            if (std::isnan(s.time)) {
                EXPECT_TRUE(std::isnan(t));
                // NaN equals nothing, itself included, so it is kept out of the comparisons. It
                // uses up no tenth either: the line of S after it still gets the first one.
                continue;
            }
            EXPECT_NEAR(t, s.time + s.tenths * kTenth, 1e-9) << "line " << given.size();
            given.push_back(t);
        }
        // Compares every pair, not just neighbours, since lines of S and T alternate and a clash
        // can lie further apart. Times taken back have left the list, so giving them out again is
        // no clash.
        for (std::size_t i = 0; i < given.size(); ++i)
            for (std::size_t j = i + 1; j < given.size(); ++j)
                EXPECT_GT(std::fabs(given[i] - given[j]), kTenth / 2) << i << " and " << j;
    }
}
