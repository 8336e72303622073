/*
 * Works out new fingerprint factors for one class from a sample of known concentration and writes
 * them into the parameter model. init reads the probe's abilities and must run before selectClass,
 * which must have picked a class before start accepts a run. start fixes the offsets and the
 * number of repetitions and hands the rows to the dialogue, which tick then drives. Result lines
 * reach evaluate through resultLine, and the end line reaches measurementEnd, which measures again
 * or ends the run. Both sides share m_pos, the count of evaluated results. apply takes the factors
 * that evaluate left in m_newFactor.
 */
#include "devices/kit/FingerCalibration.h"

#include <algorithm>
#include <cmath>

#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"
#include "platform/MessageBox.h"

using namespace instrcmd;
using calib::whole;

namespace {

// A factor that is no normal number (zero, subnormal, infinite, not a number) reads 0.
double normalOrZero(double v) { return std::isnormal(v) ? v : 0.0; }

bool contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::vector<int> KVFFingerCalibModel::readSysClassList(KVFParameterModel* model) {
    std::vector<int> classes;
    if (!model) return classes;
    for (int i = 0; i < 20; ++i) {
        const Variant v = model->getParam("isys" + std::to_string(i), true);
        if (!v.isNull() && v.getAsInt(0) == 2) classes.push_back(i);
    }
    return classes;
}

std::array<std::string, 8> KVFFingerCalibModel::ledWavelengths(KVFParameterModel* model, std::vector<int>& led700) {
    std::array<std::string, 8> labels{};
    // Cleared before the model is checked, so that the caller's earlier list does not survive a
    // call without a model.
    led700.clear();
    if (!model) return labels;
    for (int i = 0; i < 8; ++i) {
        const Variant v = model->getParam("wavelength_led" + std::to_string(i), true);
        if (v.isNull()) continue;
        const int nm = v.getAsInt(0);
        if (nm != 370) labels[i] = v.getAsString("");
        if (nm == 700) led700.push_back(i);
    }
    return labels;
}

KVFFingerCalibModel::KVFFingerCalibModel(CLegacyConnectionAdapterInterface* adapter, KVFParameterModel* model,
                                         bool twoDetectors, StoreLine store, TickSource tickSource)
    : m_adapter(adapter), m_model(model), m_twoDetectors(twoDetectors), m_store(std::move(store)), m_dialogue(adapter, tickSource) {}

double KVFFingerCalibModel::param(const std::string& name) const { return calib::parameter(m_model, name); }

void KVFFingerCalibModel::init() {
    if (m_model) {
        const long flags = calib::hasParameter(m_model, "dataflags") ? whole(param("dataflags")) : 0;
        const long caps = whole(param("capabilities"));
        m_uvLed = (caps & 0x80) || (flags & 0x10);
        if (caps & 0x1) {
            m_rawSignals = false;
        } else {
            m_rawSignals = true;
            if ((flags & 0x2) || m_twoDetectors) {
                // Neutral values: the gradient 1 and the offset 0 change nothing, and the
                // coefficient 0 makes the exponential factor in evaluate 1.
                m_showTransmission = false;
                m_transOffset = 0.0;
                m_transGradient = 1.0;
                m_transCoeff = 0.0;
            } else {
                m_showTransmission = true;
                m_transOffset = param("trans_offset");
                m_transGradient = param("trans_gradient");
                m_transCoeff = param("transcoeff");
            }
        }
        // The names are appended and later indexed by class number, so init is meant for one call
        // per object.
        for (int c = 0; c < classCount(); ++c) {
            const std::string name = m_model->getParam("algaename" + std::to_string(c), true).getAsString("");
            const std::string expanded = m_model->getFormattedTitle(name, c);
            m_classNames.push_back(expanded.empty() ? name : expanded);
        }
        m_buttons.applyEnabled = false;
    }
    m_ledLabels = ledWavelengths(m_model, m_led700);
    m_sysClasses = readSysClassList(m_model);
}

// With two detectors, slot 11 of class 3 is "fingerprint_led3_class3_det1_m0". With one detector
// slot 11 would give the same name as slot 3, so callers stop at slot 8 there.
std::string KVFFingerCalibModel::factorName(int slot, int cls) const {
    std::string name = "fingerprint_led" + std::to_string(slot % 8) + "_class" + std::to_string(cls);
    if (m_twoDetectors) name += "_det" + std::to_string(slot / 8) + "_m0";
    return name;
}

// Empty for a slot without an offset, which start reads as 0. Slot 12 with two detectors and
// offset type 0 gives "offset_led4_det1_m0".
std::string KVFFingerCalibModel::offsetName(int slot) const {
    const int led = slot % 8;
    const bool has = m_twoDetectors ? led != 1 : (slot < 8 && led != 0 && led != 1);
    if (!has) return {};
    std::string name = (m_offsetType == 1 ? "offset_ys_led" : "offset_led") + std::to_string(led);
    if (m_twoDetectors) name += "_det" + std::to_string(slot / 8) + "_m0";
    return name;
}

// With one detector LED 0 carries the transmission instead of a factor, so its slot is hidden. LED
// 5 needs the UV LED.
bool KVFFingerCalibModel::slotShown(int slot) const {
    const int led = slot % 8;
    return (led != 0 || m_twoDetectors) && led != 1 && (slot < 8 || m_twoDetectors) && (led != 5 || m_uvLed);
}

void KVFFingerCalibModel::selectClass(int index) {
    // The new factors belong to the class measured before. apply writes under the current class,
    // so a change of class must disable it until another run is complete.
    if (index != m_class) m_buttons.applyEnabled = false;
    const bool valid = index >= 0 && index < classCount();
    m_sys = valid && m_model ? static_cast<int>(whole(param("isys" + std::to_string(index)))) : 0;
    // Each selection sets the offset type again, so a choice made through setOffsetType has to
    // follow selectClass.
    m_offsetType = valid && m_sys != 0 ? 1 : 0;
    m_unit = m_sys == 1 ? "r.u." : m_sys == 2 ? "FTU" : m_sys == 3 ? "" : m_unitDefault;
    if (!valid) {
        m_class = -1;
        return;
    }
    m_class = index;
    const int slots = m_twoDetectors ? 16 : 8;
    for (int s = 0; s < kSlots; ++s) m_oldFactor[s] = s < slots ? param(factorName(s, m_class)) : 0.0;
}

bool KVFFingerCalibModel::start() {
    m_dialogue.stop();
    if (m_class < 0) {
        platform::showMessage(instrumentText(40116), platform::MessageIcon::Warning);
        return false;
    }
    if (m_concentration.refused) {
        platform::showMessage({m_concentration.refusal(), m_title, platform::MessageIcon::Warning});
        return false;
    }
    // Written as a negation so that a value that is not a number is refused too. evaluate divides
    // by the concentration.
    if (!(m_concentration.entered() > 0.0)) {
        platform::showMessage(instrumentText(40117), platform::MessageIcon::Warning);
        return false;
    }
    // Read once per run: a change of offset type while measuring takes effect at the next start.
    for (int i = 0; i < kSlots; ++i) {
        const std::string name = offsetName(i);
        m_offset[i] = name.empty() ? 0.0 : param(name);
    }
    const std::string prompt = instrumentTextWith(40118, {calib::shown(m_concentration.value, 2), m_unit, m_classNames[m_class]});
    if (platform::showMessage(prompt, platform::MessageIcon::Question, platform::MessageButtons::OkCancel) !=
        platform::MessageAnswer::Ok)
        return false;
    m_measurement = 0;
    // Must not exceed kRows: evaluate stops counting there, and measurementEnd would then ask for
    // another measurement without end.
    m_repetitions = m_sys == 1 ? 10 : 1;
    // Set before rows() is called, which turns it into the time-out of the results row: 30 becomes
    // 30000 ms.
    m_duration = tenths(param("mduration"), Tenths::WholeSeconds) + 10L;
    m_sum.fill(0.0);
    m_pos = 0;
    m_dialogue.setRows(rows(), [] { platform::showMessage(instrumentText(40119), platform::MessageIcon::Warning); });
    if (!m_dialogue.start()) return false;
    m_buttons.cancelEnabled = false;
    m_buttons.startShown = false;
    m_measuring = true;
    return true;
}

std::vector<DialogueRow> KVFFingerCalibModel::rows() {
    // The name given here is the row that follows the preparation. Raw signals go straight to the
    // results and pass by the row that sets the measuring time.
    std::vector<DialogueRow> rows = calib::preparationRows(m_rawSignals ? "results" : "time");
    rows.push_back(calib::commandRow(
        "time", [this] { return setMeasurementTime(tenths(param("mduration"), Tenths::WholeSeconds)); }, 30000, "results"));
    DialogueRow results = calib::commandRow("results", [this] { return measureCommand(); },
                                            static_cast<std::uint32_t>(m_duration) * 1000u, "");
    // The end line is the answer, so the result lines before it go to onOther. That way evaluate
    // has already counted the result when measurementEnd looks at m_pos.
    results.expect = [](const std::string& line) { return line.starts_with(MeasurementEnd); };
    results.onAnswer = [this](const std::string&) { return measurementEnd(); };
    results.onOther = [this](const std::string& line) { resultLine(line); };
    rows.push_back(std::move(results));
    return rows;
}

void KVFFingerCalibModel::tick() {
    if (!m_adapter) return;
    m_dialogue.tick();
}

void KVFFingerCalibModel::finish() {
    m_dialogue.stop();
    m_measuring = false;
}

void KVFFingerCalibModel::stop() {
    m_buttons.startShown = true;
    m_buttons.cancelEnabled = true;
    finish();
}

instrcmd::Command KVFFingerCalibModel::measureCommand() const {
    return anyLine(instrcmd::measure(m_rawSignals ? Measurement::RawSignals : Measurement::CorrectedSignals));
}

DialogueNext KVFFingerCalibModel::measurementEnd() {
    m_measurement = m_pos;
    // Naming its own row enters it again and sends the measuring command once more. m_pos grows
    // only for a line that evaluate could read, so a measurement without a usable result is
    // repeated rather than counted. For a class of kind 1, the ninth result leads here and the
    // tenth goes on to the end.
    if (m_pos < m_repetitions) return "results";
    m_buttons.cancelEnabled = true;
    m_buttons.startShown = true;
    m_buttons.applyEnabled = true;
    m_measuring = false;
    return DialogueTable::kEnd;
}

void KVFFingerCalibModel::resultLine(const std::string& line) {
    m_measurement = m_pos;
    if (!line.starts_with(ResultCode)) return;
    if (m_store) {
        // Only the stored copy gets decimal points; evaluate receives the line as it came. Storing
        // comes first, so a line that cannot be evaluated is kept as well.
        std::string stored = line;
        std::replace(stored.begin(), stored.end(), ',', '.');
        // Stored with the line in the database, not shown in a window: left in the system's locale.
        const std::string comment = instrumentTextWith(33628, {m_classNames[m_class], userNumber(m_concentration.value, 2)});
        m_store(stored, comment);
    }
    evaluate(line);
}

void KVFFingerCalibModel::evaluate(const std::string& line) {
    if (m_pos >= kRows) return;  // the table is full: the line is stored, not evaluated
    std::array<double, kSlots> column{};
    if (auto v = calib::fieldNumbers(line, " C104 ", 6, 8)) {
        for (int j = 0; j < 8; ++j) column[8 + j] = -(*v)[j];
    }
    auto v = calib::fieldNumbers(line, " C4 ", 4, 8);
    // Without these eight values nothing is counted: the sums and m_pos are still untouched. The
    // C104 values may be missing, and their slots then stay 0.
    if (!v) return;
    for (int j = 0; j < 8; ++j) column[j] = (*v)[j];
    if (m_rawSignals) {
        for (int j = 0; j < 8; ++j) column[j] = -column[j];
        double transmission = 100.0;
        if (!m_twoDetectors) {
            // Slot 0 becomes the transmission before the other slots are corrected with it. A
            // value of 60 with offset 10 and gradient 2 gives 100, which leaves the signals
            // unscaled; at 80 and a coefficient of 0.01 they grow by exp(0.2), about 1.22.
            column[0] = (column[0] - m_transOffset) * m_transGradient;
            if (m_showTransmission)
                m_transmissionText = calib::shown(column[0], 3);
            else
                column[0] = 100.0;
            transmission = column[0];
        }
        for (int s = 0; s < kSlots; ++s) {
            if (s % 8 == 0) continue;
            column[s] -= m_offset[s];
            if (!m_twoDetectors) column[s] *= std::exp((100.0 - transmission) * m_transCoeff);
        }
    }
    const bool kind2 = contains(m_sysClasses, m_class);
    for (int s = 0; s < kSlots; ++s) {
        const int led = s % 8;
        if (led == 0 && !m_twoDetectors) continue;
        m_sum[s] += column[s];
        // The mean so far over the concentration; m_pos does not include this result yet. Signals
        // 4 and 6 at concentration 2 give 2 after the first result and 10 / 2 / 2 = 2.5 after the
        // second.
        double factor = normalOrZero(m_sum[s] / (m_pos + 1) / m_concentration.value);
        // Once the probe has classes of kind 2, these keep only the LEDs at 700 nm and the other
        // classes lose them. If LED 6 is the one at 700 nm, a class of kind 2 keeps slots 6 and
        // 14.
        if (!m_sysClasses.empty() && (kind2 ? !contains(m_led700, led) : contains(m_led700, led))) factor = 0.0;
        m_newFactor[s] = factor;
    }
    ++m_pos;
}

bool KVFFingerCalibModel::apply() {
    if (!m_model || m_class < 0) return false;
    std::vector<std::pair<std::string, double>> values;
    const int slots = m_twoDetectors ? 16 : 8;
    for (int s = 0; s < slots; ++s) values.emplace_back(factorName(s, m_class), m_newFactor[s]);
    return calib::writeParameters(*m_model, values, "KVFFingerCalibDlg::OnOK");
}
