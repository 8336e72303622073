#pragma once
// The identification of an online analyser on the control's link, one step per poll, as the
// kit's table of rows: the ping ("000"/"001"), the variant (704), the parameter sets (312), the
// active set's name (1011), the family and features (476), the F0 brightness (477) and the
// serial number (9), which names the unit; each question follows its answer in the same step.
// An instrument of another family is reported with its unit type. While the unit is connected,
// every second poll pings it; a ping not answered by the next poll is sent once more at once,
// and two seconds without an answer mark the unit as searched for again. An answer to that
// repeat starts a new identification from the variant on (the unit stays connected until its
// family is asked).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/InstrumentIdentification.h"

struct OnlineIdentity {
    std::uint32_t features = 0;  // parameter 476
    std::uint32_t variant = 0;   // parameter 704
    bool featuresKnown = false;
    double f0Brightness = -1.0;
    std::string activeSetName;  // parameter 1011
    std::vector<std::string> parameterSetNames;
};

class OnlineIdentification : public InstrumentIdentification {
public:
    static constexpr std::uint32_t kSilenceMs = 2000;

    // `identified` runs once the unit is named (unit type and name are on the link).
    OnlineIdentification(DeviceLink& link, TickSource tick, std::function<void()> identified);

    // The ping of a connected unit, or the step of its new identification.
    void connectedStep();
    // Another user has the line: the ping waits and the silence starts afresh; a new
    // identification in hand is dropped.
    void hold();
    // Gets every line other than the ping's answer that the ping of a connected unit reads (a
    // cleaning unit's late answer after a stop).
    void setOtherLines(std::function<void(const std::string&)> take) { m_otherLines = std::move(take); }

    const OnlineIdentity& identity() const { return m_identity; }
    OnlineIdentity& identity() { return m_identity; }

private:
    // The answers: the family and features, the serial number that names the unit.
    DialogueNext features(const std::string& line);
    DialogueNext named(const std::string& line);

    TickSource m_tick;
    std::function<void()> m_identified;
    OnlineIdentity m_identity;
    // The ping of a connected unit: due in the next poll, sent, or sent again (once).
    enum PingState { PingDue, PingSent, PingRepeated };
    PingState m_ping = PingDue;
    // An answered repeat started a new identification, stepped here while the unit is connected.
    bool m_identifyingAgain = false;
    std::uint32_t m_lastAnswer = 0;
    std::function<void(const std::string&)> m_otherLines;
};
