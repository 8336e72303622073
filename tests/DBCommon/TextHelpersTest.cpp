/*
 * Checks the text helpers for trimming, splitting, file reading, rounding and paths, then number
 * conversion under a user locale and the text and place an exception carries. Each test feeds
 * small literals to a helper and compares exact results, so the edge cases here fix its contract.
 * The locale test changes a shared static setting and must put it back for the tests that run
 * after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <locale>

#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> texts(const std::vector<Variant>& v) {
    std::vector<std::string> out;
    for (const auto& x : v) out.push_back(x.getAsString());
    return out;
}

TEST(TextHelpers, Trim) {
    EXPECT_EQ(trim(" \t a b\t "), "a b");
    EXPECT_EQ(trim(" \t \t"), "");
    // Only blanks and tabs are cut; a newline at either end stays.
    EXPECT_EQ(trim("\na\n"), "\na\n");
}

TEST(TextHelpers, SplitKeepsSeparators) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split("a;b; c", -1, ';'), (V{"a;", "b;", "c"}));
    // A limit of 2 returns the first two pieces and drops "c"; -1 sets no limit.
    EXPECT_EQ(split("a;b;c", 2, ';'), (V{"a;", "b;"}));
    EXPECT_EQ(split("a;b;", -1, ';'), (V{"a;", "b;"}));
    EXPECT_EQ(split("", -1, ';'), V{});
}

TEST(TextHelpers, SplitToVariants) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(splitToVariants("STD;ERR;WARN", ';')), (V{"STD", "ERR", "WARN"}));
    EXPECT_EQ(texts(splitToVariants("STD;ERR;", ';')), (V{"STD", "ERR", ""}));
    EXPECT_EQ(texts(splitToVariants("a;;b", ';')), (V{"a", "", "b"}));
    // An empty tail after the last separator counts as an entry, but a tail of blanks does not.
    EXPECT_EQ(texts(splitToVariants("a;b; ", ';')), (V{"a", "b"}));
    EXPECT_EQ(texts(splitToVariants("a;b;", ';')), (V{"a", "b", ""}));
    EXPECT_TRUE(splitToVariants("", ';').empty());
}

TEST(TextHelpers, ReadFileStopsAtZeroByte) {
    testsupport::TempDir dir;
    {
        std::ofstream f(dir.file("z.bin"), std::ios::binary);
        // The length is given because the data holds a zero byte, where a C string would end.
        f.write("ab\r\nc\0de", 8);
    }
    EXPECT_EQ(readFile(dir.file("z.bin")), "ab\r\nc");
    EXPECT_EQ(readFile(dir.file("missing")), "");
}

TEST(TextHelpers, RoundSignificant) {
    // Zeros after the decimal point use up digits: 0.012345 with 3 gives 0.012, not 0.0123. Halves
    // round away from zero, so -2.5 gives -3.
    struct C { double x; int d; double want; } cases[] = {
        {123.45, 3, 123}, {5, 3, 5}, {0.12345, 3, 0.123}, {0.012345, 3, 0.012},
        {987.6, 2, 990}, {-2.5, 1, -3}, {0, 4, 0}, {99.96, 3, 100},
    };
    for (auto c : cases) EXPECT_DOUBLE_EQ(roundSignificant(c.x, c.d), c.want) << c.x;
    EXPECT_EQ(roundSignificant(12345, 2), 12000);
}

TEST(TextHelpers, FullPath) {
    // A path with a drive letter comes back untouched, ".." included, while a relative one is made
    // absolute and resolved.
    EXPECT_EQ(FileHelper::getFullPath("C:\\a\\..\\b"), "C:\\a\\..\\b");
    std::string p = FileHelper::getFullPath("x/../y.qdb");
    EXPECT_EQ(p.front(), '/');
    EXPECT_EQ(p.substr(p.size() - 6), "/y.qdb");
    try {
        FileHelper::getFullPath("");
        FAIL();
    } catch (const YXOLiteException& e) {
        EXPECT_STREQ(e.what(), "ungültiger Pfad:");
    }
}

struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return ""; }
};

TEST(UserLocaleConverter, Conversions) {
    // The locale owns the facet and deletes it, so there is no delete here.
    NumberFormats::setUserLocale(std::locale(std::locale::classic(), new CommaPunct));
    EXPECT_TRUE(UserLocaleConverter::isInteger("-2147483648"));
    EXPECT_FALSE(UserLocaleConverter::isInteger("2147483648"));
    EXPECT_FALSE(UserLocaleConverter::isInteger("1,5"));
    // The fraction is cut towards zero, not rounded: -12,9 gives -12.
    EXPECT_EQ(UserLocaleConverter::stringToInteger("12,9"), 12);
    EXPECT_EQ(UserLocaleConverter::stringToInteger("-12,9"), -12);
    EXPECT_EQ(UserLocaleConverter::normalizeNumber("1,25"), "1.25");
    EXPECT_EQ(UserLocaleConverter::normalizeNumber("42"), "42");
    EXPECT_EQ(UserLocaleConverter::normalizeNumber("a comment"), "a comment");
    EXPECT_EQ(UserLocaleConverter::formatNumber("1.25"), "1,25");
    EXPECT_EQ(UserLocaleConverter::formatNumber("text"), "text");
    EXPECT_EQ(UserLocaleConverter::doubleToString(0.5), "0,5");
    EXPECT_THROW(UserLocaleConverter::stringToDouble("1.5"), YXOLiteException);
    // Without this reset later tests would read and write decimal commas.
    NumberFormats::setUserLocale(std::locale::classic());
}

TEST(YXOLiteException, CarriesItsPlace) {
    YXOLiteException e("A::b", "msg", "/src/a.cpp", 42);
    e.appendMessage("more");
    EXPECT_STREQ(e.what(), "msg\nmore");
    EXPECT_EQ(e.getLineAsString(), "42");
    EXPECT_EQ(e.getFunction(), "A::b");
    EXPECT_EQ(e.getFile(), "/src/a.cpp");
}

}  // namespace
