#pragma once
// Parameter dumps: the portable image of an instrument's parameter memory.
//
// Text form (format 0): the data in chunks of 54 bytes, each a line "153 NNNN <Base64>" with
// CR LF, numbered from 0000. Binary form (format 1, version 3; format 2, version 4): the magic
// "QELConfigdata" with its zero byte, the uint32 values 1, the version and the data length n
// (little-endian), then the n data bytes and nothing else.
//
// Reading is strict: a dump whose lines are not numbered 0000, 0001, ... without a gap, whose
// Base64 is not clean, whose inner lines do not hold 54 bytes, or that carries anything else
// between its lines is refused as a whole, so that no part of a damaged dump reaches an
// instrument.

#include <cstddef>
#include <string>
#include <string_view>

class CParaDumpBuilder {
public:
    enum Format : int { Detect = -1, TextLines = 0, BinaryV3 = 1, BinaryV4 = 2 };
    static constexpr std::string_view Magic{"QELConfigdata\0", 14};
    static constexpr std::size_t BinaryHeaderSize = 26;
    static constexpr std::size_t LineBytes = 54;
    // Four-digit line numbers: the largest text dump.
    static constexpr std::size_t MaxTextBytes = 10000 * LineBytes;

    CParaDumpBuilder() = default;
    virtual ~CParaDumpBuilder() = default;

    // The dump of the data in a format; empty for empty data, an unknown format, or data the
    // text form cannot number.
    std::string buildParaDump(int format, const char* data, std::size_t length);
    // The data inside a dump. Formats 0 to 2 read that form only; -1 detects the form and
    // stores the format found (it stays -1 when none fits). Empty for a refused dump.
    std::string extractParaDump(int* format, const std::string& dump);
};

struct ParaDumpContent {
    std::string data;
    int format = CParaDumpBuilder::Detect;
    std::string error;  // why the dump was refused; empty when it was read
    bool ok() const { return error.empty(); }
};

// Reads a dump in the given format (-1 detects it) and says why a refused one was refused.
ParaDumpContent readParaDump(const std::string& dump, int format = CParaDumpBuilder::Detect);
