// The fish-tank monitor's vocabulary: unit names, the family flags, the light-barrier words and
// counts, the inputs, the clock of the measuring periods, the feeding schedule and the record
// line as the control writes it and the importer reads it; and the simulated monitor's answers.

#include <gtest/gtest.h>

#include <cmath>

#include "comm/Connection.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXDemo.h"

using namespace jxcmd;

TEST(JXCommands, UnitNamesAndFamilyFlags) {
    // The last two digits stand behind the second dash and the rest is padded to at least two: 7
    // gives 00-07, while 12345 keeps three digits as 123-45.
    const std::pair<std::uint32_t, const char*> names[] = {
        {100, "KZEQ-01-00"}, {1234, "KZEQ-12-34"}, {12345, "KZEQ-123-45"}, {7, "KZEQ-00-07"}, {0, "KZEQ-00-00"}};
    for (const auto& [serial, name] : names) EXPECT_EQ(unitName(serial), name) << serial;
    EXPECT_EQ(parseSerial("135 9 1234"), 1234u);
    EXPECT_FALSE(parseSerial("135 9 x").has_value());

    // The words are bit fields in decimal: 8192 is 0x2000, 24576 is 0x6000 and 4097 is 0x1001. Bit
    // 0x1000 alone changes nothing against 0, but together with bit 0 it turns "yxo" into "mnd".
    const std::pair<const char*, const char*> flags[] = {
        {"8192", "wd"}, {"24576", "gw"}, {"4097", "mnd"}, {"1", "yxo"}, {"0", "kv"}, {"4096", "kv"}};
    for (const auto& [word, type] : flags) {
        EXPECT_EQ(familyUnitType(std::string("135 476 ") + word), type) << word;
    }
    EXPECT_FALSE(familyUnitType("135 476 abc").has_value());
}

TEST(JXCommands, RowWordsFollowTheUpperBitOfEachPairAndTheMasks) {
    const std::array<std::uint16_t, 8> none{};
    std::array<std::uint16_t, 8> rows{};
    // 32 hex digits make eight rows of four digits; a set bit means a free light position.
    ASSERT_TRUE(parseRowWords(std::string(32, 'F'), none, rows));
    for (std::uint16_t w : rows) EXPECT_EQ(w, 0xFFFF);
    // First digit 7: the left position of the top row's leftmost cell is interrupted.
    ASSERT_TRUE(parseRowWords("7FFF" + std::string(28, 'f'), none, rows));
    EXPECT_EQ(rows[0], 0x7FFF);
    // Rows 1 to 6: the upper bit of a pair decides for both.
    ASSERT_TRUE(parseRowWords("0000800040000000000000000000FFFE", none, rows));
    EXPECT_EQ(rows[0], 0x0001);  // bit 0 always free
    // 0x8000 has only the upper bit of the leftmost pair set, so both positions read free: 0xC000.
    EXPECT_EQ(rows[1], 0xC000);
    // 0x4000 has only the lower bit of that pair set, which does not count, so both read
    // interrupted.
    EXPECT_EQ(rows[2], 0x0000);
    EXPECT_EQ(rows[7], 0xFFFF);
    // A masked position always reads free.
    std::array<std::uint16_t, 8> masks{};
    masks[3] = 3;
    ASSERT_TRUE(parseRowWords(std::string(32, '0'), masks, rows));
    EXPECT_EQ(rows[3], 0x0003);
    // A blank among the digits: invalid, the rows before it are already updated.
    std::array<std::uint16_t, 8> before{};
    // The blank stands where row 2 begins. Row 0 has been taken over as 0x1235 (0x1234 with bit 0
    // free) and row 1 as 0xFFFF; row 2 keeps its initial 0. A caller must therefore not take the
    // array as unchanged after a false return.
    EXPECT_FALSE(parseRowWords("1234FFFF 000", none, before));
    EXPECT_EQ(before[0], 0x1235);
    EXPECT_EQ(before[1], 0xFFFF);
    EXPECT_EQ(before[2], 0);
}

TEST(JXCommands, CountsInputsAndIgnoredCells) {
    // The first number is the elapsed time in milliseconds, followed by 64 cell counts; a line
    // with only three counts is refused below.
    std::string counts = "600";
    for (int i = 0; i < 64; ++i) counts += " 0";
    const auto c = parseCounts(counts);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->elapsedMs, 600.0);
    EXPECT_FALSE(parseCounts("600 1 2 3").has_value());

    std::array<std::uint32_t, 64> cells;
    cells.fill(5);
    std::array<std::uint16_t, 8> masks{};
    masks[3] = 3;  // bits 1 and 0: the rightmost cell of row 3
    clearIgnoredCounts(masks, cells);
    // A cell covers two mask bits, with the highest pair at column 0. Bits 1 and 0 thus belong to
    // column 7, index 31, and the neighbour at index 30 keeps its 5.
    EXPECT_EQ(cells[3 * 8 + 7], 0u);
    EXPECT_EQ(cells[3 * 8 + 6], 5u);

    std::string line = "725";
    // An inputs line carries 43 values behind the code 725. Distinct numbers show which position
    // is read: the raw flow is value 36 and the raw temperature value 37.
    for (int k = 1; k <= 43; ++k) line += " " + std::to_string(k == 1 ? -1 : k == 30 ? 1 : k == 36 ? 378 : k == 37 ? 302 : 0);
    const auto in = parseInputs(line);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->level, 1);
    EXPECT_EQ(in->door, 0);
    EXPECT_EQ(in->rawFlow, 378);
    EXPECT_EQ(in->rawTemperature, 302);
    EXPECT_FALSE(parseInputs("725 -1 0 0").has_value());
}

TEST(JXCommands, PeriodsAreStampedWithFullMinutesAndNeverShorterThan30Seconds) {
    const double noon = 46000.5;  // 12:00:00
    struct Case {
        double seconds;
        double stampSeconds;
        std::uint32_t nextMs;
    };
    // At 20 s the next period fills the 40 s left in the minute. At 40 s only 20 s are left, under
    // the 30 s minimum, so a whole minute is added: 80 s. At 40.5 s the 79.5 s come out as 79000,
    // in whole seconds. At 3 s and 57 s the stamp snaps to the near full minute and the next
    // period has 60 s.
    const Case cases[] = {{3, 0, 60000}, {20, 20, 40000}, {40, 40, 80000}, {40.5, 40.5, 79000}, {57, 60, 60000}};
    for (const Case& c : cases) {
        const PeriodClose p = closePeriod(noon + c.seconds / 86400.0);
        EXPECT_NEAR((p.stamp - noon) * 86400.0, c.stampSeconds, 1e-3) << c.seconds;
        EXPECT_EQ(p.nextLengthMs, c.nextMs) << c.seconds;
    }
}

TEST(JXCommands, FeedingSchedule) {
    // Each row holds the schedule number, the second of the day and the expected feeding second. A
    // feeding due exactly now is still returned (43200 gives 43200). Results from 86400 on lie in
    // the next day: schedule 4 feeds at 21600 and 64800, so from 70000 the next is 86400 + 21600 =
    // 108000.
    const int cases[][3] = {{3, 0, 43200},     {3, 43200, 43200},  {3, 43201, 86400},  {0, 30000, 108000},
                            {4, 21600, 21600}, {4, 50000, 64800},  {4, 70000, 108000}, {5, 60000, 86400},
                            {6, 80000, 100800}, {2, 64801, 151200}, {1, 100, 43200}};
    for (const auto& c : cases) EXPECT_EQ(nextFeedingSecond(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(JXCommands, TheRecordLineIsReadAsItIsWritten) {
    Record r;
    r.elapsedMs = 60012;
    for (int i = 0; i < 64; ++i) r.counts[i] = static_cast<std::uint32_t>(i * 3);
    r.temperature = 17.0588;
    r.flowRate = 51600;
    r.heatingPercent = 58.8;
    r.hardwareBits = 0x20;
    r.fed = 1;
    r.runMode = 4;
    r.lastPeriodMs = 60000;
    r.coverage = 2.5;
    r.withIntegral = true;
    r.heatingIntegral = 12.5;
    const std::string line = fullRecordLine(r);
    EXPECT_EQ(line.rfind("555 C1000 60012 0 3 6", 0), 0u);
    ParsedRecord p;
    ASSERT_TRUE(parseRecordLine(line, p));
    EXPECT_EQ(p.counts[63], 189u);
    EXPECT_DOUBLE_EQ(p.temperature, 17.0588);
    EXPECT_DOUBLE_EQ(p.flowRate, 51600);
    EXPECT_DOUBLE_EQ(p.heating, 58.8);
    EXPECT_DOUBLE_EQ(p.heatingIntegral, 12.5);
    EXPECT_EQ(p.hardwareStatus, 0x20u);
    EXPECT_EQ(p.feeding, 1u);
    EXPECT_EQ(p.runMode, 4u);
    // The ticks come from lastPeriodMs, 60000, not from the elapsed 60012 that leads the counts.
    EXPECT_EQ(p.ticks, 60000u);
    EXPECT_DOUBLE_EQ(p.coverage, 2.5);

    // The same p is parsed into again on purpose: its counts, coverage and temperature still hold
    // the full record's values, so the checks below also show that fields missing from the line
    // are reset to absent or NaN.
    ASSERT_TRUE(parseRecordLine(inputsRecordLine(12.5, 8, 5), p));
    EXPECT_EQ(p.counts[0], ParsedRecord::kAbsent);
    EXPECT_DOUBLE_EQ(p.flowRate, 12.5);
    EXPECT_EQ(p.hardwareStatus, 8u);
    EXPECT_EQ(p.runMode, 5u);
    EXPECT_TRUE(std::isnan(p.coverage));
    EXPECT_TRUE(std::isnan(p.temperature));

    EXPECT_FALSE(parseRecordLine("555", p));                      // no field code
    EXPECT_FALSE(parseRecordLine("555 C1000 600 1 2 3 C1001 17", p));  // fewer than 64 counts
    EXPECT_FALSE(parseRecordLine("555 C1001 x", p));
}

namespace {
std::string ask(CConnectionInterface& c, const std::string& command) {
    const std::string line = command + "\r";
    c.write(line.data(), static_cast<std::int32_t>(line.size()), 100);
    std::string answer;
    char buf[1024];
    // The read has a timeout of 0 and the loop ends at the first empty read, so this works only
    // with a connection that has its answer ready once the write returns.
    for (int n; (n = c.read(buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    return answer;
}
}  // namespace

TEST(JXDemo, AnswersTheMonitorsVocabulary) {
    std::uint32_t now = 1000;
    static std::uint32_t* clock = &now;
    auto demo = JXDemoConnectionFactory::create([] { return *clock; });
    ASSERT_TRUE(demo->open("name:DEMO;baudrate:19200"));
    // A known command is answered with its own number plus one, so 134 gives 135; an unknown
    // command or sub-code of 134 gives the 801 error. An unknown sub-code of 710 gets a bare 711
    // instead.
    const std::pair<const char*, const char*> answers[] = {
        {"000", "001\r"},         {"134 476", "801 Error: unknown Code\r"}, {"134 9", "135 9 100\r"},
        {"702 3 1", "703 \r"},    {"720 10 1", "721 \r"},                    {"999", "801 Error: unknown Code\r"},
        {"400", "801 Error: unknown Code\r"}, {"710 7", "711 \r"}};
    for (const auto& [command, answer] : answers) EXPECT_EQ(ask(*demo, command), answer) << command;
    // The first state request gives every fish a target and moves none.
    EXPECT_EQ(ask(*demo, "710 0"), "711 0 " + std::string(32, 'F') + "\r");
    // The fish move per state request, not with the clock, so these requests produce the
    // light-barrier counts that are read next.
    for (int i = 0; i < 400; ++i) (void)ask(*demo, "710 0");
    now += 61000;
    const std::string first = ask(*demo, "710 1");
    // The first six characters are the answer's code and sub-code, "711 1 "; parseCounts expects
    // the elapsed time first. parseInputs, in contrast, takes its line with the code 725.
    auto counts = parseCounts(first.substr(6));
    ASSERT_TRUE(counts.has_value()) << first;
    EXPECT_EQ(counts->elapsedMs, 61000.0);
    std::uint64_t total = 0;
    for (std::uint32_t c : counts->cells) total += c;
    EXPECT_GT(total, 0u);
    // A second "710 1" at once: all counts 0.
    counts = parseCounts(ask(*demo, "710 1").substr(6));
    ASSERT_TRUE(counts.has_value());
    // Reading the counts restarts their measuring time as well, and the clock has not moved since,
    // so the elapsed time is 0.
    EXPECT_EQ(counts->elapsedMs, 0.0);
    for (std::uint32_t c : counts->cells) EXPECT_EQ(c, 0u);
    // Inputs: valid, level good, door closed, flow 378/379, temperature 302/303.
    const auto inputs = parseInputs(ask(*demo, "724"));
    ASSERT_TRUE(inputs.has_value());
    EXPECT_NE(inputs->level, 0);
    EXPECT_EQ(inputs->door, 0);
    EXPECT_TRUE(inputs->rawFlow == 378 || inputs->rawFlow == 379);
    EXPECT_TRUE(inputs->rawTemperature == 302 || inputs->rawTemperature == 303);
}
