/*
 * Calibrates the sample temperature from two points the user holds. tick() reads the temperature
 * and works back to the raw value with the offset and gradient last read from the probe.
 * holdPoint() freezes that raw value beside the typed temperature, and once both points are held
 * the new line is computed. apply() writes it and reads it back, so later ticks already use what
 * the probe then holds.
 */
#include "devices/kit/TempCalibration.h"

#include <cmath>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/InstrumentTexts.h"

using namespace instrcmd;

KVFTempCalibModel::KVFTempCalibModel(CLegacyConnectionAdapterInterface* adapter) : m_adapter(adapter) {}

bool KVFTempCalibModel::query(const instrcmd::Command& command, std::string& answer) {
    return m_adapter && m_adapter->query(command.line, command.answerPrefix, answer, kBudgetMs, false);
}

void KVFTempCalibModel::init() {
    std::string answer;
    long size = 0;
    if (query(readParameter(MemorySize), answer)) {
        const auto v = calib::scanIntegers(answer, 3);
        if (v.size() == 3) size = v[2];
    }
    if (size > TransmissionSensor) (void)query(readParameter(SampleTempSensor), answer);
    (void)query(echoAnswer(sensorCalibrationMode(true)), answer);
    readCalibration();
    computeCalibration();
}

void KVFTempCalibModel::tick() {
    std::string answer;
    (void)query(echoAnswer(readSensor(FluorescenceTemperature)), answer);
    // Cleared before the query, so a failed or foreign answer leaves no reading instead of the
    // previous one.
    m_temperature.reset();
    if (query(echoAnswer(readSensor(SampleTemperature)), answer)) {
        const auto v = calib::scanNumbers(answer, 3);
        if (v.size() == 3 && v[0] == 147 && v[1] == static_cast<double>(SampleTemperature)) m_temperature = v[2];
    }
    m_currentRaw = 0.0;
    // A gradient of 0 means none could be read; dividing by it is avoided and the raw value stays
    // 0.
    if (m_temperature && m_currentGradient != 0.0) {
        // With 25 degrees, gradient 0.05 and offset 100 this gives 25 / 0.05 + 100 = 600.
        const double raw = *m_temperature / m_currentGradient + m_currentOffset;
        // Rounds a positive value to two decimals: 612.346 becomes 61235.1, is cut to 61235 and
        // gives 612.35.
        m_currentRaw = std::trunc(raw * 100.0 + 0.5) / 100.0;
    }
}

// Both values start at 0, so an unanswered read never leaves an old calibration in use.
void KVFTempCalibModel::readCalibration() {
    m_currentOffset = 0.0;
    m_currentGradient = 0.0;
    std::string answer;
    if (query(readParameter(SampleTempOffset), answer)) {
        const auto v = calib::scanIntegers(answer, 3);
        if (v.size() == 3) m_currentOffset = static_cast<double>(v[2]);
    }
    if (query(readParameter(SampleTempGradient), answer)) {
        const auto v = calib::scanNumbers(answer, 3);
        if (v.size() == 3) m_currentGradient = calib::finiteOr(v[2], 0.0);
    }
}

bool KVFTempCalibModel::holdPoint(int point, const std::string& temperatureText) {
    const std::optional<double> t = calib::userInput(temperatureText);
    bool& held = point == 1 ? m_held1 : m_held2;
    held = t.has_value();
    if (held) {
        (point == 1 ? m_t1 : m_t2) = *t;
        (point == 1 ? m_raw1 : m_raw2) = m_currentRaw;
    }
    // Set before computeCalibration(), which may withdraw it again when the line is refused.
    m_applyEnabled = m_held1 && m_held2;
    computeCalibration();
    return held;
}

// Does nothing until both points are held. Raw 300 at 10 degrees and raw 700 at 30 degrees give
// the gradient 20 / 400 = 0.05 and the offset 300 - 10 / 0.05 = 100.
void KVFTempCalibModel::computeCalibration() {
    if (!m_held1 || !m_held2) return;
    // The raw value is the temperature's reading, so the temperature is the reference.
    const calib::TwoPointLine line = calib::twoPointLine(m_raw1, m_t1, m_raw2, m_t2);
    m_newOffsetText.clear();
    m_newGradientText.clear();
    if (line.ok()) {
        // The offset is written as a whole number, so it is rounded here, halves upwards: 12.5
        // becomes 13.
        m_newOffset = std::floor(line.offset + 0.5);
        m_newGradient = line.gradient;
        m_newOffsetText = std::to_string(static_cast<long long>(m_newOffset));
        m_newGradientText = calib::shown(line.gradient, 6);
    }
    m_hint.clear();
    // Points less than 10 degrees apart only bring a hint and can still be applied; a refused line
    // replaces that hint and blocks apply().
    if (std::fabs(m_t1 - m_t2) < 10.0) m_hint = instrumentText(33300);
    if (!line.ok()) {
        m_hint = calib::refusalText(line, instrumentText(33301));
        m_applyEnabled = false;
    }
}

std::string KVFTempCalibModel::statusLine() const {
    auto point = [](bool held, std::uint32_t heldId, std::uint32_t noneId, double raw, double t) {
        if (!held) return instrumentText(noneId);
        return instrumentTextWith(heldId, {calib::shown(raw, 2), calib::shown(t, 2)});
    };
    return point(m_held1, 33296, 33298, m_raw1, m_t1) + "   -   " + point(m_held2, 33297, 33299, m_raw2, m_t2);
}

void KVFTempCalibModel::apply() {
    if (!m_applyEnabled) return;
    std::string answer;
    (void)query(writeParameter(SampleTempOffset, std::to_string(static_cast<long long>(m_newOffset))), answer);
    (void)query(writeParameter(SampleTempGradient, number(m_newGradient, 6)), answer);
    // The results of the writes are ignored; this read decides. The offset must match exactly, the
    // gradient within a relative 1e-5, so 0.05 may differ by 0.0000005.
    readCalibration();
    // What the probe holds now tells whether it took the values (it keeps the gradient as a float).
    const bool taken = m_currentOffset == m_newOffset &&
                       std::fabs(m_currentGradient - m_newGradient) <= 1e-5 * std::fabs(m_newGradient);
    const std::string offset = calib::shown(m_currentOffset, 0);
    const std::string gradient = calib::shown(m_currentGradient, 6);
    m_hint = instrumentTextWith(taken ? calib::kTextWritten : calib::kTextNotTaken, {offset, gradient});
}
