#include "devices/probe/AirpressureCalibration.h"

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/probe/ProbeCommands.h"
#include "import/KvfImportOptions.h"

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
            const std::vector<double> bar = calib::scanNumbers(std::string_view(line).substr(at + 4), 1);
            m_shown = bar.empty() ? "?" : userNumber(bar[0] * 1000.0, 2);
        }
        if (line.starts_with(MeasurementEnd)) {
            m_adapter->sendCommand(measure(Measurement::RawSignals).line, 13);
            return;
        }
    }
}

bool CKVFAirpressureModel::apply(const std::string& text) {
    // A pressure at or below 0 mbar would make every depth wrong: refused like no number.
    const std::optional<double> mbar = typedAirpressure(text);
    if (!mbar) return false;
    if (!m_adapter) return true;
    m_airpressure = *mbar;
    m_adapter->sendCommand(setAirPressure(*mbar / 1000.0).line, 13);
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
