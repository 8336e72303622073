#pragma once
// The note of the parameter set last written to an instrument: its date and name, kept as
// key 10 of the extended parameter area.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ParameterManagerModelInterface.h"

// PSetInfo: date (OLE date, 0 = none) and name of one parameter set.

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
