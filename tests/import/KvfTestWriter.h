/*
 * Builds a kvf file in memory and writes it to disk on request. KvfWriter puts down the opening
 * text and then one block per call: an int32 tag, then the block's fields, with a count or byte
 * length ahead of parts that vary in size. Blocks land in the order of the calls, and repeated or
 * absent blocks are not checked, so the caller alone decides the shape of the file. Bytes turns
 * numbers into little-endian bytes for both writers. ExtAreaWriter collects entries and builds the
 * fixed 2048-byte area that extParaArea then embeds; writeBenchProbeFile shows a full sequence of
 * calls.
 */
#pragma once
// Writes kvf data files for tests and benchmarks, block by block as the file layout lays them
// out, including malformed files. Independent of the reader: every offset is written out here.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kvftest {

// Little-endian byte sink.
class Bytes {
public:
    // The cast keeps the two's complement bits, so -1 goes out as FF FF FF FF.
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) m_data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(std::uint16_t v) {
        m_data.push_back(static_cast<std::uint8_t>(v));
        m_data.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Bytes& u8(std::uint8_t v) {
        m_data.push_back(v);
        return *this;
    }
    // Takes the bit pattern of the double and sends the low word first, so the result does not
    // depend on the byte order of the host: 1.0 becomes 00 00 00 00 00 00 F0 3F.
    Bytes& f64(double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<std::uint32_t>(bits));
        return u32(static_cast<std::uint32_t>(bits >> 32));
    }
    Bytes& f32(float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Adds neither a length nor a closing zero; a caller whose block needs one writes it. Zeros
    // inside the string are kept.
    Bytes& text(const std::string& raw) {
        m_data.insert(m_data.end(), raw.begin(), raw.end());
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        m_data.insert(m_data.end(), n, 0);
        return *this;
    }
    Bytes& append(const std::vector<std::uint8_t>& bytes) {
        m_data.insert(m_data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<std::uint8_t>& data() const { return m_data; }
    std::vector<std::uint8_t>& data() { return m_data; }
    std::size_t size() const { return m_data.size(); }

private:
    std::vector<std::uint8_t> m_data;
};

// The 176 bytes are 4 for the number, 8 for the time, 4 zero bytes that have no field here, 4 * 8
// for the other single doubles and 16 * 8 for the two arrays.
struct ShortRecord {  // tag 1, 176 bytes
    std::int32_t number = 0;
    double datetime = 0, pressure = 0, transmission = 0, tempsens = 0, templed = 0;
    std::array<double, 8> conc{}, channel{};
};

// The 620 bytes include parts without a field here: two int32 zeros, 8 unused concentrations, 32
// unused channels and values, and two closing doubles. That makes 52 bytes up to the
// concentrations, then 20 * 8, 48 * 8 and 3 * 8.
struct LongRecord {  // tag 16, 620 bytes
    std::int32_t number = 0;
    double datetime = 0, pressure = 0, transmission = 0, tempsens = 0, templed = 0;
    std::array<double, 12> conc{};
    std::array<double, 16> channel{};
    double spare = 0;
};

struct Header {  // tag 2
    std::int32_t minterval = 0, mcount = 0;
    std::uint8_t maxiter = 0;
    std::int32_t ledmtime = 0, mtype = 0, sendresults = 0, mduration = 0, powerdown = 0, storeresults = 0,
                 autostart = 0;
    std::string text;  // raw bytes as stored
    std::int32_t warmup = 0;
};

// The 312 bytes are 64 for the single fields, 8 * 9 for the LED pairs and 11 * 16 for the
// temperature pairs, packed without padding.
struct SensorCalibration {  // tag 3, 312 bytes
    std::int32_t airpressure = 1000, pressure_offset = 0, templed_offset = 0;
    double templed_gradient = 0;
    std::int32_t tempsens_offset = 0;
    double trans_offset = 0, tempsens_gradient = 0, trans_gradient = 0, transcoeff = 0, pressure_gradient = 0;
    std::array<std::uint8_t, 8> da_led{};
    std::array<double, 8> req_led{};
    std::array<double, 11> led_tempcorr{}, sens_tempcorr{};
};

struct AlgaeClasses {  // tag 4
    std::array<std::string, 8> names;  // raw bytes
    std::array<std::int32_t, 8> useforfit{};
    std::array<std::array<double, 8>, 8> fingerprint{}, stddev{};  // [class][LED]
    std::array<double, 8> offset_led{};
};

class KvfWriter {
public:
    static constexpr const char MagicText[] = "Kavrelscope Data File";  // 21 characters and the zero

    explicit KvfWriter(bool withMagic = true) {
        // The explicit length of 22 takes the closing zero along; a string made from the bare
        // pointer would stop before it and shift the blocks that follow by one byte.
        if (withMagic) m_out.text(std::string(MagicText, 22));
    }

    // An empty list still writes the tag and a count of 0. Fields go out one at a time because the
    // struct's memory layout is not that of the file, which has four zero bytes after the time.
    KvfWriter& recordList(const std::vector<ShortRecord>& records) {
        tag(1).i32(static_cast<std::int32_t>(records.size()));
        for (const auto& r : records) {
            m_out.i32(r.number).f64(r.datetime).i32(0).f64(r.pressure).f64(r.transmission).f64(r.tempsens).f64(r.templed);
            for (double v : r.conc) m_out.f64(v);
            for (double v : r.channel) m_out.f64(v);
        }
        return *this;
    }
    // maxiter is a single byte, so the fields after it lie at odd offsets. The text has no closing
    // zero; its length is the only way to find warmup behind it.
    KvfWriter& header(const Header& h) {
        tag(2).i32(h.minterval).i32(h.mcount).u8(h.maxiter).i32(h.ledmtime).i32(h.mtype).i32(h.sendresults);
        m_out.i32(h.mduration).i32(h.powerdown).i32(h.storeresults).i32(h.autostart);
        m_out.i32(static_cast<std::int32_t>(h.text.size())).text(h.text).i32(h.warmup);
        return *this;
    }
    KvfWriter& sensorCalibration(const SensorCalibration& s) {
        tag(3).i32(s.airpressure).i32(s.pressure_offset).i32(s.templed_offset).f64(s.templed_gradient);
        m_out.i32(s.tempsens_offset).f64(s.trans_offset).f64(s.tempsens_gradient).f64(s.trans_gradient);
        m_out.f64(s.transcoeff).f64(s.pressure_gradient);
        // The arrays are interleaved, not written one after the other: a byte and a double per
        // LED, then an led and a sens value per temperature step.
        for (int i = 0; i < 8; ++i) m_out.u8(s.da_led[i]).f64(s.req_led[i]);
        for (int j = 0; j < 11; ++j) m_out.f64(s.led_tempcorr[j]).f64(s.sens_tempcorr[j]);
        return *this;
    }
    KvfWriter& algaeClasses(const AlgaeClasses& a) {
        tag(4);
        // One index serves two purposes. Round i writes the name and fit flag of class i, but then
        // the column of LED i across the 8 classes, and that LED's offset. Swapping [c][i] for
        // [i][c] would keep the size and transpose the fingerprints without any error.
        for (int i = 0; i < 8; ++i) {
            m_out.i32(static_cast<std::int32_t>(a.names[i].size())).text(a.names[i]).i32(a.useforfit[i]);
            for (int c = 0; c < 8; ++c) m_out.f64(a.fingerprint[c][i]).f64(a.stddev[c][i]);
            m_out.f64(a.offset_led[i]);
        }
        return *this;
    }
    KvfWriter& ledInterval(std::int32_t v) { tag(5).i32(v); return *this; }
    KvfWriter& dataFlags(std::int32_t v) { tag(6).i32(v); return *this; }
    KvfWriter& sampleTempCalibration(std::int32_t offset, double gradient) {
        tag(7).i32(offset).f64(gradient);
        return *this;
    }
    KvfWriter& sampleTemps(const std::vector<double>& temps) {
        tag(8).i32(static_cast<std::int32_t>(temps.size()));
        for (double v : temps) m_out.f64(v);
        return *this;
    }
    KvfWriter& comment(const std::string& raw) {
        tag(9).i32(static_cast<std::int32_t>(raw.size())).text(raw);
        return *this;
    }
    KvfWriter& classExclusion(const std::array<std::int32_t, 8>& isys) {
        tag(10);
        for (auto v : isys) m_out.i32(v);
        return *this;
    }
    KvfWriter& capabilities(std::int32_t v) { tag(11).i32(v); return *this; }
    KvfWriter& ledOffsetsYs(const std::array<double, 8>& values) {
        tag(12);
        for (double v : values) m_out.f64(v);
        return *this;
    }
    KvfWriter& extParaArea(const std::vector<std::uint8_t>& bytes) {
        tag(13).i32(static_cast<std::int32_t>(bytes.size())).append(bytes);
        return *this;
    }
    KvfWriter& dataError(std::int32_t v) {
        tag(14).i32(v).zeros(64);
        return *this;
    }
    KvfWriter& positions(const std::vector<std::pair<double, double>>& lonLat) {
        tag(15).i32(static_cast<std::int32_t>(lonLat.size()));
        for (auto [lon, lat] : lonLat) m_out.f64(lon).f64(lat);
        return *this;
    }
    KvfWriter& longRecordList(const std::vector<LongRecord>& records) {
        tag(16).i32(static_cast<std::int32_t>(records.size()));
        for (const auto& r : records) {
            m_out.i32(r.number).f64(r.datetime).i32(0).f64(r.pressure).f64(r.transmission).f64(r.tempsens);
            m_out.f64(r.templed).i32(0);
            for (double v : r.conc) m_out.f64(v);
            // The fillers -7, -8 and -9 differ from the zero defaults of the fields, so a reader
            // that takes a value from an unused slot gives a number a test can recognise.
            for (int i = 0; i < 8; ++i) m_out.f64(-7.0);  // unused concentrations
            for (double v : r.channel) m_out.f64(v);
            for (int i = 0; i < 16 + 16; ++i) m_out.f64(-8.0);  // unused channels and values
            m_out.f64(r.spare).f64(-9.0).f64(-9.0);
        }
        return *this;
    }
    // The 5920-byte block; capabilities2 is its int32 at offset 8.
    KvfWriter& twoDetector(std::int32_t capabilities2, std::int32_t length = 5920) {
        Bytes block;
        // Three int32 values make 12 bytes, and the zeros fill the rest. The block keeps its 5920
        // bytes whatever `length` says, so another `length` yields a block whose announced and
        // real sizes disagree.
        block.i32(1).i32(0).i32(capabilities2).zeros(5920 - 12);
        tag(17).i32(length).append(block.data());
        return *this;
    }
    KvfWriter& airPressures(const std::vector<std::pair<double, std::int32_t>>& values) {
        // The byte length comes before the count and includes the count's own 4 bytes: three
        // pressures give 4 + 12 * 3 = 40, none gives 4.
        tag(18).i32(static_cast<std::int32_t>(4 + 12 * values.size())).i32(static_cast<std::int32_t>(values.size()));
        for (auto [mbar, flag] : values) m_out.f64(mbar).i32(flag);
        return *this;
    }
    KvfWriter& tag19(std::int32_t v) {
        tag(19).i32(4).i32(v);
        return *this;
    }
    KvfWriter& auxValues(const std::vector<std::array<double, 5>>& values) {
        // Same scheme as airPressures with five doubles per group, so two groups announce 4 + 40 *
        // 2 = 84 bytes.
        tag(20).i32(static_cast<std::int32_t>(4 + 40 * values.size())).i32(static_cast<std::int32_t>(values.size()));
        for (const auto& group : values) {
            for (double v : group) m_out.f64(v);
        }
        return *this;
    }

    // Free bytes, for malformed files.
    Bytes& raw() { return m_out; }
    // A tag without its body; whatever is written next takes the place of the body.
    KvfWriter& tagOnly(std::int32_t t) { tag(t); return *this; }
    // Drops bytes from the end of what has been written so far, for a file that breaks off inside
    // a block. `bytes` must not exceed the current size, because the subtraction is unsigned.
    KvfWriter& cut(std::size_t bytes) {
        m_out.data().resize(m_out.size() - bytes);
        return *this;
    }

    const std::vector<std::uint8_t>& bytes() const { return m_out.data(); }
    void write(const std::string& path) const {
        // Binary mode keeps a 0x0A byte from being expanded to two bytes on platforms that
        // translate line ends. An existing file is replaced.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_out.data().data()), static_cast<std::streamsize>(m_out.size()));
    }

private:
    // Returns the byte sink, not the writer, so the fields can be chained directly onto the tag;
    // this is why the block methods end with their own return of *this.
    Bytes& tag(std::int32_t t) { return m_out.i32(t); }
    Bytes m_out;
};

// An extended parameter area built from its layout: "EXTPARA", the check value, the used length
// and the entries; the check value uses the start value the instruments use.
class ExtAreaWriter {
public:
    static constexpr std::uint32_t Seed = 0x45585450;

    // The stored size covers the two 16-bit fields in front of the data as well, so 8 data bytes
    // give 12. It must fit in 16 bits.
    ExtAreaWriter& entry(std::uint16_t key, const Bytes& data) {
        m_entries.u16(static_cast<std::uint16_t>(data.size() + 4)).u16(key).append(data.data());
        return *this;
    }
    ExtAreaWriter& rawEntries(const std::vector<std::uint8_t>& bytes) {
        m_entries.append(bytes);
        return *this;
    }
    // The 2048 bytes with a right check value (or `checksum` when given).
    std::vector<std::uint8_t> build(long long checksum = -1) const {
        // The layout is text at 0, check value at 8, used length at 12 and entries from 16, which
        // leaves 2032 bytes for entries. The copy below does not test this limit, so the caller
        // must stay within it.
        std::vector<std::uint8_t> area(2048, 0);
        // Eight bytes are the seven letters and the closing zero.
        std::memcpy(area.data(), "EXTPARA", 8);
        const auto n = static_cast<std::uint32_t>(m_entries.size());
        for (int i = 0; i < 4; ++i) area[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
        std::copy(m_entries.data().begin(), m_entries.data().end(), area.begin() + 16);
        // The length and entries must be in place before this line, since the sum reads both. The
        // check value itself lies below offset 12 and is not summed, so storing it afterwards does
        // not change the result. The parameter is a long long so that -1 stays distinct from
        // 0xFFFFFFFF.
        const std::uint32_t sum = checksum >= 0 ? static_cast<std::uint32_t>(checksum) : checksumOf(area);
        for (int i = 0; i < 4; ++i) area[8 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        return area;
    }
    // Seed plus the words from offset 12 below 16 + n, bytes past the used part counted as zero.
    static std::uint32_t checksumOf(const std::vector<std::uint8_t>& area) {
        // The used length comes from the area itself, so 16 + n must lie within the vector.
        const std::uint32_t n = area[12] | (area[13] << 8) | (area[14] << 16) | (static_cast<std::uint32_t>(area[15]) << 24);
        const std::size_t end = 16 + n;
        std::uint32_t sum = Seed;
        // Starting at 12 includes the length word in the sum. With n = 5 the end is 21: words at
        // 12, 16 and 20 are added, the last holding only byte 20. The sum wraps at 32 bits.
        for (std::size_t pos = 12; pos < end; pos += 4) {
            std::uint32_t word = 0;
            for (std::size_t b = 0; b < 4; ++b) {
                if (pos + b < end) word |= static_cast<std::uint32_t>(area[pos + b]) << (8 * b);
            }
            sum += word;
        }
        return sum;
    }

private:
    Bytes m_entries;
};

// A probe file as the benchmarks read it: header (serial 1234), calibration, classes, an extended
// parameter area, a comment and every per-record block for `count` records, two per time stamp.
inline void writeBenchProbeFile(const std::string& path, int count) {
    // `count` must not be negative, because the cast would turn it into a huge size.
    std::vector<ShortRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto& r = records[static_cast<std::size_t>(i)];
        r.number = i + 1;
        // The integer division gives neighbours the same time: records 0 and 1 get 45000, records
        // 2 and 3 one minute more, as a day has 1440 minutes.
        r.datetime = 45000.0 + (i / 2) / 1440.0;
        r.pressure = 10.0 + i % 50;
        r.tempsens = 14.0;
        r.templed = 15.0;
        for (std::size_t k = 0; k < 8; ++k) {
            r.conc[k] = 0.5 * static_cast<double>(k);
            r.channel[k] = 1000.0 + static_cast<double>(k) + i;
        }
    }
    Header h;
    h.text = "Version 2.05, Ser.Nr. 1234";
    AlgaeClasses a;
    a.names = {"Green", "Bluegreen", "Diatoms", "Cryptophyta", "Yellow", "Mixed", "Other", "None"};
    a.useforfit = {1, 1, 1, 1, 1, 0, 0, 0};
    ExtAreaWriter ext;
    Bytes salinity;
    salinity.f64(7.0);
    ext.entry(4, salinity);
    // The per-record blocks below use this same n, so entry i of each belongs to record i.
    const auto n = static_cast<std::size_t>(count);
    KvfWriter w;
    w.header(h).sensorCalibration({}).algaeClasses(a).capabilities(0).dataFlags(0x4).extParaArea(ext.build());
    w.comment("Lake").recordList(records).sampleTemps(std::vector<double>(n, 12.0));
    w.positions(std::vector<std::pair<double, double>>(n, {9.0, 48.0}));
    w.airPressures(std::vector<std::pair<double, std::int32_t>>(n, {1013.0, 0}));
    w.auxValues(std::vector<std::array<double, 5>>(n, {1, 2, 3, 4, 5}));
    w.write(path);
}

}  // namespace kvftest
