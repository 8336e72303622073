#include "devices/handheld/HandheldIdentification.h"

#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "platform/Tick.h"

HandheldIdentification::HandheldIdentification(DeviceLink& link, const hhcmd::Family& family, TickSource tick,
                                               std::function<void(std::uint32_t)> identified)
    : m_link(link), m_family(family), m_tick(tick ? tick : &platform::tickCount), m_identified(std::move(identified)) {
    m_clockMark = m_tick();
}

void HandheldIdentification::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

std::string HandheldIdentification::awaitAnswer(const std::function<bool(const std::string&)>& accept) {
    std::string found;
    m_link.readLines(kAnswerWindowMs, [&](std::string& line, std::uint32_t&) {
        if (!accept(line)) return true;  // dropped, the window goes on
        found = line;
        return false;
    });
    return found;
}

void HandheldIdentification::endOfWait() {
    if (m_countdown != 0) return;
    m_step = Idle;
    m_link.restartIdentification();
}

void HandheldIdentification::step() {
    countDown();
    for (;;) {
        const int before = m_step;
        bool atOnce = false;
        switch (m_step) {
            case Idle: {
                const int state = m_link.state();
                if (state < CConnectionState::Connected && !m_link.connectionText().empty()) {
                    m_step = Hello;
                    atOnce = true;
                } else if (state == CConnectionState::UnknownDevice && m_countdown == 0) {
                    m_link.restartIdentification();
                }
                break;
            }
            case Hello:
                m_link.restartIdentification();
                (void)m_link.send(hhcmd::kHello);
                m_countdown = 16;
                m_step = HelloAnswer;
                break;
            case HelloAnswer:
            case HelloRetry: {
                const bool answered = !awaitAnswer([](const std::string& l) { return l == hhcmd::kHelloAnswer; }).empty();
                if (answered) {
                    m_step = TypeQuery;
                    atOnce = true;
                } else if (m_countdown == 0) {
                    if (m_step == HelloAnswer) {
                        (void)m_link.send(hhcmd::kHello);
                        m_countdown = 30;
                        m_step = HelloRetry;
                    } else {
                        endOfWait();
                    }
                }
                break;
            }
            case TypeQuery:
                (void)m_link.send(hhcmd::kDeviceTypeQuery);
                m_countdown = 5;
                m_step = TypeAnswer;
                break;
            case TypeAnswer: {
                const std::string answer =
                    awaitAnswer([](const std::string& l) { return !hhcmd::unitCodeOfDeviceType(l).empty(); });
                if (!answer.empty()) {
                    m_foundType = hhcmd::unitCodeOfDeviceType(answer);
                    if (m_foundType == m_family.unitCode) {
                        m_step = SerialQuery;
                        atOnce = true;
                        break;
                    }
                    // Another family: the main frame may switch the unit type.
                    m_link.setState(CConnectionState::UnknownDevice);
                    m_link.report(CConnectionState::Unconnected, m_foundType, m_link.portName());
                    m_step = Idle;
                    m_countdown = 30;
                    break;
                }
                endOfWait();
                break;
            }
            case SerialQuery:
                (void)m_link.send(hhcmd::kSerialQuery);
                m_countdown = 5;
                m_step = SerialAnswer;
                break;
            case SerialAnswer: {
                const std::string answer =
                    awaitAnswer([](const std::string& l) { return hhcmd::parameterValue(l, 9).has_value(); });
                if (!answer.empty()) {
                    m_step = Idle;
                    m_identified(*hhcmd::parameterValue(answer, 9));
                    break;
                }
                endOfWait();
                break;
            }
            default:
                m_step = Idle;
                m_countdown = 0;
                break;
        }
        if (!atOnce || m_step == before) break;
    }
}
