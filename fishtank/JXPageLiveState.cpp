/*
 * Turns the monitor's answers into the state that the page, the window and the views use. Inputs
 * are smoothed and then calibrated, rows and counts pass through the ignore masks, and good rows
 * or counts are told at once through notify. Validity is kept apart for inputs and counts, so that
 * one broken answer does not void the other.
 */
#include "fishtank/JXPageLiveState.h"

#include <algorithm>

#include "fishtank/JXActivity.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXSettings.h"
#include "services/ZynParameterPool.h"

JXPageLiveState::JXPageLiveState() = default;
JXPageLiveState::~JXPageLiveState() = default;

void JXPageLiveState::notify(const JXMonitorState& state) const {
    if (m_client) m_client->onStateChanged(state);
    // The lookup is made anew for each state, so no pointer to the observer model is kept.
    if (JXObserverModelInterface* observers = m_observerModel ? m_observerModel() : nullptr) {
        observers->notifyClients(state);
    }
}

bool JXPageLiveState::buttonModeChanged(int mode) {
    // The remembered mode starts at -1, so the first real mode counts as new.
    if (mode == m_notifiedButtonMode) return false;
    m_notifiedButtonMode = mode;
    return true;
}

void JXPageLiveState::resetAverages() {
    m_temperatureAverage = std::make_unique<MovingAverage>(30);
    m_flowRateAverage = std::make_unique<MovingAverage>(30);
    setSpecificActivityAverage(std::make_unique<MovingAverage>(10));
}

void JXPageLiveState::loadIgnoreMasks() {
    ZynParameterPool* ini = iniStore();
    for (int row = 0; row < 8; ++row) {
        const std::string key = "LBIgnoreMaskRow" + std::to_string(row);
        const int value = ini ? ini->getParamOr(key, Variant(0)).getAsInt(0) : 0;
        // Only the low 16 bits are kept: 65537 becomes 1. Without a settings store the mask is 0.
        m_ignoreMasks[static_cast<std::size_t>(row)] = static_cast<std::uint16_t>(value & 0xFFFF);
    }
}

void JXPageLiveState::lineLost() {
    m_inputs.valid = false;
    m_countsValid = false;
}

bool JXPageLiveState::readInputs(const std::string& line, const JXSettingsValues& values) {
    // Void from the start, so a broken line leaves the old numbers in place but marked invalid.
    m_inputs.valid = false;
    const auto inputs = jxcmd::parseInputs(line);
    if (!inputs) return false;
    JXInputs& in = m_inputs;
    in.level = inputs->level;
    in.door = inputs->door;
    in.rawTemperature = inputs->rawTemperature;
    in.rawFlowRate = inputs->rawFlow;
    int temperature = in.rawTemperature, flow = in.rawFlowRate;
    // Adding 0.5 before the cast rounds a positive average: 511.6 becomes 512. With an offset of
    // 100 and a gradient of 0.05, that gives 20.6 below. Before resetAverages the raw value is
    // used.
    if (m_temperatureAverage) temperature = static_cast<int>(m_temperatureAverage->push(temperature) + 0.5);
    if (m_flowRateAverage) flow = static_cast<int>(m_flowRateAverage->push(flow) + 0.5);
    in.temperature = (temperature - values.tempOffs) * values.tempGrad;
    in.flowRate = (flow - values.flowRateOffs) * values.flowRateGrad;
    return true;
}

bool JXPageLiveState::readRows(const std::string& words) {
    if (!jxcmd::parseRowWords(words, m_ignoreMasks, m_rows)) return false;
    if (!m_topRowBitCount) m_topRowBitCount = std::make_unique<BitCount>();
    m_topRowBitCount->add(m_rows[0]);
    JXMonitorState state;
    std::copy(m_rows.begin(), m_rows.end(), state.lbRows);
    state.lbRowsValid = true;
    notify(state);
    return true;
}

bool JXPageLiveState::readCounts(const std::string& text) {
    const auto counts = jxcmd::parseCounts(text);
    // A broken answer voids the earlier counts too, so no full record is made from old ones.
    m_countsValid = counts.has_value();
    if (!counts) return false;
    m_elapsedMs = counts->elapsedMs;
    m_counts = counts->cells;
    jxcmd::clearIgnoredCounts(m_ignoreMasks, m_counts);
    JXMonitorState state;
    std::copy(m_counts.begin(), m_counts.end(), state.lbCounts);
    state.lbCountsValid = true;
    notify(state);
    return true;
}

double JXPageLiveState::topRowCoverage() const {
    // Gives 0 until the first good rows have created the counter.
    return m_topRowBitCount ? 100.0 * m_topRowBitCount->getRatio(15) : 0.0;
}
