/*
 * Holds the start dialog's countdown and fish-count parsing, and turns progress calls into a bar,
 * a marker and a status text. The countdown reports its end once and then stays at 0 until
 * touched; progress changes are passed on through a callback.
 */
#include "fishtank/JXDialogModels.h"

#include <algorithm>
#include <charconv>

bool JXStartMeasurementModel::tick() {
    if (m_countdown <= 0) return false;
    if (--m_countdown != 0) return false;
    m_fishCount = m_initial;
    m_newFish = false;
    return true;
}

bool JXStartMeasurementModel::setFishCountText(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    if (first == std::string::npos) return false;
    unsigned value = 0;
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The number must fill the trimmed text: "12a", "-3" or an overflowing value leaves the count
    // as it was.
    if (ec != std::errc() || ptr != end) return false;
    m_fishCount = value;
    return true;
}

void JXProgressModel::setPos(int pos) {
    m_bar = std::clamp(pos, 0, 100);
    if (m_changed) m_changed();
}

void JXProgressModel::setText(const std::string& text) {
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos) {
        m_status = text;
    } else {
        int n = 0;
        const char* begin = text.data();
        if (begin[0] == '+') ++begin;
        const auto [ptr, ec] = std::from_chars(begin, text.data() + bar, n);
        // "35|Run" gives marker 35 and status "Run"; "250|Run" gives marker 100. An unreadable
        // number keeps the old marker while the text still changes.
        if (ec == std::errc() && ptr != begin) m_marker = std::min(n, 100);
        m_status = text.substr(bar + 1);
    }
    if (m_changed) m_changed();
}
