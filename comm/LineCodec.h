#pragma once
// The instrument line protocol as functions over bytes: command framing, checksum fields,
// NAK runs and the assembly of answer lines from received bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace linecodec {

// Sum of the byte values modulo 256.
unsigned byteSum(std::string_view text);

// A command as it goes on the line: TABs become blanks, everything from the first CR or LF
// on is dropped, one CR is appended.
std::string frameCommand(std::string_view command);
// The checksum text of a command ("P%02X " of the framed command without its CR).
std::string commandChecksumText(std::string_view command);

// A line whose third to fifth characters are "KNA", "AKN" or "NAK" (a run of repeated NAK).
bool isNakRun(std::string_view line);

enum class ChecksumField { None, Suffix, Prefix };

struct ChecksumSplit {
    ChecksumField field = ChecksumField::None;
    unsigned checksum = 0;
    std::string payload;  // the line without the field
};
// Finds a checksum field: " P<hex>" as the last four characters, else "P<hex> " as the
// first four; the line without a field comes back unchanged.
ChecksumSplit splitChecksum(std::string_view line);
// The payload is sound when the checksum minus its byte sum is 0 modulo 256.
bool checksumMatches(const ChecksumSplit& split);
// Whether a sound line (as delivered, without its field) is the repeat of a damaged line as
// received: the same text, or, where the damaged line's checksum field came through, a text of
// that checksum that differs from the damaged one in at most `mostBytes` bytes changed, lost or
// added on the way. Anything else counts as another line.
inline constexpr std::size_t kBytesDamaged = 3;
bool isRepeatOf(std::string_view sound, std::string_view damaged, std::size_t mostBytes = kBytesDamaged);
// Whether `a` becomes `b` with at most `most` bytes changed, lost or added.
bool withinEdits(std::string_view a, std::string_view b, std::size_t most);

// A byte that ends a line (CR, LF), that is noise (below 32 but not TAB, CR or LF), or text.
inline bool isLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }
inline bool isNoise(unsigned char c) { return c < 32 && c != '\t' && !isLineEnd(c); }

// Moves bytes from the front of `buffer` (with `length` bytes) into `pending`, the line
// collected so far: leading line ends and noise are skipped while `pending` is empty, text
// and TAB are taken, a noise byte inside a line is dropped and the line goes on, a CR or LF
// is taken as CR and always ends the line. Line ends and noise behind an ended line are
// skipped too; the rest moves to the start of the buffer. Returns true when `pending` ends
// with CR (a whole line).
bool takeLine(char* buffer, std::size_t& length, std::string& pending);
// Drops the bytes of a line that is being thrown away from the front of `buffer`, through
// its line end (CR or LF); true when the line end came, false when every byte went.
bool dropThroughLineEnd(char* buffer, std::size_t& length);

}  // namespace linecodec
