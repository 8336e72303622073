#include "devices/probe/AirpressureCalibration.h"

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/probe/ProbeCommands.h"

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
            const std::vector<double> bar = calib::scanNumbers(std::string_view(line).substr(at + 4), 1);
            m_shown = bar.empty() ? "?" : userNumber(bar[0] * 1000.0, 2);
        }
        if (line.rfind("141", 0) == 0) {
            m_adapter->sendCommand("140 0 0 1", 13);
            return;
        }
    }
}

bool CKVFAirpressureModel::apply(const std::string& text) {
    const std::optional<double> mbar = calib::userInput(text);
    if (!mbar) return false;
    if (!m_adapter) return true;
    m_airpressure = *mbar;
    m_adapter->sendCommand("116 1 " + probecmd::number(*mbar / 1000.0, 6), 13);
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
