/*
 * Turns the bytes of a kvf file into a KvfFileImage, block by block. walkKvfBlocks checks the
 * magic, lets ExtentFinder measure and check a block, and only then passes it to its visitor. For
 * a read that visitor is readBlock, which decodes the fields without checking sizes again and so
 * depends on the measurement. tryParse fills an image of its own and post-processes it after the
 * last block. A fault travels up as text, which parseKvfFile throws and readKvfFile returns with
 * the caller's image unchanged.
 */
#include "import/KvfReader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

#include "DBCommon/YXOLiteException.h"
#include "import/ExtParaArea.h"
#include "import/KvfLayout.h"
#include "import/KvfPostProcessing.h"
#include "import/detail/ByteIo.h"
#include "import/detail/Cp1252.h"

using namespace importdetail;

namespace {

std::string inFile(const std::string& source, const std::string& what) {
    return "kvf-Datei '" + source + "': " + what;
}

std::string at(std::int32_t tag, std::size_t offset) {
    return "Block " + std::to_string(tag) + " bei Byte " + std::to_string(offset);
}

bool startsWith(std::span<const std::uint8_t> file, std::string_view text) {
    return file.size() >= text.size() &&
           std::equal(text.begin(), text.end(), file.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Finds the extent of one block body from the fields that give its size, checking every count
// and length against the limits and the rest of the file. The first fault found is kept.
class ExtentFinder {
public:
    ExtentFinder(std::span<const std::uint8_t> rest, std::int32_t tag, std::size_t offset)
        : m_rest(rest), m_tag(tag), m_offset(offset) {}

    const std::string& fault() const { return m_fault; }

    // Takes variable sizes from the block's own fields. The inner count or length is evaluated
    // first; if it fails, it yields 0 and need() then returns 0 as well, so the caller must look
    // at fault() before using the size.
    std::size_t bodySize() {
        using namespace kvf;
        switch (m_tag) {
            case TagRecordList: return need(4 + RecordSize * count(0));
            case TagHeader: return need(HeaderFixedSize + textLength(HeaderTextLengthOffset));
            case TagSensorCalibration: return need(SensorCalibrationSize);
            case TagAlgaeClasses: {
                std::size_t size = 0;
                // The text length of an entry lies behind the entries before it, so the running
                // size is also the position to read from. With a 5-byte text in entry 0, entry 1
                // starts at AlgaeClassFixedSize + 5.
                for (int i = 0; i < AlgaeClassEntries && m_fault.empty(); ++i) {
                    size += AlgaeClassFixedSize + textLength(size);
                }
                return need(size);
            }
            case TagLedInterval:
            case TagDataFlags:
            case TagCapabilities: return need(4);
            case TagSampleTempCalibration: return need(SampleTempCalibrationSize);
            case TagSampleTemps: return need(4 + SampleTempSize * count(0));
            case TagComment: return need(4 + textLength(0));
            case TagClassExclusion: return need(ClassExclusionSize);
            case TagLedOffsetsYs: return need(LedOffsetsYsSize);
            case TagExtParaArea: return need(4 + extParaLength());
            case TagDataError: return need(DataErrorSize);
            case TagPositions: return need(4 + PositionSize * count(0));
            case TagLongRecordList: return need(4 + LongRecordSize * count(0));
            case TagTwoDetector: return need(4 + byteCount(TwoDetectorBlockSize));
            // The count lies at byte 4, behind the byte count, and has to be known first: the byte
            // count covers the count field and the rows. Two rows call for 4 + 2 *
            // AirPressureSize.
            case TagAirPressures: return need(4 + byteCount(4 + AirPressureSize * count(4)));
            case Tag19: return need(4 + byteCount(4));
            case TagAuxValues: return need(4 + byteCount(4 + AuxValuesSize * count(4)));
            default:
                // Without a known layout the next tag cannot be located, so an unknown block ends
                // the walk instead of being skipped.
                return fail("unbekannter Block " + std::to_string(m_tag) + " bei Byte " + std::to_string(m_offset));
        }
    }

private:
    std::size_t fail(const std::string& what) {
        if (m_fault.empty()) m_fault = what;
        return 0;
    }
    std::string where() const { return at(m_tag, m_offset); }

    std::size_t need(std::size_t size) {
        if (m_fault.empty() && size > m_rest.size()) {
            fail("abgeschnitten: " + where() + " braucht " + std::to_string(size) +
                 " Bytes, die Datei hat danach nur noch " + std::to_string(m_rest.size()));
        }
        return m_fault.empty() ? size : 0;
    }
    // The int32 at `pos` of the body, when the file holds it.
    std::optional<std::int32_t> field(std::size_t pos) {
        if (!m_fault.empty() || need(pos + 4) == 0) return std::nullopt;
        return loadI32(m_rest.data() + pos);
    }
    std::size_t bounded(std::size_t pos, std::int32_t max, const char* what) {
        const auto n = field(pos);
        if (!n) return 0;
        // Negative values are refused before the cast, which would turn -1 into the largest
        // size_t. Zero is valid.
        if (*n < 0 || *n > max) {
            return fail(std::string(what) + " " + std::to_string(*n) + " in " + where() + " unzulässig (0 bis " +
                        std::to_string(max) + ")");
        }
        return static_cast<std::size_t>(*n);
    }
    std::size_t count(std::size_t pos) { return bounded(pos, kvf::Limits::MaxRecordCount, "Anzahl"); }
    std::size_t textLength(std::size_t pos) { return bounded(pos, kvf::Limits::MaxTextLength, "Textlänge"); }
    std::size_t extParaLength() {
        const auto n = field(0);
        if (!n) return 0;
        // Taken as unsigned, as in readBlock: -1 becomes 4294967295 and fails the upper limit, so
        // negative values need no test of their own. The limit also bounds the copy into
        // extParaArea.
        const auto length = static_cast<std::uint32_t>(*n);
        if (length > kvf::ExtParaAreaSize) {
            return fail("Länge " + std::to_string(length) + " des erweiterten Parameterbereichs in " + where() +
                        " unzulässig (0 bis 2048)");
        }
        return length;
    }
    // A leading byte count that must equal the size of the rest of the block.
    std::size_t byteCount(std::size_t expected) {
        const auto n = field(0);
        if (!n || !m_fault.empty()) return 0;
        if (*n < 0 || static_cast<std::size_t>(*n) != expected) {
            return fail("Längenangabe " + std::to_string(*n) + " in " + where() +
                        " passt nicht zum Inhalt (erwartet " + std::to_string(expected) + ")");
        }
        return expected;
    }

    std::span<const std::uint8_t> m_rest;
    std::int32_t m_tag;
    std::size_t m_offset;
    std::string m_fault;
};

// Takes all `length` bytes from the reader but keeps only the text before the first zero byte;
// without one the whole field counts.
std::string readText(LeReader& in, std::size_t length) {
    auto bytes = in.bytes(length);
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return cp1252ToUtf8(raw.substr(0, raw.find('\0')));
}

// The digits of the version, from the first digit up to the next blank ("V 1.23" gives 123).
// A record block: the first one fixes the number of records, later ones fill records 0 .. n-1
// and may lower the number, never raise it. An empty block changes nothing.
template <typename Fill>
void readRecordBlock(LeReader& in, KvfFileImage& image, Fill fill) {
    const auto n = static_cast<std::size_t>(in.i32());
    if (n == 0) return;
    const std::size_t before = image.records.size();
    // Grows the list first so that each row of the block has a record to fill; surplus ones are
    // dropped below. With 5 records, a block of 8 grows the list to 8 and ends at 5, while a block
    // of 3 ends at 3. With no records yet, the block's own count stays.
    if (image.records.size() < n) image.records.resize(n);
    for (std::size_t i = 0; i < n; ++i) fill(image.records[i]);
    image.records.resize(before != 0 && before < n ? before : n);
}

template <std::size_t N>
void readF64s(LeReader& in, std::array<double, N>& values, std::size_t count = N) {
    for (std::size_t i = 0; i < count; ++i) values[i] = in.f64();
}

void readHeader(LeReader& in, KvfFileImage& image) {
    image.minterval = in.i32();
    image.mcount = in.i32();
    image.maxiter = in.u8();
    image.ledmtime = in.i32();
    const std::int32_t mtype = in.i32();
    // The file's 0 and 1 are swapped in the image; other values pass unchanged.
    image.mtype = mtype == 0 ? 1 : (mtype == 1 ? 0 : mtype);
    image.sendresults = in.i32();
    image.mduration = in.i32();
    image.powerdown = in.i32();
    image.storeresults = in.i32();
    image.autostart = in.i32();
    auto raw = in.bytes(static_cast<std::size_t>(in.i32()));
    std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    // Has to be cut before the numbers are taken: serialFromHeader looks for digits at the very
    // end, and a trailing zero byte would make it return 0.
    text = text.substr(0, text.find('\0'));
    image.headerText = cp1252ToUtf8(text);
    image.sversion = versionFromHeader(text);
    image.serial = serialFromHeader(text);
    image.warmup = in.i32();
}

void readSensorCalibration(LeReader& in, KvfFileImage& image) {
    image.airpressure = in.i32();
    image.pressure_offset = in.i32();
    image.templed_offset = in.i32();
    image.templed_gradient = in.f64();
    image.tempsens_offset = in.i32();
    image.trans_offset = in.f64();
    image.tempsens_gradient = in.f64();
    image.trans_gradient = in.f64();
    image.transcoeff = in.f64();
    image.pressure_gradient = in.f64();
    for (std::size_t i = 0; i < 8; ++i) {
        image.da_led[i] = in.u8();
        image.req_led[i] = in.f64();
    }
    image.settingsRead = true;
    for (std::size_t j = 0; j < 11; ++j) {
        image.led_tempcorr[j] = in.f64();
        image.sens_tempcorr[j] = in.f64();
    }
}

// Entry i carries the name and fit flag of class i and LED i's column of the class tables.
void readAlgaeClasses(LeReader& in, KvfFileImage& image) {
    for (std::size_t i = 0; i < 8; ++i) {
        image.algaename[i] = readText(in, static_cast<std::size_t>(in.i32()));
        image.useforfit[i] = in.i32();
        for (std::size_t c = 0; c < 8; ++c) {
            image.fingerprint[c][i] = in.f64();
            image.stddev[c][i] = in.f64();
        }
        image.offset_led[i] = in.f64();
    }
}

// The first 48 bytes, alike in both record lists.
void readRecordHead(LeReader& in, KVFRecord& r) {
    r.number = in.i32();
    r.datetime = in.f64();
    in.skip(4);
    r.pressure = in.f64();
    r.transmission = in.f64();
    r.tempsens = in.f64();
    r.templed = in.f64();
}

// Consumes 48 + 64 + 64 = 176 bytes, which must agree with kvf::RecordSize, since the extent of
// the list is computed from that. The conc and channel entries from index 8 on are not written.
void readShortRecord(LeReader& in, KVFRecord& r) {
    readRecordHead(in, r);
    readF64s(in, r.conc, 8);
    readF64s(in, r.channel, 8);
    r.spareValue = -1.0;
}

// Consumes 48 + 4 + 96 + 64 + 128 + 256 + 8 + 16 = 620 bytes. Changing a read or skip shifts the
// fields after it and the following records; the sum must stay equal to kvf::LongRecordSize.
void readLongRecord(LeReader& in, KVFRecord& r) {
    readRecordHead(in, r);
    in.skip(4);
    readF64s(in, r.conc, 12);
    in.skip(8 * 8);
    readF64s(in, r.channel, 16);
    in.skip(16 * 8 + 16 * 8);
    r.spareValue = in.f64();
    in.skip(2 * 8);
}

// Decodes one block into the image. Each call has its own reader, so bytes left over in one block
// cannot shift the next. The counts and lengths read here are used unchecked, which holds only for
// blocks that walkKvfBlocks has measured.
void readBlock(const KvfBlock& block, KvfFileImage& image) {
    using namespace kvf;
    LeReader in(block.body);
    switch (block.tag) {
        case TagRecordList: readRecordBlock(in, image, [&](KVFRecord& r) { readShortRecord(in, r); }); break;
        case TagHeader: readHeader(in, image); break;
        case TagSensorCalibration: readSensorCalibration(in, image); break;
        case TagAlgaeClasses: readAlgaeClasses(in, image); break;
        case TagLedInterval: image.ledminterval = in.i32(); break;
        case TagDataFlags: image.dataflags = in.i32(); break;
        case TagSampleTempCalibration:
            image.sampletemp_offset = in.i32();
            image.sampletemp_gradient = in.f64();
            break;
        case TagSampleTemps: readRecordBlock(in, image, [&](KVFRecord& r) { r.sampletemp = in.f64(); }); break;
        case TagComment: image.comment = readText(in, static_cast<std::size_t>(in.i32())); break;
        case TagClassExclusion:
            for (auto& v : image.isys) v = in.i32();
            break;
        case TagCapabilities: image.capabilities = in.i32(); break;
        case TagLedOffsetsYs: readF64s(in, image.offset_ys_led); break;
        case TagExtParaArea: {
            auto bytes = in.bytes(in.u32());
            // A stored area shorter than the array replaces only its beginning. The copy has to
            // precede applyExtParaAfterFileRead, which is given nothing but the image.
            std::copy(bytes.begin(), bytes.end(), image.extParaArea.begin());
            applyExtParaAfterFileRead(image);
            break;
        }
        case TagDataError: image.dataerror = in.i32(); break;
        case TagPositions:
            readRecordBlock(in, image, [&](KVFRecord& r) {
                r.longitude = in.f64();
                r.latitude = in.f64();
            });
            break;
        case TagLongRecordList: readRecordBlock(in, image, [&](KVFRecord& r) { readLongRecord(in, r); }); break;
        case TagTwoDetector: {
            in.skip(4);
            auto bytes = in.bytes(TwoDetectorBlockSize);
            std::copy(bytes.begin(), bytes.end(), image.twoDetectorBlock.begin());
            image.capabilities2 = loadI32(image.twoDetectorBlock.data() + 8);
            break;
        }
        case TagAirPressures:
            in.skip(4);
            readRecordBlock(in, image, [&](KVFRecord& r) {
                r.airpressure = in.f64();
                r.airpressureInMbar = true;
                r.airpressurefromfirstdata = in.i32();
            });
            break;
        case Tag19:
            in.skip(4);
            image.tag19Value = in.i32();
            break;
        case TagAuxValues:
            in.skip(4);
            readRecordBlock(in, image, [&](KVFRecord& r) { readF64s(in, r.auxdata); });
            break;
        // Not reached through walkKvfBlocks: it refuses tags that bodySize() does not list, and
        // the listed ones have a case above.
        default: break;
    }
}

}  // namespace

std::int32_t versionFromHeader(std::string_view text) {
    const std::size_t first = text.find_first_of("0123456789");
    std::uint32_t v = 0;
    if (first == std::string_view::npos) return 0;
    for (std::size_t i = first; i < text.size() && text[i] != ' '; ++i) {
        // Other characters inside the token are passed over without ending it: "2.05," builds up
        // 2, 20, 205. The sum is unsigned so that a very long run of digits wraps instead of
        // overflowing a signed int.
        if (std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    return static_cast<std::int32_t>(v);
}

// The digits after the last character that is not a digit ("Ser.Nr. 2107" gives 2107).
std::int32_t serialFromHeader(std::string_view text) {
    // Walks back from the end, so in "Ser.Nr. 103" it stops at the blank. If the last character is
    // not a digit, start stays at the end, the sum loop does not run and the result is 0.
    std::size_t start = text.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    std::uint32_t v = 0;
    for (std::size_t i = start; i < text.size(); ++i) v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<std::int32_t>(v);
}

std::string walkKvfBlocks(std::span<const std::uint8_t> file, const std::string& source,
                          const std::function<void(const KvfBlock&)>& visit) {
    if (!startsWith(file, kvf::Magic)) {
        if (startsWith(file, kvf::SQLiteMagic)) {
            return inFile(source, "die Datei ist eine SQLite-Datenbank, keine kvf-Datei");
        }
        return inFile(source, "keine kvf-Datei (die Kennung \"Kavrelscope Data File\" fehlt)");
    }
    std::size_t pos = kvf::Magic.size();
    while (pos < file.size()) {
        if (file.size() - pos < 4) {
            return inFile(source, "abgeschnitten: " + std::to_string(file.size() - pos) +
                                      " Bytes nach dem letzten Block bei Byte " + std::to_string(pos));
        }
        const std::int32_t tag = loadI32(file.data() + pos);
        const auto rest = file.subspan(pos + 4);
        ExtentFinder finder(rest, tag, pos);
        const std::size_t size = finder.bodySize();
        // The fault is checked before the visit because readBlock reads the body without further
        // tests. Blocks ahead of the faulty one have been visited by then, so whatever a visitor
        // has gathered is incomplete when a fault is returned.
        if (!finder.fault().empty()) return inFile(source, finder.fault());
        visit(KvfBlock{tag, pos, rest.first(size)});
        // Tag plus body: a tag at byte 100 with a 4-byte body puts the next tag at 108. The step
        // is at least 4, so the loop ends.
        pos += 4 + size;
    }
    return {};
}

namespace {

std::optional<KvfFileImage> tryParse(std::span<const std::uint8_t> file, const KvfImageSettings& previous,
                                     const std::string& source, std::string& fault) {
    KvfFileImage image;
    // Only the settings part is taken over from the previous image. The reset comes after it, and
    // isys and comment are cleared before the blocks are read, so a file without those blocks does
    // not inherit the old exclusions or comment.
    static_cast<KvfImageSettings&>(image) = previous;
    image.resetForFileRead();
    image.isys.fill(0);
    image.comment.clear();
    fault = walkKvfBlocks(file, source, [&](const KvfBlock& block) { readBlock(block, image); });
    if (!fault.empty()) return std::nullopt;
    // Runs only after the last block, so it sees the whole image whatever order the blocks came
    // in.
    postProcessRead(image);
    return image;
}

}  // namespace

KvfFileImage parseKvfFile(std::span<const std::uint8_t> file, const KvfImageSettings& previous,
                          const std::string& source) {
    std::string fault;
    auto image = tryParse(file, previous, source, fault);
    if (!image) YXO_THROW("KvfReader::parseKvfFile", fault);
    return std::move(*image);
}

KvfReadResult loadFileBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const std::uintmax_t size = regular ? std::filesystem::file_size(path, ec) : 0;
    if (!regular || ec) return {ImportError::CannotOpen, "Datei '" + path.string() + "' kann nicht geöffnet werden"};
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kvf::Limits::MaxFileSize) {
        return {ImportError::UnknownFormat,
                "Datei '" + path.string() + "' ist mit " + std::to_string(size) + " Bytes zu groß für eine kvf-Datei"};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> content(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A file that could not be opened, or that shrank since its size was taken, shows up here as a
    // failed read. An empty file passes and is refused later for its missing magic.
    if (!in || in.gcount() != static_cast<std::streamsize>(content.size())) {
        return {ImportError::CannotOpen, "Datei '" + path.string() + "' kann nicht gelesen werden"};
    }
    // Assigned only now, so `bytes` keeps its old content on every failure.
    bytes = std::move(content);
    return {};
}

KvfReadResult readKvfFile(const std::filesystem::path& path, KvfFileImage& image) {
    std::vector<std::uint8_t> bytes;
    KvfReadResult result = loadFileBytes(path, bytes);
    if (!result.ok()) return result;
    std::string fault;
    // `image` serves as the source of the previous settings and is replaced only after the parse
    // has succeeded.
    auto read = tryParse(bytes, image, path.string(), fault);
    if (!read) return {ImportError::UnknownFormat, fault};
    image = std::move(*read);
    return {};
}

std::string kvfFileBaseName(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        // The lambda takes unsigned char because tolower is undefined for negative char values
        // other than EOF.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".kvf") name.resize(name.size() - 4);
    }
    return name;
}
