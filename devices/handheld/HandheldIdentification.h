#pragma once
// The identification of a handheld on the link, one step per poll: the hello ("000"/"001",
// asked once more after 1.6 s), the device-type word (parameter 476) that tells the family, and
// the serial number (parameter 9) that names the unit. An instrument of another family is
// reported as an unknown device with its unit code and the port; the link tries again 3 s later.
// Each step sends at most one line and waits at most 100 ms for its answer.

#include <cstdint>
#include <functional>
#include <string>

#include "devices/handheld/HandheldCommands.h"
#include "devices/frame/DeviceIdentification.h"
#include "services/Timer.h"

class DeviceLink;

class HandheldIdentification : public DeviceIdentification {
public:
    enum Step : int {
        Idle = 0,
        Hello = 1,
        HelloAnswer = 2,
        HelloRetry = 3,
        TypeQuery = 4,
        TypeAnswer = 5,
        SerialQuery = 6,
        SerialAnswer = 7,
    };
    static constexpr std::uint32_t kAnswerWindowMs = 100;

    // `identified` gets the serial number of an instrument of the family.
    HandheldIdentification(DeviceLink& link, const hhcmd::Family& family, TickSource tick,
                           std::function<void(std::uint32_t serial)> identified);

    void step() override;
    void restart() override { m_step = Idle; }
    int currentStep() const { return m_step; }
    // The unit code the device-type word named ("" before).
    const std::string& foundType() const { return m_foundType; }

private:
    void countDown();
    // One answer window for the prefixes; the matching line, "" when none came.
    std::string awaitAnswer(const std::function<bool(const std::string&)>& accept);
    // No answer in time: back to the start, the link searching.
    void endOfWait();

    DeviceLink& m_link;
    const hhcmd::Family& m_family;
    TickSource m_tick;
    std::function<void(std::uint32_t)> m_identified;
    int m_step = Idle;
    int m_countdown = 0;
    std::uint32_t m_clockMark = 0;
    std::string m_foundType;
};
