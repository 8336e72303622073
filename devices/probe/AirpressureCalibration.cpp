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

using namespace probecmd;

bool CKVFAirpressureModel::query(const Command& command, std::string& answer, std::uint32_t ms) {
    return m_adapter->query(command.line, command.answerPrefix, answer, ms, false);
}

CKVFAirpressureModel::CKVFAirpressureModel(CLegacyConnectionAdapterInterface* adapter, bool decimalComma)
    : m_adapter(adapter), m_decimalComma(decimalComma) {}

void CKVFAirpressureModel::start() {
    if (!m_adapter) return;
    std::string answer;
    (void)query(transmissionOffsetMode(), answer, 300);
    (void)query(sensorCalibrationMode(true), answer, 1000);
    if (query(readParameter(MeasurementTime), m_param39Answer, 300)) {
        (void)query(setMeasurementTime(1), answer, 1000);
    } else {
        m_param39Answer.clear();
    }
    m_adapter->sendCommand(measure(Measurement::RawSignals).line, 13);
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
        if (line.starts_with(MeasurementEnd)) {
            m_adapter->sendCommand(measure(Measurement::RawSignals).line, 13);
            return;
        }
    }
}

bool CKVFAirpressureModel::apply(const std::string& text) {
    double mbar = 0.0;
    if (!m_adapter || !readNumber(text, mbar)) return false;
    m_airpressure = mbar;
    m_adapter->sendCommand(setAirPressure(mbar / 1000.0).line, 13);
    return true;
}

void CKVFAirpressureModel::cancel() {
    if (!m_adapter) return;
    std::string answer;
    (void)query(sensorCalibrationMode(false), answer, 1000);
}

void CKVFAirpressureModel::restore() {
    const std::string held = readParameter(MeasurementTime).answerPrefix;
    if (!m_adapter || !m_param39Answer.starts_with(held)) return;
    // The time it held before, written back as it answered it.
    const Command command = writeParameter(MeasurementTime, std::string_view(m_param39Answer).substr(held.size()));
    std::string answer;
    for (int i = 0; i < 3; ++i) {
        if (query(command, answer, 300)) return;
    }
}
