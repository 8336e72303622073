#include "devices/probe/SetDeviceTime.h"

#include <cstdio>

#include "devices/kit/LegacyConnectionAdapter.h"
#include "services/NLSHelper.h"

namespace {

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

std::string formatted(const char* format, const std::tm& t) {
    char text[64];
    return std::strftime(text, sizeof text, format, &t) ? std::string(text) : std::string();
}

}  // namespace

CSetDeviceTimeModel::CSetDeviceTimeModel(CLegacyConnectionAdapterInterface* adapter, Clock now)
    : m_adapter(adapter), m_now(now ? std::move(now) : Clock(&localNow)) {}

std::string CSetDeviceTimeModel::format(const std::tm& t) { return formatDateTime(t, "%x %X"); }

bool CSetDeviceTimeModel::readFour(const char* prefix, unsigned (&n)[4]) {
    const std::string p = prefix;
    for (int i = 0; i < 10; ++i) {
        std::string line;
        m_adapter->readAnswer(line, false);
        if (line.empty()) return false;
        if (line.compare(0, p.size(), p) == 0 && std::sscanf(line.c_str(), "%u %u %u %u", &n[0], &n[1], &n[2], &n[3]) == 4)
            return true;
    }
    return false;
}

void CSetDeviceTimeModel::tick() {
    if (m_waitTicks > 0) --m_waitTicks;
    if (m_adapter) {
        unsigned n[4] = {};
        if (m_pollState == 0) {
            m_waitTicks = 7;
            m_adapter->sendCommand("100", 13);
            m_pollState = 1;
        } else if (m_pollState == 1) {
            if (readFour("101 ", n)) {
                m_deviceTime = std::tm{};
                m_deviceTime.tm_year = static_cast<int>(n[1]) - 1900;
                m_deviceTime.tm_mon = static_cast<int>(n[2]) - 1;
                m_deviceTime.tm_mday = static_cast<int>(n[3]);
                m_waitTicks = 0;
            }
            if (m_waitTicks == 0) {
                m_waitTicks = 7;
                m_adapter->sendCommand("102", 13);
                m_pollState = 3;
            }
        } else if (m_pollState == 3) {
            if (readFour("103 ", n)) {
                m_deviceTime.tm_hour = static_cast<int>(n[1]);
                m_deviceTime.tm_min = static_cast<int>(n[2]);
                m_deviceTime.tm_sec = static_cast<int>(n[3]);
                m_deviceTimeText = format(m_deviceTime);
                m_pollState = 0;
            } else if (m_waitTicks == 0) {
                m_pollState = 0;
            }
        }
    }
    m_pcTimeText = format(m_now());
}

bool CSetDeviceTimeModel::synchronize() {
    if (!m_adapter) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::tm t = m_now();
        t.tm_sec += 1;
        t.tm_isdst = -1;
        std::mktime(&t);
        std::string answer;
        if (!m_adapter->query(formatted("106 %Y %m %d", t), "101 ", answer, 500, false)) continue;
        if (!m_adapter->query(formatted("108 %H %M %S", t), "103 ", answer, 500, false)) continue;
        if (!m_adapter->query("100", "101 ", answer, 500, false)) continue;
        unsigned n[4] = {};
        if (std::sscanf(answer.c_str(), "%u %u %u %u", &n[0], &n[1], &n[2], &n[3]) == 4 &&
            static_cast<int>(n[1]) == t.tm_year + 1900 && static_cast<int>(n[2]) == t.tm_mon + 1 &&
            static_cast<int>(n[3]) == t.tm_mday) {
            return true;
        }
    }
    return false;
}
