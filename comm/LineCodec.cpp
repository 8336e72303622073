/*
 * Turns commands into the lines sent to an instrument and received bytes back into answer lines,
 * using free functions that keep no state. On the receiving side, takeLine collects a line across
 * calls in the caller's buffer and pending text, and dropThroughLineEnd discards one instead.
 * splitChecksum then separates the checksum field from the payload for checksumMatches to test.
 * isRepeatOf compares a damaged line with a later sound one, combining the checksum with the
 * bounded edit distance of withinEdits.
 */
#include "comm/LineCodec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace linecodec {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a hexadecimal number as "%X" does: optional blanks, optional sign, optional "0x",
// then at least one digit. Only the digits of `text` are looked at.
bool scanHex(std::string_view text, unsigned& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix is skipped only when a digit follows it; a bare "0x" reads as 0 and stops at the
    // x.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && hexValue(text[i + 2]) >= 0)
        i += 2;
    if (i >= text.size() || hexValue(text[i]) < 0) return false;
    unsigned v = 0;
    while (i < text.size() && hexValue(text[i]) >= 0) v = v * 16 + static_cast<unsigned>(hexValue(text[i++]));
    // A minus sign wraps modulo 2^32: "-5" has the low byte 0xFB, and callers compare only that
    // byte.
    value = negative ? 0u - v : v;
    return true;
}

}  // namespace

unsigned byteSum(std::string_view text) {
    unsigned sum = 0;
    // Unsigned characters keep bytes above 127 from being added as negative numbers where char is
    // signed.
    for (unsigned char c : text) sum += c;
    return sum % 256;
}

std::string frameCommand(std::string_view command) {
    std::string line(command);
    for (char& c : line) {
        if (c == '\t') c = ' ';
    }
    auto end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.erase(end);
    line += '\r';
    return line;
}

std::string commandChecksumText(std::string_view command) {
    // Framing first makes the sum cover the bytes really sent, without the CR: "000" adds up to
    // 144, giving "P90 ".
    std::string framed = frameCommand(command);
    framed.pop_back();
    char text[8];
    std::snprintf(text, sizeof text, "P%02X ", byteSum(framed));
    return text;
}

bool isNakRun(std::string_view line) {
    if (line.size() <= 2) return false;
    std::string_view mid = line.substr(2, 3);
    return mid == "KNA" || mid == "AKN" || mid == "NAK";
}

ChecksumSplit splitChecksum(std::string_view line) {
    ChecksumSplit out;
    unsigned value = 0;
    if (line.size() >= 4) {
        std::string_view tail = line.substr(line.size() - 4);
        // The suffix wins over a prefix: "001 P91" splits into payload "001" and checksum 0x91.
        // One digit is enough, as the scan stops at the first other character.
        if (tail[0] == ' ' && tail[1] == 'P' && scanHex(tail.substr(2), value)) {
            out.field = ChecksumField::Suffix;
            out.checksum = value;
            out.payload = std::string(line.substr(0, line.size() - 4));
            return out;
        }
        std::string_view head = line.substr(0, 4);
        if (head[3] == ' ' && head[0] == 'P' && scanHex(head.substr(1, 2), value)) {
            out.field = ChecksumField::Prefix;
            out.checksum = value;
            out.payload = std::string(line.substr(4));
            return out;
        }
    }
    out.payload = std::string(line);
    return out;
}

bool checksumMatches(const ChecksumSplit& split) {
    // Without a field the checksum is 0, so callers must look at the field before relying on this
    // result.
    return ((split.checksum - byteSum(split.payload)) & 0xFFu) == 0;
}

bool withinEdits(std::string_view a, std::string_view b, std::size_t most) {
    const std::size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > most) return false;
    // The edit distance, counted only within `most` of the diagonal.
    const std::size_t beyond = most + 1;
    std::vector<std::size_t> row(m + 1), next(m + 1);
    for (std::size_t j = 0; j <= m; ++j) row[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t from = i > most ? i - most : 1;
        const std::size_t to = std::min(m, i + most);
        // The swapped-in row still holds older distances; cells outside the band must count as too
        // far.
        std::fill(next.begin(), next.end(), beyond);
        next[0] = std::min(i, beyond);
        std::size_t best = next[0];
        for (std::size_t j = from; j <= to; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            next[j] = std::min({row[j - 1] + cost, row[j] + 1, next[j - 1] + 1, beyond});
            best = std::min(best, next[j]);
        }
        // Later rows cannot fall below this row's minimum, so the answer is already settled.
        if (best > most) return false;
        row.swap(next);
    }
    return row[m] <= most;
}

bool isRepeatOf(std::string_view sound, std::string_view damaged, std::size_t mostBytes) {
    const ChecksumSplit split = splitChecksum(damaged);
    if (split.payload == sound) return true;
    // The received checksum describes the undamaged text, so it is compared with the sound line:
    // "0?1 P91" is a repeat of "001", one byte apart.
    return split.field != ChecksumField::None && (split.checksum & 0xFFu) == byteSum(sound) &&
           withinEdits(split.payload, sound, mostBytes);
}

bool takeLine(char* buffer, std::size_t& length, std::string& pending) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    std::size_t i = 0;
    // With a line already begun, a leading CR or LF must stay, since it ends that line. The caller
    // therefore empties pending after each true result.
    if (pending.empty()) {
        while (i < length && (isLineEnd(at(i)) || isNoise(at(i)))) ++i;
    }
    // Text runs are taken, noise between them is dropped; only a line end ends the line.
    bool ended = false;
    while (i < length && !ended) {
        std::size_t start = i;
        while (i < length && !isLineEnd(at(i)) && !isNoise(at(i))) ++i;
        pending.append(buffer + start, i - start);
        if (i < length && isLineEnd(at(i))) {
            ended = true;
            pending += '\r';
            ++i;
        } else if (i < length) {
            ++i;  // noise
        }
    }
    if (ended) {
        while (i < length && (isLineEnd(at(i)) || isNoise(at(i)))) ++i;
    }
    std::memmove(buffer, buffer + i, length - i);
    length -= i;
    return ended;
}

bool dropThroughLineEnd(char* buffer, std::size_t& length) {
    std::size_t i = 0;
    while (i < length && !isLineEnd(static_cast<unsigned char>(buffer[i]))) ++i;
    const bool ended = i < length;
    // Only one end byte goes; the LF of a CR LF pair is left for takeLine to skip while pending is
    // empty.
    if (ended) ++i;
    std::memmove(buffer, buffer + i, length - i);
    length -= i;
    return ended;
}

}  // namespace linecodec
