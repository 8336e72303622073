/*
 * Runs the probe's pressure measurement for a dialog and checks and sends the pressure the user
 * enters. start() switches the probe over and begins a measurement, tick() reads the answers and
 * keeps the measurements going, and restore() needs the answer start() stored. Readings and typed
 * text share m_field, with m_typed deciding which of them may write it. A typed value is judged by
 * what is left of it after formatting as a command, not by the number alone.
 */
#include "devices/probe/AirpressureCalibration.h"

#include <algorithm>
#include <charconv>

#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/probe/ProbeCommands.h"
#include "import/KvfImportOptions.h"
#include "services/TypedNumber.h"

using namespace probecmd;

namespace {

// The pressure in bar as the probe's command carries it.
double carriedBar(double mbar) {
    // Builds the real command and reads its last word back, so the check sees the same rounding as
    // the probe. 0.0004 mbar is 0.0000004 bar, is written as 0.000000 and comes back as 0. If
    // nothing can be read, bar stays 0.
    const std::string line = setAirPressure(mbar / 1000.0).line;
    const std::size_t at = line.rfind(' ') + 1;
    double bar = 0.0;
    (void)std::from_chars(line.data() + at, line.data() + line.size(), bar);
    return bar;
}

// The command writes the bar with six decimals, and a double keeps 15 significant digits: nine
// before the point. From 10^9 bar on the digits sent would no longer be the typed pressure's.
constexpr double kCarriedBarLimit = 1e9;

enum class Carried { Below, Yes, Above };

Carried carried(double mbar) {
    const double bar = carriedBar(mbar);
    // Written as a negation so that a NaN, which fails every comparison, also counts as below.
    if (!(bar > 0.0)) return Carried::Below;
    return bar < kCarriedBarLimit ? Carried::Yes : Carried::Above;
}

}  // namespace

std::string CKVFAirpressureModel::shown(double mbar) const {
    // With a decimal comma, 1013.25 is shown as "1013,25".
    std::string text = number(mbar, 2);
    if (m_decimalComma) std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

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
    // The old value must be read before it is overwritten. If the read fails, the parameter is
    // left alone and the empty answer tells restore() that there is nothing to put back.
    if (query(readParameter(MeasurementTime), m_param39Answer, 300)) {
        (void)query(setMeasurementTime(1), answer, 1000);
    } else {
        m_param39Answer.clear();
    }
    m_adapter->sendCommand(measure(Measurement::RawSignals).line, 13);
}

void CKVFAirpressureModel::tick() {
    if (!m_adapter) return;
    // Takes all lines that are waiting, until an empty one says there are no more.
    for (;;) {
        std::string line;
        m_adapter->readAnswer(line, m_decimalComma);
        if (line.empty()) return;
        if (std::size_t at = line.find(" C2 "); at != std::string::npos) {
            // The offset of 4 skips the tag " C2 " itself. A reading of 1.01325 bar is shown as
            // 1013.25 mbar, and a line without a number as "?".
            const std::vector<double> bar = calib::scanNumbers(std::string_view(line).substr(at + 4), 1);
            m_shown = bar.empty() ? "?" : shown(bar[0] * 1000.0);
            // m_shown follows each reading even while the user's text holds the field.
            if (!m_typed) m_field = m_shown;
        }
        if (line.starts_with(MeasurementEnd)) {
            // The probe is told to measure again after each end line; without this the readings
            // would stop after the first measurement. Lines that follow wait for the next tick.
            m_adapter->sendCommand(measure(Measurement::RawSignals).line, 13);
            return;
        }
    }
}

void CKVFAirpressureModel::typed(const std::string& text) {
    // Text made only of blanks and tabs counts as emptied, which lets the next reading into the
    // field.
    m_typed = text.find_first_not_of(" \t") != std::string::npos;
    m_field = m_typed ? text : std::string();
}

std::optional<double> CKVFAirpressureModel::typedPressure(const std::string& text) {
    const std::optional<double> mbar = typedAirpressure(text);
    if (!mbar || carried(*mbar) != Carried::Yes) return std::nullopt;
    return mbar;
}

std::string CKVFAirpressureModel::refusal(const std::string& text, const std::string& caption) {
    const std::string refused = airpressureRefusal(text, caption);
    if (!refused.empty()) return refused;
    // Relies on typedAirpressure giving a value for every text that airpressureRefusal lets
    // through.
    switch (carried(*typedAirpressure(text))) {
        case Carried::Below: return typednum::fieldRefusal(kTextBelowCarried, caption);
        case Carried::Above: return typednum::fieldRefusal(kTextAboveCarried, caption);
        case Carried::Yes: break;
    }
    return {};
}

bool CKVFAirpressureModel::apply(const std::string& text) {
    // A pressure at or below 0 mbar, or one the command would carry as 0 bar or with digits
    // not its own, would make every depth wrong: refused like no number.
    const std::optional<double> mbar = typedPressure(text);
    if (!mbar) return false;
    // Without an adapter a valid pressure is accepted, but neither kept nor sent.
    if (!m_adapter) return true;
    m_airpressure = *mbar;
    m_adapter->sendCommand(setAirPressure(*mbar / 1000.0).line, 13);
    return true;
}

void CKVFAirpressureModel::cancel() {
    if (!m_adapter) return;
    // Undoes the sensor calibration mode that start() switched on.
    std::string answer;
    (void)query(sensorCalibrationMode(false), answer, 1000);
}

void CKVFAirpressureModel::restore() {
    const std::string held = readParameter(MeasurementTime).answerPrefix;
    // An answer without the expected prefix, such as the empty one after a failed read, holds no
    // value to write back.
    if (!m_adapter || !m_param39Answer.starts_with(held)) return;
    // The time it held before, written back as it answered it.
    const Command command = writeParameter(MeasurementTime, std::string_view(m_param39Answer).substr(held.size()));
    std::string answer;
    // Stops at the first answered try; each try waits with a limit of 300 ms.
    for (int i = 0; i < 3; ++i) {
        if (query(command, answer, 300)) return;
    }
}
