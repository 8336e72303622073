/*
 * Runs one arbitrary byte string through a file reader or a serial protocol and calls finding(),
 * which aborts, when a property of the result does not hold. The file targets write the input
 * under a fixed name below workDir() and let the store open it by path, so successive runs in a
 * process reuse the same files. The serial targets wrap the bytes in an InputConnection, which
 * delivers them in pieces. Where YXOLiteException is caught it counts as an ordinary refusal of
 * the input, and the target still returns 0. targets() pairs the functions with the names their
 * corpora go by.
 */
#include "fuzz/FuzzTargets.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "DBCommon/DBJobs.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/DataTransfer.h"
#include "comm/LineCodec.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzSupport.h"
#include "import/KvfReader.h"
#include "model/RefusedResults.h"
#include "model/ZynDBPatchReader.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParamConfigs.h"
#include "parameters/SchemaListe.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"
#include "services/ZynDeviceSetting.h"
#include "services/ZynParameterPool.h"

namespace fuzz {

// Later calls return at once, so a target may call this itself before every input. The call of
// workDir() at the end creates the folder and sets XDG_RUNTIME_DIR before a target opens a
// settings file.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    LoggerInterface::setSettingsSource([] { return LoggerSettings{Variant(1), {}}; });
    registerParamConfigResources();
    (void)workDir();
}

// Both statics are built on the first call, the folder first because the path with its slash is
// derived from it. std::abort() runs no static destructors, so a finding leaves the folder and its
// files in place.
const std::string& workDir() {
    // Removed again when the process ends.
    struct Folder {
        std::string path;
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    // The lambda fills the path member directly, so no temporary Folder exists whose destructor
    // would delete the new directory.
    static const Folder folder{[] {
        // A memory file system where there is one: the stores flush every file they write.
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        // mkdtemp overwrites the six X in place and so needs the writable buffer; on success tmpl
        // holds the real name.
        std::string tmpl = (base / "qelpp-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        // The named locks of the settings files go here as well.
        setenv("XDG_RUNTIME_DIR", tmpl.c_str(), 1);
        return tmpl;
    }()};
    static const std::string withSlash = folder.path + "/";
    return withSlash;
}

int kvfReader(const std::uint8_t* data, std::size_t size) {
    try {
        KvfFileImage image = parseKvfFile(std::span<const std::uint8_t>(data, size), KvfImageSettings(), "fuzz.kvf");
        (void)image;
    } catch (const YXOLiteException&) {
    }
    return 0;
}

int xmlSettings(const std::uint8_t* data, std::size_t size) {
    const std::string input = text(data, size);
    {
        XmlElement root;
        XmlDocument doc(input, root);
        (void)doc.getErrors();
    }
    const std::string path = workDir() + "kv.xml";
    CWinNLSHelper converter;
    // The first round runs without a converter, the second with one. The input is written afresh
    // each time because save() may have replaced the file.
    for (CNLSHelperInterface* c : {static_cast<CNLSHelperInterface*>(nullptr), static_cast<CNLSHelperInterface*>(&converter)}) {
        if (!writeRaw(path, input)) return 0;
        try {
            ZynDeviceSetting settings(path, c);
            if (settings.hasSingleParameter("COM")) (void)settings.getSingleParameter("COM");
            if (settings.isFileLoaded()) {
                settings.setSingleParameter("COM", Variant("/dev/ttyUSB0"));
                (void)settings.save();
            }
        } catch (const YXOLiteException&) {
        }
        // No round of conversion may grow the file without limit.
        std::error_code ec;
        // An input of 1000 bytes may leave a file of at most 8096 bytes. file_size returns the
        // largest possible value on failure, so ec must be clear before the size counts.
        if (std::filesystem::file_size(path, ec) > 4 * size + 4096 && !ec) finding("kv.xml grew on reading");
    }
    return 0;
}

int paraDump(const std::uint8_t* data, std::size_t size) {
    const std::string input = text(data, size);
    for (const char* unit : {"kv", "hdr"}) (void)checkParaDumpForUnit(input, unit);
    (void)readParaDump(input);
    // The first NUL parts the input: layout, NUL, memory. Without a NUL the whole input is the
    // layout and the block stays empty, which skips the transfer at the end.
    const std::size_t nul = input.find('\0');
    const std::string layoutText = input.substr(0, nul);
    const std::string block = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    SchemaListe layout;
    try {
        layout.loadFromString(layoutText);
    } catch (const YXOLiteException&) {
    }
    // The walk of the import: each entry read by its name, which moves the one cursor.
    std::size_t steps = 0;
    // The exception is caught inside the loop, so a refused entry does not end the walk. With
    // three entries a fourth step is a finding, which catches a read by name that sets the cursor
    // back.
    for (SchemaEntry* e = layout.getFirstEntry(); e; e = layout.getNextEntry()) {
        if (++steps > layout.size()) finding("the walk over the layout does not end");
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        try {
            double v = 0;
            std::string t;
            if (e->type == SchemaListe::Str)
                (void)layout.getTextValue(e->name, block.data(), static_cast<unsigned>(block.size()), &t);
            else
                (void)layout.createConfigData(e->name, bytes, static_cast<unsigned>(block.size()), &v);
        } catch (const YXOLiteException&) {
        }
    }
    if (!block.empty()) {
        try {
            (void)layout.transferValuesToStream(block, {{"serial", Variant(1)}});
        } catch (const YXOLiteException&) {
        }
    }
    return 0;
}

namespace {

// The answers the line protocol owes for these bytes, however they arrive: each line (ended by
// CR or LF) without its noise bytes, unless empty, longer than the buffer, a NAK run or with a
// wrong checksum field; a sound checksum field is taken off.
std::vector<std::string> owedAnswers(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> owed;
    std::string line;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        if (!linecodec::isLineEnd(c)) {
            if (!linecodec::isNoise(c)) line += static_cast<char>(c);
            continue;
        }
        // The length limit applies to the line with its checksum field still on. A line that
        // consists of the field alone owes nothing, and bytes after the last line end are dropped
        // because only a line end adds an answer.
        if (!line.empty() && line.size() < StdAsciiTransportProtocol::kBufferSize && !linecodec::isNakRun(line)) {
            linecodec::ChecksumSplit split = linecodec::splitChecksum(line);
            if (split.field == linecodec::ChecksumField::None || linecodec::checksumMatches(split)) {
                if (!split.payload.empty()) owed.push_back(split.payload);
            }
        }
        line.clear();
    }
    return owed;
}

}  // namespace

// Compares the protocol, fed in pieces, with the plain model in owedAnswers(). The line's write()
// only counts calls, so the command sent first does not alter what is delivered.
int lineCodec(const std::uint8_t* data, std::size_t size) {
    InputConnection line(data, size);
    StdAsciiTransportProtocol protocol(&line);
    protocol.sendCmd("000", 0);
    // Each call without an answer once the input is in takes at least one line: as many such
    // calls as there are line ends empty whatever the protocol holds.
    const std::size_t lineEnds = static_cast<std::size_t>(
        std::count_if(data, data + size, [](std::uint8_t c) { return linecodec::isLineEnd(c); }));
    std::vector<std::string> answers;
    std::size_t idle = 0;
    // With three line ends the loop stops once idle reaches 5. Calls made while input remains do
    // not count, so the loop cannot end before the line has delivered everything.
    while (idle <= lineEnds + 1) {
        std::string answer;
        std::uint32_t budget = 0;
        try {
            protocol.getAnswer(answer, budget);
        } catch (const YXOLiteException&) {
        }
        if (answer.size() >= StdAsciiTransportProtocol::kBufferSize) finding("an answer longer than the buffer");
        if (!answer.empty()) answers.push_back(answer);
        if (budget == 0 && line.exhausted()) ++idle;
        linecodec::ChecksumSplit split = linecodec::splitChecksum(answer);
        (void)linecodec::checksumMatches(split);
        (void)linecodec::isNakRun(answer);
    }
    if (answers != owedAnswers(data, size)) finding("answers lost, split or joined by the line protocol");
    // The codec alone over the whole input as one buffer.
    std::string buffer = text(data, size);
    std::size_t length = buffer.size();
    std::string pending;
    for (int i = 0; i < 100000 && length > 0; ++i) {
        const std::size_t before = length;
        const bool whole = linecodec::takeLine(buffer.data(), length, pending);
        if (whole) {
            // The one line end must be the last character: for OK followed by CR the search gives
            // 2 and size() - 1 is 2. An empty line passes too, since npos equals 0 - 1 in size_t.
            if (pending.find_first_of("\r\n", 0) != pending.size() - 1) finding("a line end inside a line");
            pending.clear();
        } else if (length == before) {
            break;
        }
    }
    return 0;
}

namespace {

// Adapts InputConnection to the port interface the transfer reads from. Writes are accepted and
// dropped, and the connection is held by reference, so it has to outlive the port.
class InputPort : public CComPortInterface {
public:
    explicit InputPort(InputConnection& line) : m_line(line) {}
    bool open(const char*, std::uint32_t, int) override { return true; }
    bool setTimeout(int) override { return true; }
    bool flush() override { return true; }
    bool close() override { return true; }
    bool write(const char*, std::uint32_t) override { return true; }
    int read(char* buffer, std::uint32_t count) override { return m_line.read(buffer, count, 0); }

private:
    InputConnection& m_line;
};

}  // namespace

int blockTransfer(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The top bit selects writing and the remainder by 8 the type: 0x83 writes with type 3, 0x03
    // reads with the same type.
    const unsigned mode = data[0];
    InputConnection line(data + 1, size - 1);
    InputPort port(line);
    CQELDataTransfer transfer;
    transfer.setPause(&noPause);
    transfer.setTransferType(mode % 8);
    if (mode & 0x80) {
        std::string image(300, '\x5A');
        transfer.setData(reinterpret_cast<const unsigned char*>(image.data()), static_cast<int>(image.size()));
        transfer.startWrite(&port);
    } else {
        transfer.startRead(&port);
    }
    int after = 0;
    for (int i = 0; i < 20000 && transfer.isActive() && after < 20; ++i) {
        const int progress = transfer.step();
        if (progress < 0 || progress > 10000) finding("progress out of range");
        if (line.exhausted()) ++after;
    }
    int got = 0;
    (void)transfer.getData(&got);
    // The cast turns a negative count into a huge one, so that is caught by the same comparison.
    if (static_cast<std::uint64_t>(got) > CQELDataTransfer::kDefaultRangeLimit) finding("more data than the memory holds");
    return 0;
}

int iniStore(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDir() + "Qel++.ini";
    const std::string input = text(data, size);
    std::filesystem::remove(path + ".bak");
    if (!writeRaw(path, input)) return 0;
    // What the file says, read the way the store reads it.
    std::string lines;
    if (readTextFile(path, lines) != FileReadResult::Ok) return 0;
    std::map<std::string, std::string> expected;
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = lines.find('\n', at);
        std::string l = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? lines.size() : end + 1;
        if (l.empty() || l[0] == '#') continue;
        std::size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        // Only the first tab parts key and value, so a value may contain tabs, and a later line
        // with the same key replaces the earlier one.
        expected[l.substr(0, tab)] = l.substr(tab + 1);
    }
    {
        ZynParameterPool pool(path);
        for (const auto& [key, value] : expected) (void)pool.getParam(key);
        pool.setParam("fuzzsaved", Variant("1"));
        if (!pool.save()) return 0;
    }
    ZynParameterPool again(path);
    for (const auto& [key, value] : expected) {
        if (key.empty() || key == "_error_" || key == "fuzzsaved") continue;
        if (again.getParam(key).getAsString(std::string()) != value) finding("an ini value changed on saving");
    }
    return 0;
}

int patchReader(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDir() + "SchemaPatches.xml";
    if (!writeRaw(path, text(data, size))) return 0;
    CWinNLSHelper converter;
    try {
        ZynDBPatchReader reader(path, &converter);
        std::unique_ptr<DBSkriptQueue> queue = reader.getDBSkripte("");
        auto* map = dynamic_cast<VersionSkriptMap*>(queue.get());
        std::size_t steps = 0;
        for (DBSkript s = queue->getFirstDBSkript(); !s.isEmpty(); s = queue->getNextDBSkript()) {
            // A map of five scripts allows six steps and the seventh is a finding; a queue of
            // another type allows one.
            if (++steps > (map ? map->size() : 0) + 1) finding("the patch chain does not end");
        }
    } catch (const YXOLiteException&) {
    }
    return 0;
}

int refusedResults(const std::uint8_t* data, std::size_t size) {
    const std::string path = workDir() + "lake.qdb.refused.txt";
    if (!writeRaw(path, text(data, size))) return 0;
    const std::vector<RefusedResults::Record> records = RefusedResults::read(path);
    std::size_t cut = 0;
    if (RefusedResults::count(path, &cut) != records.size()) finding("the count differs from the records read");
    if (cut != static_cast<std::size_t>(std::count_if(records.begin(), records.end(),
                                                      [](const RefusedResults::Record& r) { return r.cut; }))) {
        finding("the cut count differs from the cut records read");
    }
    for (const RefusedResults::Record& r : records) {
        if (r.cut) continue;
        // The formatted text is compared, not the line in the file, so the file may spell a record
        // differently as long as format() and parse() agree.
        const std::string line = RefusedResults::format(r);
        const std::optional<RefusedResults::Record> back = RefusedResults::parse(line);
        if (!back || RefusedResults::format(*back) != line) finding("a record does not read back as written");
    }
    return 0;
}

const std::vector<NamedTarget>& targets() {
    static const std::vector<NamedTarget> all = {
        {"kvf", &kvfReader},           {"xml_settings", &xmlSettings}, {"paradump", &paraDump},
        {"line_codec", &lineCodec},    {"block_transfer", &blockTransfer}, {"ini_store", &iniStore},
        {"patch_reader", &patchReader}, {"fm_receiver", &fmReceiver},  {"handheld", &handheld},
        {"probe_lines", &probeLines},  {"refused_results", &refusedResults},
    };
    return all;
}

}  // namespace fuzz
