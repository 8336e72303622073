/*
 * Shows the live readings of the probe's sensors and calibrates a sensor to a typed value. init()
 * asks the probe which sensors it has and sends the first poll. After that each valid reading
 * taken by tick() updates that sensor's text and triggers the poll of the next one. apply() and
 * close() break into this chain, so they first wait for the line still due.
 */
#include "devices/kit/SensorCalibration.h"

#include <chrono>
#include <thread>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/InstrumentTexts.h"
#include "platform/Tick.h"

using namespace instrcmd;

CKVFSensorCalibrationModel::CKVFSensorCalibrationModel(CLegacyConnectionAdapterInterface* adapter, int accessLevel)
    : m_adapter(adapter), m_accessLevel(accessLevel) {}

bool CKVFSensorCalibrationModel::query(const instrcmd::Command& command, std::string& answer, std::uint32_t ms) {
    return m_adapter && m_adapter->query(command.line, command.answerPrefix, answer, ms, false);
}

// Blocks the calling thread. It reads at least once, even with ms = 0, and then every 10 ms.
void CKVFSensorCalibrationModel::waitForLine(std::uint32_t ms) {
    if (!m_adapter) return;
    const std::uint32_t start = platform::tickCount();
    do {
        std::string line;
        m_adapter->readAnswer(line, false);
        if (!line.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (platform::ticksSince(start, platform::tickCount()) < ms);
}

void CKVFSensorCalibrationModel::init() {
    if (m_adapter) {
        std::string answer;
        // A greeting answered late could be mistaken for the reply to the next query, so one late
        // line is dropped here.
        if (!query(hello(), answer, 300)) waitForLine(500);
        long size = 0;
        for (int attempt = 0; attempt < 2 && size == 0; ++attempt) {
            if (attempt == 1) waitForLine(100);
            if (query(readParameter(MemorySize), answer, 1000)) {
                const auto v = calib::scanIntegers(answer, 3);
                if (v.size() == 3) size = v[2];
            }
        }
        // The memory size limits which parameters are asked for; if it stays 0 after both
        // attempts, the defaults hold: no sample temperature, pressure present.
        if (size >= SampleTempSensor && query(readParameter(SampleTempSensor), answer, 1000)) {
            const auto v = calib::scanIntegers(answer, 3);
            m_sampleTemp = v.size() == 3 && v[2] != 0;
        }
        if (size >= Capabilities && query(readParameter(Capabilities), answer, 1000)) {
            const auto v = calib::scanIntegers(answer, 3);
            if (v.size() == 3 && (v[2] & 0x1)) m_pressure = false;
        }
        (void)query(sensorCalibrationMode(true), answer, 1000);
        (void)query(transmissionOffsetMode(), answer, 1000);
        m_adapter->sendCommand(readSensor(FluorescenceTemperature).line, 13);
    }
    // Done outside the adapter block, so the rows are settled without a connection too.
    if (!m_sampleTemp) {
        m_enabled[4] = false;
        m_current[4].clear();
    }
    if (!m_pressure) {
        m_enabled[2] = false;
        m_current[2].clear();
    }
    // A higher number allows less: 15000 locks sensors 1 and 2, 25000 locks 4 as well. Locked
    // sensors are still polled and shown.
    if (m_accessLevel > 20000) m_enabled[3] = false;
    if (m_accessLevel > 10000) m_enabled[0] = m_enabled[1] = false;
}

std::string CKVFSensorCalibrationModel::format(int sensor, double value) const {
    switch (sensor) {
        case 3: return calib::shown(value, 2) + " bar";
        case 4: return calib::shown(value, 2) + " V";
        default: {
            std::string unit = instrumentText(33279);
            // Strips the first and last character, so "[x]" becomes "x".
            unit = unit.size() >= 2 ? unit.substr(1, unit.size() - 2) : unit;
            return calib::shown(value, 2) + " " + unit;
        }
    }
}

void CKVFSensorCalibrationModel::poll(int sensor) {
    if (m_adapter) m_adapter->sendCommand(readSensor(static_cast<Sensor>(sensor)).line, 13);
}

void CKVFSensorCalibrationModel::tick() {
    if (!m_adapter) return;
    std::string line;
    m_adapter->readAnswer(line, false);
    const auto v = calib::scanNumbers(line, 3);
    // The range is tested before the cast to int, which a huge number would overflow.
    if (v.size() < 3 || v[0] != 147 || v[1] < 1 || v[1] > kSensors || v[1] != static_cast<int>(v[1])) return;
    const int n = static_cast<int>(v[1]);
    if (n != 3 || m_pressure) m_current[n - 1] = format(n, v[2]);
    // Full cycle 1-2-3-4-5-1; without pressure 2 leads to 4, without sample temperature 4 leads to
    // 1.
    switch (n) {
        case 1: poll(2); break;
        case 2: poll(m_pressure ? 3 : 4); break;
        case 3: poll(4); break;
        case 4: poll(m_sampleTemp ? 5 : 1); break;
        default: poll(1); break;
    }
}

bool CKVFSensorCalibrationModel::apply(int sensor, const std::string& requiredText) {
    // True, because false is kept for a text that is no number.
    if (sensor < 1 || sensor > kSensors) return true;
    const std::optional<double> value = calib::userInput(requiredText);
    if (!value) return false;
    waitForLine(m_lineWaitMs);
    std::string answer;
    const Command command = anyAnswer(calibrateSensor(static_cast<Sensor>(sensor), *value));
    const auto v = query(command, answer, 1000) ? calib::scanNumbers(answer, 3) : std::vector<double>();
    m_current[sensor - 1] = v.size() == 3 ? format(sensor, v[2]) : "?";
    // waitForLine() swallowed the reading that would have kept tick() going, so the chain is
    // restarted here.
    poll(sensor);
    return true;
}

void CKVFSensorCalibrationModel::close() {
    if (!m_adapter) return;
    waitForLine(m_lineWaitMs);
    std::string answer;
    (void)query(sensorCalibrationMode(false), answer, 1000);
}
