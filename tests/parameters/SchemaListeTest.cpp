/*
 * Loads small tab-separated layouts of offset, type and name into a SchemaListe and checks what it
 * then reads from and writes to byte blocks. Reading goes by entry name through getDoubleValue and
 * getTextValue, which answer false when the entry is unknown or out of bounds. Writing goes
 * through transferValuesToStream, which returns the resulting block. Refusals are compared by
 * their message, so the German texts here must change together with those SchemaListe raises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "parameters/SchemaListe.h"
#include "support/ErrorText.h"

using testsupport::errorText;

namespace {

// Takes ints, as a value such as 0xFE would be a narrowing error in a list of signed char.
// Appending one by one keeps zero bytes, at which a C string would end.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

SchemaListe& load(SchemaListe& s, const std::string& text) {
    s.loadFromString(text);
    return s;
}

}  // namespace

TEST(SchemaListeTest, ReadsEveryNumberType) {
    struct Case {
        const char* type;
        std::string data;
        double expected;
    };
    // The byte pairs tell sign and byte order apart: FF FE is 65534 unsigned and -2 signed, and
    // the le rows hold the same bytes reversed. 00 5E D0 B2 is 0xB2D05E00, 3000000000, which a
    // detour through a signed 32-bit int would turn negative.
    const Case cases[] = {
        {"u8", bytes({0xFE}), 254},
        {"i8", bytes({0xFE}), -2},
        {"u16be", bytes({0xFF, 0xFE}), 65534},
        {"i16be", bytes({0xFF, 0xFE}), -2},
        {"u16le", bytes({0xFE, 0xFF}), 65534},
        {"i16le", bytes({0xFE, 0xFF}), -2},
        {"u32be", bytes({0xFF, 0xFF, 0xFF, 0xFE}), 4294967294.0},
        {"i32be", bytes({0xFF, 0xFF, 0xFF, 0xFE}), -2},
        {"u32le", bytes({0x00, 0x5E, 0xD0, 0xB2}), 3000000000.0},
        {"i32le", bytes({0xFE, 0xFF, 0xFF, 0xFF}), -2},
        {"f32be", bytes({0x3F, 0x80, 0x00, 0x00}), 1.0},
        {"f32le", bytes({0x00, 0x00, 0xC0, 0xBF}), -1.5},
        {"f64le", bytes({0, 0, 0, 0, 0, 0, 0x04, 0x40}), 2.5},
        {"f64be", bytes({0xC0, 0x24, 0, 0, 0, 0, 0, 0}), -10.0},
    };
    for (const Case& c : cases) {
        SchemaListe s;
        load(s, std::string("3\t") + c.type + "\tvalue");
        // Three filler bytes stand before the data because the entry has offset 3: a read that
        // ignored the offset would pick up nines.
        std::string block = bytes({9, 9, 9}) + c.data;
        double v = 0;
        ASSERT_TRUE(s.getDoubleValue("value", reinterpret_cast<const unsigned char*>(block.data()),
                                     static_cast<unsigned>(block.size()), &v))
            << c.type;
        // Exact comparison is right here, since each expected value can be held by a double
        // without rounding.
        EXPECT_EQ(v, c.expected) << c.type;
        // One byte short of the entry: not readable.
        EXPECT_FALSE(s.getDoubleValue("value", reinterpret_cast<const unsigned char*>(block.data()),
                                      static_cast<unsigned>(block.size() - 1), &v))
            << c.type;
    }
}

TEST(SchemaListeTest, DataSizeBoundsReadsExceptTheSetName) {
    SchemaListe s;
    load(s, "# texts\n1388\tstr16\tcalibrationdate\n2022\tstr25\tparamsetname\n0\tu8\tfirst\n");
    ASSERT_EQ(s.size(), 3u);
    // The zero fill ends both texts, as the copies below bring no terminator. 2048 bytes hold the
    // last entry, which covers 2022 to 2046.
    std::string block(2048, '\0');
    std::memcpy(&block[1388], "2024-05-01", 10);
    std::memcpy(&block[2022], "Lake survey", 11);
    std::string text;
    // 2000 lies before the set name at 2022, which is read all the same, and behind the date,
    // which ends at 1404.
    s.setDataSize(2000);
    EXPECT_TRUE(s.getTextValue("paramsetname", block.data(), 2048, &text));
    EXPECT_EQ(text, "Lake survey");
    EXPECT_TRUE(s.getTextValue("calibrationdate", block.data(), 2048, &text));
    EXPECT_EQ(text, "2024-05-01");
    // The date runs from 1388 to 1403, so a size of 1390 cuts it and the read fails although the
    // block itself is long enough.
    s.setDataSize(1390);
    EXPECT_FALSE(s.getTextValue("calibrationdate", block.data(), 2048, &text));
    EXPECT_FALSE(s.getTextValue("nosuchname", block.data(), 2048, &text));
    block[2022] = static_cast<char>(0xFF);
    // A leftover "x" would show that the call returned true without setting the text.
    text = "x";
    EXPECT_TRUE(s.getTextValue("paramsetname", block.data(), 2048, &text));
    EXPECT_EQ(text, "");
    // A number entry reads as an empty text; a text entry is no number.
    EXPECT_TRUE(s.getTextValue("first", block.data(), 2048, &text));
    EXPECT_EQ(text, "");
    double v;
    EXPECT_EQ(errorText([&] { s.getDoubleValue("paramsetname", reinterpret_cast<const unsigned char*>(block.data()), 2048, &v); }),
              "unbekanter oder nicht erlaubter Schematyp für eine Doubleinterpretation");
}

TEST(SchemaListeTest, RefusesMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Line numbers count from zero and include comment lines, hence "Zeile 1" behind "# ok". Too
    // few fields give the parse error, a bad field the plausibility error. A '#' after a blank
    // starts no comment, so it is refused as an offset.
    const Case cases[] = {
        {"12\tu16be", "fehler in der Parserdatei(fehler beim Parsen) -> Zeile 0"},
        {"# ok\n12\tu17\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 1"},
        {"12\tu16be\t  ", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"null\tu16be\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {" #\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        // Offsets and text lengths are whole decimal numbers.
        {"12.7\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"-4\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"1e2\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"12abc\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"99999999999\tu8\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"0\tstr20x\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"0\tstr\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
        {"0\tstr-3\tname", "fehler in der Parserdatei(nicht Plausibel) -> Zeile 0"},
    };
    for (const Case& c : cases) {
        SchemaListe s;
        EXPECT_EQ(errorText([&] { s.loadFromString(c.text); }), c.error) << c.text;
    }
    // Comments and short lines add nothing; CR LF and padding are accepted; the name may
    // carry a TAB of its own.
    SchemaListe s;
    // "##4" would be a valid entry without its leading '#', so it proves that the comment rule
    // comes before the split into fields.
    EXPECT_TRUE(s.loadFromString("# c\r\n##4\tu8\told\r\nab\r\n\r\n 4 \t u8 \tname\twith tab \r\n"));
    ASSERT_EQ(s.size(), 1u);
    SchemaEntry* e = s.getFirstEntry();
    EXPECT_EQ(e->name, "name\twith tab");
    EXPECT_EQ(e->offset, 4);
    EXPECT_EQ(e->type, SchemaListe::U8);
    EXPECT_EQ(s.getNextEntry(), SchemaListe::getEndEntry());
    SchemaListe empty;
    EXPECT_FALSE(empty.loadFromString(""));
    EXPECT_FALSE(empty.loadFromFile("/nonexistent/layout.txt"));
}

TEST(SchemaListeTest, WritesTextsCutOrPadded) {
    SchemaListe s;
    load(s, "0\tstr25\tname\n25\tu8\tguard\n");
    // Filled with 'x' so that untouched bytes differ from the zeros used for padding. The guard
    // sits directly behind the 25 text bytes and shows a write that runs over.
    std::string block(26, 'x');
    std::string out = s.transferValuesToStream(block, {{"name", Variant(std::string(30, 'A'))}, {"guard", Variant(7)}});
    EXPECT_EQ(out.substr(0, 25), std::string(25, 'A'));
    EXPECT_EQ(out[25], 7);
    out = s.transferValuesToStream(block, {{"name", Variant("ab")}});
    EXPECT_EQ(out.substr(0, 25), std::string("ab") + std::string(23, '\0'));
    EXPECT_EQ(out[25], 'x');  // no value: the bytes stay
}

TEST(SchemaListeTest, WritesIntegersInFullAndRefusesWhatDoesNotFit) {
    SchemaListe s;
    load(s, "0\tu32be\tbig\n4\tu16be\tword\n6\ti8\tsmall\n7\tf32be\tratio\n");
    const std::string block(11, '\0');
    // Writes one value into a zeroed block and returns the whole block; the callers cut out their
    // field by the offsets above.
    auto write = [&](const char* name, const Variant& v) {
        std::map<std::string, Variant> values{{name, v}};
        return s.transferValuesToStream(block, values);
    };
    // Above 2^31: kept whole, from a text or a double.
    EXPECT_EQ(write("big", Variant("3000000000")).substr(0, 4), bytes({0xB2, 0xD0, 0x5E, 0x00}));
    EXPECT_EQ(write("big", Variant(3000000000.0)).substr(0, 4), bytes({0xB2, 0xD0, 0x5E, 0x00}));
    EXPECT_EQ(write("word", Variant(-1)).substr(4, 2), bytes({0xFF, 0xFF}));
    // 1.2e3 is 1200, 0x04B0: a text with point and exponent is accepted as long as its value is
    // whole.
    EXPECT_EQ(write("word", Variant("1.2e3")).substr(4, 2), bytes({0x04, 0xB0}));
    EXPECT_EQ(write("ratio", Variant("0.5")).substr(7, 4), bytes({0x3F, 0x00, 0x00, 0x00}));
    struct Bad {
        const char* name;
        Variant value;
        const char* cause;
    };
    // Several values sit just outside a limit: -129 is one below the lowest i8, 4294967296 one
    // above the highest u32. 1e300 is a finite double but too large for a float.
    const Bad bad[] = {
        {"word", Variant(70000), "Wert passt nicht in ein Feld von 2 Byte: 70000"},
        {"small", Variant(-129), "Wert passt nicht in ein Feld von 1 Byte: -129"},
        {"word", Variant("12abc"), "Wert ist keine ganze Zahl: '12abc'"},
        {"word", Variant(12.5), "Wert ist keine ganze Zahl: '12.5'"},
        {"big", Variant("4294967296"), "Wert passt nicht in ein Feld von 4 Byte: 4294967296"},
        {"ratio", Variant("fast"), "Wert ist keine Zahl: 'fast'"},
        {"ratio", Variant(1e300), "Wert passt nicht in eine Gleitkommazahl: 1e+300"},
        {"word", Variant(), "Wert ist keine ganze Zahl: 'null'"},
    };
    for (const Bad& b : bad) {
        std::string err = errorText([&] { write(b.name, b.value); });
        // rfind from position 0 tests for a prefix. The cause and the parameter name may stand
        // anywhere behind it.
        EXPECT_EQ(err.rfind("YXO_CATCH_AND_THROW -> unbekannte Exception\n", 0), 0u) << err;
        EXPECT_NE(err.find(b.cause), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("Parameter: ") + b.name), std::string::npos) << err;
    }
}

TEST(SchemaListeTest, EntryBeyondTheBlockFailsTheWholeWrite) {
    SchemaListe s;
    load(s, "0\tu8\ta\n8\tu32le\tb\n");
    // The furthest end counts, gap included: b starts at 8 and takes 4 bytes. In a block of 10
    // bytes a would fit, yet the call fails as a whole.
    EXPECT_EQ(s.coveredBytes(), 12u);
    EXPECT_NE(errorText([&] { s.transferValuesToStream(std::string(10, '\0'), {{"a", Variant(1)}, {"b", Variant(2)}}); })
                  .find("'b' liegt hinter dem Ende des Streams (10 Byte)"),
              std::string::npos);
    EXPECT_EQ(errorText([&] { s.transferValuesToStream("", {}); }), "leerer Stream übergeben");
    SchemaListe none;
    EXPECT_EQ(none.transferValuesToStream("abc", {{"a", Variant(1)}}), "abc");
}

TEST(SchemaListeTest, WalkReadsEachEntryByItsOwnName) {
    // A name given twice would send the walk back to its first entry for ever: refused.
    SchemaListe s;
    EXPECT_THROW(s.loadFromString("0\tu8\ta\n1\tu8\tb\n2\tu8\tc\n3\tu8\tb\n"), YXOLiteException);
    const unsigned char block[] = {1, 2, 3, 4};
    double v = 0;
    std::vector<double> seen;
    // The walk goes on with the list that refused its fourth line: the entries a, b and c read
    // before it are still there. The list keeps the position itself, so the lookup by name inside
    // the loop must not disturb it.
    for (SchemaEntry* e = s.getFirstEntry(); e != SchemaListe::getEndEntry(); e = s.getNextEntry()) {
        ASSERT_TRUE(s.getDoubleValue(e->name, block, 4, &v));
        seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
}
