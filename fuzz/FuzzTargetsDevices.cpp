/*
 * Drives the device command codecs, the measurement drivers and the XML stores with arbitrary
 * bytes and aborts through finding() when a checked property fails. Several targets take the first
 * byte as a mode whose bits choose options, and the rest as text. For the analysers that text goes
 * line by line through the codec functions, the records composed from it go through readRecord()
 * into the importer, and the drivers then run on a ScriptedLine until it throws InputEnd. The file
 * targets write the text below workDir(), pass it through the store and load it again to compare.
 * Each target calls setUp() first.
 */
#include "fuzz/FuzzTargetsDevices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"
#include "comm/Connection.h"
#include "comments/CommentTemplate.h"
#include "comments/ZynKommentarParser.h"
#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/AnalyserIdentification.h"
#include "devices/kit/AnalyserRecord.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/labanalyser/AnalyserSequence.h"
#include "devices/labanalyser/EternalFP.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineIdentification.h"
#include "devices/online/OnlineRecord.h"
#include "devices/kit/io/ADAM4000.h"
#include "devices/kit/io/IOConfigModel.h"
#include "devices/kit/io/IOManager.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "fuzz/FuzzSupport.h"
#include "fishtank/JXCommands.h"
#include "import/KvfFileImage.h"
#include "import/KvfRawDataRows.h"
#include "resources/SqlScript.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/process/VqCommands.h"
#include "tox/process/VqResultImport.h"
#include "views/ViewDescriptor.h"

namespace fuzz {

namespace {

// The lines of a text, parted at CR and LF.
std::vector<std::string> linesOf(const std::string& input) {
    // The result is never empty: an empty text gives one empty line, and a, CR, LF, b gives a, an
    // empty line and b. A text that ends in a line end yields a last empty line too.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= input.size()) {
        const std::size_t end = input.find_first_of("\r\n", at);
        lines.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// The instrument's side ran out: the driver under test stops where it stands.
struct InputEnd {};

// A line that delivers the input, and ends the run (InputEnd) once it has delivered everything
// and the reader holds nothing more (a driver waiting on a silent line would only spend its
// time budget).
// Without `streamed`, NUL bytes part the input into the answers of successive commands: a
// write lets the next answer through, and a read finds nothing until then.
class ScriptedLine : public CConnectionInterface {
public:
    // A streamed line releases the whole input at once; otherwise m_released stays 0 until the
    // first write. The member is measured because the parameter has been moved from.
    ScriptedLine(std::string input, bool streamed) : m_input(std::move(input)), m_streamed(streamed) {
        if (streamed) m_released = m_input.size();
    }
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        // Nothing released is left. A streamed line ends the run only when the protocol asks for
        // at least kBufferSize - 1 bytes; a smaller request gets 0, as the protocol still holds
        // part of a line. A line answered by command ends the run at the first read after its last
        // answer.
        if (m_pos >= m_released) {
            // A line protocol asks for its whole buffer once it holds nothing more.
            if (m_released >= m_input.size() && (!m_streamed || count >= StdAsciiTransportProtocol::kBufferSize - 1))
                throw InputEnd{};
            return 0;
        }
        // What has come is read at once: the line protocol's handling of pieces has its own
        // target, and a protocol that finds only line ends in a piece pauses before reading again.
        const std::size_t piece = std::min<std::size_t>(m_released - m_pos, count);
        std::memcpy(buffer, m_input.data() + m_pos, piece);
        m_pos += piece;
        return static_cast<int>(piece);
    }
    int write(const char*, std::int32_t count, int) override {
        // For the input A, NUL, B the first write releases two bytes and the second the last one.
        // The NUL is delivered as part of its answer, and a write made before the earlier answer
        // was read adds the next one behind it.
        if (!m_streamed && m_released < m_input.size()) {
            const std::size_t nul = m_input.find('\0', m_released);
            m_released = nul == std::string::npos ? m_input.size() : nul + 1;
        }
        if (++m_writes > 100000) throw InputEnd{};
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return {"FUZZ", 19200}; }

private:
    std::string m_input;
    bool m_streamed;
    std::size_t m_released = 0;
    std::size_t m_pos = 0;
    int m_writes = 0;
};

// A clock whose every reading is 100 ms later: each countdown runs out in a few steps.
std::uint32_t fastTick() {
    // The count is shared by all drivers and goes on from one input to the next, so a single
    // reading means nothing; only the distance between two readings does. The unsigned sum wraps
    // round without overflow.
    static std::uint32_t t = 0;
    return t += 100u;
}

// A link over a scripted line that delivers `input`.
std::unique_ptr<DeviceLink> scriptedLink(const std::string& input) {
    // The factory keeps its own copy of the input and builds a new line each time it is called, so
    // a link opened again starts from the first byte. The serial pointer is set to null because no
    // RS232 connection stands behind the line.
    auto link = std::make_unique<DeviceLink>(
        [input](const std::string&, RS232Connection*& serial) -> std::unique_ptr<CConnectionInterface> {
            serial = nullptr;
            return std::make_unique<ScriptedLine>(input, true);
        },
        [](bool) { return std::vector<std::string>{}; }, [](int, const std::string&, const std::string&) {});
    (void)link->open("name:FUZZ;baudrate:19200");
    return link;
}

// A record text as the device importer reads it into a raw-data row of the unit's list.
void readRecord(const std::string& record, int kind, NamedValueList (*build)(const KvfFileImage&, int)) {
    KvfFileImage image;
    image.deviceKind = kind;
    KVFRecord r;
    if (!KvfDataMemoryReader::dataToSet(-1, record, r, kind)) return;
    image.records.push_back(r);
    (void)build(image, 0);
}

// Runs `step` until the line has delivered everything (or `bound` steps).
template <class Step>
void stepUntilInputEnd(Step&& step, int bound = 5000) {
    // Either exception ends the whole run, not just the step, and the driver is not stepped again.
    // A finding is not swallowed here, because it aborts instead of throwing.
    try {
        for (int i = 0; i < bound; ++i) step();
    } catch (const InputEnd&) {
    } catch (const YXOLiteException&) {
    }
}

}  // namespace

// --- the laboratory analyser -----------------------------------------------------------------

int labAnalyser(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size == 0) return 0;
    // The options share the bits of one byte. For 11 nequira is set, the software version is 190,
    // trim is 11 >> 2 = 2, and further down the sequence gets 1 + (11 >> 3) = 2 repetitions and 1
    // LED.
    const unsigned mode = data[0];
    const bool nequira = mode & 1;
    const int software = (mode & 2) ? 190 : 189;
    const int trim = static_cast<int>((mode >> 2) % 3);
    const std::string input = text(data + 1, size - 1);

    // The codec, line by line.
    mndrecord::FRepetitions repetitions;
    std::vector<mndrecord::ResultPart> parts;
    // After the loop this is the text behind the last line end, so it is empty when the input ends
    // in CR or LF.
    std::string last;
    for (const std::string& line : linesOf(input)) {
        (void)mndcmd::parseParameterAnswer(line, false);
        (void)mndcmd::parseParameterAnswer(line, true);
        (void)mndcmd::ledOverdriven(line, software);
        double values[8];
        for (const char* key : {" C4 ", " C9 ", " C104 "}) (void)mndrecord::readBlockNegated(line, key, values);
        repetitions.collect(line);
        for (unsigned k = 0; k <= 10; ++k) {
            const std::string record = mndrecord::composePhaseRecord(k, line, nequira);
            if (!record.empty() && record.compare(0, 3, "C3" + std::to_string(k)) != 0) finding("a phase record of another phase");
            if (!record.empty() && parts.size() < 64) parts.push_back({0.0, record});
        }
        if (line.compare(0, 4, "555 ") == 0 && parts.size() < 64) parts.push_back({0.0, line});
        last = line;
    }
    // Averaging may only change a line that has F values. If neither C4 nor C104 stands in the
    // last line, it has to come back unaltered whatever the earlier lines gave to repetitions.
    const std::string medium = repetitions.medium(last, trim, mode & 0x20);
    if (last.find(" C4 ") == std::string::npos && last.find(" C104 ") == std::string::npos && medium != last)
        finding("a line without F blocks changed by the average");
    // The flags block is required even when no part was collected. The record then also has at
    // least five characters, as the block mark with its two blanks alone is that long.
    const std::string record = mndrecord::joinRecord(parts, static_cast<int>(mode));
    if (record.size() < 5 || record.find(" C36 ") == std::string::npos) finding("a record without its flags");
    readRecord(record, KvfKindLabAnalyser, nequira ? &buildTwoDetectorAnalyserRawDataRow : &buildAnalyserRawDataRow);
    readRecord(last, KvfKindLabAnalyser, &buildAnalyserRawDataRow);

    // The identification and the measurement sequence on a line that delivers the input.
    {
        // Identification and sequence each get a link of their own, so both start with the first
        // byte of the input. The link is declared first and so outlives the driver working on it.
        auto link = scriptedLink(input);
        AnalyserIdentification identification(*link, &fastTick, [](unsigned) {});
        stepUntilInputEnd([&] { identification.step(); }, 500);
    }
    {
        auto link = scriptedLink(input);
        AnalyserSequence::Events events;
        events.record = [](const std::string& r) {
            if (r.find(" C36 ") == std::string::npos) finding("a measurement record without its flags");
            readRecord(r, KvfKindLabAnalyser, &buildAnalyserRawDataRow);
        };
        AnalyserSequence sequence(*link, &fastTick, events);
        sequence.setNequira(nequira);
        sequence.setContinuous(mode & 0x40);
        AnalyserSequence::Settings s;
        s.tuneLedCount = 1 + static_cast<int>(mode >> 6);
        s.fRepeatCount = 1 + static_cast<int>((mode >> 3) % 8);
        s.activity = false;  // the Fm block has its own target
        s.transmission = mode & 0x10;
        s.softwareVersion = software;
        s.timeF0 = s.timeFm = s.timeF = s.timeTrans = 0.1;
        sequence.start(s);
        stepUntilInputEnd([&] { sequence.step(); });
    }
    return 0;
}

// --- the online analyser ---------------------------------------------------------------------

int onlineAnalyser(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const std::string input = text(data + 1, size - 1);
    std::vector<onlinerecord::Record> records;
    for (const std::string& line : linesOf(input)) {
        for (unsigned p : {9u, 476u, 477u, 704u, 1011u}) {
            (void)onlinecmd::parameterAnswer(line, p);
            (void)onlinecmd::parameterText(line, p);
            // An instrument's bare answer to a parameter it lacks carries no value.
            if (instrcmd::isBareAnswer(line, instrcmd::readParameter(static_cast<int>(p))) &&
                instrcmd::parameterAnswer(line, static_cast<int>(p))) {
                finding("a bare answer read as a value");
            }
        }
        (void)onlinecmd::isUnknownCommand(line);
        (void)onlinecmd::parameterSetListEntry(line);
        (void)onlinecmd::endsParameterSetList(line);
        if (auto status = onlinecmd::cleaningStatus(line)) {
            if (*status < 0 || *status > 4) finding("a cleaning status out of range");
            (void)onlinecmd::cleaningStatusTextId(*status);
        }
        (void)onlinerecord::humiditySignal(line);
        double values[8];
        for (const char* tag : {" C4 ", " C9 ", " C104 "}) (void)onlinerecord::parseTagValues(line, tag, values);
        for (unsigned k : {7u, 8u, 9u}) {
            const std::string r = onlinerecord::measurementRecord(k, line, mode & 1);
            if (!r.empty() && records.size() < 64) records.push_back({0.0, r});
        }
    }
    // Runs even when no line gave a record, and the channel mark has to be there in that case too.
    const std::string line =
        onlinerecord::measurementLine(records, static_cast<int>(mode), static_cast<int>(mode % 8), mode & 2, 45000.5);
    if (line.find(" C40 ") == std::string::npos) finding("a measurement line without its channel");
    // The remainder by 3 picks the row builder: 5 takes the third. The record kind stays the same,
    // so all three builders must cope with a line made by measurementLine().
    static NamedValueList (*const builds[])(const KvfFileImage&, int) = {&buildAnalyserRawDataRow, &buildWezzitRawDataRow,
                                                                          &buildBrundelRawDataRow};
    readRecord(line, KvfKindOnlineAnalyser, builds[mode % 3]);
    auto link = scriptedLink(input);
    OnlineIdentification identification(*link, &fastTick, [] {});
    stepUntilInputEnd([&] { identification.step(); }, 500);
    return 0;
}

// --- the fish-tank monitor -------------------------------------------------------------------

int fishTank(const std::uint8_t* data, std::size_t size) {
    setUp();
    const std::string input = text(data, size);
    std::array<std::uint16_t, 8> masks{};
    std::array<std::uint16_t, 8> rows{};
    // The masks come from the same bytes that are then read as text. The factor 257 puts the byte
    // into both halves of the word, so 0x12 becomes 0x1212, and 255 * 257 = 65535 still fits. With
    // fewer than eight bytes the other masks stay 0.
    for (std::size_t i = 0; i < 8 && i < size; ++i) masks[i] = static_cast<std::uint16_t>(data[i] * 257u);
    for (const std::string& line : linesOf(input)) {
        (void)jxcmd::parseSerial(line);
        (void)jxcmd::familyUnitType(line);
        // rfind with position 0 is a test for the prefix. masks and rows live outside the loop, so
        // a counts line works on whatever masks the lines before it left.
        if (line.rfind(jxcmd::kStateAnswer, 0) == 0) (void)jxcmd::parseRowWords(line.substr(6), masks, rows);
        if (line.rfind(jxcmd::kCountsAnswer, 0) == 0) {
            if (auto counts = jxcmd::parseCounts(line.substr(6))) jxcmd::clearIgnoredCounts(masks, counts->cells);
        }
        (void)jxcmd::parseInputs(line);
        jxcmd::ParsedRecord parsed;
        if (!jxcmd::parseRecordLine(line, parsed)) continue;
        // A record line read and written again reads back as written.
        jxcmd::Record r;
        // A Record gets plain numbers and no mark for a missing value, so absent counts become 0.
        // The comparison below is therefore made with r and not with parsed.
        for (std::size_t c = 0; c < 64; ++c) r.counts[c] = parsed.counts[c] == parsed.kAbsent ? 0 : parsed.counts[c];
        auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        r.temperature = finite(parsed.temperature);
        r.flowRate = finite(parsed.flowRate);
        r.heatingPercent = finite(parsed.heating);
        r.heatingIntegral = finite(parsed.heatingIntegral);
        // NaN marks a missing integral, so the field is written only if the line had one. An
        // infinite one counts as present and is written as 0.
        r.withIntegral = !std::isnan(parsed.heatingIntegral);
        r.coverage = finite(parsed.coverage);
        // The mask keeps 15 bits, so the int is never negative: 0x18001 becomes 1. The absent mark
        // has to be tested first, or it would turn into an ordinary number.
        r.hardwareBits = static_cast<int>(parsed.hardwareStatus == parsed.kAbsent ? 0 : parsed.hardwareStatus & 0x7FFF);
        r.fed = static_cast<int>(parsed.feeding == parsed.kAbsent ? 0 : parsed.feeding & 0x7FFF);
        r.runMode = static_cast<int>(parsed.runMode == parsed.kAbsent ? 0 : parsed.runMode & 0x7FFF);
        r.lastPeriodMs = parsed.ticks == parsed.kAbsent ? 0 : parsed.ticks;
        const std::string written = jxcmd::fullRecordLine(r);
        jxcmd::ParsedRecord back;
        if (!jxcmd::parseRecordLine(written, back)) finding("a written record line does not read back");
        // Only whole numbers are compared. The floating-point fields and fed take part in writing
        // and reading, but a difference in them is no finding.
        if (back.counts != r.counts || back.hardwareStatus != static_cast<std::uint32_t>(r.hardwareBits) ||
            back.runMode != static_cast<std::uint32_t>(r.runMode) || back.ticks != r.lastPeriodMs)
            finding("a record line reads back other values");
    }
    return 0;
}

// --- ADAM-4000 -----------------------------------------------------------------------------

int adam4000(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size == 0) return 0;
    const unsigned mode = data[0];
    ScriptedLine line(text(data + 1, size - 1), false);
    CADAM4000::Timing timing;
    timing.aoutPause = timing.doutPause = timing.readTimeout = timing.answerTimeout = timing.reopenPause = 0;
    timing.identifyStep = 1;
    timing.identifyBudget = 1;
    try {
        // The constructor stands inside the try block because it may already use the line and run
        // into its end.
        CADAM4000 module(mode % 10, &line, timing);
        if (module.getAOutCount() > 4 || module.getDOutCount() > 4) finding("a module with more than four channels");
        // Five channels are tried though at most four may exist, so the handling of a number out
        // of range is reached too. The values set rise from 4 to 20 in steps of 4, and the trim
        // lies between -15 and 15.
        for (unsigned c = 0; c < 5; ++c) {
            (void)module.setAOut(c, 4.0 + c * 4.0);
            (void)module.setDOut(c, (mode >> c) & 1, static_cast<int>(mode >> 5) % 4);
            (void)module.trimAOut(c, static_cast<int>(mode % 31) - 15);
            (void)module.calibrate4mA(c);
            (void)module.calibrate20mA(c);
        }
    } catch (const InputEnd&) {
    } catch (const YXOLiteException&) {
    }
    return 0;
}

// --- the tox process -------------------------------------------------------------------------

int toxProcess(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size == 0) return 0;
    // This target has no exception handler, so whatever the functions below throw ends the
    // process.
    const unsigned mode = data[0];
    vqcmd::FReadings readings;
    std::vector<std::string> lines;
    std::string last;
    for (const std::string& line : linesOf(text(data + 1, size - 1))) {
        for (unsigned p : {9u, 13u, 476u, 477u, 704u}) {
            (void)vqcmd::parameterAnswer(line, p);
            (void)vqcmd::unsignedParameterAnswer(line, p);
        }
        (void)vqcmd::ledOverdriven(line, (mode & 1) ? 190 : 189);
        if (auto group = vqcmd::readGroup(line, " C4 ")) {
            if (group->size() != 8) finding("a group of other than eight values");
        }
        double values[8];
        (void)vqcmd::readNegatedGroup(line, " C9 ", values);
        readings.add(line);
        for (unsigned d : {7u, 8u, 9u, 10u}) {
            const std::string group = vqcmd::buildC3Group(d, line);
            if (!group.empty() && lines.size() < 64) lines.push_back(group);
        }
        if (line.rfind("555 ", 0) == 0 && lines.size() < 64) lines.push_back(line);
        (void)vqimport::rawDataRow(line, 46000.5);
        last = line;
    }
    // Lines without F readings pass through the mean unchanged. Here only C4 decides, unlike the
    // laboratory analyser, where C104 counts as well.
    const std::string mean = readings.mean(last, static_cast<int>(mode % 3));
    if (last.find(" C4 ") == std::string::npos && mean != last) finding("a line without F readings changed by the mean");
    const std::string line = vqcmd::assembleDataLine(lines, static_cast<int>(mode));
    if (line.find(" C36 ") == std::string::npos) finding("a data line without its flags");
    (void)vqimport::rawDataRow(line, 46000.5);
    return 0;
}

// --- comments.xml -----------------------------------------------------------------------------

int commentsXml(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size == 0) return 0;
    const unsigned mode = data[0];
    // The text to store: the input's last bytes after the last NUL (at most 64).
    std::string input = text(data + 1, size - 1);
    // For the input X, NUL, hi the file becomes X and the typed text hi. Without a NUL the whole
    // input is the file and the typed text is empty. The text is copied before the resize cuts it
    // off.
    std::string typed;
    if (const std::size_t nul = input.rfind('\0'); nul != std::string::npos) {
        typed = input.substr(nul + 1, 64);
        input.resize(nul);
    }
    const std::string path = workDir() + "comments.xml";
    std::error_code ec;
    for (const char* aside : {".broken", ".broken1", ".broken2", ".tmp"}) std::filesystem::remove(path + aside, ec);
    if (!writeRaw(path, input)) return 0;
    CWinNLSHelper converter;
    CNLSHelperInterface* nls = (mode & 1) ? &converter : nullptr;
    const char* section = (mode & 2) ? "mnd" : "kv";
    // The byte 14 gives section mnd, no converter and position 14 >> 2 = 3, so the field is
    // comment3.
    const int position = static_cast<int>((mode >> 2) % 20);
    try {
        ZynKommentarParser store(path, nls);
        for (int p = 0; p < 20; ++p) (void)store.getKommentare(section, p);
        KommentarFeld field;
        field.name = "comment" + std::to_string(position);
        field.value = Variant(typed);
        field.flagged = mode & 0x80;
        if (!store.setKommentar(section, field)) return 0;
        const auto before = store.getKommentare(section, position).getComments();
        if (before.empty() || before.front() != typed) finding("a stored text is not the current one as typed");
        // A second load reads the same history.
        ZynKommentarParser again(path, nls);
        // No save is called: setKommentar() must have written the file, since this store is given
        // only the path.
        if (again.getKommentare(section, position).getComments() != before) finding("a comment changed on reading it again");
        if (again.documentText() != store.documentText()) finding("comments.xml reads back another document");
    } catch (const YXOLiteException&) {
    }
    return 0;
}

// --- cmt.xml ------------------------------------------------------------------------------------

namespace {

// A database made by the creation script, once per process; each input's changes are rolled back.
SQLiteDBConnection& templateDatabase() {
    // The connection is made on first use and never deleted, so the reference stays valid through
    // the end of the process. Every input starts from the same catalogue only because cmtXml()
    // rolls back.
    static SQLiteDBConnection* connection = [] {
        const std::string path = workDir() + "cmt.qdb";
        std::filesystem::remove(path);
        auto* c = new SQLiteDBConnection();
        ParamSet p;
        p.set("db", Variant(path));
        p.set("appschema", Variant(1.88));
        c->setConnectionParams(p);
        if (c->open(0) != 0 || c->execTransSQL(std::string(resources::sqlCreationScript())) != 0) std::abort();
        SQLiteDBFacade::getInstance()->setLanguage("English");
        return c;
    }();
    return *connection;
}

// The template as applying it leaves the types: every type but "double" becomes "string" (the
// catalogue's own "integer" fields among them).
std::string withAppliedTypes(std::string text) {
    const std::string key = " type=\"";
    // The search goes on from at + 1. The replaced text lies after at, so a change of length does
    // not upset the position. An attribute without a closing quote ends the loop and leaves the
    // rest as it is.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t from = at + key.size(), to = text.find('"', from);
        if (to == std::string::npos) break;
        if (text.compare(from, to - from, "double") != 0) text.replace(from, to - from, "string");
    }
    return text;
}

}  // namespace

int cmtXml(const std::uint8_t* data, std::size_t size) {
    setUp();
    const std::string path = workDir() + "cmt.xml";
    std::error_code ec;
    std::filesystem::remove(path + ".bak", ec);
    if (!writeRaw(path, text(data, size))) return 0;
    SQLiteDBConnection& db = templateDatabase();
    (void)db.beginTransaction();
    // The rollback comes after the handler, so it takes place whether the template was applied,
    // refused or threw.
    try {
        CCommentTemplate applied(&db, path);
        (void)applied.updateDBFromTemplate();
        // What the catalogue holds now is written, applied again and written again unchanged.
        if (applied.updateTemplateFromDB()) {
            std::string first, second;
            (void)readBinaryFile(path, first);
            if (!CCommentTemplate(&db, path).updateDBFromTemplate()) finding("a template written from the catalogue is refused");
            if (!CCommentTemplate(&db, path).updateTemplateFromDB()) finding("the catalogue cannot be written again");
            (void)readBinaryFile(path, second);
            // first shows the types before the template was applied again and second those after.
            // A field of type integer in first is expected as string in second, while double has
            // to stay.
            if (withAppliedTypes(first) != second) finding("cmt.xml changed on a round through the catalogue");
        }
    } catch (const YXOLiteException&) {
    }
    (void)db.rollback();
    return 0;
}

// --- io.xml -------------------------------------------------------------------------------------

namespace {

// NaN is unequal to itself, so a bound that is NaN on both sides needs its own test. Other bounds
// must agree exactly, which asks the file to keep the full precision of a double.
bool sameConfig(const AOutChannelConfig& a, const AOutChannelConfig& b) {
    return a.id == b.id && a.src == b.src && a.datafilter == b.datafilter &&
           (a.lowerbound == b.lowerbound || (std::isnan(a.lowerbound) && std::isnan(b.lowerbound))) &&
           (a.upperbound == b.upperbound || (std::isnan(a.upperbound) && std::isnan(b.upperbound)));
}

bool sameConfig(const DOutChannelConfig& a, const DOutChannelConfig& b) {
    return a.id == b.id && a.src == b.src && a.datafilter == b.datafilter;
}

// The fuzzer's io.xml: its text, and the source and filter of the channel it stores with the
// bounds typed into the page. The input's text after its last NUL is the source and filter, up to
// a tab; after the tab the values at 4 mA and 20 mA as typed, parted by a tab.
struct IoXmlInput {
    std::string xml;
    std::string src = "conc0_f";
    std::string filter;
    // Empty unless the input holds a pair of bounds that passes refuseBounds(); when empty,
    // ioXml() works out bounds from its first byte.
    std::optional<std::pair<double, double>> typed;
};

// The tail abcd, tab, 1, tab, 2 gives source ab, filter cd and the bounds 1 and 2 if the page
// accepts them. The last NUL is the border, so the XML part may contain others.
IoXmlInput ioXmlInput(std::string input) {
    IoXmlInput in;
    const std::size_t nul = input.rfind('\0');
    if (nul == std::string::npos) {
        in.xml = std::move(input);
        return in;
    }
    std::string tail = input.substr(nul + 1);
    input.resize(nul);
    in.xml = std::move(input);
    if (const std::size_t tab = tail.find('\t'); tab != std::string::npos) {
        const std::string values = tail.substr(tab + 1);
        tail.resize(tab);
        const std::size_t part = values.find('\t');
        const std::string lowerText = values.substr(0, part);
        // A missing second tab leaves the upper text empty, and any further tab stays in it. An
        // empty refusal text is what allows the two numbers to be dereferenced below.
        const std::string upperText = part == std::string::npos ? std::string() : values.substr(part + 1);
        // Only a pair the page takes.
        if (ioconfig::refuseBounds(lowerText, upperText, "4mA", "20mA").text.empty())
            in.typed.emplace(*typednum::userInput(lowerText), *typednum::userInput(upperText));
    }
    tail.resize(std::min<std::size_t>(tail.size(), 64));
    // After the cut to 64 bytes each half has at most 32. An odd byte goes to the filter: five
    // bytes give two and three.
    const std::size_t half = tail.size() / 2;
    in.src = tail.substr(0, half);
    in.filter = tail.substr(half);
    return in;
}

// Every channel of one unit type as io.xml holds it.
std::vector<std::pair<AOutChannelConfig, DOutChannelConfig>> channelsOf(const std::string& path,
                                                                        const std::string& unit) {
    CIOManager m(path);
    (void)m.setUnitType(unit);
    std::vector<std::pair<AOutChannelConfig, DOutChannelConfig>> out;
    for (unsigned i = 0; i < 8; ++i) out.emplace_back(m.getAOutChannel(i), m.getDOutChannel(i));
    return out;
}

}  // namespace

int ioXml(const std::uint8_t* data, std::size_t size) {
    setUp();
    if (size < 2) return 0;
    const unsigned mode = data[0];
    const IoXmlInput in = ioXmlInput(text(data + 1, size - 1));
    const std::string& src = in.src;
    const std::string& filter = in.filter;
    const std::string path = workDir() + "io.xml";
    std::error_code ec;
    std::filesystem::remove(path + ".bak", ec);
    if (!writeRaw(path, in.xml)) return 0;
    // The byte 43 picks unit type wz, the neighbour yxo, channel 2 and, through bit 0x20, the DOut
    // side. The neighbour always differs from the chosen type, so its channels must stay
    // untouched.
    const char* units[] = {"yxo", "jx", "", "wz"};
    const std::string unit = units[mode % 4];
    const std::string other = units[(mode + 1) % 4];
    const unsigned id = (mode >> 2) % 8;
    const auto before = channelsOf(path, other);
    CIOManager manager(path);
    (void)manager.setUnitType(unit);
    bool stored = false;
    AOutChannelConfig a;
    DOutChannelConfig d;
    if (mode & 0x20) {
        d.src = src;
        d.datafilter = filter;
        stored = manager.setDOutChannel(id, d);
        d.id = id;
    } else {
        a.src = src;
        a.datafilter = filter;
        a.lowerbound = static_cast<double>(mode % 7) - 3.0;
        // These bounds always rise: 200 gives 200 % 7 - 3 = 1 and 1 + 0.5 + 3 = 4.5. A typed pair
        // replaces both.
        a.upperbound = a.lowerbound + 0.5 + (mode >> 6);
        if (in.typed) std::tie(a.lowerbound, a.upperbound) = *in.typed;
        stored = manager.setAOutChannel(id, a);
        a.id = id;
    }
    if (!stored) return 0;
    // The stored channel reads back (when it is one the reader takes), the others are kept.
    CIOManager again(path);
    (void)again.setUnitType(unit);
    if ((mode & 0x20) ? !src.empty() && !sameConfig(again.getDOutChannel(id), d)
                      : !src.empty() && !sameConfig(again.getAOutChannel(id), a))
        finding("a stored channel reads back otherwise");
    const auto after = channelsOf(path, other);
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!sameConfig(before[i].first, after[i].first) || !sameConfig(before[i].second, after[i].second))
            finding("another unit type's channel changed");
    }
    // What the reader takes can drive an output.
    for (unsigned i = 0; i < 8; ++i) {
        const AOutChannelConfig c = again.getAOutChannel(i);
        if (c.id != kNoIOChannel && !ioconfig::risingBounds(c.lowerbound, c.upperbound))
            finding("a channel taken with values that do not rise");
    }
    return 0;
}

// --- the eternal-fingerprint file ---------------------------------------------------------------

int eternalFingerprint(const std::uint8_t* data, std::size_t size) {
    setUp();
    const std::string input = text(data, size);
    EternalFP store;
    (void)store.parseText(input);
    const std::vector<unsigned> ids = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const std::string& name : store.getCorrectionNames()) {
        if (!(store.getEternalDate(name) > 0) || !(store.getTempDriftDate(name) > 0)) finding("a name offered without its dates");
        // One factor may stand for all ids; otherwise there has to be one per id, here eight.
        const std::vector<double> factors = store.getCorrectionFactors(name, ids);
        if (factors.size() != 1 && factors.size() != ids.size()) finding("factors of another count than the ids");
        store.setActiveCorrection(name);
        (void)store.getCorrectionFactors("", {});
    }
    for (const std::string& line : linesOf(input)) {
        // The date is the text up to the first tab, or the whole line if there is none. 0 stands
        // for no date; 25569 passes and 25568 is already a finding.
        const double date = EternalFP::parseDate(line.substr(0, line.find('\t')));
        if (date != 0 && !(date > 25568.0 && date < 402134.0)) finding("a date outside 1970 to 3000");
        (void)EternalFP::parseNumber(line);
    }
    return 0;
}

// --- Views.xml ------------------------------------------------------------------------------------

int viewsXml(const std::uint8_t* data, std::size_t size) {
    setUp();
    const std::string path = workDir() + "Views.xml";
    // The default views are named in the active language.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    std::error_code ec;
    for (const char* aside : {".bak", ".broken", ".broken1", ".broken2"}) std::filesystem::remove(path + aside, ec);
    if (!writeRaw(path, text(data, size))) return 0;
    try {
        ZynViewDescriptor views(path, nullptr);
        // The first view the user made (a load costs the default views' check each time).
        for (const char* unit : {"kv", "mnd", "yxo", "wd", "jx", "vq"}) {
            for (const char* type : {"list", "xy", "asciiexport"}) {
                for (const std::string& name : views.getViews(unit, type)) {
                    // Only a view the user made is sent round; if the file has none, nothing is
                    // saved.
                    if (views.isDefaultView(unit, type, name)) continue;
                    auto view = views.getViewDescription(unit, type, name);
                    // The XML is taken before saving, so the comparison is with the view as first
                    // read. A new descriptor then loads it from the file.
                    const std::string xml = views.toXml(*view, false);
                    if (!views.saveView(*view, false)) return 0;
                    ZynViewDescriptor again(path, nullptr);
                    auto back = again.getViewDescription(unit, type, name);
                    if (again.toXml(*back, false) != xml) finding("a view reads back otherwise");
                    return 0;
                }
            }
        }
    } catch (const YXOLiteException&) {
    }
    return 0;
}

// Kept apart from targets(): a caller that wants the targets of both tables has to go through
// each.
const std::vector<NamedTarget>& deviceTargets() {
    static const std::vector<NamedTarget> all = {
        {"lab_analyser", &labAnalyser},   {"online_analyser", &onlineAnalyser}, {"fish_tank", &fishTank},
        {"adam4000", &adam4000},          {"tox_process", &toxProcess},         {"comments_xml", &commentsXml},
        {"cmt_xml", &cmtXml},             {"io_xml", &ioXml},                   {"eternal_fp", &eternalFingerprint},
        {"views_xml", &viewsXml},
    };
    return all;
}

}  // namespace fuzz
