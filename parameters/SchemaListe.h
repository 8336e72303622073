#pragma once
// The layout of an instrument's parameter memory ("PARAMCONFIG"): one line per parameter with
// its byte offset, binary type and name, separated by TABs; lines beginning "#" are comments.
//
// SchemaListe parses a layout text and converts between a memory block and parameter values:
// it reads one value by name as a number or a text, and writes named values into a copy of a
// block. Offsets and text lengths must be plain decimal numbers; integer values are converted
// in full and must fit their field.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "DBCommon/Variant.h"

struct SchemaEntry {
    std::string name;
    int offset = 0;
    int type = 0;        // SchemaListe::Type
    int textLength = 0;  // N of "strN", else 0
};

class SchemaListe {
public:
    enum Type : int {
        Unknown = 0,
        U8 = 1,
        I8 = 2,
        U16BE = 3,
        I16BE = 4,
        U16LE = 5,
        I16LE = 6,
        U32BE = 7,
        I32BE = 8,
        U32LE = 9,
        I32LE = 10,
        F32LE = 11,
        F32BE = 12,
        F64LE = 13,
        F64BE = 14,
        Str = 15,
    };
    // The longest text field a layout may declare.
    static constexpr int MaxTextLength = 4096;

    SchemaListe() = default;
    virtual ~SchemaListe() = default;
    SchemaListe(const SchemaListe&) = delete;
    SchemaListe& operator=(const SchemaListe&) = delete;

    // Parses a layout text; entries are appended to those held. True when at least one line was
    // read. A malformed line, or a name that is already an entry, throws YXOLiteException naming its line (counted from 0); the
    // entries before it stay.
    bool loadFromString(const std::string& text);
    bool loadFromStream(std::istream& in);
    // The same on a file; false when it cannot be opened or holds no line.
    bool loadFromFile(const std::string& path);
    // Parses one line and appends its entry.
    void createConfigDataAndSafe(const std::string& line);

    // The type of a type text ("u8" ... "f64be", "strN"); 0 for anything else.
    static int stringToSchemaTyp(const std::string& text, int& textLength);
    // Bytes of an entry of this type (N for a text).
    static int typeWidth(int type, int textLength);

    // Iteration in line order with the one cursor (readers move it to the entry they found).
    SchemaEntry* getFirstEntry();
    SchemaEntry* getNextEntry();
    static SchemaEntry* getEndEntry() { return nullptr; }

    // Reads beyond this many bytes of a block fail (unlimited until set).
    void setDataSize(unsigned n) { m_dataSize = n; }
    unsigned getDataSize() const { return m_dataSize; }

    // Reads the first entry of the name as a number. False when there is none or its bytes lie
    // beyond the length or the data size; a text entry throws.
    bool createConfigData(std::string name, const unsigned char* block, unsigned length, double* value);
    bool getDoubleValue(const std::string& name, const unsigned char* block, unsigned length, double* value) {
        return createConfigData(name, block, length, value);
    }
    // Reads the first entry of the name as a text up to its zero byte. "paramsetname" is read
    // beyond the data size, and erased memory (0xFF) there reads as an empty text.
    bool getTextValue(std::string name, const char* block, unsigned length, std::string* text);

    // A copy of the block with the named values written at their entries; entries without a
    // value keep their bytes. An empty block, an entry beyond the block, or a value that does
    // not convert or does not fit throws YXOLiteException; the block is never half written.
    std::string transferValuesToStream(const std::string& block, const std::map<std::string, Variant>& values);
    // Writes one value at `place` (the entry's bytes); throws when it does not convert or fit.
    static void writeValue(unsigned char* place, int type, int textLength, const Variant& value);

    std::size_t size() const { return m_entries.size(); }
    // The first entry of the name, or null; the cursor stays.
    const SchemaEntry* findEntry(const std::string& name) const;
    // Highest offset plus width over all entries: the bytes a block needs to hold them all.
    std::size_t coveredBytes() const;

private:
    // Index of the first entry of the name, or -1.
    int indexOf(const std::string& name) const;

    std::vector<SchemaEntry> m_entries;
    std::unordered_map<std::string, std::size_t> m_firstByName;
    std::size_t m_cursor = 0;
    unsigned m_dataSize = 0xFFFFFFFFu;
    int m_lineNumber = 0;
};
