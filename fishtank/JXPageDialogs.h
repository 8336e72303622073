#pragma once
// The dialogs the fish-tank page opens: the start dialog with the fish count, the two-point
// calibrations of temperature and flow rate, the IO test and the alarm window. While a
// calibration or the IO test runs, its model gets what the monitor's inputs read.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"
#include "fishtank/JXMonitor.h"

class JXIOTestModel;
class JXPageSettings;
class TwoPointCalibrationModel;
struct JXInputs;

struct JXPageDialogsParts {
    JXPageSettings& settings;
    // A line to the monitor; false when it was not sent.
    std::function<bool(const std::string& line)> send;
    std::function<void(unsigned ms)> sleep;
    // The calibrations are offered while the monitor is connected and the page in standby.
    std::function<bool()> connected;
    std::function<bool()> standby;
    // The IO test was closed: the outputs follow the run mode again.
    std::function<void()> ioTestEnded;
};

class JXPageDialogs {
public:
    static constexpr int kCalibrateTemperature = 33644;
    static constexpr int kCalibrateFlowRate = 33645;

    explicit JXPageDialogs(JXPageDialogsParts parts);
    ~JXPageDialogs();
    JXPageDialogs(const JXPageDialogs&) = delete;
    JXPageDialogs& operator=(const JXPageDialogs&) = delete;

    // The dialogs and the alarm window (none: nothing is shown).
    void setDialogs(std::unique_ptr<JXDialogsInterface> dialogs);

    // The start dialog; a changed fish count is stored. True when a new set of fish was checked.
    bool runStartDialog();
    // The alarm window gets the text, or is confirmed and hidden.
    void addAlarmMessage(const std::string& text, double time);
    void confirmAlarms();

    void calibrations(std::vector<DeviceActionItem>& items) const;
    // The calibration of temperature or flow rate; a changed one is stored in "jx.xml".
    bool startCalibration(int command);
    // The IO test (the page's own outputs pause while it runs).
    void runIOTest();
    JXIOTestModel* ioTestModel() const { return m_ioTestModel; }
    TwoPointCalibrationModel* calibrationModel() const {
        return m_temperatureCalibration ? m_temperatureCalibration : m_flowRateCalibration;
    }
    // What the inputs read, for the calibration or the IO test that runs.
    void inputsRead(const JXInputs& in);

private:
    // One two-point calibration of offset and gradient at a time; the main valve stays open
    // through the flow rate's.
    void calibrate(TwoPointCalibrationModel*& running, double& offset, double& gradient, int dialogId,
                   unsigned warningId, bool mainValve);

    JXPageDialogsParts m_parts;
    std::unique_ptr<JXDialogsInterface> m_dialogs;
    JXIOTestModel* m_ioTestModel = nullptr;
    TwoPointCalibrationModel* m_temperatureCalibration = nullptr;
    TwoPointCalibrationModel* m_flowRateCalibration = nullptr;
};
