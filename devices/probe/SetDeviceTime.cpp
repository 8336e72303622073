/*
 * Shows the instrument's clock beside the PC's and sets it on request. tick() runs a small state
 * machine: state 0 asks for the date, state 1 waits for it and asks for the time, state 3 waits
 * for the time and returns to 0. A lost answer delays the cycle without stopping it. synchronize()
 * works apart from these states through blocking queries.
 */
#include "devices/probe/SetDeviceTime.h"

#include "devices/kit/LegacyConnectionAdapter.h"
#include "services/NLSHelper.h"

namespace {

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

}  // namespace

CSetDeviceTimeModel::CSetDeviceTimeModel(CLegacyConnectionAdapterInterface* adapter, Clock now)
    : m_adapter(adapter), m_now(now ? std::move(now) : Clock(&localNow)) {}

std::string CSetDeviceTimeModel::format(const std::tm& t) { return formatDateTime(t, "%x %X"); }

std::optional<std::vector<unsigned>> CSetDeviceTimeModel::readAnswer(Answer read) {
    // Lines that do not fit are skipped, and an empty line ends the search early because nothing
    // more is waiting.
    for (int i = 0; i < 10; ++i) {
        std::string line;
        m_adapter->readAnswer(line, false);
        if (line.empty()) return std::nullopt;
        if (auto n = read(line)) return n;
    }
    return std::nullopt;
}

void CSetDeviceTimeModel::tick() {
    if (m_waitTicks > 0) --m_waitTicks;
    if (m_adapter) {
        if (m_pollState == 0) {
            // Seven ticks of 100 ms give an answer about 700 ms before the cycle moves on.
            m_waitTicks = 7;
            m_adapter->sendCommand(instrcmd::readDate().line, 13);
            m_pollState = 1;
        } else if (m_pollState == 1) {
            if (const auto n = readAnswer(&instrcmd::dateAnswer)) {
                m_deviceTime = std::tm{};
                // std::tm counts years from 1900 and months from 0: 2024 and 3 become 124 and 2.
                m_deviceTime.tm_year = static_cast<int>((*n)[0]) - 1900;
                m_deviceTime.tm_mon = static_cast<int>((*n)[1]) - 1;
                m_deviceTime.tm_mday = static_cast<int>((*n)[2]);
                // Ends the wait at once, so the time is requested in this same tick.
                m_waitTicks = 0;
            }
            if (m_waitTicks == 0) {
                m_waitTicks = 7;
                m_adapter->sendCommand(instrcmd::readTime().line, 13);
                m_pollState = 3;
            }
        } else if (m_pollState == 3) {
            if (const auto n = readAnswer(&instrcmd::timeAnswer)) {
                m_deviceTime.tm_hour = static_cast<int>((*n)[0]);
                m_deviceTime.tm_min = static_cast<int>((*n)[1]);
                m_deviceTime.tm_sec = static_cast<int>((*n)[2]);
                m_deviceTimeText = format(m_deviceTime);
                m_pollState = 0;
            } else if (m_waitTicks == 0) {
                m_pollState = 0;
            }
        }
    }
    m_pcTimeText = format(m_now());
}

bool CSetDeviceTimeModel::query(const instrcmd::Command& command, std::string& answer) {
    // The answer with its values: the date or time the instrument holds now.
    return m_adapter->query(command.line, command.answerPrefix + " ", answer, 500, false);
}

bool CSetDeviceTimeModel::synchronize() {
    if (!m_adapter) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::tm t = m_now();
        // mktime carries the extra second over, so 23:59:59 becomes 00:00:00 of the next day; the
        // -1 lets it work out daylight saving itself.
        t.tm_sec += 1;
        t.tm_isdst = -1;
        std::mktime(&t);
        std::string answer;
        // A failed step starts the next attempt with a freshly read PC time.
        if (!query(instrcmd::setDate(t), answer)) continue;
        if (!query(instrcmd::setTime(t), answer)) continue;
        if (!query(instrcmd::readDate(), answer)) continue;
        const auto n = instrcmd::dateAnswer(answer);
        if (n && static_cast<int>((*n)[0]) == t.tm_year + 1900 && static_cast<int>((*n)[1]) == t.tm_mon + 1 &&
            static_cast<int>((*n)[2]) == t.tm_mday) {
            return true;
        }
    }
    return false;
}
