/*
 * Writes and reads the entry that holds a parameter set's date and name. buildExtParamsBlock lays
 * the entry out and computes the check value last; parseExtParamsBlock tests key, length and check
 * value before it decodes anything. Both run extParamsChecksum from byte 8 to the entry's end, so
 * a layout change has to be made in both.
 */
#include "import/ParameterSetInfo.h"

#include <algorithm>
#include <bit>

#include "import/detail/ByteIo.h"
#include "services/Cp1252.h"

using namespace importdetail;

namespace {
constexpr std::size_t EntryFixedSize = 17;  // header, check value, date and the zero byte
constexpr std::uint16_t KeyParameterSetInfo = 10;
}  // namespace

std::uint32_t extParamsChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t v = ExtParamsChecksumSeed;
    for (std::uint8_t b : bytes) v = std::rotl(v, 1) ^ b;
    return v;
}

std::vector<std::uint8_t> buildExtParamsBlock(const PSetInfo& info, std::size_t maxSize) {
    if (maxSize < EntryFixedSize) return {};
    const std::string name = cp1252::fromUtf8(info.getName());
    // The length field has 16 bits, hence the cap at 0xFFFF. "ABC" gives 20 bytes; with maxSize 18
    // only "A" is kept. The last byte stays zero and ends the name.
    const std::size_t length = std::min({name.size() + EntryFixedSize, maxSize, std::size_t{0xFFFF}});
    std::vector<std::uint8_t> entry(length, 0);
    storeU16(entry.data(), static_cast<std::uint16_t>(length));
    storeU16(entry.data() + 2, KeyParameterSetInfo);
    storeF64(entry.data() + 8, info.getDate());
    std::copy_n(name.begin(), length - EntryFixedSize, entry.begin() + 16);
    storeU32(entry.data() + 4, extParamsChecksum(std::span(entry).subspan(8)));
    return entry;
}

std::optional<PSetInfo> parseExtParamsBlock(std::span<const std::uint8_t> entry) {
    if (entry.size() < 4 || loadU16(entry.data() + 2) != KeyParameterSetInfo) return std::nullopt;
    const std::size_t length = loadU16(entry.data());
    // The lower bound also keeps length - 8 below from wrapping.
    if (length < EntryFixedSize || length > entry.size()) return std::nullopt;
    if (extParamsChecksum(entry.subspan(8, length - 8)) != loadU32(entry.data() + 4)) return std::nullopt;
    const auto* nameBytes = reinterpret_cast<const char*>(entry.data() + 16);
    const std::string_view field(nameBytes, length - 16);
    return PSetInfo(loadF64(entry.data() + 8), cp1252::toUtf8(field.substr(0, field.find('\0'))));
}
