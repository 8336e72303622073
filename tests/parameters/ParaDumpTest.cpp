/*
 * Exercises parameter dumps as a numbered Base64 text form and as two binary forms with a header.
 * Generated bytes go through the builder and come back through the extractor or reader, intact or
 * damaged on purpose; later tests store dumps on disk and check them against a unit's layout. A
 * refused dump must yield empty data, never a part of it. Many error texts are compared literally,
 * so rewording a message in the reader breaks these tests.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "comm/KVDemoConnectionFactory.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

using testsupport::TempDir;

namespace {

// The term i / 7 keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 7936 + 36,
// which is 36 modulo 256. Swapped or shifted blocks therefore show up in a comparison.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + i / 7);
    return s;
}

// Passes pointer and size, so zero bytes inside the data do not end it early.
std::string build(int format, const std::string& data) {
    return CParaDumpBuilder().buildParaDump(format, data.data(), data.size());
}

// Binary mode keeps the bytes as stored, so the result can be compared with a dump directly.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(ParaDumpTest, TextLinesHoldFiftyFourBytesEach) {
    std::string one = build(0, pattern(54));
    // 9 characters of head, 72 of Base64 (54 / 3 * 4) and CR LF make 83. As 54 is divisible by 3,
    // no padding appears.
    ASSERT_EQ(one.size(), 83u);
    EXPECT_EQ(one.substr(0, 9), "153 0000 ");
    EXPECT_EQ(one.substr(81), "\r\n");
    EXPECT_EQ(one.find('='), std::string::npos);
    std::string two = build(0, pattern(55));
    // The 55th byte needs a line of its own: 9 + 4 + 2 = 15 characters, the group ending in two
    // padding signs.
    ASSERT_EQ(two.size(), 83u + 15u);
    EXPECT_EQ(two.substr(83, 9), "153 0001 ");
    EXPECT_EQ(two.substr(83 + 9, 4).substr(2), "==");
    EXPECT_EQ(build(0, ""), "");
    EXPECT_EQ(build(7, pattern(10)), "");
}

TEST(ParaDumpTest, EveryFormatReadsBackAndIsDetected) {
    CParaDumpBuilder b;
    // The sizes lie around the 54-byte line limit, then cover whole images of many lines.
    for (std::size_t n : {1u, 53u, 54u, 55u, 4096u, 8192u}) {
        std::string data = pattern(n);
        for (int format : {0, 1, 2}) {
            std::string dump = build(format, data);
            int asked = format;
            EXPECT_EQ(b.extractParaDump(&asked, dump), data) << n << " " << format;
            // -1 asks for detection; the form found is written back through the pointer.
            int detected = -1;
            EXPECT_EQ(b.extractParaDump(&detected, dump), data) << n << " " << format;
            EXPECT_EQ(detected, format);
        }
    }
    std::string binary = build(2, pattern(30));
    EXPECT_EQ(binary.size(), 26u + 30u);
    // The explicit length 14 is needed because the zero byte belongs to the mark.
    EXPECT_EQ(binary.substr(0, 14), std::string("QELConfigdata\0", 14));
    // Three little-endian 32-bit numbers: 1, the version 4 and the data length, octal 36 being 30.
    EXPECT_EQ(binary.substr(14, 12), std::string("\1\0\0\0\4\0\0\0\36\0\0\0", 12));
    // A form asked for is the only one read.
    int text = 0;
    EXPECT_EQ(b.extractParaDump(&text, binary), "");
    int v3 = 1;
    EXPECT_EQ(b.extractParaDump(&v3, binary), "");
    int bogus = 5;
    EXPECT_EQ(b.extractParaDump(&bogus, binary), "");
}

TEST(ParaDumpTest, ADamagedDumpIsRefusedWhole) {
    const std::string good = build(0, pattern(200));  // four lines
    // Valid for k up to 3, since the first three lines are full; the fourth holds only 200 - 162 =
    // 38 bytes.
    auto lineStart = [&](int k) { return static_cast<std::size_t>(83 * k); };
    struct Case {
        const char* what;
        std::string dump;
        const char* error;
    };
    std::string noSpace = good;
    noSpace[lineStart(2) + 8] = 'X';
    std::string badHead = good;
    badHead[lineStart(1) + 1] = '6';
    // Messages count lines from 1, the numbers in the dump from 0: the third line should carry
    // 0002.
    std::string gap = good;
    gap.replace(lineStart(2) + 4, 4, "0003");
    std::string missing = good;
    missing.erase(lineStart(1), 83);
    std::string badChar = good;
    badChar[lineStart(1) + 20] = '*';
    // Removes the last Base64 character before CR LF, leaving 71, which is no multiple of four.
    std::string cut = good;
    cut.erase(lineStart(3) - 3, 1);
    std::string between = good;
    between.insert(lineStart(2), "garbage\r\n");
    // The 20-byte line is numbered 0000 and the full one after it 0001, so the numbering is right
    // and only the short line before the end can be the reason for refusal.
    std::string shortInside = build(0, pattern(20)) + good.substr(lineStart(1), 83);
    const Case cases[] = {
        {"first line", "154 0000 AAAA\r\n", "Zeile 1: keine Zeile \"153 NNNN <Base64>\""},
        {"ninth character", noSpace, "Zeile 3: keine Zeile \"153 NNNN <Base64>\""},
        {"damaged head", badHead, "Zeile 2: keine Zeile \"153 NNNN <Base64>\""},
        {"number gap", gap, "Zeile 3: Zeilennummer 3 statt 2"},
        {"missing line", missing, "Zeile 2: Zeilennummer 2 statt 1"},
        {"outside the alphabet", badChar, "Zeile 2: fehlerhafte Base64-Daten"},
        {"inside a group", cut, "Zeile 3: fehlerhafte Base64-Daten"},
        {"text between lines", between, "Zeile 3: keine Zeile \"153 NNNN <Base64>\""},
        {"short inner line", shortInside, "Zeile 2: Zeile nach einer kurzen Zeile"},
        {"no data", "\r\n\r\n", "keine Datenzeile"},
    };
    CParaDumpBuilder b;
    for (const Case& c : cases) {
        ParaDumpContent r = readParaDump(c.dump);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.data, "") << c.what;
        int f = -1;
        EXPECT_EQ(b.extractParaDump(&f, c.dump), "") << c.what;
        // A failed detection leaves the caller's format untouched.
        EXPECT_EQ(f, -1) << c.what;
    }
    // Line feeds alone and trailing empty lines are fine.
    std::string lf = good;
    for (auto p = lf.find("\r\n"); p != std::string::npos; p = lf.find("\r\n")) lf.erase(p, 1);
    EXPECT_EQ(readParaDump(lf + "\n\n").data, pattern(200));
}

TEST(ParaDumpTest, BinaryBlockMustMatchItsHeaderExactly) {
    std::string dump = build(1, pattern(40));
    EXPECT_EQ(readParaDump(dump + "x").error, "Binärdump mit 40 angegebenen Datenbytes, vorhanden sind 41");
    std::string v5 = dump;
    // Byte 18 is the low byte of the version, after the 14-byte mark and the first number.
    v5[18] = 5;
    EXPECT_EQ(readParaDump(v5).error, "Binärdump der Version 5 statt 3");
    // A header without data is refused, whether the form is detected or asked for.
    EXPECT_EQ(readParaDump(dump.substr(0, 26)).error, "kein Binärdump");
    EXPECT_EQ(readParaDump(dump.substr(0, 26), 1).error, "kein Binärdump");
}

TEST(ParaDumpTest, FilesAreReplacedWholeOrNotAtAll) {
    TempDir dir;
    std::string path = dir.file("probe.prm");
    std::string first = build(0, pattern(500));
    std::string error;
    ASSERT_TRUE(writeParaDumpFile(path, first, &error)) << error;
    std::string read;
    ASSERT_TRUE(readParaDumpFile(path, read, &error)) << error;
    EXPECT_EQ(read, first);
    std::string second = build(1, pattern(1600));
    ASSERT_TRUE(writeParaDumpFile(path, second, &error)) << error;
    EXPECT_EQ(fileText(path), second);
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);

    // A folder that refuses the write: the old file stays as it was (root writes as the
    // folder's owner "nobody").
    testsupport::Unprivileged::giveAway(dir.path().string());
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    {
        testsupport::Unprivileged asOwner;
        EXPECT_FALSE(writeParaDumpFile(path, first, &error));
    }
    EXPECT_NE(error.find("Datei kann nicht angelegt werden"), std::string::npos) << error;
    EXPECT_EQ(fileText(path), second);
    // Write access must return before huge.prm can be created below.
    chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(writeParaDumpFile(dir.file("missing/probe.prm"), first, &error));
    EXPECT_FALSE(readParaDumpFile(dir.file("none.prm"), read, &error));
    EXPECT_NE(error.find("Datei kann nicht geöffnet werden"), std::string::npos);
    // One byte over the limit. The temporary stream closes at the end of the statement, so the
    // file is complete before it is read.
    std::ofstream(dir.file("huge.prm"), std::ios::binary) << std::string(MaxParaDumpFileSize + 1, 'x');
    EXPECT_FALSE(readParaDumpFile(dir.file("huge.prm"), read, &error));
    EXPECT_EQ(read, "");
}

TEST(ParaDumpTest, ADumpMustFitTheLayoutOfTheUnit) {
    std::string memory = CKVDemoDataFactory().getParameterMemory();
    std::string block = memory.substr(0, 4096);
    struct Case {
        const char* unit;
        std::string dump;
        bool ok;
    };
    const Case cases[] = {
        {"kv", build(0, memory), true},
        {"kv", build(0, block), true},
        {"kv", build(1, memory), false},             // 8192 bytes as a binary block: a handheld's place for the serial
        {"kv", build(0, block.substr(0, 3000)), false},  // the serial would be read at byte 1520
        {"kv", build(0, block.substr(0, 1536)), false},  // shorter than the layout
        {"hdr", build(0, block), false},             // the Hadrell layout runs to byte 12340
        {"hdr", build(0, std::string(16384, '\0')), true},
        {"gw", build(1, std::string(1536, '\0')), true},
        {"gw", build(0, block), false},
        {"vq", build(0, block), false},              // no layout
    };
    for (const Case& c : cases) {
        ParaDumpContent r = checkParaDumpForUnit(c.dump, c.unit);
        EXPECT_EQ(r.ok(), c.ok) << c.unit << " " << r.error;
        // Data is handed out exactly when the dump is accepted.
        EXPECT_EQ(r.data.empty(), !c.ok) << c.unit;
    }
    EXPECT_EQ(serialOfImage(block, 0), 1709u);
    EXPECT_EQ(serialOfImage(memory, 0), 1709u);
    EXPECT_EQ(serialOffsetForImage(8192, 1), 1520);
    // Offset 1520 lies inside 1521 bytes, but only one byte is left there, too few for a serial
    // such as 1709.
    EXPECT_EQ(serialOffsetForImage(1521, 1), -1);
}
