/*
 * Checks the lookup of texts by numeric id. The fixture tests go through the shared formatter and
 * switch its language, while the table tests use the static parser, the compiled tables or a
 * formatter of their own. The chosen language lives in the shared instance, so the fixture
 * destroys it after each test and the next getInstance starts in English again.
 */
#include "services/ZynLanguageFormatter.h"

#include <gtest/gtest.h>

#include "DBCommon/YXOLiteException.h"
#include "support/CaptureStdout.h"

namespace {

class LanguageFormatterTest : public ::testing::Test {
protected:
    void TearDown() override { ZynLanguageFormatter::destroyInstance(); }
};

TEST_F(LanguageFormatterTest, TextsInTheActiveLanguage) {
    ZynLanguageFormatter* f = ZynLanguageFormatter::getInstance();
    EXPECT_EQ(f->getString(40106), "Parameter transfer");
    ASSERT_TRUE(f->setActiveLanguage("Deutsch"));
    EXPECT_EQ(f->getString(33607), "Fehler: eine andere Instanz von Qel++ l\xc3\xa4uft im Hintergrund.");
    EXPECT_EQ(f->getString(33607, true), f->getString(33607));
    // Names of languages are case-sensitive, and a refused name leaves the earlier choice in
    // force.
    EXPECT_FALSE(f->setActiveLanguage("deutsch"));
    EXPECT_EQ(f->getActiveLanguage(), "Deutsch");
    ASSERT_TRUE(f->setActiveLanguage("Chinese"));
    EXPECT_EQ(f->getString(40027), "Progress");  // no Chinese text: the English one
}

TEST_F(LanguageFormatterTest, UnknownIdIsLoggedAndThrown) {
    ZynLanguageFormatter* f = ZynLanguageFormatter::getInstance();
    testsupport::CaptureStdout cap;
    try {
        f->getString(1);
        FAIL() << "no error";
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "unbekannte ID (): 1");
        EXPECT_EQ(e.getFunction(), "ZynLanguageFormatter::getString");
    }
    EXPECT_NE(cap.text().find("Fkt: ZynLanguageFormatter::getString\tMsg: unbekannte ID (): 1"),
              std::string::npos);
}

TEST_F(LanguageFormatterTest, EnglishStringsByBlock) {
    ZynLanguageFormatter* f = ZynLanguageFormatter::getInstance();
    // German is active here to show that getEnglishString does not follow the active language.
    f->setActiveLanguage("Deutsch");
    EXPECT_STREQ(f->getEnglishString(40028), "Parameter import");
    EXPECT_STREQ(f->getEnglishString(40030), "");  // block 40016..40031 exists
    EXPECT_STREQ(f->getEnglishString(40019), "");  // an empty slot of an existing block
    // Id 16 would lie in the block 16..31, which does not exist, so the result is null and not an
    // empty text. Callers have to handle both.
    EXPECT_EQ(f->getEnglishString(16), nullptr);
}

TEST(StringTableTest, ParsingAndEscapes) {
    std::vector<int> bad;
    auto t = ZynLanguageFormatter::parseTable("# c\n\n1\ta\\nb\\tc\\\\d\\r\\ne\r\nx\ty\n2 b\n3\t\n", &bad);
    EXPECT_EQ(t.at(1), "a\nb\tc\\d\r\ne");
    EXPECT_EQ(t.at(3), "");
    EXPECT_EQ(bad, (std::vector<int>{4, 5}));
}

TEST(StringTableTest, CompiledTablesAreCleanAndGermanCoversEnglish) {
    for (const char* code : {"en", "de", "zh"}) {
        // The Chinese table may be empty because missing texts fall back to English.
        EXPECT_TRUE(ZynLanguageFormatter::compiledTable(code).size() > 0 || std::string(code) == "zh");
    }
    const auto& de = ZynLanguageFormatter::compiledTable("de");
    for (const auto& [id, text] : ZynLanguageFormatter::compiledTable("en")) {
        EXPECT_TRUE(de.count(id)) << "German text missing for " << id;
    }
}

TEST(StringTableTest, LinesSplitAtLineFeeds) {
    ZynLanguageFormatter f;
    EXPECT_EQ(f.getLines(40027), (std::vector<std::string>{"Progress"}));
}

}  // namespace
