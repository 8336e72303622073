/*
 * Turns a tab-separated text description of a binary block (offset, type, name per line) into a
 * list of entries, then uses it to read single fields as numbers or text and to write a map of
 * values into a copy of a block. The loaders feed each line to one parser, which fills the entry
 * list and the name index that later lookups go through. First/next stepping and the two read
 * methods share one cursor, so reading a field by name also moves the walk. A schema has to be
 * loaded before reads find anything.
 */
#include "parameters/SchemaListe.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "parameters/NumberText.h"

namespace {

constexpr const char* kParse = "SchemaListe::createConfigDataAndSafe";

// Strips blanks and tabs at both ends of the half-open range [from, to); inner ones stay, and an
// all-blank range gives an empty string.
std::string trimField(const std::string& s, std::size_t from, std::size_t to) {
    while (from < to && (s[from] == ' ' || s[from] == '\t')) ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t')) --to;
    return s.substr(from, to - from);
}

bool bigEndian(int type) {
    switch (type) {
        case SchemaListe::U16BE:
        case SchemaListe::I16BE:
        case SchemaListe::U32BE:
        case SchemaListe::I32BE:
        case SchemaListe::F32BE:
        case SchemaListe::F64BE: return true;
        default: return false;
    }
}

// Builds the number by shifting, so neither the host's byte order nor the alignment of p matters.
// The bytes 12 34 (hex) give 0x1234 when big is set and 0x3412 otherwise.
std::uint64_t readUnsigned(const unsigned char* p, int width, bool big) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        int shift = 8 * (big ? width - 1 - i : i);
        v |= static_cast<std::uint64_t>(p[i]) << shift;
    }
    return v;
}

// Counterpart of readUnsigned. Bits above the width are dropped, which is how a negative number
// widened to 64 bits ends up as the right two's complement bytes.
void writeUnsigned(unsigned char* p, int width, bool big, std::uint64_t v) {
    for (int i = 0; i < width; ++i) {
        int shift = 8 * (big ? width - 1 - i : i);
        p[i] = static_cast<unsigned char>(v >> shift);
    }
}

// Does no checks: the caller must have made sure that the whole field lies in the block and that
// the type is numeric, since whatever isn't listed is read as an 8-byte double.
double decode(const unsigned char* p, int type) {
    bool big = bigEndian(type);
    switch (type) {
        case SchemaListe::U8: return p[0];
        case SchemaListe::I8: return static_cast<std::int8_t>(p[0]);
        case SchemaListe::U16BE:
        case SchemaListe::U16LE: return static_cast<double>(readUnsigned(p, 2, big));
        case SchemaListe::I16BE:
        // The cast to the signed type of the same width brings the sign back: 0xFFFE becomes -2.
        case SchemaListe::I16LE: return static_cast<std::int16_t>(readUnsigned(p, 2, big));
        case SchemaListe::U32BE:
        case SchemaListe::U32LE: return static_cast<double>(readUnsigned(p, 4, big));
        case SchemaListe::I32BE:
        case SchemaListe::I32LE: return static_cast<std::int32_t>(readUnsigned(p, 4, big));
        case SchemaListe::F32LE:
        case SchemaListe::F32BE: {
            auto bits = static_cast<std::uint32_t>(readUnsigned(p, 4, big));
            float f;
            // Copies the bit pattern; a cast would convert the integer's value instead.
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: {
            std::uint64_t bits = readUnsigned(p, 8, big);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
    }
}

std::string valueText(const Variant& v) { return v.isNull() ? std::string("null") : v.getAsString(""); }

}  // namespace

// Bytes a field takes in the block. The text length counts only for Str; the 32-bit integers and
// floats fall under the default.
int SchemaListe::typeWidth(int type, int textLength) {
    switch (type) {
        case U8:
        case I8: return 1;
        case U16BE:
        case I16BE:
        case U16LE:
        case I16LE: return 2;
        case F64LE:
        case F64BE: return 8;
        case Str: return textLength;
        default: return 4;
    }
}

// Matches the type names exactly, including case. "str12" gives Str with a length of 12; for every
// other result the length is 0. Unknown is only logged here, and createConfigDataAndSafe turns it
// into an exception.
int SchemaListe::stringToSchemaTyp(const std::string& text, int& textLength) {
    // The position in this table plus one is the type value returned, so its order must follow the
    // type constants.
    static const char* const names[] = {"u8",    "i8",    "u16be", "i16be", "u16le", "i16le", "u32be",
                                        "i32be", "u32le", "i32le", "f32le", "f32be", "f64le", "f64be"};
    textLength = 0;
    for (int i = 0; i < 14; ++i)
        if (text == names[i]) return i + 1;
    if (text.rfind("str", 0) == 0) {
        std::int64_t n = 0;
        std::string_view rest(text);
        rest.remove_prefix(3);
        // Digits are checked first, so that "str" alone or "str-4" is refused whatever
        // parseInteger would accept.
        bool digits = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits && numtext::parseInteger(rest, n) && n <= MaxTextLength) {
            textLength = static_cast<int>(n);
            return Str;
        }
    }
    ZYN_LOG(LoggerInterface::WARN, "SchemaListe::stringToSchemaTyp", "unbekannter Datentyp verwendet:" + text);
    return Unknown;
}

void SchemaListe::createConfigDataAndSafe(const std::string& line) {
    // Short lines and comments are skipped without an entry. The test runs on the untrimmed line,
    // so '#' counts only in the first column.
    if (line.size() < 3 || line[0] == '#') return;
    std::size_t tab1 = line.find('\t');
    std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos)
        YXO_THROW(kParse, "fehler in der Parserdatei(fehler beim Parsen) -> Zeile " + std::to_string(m_lineNumber));
    SchemaEntry e;
    std::string offsetText = trimField(line, 0, tab1);
    std::string typeText = trimField(line, tab1 + 1, tab2);
    // The name runs to the end of the line, so a further tab inside it becomes part of the name.
    e.name = trimField(line, tab2 + 1, line.size());
    e.type = stringToSchemaTyp(typeText, e.textLength);
    // Offsets are plain byte numbers; a sign, a fraction or a number beyond the addressable
    // range is as implausible as a missing name.
    std::int64_t offset = -1;
    // The upper bound leaves room for the longest text, so that offset plus text length still fits
    // in an int.
    bool offsetOk = offsetText.find_first_not_of("0123456789") == std::string::npos &&
                    numtext::parseInteger(offsetText, offset) && offset <= 0x7FFFFFFF - MaxTextLength;
    if (e.name.empty() || offsetText == "null" || e.type == Unknown || !offsetOk)
        YXO_THROW(kParse, "fehler in der Parserdatei(nicht Plausibel) -> Zeile " + std::to_string(m_lineNumber));
    e.offset = static_cast<int>(offset);
    // The walk over the entries finds each by its name: a name given twice would send it back.
    if (m_firstByName.count(e.name))
        YXO_THROW(kParse, "fehler in der Parserdatei(Name doppelt: " + e.name + ") -> Zeile " + std::to_string(m_lineNumber));
    // The index is taken before the push, when the size equals the new entry's position, and the
    // name is copied before the entry is moved away.
    m_firstByName.emplace(e.name, m_entries.size());
    m_entries.push_back(std::move(e));
}

// Adds to the entries already there, so loading the same schema twice fails on the first repeated
// name. The result tells only whether the stream had a line at all, even if it was a comment.
// Entries parsed before an exception stay in the list.
bool SchemaListe::loadFromStream(std::istream& in) {
    m_lineNumber = 0;
    bool any = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        any = true;
        createConfigDataAndSafe(line);
        // Counted after parsing, so the messages number lines from 0; skipped lines count too.
        ++m_lineNumber;
    }
    return any;
}

bool SchemaListe::loadFromString(const std::string& text) {
    std::istringstream in(text);
    return loadFromStream(in);
}

bool SchemaListe::loadFromFile(const std::string& path) {
    // Binary mode keeps line ends as they are; loadFromStream drops the '\r' itself. A file that
    // can't be opened gives false, just like an empty one.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    return loadFromStream(in);
}

SchemaEntry* SchemaListe::getFirstEntry() {
    m_cursor = 0;
    return m_entries.empty() ? getEndEntry() : &m_entries[0];
}

// The cursor stops at the size of the list, so further calls after the end keep returning the end
// entry.
SchemaEntry* SchemaListe::getNextEntry() {
    if (m_cursor < m_entries.size()) ++m_cursor;
    return m_cursor < m_entries.size() ? &m_entries[m_cursor] : getEndEntry();
}

int SchemaListe::indexOf(const std::string& name) const {
    auto it = m_firstByName.find(name);
    return it == m_firstByName.end() ? -1 : static_cast<int>(it->second);
}

// Leaves the cursor alone, unlike the read methods. The pointer goes into the entry vector and may
// dangle after another load.
const SchemaEntry* SchemaListe::findEntry(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &m_entries[static_cast<std::size_t>(i)];
}

// The highest end of any entry, not the sum of widths, as entries may overlap or leave gaps: a u16
// at 0 and a str10 at 20 give 30.
std::size_t SchemaListe::coveredBytes() const {
    std::size_t end = 0;
    for (const auto& e : m_entries)
        end = std::max(end, static_cast<std::size_t>(e.offset) + static_cast<std::size_t>(typeWidth(e.type, e.textLength)));
    return end;
}

// Reads a numeric field. An unknown name, a null block or a field beyond the limit gives false,
// while a text field throws. With a null value pointer it only tests whether the field can be
// read.
bool SchemaListe::createConfigData(std::string name, const unsigned char* block, unsigned length, double* value) {
    int i = indexOf(name);
    if (i < 0) return false;
    // From here getNextEntry continues behind this entry, even when the read below fails.
    m_cursor = static_cast<std::size_t>(i);
    const SchemaEntry& e = m_entries[m_cursor];
    if (e.type == Str || e.type == Unknown)
        YXO_THROW("SchemaListe::createConfigData", "unbekanter oder nicht erlaubter Schematyp für eine Doubleinterpretation");
    std::uint64_t limit = std::min(length, m_dataSize);
    // The sum is formed in 64 bits so it can't wrap. A u16 at offset 10 needs a limit of at least
    // 12.
    if (!block || static_cast<std::uint64_t>(e.offset) + typeWidth(e.type, 0) > limit) return false;
    if (value) *value = decode(block + e.offset, e.type);
    return true;
}

// Doesn't check the type: numeric entries carry a text length of 0 and so give an empty text and
// true.
bool SchemaListe::getTextValue(std::string name, const char* block, unsigned length, std::string* text) {
    int i = indexOf(name);
    if (i < 0) return false;
    m_cursor = static_cast<std::size_t>(i);
    const SchemaEntry& e = m_entries[m_cursor];
    const bool setName = name == "paramsetname";
    // The set name is bounded by the block's length alone; other texts must also lie within
    // m_dataSize.
    std::uint64_t limit = setName ? length : std::min(length, m_dataSize);
    std::uint64_t end = static_cast<std::uint64_t>(e.offset) + static_cast<std::uint64_t>(e.textLength);
    if (!block || end > limit) return false;
    std::string out;
    const char* p = block + e.offset;
    // A set name starting with the byte 0xFF is read as empty. Otherwise the text ends at the
    // first zero byte or at the full field length, so it needs no terminator.
    if (!(setName && e.textLength > 0 && static_cast<unsigned char>(p[0]) == 0xFF)) {
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(e.textLength) && p[n] != '\0') ++n;
        out.assign(p, n);
    }
    if (text) *text = std::move(out);
    return true;
}

// The caller must have checked that the field fits at place. The range tests on type rely on the
// integer constants, and likewise the float constants, being consecutive.
void SchemaListe::writeValue(unsigned char* place, int type, int textLength, const Variant& value) {
    constexpr const char* kWrite = "SchemaListe::writeValue";
    if (type >= U8 && type <= I32LE) {
        const int width = typeWidth(type, 0);
        std::int64_t v = 0;
        if (!numtext::toInteger(value, v))
            YXO_THROW(kWrite, "Wert ist keine ganze Zahl: '" + valueText(value) + "'");
        // Signed and unsigned fields take the same bits: -1 fills a u16 with 0xFFFF.
        const std::int64_t low = -(std::int64_t{1} << (8 * width - 1));
        // For two bytes the accepted range is -32768 to 65535. An i16 field thus takes 40000,
        // which decode gives back as -25536.
        const std::int64_t high = (std::int64_t{1} << (8 * width)) - 1;
        if (v < low || v > high)
            YXO_THROW(kWrite, "Wert passt nicht in ein Feld von " + std::to_string(width) + " Byte: " + std::to_string(v));
        writeUnsigned(place, width, bigEndian(type), static_cast<std::uint64_t>(v));
        return;
    }
    if (type >= F32LE && type <= F64BE) {
        double d = 0.0;
        if (!numtext::toNumber(value, d)) YXO_THROW(kWrite, "Wert ist keine Zahl: '" + valueText(value) + "'");
        if (type == F32LE || type == F32BE) {
            // Tested before the cast, because converting a double outside float's range is
            // undefined.
            if (std::fabs(d) > FLT_MAX) YXO_THROW(kWrite, "Wert passt nicht in eine Gleitkommazahl: " + valueText(value));
            float f = static_cast<float>(d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            writeUnsigned(place, 4, bigEndian(type), bits);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            writeUnsigned(place, 8, bigEndian(type), bits);
        }
        return;
    }
    if (type == Str) {
        std::string s = value.getAsString();
        // A longer text is cut without a message, and one that fills the field gets no terminator.
        std::size_t n = std::min(s.size(), static_cast<std::size_t>(std::max(textLength, 0)));
        std::memcpy(place, s.data(), n);
        // Zeroes the rest so that no tail of the former text remains: "AB" in a str5 field is
        // followed by three zero bytes.
        if (textLength > 0 && n < static_cast<std::size_t>(textLength))
            std::memset(place + n, 0, static_cast<std::size_t>(textLength) - n);
        return;
    }
    YXO_THROW(kWrite, "unbekanter Schematyp");
}

// Walks the schema, not the map, so values without an entry are ignored and entries without a
// value keep the block's bytes. Work happens on a copy: on an exception the caller gets no
// half-written block.
std::string SchemaListe::transferValuesToStream(const std::string& block, const std::map<std::string, Variant>& values) {
    constexpr const char* kTransfer = "SchemaListe::transferValuesToStream";
    if (block.empty()) YXO_THROW(kTransfer, "leerer Stream übergeben");
    if (m_entries.empty()) {
        ZYN_LOG(LoggerInterface::WARN, kTransfer, "SchemaListe ist leer");
        return block;
    }
    std::string work = block;
    try {
        for (const SchemaEntry& e : m_entries) {
            if (e.type < U8 || e.type > Str) YXO_THROW(kTransfer, "unbekanter Schematyp");
            // Checked before the value is looked up, so an entry beyond the end fails even when no
            // value was given for it.
            std::uint64_t end = static_cast<std::uint64_t>(e.offset) + typeWidth(e.type, e.textLength);
            if (end > work.size())
                YXO_THROW(kTransfer, "Schemaeintrag '" + e.name + "' liegt hinter dem Ende des Streams (" +
                                         std::to_string(work.size()) + " Byte)");
            auto it = values.find(e.name);
            if (it == values.end()) {
                ZYN_LOG(LoggerInterface::WARN, kTransfer,
                        "Der angeforderte Wert konnte in dem Container nicht gefunden werden: " + e.name);
                continue;
            }
            try {
                writeValue(reinterpret_cast<unsigned char*>(work.data()) + e.offset, e.type, e.textLength, it->second);
            } catch (YXOLiteException& ex) {
                // Caught by reference and rethrown as the same object, so the parameter name
                // reaches the outer handler and its wrapped message.
                ex.appendMessage("Parameter: " + e.name);
                throw;
            }
        }
    } catch (const YXOLiteException& ex) {
        YXO_DUMP_EXCEPTION(ex, kTransfer);
        // The cause follows on the next line, so that the caller can name the field.
        YXOLiteException wrapped(kTransfer, "YXO_CATCH_AND_THROW -> unbekannte Exception", __FILE__, __LINE__);
        wrapped.appendMessage(ex.what());
        ZYN_LOG(LoggerInterface::ERR, kTransfer, wrapped.what());
        throw wrapped;
    }
    return work;
}
