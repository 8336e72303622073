#include "devices/online/OnlineIdentification.h"

#include "DBCommon/Logger.h"
#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/online/OnlineCommands.h"
#include "platform/Tick.h"

using namespace onlinecmd;

namespace {
constexpr std::uint32_t kPingBudgetMs = 50;
constexpr std::uint32_t kReadBudgetMs = 10;
// The wait for a ping's answer (and for the one repeat) in polls.
constexpr int kPingWait = 20;
}  // namespace

OnlineIdentification::OnlineIdentification(DeviceLink& link, TickSource tick, std::function<void()> identified)
    : m_link(link), m_tick(tick ? tick : &platform::tickCount), m_identified(std::move(identified)) {
    m_clockMark = m_tick();
}

void OnlineIdentification::countDown() {
    const std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

void OnlineIdentification::ask(const std::string& command, int ticks, Step next) {
    (void)m_link.send(command);
    m_countdown = ticks;
    m_step = next;
}

void OnlineIdentification::foreign(const std::string& unitType) {
    m_link.setUnitType(unitType);
    m_link.setState(CConnectionState::UnknownDevice);
    m_link.report(CConnectionState::Unconnected, unitType, m_link.portName());
    m_countdown = 30;
    m_step = Start;
}

void OnlineIdentification::step() {
    countDown();
    switch (m_step) {
        case Start:
            if (m_link.state() < CConnectionState::Connected && !m_link.connectionText().empty()) {
                m_step = Ping;
            } else if (m_link.state() == CConnectionState::UnknownDevice && m_countdown == 0) {
                m_link.restartIdentification();
            }
            break;
        case Ping:
            if (m_link.portName().empty()) {
                m_step = Start;
                break;
            }
            m_pingRepeated = false;
            ask(kPing, kPingWait, PingAnswer);
            break;
        case PingAnswer: {
            bool answered = false;
            m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
                answered = line.starts_with(kPong);
                return !answered;
            });
            if (answered) {
                m_link.restartIdentification();
                ask(readParameter(onlinecmd::Variant), 5, VariantAnswer);
            } else if (!m_pingRepeated) {
                // No answer by the poll after the ping: asked once more at once, then waited for.
                m_pingRepeated = true;
                ask(kPing, kPingWait, PingAnswer);
            } else if (m_countdown == 0) {
                m_step = Start;
            }
            break;
        }
        case VariantAnswer:
            if (!m_identity.featuresKnown) m_identity.variant = 0;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                const auto v = parameterAnswer(line, onlinecmd::Variant);
                if (!v) return true;
                m_identity.variant = static_cast<std::uint32_t>(*v);
                m_countdown = 0;
                return false;
            });
            if (m_countdown == 0) {
                m_identity.parameterSetNames.clear();
                ask(kListParameterSets, 20, SetListAnswer);
            }
            break;
        case SetListAnswer: {
            bool done = false;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (endsParameterSetList(line)) {
                    done = true;
                    return false;
                }
                if (auto name = parameterSetListEntry(line)) m_identity.parameterSetNames.push_back(*name);
                return true;
            });
            if (done || m_countdown == 0) {
                m_identity.activeSetName.clear();
                ask(readParameter(ActiveSetName), 5, SetNameAnswer);
            }
            break;
        }
        case SetNameAnswer: {
            bool done = false;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (isUnknownCommand(line)) return !(done = true);
                const auto text = parameterText(line, ActiveSetName);
                if (!text) return true;
                m_identity.activeSetName = *text;
                return !(done = true);
            });
            if (done || m_countdown == 0) {
                if (!m_identity.featuresKnown) m_identity.features = 0;
                m_link.restartIdentification();
                ask(readParameter(onlinecmd::Features), 20, FeaturesAnswer);
            }
            break;
        }
        case FeaturesAnswer: {
            bool done = false;
            m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (isUnknownCommand(line)) {
                    foreign("jx");
                    return !(done = true);
                }
                const auto v = parameterAnswer(line, onlinecmd::Features);
                if (!v) return true;
                done = true;
                const auto features = static_cast<std::uint32_t>(*v);
                const std::string type = unitTypeOf(features, m_identity.variant);
                if (type != "yxo" && type != "wz" && type != "brund") {
                    if (type.empty()) return true;
                    foreign(type);
                    return false;
                }
                m_link.setUnitType(type);
                m_identity.features = features;
                m_identity.featuresKnown = true;
                m_identity.f0Brightness = -1.0;
                ask(readParameter(F0Brightness), 20, BrightnessAnswer);
                return false;
            });
            if (!done && m_countdown == 0) m_step = Start;
            break;
        }
        case BrightnessAnswer: {
            bool answered = false;
            m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
                const auto v = parameterNumber(line, F0Brightness);
                if (!v) return true;
                m_identity.f0Brightness = *v;
                return !(answered = true);
            });
            if (answered || m_countdown == 0) ask(readParameter(Serial), 20, SerialAnswer);
            break;
        }
        case SerialAnswer: {
            bool named = false;
            m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
                const auto v = parameterAnswer(line, Serial);
                if (!v || *v < 0) return true;
                m_link.setUnitName(unitName(m_identity.variant, static_cast<std::uint32_t>(*v)));
                named = true;
                return false;
            });
            if (named) {
                m_step = Start;
                m_link.setState(CConnectionState::Connected);
                m_ping = PingDue;
                m_lastAnswer = m_tick();
                if (m_identified) m_identified();
            } else if (m_countdown == 0) {
                m_step = Start;
            }
            break;
        }
        default:
            m_step = Start;
            break;
    }
}

void OnlineIdentification::connectedStep() {
    const std::uint32_t now = m_tick();
    bool answered = false;
    if (m_ping != PingDue) {
        m_link.readLines(kPingBudgetMs, [&](std::string& line, std::uint32_t&) {
            if (!line.starts_with(kPong)) {
                if (m_otherLines) m_otherLines(line);
                return true;
            }
            answered = true;
            return false;
        });
    }
    if (answered) {
        m_ping = PingDue;
        m_lastAnswer = now;
    }
    if (platform::ticksSince(m_lastAnswer, now) > kSilenceMs) {
        ZYN_LOG(LoggerInterface::WARN, "OnlineIdentification::connectedStep", "Gerät antwortet nicht mehr");
        m_ping = PingDue;
        m_step = Start;
        m_link.restartIdentification();
        return;
    }
    switch (m_ping) {
        case PingDue:
            // An answer read in this poll: the next ping goes out in the next one.
            if (!answered && m_link.send(kPing)) m_ping = PingSent;
            break;
        case PingSent:
            // No answer by the poll after the ping (dropped on the line): asked once more at
            // once; then only the silence since the last answer counts.
            (void)m_link.send(kPing);
            m_ping = PingRepeated;
            break;
        case PingRepeated: break;
    }
}

void OnlineIdentification::hold() {
    m_ping = PingDue;
    m_lastAnswer = m_tick();
}
