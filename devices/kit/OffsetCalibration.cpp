#include "devices/kit/OffsetCalibration.h"

#include <cmath>

#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"
#include "platform/MessageBox.h"

namespace {

// The transmission of each LED from the latest transmission measurement of the program: the
// per-line correction of the f0 and fm phases uses it (0 % until one was measured).
std::array<double, 8>& latestTransmission() {
    static std::array<double, 8> t{};
    return t;
}

}  // namespace

using namespace instrcmd;
using calib::whole;

CKVFOffsetCalibrationModel::CKVFOffsetCalibrationModel(CLegacyConnectionAdapterInterface* adapter,
                                                       KVFParameterModel* model, int variant, int waterType,
                                                       bool sensorPrompts, TickSource tickSource)
    : m_adapter(adapter),
      m_model(model),
      m_pump(adapter, tickSource),
      m_variant(variant),
      m_waterType(waterType),
      m_sensorPrompts(sensorPrompts) {}

void CKVFOffsetCalibrationModel::setMeasurementCount(bool phasesPossible, int count) {
    m_phasesPossible = phasesPossible;
    m_perPhase = count < 1 ? 1 : count > kRows ? kRows : count;
}

double CKVFOffsetCalibrationModel::param(const std::string& name) const { return calib::parameter(m_model, name); }

void CKVFOffsetCalibrationModel::init() {
    if (m_model) {
        const long flags = m_variant != 2 ? whole(param("dataflags")) : 0;
        const long caps = whole(param("capabilities"));
        m_uvLed = (caps & 0x80) || (flags & 0x10);
        m_transOffset.fill(0.0);
        m_transGradient.fill(0.0);
        if (caps & 0x1) {
            m_rawSignals = false;
            m_f0fm = true;
            m_type = instrumentText(33286);
            m_showTransmission = (caps & 0x20) != 0;
            m_transCoeff = 0.0;
            if (m_showTransmission) {
                for (int l = 0; l < 8; ++l) {
                    m_transOffset[l] = param("transoffset_led" + std::to_string(l));
                    m_transGradient[l] = param("transgradient_led" + std::to_string(l));
                }
                m_transCoeff = param("transcoeff");
            }
            if (!(caps & 0x10) || !m_phasesPossible) {
                m_f0fm = false;
                m_type = instrumentText(33285);
            }
        } else {
            m_rawSignals = true;
            m_f0fm = false;
            m_type = instrumentText(33285);
            if ((flags & 0x2) || m_variant == 1) {
                m_showTransmission = false;
                m_transCoeff = 0.0;
            } else {
                m_showTransmission = true;
                m_transOffset[0] = param("trans_offset");
                m_transGradient[0] = param("trans_gradient");
                m_transCoeff = param("transcoeff");
            }
        }
    } else {
        m_f0fm = false;
    }
    m_title = instrumentText(m_waterType == 1 ? 33281 : 33280);
    m_buttons = calib::RunButtons();
}

std::string CKVFOffsetCalibrationModel::offsetParamName(int slot, const std::string& prefix) const {
    const int led = slot % 8;
    const int det = slot / 8;
    const bool has = (m_variant == 0 && slot < 8 && led != 0 && led != 1) || (m_variant == 1 && led != 1) ||
                     m_variant == 2;
    if (!has) return {};
    std::string name = prefix + (m_waterType == 1 ? "offset_ys_led" : "offset_led") + std::to_string(led);
    if (m_variant != 0) name += "_det" + std::to_string(det) + "_m0";
    return name;
}

bool CKVFOffsetCalibrationModel::slotShown(int slot) const {
    const int led = slot % 8;
    return !((led == 0 && m_variant == 0) || (led == 1 && m_variant != 2) || (slot > 7 && m_variant == 0) ||
             (led == 5 && !m_uvLed));
}

bool CKVFOffsetCalibrationModel::dacShown(int led) const {
    if (led == 5 && !m_uvLed) return false;
    if (m_variant == 2) return true;
    if (led == 1) return false;
    return m_variant == 1 || led != 0;
}

bool CKVFOffsetCalibrationModel::start() {
    m_state = Idle;
    m_buttons.moreEnabled = false;
    m_buttons.cancelEnabled = false;
    m_buttons.startShown = false;
    std::uint32_t prompt;
    if (m_waterType == 1)
        prompt = m_sensorPrompts ? 33366 : m_rawSignals ? 33282 : 33364;
    else
        prompt = m_sensorPrompts ? 33310 : m_rawSignals ? 33283 : 33365;
    const auto answer = platform::showMessage(instrumentText(prompt), platform::MessageIcon::Question,
                                              platform::MessageButtons::OkCancel);
    if (answer != platform::MessageAnswer::Ok || !m_adapter) {
        stop();
        return false;
    }
    m_state = AwaitHello;
    if (!send(hello(), 300)) {
        m_state = Idle;
        return false;
    }
    m_measuring = true;
    return true;
}

bool CKVFOffsetCalibrationModel::send(const Command& command, std::uint32_t timeoutMs) {
    return m_pump.send(command, timeoutMs);
}

void CKVFOffsetCalibrationModel::tick() {
    if (m_state == Idle || !m_adapter) return;
    m_pump.pump([this](bool answered, const std::string& line) { step(answered, line); });
}

void CKVFOffsetCalibrationModel::finish() {
    m_pump.disarm();
    m_state = Idle;
    m_measuring = false;
}

void CKVFOffsetCalibrationModel::stop() {
    m_state = Idle;
    m_buttons.startShown = true;
    m_buttons.cancelEnabled = true;
    m_buttons.moreEnabled = true;
    finish();
    if (m_adapter) m_adapter->sendCommand(hello().line, 13);
}

void CKVFOffsetCalibrationModel::endRun() {
    m_buttons.applyEnabled = true;
    m_buttons.cancelEnabled = true;
    m_buttons.startShown = true;
    m_buttons.moreEnabled = true;
    finish();
}

void CKVFOffsetCalibrationModel::clearSums() { m_sum.fill(0.0); }

void CKVFOffsetCalibrationModel::readOld(const std::string& prefix, bool onlyShownDetectors) {
    for (int i = 0; i < kSlots; ++i) {
        if (onlyShownDetectors && !(m_variant == 2 || i < 8)) continue;
        const std::string name = offsetParamName(i, prefix);
        m_oldOffset[i] = name.empty() ? 0.0 : param(name);
    }
}

Command CKVFOffsetCalibrationModel::measureCommand() const {
    switch (m_state) {
        case F0Lines: return anyLine(measure(Measurement::F0));
        case FmLines: return anyLine(measure(Measurement::CorrectedSignals));
        default: return anyLine(measure(m_rawSignals ? Measurement::RawSignals : Measurement::CorrectedSignals));
    }
}

std::uint32_t CKVFOffsetCalibrationModel::measureTimeout() const {
    const long base = m_state == F0Lines ? m_baseF0 : m_state == FmLines ? m_baseFm : m_baseF;
    return static_cast<std::uint32_t>(base) * 1000u;
}

void CKVFOffsetCalibrationModel::firstPhase() {
    if (!m_f0fm) {
        readOld("");
        m_type = instrumentText(33285);
        m_state = AwaitFTime;
        if (!send(readParameter(MeasurementTime), 30000)) finish();
    } else {
        readOld("f0");
        m_type = instrumentText(33286);
        m_state = AwaitF0Time;
        if (!send(setMeasurementTime(tenths(param("mtime_f0"))), 30000)) finish();
    }
}

void CKVFOffsetCalibrationModel::takeTimeBases() {
    if (m_rawSignals) {
        m_baseF = whole(10.0 * param("mduration") + 10.0);
        return;
    }
    m_baseTrans = tenths(param("mtime_trans")) + 10L;
    m_baseF0 = tenths(param("mtime_f0") + param("f0adaptation")) + 10L;
    m_baseF = tenths(param("mtime_f") + param("fadaptation")) + 10L;
    m_baseFm = tenths(param("mtime_fm") + param("fadaptation")) + 10L;
}

void CKVFOffsetCalibrationModel::measureIn(Step phase, bool clear) {
    if (clear) clearSums();
    m_pos = 0;
    m_state = phase;
    if (!send(measureCommand(), measureTimeout())) finish();
}

void CKVFOffsetCalibrationModel::step(bool answered, const std::string& line) {
    if (m_state == Idle) return;
    if (!answered) {
        m_state = Idle;
        platform::showMessage(instrumentText(33284), platform::MessageIcon::Warning);
        if (!m_measuring) stop();
        return;
    }
    if (m_state > FLines) {
        platform::showMessage("Unknown state !?!");
        m_state = Idle;
        return;
    }
    switch (m_state) {
        case AwaitHello:
            m_state = AwaitTuned;
            if (!send(tuneLeds(), 300000)) return finish();
            takeTimeBases();
            return;
        case AwaitTuned:
            m_state = AwaitConfirmed;
            if (!send(confirmLeds(), 300000)) finish();
            return;
        case AwaitConfirmed:
            m_state = AwaitPrepared;
            if (!send(prepareLeds(), 300000)) finish();
            return;
        case AwaitPrepared:
            m_state = AwaitFlags;
            if (!send(readParameter(Flags), 3000)) finish();
            return;
        case AwaitFlags: {
            const auto v = calib::scanIntegers(line, 3);
            const bool alternative = v.size() == 3 && (v[2] & 0x400);
            if (v.size() < 3) m_dac.fill(0);
            m_state = v.size() < 3 ? AwaitDacsUnread : AwaitDacs;
            const bool sent = send(readParameter(alternative ? LedDacsAlternative : LedDacs), 3000);
            if (!sent) finish();
            return;
        }
        case AwaitDacs: {
            const auto v = calib::scanIntegers(line, 10);
            for (int l = 0; l < 8; ++l) m_dac[l] = v.size() == 10 ? static_cast<int>(v[2 + l]) : 0;
            firstPhase();
            return;
        }
        case AwaitDacsUnread: firstPhase(); return;
        case AwaitTransmissionTime:
            m_state = AwaitTransmission;
            if (!send(anyAnswer(measure(Measurement::Transmission)), static_cast<std::uint32_t>(m_baseTrans) * 1000u)) finish();
            return;
        case AwaitTransmission:
            evaluateTransmission(line);
            endRun();
            return;
        case AwaitTimeRead: endRun(); return;
        case AwaitF0Time: measureIn(F0Lines, true); return;
        case AwaitFmTime:
            clearSums();
            m_state = AwaitFmOn;
            if (!send(fmPhase(true), 1000)) finish();
            return;
        case AwaitFmOn: measureIn(FmLines, false); return;
        case AwaitFmOff:
            m_fmOffset = m_newOffset;
            readOld("");
            m_type = instrumentText(33285);
            m_state = AwaitFTime;
            if (!send(setMeasurementTime(tenths(param("mtime_f"))), 30000)) finish();
            return;
        case AwaitFTime: measureIn(FLines, true); return;
        case F0Lines:
        case FmLines:
        case FLines: phaseLine(line); return;
        default: return;
    }
}

void CKVFOffsetCalibrationModel::phaseLine(const std::string& line) {
    m_measurement = m_pos;
    const bool result = line.starts_with(ResultCode);
    if (!result && !isAnswerTo(line, hello()) && !line.starts_with(MeasurementEnd)) return;
    if (!m_measuring) return;
    if (line.starts_with(MeasurementEnd)) {
        if (m_pos < m_perPhase) {
            if (!send(measureCommand(), measureTimeout())) finish();
        } else {
            phaseEnd();
        }
        return;
    }
    if (!result || m_pos >= kRows) return;
    auto average = [this](int column, double value) {
        m_sum[column] += value;
        m_newOffset[column] = calib::finiteOr(m_sum[column] / (m_pos + 1), 0.0);
    };
    if (m_state == F0Lines || m_state == FmLines) {
        const std::string det2 = m_state == F0Lines ? " C107 " : " C104 ";
        const std::string det1 = m_state == F0Lines ? " C7 " : " C4 ";
        const std::array<double, 8>& t = latestTransmission();
        if (auto v = calib::fieldNumbers(line, det2, 6, 8)) {
            for (int j = 0; j < 8; ++j) average(8 + j, -(*v)[j] * std::exp((100.0 - t[j]) * m_transCoeff));
        }
        if (auto v = calib::fieldNumbers(line, det1, 4, 8)) {
            for (int j = 0; j < 8; ++j) average(j, -(*v)[j] * std::exp((100.0 - t[j]) * m_transCoeff));
            ++m_pos;
        }
        return;
    }
    std::array<double, kSlots> column{};
    if (auto v = calib::fieldNumbers(line, " C104 ", 6, 8)) {
        for (int j = 0; j < 8; ++j) column[8 + j] = -(*v)[j];
    }
    auto v = calib::fieldNumbers(line, " C4 ", 4, 8);
    if (!v) return;
    for (int j = 0; j < 8; ++j) column[j] = -(*v)[j];
    if (m_rawSignals && m_variant == 0) {
        column[0] = (column[0] - m_transOffset[0]) * m_transGradient[0];
        if (m_showTransmission)
            m_transmissionText = calib::shown(column[0], 3);
        else
            column[0] = 100.0;
        for (int c = 1; c < kSlots; ++c)
            if (c != 8) column[c] *= std::exp((100.0 - column[0]) * m_transCoeff);
    }
    for (int c = 0; c < kSlots; ++c) average(c, column[c]);
    ++m_pos;
}

void CKVFOffsetCalibrationModel::phaseEnd() {
    switch (m_state) {
        case F0Lines:
            m_f0Offset = m_newOffset;
            readOld("fm", true);
            m_type = instrumentText(33287);
            m_state = AwaitFmTime;
            if (!send(setMeasurementTime(tenths(param("mtime_fm"))), 30000)) finish();
            return;
        case FmLines:
            m_state = AwaitFmOff;
            if (!send(fmPhase(false), 1000)) finish();
            return;
        default:
            if (m_rawSignals || !m_showTransmission) {
                m_state = AwaitTimeRead;
                if (!send(readParameter(MeasurementTime), 30000)) finish();
            } else {
                m_state = AwaitTransmissionTime;
                if (!send(setMeasurementTime(tenths(param("mtime_trans"))), 30000)) finish();
            }
            return;
    }
}

void CKVFOffsetCalibrationModel::evaluateTransmission(const std::string& line) {
    std::array<double, 8>& t = latestTransmission();
    if (auto v = calib::fieldNumbers(line, " C9 ", 4, 8)) {
        for (int j = 0; j < 8; ++j) t[j] = (-(*v)[j] - m_transOffset[j]) * m_transGradient[j];
    }
    for (int i = 0; i < kSlots; ++i) {
        if (m_variant == 0 && i >= 8) continue;
        const double f = std::exp((100.0 - t[i % 8]) * m_transCoeff);
        m_f0Offset[i] *= f;
        m_fmOffset[i] *= f;
        m_newOffset[i] *= f;
    }
    double sum = 0.0;
    int n = 0;
    for (int l = 0; l < 8; ++l) {
        if ((m_variant == 2 || l > 1) && l != 5) {
            sum += t[l];
            ++n;
        }
    }
    if (m_showTransmission && n > 0) m_transmissionText = calib::shown(sum / n, 3);
}

bool CKVFOffsetCalibrationModel::apply() {
    if (!m_model) return false;
    std::vector<std::pair<std::string, double>> values;
    auto add = [&](int slot, const std::string& name, double value) {
        if (name.empty() || (slot % 8 == 5 && !m_uvLed)) return;
        values.emplace_back(name, value);
    };
    for (int i = 0; i < kSlots; ++i) {
        const int led = i % 8;
        if (m_rawSignals) {
            add(i, offsetParamName(i, ""), m_newOffset[i]);
            continue;
        }
        if (m_variant != 2 && (led == 0 || led == 1 || i >= 8)) continue;
        add(i, offsetParamName(i, ""), m_newOffset[i]);
        if (m_f0fm) {
            add(i, offsetParamName(i, "f0"), m_f0Offset[i]);
            add(i, offsetParamName(i, "fm"), m_fmOffset[i]);
        }
    }
    return calib::writeParameters(*m_model, values, "CKVFOffsetCalibration::OnOK");
}
