#pragma once
// The logic of the shell's small modeless windows, without widgets.

#include <string>

// The countdown of the automatic start: ten seconds, then the measurement starts once.
class CAutostartCountdown {
public:
    static constexpr unsigned kSeconds = 10;

    // One tick of the one-second timer; true on the tick that is to start the measurement
    // (the one that finds one second left). Ticks after the end do nothing.
    bool tick();
    // "Cancel autostart": nothing starts any more.
    void cancel() { m_remaining = 0; }
    unsigned remaining() const { return m_remaining; }
    // "Start measurement in <n> seconds."
    std::string text() const;

private:
    unsigned m_remaining = kSeconds;
};

// The entries of the alarm log window: time stamp, text and detail, separated by an empty
// line; "BLUE" in front of a text asks for blue.
class CAlerterLog {
public:
    enum Colour { Black, Blue, Red };
    struct Entry {
        std::string text;  // with the separator in front when it is not the first
        Colour colour = Red;
    };

    // With a title the entries are black, else blue ("BLUE" texts and those beginning
    // with "End") or red.
    explicit CAlerterLog(bool titled) : m_titled(titled) {}
    // `oleTime` 0 or less takes the current local time.
    Entry add(const std::string& text, const std::string* detail, double oleTime);
    // The log was emptied: the next entry is the first again.
    void acknowledge() { m_first = true; }

private:
    bool m_titled;
    bool m_first = true;
};

// Puts `value` in place of the first "%u" or "%s" of a text of the string tables.
std::string fillPlaceholder(const std::string& text, const std::string& value);
