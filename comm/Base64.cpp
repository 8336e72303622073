/*
 * Decoding and encoding share one object but keep separate state, so the two directions do not
 * disturb each other. initDecode picks the target buffer and clears size and status; each decode
 * call then appends behind the bytes of the calls before it through append, which alone writes to
 * the target and grows it when it is the codec's own. For encoding, initEncode sets a read
 * position that encodeLine moves on line by line until the input is used up. numberedBase64Lines
 * runs that encoder loop over a whole block.
 */
#include "comm/Base64.h"

#include <cstdio>

#include <new>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kGrowth = 8192;

unsigned sixBits(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 63;  // outside the alphabet: all bits set
}

// Needed beside sixBits, which returns 63 both for '/' and for a stranger and so cannot tell them
// apart.
bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// The cast matters where char is signed: there the byte 0xFF reads as -1 and would not equal 0xFF.
bool isEnd(char c) { return c == '\0' || static_cast<unsigned char>(c) == 0xFF; }

}  // namespace

CBase64::~CBase64() { releaseOwn(); }

// Does nothing for a caller's buffer, which stays the caller's to free. Pointers from
// getDecodedData into the own buffer end here.
void CBase64::releaseOwn() {
    if (m_own) {
        m_ownBuffer.clear();
        m_ownBuffer.shrink_to_fit();
        m_out = nullptr;
        m_capacity = 0;
        m_own = false;
    }
}

void CBase64::initDecode(unsigned char* buffer, int capacity) {
    releaseOwn();
    m_size = 0;
    m_status = 0;
    if (buffer) {
        m_out = buffer;
        m_capacity = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
        return;
    }
    m_own = true;
    try {
        m_ownBuffer.resize(capacity > 0 ? static_cast<std::size_t>(capacity) : kGrowth);
    } catch (const std::bad_alloc&) {
        m_ownBuffer.clear();
    }
    m_out = m_ownBuffer.empty() ? nullptr : m_ownBuffer.data();
    m_capacity = m_ownBuffer.size();
}

// The own buffer grows by 8192 bytes when full, which may move it, so m_out is taken anew. If
// memory runs out, the size check below drops the byte and sets the status, as for a full caller's
// buffer.
void CBase64::append(unsigned char byte) {
    if (m_size >= m_capacity && m_own) {
        try {
            m_ownBuffer.resize(m_capacity + kGrowth);
            m_out = m_ownBuffer.data();
            m_capacity = m_ownBuffer.size();
        } catch (const std::bad_alloc&) {
        }
    }
    if (m_size >= m_capacity) {
        m_status = -1;
        return;
    }
    m_out[m_size++] = byte;
}

// The status is kept across calls: after one failure later texts still append, yet -1 is returned.
// A group is not carried over either, so each text must hold whole groups of four.
int CBase64::decode(const char* text) {
    if (!text) return m_status;
    const char* p = text;
    for (;;) {
        char group[4];
        int got = 0;
        while (got < 4) {
            while (!isEnd(*p) && isSpace(*p)) ++p;
            if (isEnd(*p)) break;
            group[got++] = *p++;
        }
        if (got == 0) break;
        if (got < 4) {
            m_status = -1;
            break;
        }
        unsigned a = sixBits(group[0]), b = sixBits(group[1]), c = sixBits(group[2]);
        // A stranger in the fourth place sets the whole third byte.
        unsigned d = isAlphabet(group[3]) ? sixBits(group[3]) : 0xFF;
        bool padded = group[0] == '=' || group[1] == '=' || group[2] == '=' || group[3] == '=';
        // "TQ==" gives a = 19 and b = 16, hence the single byte 19 * 4 + 1 = 77; with one "=" two
        // bytes come out.
        if (group[0] != '=' && group[1] != '=') {
            append(static_cast<unsigned char>((a << 2) | (b >> 4)));
            if (group[2] != '=') {
                append(static_cast<unsigned char>(((b & 15) << 4) | (c >> 2)));
                if (group[3] != '=') append(static_cast<unsigned char>(((c & 3) << 6) | d));
            }
        }
        if (padded) break;
    }
    return m_status;
}

int CBase64::initEncode(const unsigned char* data, int length) {
    m_in = data;
    m_inLength = length > 0 && data ? length : 0;
    m_inEnd = m_in + m_inLength;
    m_encodeState = 0;
    return 0;
}

// Rounds up: 100 bytes make 2 lines, of 54 and 46 bytes.
int CBase64::getEncodedLineCount() const {
    return m_inLength / kLineBytes + (m_inLength % kLineBytes ? 1 : 0);
}

int CBase64::encodeLine(char* line) {
    line[0] = '\0';
    if (m_in >= m_inEnd) {
        m_encodeState = 1;
        return m_encodeState;
    }
    int pos = 0;
    for (int group = 0; group < kLineChars / 4 && m_in < m_inEnd; ++group) {
        std::ptrdiff_t left = m_inEnd - m_in;
        unsigned b0 = m_in[0];
        unsigned b1 = left > 1 ? m_in[1] : 0;
        unsigned b2 = left > 2 ? m_in[2] : 0;
        // Missing bytes count as zero bits: the lone byte 0x4D gives v = 0x4D0000, indexes 19 and
        // 16, and so "TQ==".
        unsigned v = (b0 << 16) | (b1 << 8) | b2;
        line[pos++] = kAlphabet[(v >> 18) & 63];
        line[pos++] = kAlphabet[(v >> 12) & 63];
        line[pos++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        line[pos++] = left > 2 ? kAlphabet[v & 63] : '=';
        line[pos] = '\0';
        m_in += left > 2 ? 3 : left;
    }
    m_encodeState = m_in >= m_inEnd ? 1 : 0;
    return m_encodeState;
}

std::vector<std::string> numberedBase64Lines(const std::string& prefix, const std::vector<unsigned char>& bytes) {
    CBase64 codec;
    (void)codec.initEncode(bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::string> lines;
    char text[CBase64::kLineChars + 1];
    for (unsigned n = 0;; ++n) {
        const int last = codec.encodeLine(text);
        // Only empty input gets here with an empty text, so it yields no lines; otherwise the
        // return value ends the loop with the last full or partial line.
        if (text[0] == '\0') break;
        char number[8];
        std::snprintf(number, sizeof number, "%04u ", n % 10000);
        lines.push_back(prefix + number + text);
        if (last) break;
    }
    return lines;
}
