/*
 * Calibrates transmission in two ways. KVFTransCalibModel works on the probe's own offset and
 * gradient: start() sets off a continuous measurement, tick() drains its lines,
 * transmissionChannel() extracts the raw value, showValue() turns it into a candidate and apply()
 * writes that to the probe. CSensorTransCalibModel finds a gradient for each of eight LEDs:
 * start() hands a table of rows to a dialogue, tick() drives it, transmissionLine() averages the
 * runs and apply() stores the gradients in the parameter model. In both, a raw value becomes
 * percent by (raw - offset) * gradient.
 */
#include "devices/kit/TransCalibration.h"

#include <algorithm>
#include <cmath>

#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"
#include "platform/MessageBox.h"
#include "platform/Tick.h"

using namespace instrcmd;
using calib::whole;

namespace {

// How many numbers a field of a result line carries; 0 for a field passed over.
std::size_t fieldSize(long field) {
    // The count is also a demand: transmissionChannel() gives up on a line in which a field listed
    // here has fewer numbers.
    switch (field) {
        case 1: case 2: case 5: case 6: case 23: return 1;
        case 3: return 2;
        case 4: return 8;
        case 20: return 3;
        case 24: return 4;
        default: return 0;
    }
}

}  // namespace

// --- the probe's transmission ----------------------------------------------------------------------

KVFTransCalibModel::KVFTransCalibModel(CLegacyConnectionAdapterInterface* adapter, TickSource tickSource)
    : m_adapter(adapter), m_tick(tickSource ? tickSource : &platform::tickCount) {}

bool KVFTransCalibModel::query(const Command& command, std::string& answer, std::uint32_t ms) {
    return m_adapter && m_adapter->query(command.line, command.answerPrefix, answer, ms, false);
}

void KVFTransCalibModel::init() {
    std::string answer;
    // A value is taken only from an answer with three numbers, the third being the value;
    // otherwise the member and its text stay as they were.
    if (query(readParameter(TransmissionOffset), answer, 1000)) {
        const auto v = calib::scanNumbers(answer, 3);
        if (v.size() == 3) {
            m_transOffset = v[2];
            m_offsetText = calib::shown(m_transOffset, 4);
        }
    }
    if (query(readParameter(TransmissionGradient), answer, 1000)) {
        const auto v = calib::scanNumbers(answer, 3);
        if (v.size() == 3) {
            m_transGradient = v[2];
            m_gradientText = calib::shown(m_transGradient, 4);
        }
    }
}

bool KVFTransCalibModel::start(Mode mode) {
    // The mode stays Idle until the measurement has been sent off, so tick() reads no lines while
    // start() is still querying, and a start that fails or is cancelled leaves nothing running.
    m_mode = Idle;
    const auto answer = platform::showMessage(instrumentText(mode == Offset ? 40115 : 33283), platform::MessageIcon::Question,
                                              platform::MessageButtons::OkCancel);
    if (answer != platform::MessageAnswer::Ok || !m_adapter) return false;
    // Only the button of the chosen mode can become usable, and only after a new value has been
    // measured, since the measured flag is cleared as well.
    m_applyOffsetEnabled = mode == Offset;
    m_applyGradientEnabled = mode == Gradient;
    (mode == Offset ? m_offsetMeasured : m_gradientMeasured) = false;
    m_message.clear();
    // Resetting the count is enough to empty the history, because historyText() shows entries
    // beyond it as blanks.
    m_historyCount = 0;
    std::string line;
    (void)query(hello(), line, 100);
    if (mode == Offset) (void)query(transmissionOffsetMode(), line, 300);
    std::array<long, 3> values{};
    int index = 0;
    // The order matters: the values land in slots 0, 1 and 2, and the formula below weights each
    // slot differently. One missing answer ends the start.
    for (int parameter : {39, 42, 28}) {
        const auto v = query(readParameter(parameter), line, 1000) ? calib::scanIntegers(line, 3) : std::vector<long>{};
        if (v.size() < 3) {
            platform::showMessage(instrumentText(40114), platform::MessageIcon::Error);
            return false;
        }
        values[index++] = std::max(0L, v[2]);
    }
    // The longest pause between two lines that still counts as normal, in milliseconds. Values of
    // 5, 2 and 10 give max(500, 2000) + 16000 = 18000. The LL factors keep the products from
    // overflowing where long has 32 bits.
    const long long silence = std::max(values[0] * 100LL, values[1] * 1000LL) + values[2] * 1600LL;
    // Capped so that the cast to 32 bits cannot wrap to a short limit. A result of 0 switches the
    // silence check in tick() off.
    m_silenceMs = static_cast<std::uint32_t>(std::min<long long>(silence, 0x7FFFFFFF));
    measure();
    m_mode = mode;
    return true;
}

// Needs an adapter; both callers have checked it. The silence clock starts at the sending, and
// m_lineCame = false gives the first line the longer limit.
void KVFTransCalibModel::measure() {
    // The namespace must be spelled out, as the member function of the same name hides the free
    // one.
    m_adapter->sendCommand(instrcmd::measure(Measurement::Continuous).line, 13);
    m_lastLineAt = m_tick();
    m_lineCame = false;
}

void KVFTransCalibModel::tick() {
    if (m_mode == Idle || !m_adapter) return;
    // Takes all waiting lines in one go, but at most 256, so that a steady stream cannot hold the
    // caller here.
    for (int i = 0; i < 256 && m_mode != Idle; ++i) {
        std::string line;
        m_adapter->readAnswer(line, false);
        if (line.empty()) break;
        // Any line proves that the probe is still sending, even one that yields no value below.
        m_lastLineAt = m_tick();
        m_lineCame = true;
        // The probe ended the measurement itself, so the mode goes back to Idle without an error
        // message.
        if (line.starts_with(MeasurementEnd)) {
            m_mode = Idle;
        } else if (line.starts_with(';') || line.starts_with(ResultCode)) {
            if (const auto raw = transmissionChannel(line)) showValue(*raw);
        }
    }
    // Until the first line has come, the limit is at least kStartSilenceMs, even where the
    // computed pause is shorter.
    const std::uint32_t limit = m_lineCame ? m_silenceMs : std::max(m_silenceMs, kStartSilenceMs);
    if (m_mode != Idle && m_silenceMs != 0 && platform::ticksSince(m_lastLineAt, m_tick()) > limit) {
        // Set before the message, so that a tick() arriving while it is open does not report the
        // silence again.
        m_mode = Idle;
        platform::showMessage(instrumentText(40114), platform::MessageIcon::Error);
    }
}

// Gets the raw value from either line format. A line starting with ';' must carry 12 numbers, of
// which the fifth is used with its sign turned. A result line is searched field by field, each
// field being " C", a field number and its values.
std::optional<double> KVFTransCalibModel::transmissionChannel(const std::string& line) {
    if (line.starts_with(";")) {
        const auto v = calib::scanNumbers(std::string_view(line).substr(1), 12);
        if (v.size() < 12) return std::nullopt;
        return -v[4];
    }
    const auto head = calib::scanIntegers(line, 1);
    if (head.empty() || head[0] != 555) return std::nullopt;
    // A result line with neither field 4 nor field 24 therefore gives 0.0, while a field cut short
    // gives no value at all.
    std::optional<double> channel0 = 0.0;
    std::size_t at = 3;
    for (;;) {
        at = line.find(" C", at);
        if (at == std::string::npos) return channel0;
        const auto field = calib::scanIntegers(std::string_view(line).substr(at + 2), 1);
        std::size_t next = line.find(' ', at + 2);
        // A " C" without a number or without a space after it is no usable field. Stepping over
        // its two characters keeps the search moving forward, so the loop ends.
        if (field.empty() || next == std::string::npos) {
            at += 2;
            continue;
        }
        // For " C4 7 1 1 1 1 1 1 1" the field number is 4, eight numbers are read from the space
        // after it, and channel0 becomes -7.
        const std::size_t count = fieldSize(field[0]);
        if (count > 0) {
            const auto values = calib::scanNumbers(std::string_view(line).substr(next), count);
            if (values.size() < count) return std::nullopt;
            // Field 4 has its sign turned, field 24 is taken as it stands. If a line has both, the
            // later one counts.
            if (field[0] == 4) channel0 = -values[0];
            if (field[0] == 24) channel0 = values[0];
        }
        // Goes on from the space after the field number; the values themselves hold no " C" and
        // are passed over by the next find.
        at = next;
    }
}

void KVFTransCalibModel::showValue(double raw) {
    if (m_mode == Offset) {
        m_newOffset = raw;
        m_newOffsetText = calib::shown(raw, 4);
        m_offsetMeasured = true;
    } else if (m_mode == Gradient) {
        // The covered window gives 0 % at the offset, ultrafiltrated water 100 % at this value.
        m_gradientLine = calib::twoPointLine(m_transOffset, 0.0, raw, 100.0);
        m_gradientMeasured = true;
        // An offset of 50 and a raw value of 450 give 100 / 400 = 0.25. For a refused line
        // m_newGradient keeps its former value, but applyGradientEnabled() also asks the line, so
        // that value cannot be written.
        if (m_gradientLine.ok()) {
            m_newGradient = m_gradientLine.gradient;
            m_newGradientText = calib::shown(m_newGradient, 4);
            m_message.clear();
        } else {
            m_newGradientText.clear();
            m_message = calib::refusalText(m_gradientLine, instrumentText(calib::kTextSameRaw));
        }
    }
    // The newest value sits at the end and the oldest drops out at the front.
    for (int k = 0; k + 1 < kHistory; ++k) m_history[k] = m_history[k + 1];
    m_history[kHistory - 1] = raw;
    if (m_historyCount < kHistory) ++m_historyCount;
}

std::string KVFTransCalibModel::historyText() const {
    std::string text;
    for (int k = 0; k < kHistory; ++k) {
        if (k) text += "\n";
        // The history fills from the back: with two values only the last two rows show a number.
        // Percent is worked out with the offset and gradient in force now, so after apply() the
        // older rows change too. Offset 50 and gradient 0.25 turn raw 250 into 50 %.
        text += k + m_historyCount >= kHistory
                    ? calib::shown((m_history[k] - m_transOffset) * m_transGradient, 2) + " %"
                    : " ";
    }
    return text;
}

bool KVFTransCalibModel::applyOffsetEnabled() const { return m_applyOffsetEnabled && m_offsetMeasured; }

bool KVFTransCalibModel::applyGradientEnabled() const {
    return m_applyGradientEnabled && m_gradientMeasured && m_gradientLine.ok();
}

bool KVFTransCalibModel::apply(Mode which) {
    if (!m_adapter || !(which == Offset ? applyOffsetEnabled() : applyGradientEnabled())) return false;
    const int running = m_mode;
    // With the mode Idle, tick() leaves the line alone and cannot take the answers awaited here.
    m_mode = Idle;
    std::string answer;
    if (running != Idle) {
        // Result lines may still be arriving, so the greeting is repeated up to four times until
        // it is answered.
        for (int i = 0; i < 4 && !query(hello(), answer, 200); ++i) {
        }
    }
    (void)query(hello(), answer, 200);
    const bool offset = which == Offset;
    const Command command = offset ? writeParameter(TransmissionOffset, number(m_newOffset, 6))
                                   : writeParameter(TransmissionGradient, number(m_newGradient, 6));
    // After a failed write the mode stays Idle: the measurement is not resumed and start() has to
    // be called again.
    if (!query(command, answer, 1000)) {
        platform::showMessage(instrumentText(40114), platform::MessageIcon::Error);
        return false;
    }
    // The answer carries the value the probe holds now.
    const auto held = calib::scanNumbers(answer, 3);
    // An answer without three numbers still counts as success, and the value sent is then taken as
    // the one held.
    const double value = held.size() == 3 ? held[2] : (offset ? m_newOffset : m_newGradient);
    if (offset) {
        m_transOffset = value;
        m_offsetText = calib::shown(m_transOffset, 4);
    } else {
        m_transGradient = value;
        m_gradientText = calib::shown(m_transGradient, 4);
    }
    m_message = instrumentTextWith(offset ? calib::kTextWrittenOffset : calib::kTextWrittenGradient,
                                   {offset ? m_offsetText : m_gradientText});
    // Resumes the measurement that was interrupted. measure() also restarts the silence clock, so
    // the time spent on writing does not count as silence.
    if (running != Idle) measure();
    m_mode = running;
    return true;
}

// --- the analysers' transmission gradients -------------------------------------------------------

CSensorTransCalibModel::CSensorTransCalibModel(CLegacyConnectionAdapterInterface* adapter, KVFParameterModel* model,
                                               bool sensorText, TickSource tickSource)
    : m_adapter(adapter), m_model(model), m_sensorText(sensorText), m_dialogue(adapter, tickSource) {}

double CSensorTransCalibModel::param(const std::string& name) const { return calib::parameter(m_model, name); }

void CSensorTransCalibModel::init() {
    if (!m_model) return;
    for (int l = 0; l < 8; ++l) {
        m_oldGradient[l] = param("transgradient_led" + std::to_string(l));
        // LED 5 is left out because ledCaption() gives it a fixed name.
        if (l != 5) m_labels[l] = m_model->getParam("wavelength_led" + std::to_string(l), true).getAsString("");
    }
    // Bit 7 of the capabilities tells whether LED 5 takes part; without it ledInUse() excludes
    // that LED even when all LEDs are chosen.
    m_uvLed = (whole(param("capabilities")) & 0x80) != 0;
}

bool CSensorTransCalibModel::start() {
    m_dialogue.stop();
    m_buttons.moreEnabled = false;
    m_buttons.cancelEnabled = false;
    m_buttons.startShown = false;
    const auto answer = platform::showMessage(instrumentText(m_sensorText ? 33310 : 33365), platform::MessageIcon::Question,
                                              platform::MessageButtons::OkCancel);
    if (answer == platform::MessageAnswer::Ok && m_adapter) {
        // In seconds, and needed before rows() is called, which turns it into the time limit of
        // the measuring row.
        m_duration = tenths(param("mtime_trans")) + 10L;
        m_dialogue.setRows(rows(), [this] {
            platform::showMessage(instrumentText(33284), platform::MessageIcon::Warning);
            // Checked after the message, since the measurement may have ended while it was open.
            if (m_measuring) stop();
        });
        if (!m_dialogue.start()) return false;
        m_measuring = true;
        return true;
    }
    m_buttons.cancelEnabled = true;
    m_buttons.startShown = true;
    m_measuring = false;
    return false;
}

// Builds the sequence: preparation, LED settings, measuring time, then the measurement, linked by
// the row names "flags", "time" and "lines". The handlers capture this, so the object must stay at
// its address while the dialogue holds the rows.
std::vector<DialogueRow> CSensorTransCalibModel::rows() {
    std::vector<DialogueRow> rows = calib::preparationRows("flags");
    for (DialogueRow& row : calib::ledDacRows(m_dac, "time")) rows.push_back(std::move(row));
    DialogueRow time = calib::commandRow("time", [this] { return setMeasurementTime(tenths(param("mtime_trans"))); },
                                         30000, "lines");
    // Sums and run counter are cleared once the measuring time is answered, just before the first
    // run, so nothing from an earlier start enters the mean.
    time.onAnswer = [this](const std::string&) {
        m_sum.fill(0.0);
        m_pos = 0;
        m_measurement = 1;
        return DialogueNext();
    };
    DialogueRow lines = calib::commandRow("lines", [] { return anyLine(measure(Measurement::Transmission)); },
                                          static_cast<std::uint32_t>(m_duration) * 1000u, "");
    // Only a result line with a complete C9 field counts as the answer; transmissionLine() relies
    // on this.
    lines.expect = [](const std::string& line) {
        return line.starts_with(ResultCode) && calib::fieldNumbers(line, " C9 ", 4, 8).has_value();
    };
    lines.onAnswer = [this](const std::string& line) { return transmissionLine(line); };
    lines.onOther = [this](const std::string&) { m_measurement = m_pos + 1; };
    rows.push_back(std::move(time));
    rows.push_back(std::move(lines));
    return rows;
}

void CSensorTransCalibModel::tick() {
    if (!m_adapter) return;
    m_dialogue.tick();
}

void CSensorTransCalibModel::stop() {
    m_buttons.startShown = true;
    m_buttons.cancelEnabled = true;
    m_buttons.moreEnabled = true;
    // The dialogue is stopped before the greeting goes out, and the answer to that greeting is not
    // waited for.
    m_dialogue.stop();
    m_measuring = false;
    if (m_adapter) m_adapter->sendCommand(hello().line, 13);
}

DialogueNext CSensorTransCalibModel::transmissionLine(const std::string& line) {
    m_measurement = m_pos + 1;
    // Dereferenced without a check because the row's expect test has made the same call
    // successfully. The arguments in both places must stay the same.
    const std::vector<double> v = *calib::fieldNumbers(line, " C9 ", 4, 8);
    for (int l = 0; l < 8; ++l) {
        // The values come with the opposite sign. Runs of -400 and -420 add up to 820, a mean of
        // 410; with an offset of 10 the gradient is 100 / 400 = 0.25. It is worked out anew after
        // every run, so a provisional result is there early.
        m_sum[l] += -v[l];
        const double mean = m_sum[l] / (m_pos + 1);
        const double offset = param("transoffset_led" + std::to_string(l));
        // 0 % at the LED's offset, 100 % at the mean in ultrafiltrated water.
        m_lines[l] = calib::twoPointLine(offset, 0.0, mean, 100.0);
        // If the mean equals the offset, the division is skipped and the mean stands in; a
        // non-finite result becomes 1.0. Whether the gradient may be applied is decided by
        // m_lines, not by this number.
        double gradient = mean;
        if (mean != offset) gradient = 100.0 / (mean - offset);
        m_newGradient[l] = calib::finiteOr(gradient, 1.0);
    }
    ++m_pos;
    // Naming its own row repeats the measurement until kRuns results are in.
    if (m_pos < kRuns) return "lines";
    m_buttons.cancelEnabled = true;
    m_buttons.startShown = true;
    m_buttons.moreEnabled = true;
    m_buttons.applyEnabled = refusalText().empty();
    m_measuring = false;
    return DialogueTable::kEnd;
}

// The index counts from 0: the first two LEDs are used only when all LEDs are chosen.
bool CSensorTransCalibModel::ledInUse(int led) const {
    if (led == 5 && !m_uvLed) return false;
    return m_allLeds || led >= 2;
}

std::string CSensorTransCalibModel::ledCaption(int led) const {
    if (led == 5) return "UV LED";
    // The caption counts from 1, so index 3 without a label reads "LED 4".
    return m_labels[led].empty() ? "LED " + std::to_string(led + 1) : m_labels[led];
}

bool CSensorTransCalibModel::gradientRefused(int led) const {
    // Before the first run no line has been computed, so nothing is refused yet.
    return m_pos > 0 && ledInUse(led) && !m_lines[led].ok();
}

// One line of text for each refused LED. An empty result means no refusal, and both the Apply
// button and apply() use it as that test.
std::string CSensorTransCalibModel::refusalText() const {
    std::string text;
    for (int l = 0; l < 8; ++l) {
        if (!gradientRefused(l)) continue;
        if (!text.empty()) text += "\n";
        text += ledCaption(l) + ": " + calib::refusalText(m_lines[l], instrumentText(calib::kTextSameRaw));
    }
    return text;
}

std::string CSensorTransCalibModel::writtenText(KVFParameterModel* model, int templateId) {
    // A temporary object without an adapter, used only for its captions and the gradients init()
    // reads from the model. Call this after the writing, or it lists the former values.
    CSensorTransCalibModel held(nullptr, model, false);
    held.init();
    held.useAllLeds(allLeds(templateId));
    std::string list;
    for (int l = 0; l < 8; ++l) {
        if (!held.ledInUse(l)) continue;
        if (!list.empty()) list += ", ";
        list += held.ledCaption(l) + " " + calib::shown(held.oldGradient(l), 4);
    }
    return instrumentTextWith(calib::kTextGradientsWritten, {list});
}

bool CSensorTransCalibModel::apply() {
    if (!m_model || !refusalText().empty()) return false;
    std::vector<std::pair<std::string, double>> values;
    // All eight gradients are written together, including those of LEDs not in use, which the
    // refusal test passes over.
    for (int l = 0; l < 8; ++l) values.emplace_back("transgradient_led" + std::to_string(l), m_newGradient[l]);
    return calib::writeParameters(*m_model, values, "CSensorTransCalibDlg::OnOK");
}
