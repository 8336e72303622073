/*
 * Collects a block of Fm records sent as numbered Base64 lines, and separately finds the highest
 * smoothed values in such samples. startReceive reads the announcement and sizes the block,
 * addLine decodes each line into its place in whatever order it comes, and takeData hands out the
 * records that arrived whole. The state kept per line links these steps, so startReceive has to
 * come first. CFmDataMax keeps no state here: windows lays spans over the samples, and calculate
 * averages each channel in each span, fits the averages and keeps the maxima.
 */
#include "devices/kit/FmReceiver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "DBCommon/Logger.h"
#include "calc/FitEngine.h"
#include "comm/Base64.h"
#include "devices/kit/FmWindowTrim.h"
#include "devices/kit/InstrumentCommands.h"

namespace {
constexpr unsigned kLineChars = 72;
constexpr std::size_t kTextStart = 9;  // after the code, a four-digit line number and a blank
constexpr const char* kReceiver = "CFMReceiver::startReceive";

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// A number of an announcement as the instrument's "%u %lf" reading takes it: blanks and a "+"
// before it; it ends at a blank or at the line's end ("12x" is no number).
template <class Number>
std::from_chars_result readNumber(const char* p, const char* end, Number& value) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first.
    p = skipBlanks(p, end);
    if (p < end && *p == '+') ++p;
    std::from_chars_result r = std::from_chars(p, end, value);
    // std::from_chars stops without an error at the first character it cannot use, so "1,5" would
    // pass as 1. The character after the number decides instead.
    if (r.ec == std::errc() && r.ptr < end && *r.ptr != ' ' && *r.ptr != '\t' && *r.ptr != '\r')
        r.ec = std::errc::invalid_argument;
    return r;
}
}  // namespace

CFMReceiver::CFMReceiver() = default;
CFMReceiver::~CFMReceiver() = default;

void CFMReceiver::startReceive(const std::string& answer, unsigned recordSize) {
    m_recordSize = recordSize;
    if (!m_decoder) m_decoder = std::make_unique<CBase64>();
    std::uint64_t records = 0;
    m_headerValue = 0.0;
    if (const auto at = answer.find(" C8 "); at != std::string::npos) {
        const char* end = answer.data() + answer.size();
        std::uint64_t n = 0;
        double h = 0.0;
        const auto count = readNumber(answer.data() + at + 4, end, n);
        // Nothing after the count, or the next part of the answer: no rate was sent.
        const char* next = count.ec == std::errc() ? skipBlanks(count.ptr, end) : end;
        const bool noRate = next == end || *next == '\r' || *next == 'C';
        // The limit is divided by the record size rather than the count multiplied, since a huge
        // count could overflow the product. A count too large for 64 bits is reported as too many
        // records, not as unreadable.
        if (count.ec == std::errc::result_out_of_range || (count.ec == std::errc() && recordSize != 0 &&
                                                           n > kMaxBlockBytes / recordSize)) {
            ZYN_LOG(LoggerInterface::WARN, kReceiver,
                    "Fm block refused, more records than an instrument can send (at most " +
                        std::to_string(recordSize ? kMaxBlockBytes / recordSize : 0) + "): " + answer);
        } else if (count.ec != std::errc()) {
            ZYN_LOG(LoggerInterface::WARN, kReceiver, "Fm block refused, record count unreadable: " + answer);
        } else if (noRate) {
            ZYN_LOG(LoggerInterface::WARN, kReceiver, "Fm block refused, rate missing: " + answer);
        } else if (readNumber(next, end, h).ec != std::errc() || !std::isfinite(h) || h < kMinRate) {
            ZYN_LOG(LoggerInterface::WARN, kReceiver, "Fm block refused, invalid rate: " + answer);
        } else {
            records = n;
            m_headerValue = h;
        }
    }
    // A refused announcement leaves 0 records: no lines are expected, and addLine drops what still
    // arrives.
    m_totalBytes = static_cast<std::size_t>(records) * recordSize;
    // Base64 turns each started group of 3 bytes into 4 characters. 100 records of 8 bytes are 800
    // bytes and 1068 characters: 14 full lines of 72 and a last one of 60, so 15 lines.
    const std::size_t chars = ((m_totalBytes + 2) / 3) * 4;
    m_fullLines = static_cast<unsigned>(chars / kLineChars);
    m_lastLineLength = static_cast<unsigned>(chars % kLineChars);
    m_linesExpected = m_fullLines + (m_lastLineLength != 0 ? 1 : 0);
    m_block.assign(m_totalBytes, 0);
    m_lines.assign(m_linesExpected, LineState::Missing);
    m_strayLogged = false;
}

// The number must be below m_linesExpected, or the offset would lie behind the block. Line numbers
// count from 0.
bool CFMReceiver::placeLine(unsigned number, const char* text, std::size_t length) {
    const bool full = number < m_fullLines;
    if (length != (full ? kLineChars : m_lastLineLength)) return false;
    const std::size_t offset = std::size_t{number} * kLineBytes;
    // A last line of full length may still carry fewer bytes (its text ends in "=").
    const std::size_t bytes = std::min<std::size_t>(kLineBytes, m_totalBytes - offset);
    char chars[kLineChars + 1];
    std::memcpy(chars, text, length);
    chars[length] = '\0';
    // Decoded aside first, so that a damaged repetition cannot overwrite bytes that an earlier
    // good line put into the block.
    unsigned char decoded[kLineBytes];
    m_decoder->initDecode(decoded, static_cast<int>(sizeof decoded));
    if (m_decoder->decode(chars) != 0 || m_decoder->getDecodedSize() != bytes) return false;
    std::memcpy(m_block.data() + offset, decoded, bytes);
    return true;
}

void CFMReceiver::addLine(const std::string& line) {
    if (!m_decoder || !line.starts_with(instrcmd::FmDataLine)) return;
    const char* end = line.data() + line.size();
    unsigned number = 0;
    const auto parsed = std::from_chars(skipBlanks(line.data() + instrcmd::FmDataLine.size(), end), end, number);
    // A line without a number is passed over silently. A number too large for the type goes on to
    // the check below and counts as outside the block.
    if (parsed.ec == std::errc::invalid_argument) return;
    if (parsed.ec != std::errc() || number >= m_linesExpected) {
        // Not a line of this block: nothing to place, nothing to fill.
        if (!m_strayLogged) {
            // One message per block; startReceive allows the next.
            m_strayLogged = true;
            ZYN_LOG(LoggerInterface::WARN, "CFMReceiver::addLine",
                    "Fm data line outside the block of " + std::to_string(m_linesExpected) +
                        " lines dropped: " + line.substr(0, 16));
        }
        return;
    }
    LineState& state = m_lines[number];
    // A good repetition repairs a missing or damaged line, while a bad one does not take back an
    // intact line. A line too short to hold text counts as damaged.
    const bool intact = line.size() >= kTextStart && placeLine(number, line.data() + kTextStart, line.size() - kTextStart);
    if (intact)
        state = LineState::Intact;
    else if (state != LineState::Intact)
        state = LineState::Damaged;
}

std::vector<unsigned char> CFMReceiver::takeData() {
    // A record size of 0 would divide by zero below.
    if (m_recordSize == 0 || m_block.empty()) return {};
    // Every record a missing or damaged line touched goes.
    const std::size_t records = m_totalBytes / m_recordSize;
    std::vector<bool> spoiled(records, false);
    for (unsigned i = 0; i < m_linesExpected; ++i) {
        if (m_lines[i] == LineState::Intact) continue;
        const std::size_t first = std::size_t{i} * kLineBytes;
        const std::size_t last = std::min(first + kLineBytes, m_totalBytes) - 1;
        for (std::size_t r = first / m_recordSize; r <= last / m_recordSize && r < records; ++r) spoiled[r] = true;
    }
    std::vector<unsigned char> data;
    for (std::size_t r = 0; r < records; ++r) {
        if (spoiled[r]) continue;
        const auto from = m_block.begin() + static_cast<std::ptrdiff_t>(r * m_recordSize);
        // The kept records close up, so a position in the result no longer tells which record of
        // the block it was.
        data.insert(data.end(), from, from + m_recordSize);
    }
    // The data is handed out once: a further call returns nothing until startReceive sizes a new
    // block.
    m_block.clear();
    m_lines.assign(m_linesExpected, LineState::Missing);
    return data;
}

double CFmDataMax::integrationMs(double setting) {
    // std::clamp does not bound a value that is not a number, so that case is answered first.
    return std::isnan(setting) ? 0.0 : std::clamp(setting, 0.0, kMaxIntegrationMs);
}

std::vector<FmWindow> CFmDataMax::windows(const FmDataMaxParams& p) {
    if (p.rate == 0.0f || p.windowSpacing == 0.0f) return {};
    // Computed in double and bounded before they become integers: a rate or factor out of
    // range gives no window rather than an undefined conversion.
    const double windowsWanted = std::trunc(p.sampleCount * 10.0 / (p.rate * p.windowSpacing));
    // The negated comparison also turns away negative results and a value that is not a number.
    if (!(windowsWanted >= 1.0)) return {};
    // More windows than samples leave no step between them: every window lies at the same
    // place, and one is enough.
    const bool crowded = windowsWanted > p.sampleCount;
    // 1000 samples at rate 100 with spacing 10 want 10 windows, 100 samples apart. A window time
    // of 5 makes each 50 samples long.
    const int count = crowded ? 1 : static_cast<int>(windowsWanted);
    const int step = crowded ? 0 : p.sampleCount / count;
    const double windowWanted = std::trunc(p.windowTime * p.rate / 10.0);
    const int window = windowWanted >= 1.0 ? static_cast<int>(std::min(windowWanted, double{kMaxWindow})) : 0;
    if (window == 0) {
        ZYN_LOG(LoggerInterface::WARN, "CFmDataMax::calculate", "no Fm maximum: the window holds no sample");
        return {};
    }
    const double trimWanted = std::trunc(p.trimPercent / 100.0 * window);
    const int trim = trimWanted >= 1.0 ? static_cast<int>(std::min(trimWanted, double{kMaxWindow})) : 0;
    std::vector<FmWindow> spans;
    spans.reserve(static_cast<std::size_t>(count));
    for (int w = 1; w <= count; ++w) {
        // Windows are centred on multiples of the step. With step 100 and length 50 the first
        // starts at 75; the tenth starts at 975 and is cut to 25 samples at the end of the block.
        int start = w * step - window / 2;
        int length = window;
        if (start < 0) {
            length = window + start;
            start = 0;
        }
        if (start + window > p.sampleCount) length = p.sampleCount - start;
        length = std::clamp(length, 0, kMaxWindow);
        if (length == 0) continue;  // no sample left for this window
        // A block shorter than the trim leaves at least the middle value of the window.
        spans.push_back({start, length, trim < length ? std::min(trim, (length - 1) / 2) : 0});
    }
    if (spans.empty())
        ZYN_LOG(LoggerInterface::WARN, "CFmDataMax::calculate", "no Fm maximum: no window holds samples");
    return spans;
}

bool CFmDataMax::calculate(FmDataMaxParams* p) {
    if (!p || !p->results) return false;
    const int resultCount = std::clamp(p->resultCount, 0, kMaxResults);
    const int channels = std::clamp(p->channelCount, 0, kMaxChannels);
    // Zeroed before the other checks, so a call that fails there leaves no old results behind.
    std::fill(p->results, p->results + resultCount, 0.0);
    if (!p->fit || !p->data) return false;
    const std::vector<FmWindow> spans = windows(*p);
    if (spans.empty()) return false;
    // The trimmed means channel by channel, one window after the other, then the windows' fits.
    const auto stride = static_cast<std::size_t>(channels);
    // One row per window and one column per channel: filled by column, then read by row as the
    // input of each fit.
    std::vector<double> means(spans.size() * stride);
    FmWindowTrim trimmed;
    for (int c = 0; c < channels; ++c) {
        trimmed.reset(p->data, p->sampleCount, p->channelCount, c);
        for (std::size_t w = 0; w < spans.size(); ++w)
            means[w * stride + static_cast<std::size_t>(c)] = trimmed.mean(spans[w].start, spans[w].length, spans[w].passes);
    }
    double fitted[kMaxResults] = {};
    for (std::size_t w = 0; w < spans.size(); ++w) {
        const double* windowMeans = means.data() + w * stride;
        // The first window sets the maxima without a comparison. Otherwise the zeros written above
        // would hide a maximum below 0.
        const bool first = w == 0;
        for (int c = 0; c < channels && p->channelMax; ++c)
            if (first || windowMeans[c] > p->channelMax[c]) p->channelMax[c] = windowMeans[c];
        // One failed fit ends the calculation, so true means that every window was fitted.
        if (!fitSetMeasurement(*p->fit, windowMeans, channels) || !fitSolve(*p->fit, 3, 1)) return false;
        (void)fitGetResults(*p->fit, fitted, resultCount);
        for (int r = 0; r < resultCount; ++r)
            if (first || fitted[r] > p->results[r]) p->results[r] = fitted[r];
    }
    return true;
}
