// Fuzz targets of the device readers: the Fm data block with its maximum, and the handheld's
// answers, stored data sets and parameter dumps, and the probe's live result lines.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "calc/FitEngine.h"
#include "comm/Base64.h"
#include "devices/handheld/HandheldCommands.h"
#include "devices/kit/FmReceiver.h"
#include "devices/kit/KvfDataMemoryReader.h"
#include "devices/kit/KvfDeviceDialogue.h"
#include "devices/kit/KvfDeviceLink.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTargets.h"
#include "parameters/ParaDumpBuilder.h"
#include "parameters/ParaDumpFile.h"
#include "services/AppControler.h"

namespace fuzz {

namespace {

// The lines of a text: "\n" ends each.
std::vector<std::string> linesOf(const std::string& input) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= input.size();) {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        lines.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The window time of the input's choice: 0 to 3.875 s in eighths, then up to the largest
// "fmintegration" (65,535 ms).
float windowTimeOf(unsigned choice) {
    const unsigned index = (choice / 4) % 32;
    const double ms = index < 24 ? index * 125.0 : static_cast<double>(65535u >> (31 - index));
    return static_cast<float>(CFmDataMax::integrationMs(ms) / 1000.0);
}

// The Fm maximum over a block as the analysers take it: one sample of `channels` floats per
// record. Blocks whose windows hold more values than a few seconds' pass are left out; a
// maximum found lies within its channel's values.
void fmMaximum(const std::vector<unsigned char>& block, unsigned recordSize, double rate, unsigned choice) {
    const int channels = static_cast<int>(recordSize / sizeof(float));
    const int samples = static_cast<int>(block.size() / recordSize);
    std::vector<float> values(static_cast<std::size_t>(samples) * static_cast<std::size_t>(channels));
    if (!values.empty()) std::memcpy(values.data(), block.data(), values.size() * sizeof(float));
    FmDataMaxParams p;
    p.data = values.empty() ? nullptr : values.data();
    p.sampleCount = samples;
    p.channelCount = channels;
    p.resultCount = 1 + static_cast<int>(choice % 3);
    p.rate = static_cast<float>(rate);
    p.trimPercent = static_cast<float>(choice % 50);
    p.windowTime = windowTimeOf(choice);
    p.windowSpacing = 0.025f;
    const double window = std::min(2000.0, std::max(0.0, std::trunc(p.windowTime * rate / 10.0)));
    const double windows = std::min(static_cast<double>(samples), samples * 10.0 / (rate * p.windowSpacing));
    if (!(windows * channels * window < 5e7)) return;
    FitEngine fit;
    fitInit(fit);
    const std::vector<double> fingerprints(static_cast<std::size_t>(channels * p.resultCount), 1.0);
    const std::vector<double> deviations(static_cast<std::size_t>(channels * p.resultCount), 0.1);
    const std::int32_t mask[3] = {1, 1, 1};
    if (!fitSetFingerprints(fit, fingerprints.data(), channels, p.resultCount) ||
        !fitSetDeviations(fit, deviations.data(), channels, p.resultCount) || !fitSetClassMask(fit, mask, p.resultCount))
        return;
    p.fit = &fit;
    double results[3] = {};
    double channelMax[16] = {};
    p.results = results;
    p.channelMax = channelMax;
    if (!CFmDataMax().calculate(&p)) return;
    for (int c = 0; c < channels; ++c) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        bool finite = true;
        for (int s = 0; s < samples; ++s) {
            const double v = values[static_cast<std::size_t>(s * channels + c)];
            finite = finite && std::isfinite(v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const double slack = 1e-9 * std::max(std::fabs(low), std::fabs(high));
        if (finite && !(channelMax[c] >= low - slack && channelMax[c] <= high + slack))
            finding("an Fm channel maximum outside its channel's values");
    }
}

void checkBlock(const std::vector<unsigned char>& block, unsigned recordSize) {
    if (block.size() % recordSize != 0) finding("a part of a record in the Fm block");
    if (block.size() > CFMReceiver::kMaxBlockBytes) finding("an Fm block beyond the largest an instrument sends");
}

}  // namespace

int fmReceiver(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned recordSize = (data[0] & 1) ? 64 : 32;
    // The input as lines: the first announces the block, the others are its data lines.
    {
        const std::vector<std::string> lines = linesOf(text(data + 2, size - 2));
        CFMReceiver receiver;
        receiver.startReceive(lines.front(), recordSize);
        if (receiver.linesExpected() > CFMReceiver::kMaxLines) finding("more lines expected than a block has");
        for (std::size_t i = 1; i < lines.size(); ++i) receiver.addLine(lines[i]);
        const std::vector<unsigned char> block = receiver.takeData();
        checkBlock(block, recordSize);
        fmMaximum(block, recordSize, receiver.getHeaderValue(), data[1]);
    }
    // A sound block of numbered records whose lines come in the order, with the repeats, gaps
    // and damage the input chooses: what comes back is records of the block in their order,
    // and the whole block once every line came intact.
    const unsigned records = 1 + data[1] % 40u;
    std::vector<unsigned char> block(static_cast<std::size_t>(records) * recordSize);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = data[i % size];
    for (unsigned r = 0; r < records; ++r) std::memcpy(block.data() + std::size_t{r} * recordSize, &r, sizeof r);
    const std::vector<std::string> lines = numberedBase64Lines("557 ", block);
    CFMReceiver receiver;
    receiver.startReceive("555 C1 2 C8 " + std::to_string(records) + " 1000", recordSize);
    if (receiver.linesExpected() != lines.size()) finding("the lines expected differ from the lines of the block");
    std::vector<bool> intact(lines.size(), false);
    for (std::size_t i = 2; i < size && i < 402; ++i) {
        const std::size_t k = (data[i] & 63u) % lines.size();
        switch (data[i] >> 6) {
            case 0:
            case 1:
                receiver.addLine(lines[k]);
                intact[k] = true;
                break;
            case 2: receiver.addLine(lines[k].substr(0, lines[k].size() - 1 - (data[i] & 1u))); break;
            default: receiver.addLine("557 " + std::to_string(lines.size() + k) + " " + lines[k].substr(9)); break;
        }
    }
    const std::vector<unsigned char> back = receiver.takeData();
    checkBlock(back, recordSize);
    long previous = -1;
    for (std::size_t at = 0; at + recordSize <= back.size(); at += recordSize) {
        unsigned r = 0;
        std::memcpy(&r, back.data() + at, sizeof r);
        if (r >= records || static_cast<long>(r) <= previous) finding("an Fm record out of its place");
        if (std::memcmp(back.data() + at, block.data() + std::size_t{r} * recordSize, recordSize) != 0)
            finding("an Fm record changed on its way");
        previous = r;
    }
    if (std::find(intact.begin(), intact.end(), false) == intact.end() && back != block)
        finding("an Fm block whose every line came is not whole");
    fmMaximum(back, recordSize, receiver.getHeaderValue(), data[0]);
    return 0;
}

namespace {

// A handheld's data memory of `count` data sets answering at once: "300 0 0" the count,
// "300 c f" the records f to f + c - 1 and "301".
class MemoryConnection : public CConnectionInterface {
public:
    explicit MemoryConnection(int count) : m_count(count) {}
    static double timeOf(int i) { return 45000.0 + i / 1024.0; }
    bool open(const std::string&) override { return true; }
    void close() override {}
    int read(char* buffer, std::uint32_t count, int) override {
        const std::size_t n = std::min<std::size_t>(count, m_out.size());
        m_out.copy(buffer, n);
        m_out.erase(0, n);
        return static_cast<int>(n);
    }
    int write(const char* data, std::int32_t count, int) override {
        m_in.append(data, static_cast<std::size_t>(count));
        for (std::size_t cr; (cr = m_in.find('\r')) != std::string::npos; m_in.erase(0, cr + 1)) answer(m_in.substr(0, cr));
        return count;
    }
    void flush() override {}
    ConnectionSettings getSettings() override { return {"MEMORY", 19200}; }

private:
    void answer(const std::string& line) {
        int c = 0, f = 0;
        if (line == "000") {
            m_out += "001\r";
        } else if (line == "300 0 0") {
            m_out += "301 0 " + std::to_string(m_count) + "\r";
        } else if (std::sscanf(line.c_str(), "300 %d %d", &c, &f) == 2) {
            char record[96];
            for (int i = f; i < f + c && i < m_count; ++i) {
                std::snprintf(record, sizeof record, "555 C1 %.10f C6 %d C2 1.0\r", timeOf(i), i);
                m_out += record;
            }
            m_out += "301 0 " + std::to_string(m_count) + "\r";
        }
    }
    int m_count;
    std::string m_in, m_out;
};

}  // namespace

int handheld(const std::uint8_t* data, std::size_t size) {
    const std::string input = text(data, size);
    // Every line as each answer of the handheld's dialogue.
    for (const std::string& line : linesOf(input)) {
        (void)hhcmd::unitCodeOfDeviceType(line);
        for (unsigned parameter : {4u, 9u, 476u}) (void)hhcmd::parameterValue(line, parameter);
        if (const auto volts = hhcmd::batteryVolts(line); volts && !std::isfinite(*volts)) finding("a battery voltage that is no number");
        (void)hhcmd::recordCount(line);
        const auto date = hhcmd::dateOf(line);
        const auto time = hhcmd::timeOf(line);
        if (date && time) {
            const double clock = hhcmd::deviceClock(*date, *time);
            if (!std::isfinite(clock) || clock < 25569.0) finding("a device clock before 1970");
        }
    }
    // The stored data sets over a line that delivers the input, as far as it goes.
    ZynAppControler::getInstance()->setFlag(ZynAppControler::FlagGoAhead);
    if (size > 0) {
        InputConnection line(data + 1, size - 1);
        KvfDeviceDialogue dialogue;
        KvfDeviceLink& link = dialogue.link();
        link.timeouts() = {1, 1, 0, 1, 1, 1, &noPause};
        link.setLineCheck([&line] { return line.exhausted(); });
        dialogue.image().deviceKind = (data[0] & 1) ? KvfKindGowrin : KvfKindWendrik;
        (void)dialogue.importDataViaConnection(&line, (data[0] & 2) ? MemoryConnection::timeOf(data[0] >> 2) : 0.0);
        if (dialogue.image().recordCount() > KvfDataMemoryReader::MaxRecords) finding("more data sets than the import keeps");
    }
    // A memory of 1 to 256 data sets: the first one after a time is found exactly.
    if (size >= 2) {
        const int count = 1 + data[0];
        const int k = data[1] % (count + 1);  // count: a time after the last one
        MemoryConnection memory(count);
        KvfFileImage image;
        KvfDeviceLink link;
        link.timeouts() = {1, 1, 0, 1, 1, 1, &noPause};
        KvfDataMemoryReader reader(image, link);
        (void)link.prepareTransfer(&memory);
        const bool between = data[1] & 1;  // just after record k rather than at it
        const double time = k == count ? MemoryConnection::timeOf(count) : MemoryConnection::timeOf(k) + (between ? 0.25 / 1024.0 : 0.0);
        const int expected = k + 1 < count ? k + 1 : -1;
        const double before = MemoryConnection::timeOf(0) - 1.0;
        if (reader.findFirstRecordAfter(time) != expected || reader.findFirstRecordAfter(before) != 0)
            finding("the first data set after a time is missed");
    }
    // A ".bin" file is the parameter memory as it is: sent in a binary dump and read back, it
    // comes back unchanged; as a dump of its own it is read or refused whole.
    for (int format : {CParaDumpBuilder::BinaryV3, CParaDumpBuilder::BinaryV4}) {
        if (size == 0) break;
        const std::string dump = CParaDumpBuilder().buildParaDump(format, input.data(), input.size());
        const ParaDumpContent back = readParaDump(dump);
        if (!back.ok() || back.data != input || back.format != format) finding("a .bin memory changed in its dump");
    }
    const ParaDumpContent read = readParaDump(input);
    if (read.ok() && CParaDumpBuilder().buildParaDump(read.format, read.data.data(), read.data.size()) != input &&
        read.format != CParaDumpBuilder::TextLines)
        finding("a binary dump read is not the dump written");
    for (const char* unit : {"wd", "gw"}) (void)checkParaDumpForUnit(input, unit);
    return 0;
}

int probeLines(const std::uint8_t* data, std::size_t size) {
    setUp();
    KvfFileImage image;
    KvfDeviceLink link;
    KvfDataMemoryReader reader(image, link);
    // The tenths given to lines whose import was kept, as many as the line times keep.
    std::set<long long> held;
    std::deque<long long> order;
    std::size_t lines = 0;
    for (const std::string& entry : linesOf(text(data, size))) {
        if (entry.empty() || ++lines > 4 * ResultLineTimes::kKept) continue;
        const unsigned choice = static_cast<unsigned char>(entry[0]);
        // One of sixteen probe seconds, so that a line can come back to an older one.
        const double time = 45000.0 + static_cast<double>(choice >> 4) / 86400.0;
        const ResultLineTimes::Mark mark = reader.lineTimes().mark();
        const std::size_t before = image.records.size();
        if (!reader.addDataLine(entry.substr(1), time) || image.records.size() == before) continue;
        const double given = image.records.back().datetime;
        const long long tenth = std::llround(given * 864000.0);
        if (given < time - 1e-9) finding("a line took a time before its probe time");
        if (choice & 1) {
            reader.lineTimes().takeBack(mark);  // its import rolled back
            continue;
        }
        if (!held.insert(tenth).second) finding("two lines kept took the same time");
        order.push_back(tenth);
        if (order.size() > ResultLineTimes::kKept) {
            held.erase(order.front());
            order.pop_front();
        }
    }
    return 0;
}

}  // namespace fuzz
