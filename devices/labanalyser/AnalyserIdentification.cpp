#include "devices/labanalyser/AnalyserIdentification.h"

#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "platform/Tick.h"

using namespace mndcmd;

AnalyserIdentification::AnalyserIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned)> identified)
    : m_link(link), m_tick(tick ? tick : &platform::tickCount), m_identified(std::move(identified)) {
    m_clockMark = m_tick();
}

void AnalyserIdentification::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

void AnalyserIdentification::reportForeign(const std::string& unitType) {
    m_link.setUnitType(unitType);
    m_link.setState(CConnectionState::UnknownDevice);
    m_link.report(CConnectionState::Unconnected, unitType, m_link.portName());
    m_countdown = 30;
}

void AnalyserIdentification::step() {
    countDown();
    const int state = m_link.state();
    auto send = [&](const std::string& line) { (void)m_link.send(line); };
    switch (m_step) {
        case 0:
            if (state < CConnectionState::Connected) {
                if (!m_link.portName().empty()) m_step = 1;
            } else if (state == CConnectionState::UnknownDevice && m_countdown == 0) {
                m_link.restartIdentification();
            }
            break;
        case 1:
            if (m_link.portName().empty()) {
                m_step = 0;
                break;
            }
            m_link.restartIdentification();
            send(std::string(Hello));
            m_countdown = 10;
            m_step = 2;
            break;
        case 2:
        case 3: {
            bool answered = false;
            m_link.readLines(50, [&](std::string& line, std::uint32_t&) {
                answered = startsWith(line, HelloAnswer);
                return !answered;
            });
            if (answered) {
                m_step = 22;
            } else if (m_step == 2) {
                send(std::string(Hello));
                m_countdown = 20;
                m_step = 3;
            } else if (m_countdown == 0) {
                m_step = 0;
            }
            break;
        }
        case 22:
            send(readParameter(Capabilities2));
            m_countdown = 5;
            if (!m_deviceTypeKnown) m_deviceVariant = 0;
            m_step = 23;
            break;
        case 23: {
            int next = 23;
            m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
                if (startsWith(line, parameterAnswerPrefix(Capabilities2))) {
                    if (auto a = parseParameterAnswer(line)) {
                        m_deviceVariant = static_cast<std::uint32_t>(a->value);
                        next = 21;
                    }
                }
                return true;
            });
            m_step = m_countdown == 0 ? 21 : next;
            break;
        }
        case 21:
            send(readParameter(Capabilities));
            m_countdown = 10;
            if (!m_deviceTypeKnown) m_deviceType = 0;
            m_step = 20;
            break;
        case 20: {
            int next = 20;
            m_link.readLines(50, [&](std::string& line, std::uint32_t&) {
                if (startsWith(line, UnknownCommand)) {
                    reportForeign("jx");
                    next = 0;
                    return false;
                }
                if (!startsWith(line, parameterAnswerPrefix(Capabilities))) return true;
                const auto a = parseParameterAnswer(line);
                if (!a) return true;
                const auto flags = static_cast<std::uint32_t>(a->value);
                const std::string type = unitTypeOf(flags, m_deviceVariant);
                if (isAnalyser(type)) {
                    m_link.setUnitType(type);
                    m_deviceType = flags;
                    m_deviceTypeKnown = true;
                    next = 17;
                } else {
                    reportForeign(type);
                    next = 0;
                }
                return false;
            });
            m_step = m_countdown == 0 ? 0 : next;
            break;
        }
        case 17:
            send(readParameter(F0Brightness));
            m_countdown = 10;
            m_f0Brightness = -1.0;
            m_step = 18;
            break;
        case 18: {
            int next = 0;
            m_link.readLines(50, [&](std::string& line, std::uint32_t&) {
                if (startsWith(line, parameterAnswerPrefix(F0Brightness))) {
                    if (auto a = parseParameterAnswer(line, true)) {
                        m_f0Brightness = a->value;
                        next = 14;
                    }
                }
                return true;
            });
            if (m_countdown == 0) {
                next = 14;
                m_f0Brightness = -1.0;
            }
            m_step = next;
            break;
        }
        case 14:
            send(listParameterSets());
            m_countdown = 20;
            m_parameterSetNames.clear();
            m_step = 15;
            break;
        case 15: {
            int next = 15;
            m_link.readLines(10, [&](std::string& line, std::uint32_t&) {
                if (startsWith(line, "801 ") || startsWith(line, ParameterSetListEnd)) {
                    next = 19;
                    return false;
                }
                if (startsWith(line, ParameterSetEntry)) m_parameterSetNames.push_back(line.substr(4));
                return true;
            });
            m_step = m_countdown == 0 ? 19 : next;
            break;
        }
        case 19:
            send(readParameter(Serial));
            m_countdown = 10;
            m_step = 16;
            break;
        case 16: {
            std::optional<ParameterAnswer> serial;
            m_link.readLines(50, [&](std::string& line, std::uint32_t&) {
                if (!startsWith(line, parameterAnswerPrefix(Serial))) return true;
                serial = parseParameterAnswer(line);
                return false;
            });
            m_step = 0;
            if (serial) m_identified(static_cast<unsigned>(serial->value));
            break;
        }
        default:
            m_step = 0;
            m_countdown = 0;
            break;
    }
}
