/*
 * Checks CBase64 against known texts and by a round trip. A run begins with initEncode or
 * initDecode; encodeLine then gives one line per call, and decode takes text piece by piece and
 * adds to the bytes decoded so far. The encoder's state 0 means that more lines follow, 1 that the
 * text is complete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/Base64.h"

namespace {

// Asks for one line more than the count, so the result also shows what a call after the end gives:
// an empty line and state 1. A bar closes each line, so "Man" becomes "TWFu||".
std::string encodeAll(const std::string& bytes, std::vector<int>* states = nullptr) {
    CBase64 c;
    c.initEncode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    std::string out;
    char line[CBase64::kLineChars + 1];
    for (int i = 0; i < c.getEncodedLineCount() + 1; ++i) {
        int st = c.encodeLine(line);
        if (states) states->push_back(st);
        out += std::string(line) + "|";
    }
    return out;
}

TEST(Base64Test, EncodesLinesOf54Bytes) {
    CBase64 c;
    c.initEncode(nullptr, 0);
    EXPECT_EQ(c.getEncodedLineCount(), 0);
    std::string b54(54, 'x'), b55(55, 'x');
    c.initEncode(reinterpret_cast<const unsigned char*>(b54.data()), 54);
    EXPECT_EQ(c.getEncodedLineCount(), 1);
    std::vector<int> states;
    std::string lines = encodeAll(b55, &states);
    auto bar = lines.find('|');
    // 54 bytes make 54 / 3 * 4 = 72 characters, so the bar stands at 72 and the group of the 55th
    // byte starts at 73.
    EXPECT_EQ(bar, 72u);
    EXPECT_EQ(lines.substr(73), "eA==||");
    EXPECT_EQ(states, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(encodeAll("Man"), "TWFu||");
    EXPECT_EQ(encodeAll("Ma"), "TWE=||");
}

TEST(Base64Test, DecodesAcrossLinesIntoItsOwnGrowingBuffer) {
    std::string data(9000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    CBase64 enc;
    enc.initEncode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    CBase64 dec;
    dec.initDecode(nullptr, 0);
    char line[CBase64::kLineChars + 1];
    int st = 0;
    do {
        st = enc.encodeLine(line);
        // The line that comes with state 1 still holds data, hence decoding before the loop's
        // test.
        EXPECT_EQ(dec.decode(line), 0);
    } while (st == 0);
    ASSERT_EQ(dec.getDecodedSize(), 9000u);
    EXPECT_EQ(std::memcmp(dec.getDecodedData(), data.data(), data.size()), 0);
}

TEST(Base64Test, ToleratesAndReportsBadInput) {
    struct Case {
        const char* text;
        int status;
        std::string bytes;
    } cases[] = {
        {"TW Fu\r\n", 0, "Man"},
        {"TWE=TWFu", 0, "Ma"},  // nothing after a padded group
        {"TWF", -1, ""},
        {"TWF\xff" "u", -1, ""},  // 0xFF ends the text
        {"TWF!", 0, std::string("Ma\xff", 3)},  // a stranger in the fourth place: 0xFF
    };
    for (const auto& c : cases) {
        CBase64 dec;
        dec.initDecode(nullptr, 16);
        EXPECT_EQ(dec.decode(c.text), c.status) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec.getDecodedData()), dec.getDecodedSize()), c.bytes) << c.text;
    }
    // This buffer holds two of the three bytes of "TWFu": they are kept, and the third makes
    // decode fail.
    unsigned char two[2];
    CBase64 dec;
    dec.initDecode(two, 2);
    EXPECT_EQ(dec.decode("TWFu"), -1);
    EXPECT_EQ(dec.getDecodedSize(), 2u);
    EXPECT_EQ(dec.decode("TWFu"), -1);  // sticky until the next start
    dec.initDecode(two, 2);
    EXPECT_EQ(dec.decode("TW=="), 0);
}

}  // namespace
