#pragma once
// What the fuzz targets share: the input as the bytes a serial line delivers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "comm/Connection.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

// A pause that returns at once.
inline void noPause(std::uint32_t) {}

// A connection that hands out the input in pieces whose sizes come from the input itself.
class InputConnection : public CConnectionInterface {
public:
    InputConnection(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        if (m_pos >= m_size) return 0;
        std::size_t piece = 1 + m_data[m_pos] % 64u;
        if (m_pos + piece > m_size) piece = m_size - m_pos;
        piece = std::min<std::size_t>(piece, count);
        std::memcpy(buffer, m_data + m_pos, piece);
        m_pos += piece;
        return static_cast<int>(piece);
    }
    int write(const char*, std::int32_t count, int) override {
        ++m_writes;
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return {"FUZZ", 19200}; }
    bool exhausted() const { return m_pos >= m_size; }
    int writes() const { return m_writes; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    int m_writes = 0;
};

}  // namespace fuzz
