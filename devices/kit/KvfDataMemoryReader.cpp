#include "devices/kit/KvfDataMemoryReader.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "DBCommon/Logger.h"
#include "devices/kit/KvfDeviceLink.h"
#include "import/KvfPostProcessing.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ImportTransferFlag.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLastDate = 2957736.0;  // 1 January 9998
constexpr double kTenthOfSecond = 1.0 / 864000.0;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads numbers from a line the way a C-locale stream does: blanks are skipped, a failed read
// leaves the reader failed until it is cleared, reading at the end marks the end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    bool good() const { return !m_fail && m_pos < m_text.size(); }
    bool fail() const { return m_fail; }
    bool atEnd() const { return m_pos >= m_text.size(); }
    void clear() { m_fail = false; }
    std::size_t tell() const { return m_pos; }
    void seek(std::size_t pos) { m_pos = pos; }

    // Passes over at most `max` characters, the delimiter included.
    void ignore(std::size_t max, char delimiter) {
        if (m_fail) return;
        for (std::size_t n = 0; n < max && m_pos < m_text.size(); ++n)
            if (m_text[m_pos++] == delimiter) return;
    }

    bool readInt(std::int64_t& out) {
        if (!skipBlanks()) return false;
        std::size_t p = m_pos;
        if (m_text[p] == '+' || m_text[p] == '-') ++p;
        std::size_t digits = p;
        while (p < m_text.size() && m_text[p] >= '0' && m_text[p] <= '9') ++p;
        if (p == digits) return failed();
        std::size_t from = m_text[m_pos] == '+' ? m_pos + 1 : m_pos;
        auto r = std::from_chars(m_text.data() + from, m_text.data() + p, out);
        if (r.ec != std::errc()) return failed();
        m_pos = p;
        return true;
    }

    bool readDouble(double& out) {
        if (!skipBlanks()) return false;
        std::size_t p = m_pos;
        bool negative = false;
        if (m_text[p] == '+' || m_text[p] == '-') negative = m_text[p++] == '-';
        const std::size_t start = p;
        std::size_t digits = 0;
        while (p < m_text.size() && isDigit(m_text[p])) ++p, ++digits;
        if (p < m_text.size() && m_text[p] == '.') {
            ++p;
            while (p < m_text.size() && isDigit(m_text[p])) ++p, ++digits;
        }
        if (digits == 0) return failed();
        if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < m_text.size() && (m_text[q] == '+' || m_text[q] == '-')) ++q;
            if (q < m_text.size() && isDigit(m_text[q])) {
                while (q < m_text.size() && isDigit(m_text[q])) ++q;
                p = q;
            }
        }
        double v = 0.0;
        auto r = std::from_chars(m_text.data() + start, m_text.data() + p, v, std::chars_format::general);
        if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return failed();
        out = negative ? -v : v;
        m_pos = p;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    bool skipBlanks() {
        if (m_fail) return false;
        while (m_pos < m_text.size() && isBlank(m_text[m_pos])) ++m_pos;
        if (m_pos >= m_text.size()) return failed();
        return true;
    }
    bool failed() {
        m_fail = true;
        return false;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_fail = false;
};

template <std::size_t N>
bool readValues(LineReader& in, std::array<double, N>& target, std::size_t count, bool negate, std::size_t first = 0) {
    std::array<double, N> values = target;
    for (std::size_t i = 0; i < count; ++i) {
        double v = 0;
        if (!in.readDouble(v)) return false;
        values[first + i] = negate ? -v : v;
    }
    target = values;
    return true;
}

bool readOne(LineReader& in, double& target) {
    double v = 0;
    if (!in.readDouble(v)) return false;
    target = v;
    return true;
}

bool isDataLine(std::string_view line) { return (!line.empty() && line[0] == ';') || line.substr(0, 4) == "555 "; }

}  // namespace

KVFRecord KvfDataMemoryReader::deviceRecord() {
    KVFRecord r;
    r.fmdet[0] = kNaN;
    return r;
}

bool KvfDataMemoryReader::dataToSet(int expected, std::string_view line, KVFRecord& r, int kind) {
    r = deviceRecord();
    if (!line.empty() && line[0] == ';') {
        LineReader in(line.substr(1));
        double v[12];
        for (double& x : v)
            if (!in.readDouble(x)) return false;
        r.datetime = v[0];
        r.depth = v[1];
        r.templed = v[2];
        r.tempsens = v[3];
        for (int i = 0; i < 8; ++i) r.channel[static_cast<std::size_t>(i)] = -v[4 + i];
        return true;
    }
    LineReader in(line);
    for (;;) {
        in.ignore(100, 'C');
        if (!in.good()) return true;
        std::int64_t code = 0;
        if (!in.readInt(code)) return true;
        bool ok = true;
        switch (code) {
            case 1: ok = readOne(in, r.datetime); break;
            case 2:
                if (kind == KvfKindGowrin) break;
                if (kind == KvfKindWendrik) {
                    double p = 999999.0, d = 999999.0;
                    if (!in.readDouble(p)) {
                        ok = false;
                        break;
                    }
                    r.pressure = p;
                    if (in.readDouble(d))
                        r.depth = d;
                    else
                        in.clear();
                } else {
                    double p = 0, a = 0;
                    if (in.readDouble(p)) {
                        r.pressure = p;
                        if (in.readDouble(a)) r.airpressure = a;
                    }
                    in.clear();
                }
                break;
            case 3: ok = readOne(in, r.templed) && readOne(in, r.tempsens); break;
            case 4: ok = readValues(in, r.channel, 8, true); break;
            case 104: ok = readValues(in, r.channel, 8, true, 8); break;
            case 5: ok = readOne(in, r.sampletemp); break;
            case 6: {
                std::int64_t number = 0;
                ok = in.readInt(number) && (expected == -1 || number == expected);
                break;
            }
            case 7: ok = readValues(in, r.f0det, 8, true); break;
            case 107: ok = readValues(in, r.f0det, 8, true, 8); break;
            case 9: ok = readValues(in, r.trans, 8, true); break;
            case 18: {
                const std::size_t at = in.tell();
                if (!readValues(in, r.fm, 12, true)) {
                    in.clear();
                    in.seek(at);
                    ok = readValues(in, r.fm, 8, true);
                }
                break;
            }
            case 19: ok = readValues(in, r.fmdet, 16, false); break;
            case 20:
                if (kind == KvfKindGowrin)
                    ok = readOne(in, r.conc[0]) && readOne(in, r.conc[1]) && readOne(in, r.conc[2]);
                else
                    ok = readOne(in, r.transmission) && readOne(in, r.conc[0]) && readOne(in, r.conc[1]);
                break;
            case 23: ok = readOne(in, r.tempsens); break;
            case 24:
                ok = readOne(in, r.channel[7]) && readOne(in, r.channel[2]) && readOne(in, r.channel[6]) &&
                     readOne(in, r.channel[3]);
                break;
            case 25:
                if (kind == KvfKindGowrin)
                    ok = readOne(in, r.cellcount[0]) && readOne(in, r.cellcount[1]) && readOne(in, r.cellcount[2]);
                else
                    ok = readOne(in, r.conc[4]) && readOne(in, r.conc[5]);
                break;
            case 26: ok = readOne(in, r.longitude) && readOne(in, r.latitude); break;
            case 27:
                if (kind == KvfKindGowrin) {
                    ok = readOne(in, r.transmission);
                } else {
                    ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::dataToSet", "C27 für 'gw' reserviert");
                    ok = false;
                }
                break;
            case 35:
                for (double& aux : r.auxdata) {
                    if (!readOne(in, aux)) {
                        aux = kNaN;
                        in.clear();
                        in.ignore(10, ' ');
                    }
                }
                break;
            case 36: {
                std::int64_t v = 0;
                ok = in.readInt(v) && v >= 0 && v <= 0xFFFFFFFFll;
                if (ok) r.hardwareerror = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
                break;
            }
            case 37: ok = readOne(in, r.datetime_f0); break;
            case 38: ok = readOne(in, r.datetime_fm); break;
            case 39: ok = readOne(in, r.datetime_trans); break;
            case 40: {
                std::int64_t v = 0;
                ok = in.readInt(v) && v >= std::numeric_limits<std::int32_t>::min() &&
                     v <= std::numeric_limits<std::int32_t>::max();
                if (ok) r.rawchannel = static_cast<std::int32_t>(v);
                break;
            }
            case 41: ok = readOne(in, r.datetime_shutter); break;
            default: break;  // passed over by the next search for "C"
        }
        if (!ok) return false;
    }
}

bool KvfDataMemoryReader::storeRecord(int expected, std::string_view line, int slot, int countBefore, KVFRecord& out) {
    KVFRecord r;
    if (!dataToSet(expected, line, r, m_image.deviceKind)) return false;
    // Time 0 is no time either (the day the date count begins).
    if (r.datetime <= 0 || r.datetime > kLastDate) r.datetime = countBefore + 2.5;
    r.number = slot;
    const int kind = m_image.deviceKind;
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
    if (!m_link.queryDevice("300 0 0", "301", answer, m_link.timeouts().answerMs)) return -1;
    LineReader in(answer);
    std::int64_t code = 0, ignored = 0, n = 0;
    if (!in.readInt(code) || !in.readInt(ignored) || !in.readInt(n)) return -1;
    return n >= 1 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n - 1) : -1;
}

double KvfDataMemoryReader::readRecordTime(int index) {
    m_link.sendCommand("300 1 " + std::to_string(index));
    std::string line = m_link.readAnswer(m_link.timeouts().answerMs);
    if (line.empty()) return -1;
    m_link.drainAnswers();
    if (line[0] == ';') {
        LineReader in(std::string_view(line).substr(1));
        double t = 0;
        return in.readDouble(t) ? t : -1;
    }
    if (line.compare(0, 4, "555 ") == 0) {
        LineReader in(line);
        std::int64_t code = 0;
        if (!in.readInt(code) || code != 555) return -1;
        in.ignore(100, 'C');
        if (!in.good()) return -1;
        std::int64_t field = 0;
        double t = 0;
        if (!in.readInt(field) || !in.readDouble(t)) return -1;
        return t;
    }
    return -1;
}

int KvfDataMemoryReader::findFirstRecordAfter(double time) {
    const int last = getLastRecordIndex();
    if (last < 0) return -1;
    // The records are stored in time order: the first one later than `time` lies in [lo, hi],
    // where hi = last + 1 stands for none.
    int lo = 0, hi = last + 1;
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
    m_link.sendCommand("300 " + std::to_string(count) + " " + std::to_string(first));
    bool done = false, failed = false;
    int stall = 3;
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
        if (isDataLine(line)) {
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
        } else if (done && line.compare(0, 4, "301 ") == 0) {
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
        if (!ImportTransferFlag::isSet()) break;
        if (block >= last - next) block = last - next + 1;
        const int slot = m_image.recordCount();
        if (fillDataSet(next, block, slot, records)) {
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
    if (r.datetime == m_lineTimes.last) {
        m_lineTimes.step += kTenthOfSecond;
        r.datetime += m_lineTimes.step;
    } else {
        m_lineTimes = LineTimes{r.datetime, 0.0};
    }
    m_image.records.push_back(r);
    return true;
}
