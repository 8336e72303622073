/*
 * Checks the probe's text protocol without a device or a connection. Command builders are compared
 * with the exact line they send and the answer prefix they await, and answer readers are fed
 * literal lines, sound and unsound. Readers report an unfit line through an empty optional, an
 * empty name or false. The tests share no state, except that one of them changes the process-wide
 * locale for its duration.
 */
#include <gtest/gtest.h>

#include <locale>

#include "devices/probe/ProbeCommands.h"

using namespace probecmd;

namespace {

// A locale that writes numbers with a decimal comma, as a German user's.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

}  // namespace

TEST(ProbeCommandsTest, CommandsAndTheAnswersTheyAwait) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and the date goes out as
    // "2024 03 07", zero-padded.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    struct Case {
        Command command;
        const char* line;
        // Compared whole, so a trailing space counts: reading parameter 476 awaits "135 476 ",
        // while writing 932 awaits "135 932" without one.
        const char* prefix;
    };
    const Case cases[] = {
        {hello(), "000", "001"},
        {setDate(t), "106 2024 03 07", "101"},
        {setTime(t), "108 09 05 03", "103"},
        {listParameterSets(), "312", "315"},
        {selectParameterSet("Lake"), "134 1011 Lake", ""},
        {restart(), "134 0 0", ""},
        {readParameter(Capabilities), "134 476", "135 476 "},
        {readParameter(ClassName, 1), "134 122 1", "135 122 "},
        {writeParameter(AirPressureFromFirstData, std::int64_t{1}), "134 932 1", "135 932"},
        {writeParameter(TransmissionOffset, 0.125), "134 19 0.125", "135 19"},
        {measure(Measurement::Normal), "140", "555 "},
        {measure(Measurement::F0), "140 0 0 1 0 2", "555 "},
        {measure(Measurement::Continuous), "140 1 1", ""},
        {measure(Measurement::Fm), "140 1 0 1 0 3", "555 "},
        {readFmBlock(), "306", "557 "},
        {confirmLeds(), "138 1", "139"},
        {sensorCalibrationMode(false), "142 0", "143"},
        {readSensor(Pressure), "146 3", "147 3 "},
        {calibrateSensor(SampleTemperature, 15.5), "146 5 15.500", "147 5"},
        {setAirPressure(1.013), "116 1 1.013000", ""},
        {storedRecordCount(), "300 0 0", "301"},
        {recordTime(17), "300 1 17", ""},
        {readRecords(10, 20), "300 10 20", "301 "},
        {deleteDataMemory(), "302 0", "303"},
        {deleteKvfFiles(), "310 1", "311"},
        {blockInfo(), "170", "171"},
        {readMemory(0x7800, 0x36), "152 7800 36", "153 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.command.line, c.line);
        EXPECT_EQ(c.command.answerPrefix, c.prefix) << c.line;
    }
}

TEST(ProbeCommandsTest, NumbersKeepTheDecimalPointInAnyLocale) {
    // The new locale owns the facet and deletes it, so nothing is freed here. The global locale is
    // copied by each stream constructed from now on.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Sensor values go out with three decimals, rounded: 1.0126 becomes 1.013.
    EXPECT_EQ(calibrateSensor(Pressure, 1.0126).line, "146 3 1.013");
    EXPECT_EQ(writeParameter(SampleTempGradient, 0.084952).line, "134 466 0.084952");
    EXPECT_EQ(setAirPressure(0.99).line, "116 1 0.990000");
    // Later tests in this process would otherwise run with the decimal comma. The EXPECT checks
    // above do not return on a mismatch, so this line is still reached.
    std::locale::global(previous);
}

TEST(ProbeCommandsTest, ReadsAnswersAndTellsTheFamily) {
    EXPECT_EQ(parameterAnswerInteger("135 9 1709", Serial), 1709);
    // 3221225472 is 2^31 + 2^30, more than a signed 32-bit integer holds, so the result has to be
    // wider.
    EXPECT_EQ(parameterAnswerInteger("135 4 3221225472", Flags), 3221225472ll);  // bit 31 kept
    // Trailing text refuses the whole number; it is not cut to 17.
    EXPECT_EQ(parameterAnswerInteger("135 9 17x", Serial), std::nullopt);
    EXPECT_EQ(parameterAnswerInteger("135 6 227", Serial), std::nullopt);
    EXPECT_EQ(parameterAnswerValues("135 13 0 0 180 143 172 146 170 174", LedDacs)->size(), 8u);
    EXPECT_TRUE(isUnknownCommand("801 Error: unknown Code"));
    EXPECT_TRUE(isResultLine("555 C1 45000"));
    EXPECT_TRUE(isResultLine(";45000 1 2"));
    // The code must stand alone: "5551" merely begins with 555.
    EXPECT_FALSE(isResultLine("5551"));

    EXPECT_FALSE(supportsKvfFileDelete(261));
    EXPECT_TRUE(supportsKvfFileDelete(262));
    EXPECT_FALSE(supportsParameterSetList(264));
    EXPECT_TRUE(supportsParameterSetList(265));
    // The rule is no plain comparison of the two numbers: 464 is accepted with 463, but 476 is
    // refused with 475.
    EXPECT_TRUE(parameterExists(464, 463));
    EXPECT_FALSE(parameterExists(476, 475));
    EXPECT_TRUE(parameterExists(704, 704));
}

TEST(ProbeCommandsTest, AnswersAreReadOnlyFromTheirOwnPrefix) {
    struct Case {
        const char* line;
        int parameter;
        std::optional<unsigned> value;
    };
    // "135 1500 2 3" begins with the same characters as an answer for parameter 1, yet must not be
    // read as the value 500.
    const Case parameters[] = {
        {"135 1 500", MemorySize, 500u},       {"135 1500 2 3", MemorySize, std::nullopt},
        {"135 932 1", AirPressureFromFirstData, 1u}, {"135 9", Serial, std::nullopt},
        {"136 1 5", MemorySize, std::nullopt}, {"135 476 8193", Capabilities, 8193u},
    };
    for (const Case& c : parameters) EXPECT_EQ(parameterAnswer(c.line, c.parameter), c.value) << c.line;

    EXPECT_EQ(sensorAnswer("147 4 12.6", BatteryVoltage), 12.6);
    EXPECT_EQ(sensorAnswer("147 3 1.0", BatteryVoltage), std::nullopt);
    EXPECT_EQ(dateAnswer("101 2026 12 13"), (std::vector<unsigned>{2026, 12, 13}));
    EXPECT_EQ(dateAnswer("101 2026 12"), std::nullopt);
    EXPECT_EQ(timeAnswer("103 10 20 30"), (std::vector<unsigned>{10, 20, 30}));
    // Three numbers fit a time as well as a date, so only the leading code tells them apart.
    EXPECT_EQ(timeAnswer("101 10 20 30"), std::nullopt);
    EXPECT_EQ(parameterSetNameAnswer("135 1011 Lake"), "Lake");
    EXPECT_EQ(parameterSetNameAnswer("135 1011 "), "");
    // An empty name and an answer about another parameter both give "", so a caller cannot tell
    // them apart by the result.
    EXPECT_EQ(parameterSetNameAnswer("135 9 1709"), "");
    EXPECT_TRUE(isAnswerTo("001", hello()));
    // 47 is only the beginning of 476, so the parameter number has to match in full.
    EXPECT_FALSE(isAnswerTo("135 47 1", readParameter(Capabilities)));
    // The bare code is the answer to a parameter the probe does not have.
    for (const char* bare : {"135", "135 ", "135   "}) EXPECT_TRUE(isBareAnswer(bare, readParameter(AirPressureFromFirstData))) << bare;
    for (const char* other : {"135 932 1", "135 9", "13", "147 "}) EXPECT_FALSE(isBareAnswer(other, readParameter(AirPressureFromFirstData))) << other;
}

TEST(ProbeCommandsTest, TextGoesToTheProbeInItsCodePage) {
    // The two UTF-8 bytes C3 BC become the single byte FC on the line.
    EXPECT_EQ(selectParameterSet("See\xC3\xBC").line, "134 1011 See\xFC");
    EXPECT_EQ(fromDeviceText(*parameterSetEntry("315 See\xFC")), "See\xC3\xBC");
    EXPECT_EQ(parameterSetEntry("313"), std::nullopt);
    // The euro sign has no place in ISO 8859-1, so this round trip needs a code page that includes
    // it.
    EXPECT_EQ(fromDeviceText(toDeviceText("\xE2\x82\xAC 5")), "\xE2\x82\xAC 5");

    // The argument is also an output: a bare path stays as it is and gets the default baud rate in
    // the returned text, while a full connection text is returned unchanged and the variable is
    // reduced to its path.
    std::string port = "/dev/ttyUSB0";
    EXPECT_EQ(connectionText(port), "name:/dev/ttyUSB0;baudrate:19200");
    EXPECT_EQ(port, "/dev/ttyUSB0");
    port = "name:/dev/ttyS1;baudrate:9600";
    EXPECT_EQ(connectionText(port), "name:/dev/ttyS1;baudrate:9600");
    EXPECT_EQ(port, "/dev/ttyS1");
}
