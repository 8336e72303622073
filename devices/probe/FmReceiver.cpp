/*
 * Rebuilds a binary record block from numbered Base64 lines, and searches sample series for their
 * largest fitted values. For a block, startReceive() works out how many lines to expect, addLine()
 * decodes them in order, and takeData() ends decoding and cuts out the records hit by bad lines.
 * Zero filler keeps later bytes at their right offsets until then, while m_spoiled remembers which
 * records to drop. The search is separate and keeps no state: it averages each window per channel,
 * fits the means and keeps the maxima.
 */
#include "devices/probe/FmReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "calc/FitEngine.h"
#include "comm/Base64.h"

namespace {
// Four Base64 characters carry three bytes, so 72 characters give 54.
constexpr unsigned kLineBytes = 54;
constexpr unsigned kLineChars = 72;
constexpr std::size_t kTextStart = 9;  // "557 NNNN "
// 'A' is the Base64 digit for zero, so one filler line decodes to 54 zero bytes.
const std::string kFiller(kLineChars, 'A');
}  // namespace

CFMReceiver::CFMReceiver() = default;
CFMReceiver::~CFMReceiver() = default;

void CFMReceiver::startReceive(const std::string& answer, unsigned recordSize) {
    m_recordSize = recordSize;
    if (!m_decoder) m_decoder = std::make_unique<CBase64>();
    m_decoder->initDecode(nullptr, 0);
    unsigned records = 0;
    m_headerValue = 0.0;
    if (const auto at = answer.find(" C8 "); at != std::string::npos) {
        unsigned n = 0;
        double h = 0.0;
        // Both numbers must be readable; otherwise the block counts as having no records and no
        // lines are expected.
        if (std::sscanf(answer.c_str() + at + 4, "%u %lf", &n, &h) == 2) {
            records = n;
            m_headerValue = h;
        }
    }
    m_totalBytes = records * recordSize;
    // Rounded up to whole groups of four characters. 100 records of 20 bytes are 2000 bytes, thus
    // 667 groups or 2668 characters: 37 full lines and a last one of 4, so 38 lines are expected.
    const unsigned chars = ((m_totalBytes + 2) / 3) * 4;
    m_fullLines = chars / kLineChars;
    m_lastLineLength = chars % kLineChars;
    m_linesReceived = 0;
    m_linesExpected = m_fullLines + (m_lastLineLength != 0 ? 1 : 0);
    m_spoiled.clear();
}

void CFMReceiver::markLineMissing(unsigned line) {
    if (m_recordSize == 0) return;
    const unsigned b = line * kLineBytes;
    for (unsigned r = b / m_recordSize; r <= (b + kLineBytes - 1) / m_recordSize; ++r) m_spoiled.push_back(r);
}

void CFMReceiver::addLine(const std::string& line) {
    if (!m_decoder) return;
    unsigned code = 0, number = 0;
    if (std::sscanf(line.c_str(), "%u %u ", &code, &number) != 2 || code != 557) return;
    while (m_linesReceived < number && m_linesReceived < m_linesExpected) {
        (void)m_decoder->decode(kFiller.c_str());
        markLineMissing(m_linesReceived);
        ++m_linesReceived;
    }
    if (m_linesReceived < m_fullLines) {
        // A full line has exactly 81 characters; any other length means damage, and filler takes
        // its place.
        if (line.size() == kTextStart + kLineChars) {
            (void)m_decoder->decode(line.c_str() + kTextStart);
        } else {
            (void)m_decoder->decode(kFiller.c_str());
            markLineMissing(m_linesReceived);
        }
    } else if (line.size() == m_lastLineLength + kTextStart) {
        (void)m_decoder->decode(line.c_str() + kTextStart);
    } else {
        // No filler is needed here, as no expected line follows whose offset must be kept.
        markLineMissing(m_linesReceived);
    }
    ++m_linesReceived;
}

std::vector<unsigned char> CFMReceiver::takeData() {
    if (!m_decoder) return {};
    (void)m_decoder->endDecode();
    std::size_t n = m_decoder->getDecodedSize();
    if (n == 0) return {};
    std::vector<unsigned char> data(m_decoder->getDecodedData(), m_decoder->getDecodedData() + n);
    std::sort(m_spoiled.begin(), m_spoiled.end());
    // Neighbouring bad lines can mark the same record twice; without this, the second removal
    // would take out an intact one.
    m_spoiled.erase(std::unique(m_spoiled.begin(), m_spoiled.end()), m_spoiled.end());
    // Goes from the back so that the offsets of the records still to be removed stay valid.
    for (auto it = m_spoiled.rbegin(); it != m_spoiled.rend(); ++it) {
        const std::size_t d = static_cast<std::size_t>(*it) * m_recordSize;
        if (d >= n) continue;
        // A spoiled record that is cut off at the end is dropped by shortening the data, as
        // nothing lies behind it to move up.
        if (d + m_recordSize > n) {
            n = d;
        } else {
            std::memmove(data.data() + d, data.data() + d + m_recordSize, n - d - m_recordSize);
            n -= m_recordSize;
        }
    }
    m_spoiled.clear();
    data.resize(n);
    return data;
}

bool CFmDataMax::calculate(FmDataMaxParams* p) {
    if (!p || !p->results) return false;
    const int resultCount = std::clamp(p->resultCount, 0, kMaxResults);
    const int channels = std::clamp(p->channelCount, 0, kMaxChannels);
    // Cleared before the remaining checks, so a call refused by them leaves zeros and not old
    // results.
    std::fill(p->results, p->results + resultCount, 0.0);
    if (!p->fit || !p->data || p->rate == 0.0f || p->windowSpacing == 0.0f) return false;
    // 1000 samples at rate 100 and spacing 5 give 20 windows, 50 samples apart. A window time of 4
    // then makes each window 40 samples long, and a trim of 25 percent makes 10 passes.
    const int windows = static_cast<int>(std::trunc(p->sampleCount * 10.0 / (p->rate * p->windowSpacing)));
    if (windows <= 0) return false;
    const int step = p->sampleCount / windows;
    const int window = std::min(static_cast<int>(std::trunc(p->windowTime * p->rate / 10.0)), kMaxWindow);
    const int trim = static_cast<int>(std::trunc(p->trimPercent / 100.0 * window));
    double buffer[kMaxWindow];
    double means[kMaxChannels + 1] = {};
    double fitted[kMaxResults] = {};
    for (int w = 1; w <= windows; ++w) {
        // Windows are centred on multiples of step and shortened at the edges: in the example
        // above, the last one starts at 980 and keeps 20 of its 40 samples.
        int start = w * step - window / 2;
        int length = window;
        if (start < 0) {
            length = window + start;
            start = 0;
        }
        if (start + window > p->sampleCount) length = p->sampleCount - start;
        length = std::clamp(length, 0, kMaxWindow);
        for (int c = 0; c < channels; ++c) {
            int n = length;
            // The row stride is the caller's channelCount, not the clamped one, so rows with more
            // than 16 channels are still read at the right places.
            for (int i = 0; i < n; ++i) buffer[i] = p->data[static_cast<std::size_t>(start + i) * p->channelCount + c];
            if (trim < n) {
                for (int t = 0; t < trim; ++t) {
                    int hi = 0, lo = 0;
                    for (int i = 1; i < n; ++i) {
                        if (buffer[i] > buffer[hi]) hi = i;
                        else if (buffer[i] < buffer[lo]) lo = i;
                    }
                    std::memmove(buffer + hi, buffer + hi + 1, sizeof(double) * static_cast<std::size_t>(n - hi - 1));
                    --n;
                    // Removing the highest value moved everything behind it down by one, so a
                    // lowest value found at 5 now sits at 4.
                    if (hi < lo && lo > 0) --lo;
                    if (n > 0 && lo < n) {
                        std::memmove(buffer + lo, buffer + lo + 1, sizeof(double) * static_cast<std::size_t>(n - lo - 1));
                        --n;
                    }
                }
            }
            double sum = 0;
            if (n <= 1) {
                sum = n == 1 ? buffer[0] : 0.0;
            } else {
                for (int i = 0; i < n; ++i) sum += buffer[i];
            }
            means[c] = sum / (n <= 1 ? 1 : n);
            // The first window sets the maximum whatever its sign, so channels with only negative
            // means come out right.
            if (p->channelMax && (w == 1 || means[c] > p->channelMax[c])) p->channelMax[c] = means[c];
        }
        // A window that cannot be fitted ends the search; results then hold the maxima of the
        // windows before it.
        if (!fitSetMeasurement(*p->fit, means, channels) || !fitSolve(*p->fit, 3, 1)) return false;
        (void)fitGetResults(*p->fit, fitted, resultCount);
        for (int r = 0; r < resultCount; ++r)
            if (w == 1 || fitted[r] > p->results[r]) p->results[r] = fitted[r];
    }
    return true;
}
