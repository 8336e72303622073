#pragma once
// The note of the parameter set last written to an instrument: its date and name, kept as
// key 10 of the extended parameter area.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Date (OLE date, 0 = none) and name of one parameter set.
class PSetInfo {
public:
    PSetInfo() = default;
    PSetInfo(double date, std::string name) : m_date(date), m_name(std::move(name)) {}
    PSetInfo(const PSetInfo&) = default;
    PSetInfo& operator=(const PSetInfo&) = default;
    virtual ~PSetInfo() = default;

    void set(double date, const std::string& name) {
        m_date = date;
        m_name = name;
    }
    double getDate() const { return m_date; }
    std::string getName() const { return m_name; }

private:
    double m_date = 0.0;
    std::string m_name;
};

// Start value of the entry's check value; the instrument firmware checks the entry with it.
inline constexpr std::uint32_t ExtParamsChecksumSeed = 0x50534554;

// Rotate left by one bit, then XOR each byte into the low bits, starting from the seed.
std::uint32_t extParamsChecksum(std::span<const std::uint8_t> bytes);

// The key-10 entry for `info`, at most `maxSize` bytes: length, key, check value, date, and the
// name in the instrument's code page ended by a zero byte (cut to fit). Empty below 17 bytes.
std::vector<std::uint8_t> buildExtParamsBlock(const PSetInfo& info, std::size_t maxSize);

// Reads a key-10 entry that starts at the first byte of `entry`; nothing when the key is not 10,
// the entry is incomplete or its check value does not match.
std::optional<PSetInfo> parseExtParamsBlock(std::span<const std::uint8_t> entry);
