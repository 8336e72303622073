#pragma once
// The identification of a laboratory analyser on the control's link, one step per poll, as the
// kit's table of rows: the hello ("000"/"001"), the variant (parameter 704) and family flags
// (476), the F0 brightness (477), the names of the parameter sets ("312"), and the serial
// number (9). An instrument of another family is reported as an unknown device with its unit
// type and port.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/kit/InstrumentIdentification.h"

class AnalyserIdentification : public InstrumentIdentification {
public:
    // `identified` gets the serial number once a Mendalor or Nequira answered everything.
    AnalyserIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned serial)> identified);

    // Back to the rest, without the pause after a foreign instrument.
    void restart() override {
        InstrumentIdentification::restart();
        m_table.setCountdown(0);
    }

    std::uint32_t deviceType() const { return m_deviceType; }
    std::uint32_t deviceVariant() const { return m_deviceVariant; }
    double f0Brightness() const { return m_f0Brightness; }
    const std::vector<std::string>& parameterSetNames() const { return m_parameterSetNames; }

private:
    // The answers: the variant, the family flags, the F0 brightness, the serial number.
    DialogueNext variant(const std::string& line);
    DialogueNext flags(const std::string& line);
    DialogueNext brightness(const std::string& line);
    DialogueNext serial(const std::string& line);

    std::function<void(unsigned)> m_identified;
    bool m_deviceTypeKnown = false;
    std::uint32_t m_deviceType = 0;
    std::uint32_t m_deviceVariant = 0;
    double m_f0Brightness = -1.0;
    std::vector<std::string> m_parameterSetNames;
};
