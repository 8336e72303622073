/*
 * Carries settings between the fields of an image and a byte area of keyed entries: applying
 * copies an entry's data into the fields, storing writes the fields back. Behind the text,
 * checksum and used length, the entries lie end to end, each with a 16-bit length that counts its
 * own four header bytes, a 16-bit key and the data. Lookups by findExtParaEntry test the checksum
 * anew, so code that changes used bytes must call renewExtParaChecksum before the next lookup.
 * Storing a key needs a valid area, such as initExtParaArea leaves; an invalid one takes no entry.
 */
#include "import/ExtParaArea.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "import/KvfPostProcessing.h"
#include "import/ParameterSetInfo.h"
#include "import/detail/ByteIo.h"
#include "services/Cp1252.h"

using namespace importdetail;

namespace {

// The explicit size keeps the closing NUL in the view, so all eight bytes are written and
// compared.
constexpr std::string_view AreaText{"EXTPARA\0", 8};
// The sum starts at the length word behind this one, so it covers the length but not itself.
constexpr std::size_t ChecksumOffset = 8;
constexpr std::size_t LengthOffset = 12;
constexpr std::size_t ProfileNameSize = 20;

struct EntryRef {
    std::size_t offset = 0;  // of the entry header
    std::size_t length = 0;  // including the header
};

// Walks the entries of the used part; no validity test.
std::optional<EntryRef> locateEntry(const ExtParaBytes& area, std::uint16_t key) {
    std::size_t rest = extParaUsedLength(area);
    if (rest > extpara::MaxUsedLength) return std::nullopt;
    std::size_t pos = extpara::HeaderSize;
    // Fewer than four bytes cannot hold an entry header, so such a remainder ends the walk.
    while (rest >= 4) {
        const std::size_t length = loadU16(area.data() + pos);
        // A length under 4 would stall the walk or step into the same header, and one above rest
        // would lead past the used part. Either ends the search, even if the key stands further
        // on.
        if (length < 4 || length > rest) return std::nullopt;
        // With duplicate keys the first entry wins.
        if (loadU16(area.data() + pos + 2) == key) return EntryRef{pos, length};
        pos += length;
        rest -= length;
    }
    return std::nullopt;
}

// The data of a key's entry when the area is valid and the data hold the key's fixed size.
std::optional<LeReader> entryReader(const KvfImageSettings& image, std::uint16_t key) {
    auto data = findExtParaEntry(image.extParaArea, key);
    const std::size_t need = extpara::dataSize(key);
    // A longer entry is accepted and its surplus ignored. A key without a fixed size has need 0,
    // so its entry yields an empty reader.
    if (!data || data->size() < need) return std::nullopt;
    return LeReader(data->first(need));
}

// Moves the values of a block between the image and the entry bytes, one layout for both ways.
class ReadIo {
public:
    explicit ReadIo(LeReader in) : m_in(in) {}
    void i32(std::int32_t& v) { v = m_in.i32(); }
    void f64(double& v) { v = m_in.f64(); }
    void pad(std::size_t n) { m_in.skip(n); }
    std::span<const std::uint8_t> bytes(std::size_t n) { return m_in.bytes(n); }

private:
    LeReader m_in;
};

// Mirrors the calls of ReadIo but takes const references, so transferKey also compiles for a const
// image and then appends to a buffer instead of reading.
class WriteIo {
public:
    void i32(const std::int32_t& v) { storeI32(grow(4), v); }
    void f64(const double& v) { storeF64(grow(8), v); }
    void pad(std::size_t n) { std::fill_n(grow(n), n, 0); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    // The pointer is good only until the next call, as the resize may move the buffer.
    std::uint8_t* grow(std::size_t n) {
        m_bytes.resize(m_bytes.size() + n);
        return m_bytes.data() + m_bytes.size() - n;
    }
    std::vector<std::uint8_t> m_bytes;
};

template <typename Io, typename Array>
void f64s(Io& io, Array& values) {
    for (auto& v : values) io.f64(v);
}
template <typename Io, typename Table>
void f64Table(Io& io, Table& table) {
    for (auto& row : table) f64s(io, row);
}

// Keys 3 to 9. Each turbidity block begins with its correction switch and four unused bytes.
template <typename Io, typename Image>
void transferKey(Io& io, Image& image, std::uint16_t key) {
    using namespace extpara;
    // The order of calls is the byte layout, and the bytes must add up to dataSize(key), or a read
    // would not match its entry. For the probe block, 4 + 4 + 3 * 8 = 32 bytes come first, leaving
    // 128 of the 160 for the two LED arrays, that is 16 doubles.
    switch (key) {
        case KeyGlobalCorrFac: io.f64(image.global_corrfac); break;
        case KeySalinity: io.f64(image.salinity); break;
        case KeyCellFactors: f64s(io, image.cellfactor_class); break;
        case KeyProbeTurbidity: {
            auto& t = image.probeTurbidity;
            io.i32(t.turbidity_correction);
            io.pad(4);
            io.f64(t.ftu_poly_a);
            io.f64(t.ftu_poly_b);
            io.f64(t.ftu_poly_c);
            f64s(io, t.reflection_led);
            f64s(io, t.mitigation_led);
            break;
        }
        case KeyOnlineTurbidity: {
            auto& t = image.onlineTurbidity;
            io.i32(t.turbidity_correction);
            io.pad(4);
            f64s(io, t.reflection_a_led);
            f64s(io, t.reflection_b_led);
            f64s(io, t.mitigation_led);
            break;
        }
        case KeyCompensation: {
            auto& t = image.compensationTurbidity;
            io.i32(t.turbidity_correction);
            io.pad(4);
            f64Table(io, t.turbidity_compensation_a_led);
            f64Table(io, t.turbidity_compensation_b_led);
            io.f64(t.turbidity_offset);
            io.f64(t.turbidity_gradient);
            break;
        }
        case KeyTwoDetectorTurbidity: {
            auto& t = image.twoDetectorTurbidity;
            io.i32(t.turbidity_correction);
            io.pad(4);
            f64Table(io, t.reflection_led);
            f64Table(io, t.mitigation_led);
            break;
        }
        default: break;
    }
}

// Adds the two benthos keys to those of transferKey. They exist for reading only, since keyData
// goes straight to transferKey.
void applyKey(KvfImageSettings& image, std::uint16_t key, ReadIo& in) {
    using namespace extpara;
    auto& profiles = image.benthos;
    switch (key) {
        case KeyBenthosProfile:
            // The single profile fills row 0 alone; the other rows and names stay as they are.
            f64s(in, profiles.benthos_expfac[0]);
            f64s(in, profiles.benthos_lincoeff[0]);
            profiles.profileName[0] = "default";
            image.profilesLoaded = true;
            break;
        case KeyBenthosProfiles:
            // All names come before the two tables. With 20 bytes a name and 128 bytes of factors
            // and coefficients a profile, the 1184 bytes make 8 profiles: 8 * 148.
            for (auto& name : profiles.profileName) {
                auto field = in.bytes(ProfileNameSize);
                // The last byte of the field is never part of the name, so a field without a NUL
                // gives 19 characters.
                std::string_view text(reinterpret_cast<const char*>(field.data()), ProfileNameSize - 1);
                name = cp1252::toUtf8(text.substr(0, text.find('\0')));
            }
            f64Table(in, profiles.benthos_expfac);
            f64Table(in, profiles.benthos_lincoeff);
            image.profilesLoaded = true;
            break;
        default: transferKey(in, image, key); break;
    }
}

// Empty for a key that transferKey does not know, which storeExtParaKey takes as a refusal.
std::vector<std::uint8_t> keyData(const KvfImageSettings& image, std::uint16_t key) {
    WriteIo out;
    transferKey(out, image, key);
    return out.bytes();
}

}  // namespace

std::size_t extpara::dataSize(std::uint16_t key) {
    switch (key) {
        case KeyBenthosProfile: return 128;
        case KeyBenthosProfiles: return 1184;
        case KeyGlobalCorrFac:
        case KeySalinity: return 8;
        case KeyCellFactors: return 64;
        case KeyProbeTurbidity: return 160;
        case KeyOnlineTurbidity: return 200;
        case KeyCompensation: return 280;
        case KeyTwoDetectorTurbidity: return 264;
        default: return 0;
    }
}

std::uint32_t extParaUsedLength(const ExtParaBytes& area) { return loadU32(area.data() + LengthOffset); }

std::uint32_t extParaChecksum(const ExtParaBytes& area) {
    const std::size_t used = extParaUsedLength(area);
    // Keeps the loop inside the area when the length word is garbage. The 0 does not make such an
    // area valid, because extParaIsValid tests the length as well.
    if (used > extpara::MaxUsedLength) return 0;
    const std::size_t end = extpara::HeaderSize + used;
    std::uint32_t sum = extpara::ChecksumSeed;
    for (std::size_t pos = LengthOffset; pos < end; pos += 4) {
        // The last word may be cut short by the end of the used part. Missing bytes count as zero,
        // so with two bytes left the word is b0 b1 0 0 and unused bytes do not enter the sum.
        std::uint8_t word[4] = {0, 0, 0, 0};
        std::memcpy(word, area.data() + pos, std::min<std::size_t>(4, end - pos));
        sum += loadU32(word);
    }
    return sum;
}

void renewExtParaChecksum(ExtParaBytes& area) {
    const std::size_t used = extParaUsedLength(area);
    if (used <= extpara::MaxUsedLength) {
        const std::size_t end = extpara::HeaderSize + used;
        // Clears up to three bytes behind the used part, so a sum taken over whole words gives the
        // same result as extParaChecksum. The bound keeps the fill inside a full area.
        std::fill(area.begin() + end, area.begin() + std::min(end + 3, area.size()), 0);
    }
    storeU32(area.data() + ChecksumOffset, extParaChecksum(area));
}

bool extParaIsValid(const ExtParaBytes& area) {
    return std::equal(AreaText.begin(), AreaText.end(), area.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }) &&
           extParaUsedLength(area) <= extpara::MaxUsedLength &&
           loadU32(area.data() + ChecksumOffset) == extParaChecksum(area);
}

// The span points into the area: it ends with the area, and its content changes with any later
// write there.
std::optional<std::span<const std::uint8_t>> findExtParaEntry(const ExtParaBytes& area, std::uint16_t key) {
    if (!extParaIsValid(area)) return std::nullopt;
    auto entry = locateEntry(area, key);
    if (!entry) return std::nullopt;
    return std::span<const std::uint8_t>(area.data() + entry->offset + 4, entry->length - 4);
}

// Appends behind the used part without looking for the key. A second entry of the same key would
// stay hidden behind the first, so storeExtParaKey searches before it calls this.
bool addExtParaEntry(ExtParaBytes& area, std::uint32_t key, std::span<const std::uint8_t> data) {
    if (!extParaIsValid(area) || data.size() > extpara::MaxEntryData || key > 0xFFFF) return false;
    const std::size_t used = extParaUsedLength(area);
    // The four header bytes count too: 8 bytes of data take 12 of the free space. The area is
    // untouched on every refusal.
    if (used + data.size() + 4 > extpara::MaxUsedLength) return false;
    std::uint8_t* p = area.data() + extpara::HeaderSize + used;
    storeU16(p, static_cast<std::uint16_t>(data.size() + 4));
    storeU16(p + 2, static_cast<std::uint16_t>(key));
    std::copy(data.begin(), data.end(), p + 4);
    // The new length must stand before the checksum is renewed, as it is summed itself and sets
    // how far the sum runs.
    storeU32(area.data() + LengthOffset, static_cast<std::uint32_t>(used + data.size() + 4));
    renewExtParaChecksum(area);
    return true;
}

void resetExtParaDefaults(KvfImageSettings& image) {
    image.probeTurbidity = ProbeTurbidity{};
    image.twoDetectorTurbidity = TwoDetectorTurbidity{};
    image.onlineTurbidity = OnlineTurbidity{};
    image.compensationTurbidity = CompensationTurbidity{};
}

void initExtParaArea(KvfImageSettings& image) {
    image.global_corrfac = 1.0;
    image.salinity = 0.0;
    image.cellfactor_class.fill(1.0);
    resetExtParaDefaults(image);
    image.extParaArea.fill(0);
    std::copy(AreaText.begin(), AreaText.end(), image.extParaArea.begin());
    // The used length is zero here, so the area is valid and empty, and its checksum equals the
    // seed.
    renewExtParaChecksum(image.extParaArea);
}

// Returns false and leaves the image unchanged when the entry is absent or too short, since the
// size is tested before the first field is written.
bool applyExtParaKey(KvfImageSettings& image, std::uint16_t key) {
    using namespace extpara;
    // The entry with all profiles takes precedence, so the single one cannot overwrite its row 0
    // and name.
    if (key == KeyBenthosProfile && findExtParaEntry(image.extParaArea, KeyBenthosProfiles)) return false;
    // With this capability bit the cell factors are not taken from the area;
    // storeExtParaForDeviceWrite likewise does not store them.
    if (key == KeyCellFactors && (image.capabilities & 0x2000)) return false;
    auto data = entryReader(image, key);
    if (!data) return false;
    ReadIo in(*data);
    applyKey(image, key, in);
    return true;
}

bool storeExtParaKey(KvfImageSettings& image, std::uint16_t key) {
    const std::vector<std::uint8_t> data = keyData(image, key);
    if (data.empty()) return false;
    auto existing = findExtParaEntry(image.extParaArea, key);
    if (!existing) return addExtParaEntry(image.extParaArea, key, data);
    // An entry is overwritten in place and never grows. A longer one keeps its length and the
    // bytes behind the new data.
    if (existing->size() < data.size()) return false;
    // The lookup gives a read-only view, so its position is turned into an offset for writing.
    const auto offset = static_cast<std::size_t>(existing->data() - image.extParaArea.data());
    std::copy(data.begin(), data.end(), image.extParaArea.begin() + static_cast<std::ptrdiff_t>(offset));
    renewExtParaChecksum(image.extParaArea);
    return true;
}

void applyExtParaAfterFileRead(KvfImageSettings& image) {
    using namespace extpara;
    for (std::uint16_t key : {KeyBenthosProfile, KeyCellFactors, KeyProbeTurbidity,
                              KeyTwoDetectorTurbidity, KeyOnlineTurbidity}) {
        // The result is dropped on purpose: a key without a usable entry keeps the value the image
        // already has.
        applyExtParaKey(image, key);
    }
}

void applyExtParaAfterDeviceRead(KvfImageSettings& image) {
    using namespace extpara;
    for (std::uint16_t key : {KeyBenthosProfile, KeyBenthosProfiles, KeyGlobalCorrFac, KeySalinity,
                              KeyCellFactors}) {
        applyExtParaKey(image, key);
    }
    // Runs after the cell factor entry was tried, so it meets the values read from the area where
    // there were any.
    presetCellFactors(image);
    for (std::uint16_t key : {KeyProbeTurbidity, KeyTwoDetectorTurbidity, KeyOnlineTurbidity,
                              KeyCompensation}) {
        applyExtParaKey(image, key);
    }
}

void storeExtParaForDeviceWrite(KvfImageSettings& image, const PSetInfo& setInfo) {
    using namespace extpara;
    const std::int32_t caps = image.capabilities;
    const std::int32_t caps2 = image.capabilities2;
    const bool online = caps & 0x1;
    storeExtParaKey(image, KeyGlobalCorrFac);
    storeExtParaKey(image, KeySalinity);
    if (!(caps & 0x2000)) storeExtParaKey(image, KeyCellFactors);
    // The conditions exclude one another, so at most one turbidity block is stored. Offline, caps2
    // = 0 picks the probe block and any other value the two-detector block. Online, caps2 = 0
    // picks the online block, caps2 = 0x8 the compensation block, and caps2 = 0x2 the latter only
    // with 0x1000 in caps.
    if (!online && caps2 == 0) storeExtParaKey(image, KeyProbeTurbidity);
    if (!online && caps2 != 0) storeExtParaKey(image, KeyTwoDetectorTurbidity);
    if (online && (caps2 & 0xE) == 0) storeExtParaKey(image, KeyOnlineTurbidity);
    if (online && ((caps & 0x1000) || (caps2 & 0x8)) && (caps2 & 0xE) != 0) {
        storeExtParaKey(image, KeyCompensation);
    }
    // Comes last and so gets the space that the other keys have left.
    storeParameterSetInfo(image.extParaArea, setInfo);
}

void storeParameterSetInfo(ExtParaBytes& area, const PSetInfo& setInfo) {
    // Without a date or a name nothing is written, and an earlier entry stays.
    if (setInfo.getDate() == 0.0 || setInfo.getName().empty()) return;
    const std::size_t used = extParaUsedLength(area);
    if (used > extpara::MaxUsedLength) return;
    const auto existing = locateEntry(area, extpara::KeyParameterSetInfo);
    // A new entry goes in front of all others, while an existing one is replaced where it stands.
    const std::size_t pos = existing ? existing->offset : extpara::HeaderSize;
    const std::size_t oldLength = existing ? existing->length : 0;
    // The old entry's bytes are free for the new one.
    const std::size_t freeSpace = extpara::MaxUsedLength - (used - oldLength);
    const std::vector<std::uint8_t> entry = buildExtParamsBlock(setInfo, freeSpace);

    std::vector<std::uint8_t> rebuilt(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(pos));
    rebuilt.insert(rebuilt.end(), entry.begin(), entry.end());
    // Everything behind the old entry moves by the difference in length. With used = 100, an old
    // entry of 40 and a new one of 52, the rest moves up by 12 and the used length becomes 112.
    rebuilt.insert(rebuilt.end(), area.begin() + static_cast<std::ptrdiff_t>(pos + oldLength), area.end());
    // A longer entry pushes bytes past the end of the area. They come from the unused tail as long
    // as the new entry keeps within freeSpace.
    if (rebuilt.size() > area.size()) rebuilt.resize(area.size());
    std::copy(rebuilt.begin(), rebuilt.end(), area.begin());
    storeU32(area.data() + LengthOffset, static_cast<std::uint32_t>(used - oldLength + entry.size()));
    renewExtParaChecksum(area);
}
