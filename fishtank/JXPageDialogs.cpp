/*
 * Runs the page's dialogs and passes live readings to the one that is open. A calibration or IO
 * test keeps its model on the stack and publishes a pointer to it for as long as the dialog call
 * lasts; inputsRead, called by the page in the meantime, feeds the model through that pointer. The
 * pointers also serve as the locks against a second start. With no dialogs set, the calls go
 * through without showing anything.
 */
#include "fishtank/JXPageDialogs.h"

#include <algorithm>

#include "devices/kit/InstrumentTexts.h"
#include "fishtank/JXCommands.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/JXPageLiveState.h"
#include "fishtank/JXPageSettings.h"
#include "fishtank/TwoPointCalibration.h"

namespace {
constexpr std::uint32_t kStrTemperature = 33531;
constexpr std::uint32_t kStrFlowRate = 33646;
constexpr std::uint32_t kStrTemperatureWarning = 33300;
constexpr std::uint32_t kStrGradientZero = 33301;
constexpr std::uint32_t kStrFlowRateWarning = 33647;
}  // namespace

JXPageDialogs::JXPageDialogs(JXPageDialogsParts parts) : m_parts(std::move(parts)) {}

JXPageDialogs::~JXPageDialogs() = default;

void JXPageDialogs::setDialogs(std::unique_ptr<JXDialogsInterface> dialogs) { m_dialogs = std::move(dialogs); }

bool JXPageDialogs::runStartDialog() {
    if (!m_dialogs) return false;
    const int fishCount = m_parts.settings.values().fishCount;
    // A negative stored count is shown to the dialog as 0.
    unsigned count = static_cast<unsigned>(std::max(fishCount, 0));
    bool newFish = false;
    m_dialogs->runStartDialog(count, newFish);
    // A count of 0 is not stored. With 6 stored, an answer of 8 is written, while 0 or 6 leaves
    // the settings alone.
    if (count != 0 && count != static_cast<unsigned>(fishCount)) m_parts.settings.storeFishCount(static_cast<int>(count));
    return newFish;
}

void JXPageDialogs::addAlarmMessage(const std::string& text, double time) {
    if (m_dialogs) m_dialogs->addAlarmMessage(text, time);
}

void JXPageDialogs::confirmAlarms() {
    if (m_dialogs) m_dialogs->confirmAlarms();
}

// --- calibrations ----------------------------------------------------------------------------------

void JXPageDialogs::calibrations(std::vector<DeviceActionItem>& items) const {
    items.clear();
    // The list is already cleared, so the caller gets an empty one when calibration is not
    // possible.
    if (!m_parts.connected() || !m_parts.standby()) return;
    items.push_back({instrumentText(kStrTemperature), kCalibrateTemperature});
    items.push_back({instrumentText(kStrFlowRate), kCalibrateFlowRate});
}

bool JXPageDialogs::startCalibration(int command) {
    if (!m_parts.standby()) return false;
    JXSettingsValues& values = m_parts.settings.values();
    if (command == kCalibrateTemperature) {
        // The offset and gradient go by reference, so calibrate changes the settings' values in
        // place. The true returned below means that the command was known, not that anything was
        // changed.
        calibrate(m_temperatureCalibration, values.tempOffs, values.tempGrad, 401, kStrTemperatureWarning, false);
        return true;
    }
    if (command == kCalibrateFlowRate) {
        calibrate(m_flowRateCalibration, values.flowRateOffs, values.flowRateGrad, 402, kStrFlowRateWarning, true);
        return true;
    }
    return false;
}

void JXPageDialogs::calibrate(TwoPointCalibrationModel*& running, double& offset, double& gradient, int dialogId,
                              unsigned warningId, bool mainValve) {
    // Both pointers are tested, because either calibration excludes the other.
    if (m_temperatureCalibration || m_flowRateCalibration) return;
    TwoPointCalibrationModel model(10.0, offset, gradient);
    // Set before the dialog opens, so that inputsRead reaches the model while the dialog runs.
    running = &model;
    if (mainValve) (void)m_parts.send(jxcmd::output(jxcmd::MainValve, true));
    if (m_dialogs) m_dialogs->runCalibration(model, dialogId, warningId, kStrGradientZero);
    if (mainValve) (void)m_parts.send(jxcmd::output(jxcmd::MainValve, false));
    // Cleared while the model still exists; a pointer left set would let inputsRead write to a
    // dead object and would block later calibrations.
    running = nullptr;
    // The file is written only when a value differs from the one the model started with.
    if (model.getOffset() != offset || model.getGradient() != gradient) {
        offset = model.getOffset();
        gradient = model.getGradient();
        (void)m_parts.settings.saveCalibration();
    }
}

// --- the IO test -----------------------------------------------------------------------------------

void JXPageDialogs::runIOTest() {
    if (m_ioTestModel) return;
    JXIOTestModel model(m_parts.send, m_parts.sleep);
    // This pointer is also the page's sign that the test runs: its outputs ask whether
    // ioTestModel() is null.
    m_ioTestModel = &model;
    if (m_dialogs) m_dialogs->runIOTest(model);
    m_parts.ioTestEnded();
    m_ioTestModel = nullptr;
}

void JXPageDialogs::inputsRead(const JXInputs& in) {
    // The calibration needs the raw reading, since a converted one would already contain the
    // offset and gradient being determined. The IO test below gets the smoothed and calibrated
    // values.
    if (m_temperatureCalibration) m_temperatureCalibration->setRawValue(in.rawTemperature);
    if (m_flowRateCalibration) m_flowRateCalibration->setRawValue(in.rawFlowRate);
    if (m_ioTestModel) {
        (void)m_ioTestModel->setState(JXIOTestModel::Door, in.door != 0 ? 5 : 4);
        (void)m_ioTestModel->setState(JXIOTestModel::LevelSensor, in.level != 0 ? 16 : 17);
        (void)m_ioTestModel->setValue(JXIOTestModel::Temperature, in.temperature);
        (void)m_ioTestModel->setValue(JXIOTestModel::FlowRate, in.flowRate);
    }
}
