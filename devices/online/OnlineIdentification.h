#pragma once
// The identification of an online analyser on the control's link, one step per poll: the ping
// ("000"/"001"), the variant (704), the parameter sets (312), the active set's name (1011),
// the family and features (476), the F0 brightness (477) and the serial number (9), which
// names the unit. An instrument of another family is reported with its unit type. While the
// unit is connected, every second poll pings it; a ping not answered by the next poll is sent
// once more at once, and two seconds without an answer mark the unit as searched for again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/frame/DeviceIdentification.h"
#include "services/Timer.h"

class DeviceLink;

struct OnlineIdentity {
    std::uint32_t features = 0;  // parameter 476
    std::uint32_t variant = 0;   // parameter 704
    bool featuresKnown = false;
    double f0Brightness = -1.0;
    std::string activeSetName;  // parameter 1011
    std::vector<std::string> parameterSetNames;
};

class OnlineIdentification : public DeviceIdentification {
public:
    static constexpr std::uint32_t kSilenceMs = 2000;

    // `identified` runs once the unit is named (unit type and name are on the link).
    OnlineIdentification(DeviceLink& link, TickSource tick, std::function<void()> identified);

    void step() override;
    void restart() override { m_step = Start; }
    // The ping of a connected unit.
    void connectedStep();
    // Another user has the line: the ping waits and the silence starts afresh.
    void hold();
    // Gets every line other than the ping's answer that the ping of a connected unit reads (a
    // cleaning unit's late answer after a stop).
    void setOtherLines(std::function<void(const std::string&)> take) { m_otherLines = std::move(take); }

    const OnlineIdentity& identity() const { return m_identity; }
    OnlineIdentity& identity() { return m_identity; }

private:
    enum Step { Start, Ping, PingAnswer, VariantAnswer, SetListAnswer, SetNameAnswer, FeaturesAnswer,
                BrightnessAnswer, SerialAnswer };
    void countDown();
    // Sends the command and waits up to `ticks` polls for its answer in the next step.
    void ask(const std::string& command, int ticks, Step next);
    void foreign(const std::string& unitType);

    DeviceLink& m_link;
    TickSource m_tick;
    std::function<void()> m_identified;
    OnlineIdentity m_identity;
    Step m_step = Start;
    int m_countdown = 0;
    bool m_pingRepeated = false;
    std::uint32_t m_clockMark = 0;
    // The ping of a connected unit: due in the next poll, sent, or sent again (once).
    enum PingState { PingDue, PingSent, PingRepeated };
    PingState m_ping = PingDue;
    std::uint32_t m_lastAnswer = 0;
    std::function<void(const std::string&)> m_otherLines;
};
