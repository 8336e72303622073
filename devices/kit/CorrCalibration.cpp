/*
 * Reads an instrument's factory parameters into a model of their own and lets the fingerprint of
 * one class be rescaled or reset. The constructor copies the current and factory values out of the
 * two models, so later changes happen in arrays first. Choosing a class or typing a factor
 * recomputes the new fingerprint from the current one; applying makes it current and writes it to
 * the parameter model. Without a chosen class nothing is applied and values read 0.
 */
#include "devices/kit/CorrCalibration.h"

#include "DBCommon/YXOLiteException.h"
#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/ImportDevice.h"
#include "import/KVFParameterModel.h"
#include "parameters/ParamConfigs.h"

namespace {

// Slot numbers in display order, top row first. Slot 5 stands last so that a shorter row count
// leaves it out; the short table has no slot 1.
constexpr int kTableShort[7] = {0, 2, 3, 4, 6, 7, 5};
constexpr int kTableLong[8] = {0, 1, 2, 3, 4, 6, 7, 5};

}  // namespace

std::unique_ptr<KVFParameterModel> readFactoryParameters(CConnectionInterface* connection,
                                                        const std::string& unitType,
                                                        FortschrittsanzeigeInterface* progress,
                                                        const KvfDeviceLink::Timeouts& timeouts) {
    if (!connection) return nullptr;
    try {
        CZynKavrelscopeDevice device;
        device.setHandle(connection);
        CKVFDeviceImporter importer;
        importer.device().memory().transferType = 2;
        // Both settings are made before the import, which runs with them.
        importer.device().link().timeouts() = timeouts;
        auto factory = std::make_unique<KVFParameterModel>(unitType, 0.0);
        const bool ok = importer.importFromDevice(&device, factory.get(), progress, paramConfigText(unitType));
        device.clearHandle();
        if (ok) return factory;
    } catch (const YXOLiteException&) {
        // Logged by the thrower.
    }
    return nullptr;
}

KVFCorrCalibModel::KVFCorrCalibModel(KVFParameterModel* model, KVFParameterModel* factory, int mode,
                                     bool factoryApplyAllowed)
    : m_model(model), m_mode(mode), m_factoryApplyAllowed(factoryApplyAllowed) {
    // Without a model the class list stays empty, so selectClass() finds no valid index and the
    // other methods have nothing to change.
    if (!m_model) return;
    for (int l = 0; l < 8; ++l) {
        const double w = calib::parameter(m_model, "wavelength_led" + std::to_string(l), 0.0);
        m_wavelengths[l] = std::to_string(static_cast<long long>(w));
    }
    // Mode 2 has the extra row whatever the flags say; otherwise bit 0x10 decides: flags of 24
    // contain it, flags of 8 do not.
    const bool uv = (calib::hasParameter(m_model, "dataflags") &&
                     (static_cast<long long>(calib::parameter(m_model, "dataflags")) & 0x10)) ||
                    m_mode == 2;
    m_ledRowsExtra = uv ? 6 : 5;
    for (int c = 0; c < classCount(); ++c) {
        m_classNames.push_back(m_model->getParam("algaename" + std::to_string(c), true).getAsString(""));
        for (int s = 0; s < slotCount(); ++s) {
            m_current[s][c] = calib::parameter(m_model, fingerprintName(s, c));
            if (factory) m_factory[s][c] = calib::parameter(factory, fingerprintName(s, c));
        }
    }
}

std::vector<int> KVFCorrCalibModel::shownSlots() const {
    const int length = m_mode == 2 ? 8 : 7;
    const int start = m_mode == 0 ? 1 : 0;
    std::vector<int> slots;
    // The bound drops the last entry when there are 5 extra rows: mode 0 then shows slots 2, 3, 4,
    // 6, 7, and with 6 also slot 5. Mode 2 has 6 and shows its full table.
    for (int i = start; i < length + m_ledRowsExtra - 6; ++i) slots.push_back(m_mode == 2 ? kTableLong[i] : kTableShort[i]);
    return slots;
}

std::string KVFCorrCalibModel::ledLabel(int slot) const { return slot >= 0 && slot < 8 ? m_wavelengths[slot] : ""; }

std::string KVFCorrCalibModel::fingerprintName(int slot, int cls) const {
    if (m_mode == 0) return "fingerprint_led" + std::to_string(slot) + "_class" + std::to_string(cls);
    // A slot holds LED and detector in one number: slot 13 of class 2 is
    // "fingerprint_led5_class2_det1_m0". Reading and writing both take their names from here.
    return "fingerprint_led" + std::to_string(slot % 8) + "_class" + std::to_string(cls) + "_det" +
           std::to_string(slot / 8) + "_m0";
}

void KVFCorrCalibModel::selectClass(int index) {
    m_class = (index >= 0 && index < static_cast<int>(m_classNames.size())) ? index : -1;
    // The factor typed stays and applies to the class now chosen.
    setFactorText(m_factorText);
}

void KVFCorrCalibModel::setFactorText(const std::string& text) {
    m_factorText = text;
    const std::optional<double> factor = calib::userInput(text);
    m_factor = factor ? *factor : 1.0;
    if (m_class < 0) return;
    // Computed from the current values, not from the last result, so typing 2 and then 4 divides
    // by 4 and not by 8. Factor 0 is caught before the division.
    for (int s = 0; s < kSlots; ++s) m_new[s] = m_factor == 0.0 ? 0.0 : m_current[s][m_class] / m_factor;
}

bool KVFCorrCalibModel::apply() {
    if (m_class < 0 || !m_model) return true;
    // Parsed again for its refusal: m_factor is 1 for a text that is no number and cannot tell it
    // from a typed 1.
    calib::TypedNumber factor;
    factor.setText(m_factorText);
    if (factor.refused) return false;
    for (int s = 0; s < slotCount(); ++s) m_current[s][m_class] = m_new[s];
    m_applied = true;
    writeFingerprint();
    // Comes last, because it recomputes m_new, which the copy and the write above still need. Left
    // in place, a factor of 2 would show 12.5 as the next value after 50 became 25.
    setFactorText("");
    return true;
}

void KVFCorrCalibModel::applyFactoryDefault() {
    if (m_class < 0 || !m_model) return;
    // m_new is set as well because writeFingerprint() writes from it.
    for (int s = 0; s < slotCount(); ++s) m_new[s] = m_current[s][m_class] = m_factory[s][m_class];
    m_applied = true;
    writeFingerprint();
    setFactorText("");
}

void KVFCorrCalibModel::writeFingerprint() {
    std::vector<std::pair<std::string, double>> values;
    for (int s = 0; s < slotCount(); ++s) values.emplace_back(fingerprintName(s, m_class), m_new[s]);
    (void)calib::writeParameters(*m_model, values, "KVFCorrCalibDlg::applyFingerprint");
}

// These three do not check the slot; it has to lie in 0 to 15.
double KVFCorrCalibModel::current(int slot) const { return m_class < 0 ? 0.0 : m_current[slot][m_class]; }
double KVFCorrCalibModel::newFingerprint(int slot) const { return m_class < 0 ? 0.0 : m_new[slot]; }
double KVFCorrCalibModel::factory(int slot) const { return m_class < 0 ? 0.0 : m_factory[slot][m_class]; }
