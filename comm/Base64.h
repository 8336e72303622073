#pragma once
// Base64 with the standard alphabet: 54 bytes to a line of at most 72 characters, and an
// incremental decoder into a caller's buffer or a buffer of its own that grows.
//
// The decoder skips white space, stops decoding a text at the first group holding "=",
// and takes a character outside the alphabet as the value 63. An incomplete group or a
// full caller's buffer set the status to -1 until the next initDecode.

#include <cstdint>
#include <string>
#include <vector>

class CBase64 {
public:
    static constexpr int kLineBytes = 54;
    static constexpr int kLineChars = 72;

    CBase64() = default;
    virtual ~CBase64();
    CBase64(const CBase64&) = delete;
    CBase64& operator=(const CBase64&) = delete;

    // A null buffer makes the codec decode into its own (`capacity` bytes, 8192 for 0).
    void initDecode(unsigned char* buffer, int capacity);
    // Decodes a NUL-terminated text (a byte 0xFF ends it too) and appends the bytes; the
    // decoder status (0 or -1).
    int decode(const char* text);
    unsigned getDecodedSize() const { return m_size; }
    unsigned char* getDecodedData() { return m_out; }
    int endDecode() { return 0; }

    // The input is not copied and must stay valid while encoding.
    int initEncode(const unsigned char* data, int length);
    int getEncodedLineCount() const;
    // Writes the next line (at most 72 characters and a NUL) into `line`; 0 while input is
    // left, 1 once the line took the last bytes or none were left.
    int encodeLine(char* line);
    int endEncode() { return 0; }

private:
    void append(unsigned char byte);
    void releaseOwn();

    unsigned char* m_out = nullptr;
    std::size_t m_capacity = 0;
    bool m_own = false;
    std::vector<unsigned char> m_ownBuffer;
    unsigned m_size = 0;
    int m_status = 0;

    const unsigned char* m_in = nullptr;
    const unsigned char* m_inEnd = nullptr;
    int m_inLength = 0;
    int m_encodeState = 0;
};

// `bytes` as numbered Base64 lines: `prefix`, the number (4 digits, from 0, modulo 10000), a
// space and the line's text; no line end. An instrument's data block is sent this way.
std::vector<std::string> numberedBase64Lines(const std::string& prefix, const std::vector<unsigned char>& bytes);
