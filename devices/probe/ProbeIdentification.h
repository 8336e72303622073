#pragma once
// The identification of the instrument on the probe panel's link, one step per poll, as the
// kit's table of rows: the hello ("000"/"001"), the capabilities (parameters 704 and 476) that
// tell the family, the firmware level (parameter 6), the list of parameter sets (from level 265
// on) and the serial number (parameter 9). An instrument of another family is reported as an
// unknown device.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/InstrumentIdentification.h"

class ProbeIdentification : public InstrumentIdentification {
public:
    // `identified` gets the serial number of a probe.
    ProbeIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned serial)> identified);

    bool isDeleteFilesSupported() const { return m_deleteFilesSupported; }
    std::uint32_t getParam704() const { return m_param704; }
    const std::vector<std::string>& parameterSetNames() const { return m_parameterSetNames; }
    std::vector<std::string>& parameterSetNames() { return m_parameterSetNames; }

private:
    // The answers: the family of the capabilities, the firmware level, the serial number.
    DialogueNext capabilities(const std::string& line);
    DialogueNext firmwareLevel(const std::string& line);
    DialogueNext serial(const std::string& line);

    std::function<void(unsigned)> m_identified;
    std::uint32_t m_param704 = 0;
    bool m_deleteFilesSupported = false;
    std::vector<std::string> m_parameterSetNames;
};
