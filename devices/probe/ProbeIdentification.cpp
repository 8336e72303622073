#include "devices/probe/ProbeIdentification.h"

#include "comm/ConnectionState.h"
#include "devices/frame/DeviceLink.h"
#include "devices/probe/ProbeCommands.h"
#include "platform/Tick.h"

using namespace probecmd;

namespace {
constexpr std::uint32_t kReadBudgetMs = 10;
}  // namespace

ProbeIdentification::ProbeIdentification(DeviceLink& link, TickSource tick, std::function<void(unsigned)> identified)
    : m_link(link), m_tick(tick ? tick : &platform::tickCount), m_identified(std::move(identified)) {
    m_clockMark = m_tick();
}

void ProbeIdentification::countDown() {
    std::uint32_t now = m_tick();
    while (platform::ticksSince(m_clockMark, now) >= 100) {
        m_clockMark += 100;
        if (m_countdown > 0) --m_countdown;
    }
}

void ProbeIdentification::step() {
    countDown();
    const int state = m_link.state();
    switch (m_step) {
        case 0:
            if (state < CConnectionState::Connected && !m_link.connectionText().empty()) {
                m_step = 1;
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
            (void)m_link.send(hello().line);
            m_countdown = 10;
            m_step = 2;
            break;
        case 2:
        case 3: {
            bool answered = false;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (!isAnswerTo(line, hello())) return true;
                answered = true;
                return false;
            });
            int next = answered ? 23 : m_step;
            if (m_countdown == 0) {
                if (m_step == 2) {
                    (void)m_link.send(hello().line);
                    m_countdown = 20;
                    next = 3;
                } else {
                    next = 0;
                }
            }
            m_step = next;
            break;
        }
        case 23:
            (void)m_link.send(readParameter(Capabilities2).line);
            m_countdown = 5;
            m_step = 22;
            break;
        case 22: {
            int next = 22;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (isAnswerTo(line, readParameter(Capabilities2))) {
                    if (const auto v = parameterAnswer(line, Capabilities2)) m_param704 = *v;
                    next = 24;
                }
                return true;
            });
            m_step = m_countdown == 0 ? 24 : next;
            break;
        }
        case 24:
            (void)m_link.send(readParameter(Capabilities).line);
            m_countdown = 10;
            m_step = 21;
            break;
        case 21: {
            int next = 21;
            m_link.readLines(2 * kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                std::string other;
                if (isUnknownCommand(line)) {
                    other = "jx";
                } else if (isAnswerTo(line, readParameter(Capabilities))) {
                    const auto v = parameterAnswer(line, Capabilities);
                    if (!v) return true;
                    m_param476 = *v;
                    switch (familyOf(false, *v, m_param704)) {
                        case Family::Gowrin: other = "gw"; break;
                        case Family::Wendrik: other = "wd"; break;
                        case Family::LabAnalyser: other = "mnd"; break;
                        case Family::OnlineAnalyser: other = "yxo"; break;
                        default:
                            m_link.setUnitType((m_param704 & 1u) ? "hdr" : "kv");
                            next = 14;
                            return false;
                    }
                } else {
                    return true;
                }
                m_link.setUnitType(other);
                m_link.setState(CConnectionState::UnknownDevice);
                m_link.report(CConnectionState::Unconnected, other, m_link.portName());
                m_countdown = 30;
                next = 0;
                return false;
            });
            m_step = (m_countdown == 0 && next == 21) ? 0 : next;
            break;
        }
        case 14:
            (void)m_link.send(readParameter(FirmwareLevel).line);
            m_countdown = 10;
            m_step = 15;
            break;
        case 15: {
            int next = 15;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (!isAnswerTo(line, readParameter(FirmwareLevel))) return true;
                m_deleteFilesSupported = false;
                next = 20;
                const std::string& type = m_link.unitType();
                if (const auto v = parameterAnswer(line, FirmwareLevel); v && (type == "kv" || type == "hdr")) {
                    m_deleteFilesSupported = supportsKvfFileDelete(*v);
                    next = supportsParameterSetList(*v) ? 16 : 20;
                }
                return false;
            });
            m_step = m_countdown == 0 ? 0 : next;
            break;
        }
        case 16:
            (void)m_link.send(listParameterSets().line);
            m_countdown = 20;
            m_step = 17;
            m_parameterSetNames.clear();
            break;
        case 17: {
            int next = 17;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if ((isUnknownCommand(line) && line.starts_with("801 ")) || line.starts_with("313 ")) {
                    next = 20;
                    return false;
                }
                if (auto name = parameterSetListEntry(line)) m_parameterSetNames.push_back(std::move(*name));
                return true;
            });
            m_step = m_countdown == 0 ? 20 : next;
            break;
        }
        case 20:
            (void)m_link.send(readParameter(Serial).line);
            m_countdown = 10;
            m_step = 19;
            break;
        case 19: {
            bool done = false;
            m_link.readLines(kReadBudgetMs, [&](std::string& line, std::uint32_t&) {
                if (!isAnswerTo(line, readParameter(Serial))) return true;
                if (const auto v = parameterAnswer(line, Serial); v && !m_link.unitType().empty()) {
                    m_identified(*v);
                    done = true;
                }
                return false;
            });
            if (m_countdown == 0 && !done) m_step = 0;
            break;
        }
        default:
            m_step = 0;
            m_countdown = 0;
            break;
    }
}
