#pragma once
// The roles of the online analyser control, each an object the control owns over the parts it
// needs (the control's own; included by its sources only).

#include <memory>
#include <string>
#include <vector>

#include "devices/online/CleaningDevice.h"
#include "devices/online/YXOControl.h"

class CParameterManagerModel;

// The parameter manager's "Online" page: the analyser's parameters, read now, with the external
// ones beside them. The control holds the line (step 15) until the model is given back.
class YXOControl::Parameters final : public DeviceParametersRole {
public:
    explicit Parameters(YXOControl& control) : m_control(control) {}
    // Null when refused (a model out, busy, not connected) or the reading failed.
    CParameterManagerModel* getOnlineParameterManagerModel() override;
    // Writes the changed parameters into the analyser and keeps the edited external ones; false,
    // and nothing done, for a model the control did not lend.
    bool releaseOnlineParameterManagerModel(CParameterManagerModel* model) override;

private:
    YXOControl& m_control;
    std::unique_ptr<CParameterManagerModel> m_lent;  // over the control's parameter model
};

// The seven calibrations of a connected, idle analyser ("Transmission" once it is known to
// measure it), each run in step 15.
class YXOControl::Calibrations final : public DeviceCalibrationsRole {
public:
    explicit Calibrations(YXOControl& control) : m_control(control) {}
    void getCalibrations(std::vector<DeviceActionItem>& items) override;
    // False for another command or while busy.
    bool startCalibration(int command) override;

private:
    YXOControl& m_control;
};

// "1" or "0" for "commentonmstart" and "activity", kept by the page.
class YXOControl::Options final : public DeviceOptionsRole {
public:
    explicit Options(OnlinePage& page) : m_page(page) {}
    std::string getOption(const std::string& name) override { return m_page.option(name); }
    bool setOption(const std::string& name, const std::string& value) override { return m_page.setOption(name, value); }

private:
    OnlinePage& m_page;
};

// The cleaning unit, on the control's link from the first opening of a port on.
class YXOControl::CleaningUnit final : public DeviceAuxiliaryUnitsRole {
public:
    CCleaningDeviceInterface* cleaningUnit() override { return m_device.get(); }
    CCleaningDevice* device() const { return m_device.get(); }
    // Made once, at the first opening.
    CCleaningDevice& make(DeviceLink& link, TickSource tick) {
        if (!m_device) m_device = std::make_unique<CCleaningDevice>(&link, kCleaningTimeoutMs, 1, tick);
        return *m_device;
    }
    void reset() { m_device.reset(); }

private:
    std::unique_ptr<CCleaningDevice> m_device;
};
