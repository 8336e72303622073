/*
 * Writes the analyser's command lines and takes its answers apart, without I/O and without state
 * outside the F readings. Answers are matched by their leading code or by a group tag such as " C4
 * ", and their numbers are read through the kit's field reader; a line that does not fit gives an
 * empty optional, an empty string or false rather than an exception. For one F phase the readings
 * are added first, then averaged into one answer line, which empties the collection. The lines of
 * a measurement are at last joined to one data line that ends with the measurement flags.
 */
#include "tox/process/VqCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <numeric>
#include <sstream>

#include "DBCommon/SaturatingCast.h"
#include "devices/kit/InstrumentCommands.h"

namespace vqcmd {
namespace {

// Searching backwards from position 0 can match at the very start only, so the rest of a long line
// is not scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string session(bool on) { return on ? "500 1" : "500 0"; }

std::string readParameter(unsigned n) { return "134 " + std::to_string(n); }
std::string writeParameter(unsigned n, const std::string& value) { return "134 " + std::to_string(n) + " " + value; }

std::optional<std::string> parameterAnswer(const std::string& line, unsigned n) {
    // The blank after the number belongs to the head, so "135 13 40" is not taken for an answer to
    // parameter 1.
    const std::string head = "135 " + std::to_string(n) + " ";
    if (!startsWith(line, head)) return std::nullopt;
    std::string value = line.substr(head.size());
    const auto end = value.find_last_not_of(" \r\n\t");
    // An answer with nothing but blanks after the head gives an empty text, which differs from no
    // answer at all.
    value = end == std::string::npos ? std::string() : value.substr(0, end + 1);
    return value;
}

std::optional<std::uint32_t> unsignedParameterAnswer(const std::string& line, unsigned n) {
    const auto text = parameterAnswer(line, n);
    if (!text) return std::nullopt;
    const auto values = instrcmd::fieldNumbers<unsigned long long>(*text, 1);
    // Values above 32 bits are refused before the cast could cut them: 4294967295 is the largest
    // one taken. The sign is looked for in the text itself, because the number is read as an
    // unsigned type.
    if (values.empty() || values[0] > 0xFFFFFFFFull || (!text->empty() && (*text)[0] == '-')) return std::nullopt;
    return static_cast<std::uint32_t>(values[0]);
}

std::string analyserName(unsigned serial) { return instrcmd::unitName("MND", serial); }
std::string veqtalUnitName(unsigned serial) { return instrcmd::unitName("VQ", serial); }

std::string veqtalNameOfAnalyser(const std::string& analyser) {
    if (!startsWith(analyser, "MND")) return {};
    return "VQ" + analyser.substr(3);
}

// A name without "VQ-" passes through unchanged, so "MND-03-07" is accepted as it stands, while
// "unknown" comes back as "unknown" with `ok` false.
std::string analyserNameOfVeqtal(const std::string& veqtal, bool* ok) {
    std::string name = veqtal;
    if (startsWith(name, "VQ-")) name = "MND-" + name.substr(3);
    if (ok) *ok = startsWith(name, "MND-");
    return name;
}

int tenths(double seconds) { return instrcmd::tenths(seconds, instrcmd::Tenths::Nearest); }

// At the lower edges the mean still has a middle: 4 readings lose one at each end and keep 2, 8
// readings lose two at each end and keep 4.
int trimClassOf(int fCount) { return fCount <= 3 ? 0 : (fCount <= 7 ? 1 : 2); }

std::optional<bool> ledOverdriven(const std::string& line, int firmwareVersion) {
    const auto values = instrcmd::fieldNumbers<int>(line, 10);
    // Ten numbers are needed: the code 135, the parameter 13 and the eight drive values, which
    // therefore begin at index 2.
    if (values.size() != 10 || values[0] != 135 || values[1] != 13) return std::nullopt;
    const int limit = firmwareVersion < 190 ? 199 : 254;
    // The LEDs count from 0. For "135 13 40 44 120 131 118 60 125 127" the values compared are
    // 120, 131, 118, 125 and 127, all below either limit, so the answer is false.
    for (int led : {2, 3, 4, 6, 7})
        if (values[2 + led] >= limit) return true;
    return false;
}

namespace {
// The general notation with `digits` significant digits and "." as decimal point.
std::string classicText(double value, int digits) {
    std::ostringstream out;
    // Without the classic locale a global locale with a decimal comma or digit grouping would
    // change the text sent to the analyser and stored in the data line.
    out.imbue(std::locale::classic());
    out.precision(digits);
    out << value;
    return out.str();
}
}  // namespace

std::string brightnessText(double value) { return classicText(value, 6); }
std::string numberText(double value) { return classicText(value, 15); }
// For a double this is 17 digits, so 0.1 becomes 0.10000000000000001, where numberText gives 0.1.
std::string exactNumberText(double value) { return classicText(value, std::numeric_limits<double>::max_digits10); }

std::optional<std::vector<double>> readGroup(const std::string& line, const std::string& tag) {
    // An empty tag would be found at position 0 and take the first numbers of the line for a
    // group.
    if (tag.empty()) return std::nullopt;
    const auto at = line.find(tag);
    if (at == std::string::npos) return std::nullopt;
    auto values = instrcmd::fieldNumbers<double>(std::string_view(line).substr(at + tag.size()), 8);
    if (values.size() != 8) return std::nullopt;
    return values;
}

bool readNegatedGroup(const std::string& line, const std::string& tag, double* values) {
    if (line.empty() || !values) return false;
    const auto group = readGroup(line, tag);
    // On a failure the caller's eight values stay as they were.
    if (!group) return false;
    for (int i = 0; i < 8; ++i) values[i] = -(*group)[static_cast<std::size_t>(i)];
    return true;
}

// Example with d = 2: "555 C1 45000.5 C4 1 C2 7 8" gives "C32 45000.5 C2 7 8". The C1 part ends
// before the next " C", and the group keeps the blank in front of its tag.
std::string buildC3Group(unsigned d, const std::string& line) {
    if (d >= 10) return {};
    const auto c1 = line.find(" C1 ");
    if (c1 == std::string::npos) return {};
    const auto from = c1 + 3;  // the blank after "C1"
    const auto next = line.find(" C", from);
    std::string group = "C3" + std::to_string(d) + line.substr(from, next == std::string::npos ? std::string::npos
                                                                                                : next - from);
    const std::string tag = " C" + std::to_string(d);
    const auto at = line.find(tag);
    if (at == std::string::npos) return {};
    const std::string piece = line.substr(at);
    // The search starts behind the piece's own " C" and digit, otherwise it would find the group's
    // own tag and end at once.
    const auto end = piece.find(" C", 4);
    group += piece.substr(0, end);
    return group;
}

void FReadings::add(const std::string& line) {
    if (auto group = readGroup(line, " C4 ")) m_groups.push_back(std::move(*group));
}

std::string FReadings::mean(const std::string& line, int trimClass) {
    // Sort the readings by their sums and drop trimClass at each end, as long as at least one
    // reading remains (two readings with class 1 keep both: there is no middle to keep).
    std::vector<std::size_t> order(m_groups.size());
    std::iota(order.begin(), order.end(), 0);
    auto sum = [this](std::size_t i) { return std::accumulate(m_groups[i].begin(), m_groups[i].end(), 0.0); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sum(a) < sum(b); });
    // A negative class counts as 0. The class is then lowered until a reading remains: 4 readings
    // with class 2 drop one at each end and average the middle two.
    std::size_t drop = static_cast<std::size_t>(std::max(0, trimClass));
    while (drop > 0 && order.size() <= 2 * drop) --drop;
    std::vector<double> means(8, 0.0);
    const std::size_t kept = order.size() - 2 * drop;
    for (std::size_t k = drop; k < order.size() - drop; ++k)
        for (std::size_t i = 0; i < 8; ++i) means[i] += m_groups[order[k]][i];
    // Without readings the division by zero is skipped and the means stay 0.
    if (kept > 0)
        for (double& m : means) m /= static_cast<double>(kept);
    // Emptied before the line is looked at, so the next F phase starts afresh even when this line
    // has no C4 group.
    m_groups.clear();

    const auto at = line.find(" C4 ");
    if (at == std::string::npos) return line;
    const std::string prefix = line.substr(0, at + 4);
    std::string rest = line.substr(at + 4);
    // Skip the eight numbers of the old group.
    std::size_t end = 0;
    // What follows the eight old numbers is kept behind the means. If fewer than eight can be
    // read, the end of the group is unknown and the rest of the line is dropped.
    if (instrcmd::fieldNumbers<double>(rest, 8, &end).size() == 8)
        rest = rest.substr(end);
    else
        rest.clear();
    std::string out = prefix;
    for (std::size_t i = 0; i < 8; ++i) out += (i ? " " : "") + numberText(means[i]);
    return out + rest;
}

std::string assembleDataLine(const std::vector<std::string>& lines, int measurementFlags) {
    std::string head;
    std::string tail;
    bool headChosen = false;
    for (const std::string& line : lines) {
        // A second line with "555 " goes to the tail like the others. The lines "C7 1", "555 C1
        // 2", "C9 3" with flags 0 give "555 C1 2 C7 1 C9 3 C36 0".
        if (!headChosen && startsWith(line, "555 ")) {
            head = line;
            headChosen = true;
        } else {
            tail += " " + line;
        }
    }
    return head + tail + " C36 " + std::to_string(measurementFlags);
}

}  // namespace vqcmd
