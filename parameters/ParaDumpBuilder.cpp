/*
 * Packs a block of bytes into a dump and reads it back, either as numbered Base64 text lines or as
 * a binary block with a version 3 or 4 header. Writer and readers must agree on the header offsets
 * and on the line layout "153 NNNN <Base64>". The readers check the structure strictly and refuse
 * the whole dump at the first mismatch, with the reason in the error text. extractParaDump reduces
 * such a refusal to an empty string, which is also what buildParaDump returns for input it does
 * not take.
 */
#include "parameters/ParaDumpBuilder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "comm/Base64.h"

namespace {

// Low byte first, whatever the machine's byte order: 0x01020304 is written as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    // The step through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // higher bits. The caller makes sure that four bytes exist at this offset.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Bytes of a clean Base64 text (groups of four, "=" only as padding of the last group); -1
// for anything else.
int base64Bytes(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return -1;
    std::size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
    for (std::size_t i = 0; i < text.size() - pad; ++i)
        if (!isBase64Char(text[i])) return -1;
    // "QUI=" has 4 characters and one padding sign, so 4 / 4 * 3 - 1 = 2 bytes.
    return static_cast<int>(text.size() / 4 * 3 - pad);
}

ParaDumpContent refused(std::string why) {
    ParaDumpContent c;
    c.error = std::move(why);
    return c;
}

ParaDumpContent readBinary(std::string_view dump, std::uint32_t version) {
    // A header without data is refused too. Passing this test is what allows the reads at offsets
    // 14, 18 and 22.
    if (dump.size() <= CParaDumpBuilder::BinaryHeaderSize || dump.substr(0, 14) != CParaDumpBuilder::Magic)
        return refused("kein Binärdump");
    if (getU32(dump, 14) != 1 || getU32(dump, 18) != version)
        return refused("Binärdump der Version " + std::to_string(getU32(dump, 18)) + " statt " + std::to_string(version));
    // Held in 64 bits so that adding the header size cannot wrap for a count near 2^32.
    std::uint64_t n = getU32(dump, 22);
    if (n + CParaDumpBuilder::BinaryHeaderSize != dump.size())
        return refused("Binärdump mit " + std::to_string(n) + " angegebenen Datenbytes, vorhanden sind " +
                       std::to_string(dump.size() - CParaDumpBuilder::BinaryHeaderSize));
    ParaDumpContent c;
    c.data.assign(dump.substr(CParaDumpBuilder::BinaryHeaderSize));
    c.format = version == 3 ? CParaDumpBuilder::BinaryV3 : CParaDumpBuilder::BinaryV4;
    return c;
}

// Joins the data of the numbered lines. Numbers must run from 0 without a gap; blank lines are
// skipped but still count in the line number of an error text.
ParaDumpContent readText(std::string_view dump) {
    ParaDumpContent c;
    CBase64 codec;
    unsigned expected = 0;
    // Starts as a full line so that the first line passes the test for a preceding short one.
    std::size_t lastBytes = CParaDumpBuilder::LineBytes;
    std::size_t pos = 0;
    int lineNo = 0;
    while (pos < dump.size()) {
        std::size_t end = dump.find('\n', pos);
        if (end == std::string_view::npos) end = dump.size();
        std::string_view line = dump.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string where = "Zeile " + std::to_string(lineNo) + ": ";
        // Nine characters of head plus at least one of payload; the length test comes first so
        // that line[8] exists.
        if (line.size() < 10 || line.substr(0, 4) != "153 " || line[8] != ' ')
            return refused(where + "keine Zeile \"153 NNNN <Base64>\"");
        unsigned number = 0;
        for (std::size_t i = 4; i < 8; ++i) {
            if (line[i] < '0' || line[i] > '9') return refused(where + "Zeilennummer ist keine Zahl");
            number = number * 10 + static_cast<unsigned>(line[i] - '0');
        }
        if (number != expected)
            return refused(where + "Zeilennummer " + std::to_string(number) + " statt " + std::to_string(expected));
        // Only the last line may hold fewer than LineBytes bytes, so any line after a short one
        // means that data is missing or out of order.
        if (lastBytes != CParaDumpBuilder::LineBytes)
            return refused(where + "Zeile nach einer kurzen Zeile");
        std::string_view payload = line.substr(9);
        int bytes = base64Bytes(payload);
        // Also catches the -1 for malformed Base64.
        if (bytes <= 0 || bytes > static_cast<int>(CParaDumpBuilder::LineBytes))
            return refused(where + "fehlerhafte Base64-Daten");
        // decode gets a C string, and the view into the dump has no terminating zero after the
        // payload.
        std::string text(payload);
        codec.initDecode(nullptr, bytes);
        if (codec.decode(text.c_str()) != 0 || codec.getDecodedSize() != static_cast<unsigned>(bytes))
            return refused(where + "fehlerhafte Base64-Daten");
        c.data.append(reinterpret_cast<const char*>(codec.getDecodedData()), codec.getDecodedSize());
        lastBytes = static_cast<std::size_t>(bytes);
        ++expected;
    }
    if (c.data.empty()) return refused("keine Datenzeile");
    c.format = CParaDumpBuilder::TextLines;
    return c;
}

}  // namespace

// Returns an empty string for null or empty data, an unknown format or too much data.
std::string CParaDumpBuilder::buildParaDump(int format, const char* data, std::size_t length) {
    std::string out;
    if (!data || length == 0) return out;
    if (format == BinaryV3 || format == BinaryV4) {
        if (length > 0xFFFFFFFFull - BinaryHeaderSize) return out;
        out.reserve(BinaryHeaderSize + length);
        out.append(Magic);
        // Header after the magic: the fixed 1 at offset 14, the version at 18, the data length at
        // 22, as readBinary expects them.
        putU32(out, 1);
        putU32(out, format == BinaryV3 ? 3 : 4);
        putU32(out, static_cast<std::uint32_t>(length));
        out.append(data, length);
        return out;
    }
    // MaxTextBytes has to keep the dump within 10000 lines: from number 10000 on, %04u prints a
    // fifth digit and readText no longer finds its space.
    if (format != TextLines || length > MaxTextBytes) return out;
    CBase64 codec;
    codec.initEncode(reinterpret_cast<const unsigned char*>(data), static_cast<int>(length));
    // 83 characters per line are 9 of head, 72 of Base64 and 2 of line end.
    out.reserve((length / LineBytes + 1) * 83);
    for (unsigned k = 0;; ++k) {
        char line[CBase64::kLineChars + 1];
        int last = codec.encodeLine(line);
        if (line[0] == '\0') break;
        char head[16];
        std::snprintf(head, sizeof head, "153 %04u ", k);
        out += head;
        out += line;
        out += "\r\n";
        // Stops after the line that the codec reports as the last; an empty line ends the loop as
        // well.
        if (last) break;
    }
    return out;
}

// A named format is read as that and nothing else; Detect goes by the first 14 bytes.
ParaDumpContent readParaDump(const std::string& dump, int format) {
    switch (format) {
        case CParaDumpBuilder::TextLines: return readText(dump);
        case CParaDumpBuilder::BinaryV3: return readBinary(dump, 3);
        case CParaDumpBuilder::BinaryV4: return readBinary(dump, 4);
        case CParaDumpBuilder::Detect: break;
        default: return refused("unbekanntes Dumpformat " + std::to_string(format));
    }
    if (dump.empty()) return refused("leerer Dump");
    if (std::string_view(dump).substr(0, 14) == CParaDumpBuilder::Magic) {
        // Any version but 4 is read as 3, so readBinary words the refusal: a dump cut off in the
        // header fails its size test, a version 5 fails with both versions named.
        std::uint32_t version = dump.size() >= CParaDumpBuilder::BinaryHeaderSize ? getU32(dump, 18) : 0;
        return readBinary(dump, version == 4 ? 4 : 3);
    }
    return readText(dump);
}

// format is read as the wanted form, with null meaning Detect, and receives the form found. It
// stays unchanged when the dump is refused.
std::string CParaDumpBuilder::extractParaDump(int* format, const std::string& dump) {
    int wanted = format ? *format : Detect;
    // A range test, so Detect has to stay the lowest format value and BinaryV4 the highest.
    if (wanted < Detect || wanted > BinaryV4) return {};
    ParaDumpContent c = readParaDump(dump, wanted);
    if (!c.ok()) return {};
    if (format) *format = c.format;
    // A member of a local is not moved on return by itself; without std::move the data would be
    // copied.
    return std::move(c.data);
}
