/*
 * Checks the conversion between Windows-1252 and UTF-8, and the writing and reading of dates in
 * the form of each language. Dates are mostly given as OLE day numbers, whose whole part counts
 * days from 30 December 1899 and whose fraction is the time of day. The date language is shared by
 * the whole process, so the tests that change it set English again at their end.
 */
#include "services/NLSHelper.h"

#include <gtest/gtest.h>

TEST(NLSHelperTest, Windows1252AndUtf8) {
    CWinNLSHelper h;
    // Some literals are split after an escape, as in "\xb0" "C", because C is a hex digit and
    // would be read as part of the number. The last pair has no characters in the code page and
    // maps to the control codes of the same value, so it survives both directions.
    struct Case { const char* acp; const char* utf8; } cases[] = {
        {"Gr\xe4tz", "Gr\xc3\xa4tz"},
        {"\x80 \xb5g/l \xb0" "C", "\xe2\x82\xac \xc2\xb5g/l \xc2\xb0" "C"},
        {"plain", "plain"},
        {"", ""},
        {"\x81\x9d", "\xc2\x81\xc2\x9d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(h.acpToUtf8(c.acp), c.utf8) << c.acp;
        EXPECT_EQ(h.utf8ToAcp(c.utf8), c.acp) << c.utf8;
    }
    // Characters the code page lacks and broken UTF-8 become "?".
    EXPECT_EQ(h.utf8ToAcp("a\xe4\xb8\xad" "b"), "a?b");
    // 0xff cannot begin a character, and 0xc3 lacks its second byte; each becomes one "?".
    EXPECT_EQ(h.utf8ToAcp("a\xff" "b\xc3"), "a?b?");
}

TEST(NLSHelperTest, DateFormatting) {
    CWinNLSHelper h;
    // For the bare half day 0.5 formatDate gives midnight but COleDateTimeSafe gives noon, so one
    // cannot stand in for the other.
    EXPECT_EQ(h.formatDate(0.5, "%H:%M"), "00:00");
    EXPECT_EQ(COleDateTimeSafe(0.5).format("%H:%M"), "12:00");
    EXPECT_EQ(COleDateTimeSafe(0.5).getValue(), 0.5);
    EXPECT_EQ(h.formatDate(2.0, "%Y-%m-%d %H:%M:%S"), "1900-01-01 00:00:00");
    // Day 25569 is 1 January 1970, and 0.75 of a day is 18 hours.
    EXPECT_EQ(formatOleDate(25569.75, "%d.%m.%Y %H:%M:%S %a %j"), "01.01.1970 18:00:00 Thu 001");
    EXPECT_EQ(formatOleDate(45000.99999999, "%Y-%m-%d %H:%M:%S"), "2023-03-16 00:00:00");  // rounded to the second
    // A day number far beyond the calendar gives an empty text.
    EXPECT_EQ(formatOleDate(1e9, "%Y"), "");
}

TEST(NLSHelperTest, GermanDatesTakeTheGermanFormsOfTheLocaleCodes) {
    const double may1 = 45413.0 + 10.0 / 24;  // 1 May 2024, 10:00
    setDateLanguage("Deutsch");
    EXPECT_EQ(formatOleDate(may1, "%c"), "01.05.2024 10:00:00");
    EXPECT_EQ(formatOleDate(may1, "%x\n%X"), "01.05.2024\n10:00:00");
    EXPECT_EQ(formatOleDate(may1, "%%x %Y"), "%x 2024");  // an escaped percent stays
    setDateLanguage("English");
    EXPECT_EQ(formatOleDate(may1, "%x"), COleDateTimeSafe(may1).format("%x"));
    EXPECT_NE(formatOleDate(may1, "%x"), "01.05.2024");
}

TEST(NLSHelperTest, EachLanguageHasOneShortDateAndTimeWhateverTheLocale) {
    // The five seconds make sure that the seconds are really shown and not just zeros.
    const double may1 = 45413.0 + 10.0 / 24 + 5.0 / 86400;  // 1 May 2024, 10:00:05
    struct Case {
        const char* language;
        const char* dateAndTime;  // "%c"
        const char* date;         // "%x"
    };
    const Case cases[] = {
        {"English", "05/01/2024 10:00:05", "05/01/2024"},
        {"Deutsch", "01.05.2024 10:00:05", "01.05.2024"},
        {"Chinese", "2024/05/01 10:00:05", "2024/05/01"},
    };
    for (const Case& c : cases) {
        setDateLanguage(c.language);
        EXPECT_EQ(formatOleDate(may1, "%c"), c.dateAndTime) << c.language;
        EXPECT_EQ(formatOleDate(may1, "%x\n%X"), std::string(c.date) + "\n10:00:05") << c.language;
        // The same moment as broken-down time: 124 years after 1900, and month 4 counted from 0 is
        // May.
        std::tm t{};
        t.tm_year = 124;
        t.tm_mon = 4;
        t.tm_mday = 1;
        t.tm_hour = 10;
        t.tm_sec = 5;
        EXPECT_EQ(formatDateTime(t, "%x %X"), c.dateAndTime) << c.language;
    }
    setDateLanguage("English");
}

TEST(NLSHelperTest, AShortDateIsReadInTheFormOfTheLanguage) {
    struct Case {
        const char* language;
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {"English", "12/15/2025", true}, {"English", "15.12.2025", false}, {"Deutsch", "15.12.2025", true},
        {"Deutsch", "12/15/2025", false}, {"Chinese", "2025/12/15", true}, {"Deutsch", "15.12.2025x", false},
        {"Deutsch", "", false},
    };
    for (const Case& c : cases) {
        setDateLanguage(c.language);
        std::tm t{};
        // The whole text has to match: a wrong separator or order, a trailing "x" and an empty
        // text are all refused.
        ASSERT_EQ(parseShortDate(c.text, t), c.read) << c.language << " " << c.text;
        if (!c.read) continue;
        EXPECT_EQ(t.tm_year + 1900, 2025) << c.text;
        EXPECT_EQ(t.tm_mon + 1, 12) << c.text;
        EXPECT_EQ(t.tm_mday, 15) << c.text;
        EXPECT_EQ(formatDateTime(t, "%x"), c.text);  // what is shown reads back
    }
    setDateLanguage("English");
}
