#pragma once
// The damaged lines of a measurement whose repeats the probe owes. A sound line that repeats one
// settles it; one whose repeat will not come any more is handed back as received, for the
// recorder to keep it marked as damaged. A false "not repeated" only keeps a spare copy, a
// false "repeated" would lose a line: a sound line repeats a damaged one only when the damaged
// line's time (C1), where it can be read, is the same and their texts are alike but for the few
// bytes a line loses or gets on the way (linecodec::isRepeatOf).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ProbeRepeats {
public:
    // While the measurement goes on, a damaged line's repeat counts as not coming once this many
    // sound lines have come after it and this long has passed since it came: the probe answers
    // the request at once, but lines it had sent before it took the request come first.
    static constexpr unsigned kLinesAfter = 10;
    static constexpr std::uint32_t kWaitMs = 10000;

    // A damaged line as received (checksum field included) came at `tick`.
    void damaged(std::string received, std::uint32_t tick);
    // A sound line came: the oldest damaged line it repeats is settled.
    void sound(const std::string& line);
    bool owed() const { return !m_owed.empty(); }
    // The damaged lines whose repeat cannot come any more while the measurement goes on (see
    // kLinesAfter), taken out.
    [[nodiscard]] std::vector<std::string> overdue(std::uint32_t now);
    // Every damaged line still owed, taken out.
    [[nodiscard]] std::vector<std::string> takeAll();

    // Whether the sound line (as delivered, without a checksum field) repeats the damaged line
    // as received.
    static bool repeats(const std::string& line, const std::string& damaged);
    // The probe's time field of a line ("C1 <days>"), when it can be read.
    static std::optional<double> lineTime(const std::string& line);

private:
    struct Owed {
        std::string received;
        std::uint32_t tick = 0;
        unsigned linesAfter = 0;
    };
    std::vector<Owed> m_owed;
};
