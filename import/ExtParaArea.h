#pragma once
// The extended parameter area: a 2048-byte block of keyed entries with a check value, kept in
// tag 13 of a kvf file and in the instrument's parameter memory, and the image values it carries.
//
// Layout (little-endian): "EXTPARA" and a zero byte; the check value (uint32); the used length n
// of the entry list (uint32, at most 2032); the entries; unused bytes. An entry is its length
// including its 4 header bytes (uint16), its key (uint16) and its data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "import/KvfFileImage.h"

class PSetInfo;

using ExtParaBytes = std::array<std::uint8_t, 2048>;

namespace extpara {

inline constexpr std::size_t HeaderSize = 16;
inline constexpr std::size_t MaxUsedLength = 2032;
inline constexpr std::size_t MaxEntryData = 2028;
// Start value of the check value sum; the instrument firmware checks the area with it.
inline constexpr std::uint32_t ChecksumSeed = 0x45585450;

enum Key : std::uint16_t {
    KeyBenthosProfile = 1,        // 128: one profile
    KeyBenthosProfiles = 2,       // 1184: eight named profiles
    KeyGlobalCorrFac = 3,         // 8
    KeySalinity = 4,              // 8
    KeyCellFactors = 5,           // 64
    KeyProbeTurbidity = 6,        // 160
    KeyOnlineTurbidity = 7,       // 200
    KeyCompensation = 8,          // 280
    KeyTwoDetectorTurbidity = 9,  // 264
    KeyParameterSetInfo = 10,     // up to the free space
};

// The size of a key's data, 0 for keys without a fixed size.
std::size_t dataSize(std::uint16_t key);

}  // namespace extpara

// The used length n as stored.
std::uint32_t extParaUsedLength(const ExtParaBytes& area);
// The check value of the area: the seed plus the 32-bit words from offset 12 below 16 + n, the
// three bytes after the used part counting as zero; 0 when n is above 2032.
std::uint32_t extParaChecksum(const ExtParaBytes& area);
// Zeroes the three bytes after the used part and stores the check value.
void renewExtParaChecksum(ExtParaBytes& area);
// The text, the used length and the check value are right.
bool extParaIsValid(const ExtParaBytes& area);

// The data of the first entry with the key; nothing in an invalid area. The walk stops at an
// entry shorter than its header or longer than what is left of the used part.
std::optional<std::span<const std::uint8_t>> findExtParaEntry(const ExtParaBytes& area, std::uint16_t key);
// Appends an entry to a valid area when it fits; renews the check value.
bool addExtParaEntry(ExtParaBytes& area, std::uint32_t key, std::span<const std::uint8_t> data);

// Sets the turbidity blocks to their defaults.
void resetExtParaDefaults(KvfImageSettings& image);
// An empty valid area and the defaults of every value it carries.
void initExtParaArea(KvfImageSettings& image);

// Applies one key's entry to the image values; false when it is absent, too short, or the key
// does not apply (key 1 beside key 2, key 5 on a handheld).
bool applyExtParaKey(KvfImageSettings& image, std::uint16_t key);
// Stores the image values of one key (3 to 9) into its entry, in place or appended; false when
// the area is invalid or the entry does not fit.
bool storeExtParaKey(KvfImageSettings& image, std::uint16_t key);

// Keys 1, 5, 6, 9 and 7, as a file read applies them.
void applyExtParaAfterFileRead(KvfImageSettings& image);
// Keys 1 to 5, the cell factors from the class names, then 6, 9, 7 and 8, as a device read does.
void applyExtParaAfterDeviceRead(KvfImageSettings& image);
// Keys 3 to 9 as the instrument family has them, then the parameter-set information.
void storeExtParaForDeviceWrite(KvfImageSettings& image, const PSetInfo& setInfo);

// Replaces the key-10 entry (or puts a new one first) with the set's date and name, cut to the
// free space; removes it when no more than 16 bytes are free. Nothing without a date or name.
void storeParameterSetInfo(ExtParaBytes& area, const PSetInfo& setInfo);
