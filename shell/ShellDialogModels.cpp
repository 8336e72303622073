/*
 * Works out what the countdown and alarm log windows show: the countdown line, and each log entry
 * as finished text with a colour. The countdown and the log each keep their own small state,
 * changed by every tick or entry.
 */
#include "shell/ShellDialogModels.h"

#include <ctime>

#include "services/NLSHelper.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"

std::string fillPlaceholder(const std::string& text, const std::string& value) {
    for (std::size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1)) {
        if (text[at + 1] == 'u' || text[at + 1] == 's') return text.substr(0, at) + value + text.substr(at + 2);
    }
    return text;
}

bool CAutostartCountdown::tick() {
    // Tested before the decrement, so ten seconds give true on the tenth tick, and a cancelled
    // countdown at 0 never does.
    bool due = m_remaining == 1;
    if (m_remaining != 0) --m_remaining;
    return due;
}

std::string CAutostartCountdown::text() const {
    return fillPlaceholder(shellText(ids::StrAutostartCountdown), std::to_string(m_remaining));
}

CAlerterLog::Entry CAlerterLog::add(const std::string& text, const std::string* detail, double oleTime) {
    double when = oleTime;
    if (when <= 0.0) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // Day number in local time: 25569 is 1970-01-01, so 86400 local seconds give 25570.0.
        when = static_cast<double>(now + local.tm_gmtoff) / 86400.0 + 25569.0;
    }
    std::string stamp = formatOleDate(when, "%x %X");
    std::string message = text;
    bool blue = message.rfind("BLUE", 0) == 0;
    if (blue) message.erase(0, 4);
    Entry entry;
    entry.text = stamp + "\r\n" + message;
    if (detail && !detail->empty()) entry.text += ": " + *detail;
    if (!m_first) entry.text = "\r\n\r\n" + entry.text;
    m_first = false;
    if (m_titled) {
        entry.colour = Black;
    } else {
        // Looks at the unstripped text, so "End" counts only at its very start.
        entry.colour = (blue || text.rfind("End", 0) == 0) ? Blue : Red;
    }
    return entry;
}
