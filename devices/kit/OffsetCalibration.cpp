/*
 * Measures the LED signal offsets of a probe in water and hands them to the parameter model.
 * start() builds a table of named rows, tick() steps through it, and the row handlers evaluate the
 * answers. init() has to come before start(), as it settles which phases run and which corrections
 * apply. The phases f0, fm and f share m_sum, m_pos and m_newOffset, so the means of f0 and fm are
 * copied away before the next phase overwrites them. Newer probes may measure the transmission
 * after f and rescale the offsets by it; apply() then passes on the results.
 */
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
    // Static, so the values outlive the calibration object and are shared between instances: a new
    // run starts with what the previous one measured. evaluateTransmission() replaces them,
    // phaseLine() reads them.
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
      m_dialogue(adapter, tickSource),
      m_variant(variant),
      m_waterType(waterType),
      m_sensorPrompts(sensorPrompts) {}

// Has to be called before init(), which reads m_phasesPossible. The count is held within 1 to
// kRows, so 0 becomes 1 and 25 becomes 10: phaseLine() stops counting at kRows, and with a higher
// target a phase would repeat its measurement without end.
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
        // Capabilities of 0x31, for example, give the phases f0, fm and f with a transmission per
        // LED, provided the opener allows phases; 0x21 lacks bit 0x10 and keeps only the f phase
        // with transmission.
        if (caps & 0x1) {
            m_rawSignals = false;
            m_f0fm = true;
            m_type = instrumentText(33286);
            m_showTransmission = (caps & 0x20) != 0;
            // A coefficient of 0 turns the factor exp((100 - t) * m_transCoeff) into 1, so a probe
            // without transmission gets no correction.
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
                // Only element 0 is filled, because for these probes phaseLine() takes a single
                // transmission from column 0 of the result line.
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

// Slots 0 to 7 are the LEDs of detector 0, slots 8 to 15 those of detector 1. Slot 10 in variant 1
// with water type 0 and prefix "f0" gives "f0offset_led2_det1_m0"; slot 3 in variant 0 with water
// type 1 and no prefix gives "offset_ys_led3". For an empty name readOld() shows 0 and apply()
// leaves the slot out.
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

// Variant 0 shows LEDs 2 to 7 of the first detector, variant 1 both detectors without LED 1,
// variant 2 both with all LEDs; LED 5 also needs the UV LED.
bool CKVFOffsetCalibrationModel::slotShown(int slot) const {
    const int led = slot % 8;
    return !((led == 0 && m_variant == 0) || (led == 1 && m_variant != 2) || (slot > 7 && m_variant == 0) ||
             (led == 5 && !m_uvLed));
}

// Makes the same choice as slotShown() does for the first eight slots; the DAC values are kept per
// LED, not per detector.
bool CKVFOffsetCalibrationModel::dacShown(int led) const {
    if (led == 5 && !m_uvLed) return false;
    if (m_variant == 2) return true;
    if (led == 1) return false;
    return m_variant == 1 || led != 0;
}

bool CKVFOffsetCalibrationModel::start() {
    m_dialogue.stop();
    // The buttons stay locked during the run; endRun() or stop() releases them.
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
    // The bases have to be set before rows() is called, which copies them by value into the
    // time-outs.
    takeTimeBases();
    m_dialogue.setRows(rows(), [] { platform::showMessage(instrumentText(33284), platform::MessageIcon::Warning); });
    if (!m_dialogue.start()) return false;
    m_measuring = true;
    return true;
}

// The order fixes the step numbers that state() returns, not the course of the run: the
// transmission rows stand before the phases but are reached from the end of the f phase. The DAC
// rows lead on to f0Time, or straight to fTime when there are no f0 and fm phases.
std::vector<DialogueRow> CKVFOffsetCalibrationModel::rows() {
    std::vector<DialogueRow> rows = calib::preparationRows("flags");
    for (DialogueRow& row : calib::ledDacRows(m_dac, m_f0fm ? "f0Time" : "fTime")) rows.push_back(std::move(row));
    using calib::commandRow;
    rows.push_back(commandRow("transmissionTime", [this] { return setMeasurementTime(tenths(param("mtime_trans"))); },
                              30000, "transmission"));
    DialogueRow transmission = commandRow("transmission", [] { return anyAnswer(measure(Measurement::Transmission)); },
                                          static_cast<std::uint32_t>(m_baseTrans) * 1000u, "");
    transmission.onAnswer = [this](const std::string& line) {
        evaluateTransmission(line);
        return endRun();
    };
    rows.push_back(std::move(transmission));
    // Closes a run that has no transmission measurement of its own; the content of the answer is
    // not used.
    DialogueRow timeRead = commandRow("timeRead", [] { return readParameter(MeasurementTime); }, 30000, "");
    timeRead.onAnswer = [this](const std::string&) { return endRun(); };
    rows.push_back(std::move(timeRead));
    for (DialogueRow& row : phaseRows()) rows.push_back(std::move(row));
    return rows;
}

std::vector<DialogueRow> CKVFOffsetCalibrationModel::phaseRows() {
    using calib::commandRow;
    // A phase begins with its measuring time; its answer starts the sums and the count anew.
    auto phaseTime = [this](std::string name, std::function<Command()> command, std::string phase) {
        DialogueRow row = commandRow(std::move(name), std::move(command), 30000, std::move(phase));
        row.onAnswer = [this](const std::string&) {
            clearSums();
            m_pos = 0;
            return DialogueNext();
        };
        return row;
    };
    DialogueRow f0Time = phaseTime("f0Time", [this] { return setMeasurementTime(tenths(param("mtime_f0"))); }, "f0Lines");
    f0Time.enter = [this] {
        readOld("f0");
        m_type = instrumentText(33286);
        return DialogueNext();
    };
    DialogueRow fmTime = commandRow("fmTime", [this] { return setMeasurementTime(tenths(param("mtime_fm"))); }, 30000, "fmOn");
    // The fm phase splits what phaseTime does in one step: the sums are cleared here, the count
    // goes back to 0 once the phase is switched on.
    fmTime.onAnswer = [this](const std::string&) {
        clearSums();
        return DialogueNext();
    };
    DialogueRow fmOn = commandRow("fmOn", [] { return fmPhase(true); }, 1000, "fmLines");
    fmOn.onAnswer = [this](const std::string&) {
        m_pos = 0;
        return DialogueNext();
    };
    DialogueRow fmOff = commandRow("fmOff", [] { return fmPhase(false); }, 1000, "fTime");
    fmOff.onAnswer = [this](const std::string&) {
        // Saved before the f phase, whose lines overwrite m_newOffset.
        m_fmOffset = m_newOffset;
        return DialogueNext();
    };
    DialogueRow fTime = phaseTime("fTime", [this] {
        // Without f0 and fm phases the measuring time is only read, not set; the row is still
        // needed because its answer clears the sums and the count.
        return m_f0fm ? setMeasurementTime(tenths(param("mtime_f"))) : readParameter(MeasurementTime);
    }, "fLines");
    fTime.enter = [this] {
        readOld("");
        m_type = instrumentText(33285);
        return DialogueNext();
    };
    std::vector<DialogueRow> rows;
    rows.push_back(std::move(f0Time));
    rows.push_back(measuringRow("f0Lines", Phase::F0, m_baseF0, [this] {
        // m_newOffset still holds the f0 means here; the first fm line would replace them.
        m_f0Offset = m_newOffset;
        readOld("fm", true);
        m_type = instrumentText(33287);
        return DialogueNext("fmTime");
    }));
    rows.push_back(std::move(fmTime));
    rows.push_back(std::move(fmOn));
    rows.push_back(measuringRow("fmLines", Phase::Fm, m_baseFm,
                                [] { return DialogueNext("fmOff"); }));
    rows.push_back(std::move(fmOff));
    rows.push_back(std::move(fTime));
    rows.push_back(measuringRow("fLines", Phase::F, m_baseF, [this] { return fPhaseEnd(); }));
    return rows;
}

// Lines other than the end mark go to phaseLine(), which raises m_pos for those it counts. When
// the end mark arrives with fewer than m_perPhase lines counted, the row names itself as its
// successor and measures again; otherwise `end` chooses the next row.
DialogueRow CKVFOffsetCalibrationModel::measuringRow(std::string name, Phase phase, long seconds,
                                                     std::function<DialogueNext()> end) {
    const Measurement kind = phase == Phase::F0   ? Measurement::F0
                             : phase == Phase::Fm ? Measurement::CorrectedSignals
                             : m_rawSignals       ? Measurement::RawSignals
                                                  : Measurement::CorrectedSignals;
    DialogueRow row = calib::commandRow(name, [kind] { return anyLine(measure(kind)); },
                                        static_cast<std::uint32_t>(seconds) * 1000u, "");
    row.expect = [](const std::string& line) { return line.starts_with(MeasurementEnd); };
    row.onOther = [this, phase](const std::string& line) { phaseLine(line, phase); };
    row.onAnswer = [this, name, end = std::move(end)](const std::string&) {
        m_measurement = m_pos;
        return m_pos < m_perPhase ? DialogueNext(name) : end();
    };
    return row;
}

void CKVFOffsetCalibrationModel::tick() {
    if (!m_adapter) return;
    m_dialogue.tick();
}

// start() also comes here when the user declines the prompt or there is no adapter, so it has to
// work without a run and without a connection.
void CKVFOffsetCalibrationModel::stop() {
    m_buttons.startShown = true;
    m_buttons.cancelEnabled = true;
    m_buttons.moreEnabled = true;
    m_dialogue.stop();
    m_measuring = false;
    if (m_adapter) m_adapter->sendCommand(hello().line, 13);
}

DialogueNext CKVFOffsetCalibrationModel::endRun() {
    // Set here and not in stop(), so a run that is broken off does not enable Apply.
    m_buttons.applyEnabled = true;
    m_buttons.cancelEnabled = true;
    m_buttons.startShown = true;
    m_buttons.moreEnabled = true;
    m_measuring = false;
    return DialogueTable::kEnd;
}

// m_newOffset is left alone, so the last mean stays on display until the new phase delivers its
// first line.
void CKVFOffsetCalibrationModel::clearSums() { m_sum.fill(0.0); }

void CKVFOffsetCalibrationModel::readOld(const std::string& prefix, bool onlyShownDetectors) {
    for (int i = 0; i < kSlots; ++i) {
        // In variants 0 and 1 the second detector's slots then keep the values they had.
        if (onlyShownDetectors && !(m_variant == 2 || i < 8)) continue;
        const std::string name = offsetParamName(i, prefix);
        m_oldOffset[i] = name.empty() ? 0.0 : param(name);
    }
}

void CKVFOffsetCalibrationModel::takeTimeBases() {
    if (m_rawSignals) {
        // Older probes run only the f phase, so one base is enough. An mduration of 2 gives 10 * 2
        // + 10 = 30, and fLines waits up to 30000 ms.
        m_baseF = whole(10.0 * param("mduration") + 10.0);
        return;
    }
    // The added 10 seconds keep the time-outs above zero even when the model's times are 0.
    m_baseTrans = tenths(param("mtime_trans")) + 10L;
    m_baseF0 = tenths(param("mtime_f0") + param("f0adaptation")) + 10L;
    m_baseF = tenths(param("mtime_f") + param("fadaptation")) + 10L;
    m_baseFm = tenths(param("mtime_fm") + param("fadaptation")) + 10L;
}

void CKVFOffsetCalibrationModel::phaseLine(const std::string& line, Phase phase) {
    m_measurement = m_pos;
    if (!line.starts_with(ResultCode) || m_pos >= kRows) return;
    // Keeps a running mean, so it has to be called before m_pos is raised: values 2 and 4 give 2 /
    // 1 = 2 at m_pos 0, then 6 / 2 = 3 at m_pos 1. A mean that is not finite is shown as 0.
    auto average = [this](int column, double value) {
        m_sum[column] += value;
        m_newOffset[column] = calib::finiteOr(m_sum[column] / (m_pos + 1), 0.0);
    };
    if (phase != Phase::F) {
        const bool f0 = phase == Phase::F0;
        const std::string det2 = f0 ? " C107 " : " C104 ";
        const std::string det1 = f0 ? " C7 " : " C4 ";
        const std::array<double, 8>& t = latestTransmission();
        // The second detector comes first because the first detector's block raises m_pos, and
        // both have to divide by the same count.
        if (auto v = calib::fieldNumbers(line, det2, 6, 8)) {
            for (int j = 0; j < 8; ++j) average(8 + j, -(*v)[j] * std::exp((100.0 - t[j]) * m_transCoeff));
        }
        if (auto v = calib::fieldNumbers(line, det1, 4, 8)) {
            // The sign is turned, then the value is scaled by the LED's last known transmission:
            // at 90 % and a coefficient of 0.01 the factor is exp(0.1), about 1.105; at 100 % it
            // is 1.
            for (int j = 0; j < 8; ++j) average(j, -(*v)[j] * std::exp((100.0 - t[j]) * m_transCoeff));
            ++m_pos;
        }
        return;
    }
    std::array<double, kSlots> column{};
    // A line without the second detector leaves its columns at 0, whereas one without the first
    // detector is dropped and not counted.
    if (auto v = calib::fieldNumbers(line, " C104 ", 6, 8)) {
        for (int j = 0; j < 8; ++j) column[8 + j] = -(*v)[j];
    }
    auto v = calib::fieldNumbers(line, " C4 ", 4, 8);
    if (!v) return;
    for (int j = 0; j < 8; ++j) column[j] = -(*v)[j];
    if (m_rawSignals && m_variant == 0) {
        // Column 0 carries the transmission here, not an LED signal, and has to be converted to
        // percent before the other columns use it. A column value of 500 with offset 50 and
        // gradient 0.2 gives 90 %. Without transmission it is set to 100, which makes the exponent
        // 0.
        column[0] = (column[0] - m_transOffset[0]) * m_transGradient[0];
        if (m_showTransmission)
            m_transmissionText = calib::shown(column[0], 3);
        else
            column[0] = 100.0;
        for (int c = 1; c < kSlots; ++c)
            if (c != 8) column[c] *= std::exp((100.0 - column[0]) * m_transCoeff);
    }
    // Slot 0 is averaged along with the rest; in variant 0 it is the percentage, which
    // offsetParamName() gives no name, so apply() does not write it.
    for (int c = 0; c < kSlots; ++c) average(c, column[c]);
    ++m_pos;
}

// Older probes have already delivered their transmission within the f lines, and others may have
// none; both go straight to the closing row.
DialogueNext CKVFOffsetCalibrationModel::fPhaseEnd() {
    return m_rawSignals || !m_showTransmission ? "timeRead" : "transmissionTime";
}

void CKVFOffsetCalibrationModel::evaluateTransmission(const std::string& line) {
    std::array<double, 8>& t = latestTransmission();
    // If the line has no C9 field, the earlier transmission stays in force for the scaling below.
    if (auto v = calib::fieldNumbers(line, " C9 ", 4, 8)) {
        for (int j = 0; j < 8; ++j) t[j] = (-(*v)[j] - m_transOffset[j]) * m_transGradient[j];
    }
    for (int i = 0; i < kSlots; ++i) {
        if (m_variant == 0 && i >= 8) continue;
        const double f = std::exp((100.0 - t[i % 8]) * m_transCoeff);
        m_f0Offset[i] *= f;
        m_fmOffset[i] *= f;
        // phaseLine() leaves the f means of newer probes uncorrected, so their correction happens
        // here: 50 at 80 % and a coefficient of 0.01 becomes 50 * exp(0.2), about 61.1.
        m_newOffset[i] *= f;
    }
    double sum = 0.0;
    int n = 0;
    // The displayed mean covers seven LEDs in variant 2 and five (2, 3, 4, 6, 7) otherwise; LED 5
    // is left out even when the probe has the UV LED.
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
    // The values are gathered first and handed over in one call, whose result decides whether the
    // dialog counts them as taken.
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
        // Without these phases the f0 and fm parameters in the model stay untouched.
        if (m_f0fm) {
            add(i, offsetParamName(i, "f0"), m_f0Offset[i]);
            add(i, offsetParamName(i, "fm"), m_fmOffset[i]);
        }
    }
    return calib::writeParameters(*m_model, values, "CKVFOffsetCalibration::OnOK");
}
