/*
 * Checks the bytes of a parameter set entry as it is built, cut to a maximum size and parsed back.
 * The expected check values come from a separate calculation here and from fixed numbers, so the
 * code under test is not compared only with itself.
 */
#include <gtest/gtest.h>

#include <bit>

#include "import/ParameterSetInfo.h"

namespace {

// The entry's check value with the start value the instruments use.
std::uint32_t instrumentChecksum(const std::uint8_t* bytes, std::size_t n) {
    std::uint32_t v = 0x50534554;
    for (std::size_t i = 0; i < n; ++i) v = ((v << 1) | (v >> 31)) ^ bytes[i];
    return v;
}

// The top byte is widened to unsigned before the shift, since shifting a set high bit into an
// int's sign would be a trap.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t pos) {
    return b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (static_cast<std::uint32_t>(b[pos + 3]) << 24);
}

TEST(ParameterSetInfo, EntryLayout) {
    // The 27 bytes are 16 in front of the name, its 10 characters and a closing zero. The check
    // value covers the 19 bytes from offset 8: date, name and zero.
    const auto entry = buildExtParamsBlock(PSetInfo(45000.5, "0123456789"), 2032);
    ASSERT_EQ(entry.size(), 27u);
    EXPECT_EQ(entry[0], 27);
    EXPECT_EQ(entry[1], 0);
    EXPECT_EQ(entry[2], 10);
    EXPECT_EQ(entry[3], 0);
    EXPECT_EQ(u32At(entry, 4), instrumentChecksum(entry.data() + 8, 19));
    std::uint64_t bits = u32At(entry, 8) | (static_cast<std::uint64_t>(u32At(entry, 12)) << 32);
    EXPECT_EQ(std::bit_cast<double>(bits), 45000.5);
    EXPECT_EQ(std::string(entry.begin() + 16, entry.begin() + 26), "0123456789");
    EXPECT_EQ(entry[26], 0);
}

TEST(ParameterSetInfo, ChecksumPinnedValues) {
    EXPECT_EQ(extParamsChecksum({}), 0x50534554u);
    const std::uint8_t bytes[] = {0x01, 0xFF, 0x80};
    EXPECT_EQ(extParamsChecksum(bytes), instrumentChecksum(bytes, 3));
    // One step by hand: the start value rotated left by one is 0xA0A68AA8, and XOR with 0x01 gives
    // this number.
    EXPECT_EQ(extParamsChecksum(std::span(bytes, 1)), 0xA0A68AA9u);
}

TEST(ParameterSetInfo, CutToTheMaximumSize) {
    // Of 20 bytes 16 are fixed and one is the closing zero, so three characters remain. A limit of
    // 16 has no room for the zero and gives an empty result.
    const auto cut = buildExtParamsBlock(PSetInfo(1.0, "sixsix"), 20);
    ASSERT_EQ(cut.size(), 20u);
    EXPECT_EQ(std::string(cut.begin() + 16, cut.begin() + 19), "six");
    EXPECT_EQ(cut[19], 0);
    EXPECT_EQ(cut[0], 20);
    EXPECT_TRUE(buildExtParamsBlock(PSetInfo(1.0, "sixsix"), 16).empty());
}

TEST(ParameterSetInfo, ReadBackChecksKeyLengthAndCheckValue) {
    const auto entry = buildExtParamsBlock(PSetInfo(45000.5, "Größe"), 2032);
    EXPECT_EQ(entry.size(), 5u + 17u);  // one byte per character in the instrument's code page
    EXPECT_EQ(entry[18], 0xF6);
    auto info = parseExtParamsBlock(entry);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->getName(), "Größe");
    EXPECT_EQ(info->getDate(), 45000.5);

    auto tampered = entry;
    // Offset 20 is the last character of the name, inside the checked range. The key at offset 2
    // lies outside it, so the next case fails on the key alone.
    tampered[20] ^= 1;
    EXPECT_FALSE(parseExtParamsBlock(tampered));
    auto otherKey = entry;
    otherKey[2] = 3;
    EXPECT_FALSE(parseExtParamsBlock(otherKey));
    EXPECT_FALSE(parseExtParamsBlock(std::span(entry).first(20)));  // incomplete
}

}  // namespace
