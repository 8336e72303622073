#pragma once
// The identification of a handheld on the link, one step per poll, as the kit's table of rows:
// the hello ("000"/"001", asked once more after 1.6 s), the device-type word (parameter 476)
// that tells the family, and the serial number (parameter 9) that names the unit. An instrument
// of another family is reported as an unknown device with its unit code and the port; the link
// tries again 3 s later. Each step waits at most 100 ms for its answer; a question follows its
// answer in the same step.

#include <cstdint>
#include <functional>
#include <string>

#include "devices/handheld/HandheldCommands.h"
#include "devices/kit/InstrumentIdentification.h"

class HandheldIdentification : public InstrumentIdentification {
public:
    static constexpr std::uint32_t kAnswerWindowMs = 100;

    // `identified` gets the serial number of an instrument of the family.
    HandheldIdentification(DeviceLink& link, const hhcmd::Family& family, TickSource tick,
                           std::function<void(std::uint32_t serial)> identified);

private:
    // The answers: the unit code of the device type, the serial number.
    DialogueNext deviceType(const std::string& line);
    DialogueNext serial(const std::string& line);
    // No answer in time: back to the rest, the link searching.
    DialogueNext searchAgain();

    const hhcmd::Family& m_family;
    std::function<void(std::uint32_t)> m_identified;
};
