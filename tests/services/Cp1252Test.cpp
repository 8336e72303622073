/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions, including input
 * that has no counterpart.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/Cp1252.h"

namespace {

TEST(Cp1252, ConvertsEveryByteAndBack) {
    // 0x81 has no character in the code page and becomes U+0081, which keeps the round trip below
    // free of loss.
    EXPECT_EQ(cp1252::toUtf8("\x80\x81\x8A\x9F\xA0\xB0\xFC\xFF"), "€\u0081Š\u0178\u00A0°üÿ");
    EXPECT_EQ(cp1252::toUtf8("plain"), "plain");
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(cp1252::fromUtf8(cp1252::toUtf8(all)), all);
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(cp1252::fromUtf8("a\u4E2Db"), "a?b");
    EXPECT_EQ(cp1252::fromUtf8("x\xC3"), "x?");
    // Two bytes, one question mark: the malformed sequence is replaced as a whole.
    EXPECT_EQ(cp1252::fromUtf8("\xC0\xAF"), "?");      // overlong
    EXPECT_EQ(cp1252::fromUtf8("\xED\xA0\x80"), "?");  // surrogate
    EXPECT_EQ(cp1252::fromUtf8("€ß"), "\x80\xDF");
}

}  // namespace
