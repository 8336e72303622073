#pragma once
// Little-endian loads and stores over byte buffers, and a bounded reader.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace importdetail {

inline std::uint16_t loadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t loadI32(const std::uint8_t* p) { return static_cast<std::int32_t>(loadU32(p)); }
inline std::uint64_t loadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadU32(p)) | (static_cast<std::uint64_t>(loadU32(p + 4)) << 32);
}
inline double loadF64(const std::uint8_t* p) { return std::bit_cast<double>(loadU64(p)); }
inline double loadF32(const std::uint8_t* p) {
    return static_cast<double>(std::bit_cast<float>(loadU32(p)));
}

inline void storeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeI32(std::uint8_t* p, std::int32_t v) { storeU32(p, static_cast<std::uint32_t>(v)); }
inline void storeF64(std::uint8_t* p, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    storeU32(p, static_cast<std::uint32_t>(bits));
    storeU32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Reads fields one after the other from a buffer whose extent the caller has checked; a read
// past its end throws (the block structure was checked before, so this marks a program fault).
class LeReader {
public:
    explicit LeReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t remaining() const { return m_bytes.size() - m_pos; }
    std::int32_t i32() { return loadI32(take(4)); }
    std::uint32_t u32() { return loadU32(take(4)); }
    std::uint8_t u8() { return *take(1); }
    double f64() { return loadF64(take(8)); }
    std::span<const std::uint8_t> bytes(std::size_t n) { return {take(n), n}; }
    void skip(std::size_t n) { take(n); }

private:
    const std::uint8_t* take(std::size_t n);

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

}  // namespace importdetail
