/*
 * Reads stored measurement records out of the instrument over the link and turns each text line
 * into a record of the image. A transfer asks for the record count, finds the first record later
 * than the wanted time by bisection, then fetches blocks and asks again when one fails. Block
 * lines and single result lines share the same decoding, which takes the device kind and the data
 * flags from the image, so these must be set beforehand. Result lines also get their time from a
 * keeper that moves equal times a tenth of a second apart and can undo this.
 */
#include "devices/kit/KvfDataMemoryReader.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "DBCommon/Logger.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/KvfDeviceLink.h"
#include "import/KvfPostProcessing.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLastDate = 2957736.0;  // 1 January 9998
constexpr double kTenthsPerDay = 864000.0;
constexpr double kTenthOfSecond = 1.0 / kTenthsPerDay;

// The reading of a line: `rest` is what is left of it. A number is read the way a C-locale
// stream reads it (instrcmd::takeNumber; a floating-point number out of range reads as 0), a
// failed read leaves `rest` after the blanks in front of it.
bool readDouble(std::string_view& rest, double& out) {
    double v = 0;
    if (instrcmd::takeNumber(rest, v) == instrcmd::NumberRead::None) return false;
    out = v;
    return true;
}

bool readInt(std::string_view& rest, std::int64_t& out) {
    return instrcmd::takeNumber(rest, out) == instrcmd::NumberRead::Value;
}

// Passes over at most `max` characters, the delimiter included.
void passOver(std::string_view& rest, std::size_t max, char delimiter) {
    const std::size_t at = rest.substr(0, max).find(delimiter);
    rest.remove_prefix(at == std::string_view::npos ? std::min(max, rest.size()) : at + 1);
}

// `count` values into `target` from `first` on, all or none.
template <std::size_t N>
bool readValues(std::string_view& rest, std::array<double, N>& target, std::size_t count, bool negate,
                std::size_t first = 0) {
    // Filled in a copy, so a field that breaks off leaves the target as it was. The caller keeps
    // first + count within N: code 104 fills places 8 to 15 of 16.
    std::array<double, N> values = target;
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        if (!readDouble(rest, v)) return false;
        values[first + i] = negate ? -v : v;
    }
    target = values;
    return true;
}

// The values one by one into the targets; false at the first that is missing.
bool readEach(std::string_view& rest, std::initializer_list<double*> targets) {
    for (double* target : targets)
        if (!readDouble(rest, *target)) return false;
    return true;
}

// The pressure field: a Wendrik's pressure and, when it follows, its depth; another
// instrument's pressure and air pressure, both optional.
bool readPressure(std::string_view& rest, KVFRecord& r, int kind) {
    if (kind == KvfKindGowrin) return true;
    if (kind == KvfKindWendrik) {
        double p = 999999.0, d = 999999.0;
        if (!readDouble(rest, p)) return false;
        r.pressure = p;
        if (readDouble(rest, d)) r.depth = d;
        return true;
    }
    double p = 0, a = 0;
    if (readDouble(rest, p)) {
        r.pressure = p;
        if (readDouble(rest, a)) r.airpressure = a;
    }
    return true;
}

// The fields of the measured signals and their times; false for a field that fails, and
// `known` false for a code that is none of them.
bool readSignalField(std::int64_t code, std::string_view& rest, KVFRecord& r, bool& known) {
    known = true;
    switch (code) {
        case 1: return readEach(rest, {&r.datetime});
        case 3: return readEach(rest, {&r.templed, &r.tempsens});
        // The signal is stored with its sign turned: -120 in the line becomes 120.
        case 4: return readValues(rest, r.channel, 8, true);
        case 104: return readValues(rest, r.channel, 8, true, 8);
        case 5: return readEach(rest, {&r.sampletemp});
        case 7: return readValues(rest, r.f0det, 8, true);
        case 107: return readValues(rest, r.f0det, 8, true, 8);
        case 9: return readValues(rest, r.trans, 8, true);
        case 18: {
            // Twelve values are tried first; when fewer come, reading starts again from the same
            // place for eight. The failed try has written nothing to fm.
            const std::string_view at = rest;
            if (readValues(rest, r.fm, 12, true)) return true;
            rest = at;
            return readValues(rest, r.fm, 8, true);
        }
        case 19: return readValues(rest, r.fmdet, 16, false);
        case 23: return readEach(rest, {&r.tempsens});
        case 24: return readEach(rest, {&r.channel[7], &r.channel[2], &r.channel[6], &r.channel[3]});
        case 37: return readEach(rest, {&r.datetime_f0});
        case 38: return readEach(rest, {&r.datetime_fm});
        case 39: return readEach(rest, {&r.datetime_trans});
        case 41: return readEach(rest, {&r.datetime_shutter});
        default: known = false; return true;
    }
}

// The other fields: pressure, record number, concentrations, position, auxiliary data, flags
// and channel. Codes that are none of them are passed over by the next search for "C".
bool readOtherField(std::int64_t code, std::string_view& rest, KVFRecord& r, int kind, int expected) {
    const bool gowrin = kind == KvfKindGowrin;
    std::int64_t v = 0;
    switch (code) {
        case 2: return readPressure(rest, r, kind);
        // An `expected` of -1 accepts any number; otherwise a record other than the one asked for
        // fails the line, which keeps a block in step with its request.
        case 6: return readInt(rest, v) && (expected == -1 || v == expected);
        case 20:
            return gowrin ? readEach(rest, {&r.conc[0], &r.conc[1], &r.conc[2]})
                          : readEach(rest, {&r.transmission, &r.conc[0], &r.conc[1]});
        case 25:
            return gowrin ? readEach(rest, {&r.cellcount[0], &r.cellcount[1], &r.cellcount[2]})
                          : readEach(rest, {&r.conc[4], &r.conc[5]});
        case 26: return readEach(rest, {&r.longitude, &r.latitude});
        case 27:
            if (gowrin) return readEach(rest, {&r.transmission});
            ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::dataToSet", "C27 für 'gw' reserviert");
            return false;
        case 35:
            // A value that does not read becomes NaN and the text up to the next blank, at most 10
            // characters, is skipped, so that the values after it keep their places. This field
            // never fails the line.
            for (double& aux : r.auxdata) {
                if (readDouble(rest, aux)) continue;
                aux = kNaN;
                passOver(rest, 10, ' ');
            }
            return true;
        case 36:
            if (!readInt(rest, v) || v < 0 || v > 0xFFFFFFFFll) return false;
            // The 32 bits are kept as they are: 4294967295 is stored as -1.
            r.hardwareerror = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
            return true;
        case 40:
            if (!readInt(rest, v) || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
                return false;
            r.rawchannel = static_cast<std::int32_t>(v);
            return true;
        default: return true;
    }
}

}  // namespace

KVFRecord KvfDataMemoryReader::deviceRecord() {
    KVFRecord r;
    // Stays NaN unless a complete code 19 field overwrites it, so a line without one can be told
    // apart.
    r.fmdet[0] = kNaN;
    return r;
}

bool KvfDataMemoryReader::dataToSet(int expected, std::string_view line, KVFRecord& r, int kind) {
    r = deviceRecord();
    if (!line.empty() && line[0] == ';') {
        std::string_view rest = line.substr(1);
        double v[12];
        for (double& x : v)
            if (!readDouble(rest, x)) return false;
        r.datetime = v[0];
        r.depth = v[1];
        r.templed = v[2];
        r.tempsens = v[3];
        for (int i = 0; i < 8; ++i) r.channel[static_cast<std::size_t>(i)] = -v[4 + i];
        return true;
    }
    std::string_view rest = line;
    for (;;) {
        // Each round looks for the next 'C' and the code after it, which skips whatever the field
        // before left unread. The line ends well when the text is used up or no number follows.
        passOver(rest, 100, 'C');
        if (rest.empty()) return true;
        std::int64_t code = 0;
        if (!readInt(rest, code)) return true;
        bool known = false;
        const bool ok = readSignalField(code, rest, r, known);
        if (!(known ? ok : readOtherField(code, rest, r, kind, expected))) return false;
    }
}

// A record without a usable date gets countBefore + 2.5. fillDataSet passes the slot its block
// began with, so in a block beginning at slot 20 all such records get 22.5, whatever their own
// slot.
bool KvfDataMemoryReader::storeRecord(int expected, std::string_view line, int slot, int countBefore, KVFRecord& out) {
    KVFRecord r;
    if (!dataToSet(expected, line, r, m_image.deviceKind)) return false;
    // Time 0 is no time either (the day the date count begins).
    if (r.datetime <= 0 || r.datetime > kLastDate) r.datetime = countBefore + 2.5;
    r.number = slot;
    const int kind = m_image.deviceKind;
    // Computed from channel 0 after its sign was turned: 120 with offset 20 and gradient 0.5 gives
    // 50. The two kinds left out keep what the line gave. The flags are applied afterwards, so
    // they can still set the value to 0.
    if (kind != KvfKindWendrik && kind != KvfKindGowrin)
        r.transmission = (r.channel[0] - m_image.trans_offset) * m_image.trans_gradient;
    if ((m_image.dataflags & 0x2) && kind != KvfKindGowrin) r.transmission = 0;
    if (!(m_image.dataflags & 0x4)) r.sampletemp = 0;
    if (kind == KvfKindOnlineAnalyser || kind == KvfKindLabAnalyser) r.depth = 0;
    out = r;
    return true;
}

int KvfDataMemoryReader::getLastRecordIndex() {
    std::string answer;
    if (!m_link.queryDevice(instrcmd::storedRecordCount(), answer, m_link.timeouts().answerMs)) return -1;
    std::string_view rest = answer;
    std::int64_t code = 0, ignored = 0, n = 0;
    if (!readInt(rest, code) || !readInt(rest, ignored) || !readInt(rest, n)) return -1;
    // The third number of the answer is the count, so 25 gives index 24. The upper bound also
    // leaves room for the last + 1 in findFirstRecordAfter.
    return n >= 1 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n - 1) : -1;
}

double KvfDataMemoryReader::readRecordTime(int index) {
    m_link.sendCommand(instrcmd::recordTime(index).line);
    std::string line = m_link.readAnswer(m_link.timeouts().answerMs);
    if (line.empty()) return -1;
    m_link.drainAnswers();
    std::string_view rest = line;
    double t = 0;
    if (line[0] == ';') {
        rest.remove_prefix(1);
        return readDouble(rest, t) ? t : -1;
    }
    if (!line.starts_with(instrcmd::ResultLine)) return -1;
    std::int64_t code = 0, field = 0;
    if (!readInt(rest, code) || code != 555) return -1;
    passOver(rest, 100, 'C');
    if (rest.empty() || !readInt(rest, field) || !readDouble(rest, t)) return -1;
    return t;
}

int KvfDataMemoryReader::findFirstRecordAfter(double time) {
    const int last = getLastRecordIndex();
    if (last < 0) return -1;
    // The records are stored in time order: the first one later than `time` lies in [lo, hi],
    // where hi = last + 1 stands for none.
    int lo = 0, hi = last + 1;
    // With times 10, 20, 30, 40 and `time` 20, mid 2 gives 30 and hi becomes 2; mid 1 gives 20,
    // which is not later, so lo becomes 2 and record 2 is the answer. Each step costs one query to
    // the instrument, about ten for a thousand records.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const double t = readRecordTime(mid);
        if (t == -1) return -1;
        if (t > time)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo <= last ? lo : -1;
}

bool KvfDataMemoryReader::fillDataSet(int first, int count, int slot, std::vector<KVFRecord>& block) {
    block.clear();
    const int last = first + count - 1;
    if (last < 0 || count <= 0) return false;
    const int countBefore = slot;
    const instrcmd::Command request = instrcmd::readRecords(count, first);
    m_link.sendCommand(request.line);
    bool done = false, failed = false;
    int stall = 3;
    // `first` moves on with each stored record, so comparing it with `seen` shows whether the line
    // before brought one. While it stands still, each line uses up one of three chances; a new
    // record restores them.
    int seen = first;
    for (;;) {
        std::string line = m_link.readAnswer(m_link.timeouts().recordLineMs);
        if (first == seen) {
            if (stall == 0) {
                ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::fillDataSet", "Die Sensorkommunikation ist stehen geblieben.");
                m_failure = "Datensatz " + std::to_string(first) + ": keine Daten mehr";
                return false;
            }
            --stall;
        } else {
            seen = first;
            stall = 3;
        }
        if (line.empty()) {
            m_failure = "Datensatz " + std::to_string(first) + ": keine Antwort";
            return false;
        }
        if (instrcmd::isResultLine(line)) {
            // After a faulty line the rest is still read up to the closing answer but not stored,
            // so that it does not get in the way of the next request.
            if (!failed) {
                KVFRecord r;
                if (storeRecord(first, line, slot, countBefore, r)) {
                    if (static_cast<int>(block.size()) < count) block.push_back(r);
                    ++slot;
                    ++first;
                    if (first > last) done = true;
                } else {
                    m_failure = "Datensatz " + std::to_string(first) + ": fehlerhafte Zeile '" + line + "'";
                    failed = true;
                    done = true;
                }
            }
        } else if (done && instrcmd::isAnswerTo(line, request)) {
            // The block counts only once the answer to the request follows its last record, and
            // one faulty line refuses all of it.
            if (failed) block.clear();
            return !failed;
        }
    }
}

bool KvfDataMemoryReader::importDataViaConnection(CConnectionInterface* connection, double since) {
    m_failure.clear();
    m_image.records.clear();
    if (!m_link.prepareTransfer(connection)) {
        m_failure = "keine Verbindung";
        return false;
    }
    if (!m_link.pingDevice()) {
        m_failure = "Gerät antwortet nicht";
        return false;
    }
    if (since == -1.0) since = 0;
    const int last = getLastRecordIndex();
    if (last < 0) return true;
    int start = 0;
    if (since != 0) {
        start = findFirstRecordAfter(since);
        if (start < 0 || start > last) return true;
    }
    const auto total = static_cast<unsigned>(last - start + 1);
    FortschrittsanzeigeInterface* progress = m_link.progress();
    if (progress) {
        progress->setStep(2);
        progress->setRange(total, 0);
    }
    int block = 10, retries = 3, next = start;
    std::vector<KVFRecord> records;
    while (next <= last && retries > 0) {
        // A cleared flag leaves the loop with retries above 0, so the records read so far are kept
        // and the result is true.
        if (!ImportTransferFlag::isSet()) break;
        // A remainder of one record is taken along with the last block: with last = 20 the blocks
        // are 0 to 9 and 10 to 20, the second of 11 records.
        if (block >= last - next) block = last - next + 1;
        const int slot = m_image.recordCount();
        if (fillDataSet(next, block, slot, records)) {
            // Records beyond MaxRecords are read but dropped; `next` still moves on, so the loop
            // comes to its end.
            for (KVFRecord& r : records)
                if (m_image.recordCount() < MaxRecords) m_image.records.push_back(r);
            next += block;
            retries = 3;
            if (progress) {
                progress->setPos(m_image.recordCount());
                progress->setStepText(4, static_cast<unsigned>(m_image.recordCount()), total);
            }
        } else if (m_link.lineLost()) {
            m_failure = "Verbindung zum Gerät verloren";
            retries = 0;  // no use asking again
        } else {
            --retries;
            // What is left of the failed block must not be taken for the next answer.
            m_link.drainAnswers();
        }
    }
    if (retries == 0) {
        ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::importDataViaConnection",
                "Datenimport abgebrochen nach drei Versuchen: " + m_failure);
        // Blocks already read go too, so a failed import leaves no partial set in the image.
        m_image.records.clear();
        return false;
    }
    spreadEqualTimes(m_image);
    return true;
}

bool KvfDataMemoryReader::addDataLine(const std::string& line, double time) {
    const int before = m_image.recordCount();
    KVFRecord r;
    if (!storeRecord(-1, line, before, before, r)) return false;
    if (before >= MaxRecords) return true;
    if (time != 0) r.datetime = time;
    r.datetime = m_lineTimes.give(r.datetime);
    m_image.records.push_back(r);
    return true;
}

// --- ResultLineTimes ---------------------------------------------------------------------------

double ResultLineTimes::give(double time) {
    // Beyond this a time is no date (and its tenths would not fit).
    constexpr double kLimit = 1e9;
    if (!std::isfinite(time) || std::fabs(time) > kLimit) return time;
    // Times are compared as whole tenths, so two that round to the same tenth count as equal. A
    // first 45000.0 comes back unchanged, a second one 0.1 s later, a third 0.2 s later.
    const std::int64_t base = std::llround(time * kTenthsPerDay);
    Count& count = m_counts[base];
    // Starting at the count saves walking over the steps this time has used already. The loop
    // passes tenths taken by a neighbour: a time given twice holds its own tenth and the next, so
    // a line of that next tenth moves one further.
    std::int64_t step = count.next;
    while (m_tenths.contains(base + step)) ++step;
    // Keeps count.next as it is before being raised below, since takeBack puts that value back.
    m_order.push_back(Given{base, base + step, count.next});
    m_tenths.insert(base + step);
    count.next = step + 1;
    ++count.lines;
    ++m_given;
    if (m_order.size() > kKept) {
        forget(m_order.front(), false);
        m_order.pop_front();
    }
    return time + static_cast<double>(step) * kTenthOfSecond;
}

void ResultLineTimes::takeBack(Mark mark) {
    // Newest first, because each entry restores the count from before it: three equal times kept
    // 0, 1 and 2, and taking back two puts back 2, then 1, so the next step is 1 again.
    for (; m_given > mark && !m_order.empty(); --m_given) {
        forget(m_order.back(), true);
        m_order.pop_back();
    }
    // Times given after the mark and let go since are free already.
    m_given = std::min(m_given, mark);
}

void ResultLineTimes::forget(const Given& given, bool takenBack) {
    m_tenths.erase(given.tenth);
    const auto it = m_counts.find(given.time);
    if (it == m_counts.end()) return;
    // Taken back, the count of its time goes back to where it stood; let go as old, the
    // lines after it count on.
    if (takenBack) it->second.next = given.nextBefore;
    // The entry goes with its last line, so a time wholly forgotten starts at step 0 again.
    if (--it->second.lines == 0) m_counts.erase(it);
}
