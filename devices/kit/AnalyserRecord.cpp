/*
 * Cuts, averages and reassembles record lines, finding a block by its marker such as " C4 " and
 * its end by the numbers read or the next " C". `FRepetitions` holds the only state: `collect`
 * adds at most one repetition per result line, and `medium` consumes them all and writes the
 * trimmed means into the line it is given. `composePhaseRecord` cuts the pieces of one phase out
 * of an answer. Its text starts without a blank, because `joinRecord` puts one before each part it
 * appends.
 */
#include "devices/kit/AnalyserRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "DBCommon/Logger.h"
#include "devices/kit/InstrumentCommands.h"

namespace mndrecord {

namespace {

// Up to `count` numbers from `pos` on (instrcmd::fieldNumbers); the position after the last one
// read.
std::size_t readNumbers(const std::string& text, std::size_t pos, double* out, int count, int& read) {
    // `end` counts from the start of the substring, so `pos` is added back for the caller. `out`
    // needs room for `count` values; those beyond `read` stay untouched.
    std::size_t end = 0;
    const std::vector<double> values =
        instrcmd::fieldNumbers<double>(std::string_view(text).substr(pos), static_cast<std::size_t>(count), &end);
    std::copy(values.begin(), values.end(), out);
    read = static_cast<int>(values.size());
    return pos + end;
}

// `to_chars` ignores the locale, so the decimal separator is a point. With 15 significant digits
// the text fits easily into 64 bytes, which is why the error code is not looked at.
std::string formatNumber(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

// Replaces the eight numbers after the first `key` by `means`. A block that holds fewer drops
// everything after the key, or with `keepRest` only the block itself up to the next " C" part.
std::string replaceBlock(const std::string& text, const std::string& key, const double* means, bool keepRest) {
    const auto at = text.find(key);
    if (at == std::string::npos) return text;
    // The head keeps the key with its closing blank, so the first mean can follow directly.
    const std::string head = text.substr(0, at + key.size());
    double ignored[8];
    int read = 0;
    const std::size_t end = readNumbers(text, at + key.size(), ignored, 8, read);
    std::string tail;
    if (read == 8) {
        tail = text.substr(end);
    } else if (keepRest) {
        // The search starts at the key's own closing blank, which matters for an empty block: in "
        // C4 C9 3" that blank already opens the next part " C9 3". Without a further part the tail
        // stays empty.
        const auto next = text.find(" C", at + key.size() - 1);
        if (next != std::string::npos) tail = text.substr(next);
        ZYN_LOG(LoggerInterface::WARN, "YXOControl::CalcMediumF", "unreadable part replaced by the means: " + text.substr(at));
    } else {
        ZYN_LOG(LoggerInterface::WARN, "MNDMainPropPage::CalcMediumF",
                "rewriting this part and deleting all additional Cx: " + text.substr(at + key.size()));
    }
    std::string out = head;
    for (int i = 0; i < 8; ++i) {
        if (i) out += ' ';
        out += formatNumber(means[i]);
    }
    return out + tail;
}

// The piece of `line` from `from`, cut before the next " C" searched from `searchFrom` on.
std::string pieceFrom(const std::string& line, std::size_t from, std::size_t searchFrom) {
    // `searchFrom` steps over the piece's own " C", which would otherwise end the piece at once.
    const auto next = line.find(" C", from + searchFrom);
    return line.substr(from, next == std::string::npos ? std::string::npos : next - from);
}

}  // namespace

bool readBlockNegated(const std::string& line, const std::string& key, double* target) {
    if (line.empty() || key.empty() || !target) return false;
    const auto at = line.find(key);
    if (at == std::string::npos) return false;
    double v[8];
    int read = 0;
    (void)readNumbers(line, at + key.size(), v, 8, read);
    // A short block still overwrites the first entries of `target`, with their signs unchanged,
    // before false is returned. Without the key `target` is not touched.
    for (int i = 0; i < read; ++i) target[i] = v[i];
    if (read < 8) return false;
    for (int i = 0; i < 8; ++i) target[i] = -v[i];
    return true;
}

void FRepetitions::collect(const std::string& line) {
    const auto at = line.find(" C4 ");
    if (at == std::string::npos) return;
    Repetition r;
    int read = 0;
    (void)readNumbers(line, at + 4, r.values.data(), 8, read);
    // An incomplete " C4 " block is not stored at all, so it can't distort the means or the
    // ranking.
    if (read < 8) return;
    int counted = 8;
    if (const auto at2 = line.find(" C104 "); at2 != std::string::npos) {
        double second[8];
        (void)readNumbers(line, at2 + 6, second, 8, read);
        // Only a complete second block counts. Otherwise the values 8 to 15 stay 0 and the sum
        // covers the first eight alone.
        if (read == 8) {
            for (int i = 0; i < 8; ++i) r.values[static_cast<std::size_t>(8 + i)] = second[i];
            counted = 16;
        }
    }
    // The sum over all counted values is what ranks the repetitions in `medium`; single values are
    // not compared.
    for (int i = 0; i < counted; ++i) r.sum += r.values[static_cast<std::size_t>(i)];
    m_repetitions.push_back(r);
}

std::string FRepetitions::medium(const std::string& line, int trimCount, bool keepRest) {
    const std::size_t n = m_repetitions.size();
    // Flags rather than a count, because the same repetition can be picked twice. With four equal
    // sums both searches return index 0, so a `trimCount` of 1 leaves out one repetition and three
    // remain.
    std::vector<bool> left(n, false);
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    // The lowest/highest and the second lowest/highest by sum; the earlier one of equals first.
    auto extreme = [&](bool lowest, std::size_t skip) {
        std::size_t best = none;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == skip) continue;
            const double s = m_repetitions[i].sum;
            if (best == none || (lowest ? s < m_repetitions[best].sum : s > m_repetitions[best].sum)) best = i;
        }
        return best;
    };
    const std::size_t low = extreme(true, none), high = extreme(false, none);
    // `low` and `high` are valid indices only when there are repetitions, which the test on `n`
    // ensures. Five repetitions with distinct sums keep three here.
    if (trimCount >= 1 && n > 1) {
        left[low] = true;
        left[high] = true;
    }
    if (trimCount >= 2 && n > 2) {
        // Skipping the first extreme makes the same search return the second one. Five repetitions
        // with distinct sums then keep only the middle one.
        const std::size_t low2 = extreme(true, low), high2 = extreme(false, high);
        if (low2 != none) left[low2] = true;
        if (high2 != none) left[high2] = true;
    }
    double means[16] = {};
    int remaining = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (left[i]) continue;
        ++remaining;
        for (int v = 0; v < 16; ++v) means[v] += m_repetitions[i].values[static_cast<std::size_t>(v)];
    }
    // With no repetition left the means become 0 instead of the NaN of a division by zero.
    for (double& m : means) m = remaining ? m / remaining : 0.0;
    m_repetitions.clear();
    // The second call works on the text the first one returned. If a short " C4 " block made that
    // call drop the rest of the line, " C104 " is gone too and the text passes through unchanged.
    std::string text = replaceBlock(line, " C4 ", means, keepRest);
    return replaceBlock(text, " C104 ", means + 8, keepRest);
}

// For `k` = 7 the line "555 C1 10 20 C7 1 2 3 C8 4" gives "C37 10 20 C7 1 2 3". The markers are
// built from a single digit, hence the limit of 10.
std::string composePhaseRecord(unsigned k, const std::string& line, bool nequira) {
    if (k >= 10) return {};
    const std::string digit = std::to_string(k);
    std::string result;
    if (const auto at = line.find(" C1 "); at != std::string::npos) {
        const std::size_t from = at + 3;  // the blank after " C1"
        const auto next = line.find(" C", from);
        result = "C3" + digit + line.substr(from, next == std::string::npos ? std::string::npos : next - from);
    }
    // Empty here means that " C1 " was not found, as any other result begins with "C3".
    if (result.empty()) return result;
    const auto block = line.find(" C" + digit);
    if (block == std::string::npos) return {};
    // The piece brings its own leading blank, so nothing has to be put between the two. The offset
    // 4 is the length of a marker such as " C7 ".
    result += pieceFrom(line, block, 4);
    if (nequira) {
        if (const auto second = line.find(" C10" + digit); second != std::string::npos) result += pieceFrom(line, second, 4);
    }
    return result;
}

// The parts "C37 1" and "555 C4 2" with flags 3 give "555 C4 2 C37 1 C36 3". Only the head moves
// to the front; the others keep the order of the vector, and their `time` is not looked at.
std::string joinRecord(const std::vector<ResultPart>& parts, int flags) {
    std::size_t head = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].text.starts_with(instrcmd::ResultLine)) {
            head = i;
            break;
        }
    }
    std::string record = head < parts.size() ? parts[head].text : std::string();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Skips by index, so a second part that begins like the head is still appended. Without a
        // head `head` equals the size, nothing is skipped and the record starts with a blank.
        if (i == head) continue;
        record += ' ';
        record += parts[i].text;
    }
    return record + " C36 " + std::to_string(flags);
}

}  // namespace mndrecord
