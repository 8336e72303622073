#pragma once
// The identification of a laboratory analyser on the control's link, one step per poll: the
// hello ("000"/"001"), the variant (parameter 704) and family flags (476), the F0 brightness
// (477), the names of the parameter sets ("312"), and the serial number (9). An instrument of
// another family is reported as an unknown device with its unit type and port.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/frame/DeviceIdentification.h"
#include "services/Timer.h"

class DeviceLink;

class AnalyserIdentification : public DeviceIdentification {
public:
    // `identified` gets the serial number once a Mendalor or Nequira answered everything.
    AnalyserIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned serial)> identified);

    void step() override;
    void restart() override {
        m_step = 0;
        m_countdown = 0;
    }

    int currentStep() const { return m_step; }
    bool deviceTypeKnown() const { return m_deviceTypeKnown; }
    std::uint32_t deviceType() const { return m_deviceType; }
    std::uint32_t deviceVariant() const { return m_deviceVariant; }
    double f0Brightness() const { return m_f0Brightness; }
    const std::vector<std::string>& parameterSetNames() const { return m_parameterSetNames; }

private:
    void countDown();
    void reportForeign(const std::string& unitType);

    DeviceLink& m_link;
    TickSource m_tick;
    std::function<void(unsigned)> m_identified;
    int m_step = 0;
    int m_countdown = 0;
    std::uint32_t m_clockMark = 0;
    bool m_deviceTypeKnown = false;
    std::uint32_t m_deviceType = 0;
    std::uint32_t m_deviceVariant = 0;
    double m_f0Brightness = -1.0;
    std::vector<std::string> m_parameterSetNames;
};
