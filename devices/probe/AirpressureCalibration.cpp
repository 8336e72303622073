#include "devices/probe/AirpressureCalibration.h"

#include <algorithm>
#include <charconv>

#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/probe/ProbeCommands.h"
#include "devices/kit/InstrumentTexts.h"

namespace {

// A leading decimal number with "." or "," as its point.
bool readNumber(std::string text, double& value) {
    std::replace(text.begin(), text.end(), ',', '.');
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '+') ++p;
    auto [next, ec] = std::from_chars(p, end, value);
    return ec == std::errc() && next != p;
}

}  // namespace

CKVFAirpressureModel::CKVFAirpressureModel(CLegacyConnectionAdapterInterface* adapter, bool decimalComma)
    : m_adapter(adapter), m_decimalComma(decimalComma) {}

void CKVFAirpressureModel::start() {
    if (!m_adapter) return;
    std::string answer;
    (void)m_adapter->query("208 1", "209", answer, 300, false);
    (void)m_adapter->query("142 1", "143", answer, 1000, false);
    if (m_adapter->query("134 39", "135 39 ", m_param39Answer, 300, false)) {
        (void)m_adapter->query("134 39 1", "135 39 ", answer, 1000, false);
    } else {
        m_param39Answer.clear();
    }
    m_adapter->sendCommand("140 0 0 1", 13);
}

void CKVFAirpressureModel::tick() {
    if (!m_adapter) return;
    for (;;) {
        std::string line;
        m_adapter->readAnswer(line, m_decimalComma);
        if (line.empty()) return;
        if (std::size_t at = line.find(" C2 "); at != std::string::npos) {
            double bar = 0.0;
            m_shown = readNumber(line.substr(at + 4), bar) ? userNumber(bar * 1000.0, 2) : "?";
        }
        if (line.rfind("141", 0) == 0) {
            m_adapter->sendCommand("140 0 0 1", 13);
            return;
        }
    }
}

bool CKVFAirpressureModel::apply(const std::string& text) {
    double mbar = 0.0;
    if (!m_adapter || !readNumber(text, mbar)) return false;
    m_airpressure = mbar;
    m_adapter->sendCommand("116 1 " + probecmd::number(mbar / 1000.0, 6), 13);
    return true;
}

void CKVFAirpressureModel::cancel() {
    if (!m_adapter) return;
    std::string answer;
    (void)m_adapter->query("142 0", "143", answer, 1000, false);
}

void CKVFAirpressureModel::restore() {
    if (!m_adapter || m_param39Answer.size() < 4) return;
    const std::string command = "134 " + m_param39Answer.substr(4);
    std::string answer;
    for (int i = 0; i < 3; ++i) {
        if (m_adapter->query(command, "135 39 ", answer, 300, false)) return;
    }
}
