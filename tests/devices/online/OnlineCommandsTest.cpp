// The online analysers' protocol from tables: answers, unit types, names, cleaning status.

#include <gtest/gtest.h>

#include "devices/online/OnlineCommands.h"

using namespace onlinecmd;

// The variant counts only once the features name a unit: 0x0001 alone gives "yxo", variant bit 0x4
// turns it into "brund" and bit 0x8 into "wz", with 0x8 winning when both are set (0xC). Variant
// 0x8 without features gives an empty type, as does 0x1000 without bit 0x0001.
TEST(OnlineCommandsTest, TheFeaturesAndTheVariantGiveTheUnitType) {
    struct Case {
        std::uint32_t features, variant;
        const char* type;
    } cases[] = {
        {0x0001, 0, "yxo"},  {0x0035, 0x8, "wz"},  {0x0001, 0x4, "brund"}, {0x0001, 0xC, "wz"},
        {0x2001, 0, "wd"},   {0x6000, 0, "gw"},    {0x1001, 0, "mnd"},     {0x1000, 0, ""},
        {0x0000, 0x8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features);
        EXPECT_EQ(unitTypeOf(c.features, c.variant), c.type);
    }
}

// The serial number splits at its last two digits, each half padded to two: 7 becomes 00-07, while
// 123456 keeps its longer front half as 1234-56.
TEST(OnlineCommandsTest, TheSerialNumberNamesTheUnit) {
    struct Case {
        std::uint32_t variant, serial;
        const char* name;
    } cases[] = {{0, 1234, "YXO-12-34"}, {0, 7, "YXO-00-07"}, {0, 123456, "YXO-1234-56"},
                 {0x8, 1207, "WZ-12-07"}, {0x4, 5, "BRUND-00-05"}, {0xC, 99, "WZ-00-99"}};
    for (const Case& c : cases) EXPECT_EQ(unitName(c.variant, c.serial), c.name);
}

TEST(OnlineCommandsTest, AnswersAreReadOnlyForTheirParameter) {
    EXPECT_EQ(readParameter(704), "134 704");
    EXPECT_EQ(parameterAnswer("135 704 8", 704), 8);
    EXPECT_EQ(parameterAnswer("135 476 53\r", 476), 53);
    EXPECT_FALSE(parameterAnswer("135 476 53", 704));
    EXPECT_FALSE(parameterAnswer("135 9 abc", 9));
    // The code must be a whole word: "1359" is not taken for "135" followed by parameter 9.
    EXPECT_FALSE(parameterAnswer("1359 5", 9));
    EXPECT_EQ(parameterText("135 1011 River Main", 1011), "River Main");
    EXPECT_EQ(parameterSetListEntry("315 Standard"), "Standard");
    EXPECT_FALSE(parameterSetListEntry("313 2"));
    EXPECT_TRUE(endsParameterSetList("313 2"));
    // An analyser that rejects the command also ends the list, as the regular "313" line does.
    EXPECT_TRUE(endsParameterSetList("801 Error: unknown Code"));
    EXPECT_TRUE(isUnknownCommand("801 Error: unknown Code"));
    EXPECT_EQ(connectionText("/dev/ttyUSB0"), "name:/dev/ttyUSB0;baudrate:19200");
}

// Behind "505", anything but 0 to 4 reads as 4, even a missing number; another code gives no
// status at all.
TEST(OnlineCommandsTest, ACleaningAnswerGivesItsStatusAndAnyOtherNumberATimeOut) {
    struct Case {
        const char* line;
        std::optional<int> status;
    } cases[] = {{"505 0", 0}, {"505 1\r", 1}, {"505 2", 2}, {"505 3", 3}, {"505 4", 4},
                 {"505 9", 4}, {"505 -1", 4}, {"505 x", 4}, {"505 ", 4},   {"501 1", std::nullopt},
                 {"5050 1", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cleaningStatus(c.line), c.status);
    }
    EXPECT_EQ(cleaningStatusTextId(0), 33547u);
    EXPECT_EQ(cleaningStatusTextId(4), 33551u);
    // Text ids run from 33547 upwards with the status, but 7 gets 33552 rather than 33554.
    EXPECT_EQ(cleaningStatusTextId(7), 33552u);
}
