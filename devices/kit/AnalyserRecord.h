#pragma once
// The record text of one analyser measurement, made from the answers of its phases: blocks of
// " C<n>" and their numbers. The F repetitions are averaged without their extremes, the F0, Fm
// and transmission answers become phase records ("C37 ...", "C38 ...", "C39 ..."), and the
// pieces are joined behind the instrument's "555 " line with the result flags as " C36 ".
// Pure functions on texts; numbers are read and written in the C convention.

#include <array>
#include <string>
#include <vector>

namespace mndrecord {

// One piece of the record of the current measurement.
struct ResultPart {
    double time = 0;  // OLE date, local time
    std::string text;
};

// The eight numbers after the first `key` (" C9 "), negated; false when there are fewer.
bool readBlockNegated(const std::string& line, const std::string& key, double* target);

// The F readings of the repeated measurements, averaged without the extreme repetitions.
class FRepetitions {
public:
    // Takes the " C4 " block (and a " C104 " block) of a result line; nothing without " C4 ".
    void collect(const std::string& line);
    // The line with " C4 " and " C104 " replaced by the means of the repetitions, leaving out
    // `trimCount` (0 to 2) repetitions at each end by their sums. Always forgets the repetitions.
    // A block with fewer than eight numbers loses the rest of the line, or with `keepRest` only
    // its own numbers.
    std::string medium(const std::string& line, int trimCount, bool keepRest = false);
    std::size_t count() const { return m_repetitions.size(); }

private:
    struct Repetition {
        std::array<double, 16> values{};
        double sum = 0;
    };
    std::vector<Repetition> m_repetitions;
};

// The record of phase `k` (7 F0, 8 Fm, 9 transmission): "C3k" and the C1 values of the line,
// then the line's " Ck" block (and on a Nequira its " C10k" block); empty without them.
std::string composePhaseRecord(unsigned k, const std::string& line, bool nequira);

// The record: the first part that begins with "555 ", every other part in order after a blank,
// and " C36 " with the flags.
std::string joinRecord(const std::vector<ResultPart>& parts, int flags);

}  // namespace mndrecord
